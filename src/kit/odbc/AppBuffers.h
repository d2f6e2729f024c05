// Length and indicator cells in application buffers. Applications may pack
// them at any address (row-wise binding into packed structures, parameter
// arrays built by hand), so they are read and written byte-wise.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstring>

namespace Simba {
namespace ODBC {

inline SQLLEN LoadLen(const SQLLEN* cell)
{
    SQLLEN v;
    std::memcpy(&v, cell, sizeof v);
    return v;
}

inline void StoreLen(SQLLEN* cell, SQLLEN v)
{
    std::memcpy(cell, &v, sizeof v);
}

} // namespace ODBC
} // namespace Simba
