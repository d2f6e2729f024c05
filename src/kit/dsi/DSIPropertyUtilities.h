// Setters for the connection properties that several ODBC answers derive from.
#pragma once

#include "kit/support/TypeDefs.h"

namespace Simba {
namespace DSI {

class DSIConnection;

struct DSIPropertyUtilities {
    // SQL_DATA_SOURCE_READ_ONLY "Y" / "N".
    static void SetReadOnly(DSIConnection* connection, bool readOnly);
    // SQL_SCHEMA_USAGE: every SQL_SU_* bit, or none.
    static void SetSchemaSupport(DSIConnection* connection, bool supported);
    // SQL_PROCEDURES "Y" / "N".
    static void SetStoredProcedureSupport(DSIConnection* connection, bool supported);
    // SQL_TXN_CAPABLE: an SQL_TC_* value (0 none, 1 DML, 2 all, 3 DDL commits, 4 DDL ignored).
    static void SetTransactionSupport(DSIConnection* connection, simba_int32 txnCapable);
};

} // namespace DSI
} // namespace Simba
