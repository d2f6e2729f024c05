// The keys of the properties a driver and its connections declare to the kit.
// The kit answers SQLGetInfo and a few attributes from them.
#pragma once

namespace Simba {
namespace DSI {

enum DSIDriverPropertyKey {
    DSI_DRIVER_DRIVER_NAME = 3,                      // wide string: names the driver in diagnostics
    DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE = 10,       // Int32: 1 passes every SQL text through ToNativeSQL
    DSI_DRIVER_STRING_DATA_ENCODING = 14,            // Int16 EncodingType of narrow data
    DSI_DRIVER_WIDE_STRING_DATA_ENCODING = 15,       // Int16 EncodingType of wide data
    DSI_FILTER_METADATA_SOURCE = 22,                 // UInt32: non-zero lets the kit filter catalog rows
    DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED = 40 // Int32: 1 asks UpdateConnectionSettings before connecting
};

enum DSIConnPropertyKey {
    DSI_CONN_DBMS_NAME = 1,
    DSI_CONN_SERVER_NAME,
    DSI_CONN_USER_NAME,
    DSI_CONN_CATALOG_USAGE,
    DSI_CONN_CURRENT_CATALOG,
    DSI_CONN_CREATE_TABLE,
    DSI_CONN_DROP_TABLE,
    DSI_CONN_ACCESSIBLE_PROCEDURES,
    DSI_CONN_ACCESSIBLE_TABLES,
    DSI_CONN_IDENTIFIER_QUOTE_CHAR,
    DSI_CONN_SEARCH_PATTERN_ESCAPE,
    DSI_CONN_MAX_CURSOR_NAME_LEN,
    DSI_CONN_MAX_COLUMN_NAME_LEN,
    DSI_CONN_MAX_PROCEDURE_NAME_LEN,
    DSI_CONN_MAX_SCHEMA_NAME_LEN,
    DSI_CONN_MAX_TABLE_NAME_LEN,
    DSI_CONN_MAX_ROW_SIZE,
    DSI_CONN_MAX_CHAR_LITERAL_LEN,
    DSI_CONN_MAX_COLUMNS_IN_TABLE,
    DSI_CONN_MAX_COLUMNS_IN_GROUP_BY,
    DSI_CONN_MAX_COLUMNS_IN_ORDER_BY,
    DSI_CONN_MAX_COLUMNS_IN_SELECT,
    DSI_CONN_NULL_COLLATION,
    DSI_CONN_IDENTIFIER_CASE,
    DSI_CONN_OUTER_JOINS,
    DSI_CONN_BATCH_ROW_COUNT,
    DSI_CONN_BATCH_SUPPORT,
    DSI_CONN_SQL92_FOREIGN_KEY_DELETE_RULE,
    DSI_CONN_SQL92_GRANT,
    DSI_CONN_SQL92_PREDICATES,
    DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS,
    DSI_CONN_SQL92_REVOKE,
    DSI_CONN_SQL92_ROW_VALUE_CONSTRUCTOR,
    DSI_CONN_SQL92_VALUE_EXPRESSIONS,
    DSI_CONN_PARAM_ARRAY_ROW_COUNTS,
    DSI_CONN_PARAM_ARRAY_SELECTS,
    // Set through DSIPropertyUtilities.
    DSI_CONN_TXN_CAPABLE,          // UInt16 SQL_TC_* value
    DSI_CONN_DATA_SOURCE_READ_ONLY, // wide string "Y" / "N"
    DSI_CONN_SCHEMA_USAGE,         // UInt32 SQL_SU_* mask
    DSI_CONN_PROCEDURES,           // wide string "Y" / "N"
    // The transaction isolation levels SQL_ATTR_TXN_ISOLATION accepts.
    DSI_CONN_TXN_ISOLATION_OPTION, // UInt32 SQL_TXN_* mask
    // Kit default only; a driver may set it once it knows the server's version.
    DSI_CONN_DBMS_VER,             // wide string ##.##.####
    // Set by the kit from the connection attributes (the driver reads them).
    DSI_CONN_LOGIN_TIMEOUT,        // UInt32 seconds of SQL_ATTR_LOGIN_TIMEOUT, 0: none
    DSI_CONN_CONNECTION_TIMEOUT,   // UInt32 seconds of SQL_ATTR_CONNECTION_TIMEOUT, 0: none
    DSI_CONN_CATALOG_NAME,           // wide string "Y" / "N": SQL_CATALOG_NAME
    DSI_CONN_CATALOG_NAME_SEPARATOR, // wide string: SQL_CATALOG_NAME_SEPARATOR
    DSI_CONN_CATALOG_TERM,           // wide string: SQL_CATALOG_TERM
    DSI_CONN_CATALOG_LOCATION,       // UInt16: SQL_CATALOG_LOCATION
    DSI_CONN_KEYWORDS,               // wide string: SQL_KEYWORDS, comma-separated
    DSI_CONN_PROPERTY_KEY_END
};

} // namespace DSI
} // namespace Simba
