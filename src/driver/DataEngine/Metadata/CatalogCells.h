// The cells of a catalog result: what each output column tag of a source
// yields, read from the current row of the server procedure's result.
#pragma once

#include "kit/dsi/DSIMetadata.h"
#include "kit/support/SqlData.h"

#include <cstddef>

namespace drda {
namespace iresult {
class IResult;
}
} // namespace drda

namespace Tavlor {

enum class CellKind {
    Text,          // server column as UTF-8 text
    CatalogText,   // server column as text, NULL when empty: the server has no catalogs
    LiteralPrefix, // server column as text; a typed-literal prefix the server's SQL does not take ("DATE'") is
                   // the plain quote
    SmallInt,      // server column as a 16-bit number
    DataType,      // server column as a 16-bit type code, named as ODBC names it
    Integer,       // server column as a 32-bit number
    CatalogName,   // the driver's catalog name, "tavlordb"
    ZeroSmallInt,  // the 16-bit constant 0
    Null,          // always NULL
    NonUniqueFlag, // 1 when the server value's first byte is 1, else 0
    IndexType      // "CLUSTERED" 1, "HASHED" 2, anything else (B-trees included) 3
};

struct CellSpec {
    Simba::DSI::DSIOutputMetadataColumnTag tag;
    CellKind kind;
    int column; // server column, from 0; -1 for cells that read none
};

// The cells a source serves, and the name it traces under.
struct CatalogTable {
    const char* className;
    const CellSpec* cells;
    size_t count;

    // The cell of `tag`; null when the source does not serve it.
    const CellSpec* Find(Simba::DSI::DSIOutputMetadataColumnTag tag) const;
    // The highest server column any cell reads, -1 when none.
    int HighestColumn() const;
};

template <size_t N>
constexpr CatalogTable MakeCatalogTable(const char* className, const CellSpec (&cells)[N])
{
    return CatalogTable{className, cells, N};
}

// The number a server value holds. `db2Type` is the column's described type
// (0 when unknown); without a numeric type the value's length decides (1, 2,
// 4 or 8 bytes, big-endian). False when the value holds no number.
bool DecodeCatalogNumber(const drda::iresult::IResult& value, int db2Type, int precision, int scale, long long& out);

// The ODBC SQL type for a type code of a catalog row. The server answers
// codes of its own for types ODBC has no code for (BOOLEAN 16, BLOB 2004,
// CLOB 2005, Java objects 2000, XML 2009, ...); these become the type the
// driver's result set describes for such a column: BOOLEAN is SQL_BIT, CLOB
// SQL_LONGVARCHAR, BLOB and every other code without an ODBC counterpart
// SQL_LONGVARBINARY. ODBC codes, including the ODBC 2 date and time codes
// and SQL_DATETIME (9) as SQL_DATA_TYPE, pass unchanged.
simba_int16 OdbcTypeOfCatalogCode(long long code);

// Whether a server type code stands for a type an ODBC application can
// store and fetch under the code OdbcTypeOfCatalogCode gives: every ODBC
// code, BOOLEAN, BLOB and CLOB; not Java objects (2000), XML (2009) or any
// other code of the server's own.
bool HasOdbcCounterpart(long long code);

// Whether an ODBC SQL type is a number: the exact and approximate numeric
// types, for which NUM_PREC_RADIX and the like apply.
bool IsNumericOdbcType(simba_int16 type);

// Writes `value` into `data` in the width of the data's own SQL type
// (SMALLINT, INTEGER, BIGINT, TINYINT); other types get the cell's width
// (`wide`: 32 bits, else 16). A value that does not fit is cut to that width,
// as the server's number would be.
void WriteCatalogNumber(long long value, bool wide, Simba::Support::SqlData* data);

// Delivers one cell. `value` is the server column the cell reads (null when
// the row has no such column, which gives NULL). Answers true while part of a
// text remains for a later call with a larger offset.
bool DeliverCatalogCell(const CellSpec& cell, drda::iresult::IResult* value, int db2Type, int precision, int scale,
                        Simba::Support::SqlData* data, simba_signed_native offset, simba_signed_native maxSize);

// Raises the kit's BadColumnException for `tag`, after the kit's trace line
// naming the source's file.
[[noreturn]] void ThrowBadColumn(const CatalogTable& table, Simba::DSI::DSIOutputMetadataColumnTag tag);

} // namespace Tavlor
