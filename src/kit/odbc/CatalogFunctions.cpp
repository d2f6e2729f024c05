// Catalog functions: the restrictions of the call go to the driver's
// metadata source for the function; the kit serves the ODBC result columns
// of the function, asking the source for each cell by its column tag.
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/odbc/CatalogFunctions.h"
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/Statement.h"

#include <cstring>
#include <cwctype>
#include <string>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using namespace Simba::DSI;

namespace {

// One ODBC result column of a catalog function: its ODBC 3 name, the SQL type the kit declares for
// it, and the tag the metadata source is asked for its cell by. Array order is result column
// order, and RetrieveData indexes these arrays by zero-based column number.
struct CatalogColumn {
    const char* name;
    SQLSMALLINT sqlType; // SQL_VARCHAR, SQL_SMALLINT or SQL_INTEGER
    DSIOutputMetadataColumnTag tag;
};

// Short aliases that keep the column tables below readable.
const SQLSMALLINT V = SQL_VARCHAR;
const SQLSMALLINT S = SQL_SMALLINT;
const SQLSMALLINT I = SQL_INTEGER;

// Each array lists one catalog function's result columns in ODBC order. ColumnsOf picks the array
// for a CatalogKind.
const CatalogColumn kTables[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG}, {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},  {"TABLE_TYPE", V, DSI_TABLE_TYPE_COLUMN_TAG},
    {"REMARKS", V, DSI_REMARKS_COLUMN_TAG},
};
// 18 columns. ORDINAL_POSITION is declared SQL_INTEGER here but SQL_SMALLINT in kStatistics.
const CatalogColumn kColumns[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG},     {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},      {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},
    {"DATA_TYPE", S, DSI_DATA_TYPE_COLUMN_TAG},        {"TYPE_NAME", V, DSI_DATA_TYPE_NAME_COLUMN_TAG},
    {"COLUMN_SIZE", I, DSI_COLUMN_SIZE_COLUMN_TAG},    {"BUFFER_LENGTH", I, DSI_BUFFER_LENGTH_COLUMN_TAG},
    {"DECIMAL_DIGITS", S, DSI_DECIMAL_DIGITS_COLUMN_TAG}, {"NUM_PREC_RADIX", S, DSI_NUM_PREC_RADIX_COLUMN_TAG},
    {"NULLABLE", S, DSI_NULLABLE_COLUMN_TAG},          {"REMARKS", V, DSI_REMARKS_COLUMN_TAG},
    {"COLUMN_DEF", V, DSI_COLUMN_DEF_COLUMN_TAG},      {"SQL_DATA_TYPE", S, DSI_SQL_DATA_TYPE_COLUMN_TAG},
    {"SQL_DATETIME_SUB", S, DSI_SQL_DATETIME_SUB_COLUMN_TAG},
    {"CHAR_OCTET_LENGTH", I, DSI_CHAR_OCTET_LENGTH_COLUMN_TAG},
    {"ORDINAL_POSITION", I, DSI_ORDINAL_POSITION_COLUMN_TAG}, {"IS_NULLABLE", V, DSI_IS_NULLABLE_COLUMN_TAG},
};
const CatalogColumn kPrimaryKeys[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG}, {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},  {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},
    {"KEY_SEQ", S, DSI_KEY_SEQ_COLUMN_TAG},        {"PK_NAME", V, DSI_PRIMARY_KEY_NAME_COLUMN_TAG},
};
// The PK and FK table columns use distinct tags. KEY_SEQ and PK_NAME reuse the tags other sets
// use.
const CatalogColumn kForeignKeys[] = {
    {"PKTABLE_CAT", V, DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG},
    {"PKTABLE_SCHEM", V, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG},
    {"PKTABLE_NAME", V, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG},
    {"PKCOLUMN_NAME", V, DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG},
    {"FKTABLE_CAT", V, DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG},
    {"FKTABLE_SCHEM", V, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG},
    {"FKTABLE_NAME", V, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG},
    {"FKCOLUMN_NAME", V, DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG},
    {"KEY_SEQ", S, DSI_KEY_SEQ_COLUMN_TAG},
    {"UPDATE_RULE", S, DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG},
    {"DELETE_RULE", S, DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG},
    {"FK_NAME", V, DSI_FOREIGN_KEY_NAME_COLUMN_TAG},
    {"PK_NAME", V, DSI_PRIMARY_KEY_NAME_COLUMN_TAG},
    {"DEFERRABILITY", S, DSI_DEFERRABILITY_COLUMN_TAG},
};
// In this set ORDINAL_POSITION is a SMALLINT and ASC_OR_DESC is a VARCHAR.
const CatalogColumn kStatistics[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG},          {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},           {"NON_UNIQUE", S, DSI_NON_UNIQUE_INDEX_COLUMN_TAG},
    {"INDEX_QUALIFIER", V, DSI_INDEX_QUALIFIER_COLUMN_TAG}, {"INDEX_NAME", V, DSI_INDEX_NAME_COLUMN_TAG},
    {"TYPE", S, DSI_INDEX_TYPE_COLUMN_TAG},                 {"ORDINAL_POSITION", S, DSI_ORDINAL_POSITION_COLUMN_TAG},
    {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},         {"ASC_OR_DESC", V, DSI_INDEX_SORT_SEQUENCE_COLUMN_TAG},
    {"CARDINALITY", I, DSI_INDEX_CARDINALITY_COLUMN_TAG},   {"PAGES", I, DSI_INDEX_PAGES_COLUMN_TAG},
    {"FILTER_CONDITION", V, DSI_INDEX_FILTER_CONDITION_COLUMN_TAG},
};
const CatalogColumn kSpecialColumns[] = {
    {"SCOPE", S, DSI_SCOPE_COLUMN_TAG},           {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},
    {"DATA_TYPE", S, DSI_DATA_TYPE_COLUMN_TAG},   {"TYPE_NAME", V, DSI_DATA_TYPE_NAME_COLUMN_TAG},
    {"COLUMN_SIZE", I, DSI_COLUMN_SIZE_COLUMN_TAG}, {"BUFFER_LENGTH", I, DSI_BUFFER_LENGTH_COLUMN_TAG},
    {"DECIMAL_DIGITS", S, DSI_DECIMAL_DIGITS_COLUMN_TAG}, {"PSEUDO_COLUMN", S, DSI_PSEUDO_COLUMN_TAG},
};
const CatalogColumn kProcedures[] = {
    {"PROCEDURE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG},
    {"PROCEDURE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"PROCEDURE_NAME", V, DSI_PROCEDURE_NAME_COLUMN_TAG},
    {"NUM_INPUT_PARAMS", I, DSI_NUM_INPUT_PARAMS_COLUMN_TAG},
    {"NUM_OUTPUT_PARAMS", I, DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG},
    {"NUM_RESULT_SETS", I, DSI_NUM_RESULT_SETS_COLUMN_TAG},
    {"REMARKS", V, DSI_REMARKS_COLUMN_TAG},
    {"PROCEDURE_TYPE", S, DSI_PROCEDURE_TYPE_COLUMN_TAG},
};
const CatalogColumn kProcedureColumns[] = {
    {"PROCEDURE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG},   {"PROCEDURE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"PROCEDURE_NAME", V, DSI_PROCEDURE_NAME_COLUMN_TAG}, {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},
    {"COLUMN_TYPE", S, DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG}, {"DATA_TYPE", S, DSI_DATA_TYPE_COLUMN_TAG},
    {"TYPE_NAME", V, DSI_DATA_TYPE_NAME_COLUMN_TAG},     {"COLUMN_SIZE", I, DSI_COLUMN_SIZE_COLUMN_TAG},
    {"BUFFER_LENGTH", I, DSI_BUFFER_LENGTH_COLUMN_TAG},  {"DECIMAL_DIGITS", S, DSI_DECIMAL_DIGITS_COLUMN_TAG},
    {"NUM_PREC_RADIX", S, DSI_NUM_PREC_RADIX_COLUMN_TAG}, {"NULLABLE", S, DSI_NULLABLE_COLUMN_TAG},
    {"REMARKS", V, DSI_REMARKS_COLUMN_TAG},              {"COLUMN_DEF", V, DSI_COLUMN_DEF_COLUMN_TAG},
    {"SQL_DATA_TYPE", S, DSI_SQL_DATA_TYPE_COLUMN_TAG},  {"SQL_DATETIME_SUB", S, DSI_SQL_DATETIME_SUB_COLUMN_TAG},
    {"CHAR_OCTET_LENGTH", I, DSI_CHAR_OCTET_LENGTH_COLUMN_TAG},
    {"ORDINAL_POSITION", I, DSI_ORDINAL_POSITION_COLUMN_TAG}, {"IS_NULLABLE", V, DSI_IS_NULLABLE_COLUMN_TAG},
};
const CatalogColumn kTablePrivileges[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG}, {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},  {"GRANTOR", V, DSI_GRANTOR_COLUMN_TAG},
    {"GRANTEE", V, DSI_GRANTEE_COLUMN_TAG},        {"PRIVILEGE", V, DSI_PRIVILEGE_COLUMN_TAG},
    {"IS_GRANTABLE", V, DSI_ISGRANTABLE_COLUMN_TAG},
};
const CatalogColumn kColumnPrivileges[] = {
    {"TABLE_CAT", V, DSI_CATALOG_NAME_COLUMN_TAG}, {"TABLE_SCHEM", V, DSI_SCHEMA_NAME_COLUMN_TAG},
    {"TABLE_NAME", V, DSI_TABLE_NAME_COLUMN_TAG},  {"COLUMN_NAME", V, DSI_COLUMN_NAME_COLUMN_TAG},
    {"GRANTOR", V, DSI_GRANTOR_COLUMN_TAG},        {"GRANTEE", V, DSI_GRANTEE_COLUMN_TAG},
    {"PRIVILEGE", V, DSI_PRIVILEGE_COLUMN_TAG},    {"IS_GRANTABLE", V, DSI_ISGRANTABLE_COLUMN_TAG},
};
// NUM_PREC_RADIX is an INTEGER here but a SMALLINT in kColumns and kProcedureColumns.
const CatalogColumn kTypeInfo[] = {
    {"TYPE_NAME", V, DSI_DATA_TYPE_NAME_COLUMN_TAG},        {"DATA_TYPE", S, DSI_DATA_TYPE_COLUMN_TAG},
    {"COLUMN_SIZE", I, DSI_COLUMN_SIZE_COLUMN_TAG},         {"LITERAL_PREFIX", V, DSI_LITERAL_PREFIX_COLUMN_TAG},
    {"LITERAL_SUFFIX", V, DSI_LITERAL_SUFFIX_COLUMN_TAG},   {"CREATE_PARAMS", V, DSI_CREATE_PARAM_COLUMN_TAG},
    {"NULLABLE", S, DSI_NULLABLE_COLUMN_TAG},               {"CASE_SENSITIVE", S, DSI_CASE_SENSITIVE_COLUMN_TAG},
    {"SEARCHABLE", S, DSI_SEARCHABLE_COLUMN_TAG},           {"UNSIGNED_ATTRIBUTE", S, DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG},
    {"FIXED_PREC_SCALE", S, DSI_FIXED_PREC_SCALE_COLUMN_TAG}, {"AUTO_UNIQUE_VALUE", S, DSI_AUTO_UNIQUE_COLUMN_TAG},
    {"LOCAL_TYPE_NAME", V, DSI_LOCAL_TYPE_NAME_COLUMN_TAG}, {"MINIMUM_SCALE", S, DSI_MINIMUM_SCALE_COLUMN_TAG},
    {"MAXIMUM_SCALE", S, DSI_MAXIMUM_SCALE_COLUMN_TAG},     {"SQL_DATA_TYPE", S, DSI_SQL_DATA_TYPE_COLUMN_TAG},
    {"SQL_DATETIME_SUB", S, DSI_SQL_DATETIME_SUB_COLUMN_TAG}, {"NUM_PREC_RADIX", I, DSI_NUM_PREC_RADIX_COLUMN_TAG},
    {"INTERVAL_PRECISION", S, DSI_INTERVAL_PRECISION_COLUMN_TAG},
};

// A pointer into one of the static arrays plus its element count; nothing is owned or copied.
struct ColumnSet {
    const CatalogColumn* columns;
    size_t count;
};

// N is deduced from the array, so the count always matches the table it came from.
template <size_t N>
ColumnSet Make(const CatalogColumn (&c)[N])
{
    return ColumnSet{c, N};
}

// The switch covers every enumerator. The final return serves a CatalogKind value outside them,
// such as an unexpected integer cast in Catalog.
ColumnSet ColumnsOf(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::Tables: return Make(kTables);
    case CatalogKind::Columns: return Make(kColumns);
    case CatalogKind::PrimaryKeys: return Make(kPrimaryKeys);
    case CatalogKind::ForeignKeys: return Make(kForeignKeys);
    case CatalogKind::Statistics: return Make(kStatistics);
    case CatalogKind::SpecialColumns: return Make(kSpecialColumns);
    case CatalogKind::Procedures: return Make(kProcedures);
    case CatalogKind::ProcedureColumns: return Make(kProcedureColumns);
    case CatalogKind::TablePrivileges: return Make(kTablePrivileges);
    case CatalogKind::ColumnPrivileges: return Make(kColumnPrivileges);
    case CatalogKind::TypeInfo: return Make(kTypeInfo);
    }
    return Make(kTables);
}

// The name an ODBC 2 application knows a result column by.
const char* Odbc2Name(const char* name, CatalogKind kind)
{
    // The qualifier and owner renames apply to every kind and are tried first. The per-kind
    // renames follow, and a name matching neither comes back unchanged. The result is either a
    // static literal or the caller's pointer. Example: COLUMN_SIZE gives PRECISION for Columns or
    // TypeInfo, but stays COLUMN_SIZE for Statistics.
    static const struct {
        const char* odbc3;
        const char* odbc2;
    } common[] = {
        {"TABLE_CAT", "TABLE_QUALIFIER"},         {"TABLE_SCHEM", "TABLE_OWNER"},
        {"PKTABLE_CAT", "PKTABLE_QUALIFIER"},     {"PKTABLE_SCHEM", "PKTABLE_OWNER"},
        {"FKTABLE_CAT", "FKTABLE_QUALIFIER"},     {"FKTABLE_SCHEM", "FKTABLE_OWNER"},
        {"PROCEDURE_CAT", "PROCEDURE_QUALIFIER"}, {"PROCEDURE_SCHEM", "PROCEDURE_OWNER"},
    };
    for (const auto& m : common)
        if (std::strcmp(name, m.odbc3) == 0)
            return m.odbc2;
    // Copied into a std::string only so the comparisons below can use ==.
    const std::string n(name);
    switch (kind) {
    case CatalogKind::Columns:
    case CatalogKind::ProcedureColumns:
    case CatalogKind::SpecialColumns:
        if (n == "COLUMN_SIZE") return "PRECISION";
        if (n == "BUFFER_LENGTH") return "LENGTH";
        if (n == "DECIMAL_DIGITS") return "SCALE";
        if (n == "NUM_PREC_RADIX") return "RADIX";
        break;
    case CatalogKind::Statistics:
        if (n == "ORDINAL_POSITION") return "SEQ_IN_INDEX";
        if (n == "ASC_OR_DESC") return "COLLATION";
        break;
    case CatalogKind::TypeInfo:
        if (n == "COLUMN_SIZE") return "PRECISION";
        if (n == "FIXED_PREC_SCALE") return "MONEY";
        if (n == "AUTO_UNIQUE_VALUE") return "AUTO_INCREMENT";
        break;
    default:
        break;
    }
    return name;
}

// Whether ODBC declares the result column NOT NULL.
bool IsNotNull(CatalogKind kind, const char* name)
{
    // Each list is wrapped in commas, and so is the looked-up name, so a whole name must match.
    // ",NAME," is not found inside ",TABLE_NAME,". A kind without an entry, such as Tables,
    // reports every column nullable. Lookups use the ODBC 3 name even for ODBC 2 applications.
    static const struct {
        CatalogKind kind;
        const char* names;
    } notNull[] = {
        {CatalogKind::Columns, ",TABLE_NAME,COLUMN_NAME,DATA_TYPE,TYPE_NAME,NULLABLE,SQL_DATA_TYPE,ORDINAL_POSITION,"},
        {CatalogKind::PrimaryKeys, ",TABLE_NAME,COLUMN_NAME,KEY_SEQ,"},
        {CatalogKind::ForeignKeys, ",PKTABLE_NAME,PKCOLUMN_NAME,FKTABLE_NAME,FKCOLUMN_NAME,KEY_SEQ,"},
        {CatalogKind::Statistics, ",TABLE_NAME,TYPE,"},
        {CatalogKind::SpecialColumns, ",COLUMN_NAME,DATA_TYPE,TYPE_NAME,"},
        {CatalogKind::Procedures, ",PROCEDURE_NAME,"},
        {CatalogKind::ProcedureColumns,
         ",PROCEDURE_NAME,COLUMN_NAME,COLUMN_TYPE,DATA_TYPE,TYPE_NAME,NULLABLE,SQL_DATA_TYPE,ORDINAL_POSITION,"},
        {CatalogKind::TablePrivileges, ",TABLE_NAME,GRANTEE,PRIVILEGE,"},
        {CatalogKind::ColumnPrivileges, ",TABLE_NAME,COLUMN_NAME,GRANTEE,PRIVILEGE,"},
        {CatalogKind::TypeInfo, ",TYPE_NAME,DATA_TYPE,NULLABLE,CASE_SENSITIVE,SEARCHABLE,FIXED_PREC_SCALE,SQL_DATA_TYPE,"},
    };
    const std::string key = std::string(",") + name + ",";
    for (const auto& n : notNull)
        if (n.kind == kind)
            return std::strstr(n.names, key.c_str()) != nullptr;
    return false;
}

// DATA_TYPE as an ODBC 2 application knows the date and time types.
simba_int64 Odbc2DataType(simba_int64 type)
{
    // The three ODBC 3 datetime codes 91, 92 and 93 become the ODBC 2 codes 9, 10 and 11. Other
    // types pass through.
    switch (type) {
    case SQL_TYPE_DATE: return SQL_DATE;
    case SQL_TYPE_TIME: return SQL_TIME;
    case SQL_TYPE_TIMESTAMP: return SQL_TIMESTAMP;
    default: return type;
    }
}

// One catalog result: the driver's source behind the ODBC result columns.
class MetadataResult : public IResult {
public:
    // Column metadata is built once here. m_text is a wide-text scratch cell reused for every text
    // cell. The ODBC 2 DATA_TYPE mapping is switched on only for ODBC 2 applications and only for
    // the four kinds that carry a DATA_TYPE column.
    MetadataResult(std::unique_ptr<DSIMetadataSource> source, CatalogKind kind, bool odbc3)
        : m_source(std::move(source)), m_set(ColumnsOf(kind)), m_text(SQL_WVARCHAR), m_number(SQL_INTEGER),
          m_odbc2DataType(!odbc3 && (kind == CatalogKind::Columns || kind == CatalogKind::ProcedureColumns ||
                                     kind == CatalogKind::SpecialColumns || kind == CatalogKind::TypeInfo))
    {
        for (size_t i = 0; i < m_set.count; ++i) {
            const CatalogColumn& c = m_set.columns[i];
            SqlTypeMetadata* type = SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(c.sqlType, false);
            DSIColumnMetadata* meta = new DSIColumnMetadata();
            // The displayed name may be the ODBC 2 one, but nullability is looked up by the ODBC 3
            // name in c.name.
            meta->m_name = simba_wstring(odbc3 ? c.name : Odbc2Name(c.name, kind));
            meta->m_label = meta->m_name;
            meta->m_nullable = IsNotNull(kind, c.name) ? DSI_NO_NULLS : DSI_NULLABLE;
            meta->m_searchable = DSI_UNSEARCHABLE;
            // Text columns are declared 128 characters wide, the same as kMaxNameLength.
            if (c.sqlType == SQL_VARCHAR) {
                type->SetLengthOrIntervalPrecision(128);
                meta->m_charOrBinarySize = 128;
            }
            m_columns.AddColumn(new DSIResultSetColumn(type, meta));
        }
    }

    // Rows are served one at a time: bulk fetch reports 0 rows, and cursor type and rowset size
    // are ignored. Navigation, row count and closing are forwarded to the source.
    simba_unsigned_native BulkFetch(simba_unsigned_native, void*) override { return 0; }
    void CloseCursor() override { m_source->CloseCursor(); }
    void SetDataNeeded(simba_uint16, bool) override {}
    // Every column is always treated as needed.
    bool GetDataNeeded(simba_uint16) override { return true; }
    void* MarkCell(simba_uint16) override { return nullptr; }
    ResultType GetResultType() override { return RESULT_SET; }
    bool HasRowCount() override { return false; }
    simba_unsigned_native GetRowCount() override { return m_source->GetRowCount(); }
    IColumns* GetSelectColumns() override { return &m_columns; }
    bool IsBulkFetchSupported(void*) override { return false; }
    void SetCursorType(int) override {}
    void SetFetchRowsetSize(simba_unsigned_native) override {}
    bool Move(DSIDirection direction, simba_signed_native offset) override { return m_source->Move(direction, offset); }

    // column is a zero-based index into m_set, and one past the end throws BadColumnException.
    // Text cells return what OutputVarCharStringData returns for the given offset and maxSize.
    // Numeric cells always return false.
    bool RetrieveData(simba_uint16 column, SqlData* data, simba_signed_native offset,
                      simba_signed_native maxSize) override
    {
        if (column >= m_set.count)
            throw BadColumnException();
        const CatalogColumn& c = m_set.columns[column];
        if (c.sqlType == SQL_VARCHAR) {
            // The cell is marked null before asking, so a source that writes nothing leaves it
            // null and the cell reports NULL.
            m_text.SetNull(true);
            m_source->GetMetadata(c.tag, &m_text, 0, -1);
            if (m_text.IsNull()) {
                data->SetNull(true);
                return false;
            }
            // GetLength() is halved to count UTF-16 code units: a 10-byte value gives 5 units. The
            // units are then re-encoded as UTF-8 into m_utf8.
            const std::u16string units(static_cast<const char16_t*>(m_text.GetBuffer()), m_text.GetLength() / 2);
            m_utf8 = simba_wstring(units).GetAsUTF8();
            return DSITypeUtilities::OutputVarCharStringData(m_utf8.data(), static_cast<simba_signed_native>(m_utf8.size()),
                                                             data, offset, maxSize);
        }
        // The source writes a 16- or 32-bit number; the column's width decides what the kit sees.
        SqlData scratch(c.sqlType);
        m_source->GetMetadata(c.tag, &scratch, 0, -1);
        if (scratch.IsNull()) {
            data->SetNull(true);
            return false;
        }
        simba_int64 v = 0;
        // The stored length chooses the read width. A length of 4, or any length other than 1, 2
        // or 8, is read as a 32-bit value.
        switch (scratch.GetLength()) {
        case 1: v = scratch.GetValue<simba_int8>(); break;
        case 2: v = scratch.GetValue<simba_int16>(); break;
        case 8: v = scratch.GetValue<simba_int64>(); break;
        default: v = scratch.GetValue<simba_int32>(); break;
        }
        // Only the DATA_TYPE cell is remapped, and only when the constructor enabled it.
        if (m_odbc2DataType && c.tag == DSI_DATA_TYPE_COLUMN_TAG)
            v = Odbc2DataType(v);
        // The value is narrowed to the column's declared width by a plain cast, so a value outside
        // the range of int16 or int32 is truncated.
        if (c.sqlType == SQL_SMALLINT)
            data->SetValue(static_cast<simba_int16>(v));
        else
            data->SetValue(static_cast<simba_int32>(v));
        return false;
    }

private:
    // The source is owned by this result and lives exactly as long as it.
    std::unique_ptr<DSIMetadataSource> m_source;
    ColumnSet m_set;
    DSIResultSetColumns m_columns;
    SqlData m_text;
    SqlData m_number;
    // Holds the UTF-8 form of the last text cell retrieved.
    std::string m_utf8;
    bool m_odbc2DataType; // DATA_TYPE with the date and time codes of ODBC 2
};

// A name argument of a catalog function, by the restriction it fills.
struct NameArgument {
    // tag selects the restriction entry to check. name appears in diagnostics. pattern changes
    // both the length count and the escaping in AsIdentifier.
    DSIOutputMetadataColumnTag tag;
    const char* name;
    bool pattern;  // a search pattern (else an ordinary argument)
    bool required; // a null pointer is refused when names are identifiers
};

// For SQLTables even the catalog name is a pattern, though unlike the schema and table names it is
// never required.
const NameArgument kTableNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", true, false},
                                    {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", true, true},
                                    {DSI_TABLE_NAME_COLUMN_TAG, "TableName", true, true}};
const NameArgument kColumnNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                     {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", true, true},
                                     {DSI_TABLE_NAME_COLUMN_TAG, "TableName", true, true},
                                     {DSI_COLUMN_NAME_COLUMN_TAG, "ColumnName", true, true}};
// Only the column name is a pattern here; the table is named exactly.
const NameArgument kColumnPrivilegeNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                              {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", false, true},
                                              {DSI_TABLE_NAME_COLUMN_TAG, "TableName", false, true},
                                              {DSI_COLUMN_NAME_COLUMN_TAG, "ColumnName", true, true}};
const NameArgument kTablePrivilegeNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                             {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", true, true},
                                             {DSI_TABLE_NAME_COLUMN_TAG, "TableName", true, true}};
// Shared by primary keys, statistics and special columns: three ordinary names.
const NameArgument kOrdinaryTableNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                            {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", false, true},
                                            {DSI_TABLE_NAME_COLUMN_TAG, "TableName", false, true}};
// Either table may be left out; the entry point requires one of them.
const NameArgument kForeignKeyNames[] = {
    {DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, "PKCatalogName", false, false},
    {DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, "PKSchemaName", false, true},
    {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, "PKTableName", false, false},
    {DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, "FKCatalogName", false, false},
    {DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, "FKSchemaName", false, true},
    {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, "FKTableName", false, false}};
const NameArgument kProcedureNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                        {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", true, true},
                                        {DSI_PROCEDURE_NAME_COLUMN_TAG, "ProcName", true, true}};
const NameArgument kProcedureColumnNames[] = {{DSI_CATALOG_NAME_COLUMN_TAG, "CatalogName", false, false},
                                              {DSI_SCHEMA_NAME_COLUMN_TAG, "SchemaName", true, true},
                                              {DSI_PROCEDURE_NAME_COLUMN_TAG, "ProcName", true, true},
                                              {DSI_COLUMN_NAME_COLUMN_TAG, "ColumnName", true, true}};

// Same shape as ColumnSet, for argument tables.
struct NameArguments {
    const NameArgument* args;
    size_t count;
};

// The count is deduced from the array, as in Make.
template <size_t N>
NameArguments Names(const NameArgument (&a)[N])
{
    return NameArguments{a, N};
}

// Type info has no name arguments, so PrepareNames checks nothing for it. The default gives the
// catalog, schema and table-type lists the table arguments for the length check only, since
// PrepareNames skips identifier handling for them.
NameArguments NamesOf(DSIMetadataTableID id)
{
    switch (id) {
    case DSI_TABLES_METADATA: return Names(kTableNames);
    case DSI_COLUMNS_METADATA: return Names(kColumnNames);
    case DSI_COLUMN_PRIVILEGES_METADATA: return Names(kColumnPrivilegeNames);
    case DSI_TABLE_PRIVILEGES_METADATA: return Names(kTablePrivilegeNames);
    case DSI_PRIMARY_KEYS_METADATA:
    case DSI_STATISTICS_METADATA:
    case DSI_SPECIAL_COLUMNS_METADATA: return Names(kOrdinaryTableNames);
    case DSI_FOREIGN_KEYS_METADATA: return Names(kForeignKeyNames);
    case DSI_PROCEDURES_METADATA: return Names(kProcedureNames);
    case DSI_PROCEDURES_COLUMNS_METADATA: return Names(kProcedureColumnNames);
    case DSI_TYPE_INFO_METADATA: return NameArguments{nullptr, 0};
    default: return Names(kTableNames); // the lists of catalogs, schemas and table types
    }
}

// The longest name the server keeps, in characters.
const size_t kMaxNameLength = 128;

// The number of characters a name argument names: in a pattern, a backslash
// that makes the next character literal is not part of the name.
size_t NameLength(const std::u16string& text, bool pattern)
{
    // i and n advance together. An escaping backslash moves i one more step, so the pair counts as
    // one character. Example: A\_B counts 3 as a pattern and 4 otherwise. A trailing lone
    // backslash counts as a character.
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i, ++n)
        if (pattern && text[i] == u'\\' && i + 1 < text.size())
            ++i;
    return n;
}

// An identifier argument: blanks around it removed; quoted, the text
// between the quotes as it is; unquoted, upper-cased as the server folds
// identifiers. In a pattern argument '%', '_' and the escape character are
// then escaped, so that the name matches only itself.
simba_wstring AsIdentifier(const simba_wstring& text, bool pattern)
{
    // Only spaces and tabs are trimmed, and all-blank text becomes empty. Examples: `  "my Tab"  `
    // gives `my Tab`, and ` emp ` gives `EMP`. A lone `"` is too short to count as quoted, so it
    // goes through the upper-casing branch.
    std::u16string s = text.GetUTF16();
    const size_t first = s.find_first_not_of(u" \t");
    const size_t last = s.find_last_not_of(u" \t");
    s = first == std::u16string::npos ? std::u16string() : s.substr(first, last - first + 1);
    if (s.size() >= 2 && s.front() == u'"' && s.back() == u'"') {
        s = s.substr(1, s.size() - 2);
    } else {
        for (char16_t& c : s)
            c = static_cast<char16_t>(std::towupper(static_cast<wint_t>(c)));
    }
    // An ordinary argument is returned trimmed and folded, but not escaped.
    if (!pattern)
        return simba_wstring(s);
    std::u16string out;
    for (char16_t c : s) {
        // Example: the pattern MY_T becomes MY\_T, and a literal backslash is doubled.
        if (c == u'%' || c == u'_' || c == u'\\')
            out += u'\\';
        out += c;
    }
    return simba_wstring(out);
}

// Checks the name arguments before anything reaches the driver: a name
// longer than the server keeps is refused (HY090); with SQL_ATTR_METADATA_ID
// every name but the catalog's is an identifier, which must be given (HY009)
// and is rewritten as AsIdentifier says.
void PrepareNames(DSIMetadataTableID id, DSIMetadataRestrictions& restrictions, bool identifiers)
{
    // The length check runs for every listed argument, in every mode and for every id. Identifier
    // rewriting runs only in SQL_ATTR_METADATA_ID mode, never for the three list-only ids, and
    // only for required arguments.
    const NameArguments names = NamesOf(id);
    const bool special =
        id == DSI_CATALOGONLY_METADATA || id == DSI_SCHEMAONLY_METADATA || id == DSI_TABLETYPEONLY_METADATA;
    for (size_t i = 0; i < names.count; ++i) {
        const NameArgument& a = names.args[i];
        auto it = restrictions.find(a.tag);
        // Length is counted after removing escapes. The pattern "A\_B" is 3 characters long
        // against the limit of 128.
        if (it != restrictions.end() && NameLength(it->second.GetUTF16(), a.pattern) > kMaxNameLength)
            RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "NameTooLong",
                          {simba_wstring(a.name), simba_wstring(std::to_string(kMaxNameLength))});
        if (!identifiers || special || !a.required)
            continue;
        // A missing required argument is HY009. Present ones are rewritten in place inside
        // restrictions, which is why the caller passes its own copy.
        if (it == restrictions.end())
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring(a.name)});
        it->second = AsIdentifier(it->second, a.pattern);
    }
    // The two FK-call table names are not required, so the loop skips them. When given, they are
    // folded here as ordinary names without pattern escaping.
    if (identifiers && id == DSI_FOREIGN_KEYS_METADATA) {
        for (DSIOutputMetadataColumnTag t : {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG}) {
            auto it = restrictions.find(t);
            if (it != restrictions.end())
                it->second = AsIdentifier(it->second, false);
        }
    }
}

} // namespace

// Names are checked before the connection lock is taken, so a bad argument fails without touching
// the connection. Any open cursor must be closed first. On success the statement holds the new
// catalog results as its current result, marked executed and not prepared.
SQLRETURN ODBCStatement::Catalog(DSIMetadataTableID tableId, DSIMetadataRestrictions restrictions, int columnSet)
{
    RequireNoCursor();
    PrepareNames(tableId, restrictions, m_metadataId == SQL_TRUE);
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    m_state = StmtState::Allocated;
    try {
        m_parent->BeginTransactionIfNeeded();
        IDataEngine& engine = NewEngine();
        // The restrictions move to the heap and are later kept in m_catalogRestrictions alongside
        // the results built from them.
        std::unique_ptr<DSIMetadataRestrictions> owned(new DSIMetadataRestrictions(std::move(restrictions)));
        IConnection& conn = m_parent->GetDSIConnection();
        // Backslash and double quote are the defaults when the connection lacks the property or it
        // is not a string.
        simba_wstring escape("\\");
        if (const AttributeData* a = conn.GetProperty(DSI_CONN_SEARCH_PATTERN_ESCAPE))
            if (a->IsString())
                escape = a->GetWStringValue();
        simba_wstring quote("\"");
        if (const AttributeData* a = conn.GetProperty(DSI_CONN_IDENTIFIER_QUOTE_CHAR))
            if (a->IsString())
                quote = a->GetWStringValue();
        std::unique_ptr<DSIMetadataSource> source(
            engine.MakeNewMetadataTable(tableId, *owned, escape, quote, m_metadataId == SQL_TRUE));
        // A null source is turned into a general error. It goes through the catch below like any
        // other failure.
        if (!source)
            RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver created no catalog source")});
        std::unique_ptr<DSIResults> results(new DSIResults());
        // columnSet is cast straight to CatalogKind. The environment's ODBC version decides
        // between ODBC 3 and ODBC 2 column names.
        results->AddResult(new MetadataResult(std::move(source), static_cast<CatalogKind>(columnSet),
                                              m_parent->GetEnvironment().IsODBCVersion3()));
        // The statement's members are replaced only after the source and results were built. A
        // throw above leaves the previous catalog results in place.
        m_catalogRestrictions = std::move(owned);
        m_catalogResults = std::move(results);
        m_results = m_catalogResults.get();
        m_prepared = false;
        m_executed = true;
        EnterCurrentResult();
        return SQL_SUCCESS;
    } catch (...) {
        // Cleanup on any failure: the engine is dropped, the IRD emptied and the state reset. The
        // original exception is then rethrown to the caller.
        DropEngine();
        m_ird.SetCount(0);
        m_state = StmtState::Allocated;
        throw;
    }
}

} // namespace ODBC
} // namespace Simba
