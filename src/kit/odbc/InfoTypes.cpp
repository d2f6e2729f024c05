// SQLGetInfo and SQLGetFunctions. Property-backed information types are read
// from the connection's properties and answered in the information type's own
// ODBC width, whatever integer type the property holds; the rest are the kit's
// answers (docs/KIT.md lists them).
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/ExportedFunctions.h"
#include "kit/support/DriverVersion.h"

#include <dlfcn.h>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using Simba::DSI::DSIConnPropertyKey;

namespace {

// Says how an answer is written. Str answers go through GetInfo's text writer. U16 and U32 answers
// go through AnswerNumber as a 2-byte SQLUSMALLINT or a 4-byte SQLUINTEGER. Any width other than
// U16 is written as 4 bytes.
enum class Width { Str, U16, U32 };

// Ties one information type to the connection property that can answer it. GetInfo uses this entry
// only when the property is set and its kind fits the width: a string for Str, a number otherwise.
struct PropertyInfo {
    // The SQLGetInfo information type this entry answers; GetInfo compares it against the caller's
    // infoType.
    SQLUSMALLINT infoType;
    // The property GetInfo looks up with m_conn->GetProperty. An unset property sends the lookup
    // on to kFixedInfo.
    DSIConnPropertyKey key;
    // The width the answer is written in. For numbers, the property's unsigned 64-bit value is
    // cast down to this width.
    Width width;
};

// Searched first, from top to bottom, for each information type the handle switch did not answer.
// Several types appear both here and in kFixedInfo, such as SQL_KEYWORDS and SQL_CATALOG_LOCATION.
// For those, a set property overrides the fixed answer. Types listed only here, such as
// SQL_DBMS_NAME, end in the invalid-info-type error when their property is unset or of the wrong
// kind.
const PropertyInfo kPropertyInfo[] = {
    {SQL_DBMS_NAME, Simba::DSI::DSI_CONN_DBMS_NAME, Width::Str},
    {SQL_DBMS_VER, Simba::DSI::DSI_CONN_DBMS_VER, Width::Str},
    {SQL_SERVER_NAME, Simba::DSI::DSI_CONN_SERVER_NAME, Width::Str},
    {SQL_USER_NAME, Simba::DSI::DSI_CONN_USER_NAME, Width::Str},
    {SQL_CATALOG_USAGE, Simba::DSI::DSI_CONN_CATALOG_USAGE, Width::U32},
    {SQL_CATALOG_NAME, Simba::DSI::DSI_CONN_CATALOG_NAME, Width::Str},
    {SQL_CATALOG_NAME_SEPARATOR, Simba::DSI::DSI_CONN_CATALOG_NAME_SEPARATOR, Width::Str},
    {SQL_CATALOG_TERM, Simba::DSI::DSI_CONN_CATALOG_TERM, Width::Str},
    {SQL_CATALOG_LOCATION, Simba::DSI::DSI_CONN_CATALOG_LOCATION, Width::U16},
    {SQL_KEYWORDS, Simba::DSI::DSI_CONN_KEYWORDS, Width::Str},
    {SQL_DATABASE_NAME, Simba::DSI::DSI_CONN_CURRENT_CATALOG, Width::Str},
    {SQL_CREATE_TABLE, Simba::DSI::DSI_CONN_CREATE_TABLE, Width::U32},
    {SQL_DROP_TABLE, Simba::DSI::DSI_CONN_DROP_TABLE, Width::U32},
    {SQL_ACCESSIBLE_PROCEDURES, Simba::DSI::DSI_CONN_ACCESSIBLE_PROCEDURES, Width::Str},
    {SQL_ACCESSIBLE_TABLES, Simba::DSI::DSI_CONN_ACCESSIBLE_TABLES, Width::Str},
    {SQL_IDENTIFIER_QUOTE_CHAR, Simba::DSI::DSI_CONN_IDENTIFIER_QUOTE_CHAR, Width::Str},
    {SQL_SEARCH_PATTERN_ESCAPE, Simba::DSI::DSI_CONN_SEARCH_PATTERN_ESCAPE, Width::Str},
    {SQL_MAX_CURSOR_NAME_LEN, Simba::DSI::DSI_CONN_MAX_CURSOR_NAME_LEN, Width::U16},
    {SQL_MAX_COLUMN_NAME_LEN, Simba::DSI::DSI_CONN_MAX_COLUMN_NAME_LEN, Width::U16},
    {SQL_MAX_PROCEDURE_NAME_LEN, Simba::DSI::DSI_CONN_MAX_PROCEDURE_NAME_LEN, Width::U16},
    {SQL_MAX_SCHEMA_NAME_LEN, Simba::DSI::DSI_CONN_MAX_SCHEMA_NAME_LEN, Width::U16},
    {SQL_MAX_TABLE_NAME_LEN, Simba::DSI::DSI_CONN_MAX_TABLE_NAME_LEN, Width::U16},
    {SQL_MAX_ROW_SIZE, Simba::DSI::DSI_CONN_MAX_ROW_SIZE, Width::U32},
    {SQL_MAX_CHAR_LITERAL_LEN, Simba::DSI::DSI_CONN_MAX_CHAR_LITERAL_LEN, Width::U32},
    {SQL_MAX_COLUMNS_IN_TABLE, Simba::DSI::DSI_CONN_MAX_COLUMNS_IN_TABLE, Width::U16},
    {SQL_MAX_COLUMNS_IN_GROUP_BY, Simba::DSI::DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, Width::U16},
    {SQL_MAX_COLUMNS_IN_ORDER_BY, Simba::DSI::DSI_CONN_MAX_COLUMNS_IN_ORDER_BY, Width::U16},
    {SQL_MAX_COLUMNS_IN_SELECT, Simba::DSI::DSI_CONN_MAX_COLUMNS_IN_SELECT, Width::U16},
    {SQL_NULL_COLLATION, Simba::DSI::DSI_CONN_NULL_COLLATION, Width::U16},
    {SQL_IDENTIFIER_CASE, Simba::DSI::DSI_CONN_IDENTIFIER_CASE, Width::U16},
    {SQL_OUTER_JOINS, Simba::DSI::DSI_CONN_OUTER_JOINS, Width::Str},
    {SQL_BATCH_ROW_COUNT, Simba::DSI::DSI_CONN_BATCH_ROW_COUNT, Width::U32},
    {SQL_BATCH_SUPPORT, Simba::DSI::DSI_CONN_BATCH_SUPPORT, Width::U32},
    {SQL_SQL92_FOREIGN_KEY_DELETE_RULE, Simba::DSI::DSI_CONN_SQL92_FOREIGN_KEY_DELETE_RULE, Width::U32},
    {SQL_SQL92_GRANT, Simba::DSI::DSI_CONN_SQL92_GRANT, Width::U32},
    {SQL_SQL92_PREDICATES, Simba::DSI::DSI_CONN_SQL92_PREDICATES, Width::U32},
    {SQL_SQL92_RELATIONAL_JOIN_OPERATORS, Simba::DSI::DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, Width::U32},
    {SQL_SQL92_REVOKE, Simba::DSI::DSI_CONN_SQL92_REVOKE, Width::U32},
    {SQL_SQL92_ROW_VALUE_CONSTRUCTOR, Simba::DSI::DSI_CONN_SQL92_ROW_VALUE_CONSTRUCTOR, Width::U32},
    {SQL_SQL92_VALUE_EXPRESSIONS, Simba::DSI::DSI_CONN_SQL92_VALUE_EXPRESSIONS, Width::U32},
    {SQL_PARAM_ARRAY_ROW_COUNTS, Simba::DSI::DSI_CONN_PARAM_ARRAY_ROW_COUNTS, Width::U32},
    {SQL_PARAM_ARRAY_SELECTS, Simba::DSI::DSI_CONN_PARAM_ARRAY_SELECTS, Width::U32},
    {SQL_TXN_CAPABLE, Simba::DSI::DSI_CONN_TXN_CAPABLE, Width::U16},
    {SQL_DATA_SOURCE_READ_ONLY, Simba::DSI::DSI_CONN_DATA_SOURCE_READ_ONLY, Width::Str},
    {SQL_SCHEMA_USAGE, Simba::DSI::DSI_CONN_SCHEMA_USAGE, Width::U32},
    {SQL_PROCEDURES, Simba::DSI::DSI_CONN_PROCEDURES, Width::Str},
    {SQL_TXN_ISOLATION_OPTION, Simba::DSI::DSI_CONN_TXN_ISOLATION_OPTION, Width::U32},
};

// One fixed answer. It is used when no property entry matched, or when the matching property is
// unset or of the wrong kind.
struct FixedInfo {
    // Matched against the caller's infoType. The first matching entry in kFixedInfo is the one
    // answered.
    SQLUSMALLINT infoType;
    // Selects which member holds the answer: text for Str, number for U16 and U32.
    Width width;
    // The numeric answer, often a bitmask made by OR-ing ODBC flags. It is ignored for Str
    // entries, which carry 0 here.
    SQLUINTEGER number;
    // The text answer for Str entries. Numeric entries hold nullptr and never reach the text path,
    // because GetInfo checks the width first.
    const char* text;
};

// The kit's answers for the information types no property backs; they fit the
// server (Derby's SQL dialect, one catalog, READ COMMITTED by default).
const FixedInfo kFixedInfo[] = {
    {SQL_DRIVER_ODBC_VER, Width::Str, 0, "03.80"},
    {SQL_ODBC_INTERFACE_CONFORMANCE, Width::U32, SQL_OIC_CORE, nullptr},
    {SQL_SQL_CONFORMANCE, Width::U32, SQL_SC_SQL92_ENTRY, nullptr},
    {SQL_ODBC_SQL_CONFORMANCE, Width::U16, SQL_OSC_CORE, nullptr},
    {SQL_ODBC_SAG_CLI_CONFORMANCE, Width::U16, SQL_OSCC_COMPLIANT, nullptr},
    {SQL_ODBC_API_CONFORMANCE, Width::U16, SQL_OAC_LEVEL1, nullptr},
    {SQL_ACTIVE_CONNECTIONS, Width::U16, 0, nullptr},
    {SQL_ACTIVE_STATEMENTS, Width::U16, 0, nullptr},
    {SQL_MAX_DRIVER_CONNECTIONS, Width::U16, 0, nullptr},
    {SQL_MAX_CONCURRENT_ACTIVITIES, Width::U16, 0, nullptr},
    {SQL_ASYNC_MODE, Width::U32, SQL_AM_STATEMENT, nullptr},
    {SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, Width::U32, 0, nullptr},
    {SQL_ASYNC_DBC_FUNCTIONS, Width::U32, SQL_ASYNC_DBC_NOT_CAPABLE, nullptr},
    {SQL_ASYNC_NOTIFICATION, Width::U32, SQL_ASYNC_NOTIFICATION_NOT_CAPABLE, nullptr},
    {SQL_GETDATA_EXTENSIONS, Width::U32, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, nullptr},
    {SQL_CURSOR_COMMIT_BEHAVIOR, Width::U16, SQL_CB_CLOSE, nullptr},
    {SQL_CURSOR_ROLLBACK_BEHAVIOR, Width::U16, SQL_CB_CLOSE, nullptr},
    {SQL_CURSOR_SENSITIVITY, Width::U32, SQL_INSENSITIVE, nullptr},
    {SQL_DEFAULT_TXN_ISOLATION, Width::U32, SQL_TXN_READ_COMMITTED, nullptr},
    {SQL_MULTIPLE_ACTIVE_TXN, Width::Str, 0, "Y"},
    {SQL_MULT_RESULT_SETS, Width::Str, 0, "Y"},
    {SQL_NEED_LONG_DATA_LEN, Width::Str, 0, "N"},
    {SQL_ROW_UPDATES, Width::Str, 0, "N"},
    {SQL_DESCRIBE_PARAMETER, Width::Str, 0, "Y"},
    {SQL_EXPRESSIONS_IN_ORDERBY, Width::Str, 0, "Y"},
    {SQL_ORDER_BY_COLUMNS_IN_SELECT, Width::Str, 0, "N"},
    {SQL_COLUMN_ALIAS, Width::Str, 0, "Y"},
    {SQL_LIKE_ESCAPE_CLAUSE, Width::Str, 0, "Y"},
    {SQL_INTEGRITY, Width::Str, 0, "Y"},
    {SQL_MAX_ROW_SIZE_INCLUDES_LONG, Width::Str, 0, "N"},
    {SQL_CATALOG_NAME, Width::Str, 0, "N"},
    {SQL_CATALOG_NAME_SEPARATOR, Width::Str, 0, ""},
    {SQL_CATALOG_TERM, Width::Str, 0, ""},
    {SQL_CATALOG_LOCATION, Width::U16, 0, nullptr},
    {SQL_MAX_CATALOG_NAME_LEN, Width::U16, 0, nullptr},
    {SQL_SCHEMA_TERM, Width::Str, 0, "SCHEMA"},
    {SQL_PROCEDURE_TERM, Width::Str, 0, "PROCEDURE"},
    {SQL_TABLE_TERM, Width::Str, 0, "TABLE"},
    {SQL_SPECIAL_CHARACTERS, Width::Str, 0, ""},
    {SQL_KEYWORDS, Width::Str, 0, ""},
    {SQL_COLLATION_SEQ, Width::Str, 0, ""},
    {SQL_QUOTED_IDENTIFIER_CASE, Width::U16, SQL_IC_SENSITIVE, nullptr},
    {SQL_CONCAT_NULL_BEHAVIOR, Width::U16, SQL_CB_NULL, nullptr},
    {SQL_CORRELATION_NAME, Width::U16, SQL_CN_ANY, nullptr},
    {SQL_GROUP_BY, Width::U16, SQL_GB_GROUP_BY_CONTAINS_SELECT, nullptr},
    {SQL_NON_NULLABLE_COLUMNS, Width::U16, SQL_NNC_NON_NULL, nullptr},
    {SQL_FILE_USAGE, Width::U16, SQL_FILE_NOT_SUPPORTED, nullptr},
    {SQL_MAX_IDENTIFIER_LEN, Width::U16, 128, nullptr},
    {SQL_MAX_USER_NAME_LEN, Width::U16, 128, nullptr},
    {SQL_MAX_INDEX_SIZE, Width::U32, 0, nullptr},
    {SQL_MAX_STATEMENT_LEN, Width::U32, 0, nullptr},
    {SQL_MAX_TABLES_IN_SELECT, Width::U16, 0, nullptr},
    {SQL_MAX_COLUMNS_IN_INDEX, Width::U16, 0, nullptr},
    {SQL_MAX_BINARY_LITERAL_LEN, Width::U32, 0, nullptr},
    {SQL_OJ_CAPABILITIES, Width::U32,
     SQL_OJ_LEFT | SQL_OJ_RIGHT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER | SQL_OJ_ALL_COMPARISON_OPS,
     nullptr},
    {SQL_STRING_FUNCTIONS, Width::U32,
     SQL_FN_STR_BIT_LENGTH | SQL_FN_STR_CHAR_LENGTH | SQL_FN_STR_CHARACTER_LENGTH | SQL_FN_STR_CONCAT |
         SQL_FN_STR_INSERT | SQL_FN_STR_LEFT | SQL_FN_STR_OCTET_LENGTH | SQL_FN_STR_RIGHT | SQL_FN_STR_SUBSTRING |
         SQL_FN_STR_LCASE | SQL_FN_STR_UCASE | SQL_FN_STR_LOCATE | SQL_FN_STR_LTRIM | SQL_FN_STR_RTRIM |
         SQL_FN_STR_LENGTH,
     nullptr},
    {SQL_NUMERIC_FUNCTIONS, Width::U32,
     SQL_FN_NUM_ABS | SQL_FN_NUM_ACOS | SQL_FN_NUM_ASIN | SQL_FN_NUM_ATAN | SQL_FN_NUM_ATAN2 | SQL_FN_NUM_CEILING |
         SQL_FN_NUM_COS | SQL_FN_NUM_COT | SQL_FN_NUM_DEGREES | SQL_FN_NUM_EXP | SQL_FN_NUM_FLOOR | SQL_FN_NUM_LOG |
         SQL_FN_NUM_LOG10 | SQL_FN_NUM_MOD | SQL_FN_NUM_PI | SQL_FN_NUM_RADIANS | SQL_FN_NUM_SIGN |
         SQL_FN_NUM_SIN | SQL_FN_NUM_SQRT | SQL_FN_NUM_TAN,
     nullptr},
    {SQL_TIMEDATE_FUNCTIONS, Width::U32,
     SQL_FN_TD_CURDATE | SQL_FN_TD_CURTIME | SQL_FN_TD_CURRENT_DATE | SQL_FN_TD_CURRENT_TIME |
         SQL_FN_TD_CURRENT_TIMESTAMP | SQL_FN_TD_DAYOFMONTH | SQL_FN_TD_HOUR | SQL_FN_TD_MINUTE | SQL_FN_TD_MONTH |
         SQL_FN_TD_SECOND | SQL_FN_TD_YEAR,
     nullptr},
    {SQL_SYSTEM_FUNCTIONS, Width::U32, SQL_FN_SYS_USERNAME, nullptr},
    {SQL_CONVERT_FUNCTIONS, Width::U32, SQL_FN_CVT_CONVERT, nullptr},
    {SQL_TIMEDATE_ADD_INTERVALS, Width::U32, 0, nullptr},
    {SQL_TIMEDATE_DIFF_INTERVALS, Width::U32, 0, nullptr},
    {SQL_DATETIME_LITERALS, Width::U32, SQL_DL_SQL92_DATE | SQL_DL_SQL92_TIME | SQL_DL_SQL92_TIMESTAMP, nullptr},
    {SQL_SQL92_DATETIME_FUNCTIONS, Width::U32,
     SQL_SDF_CURRENT_DATE | SQL_SDF_CURRENT_TIME | SQL_SDF_CURRENT_TIMESTAMP, nullptr},
    {SQL_SQL92_STRING_FUNCTIONS, Width::U32, SQL_SSF_LOWER | SQL_SSF_UPPER | SQL_SSF_SUBSTRING | SQL_SSF_TRIM_BOTH |
                                                 SQL_SSF_TRIM_LEADING | SQL_SSF_TRIM_TRAILING,
     nullptr},
    {SQL_SQL92_NUMERIC_VALUE_FUNCTIONS, Width::U32, SQL_SNVF_CHAR_LENGTH | SQL_SNVF_CHARACTER_LENGTH |
                                                        SQL_SNVF_OCTET_LENGTH | SQL_SNVF_POSITION,
     nullptr},
    {SQL_SUBQUERIES, Width::U32,
     SQL_SQ_CORRELATED_SUBQUERIES | SQL_SQ_COMPARISON | SQL_SQ_EXISTS | SQL_SQ_IN | SQL_SQ_QUANTIFIED, nullptr},
    {SQL_UNION, Width::U32, SQL_U_UNION | SQL_U_UNION_ALL, nullptr},
    {SQL_AGGREGATE_FUNCTIONS, Width::U32,
     SQL_AF_ALL | SQL_AF_AVG | SQL_AF_COUNT | SQL_AF_DISTINCT | SQL_AF_MAX | SQL_AF_MIN | SQL_AF_SUM, nullptr},
    {SQL_ALTER_TABLE, Width::U32,
     SQL_AT_ADD_COLUMN_SINGLE | SQL_AT_DROP_COLUMN_DEFAULT | SQL_AT_ADD_TABLE_CONSTRAINT |
         SQL_AT_DROP_TABLE_CONSTRAINT_CASCADE | SQL_AT_DROP_TABLE_CONSTRAINT_RESTRICT,
     nullptr},
    {SQL_CREATE_VIEW, Width::U32, SQL_CV_CREATE_VIEW, nullptr},
    {SQL_DROP_VIEW, Width::U32, SQL_DV_DROP_VIEW, nullptr},
    {SQL_CREATE_SCHEMA, Width::U32, SQL_CS_CREATE_SCHEMA | SQL_CS_AUTHORIZATION, nullptr},
    {SQL_DROP_SCHEMA, Width::U32, SQL_DS_DROP_SCHEMA | SQL_DS_RESTRICT, nullptr},
    {SQL_INDEX_KEYWORDS, Width::U32, SQL_IK_ALL, nullptr},
    {SQL_INSERT_STATEMENT, Width::U32, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED | SQL_IS_SELECT_INTO,
     nullptr},
    {SQL_DDL_INDEX, Width::U32, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX, nullptr},
    {SQL_STATIC_CURSOR_ATTRIBUTES1, Width::U32, 0, nullptr},
    {SQL_STATIC_CURSOR_ATTRIBUTES2, Width::U32, 0, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES1, Width::U32, 0, nullptr},
    {SQL_KEYSET_CURSOR_ATTRIBUTES2, Width::U32, 0, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES1, Width::U32, 0, nullptr},
    {SQL_DYNAMIC_CURSOR_ATTRIBUTES2, Width::U32, 0, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, Width::U32, SQL_CA1_NEXT, nullptr},
    {SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, Width::U32, SQL_CA2_READ_ONLY_CONCURRENCY, nullptr},
    {SQL_SCROLL_OPTIONS, Width::U32, SQL_SO_FORWARD_ONLY, nullptr},
    {SQL_SCROLL_CONCURRENCY, Width::U32, SQL_SCCO_READ_ONLY, nullptr},
    {SQL_STATIC_SENSITIVITY, Width::U32, 0, nullptr},
    {SQL_FETCH_DIRECTION, Width::U32, SQL_FD_FETCH_NEXT, nullptr},
    {SQL_LOCK_TYPES, Width::U32, 0, nullptr},
    {SQL_POS_OPERATIONS, Width::U32, 0, nullptr},
    {SQL_POSITIONED_STATEMENTS, Width::U32, 0, nullptr},
    {SQL_BOOKMARK_PERSISTENCE, Width::U32, 0, nullptr},
    {SQL_DTC_TRANSITION_COST, Width::U32, 0, nullptr},
    {SQL_STANDARD_CLI_CONFORMANCE, Width::U32, 0, nullptr},
    // What {fn CONVERT(value, SQL_type)} turns each type into: the casts the
    // server takes from a column of the type to the type the translation
    // writes for SQL_type. Intervals and GUIDs have no server type.
    {SQL_CONVERT_BIGINT, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_BINARY, Width::U32, SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY, nullptr},
    {SQL_CONVERT_BIT, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT, nullptr},
    {SQL_CONVERT_CHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_DATE, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_DATE | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_DECIMAL, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_DOUBLE, Width::U32, SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_FLOAT, Width::U32, SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_INTEGER, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_INTERVAL_DAY_TIME, Width::U32, 0, nullptr},
    {SQL_CONVERT_INTERVAL_YEAR_MONTH, Width::U32, 0, nullptr},
    {SQL_CONVERT_LONGVARBINARY, Width::U32, SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY, nullptr},
    {SQL_CONVERT_LONGVARCHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT, nullptr},
    {SQL_CONVERT_NUMERIC, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_REAL, Width::U32, SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_SMALLINT, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_TIME, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_TIMESTAMP, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_TINYINT, Width::U32, SQL_CVT_CHAR | SQL_CVT_WCHAR | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_REAL | SQL_CVT_FLOAT | SQL_CVT_DOUBLE | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC, nullptr},
    {SQL_CONVERT_VARBINARY, Width::U32, SQL_CVT_BINARY | SQL_CVT_VARBINARY | SQL_CVT_LONGVARBINARY, nullptr},
    {SQL_CONVERT_VARCHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_WCHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_WLONGVARCHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT, nullptr},
    {SQL_CONVERT_WVARCHAR, Width::U32, SQL_CVT_CHAR | SQL_CVT_VARCHAR | SQL_CVT_LONGVARCHAR | SQL_CVT_WCHAR | SQL_CVT_WVARCHAR | SQL_CVT_WLONGVARCHAR | SQL_CVT_BIT | SQL_CVT_TINYINT | SQL_CVT_SMALLINT | SQL_CVT_INTEGER | SQL_CVT_BIGINT | SQL_CVT_DECIMAL | SQL_CVT_NUMERIC | SQL_CVT_DATE | SQL_CVT_TIME | SQL_CVT_TIMESTAMP, nullptr},
    {SQL_CONVERT_GUID, Width::U32, 0, nullptr},
    {SQL_INFO_SCHEMA_VIEWS, Width::U32, 0, nullptr},
    // SQL-92 features the server's SQL does not have: no domains, assertions,
    // character sets, collations or translations; foreign keys update only
    // with NO ACTION (RESTRICT).
    {SQL_ACTIVE_ENVIRONMENTS, Width::U16, 0, nullptr},
    {SQL_ALTER_DOMAIN, Width::U32, 0, nullptr},
    {SQL_CREATE_ASSERTION, Width::U32, 0, nullptr},
    {SQL_CREATE_CHARACTER_SET, Width::U32, 0, nullptr},
    {SQL_CREATE_COLLATION, Width::U32, 0, nullptr},
    {SQL_CREATE_DOMAIN, Width::U32, 0, nullptr},
    {SQL_CREATE_TRANSLATION, Width::U32, 0, nullptr},
    {SQL_DROP_ASSERTION, Width::U32, 0, nullptr},
    {SQL_DROP_CHARACTER_SET, Width::U32, 0, nullptr},
    {SQL_DROP_COLLATION, Width::U32, 0, nullptr},
    {SQL_DROP_DOMAIN, Width::U32, 0, nullptr},
    {SQL_DROP_TRANSLATION, Width::U32, 0, nullptr},
    {SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, Width::U32, SQL_SFKU_NO_ACTION, nullptr},
    {SQL_SQL92_VALUE_EXPRESSIONS, Width::U32, 0, nullptr},
    {SQL_XOPEN_CLI_YEAR, Width::Str, 0, "1995"},
    {SQL_ODBC_VER, Width::Str, 0, "03.80.0000"},
};

// The file name of the library holding the kit (the driver library).
simba_wstring DriverFileName()
{
    // dladdr fills this with the shared object that contains a given address. Here that address is
    // this function, so the result names the library this code was loaded from.
    Dl_info info;
    // dladdr returns zero when the address maps to no loaded object, and dli_fname may be null.
    // Either case skips to the fixed fallback name.
    if (dladdr(reinterpret_cast<void*>(&DriverFileName), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        // Only the part after the last '/' is kept. For example, "/usr/lib/x/libdrv.so" becomes
        // "libdrv.so". A name with no slash is returned whole.
        const size_t slash = path.rfind('/');
        return simba_wstring(slash == std::string::npos ? path : path.substr(slash + 1));
    }
    // Reached only when dladdr gives no file name; the literal is returned as the driver name.
    return simba_wstring("libtavlor_odbc.so");
}

// Writes a numeric answer in the requested width and reports its byte size. It never looks at a
// buffer length and always succeeds.
SQLRETURN AnswerNumber(SQLPOINTER value, SQLSMALLINT* stringLength, Width width, simba_uint64 number)
{
    // U16 answers store 2 bytes. Every other width stores 4 bytes, so this path must not be given
    // Str.
    if (width == Width::U16) {
        // A null value pointer is allowed. The caller then learns only the size through
        // stringLength.
        if (value)
            *static_cast<SQLUSMALLINT*>(value) = static_cast<SQLUSMALLINT>(number);
        // StoreLength receives sizeof of the written type: 2 here, 4 in the other branch.
        StoreLength(stringLength, sizeof(SQLUSMALLINT));
    } else {
        // The cast keeps only the low 32 bits, or the low 16 bits in the branch above. For
        // example, a 16-bit answer of 70000 is stored as 4464.
        if (value)
            *static_cast<SQLUINTEGER*>(value) = static_cast<SQLUINTEGER>(number);
        StoreLength(stringLength, sizeof(SQLUINTEGER));
    }
    return SQL_SUCCESS;
}

} // namespace

// Tries three sources in a fixed order. Handle-specific answers come first, then connection
// properties in kPropertyInfo, then the fixed table kFixedInfo. An infoType none of them knows
// raises an error. Because properties come before the fixed table, a set property overrides the
// kit's constant for the same type. `wide` selects the text encoding of string answers.
SQLRETURN ODBCConnection::GetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength,
                                  SQLSMALLINT* stringLength, bool wide)
{
    // Runs before any branch, so even the handle-only answers such as SQL_DRIVER_HDBC go through
    // this check first.
    RequireConnected();
    // Shared by every string answer: handle-derived names, Str properties and Str fixed entries.
    // It captures the caller's buffer, length and encoding by reference.
    auto answerText = [&](const simba_wstring& text) {
        // Only text answers check bufferLength. Numeric and handle answers write a fixed size and
        // ignore it.
        if (bufferLength < 0)
            RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
        // The length is counted in bytes even when wide is set, because SQLGetInfo reports
        // character lengths in bytes. WriteOutText's result is the length passed back through
        // stringLength.
        StoreLength(stringLength, WriteOutText(*this, text, TextOut{value, bufferLength, wide, LengthUnit::Bytes}));
        return SQL_SUCCESS;
    };

    // Answers that depend on the handle rather than on a property or a constant.
    switch (infoType) {
    case SQL_DRIVER_NAME:
        // Computed with dladdr on every call, not cached.
        return answerText(DriverFileName());
    case SQL_DRIVER_VER:
        return answerText(simba_wstring(DriverVersionOdbc()));
    // Answered from the connection's own m_dataSource, not from a driver property.
    case SQL_DATA_SOURCE_NAME:
        return answerText(m_dataSource);
    case SQL_DRIVER_HENV:
    case SQL_DRIVER_HDBC:
        // Both handles are written as SQLULEN, pointer-sized. SQL_DRIVER_HENV gives the parent
        // environment's raw handle, and SQL_DRIVER_HDBC gives this connection's. A null value
        // pointer stores only the size.
        if (value)
            *static_cast<SQLULEN*>(value) = reinterpret_cast<SQLULEN>(
                infoType == SQL_DRIVER_HENV ? m_parent->ToRaw() : ToRaw());
        StoreLength(stringLength, sizeof(SQLULEN));
        return SQL_SUCCESS;
    // value is neither read nor written here, so whatever the caller placed in the buffer is what
    // it reads back.
    case SQL_DRIVER_HSTMT:
        // The driver manager passes the statement handle in and reads it back.
        StoreLength(stringLength, sizeof(SQLULEN));
        return SQL_SUCCESS;
    // Always answers 0 in a pointer-sized slot, not a library handle.
    case SQL_DRIVER_HLIB:
        if (value)
            *static_cast<SQLULEN*>(value) = 0;
        StoreLength(stringLength, sizeof(SQLULEN));
        return SQL_SUCCESS;
    case SQL_DRIVER_HDESC:
        // RaiseKitError is declared [[noreturn]], so this case throws and never falls into
        // default.
        RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "NotYetSupported", {simba_wstring("SQL_DRIVER_HDESC")});
    // Any other type leaves the switch and goes on to the property table.
    default:
        break;
    }

    // Each `break` below leaves the property search entirely and continues with kFixedInfo.
    // `continue` only skips entries for other types.
    for (const PropertyInfo& p : kPropertyInfo) {
        if (p.infoType != infoType)
            continue;
        // A null result means the property is not set on this connection.
        const AttributeData* data = m_conn->GetProperty(p.key);
        if (!data)
            break; // not set: the kit's answer below
        // A Str entry accepts only a string property. A numeric property for a Str type is not
        // converted; it falls to the fixed table.
        if (p.width == Width::Str) {
            if (data->IsString())
                return answerText(data->GetWStringValue());
            break;
        }
        // A numeric entry rejects a string property the same way, rather than parsing it.
        if (data->IsString())
            break;
        // GetAsUInt64 reads any integer kind of the property, and AnswerNumber narrows it to the
        // entry's width.
        return AnswerNumber(value, stringLength, p.width, data->GetAsUInt64());
    }

    // Reached when the switch and the property table gave no answer. The first entry whose type
    // matches wins.
    for (const FixedInfo& f : kFixedInfo) {
        if (f.infoType != infoType)
            continue;
        // Every Str entry in kFixedInfo carries a non-null text; the empty ones hold "".
        if (f.width == Width::Str)
            return answerText(simba_wstring(f.text));
        return AnswerNumber(value, stringLength, f.width, f.number);
    }

    // The parameter is the decimal form of the requested type; for example, infoType 9999 gives
    // "9999". The function does not return after this, since RaiseKitError is [[noreturn]].
    RaiseKitError(DIAG_INVALID_INFO_TYPE, "InvalidInfoType", {simba_wstring(std::to_string(infoType))});
}

// Needs no connection: it answers from the list kExportedFunctionIds alone. The caller's array
// must be as large as the mode implies: SQL_API_ODBC3_ALL_FUNCTIONS_SIZE words, 100 entries, or
// one value.
SQLRETURN GetFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported)
{
    // Raises, and does not return, when the output pointer is null.
    if (!supported)
        RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("SupportedPtr")});
    // Fills a bitmap of 16-bit words. The whole array is cleared first so unlisted functions read
    // as unsupported.
    if (functionId == SQL_API_ODBC3_ALL_FUNCTIONS) {
        for (int i = 0; i < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++i)
            supported[i] = 0;
        // Each id sets bit (id & 15) of word (id >> 4). For example, id 1005 sets bit 13 of word
        // 62, because 62 × 16 = 992 and 1005 − 992 = 13.
        for (SQLUSMALLINT id : kExportedFunctionIds)
            supported[id >> 4] = static_cast<SQLUSMALLINT>(supported[id >> 4] | (1 << (id & 0xF)));
        return SQL_SUCCESS;
    }
    // The 100-entry boolean array answers one id per slot. This mode is checked after the bitmap
    // mode because both are special functionId values.
    if (functionId == SQL_API_ALL_FUNCTIONS) {
        for (int i = 0; i < 100; ++i)
            supported[i] = SQL_FALSE;
        // Ids of 100 and above have no slot in this array and are skipped. For example, id 1005
        // does not appear in this answer.
        for (SQLUSMALLINT id : kExportedFunctionIds)
            if (id < 100)
                supported[id] = SQL_TRUE;
        return SQL_SUCCESS;
    }
    *supported = SQL_FALSE;
    // Linear scan over the exported ids. A repeated id just sets SQL_TRUE again.
    for (SQLUSMALLINT id : kExportedFunctionIds)
        if (id == functionId)
            *supported = SQL_TRUE;
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
