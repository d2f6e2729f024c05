/*
 * Turns plain driver choices into the ODBC-shaped connection properties the kit answers SQLGetInfo
 * from: Y/N strings, a schema-usage mask and a transaction-capability value.
 */
#include "kit/dsi/DSIPropertyUtilities.h"

#include "kit/dsi/DSIConnection.h"

#include <sqlext.h>

namespace Simba {
namespace DSI {

using namespace Simba::Support;

void DSIPropertyUtilities::SetReadOnly(DSIConnection* connection, bool readOnly)
{
    connection->SetProperty(DSI_CONN_DATA_SOURCE_READ_ONLY,
                            AttributeData::MakeNewWStringAttributeData(simba_wstring(readOnly ? "Y" : "N")));
}

void DSIPropertyUtilities::SetSchemaSupport(DSIConnection* connection, bool supported)
{
    // When supported, all five SQL_SU_* bits are set; otherwise 0 is stored, meaning schemas are
    // usable in no statement.
    const simba_uint32 all = SQL_SU_DML_STATEMENTS | SQL_SU_PROCEDURE_INVOCATION | SQL_SU_TABLE_DEFINITION |
                             SQL_SU_INDEX_DEFINITION | SQL_SU_PRIVILEGE_DEFINITION;
    connection->SetProperty(DSI_CONN_SCHEMA_USAGE, AttributeData::MakeNewUInt32AttributeData(supported ? all : 0));
}

void DSIPropertyUtilities::SetStoredProcedureSupport(DSIConnection* connection, bool supported)
{
    connection->SetProperty(DSI_CONN_PROCEDURES,
                            AttributeData::MakeNewWStringAttributeData(simba_wstring(supported ? "Y" : "N")));
}

void DSIPropertyUtilities::SetTransactionSupport(DSIConnection* connection, simba_int32 txnCapable)
{
    // Values below SQL_TC_NONE or above SQL_TC_DDL_IGNORE raise an invalid attribute value error
    // naming the number, and nothing is stored.
    if (txnCapable < SQL_TC_NONE || txnCapable > SQL_TC_DDL_IGNORE)
        throw ErrorException(DIAG_INVALID_ATTR_VAL, KIT_DSI_COMPONENT_ID, simba_wstring("InvalidTxnCapable"),
                             {simba_wstring(std::to_string(txnCapable))});
    // The range check makes the narrowing to 16 bits lossless.
    connection->SetProperty(DSI_CONN_TXN_CAPABLE,
                            AttributeData::MakeNewUInt16AttributeData(static_cast<simba_uint16>(txnCapable)));
}

} // namespace DSI
} // namespace Simba
