// The table of the catalog sources that answer from a server catalog
// procedure: one row each, read by the engine of CatalogSource.h. The comment
// above a row names the ODBC result columns its cells serve, in the order of
// the procedure's result columns (see CatalogSourceSpec for the cell text).
#include "driver/DataEngine/Metadata/CatalogSources.h"
#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"
#include "driver/DataEngine/Metadata/SpecialColumnsMetadataSource.h"
#include "driver/DataEngine/Metadata/TablesMetadataSource.h"
#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {

// The restrictions the arguments and names read.
const DSIOutputMetadataColumnTag SCHEMA = DSI_SCHEMA_NAME_COLUMN_TAG, TABLE = DSI_TABLE_NAME_COLUMN_TAG,
                                 COLUMN = DSI_COLUMN_NAME_COLUMN_TAG, PROCEDURE = DSI_PROCEDURE_NAME_COLUMN_TAG,
                                 PK_SCHEMA = DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG,
                                 PK_TABLE = DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG,
                                 FK_SCHEMA = DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG,
                                 FK_TABLE = DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG;

// Arguments, in marker order.
const ArgSpec CATALOG{ArgKind::Catalog}, NONE{ArgKind::Empty}, ZERO{ArgKind::Zero}, OPTIONS{ArgKind::Options};
ArgSpec Name(DSIOutputMetadataColumnTag tag) { return ArgSpec(ArgKind::Name, tag); }
ArgSpec Number(DSIOutputMetadataColumnTag tag) { return ArgSpec(ArgKind::Number, tag); }
ArgSpec Types(DSIOutputMetadataColumnTag tag) { return ArgSpec(ArgKind::TypeList, tag); }

// Name arguments: the restriction `tag` (`fallback` when the map has none),
// the server column holding the name (-1: the rows hold none).
NameArg Exact(DSIOutputMetadataColumnTag tag, int column, DSIOutputMetadataColumnTag fallback)
{
    return {tag, fallback, column, NameMatch::Ordinary, false};
}
NameArg Exact(DSIOutputMetadataColumnTag tag, int column) { return Exact(tag, column, tag); }
NameArg Pattern(DSIOutputMetadataColumnTag tag, int column) { return {tag, tag, column, NameMatch::Pattern, false}; }
NameArg Listed(DSIOutputMetadataColumnTag tag, int column) { return {tag, tag, column, NameMatch::Listed, false}; }
// An empty name counts as none.
NameArg OrNone(NameArg name)
{
    name.emptyIsAbsent = true;
    return name;
}

const unsigned TRACE_ALL = TRACE_ENTRANCE | TRACE_RESTRICTIONS | TRACE_OPTIONS | TRACE_FAILURE | TRACE_QUERIES;

} // namespace

// SQLTables: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS; the table types go to the server as one list.
const CatalogSourceSpec TablesMetadataSource::kSpec = {
    "TablesMetadataSource", "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(TABLE), Types(DSI_TABLE_TYPE_COLUMN_TAG), OPTIONS},
    {Pattern(SCHEMA, 1), Pattern(TABLE, 2)}, CATALOG_OPTIONS_ODBC, nullptr, TRACE_RESTRICTIONS,
    "0:c 1:t 2:t 3:t 4:t", nullptr};

// SQLTables, the list of schemas: TABLE_SCHEM from the procedure's first column; the other columns are NULL.
// The procedure lists every schema whatever the schema argument: the pattern is matched here.
const CatalogSourceSpec SchemaOnlyMetadataSource::kSpec = {
    "SchemaOnlyMetadataSource", "CALL SYSIBM.SQLTABLES(?,?,?,?,?)", {CATALOG, Name(SCHEMA), NONE, NONE, OPTIONS},
    {Listed(SCHEMA, 0)}, CATALOG_OPTIONS_SCHEMAS, nullptr, 0, "1:t 0:- 2:- 3:- 4:-", nullptr};

// SQLTablePrivileges: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, GRANTOR, GRANTEE, PRIVILEGE, IS_GRANTABLE.
const CatalogSourceSpec TablePrivilegesMetadataSource::kSpec = {
    "TablePrivilegesMetadataSource", "CALL SYSIBM.SQLTABLEPRIVILEGES(?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(TABLE), OPTIONS}, {Pattern(SCHEMA, 1), Pattern(TABLE, 2)}, CATALOG_OPTIONS_ODBC,
    nullptr, 0, "0:c 1:t 2:t 11:t 12:t 13:t 14:t", nullptr};

// SQLColumns: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH,
// DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
// CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE; USER_DATA_TYPE, the kit's own, is 0.
const CatalogSourceSpec ColumnsMetadataSource::kSpec = {
    "ColumnsMetadataSource", "CALL SYSIBM.SQLCOLUMNS(?,?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(TABLE), Name(COLUMN), OPTIONS},
    {Pattern(SCHEMA, 1), Pattern(TABLE, 2), Pattern(COLUMN, 3)}, CATALOG_OPTIONS_ODBC, nullptr, TRACE_RESTRICTIONS,
    "0:c 1:t 2:t 10:t 15:d 16:t 17:i 18:i 19:s 20:s 21:s 4:t 22:t 23:d 24:s 25:i 26:i 27:t 72:0", nullptr};

// SQLColumnPrivileges: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, GRANTOR, GRANTEE, PRIVILEGE, IS_GRANTABLE.
const CatalogSourceSpec ColumnPrivilegesMetadataSource::kSpec = {
    "ColumnPrivilegesMetadataSource", "CALL SYSIBM.SQLCOLPRIVILEGES(?,?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(TABLE), Name(COLUMN), OPTIONS},
    {Exact(SCHEMA, 1), Exact(TABLE, 2), Pattern(COLUMN, 3)}, CATALOG_OPTIONS_ODBC, nullptr, 0,
    "0:c 1:t 2:t 10:t 11:t 12:t 13:t 14:t", nullptr};

// SQLForeignKeys: PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_CAT, FKTABLE_SCHEM,
// FKTABLE_NAME, FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME; DEFERRABILITY is NULL.
// An empty table name counts as none; the options text depends on which tables are given.
const CatalogSourceSpec ForeignKeysMetadataSource::kSpec = {
    "ForeignKeysMetadataSource", "CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)",
    {CATALOG, Name(PK_SCHEMA), Name(PK_TABLE), CATALOG, Name(FK_SCHEMA), Name(FK_TABLE), OPTIONS},
    {Exact(PK_SCHEMA, 1), OrNone(Exact(PK_TABLE, 2)), Exact(FK_SCHEMA, 5), OrNone(Exact(FK_TABLE, 6))}, nullptr,
    &ForeignKeysMetadataSource::Options, TRACE_ALL,
    "29:c 30:t 31:t 32:t 34:c 35:t 36:t 37:t 38:s 39:s 40:s 41:t 33:t 42:-", nullptr};

// SQLPrimaryKeys: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME; the first four also under
// the plain catalog, schema, table and column tags, which the ODBC layer may ask for instead.
const CatalogSourceSpec PrimaryKeysMetadataSource::kSpec = {
    "PrimaryKeysMetadataSource", "CALL SYSIBM.SQLPRIMARYKEYS(?,?,?,?)",
    {CATALOG, Name(PK_SCHEMA), Name(PK_TABLE), OPTIONS}, {Exact(PK_SCHEMA, 1, SCHEMA), Exact(PK_TABLE, 2, TABLE)},
    CATALOG_OPTIONS_ODBC, nullptr, TRACE_RESTRICTIONS | TRACE_FAILURE | TRACE_QUERIES,
    "29:c 30:t 31:t 32:t 38:s 33:t 0@0:c 1:t 2:t 10:t", nullptr};

// SQLSpecialColumns: SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS,
// PSEUDO_COLUMN. The rows hold no table name: the names cannot be matched here. The source corrects
// COLUMN_SIZE and DECIMAL_DIGITS (SpecialColumnsMetadataSource.h).
const CatalogSourceSpec SpecialColumnsMetadataSource::kSpec = {
    "SpecialColumnsMetadataSource", "CALL SYSIBM.SQLSPECIALCOLUMNS(?,?,?,?,?,?,?)",
    {Number(DSI_IDENTIFIER_TYPE_TAG), CATALOG, Name(SCHEMA), Name(TABLE), Number(DSI_SCOPE_COLUMN_TAG),
     Number(DSI_NULLABLE_TAG), OPTIONS},
    {Exact(SCHEMA, -1), Exact(TABLE, -1)}, CATALOG_OPTIONS_ODBC, nullptr, 0,
    "65:s 10:t 15:d 16:t 17:i 18:i 19:s 66:s",
    // Held whole (the columns of one key), so that the scales of its decimals can be looked up
    // on the same connection with no other statement open.
    [](std::unique_ptr<CatalogRows> rows) -> std::unique_ptr<CatalogRows> {
        return std::unique_ptr<CatalogRows>(new HeldRows(*rows));
    }};

// SQLStatistics: TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE,
// ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC, CARDINALITY, PAGES, FILTER_CONDITION.
const CatalogSourceSpec StatisticsMetadataSource::kSpec = {
    "StatisticsMetadataSource", "CALL SYSIBM.SQLSTATISTICS(?,?,?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(TABLE), Number(DSI_UNIQUE_TAG), Number(DSI_RESERVED_TAG), OPTIONS},
    {Exact(SCHEMA, 1), Exact(TABLE, 2)}, CATALOG_OPTIONS_JDBC, nullptr, 0,
    "0:c 1:t 2:t 43:n 44:t 45:t 46:x 26:s 10:t 47:t 48:i 49:i 50:t", nullptr};

// SQLProcedures: PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME, NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS,
// NUM_RESULT_SETS, REMARKS, PROCEDURE_TYPE.
const CatalogSourceSpec ProceduresMetadataSource::kSpec = {
    "ProceduresMetadataSource", "CALL SYSIBM.SQLPROCEDURES(?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(PROCEDURE), OPTIONS}, {Pattern(SCHEMA, 1), Pattern(PROCEDURE, 2)},
    CATALOG_OPTIONS_ODBC, nullptr, 0, "0:c 1:t 5:t 6:i 7:i 8:i 4:t 9:s", nullptr};

// SQLProcedureColumns: PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE,
// TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF,
// SQL_DATA_TYPE, SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE; the kit's own
// IS_RESULT_SET_COLUMN is NULL and USER_DATA_TYPE 0.
const CatalogSourceSpec ProcedureColsMetadataSource::kSpec = {
    "ProcedureColsMetadataSource", "CALL SYSIBM.SQLPROCEDURECOLS(?,?,?,?,?)",
    {CATALOG, Name(SCHEMA), Name(PROCEDURE), Name(COLUMN), OPTIONS},
    {Pattern(SCHEMA, 1), Pattern(PROCEDURE, 2), Pattern(COLUMN, 3)}, CATALOG_OPTIONS_ODBC, nullptr, 0,
    "0:c 1:t 5:t 10:t 28:s 15:d 16:t 17:i 18:i 19:s 20:s 21:s 4:t 22:t 23:d 24:s 25:i 26:i 27:t 71:- 72:0", nullptr};

// SQLGetTypeInfo: TYPE_NAME, DATA_TYPE, COLUMN_SIZE, LITERAL_PREFIX, LITERAL_SUFFIX, CREATE_PARAMS, NULLABLE,
// CASE_SENSITIVE, SEARCHABLE, UNSIGNED_ATTRIBUTE, FIXED_PREC_SCALE, AUTO_UNIQUE_VALUE, LOCAL_TYPE_NAME,
// MINIMUM_SCALE, MAXIMUM_SCALE, SQL_DATA_TYPE, SQL_DATETIME_SUB, NUM_PREC_RADIX, INTERVAL_PRECISION;
// USER_DATA_TYPE is 0. The rows are served ordered by their ODBC type codes; the source corrects the cells
// that do not apply to a type (TypeInfoMetadataSource.h).
const CatalogSourceSpec TypeInfoMetadataSource::kSpec = {
    "TypeInfoMetadataSource", "CALL SYSIBM.SQLGETTYPEINFO(?,?)", {ZERO, OPTIONS}, {}, CATALOG_OPTIONS_ODBC, nullptr,
    0, "16:t 15:d 17:i 53:p 54:t 55:t 21:s 56:s 57:s 58:s 59:s 60:s 61:t 62:s 63:s 23:d 24:s 20:i 64:s 72:0",
    [](std::unique_ptr<CatalogRows> rows) { return TypeInfoMetadataSource::OrderByType(std::move(rows)); }};

} // namespace Tavlor
