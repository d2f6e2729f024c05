// Catalog metadata: the table ids of the catalog functions, the output column
// tags, the restriction map the kit builds from a catalog call's arguments,
// and the sources that serve the rows.
#pragma once

#include "kit/dsi/DSITypes.h"
#include "kit/dsi/IResult.h"
#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"
#include "kit/support/SqlData.h"
#include "kit/support/simba_wstring.h"

#include <map>
#include <string>
#include <vector>

namespace Simba {
namespace DSI {

enum DSIMetadataTableID {
    DSI_TABLES_METADATA = 0,
    DSI_CATALOGONLY_METADATA = 1,
    DSI_SCHEMAONLY_METADATA = 2,
    DSI_TABLETYPEONLY_METADATA = 3,
    DSI_TABLE_PRIVILEGES_METADATA = 4,
    DSI_COLUMNS_METADATA = 5,
    DSI_COLUMN_PRIVILEGES_METADATA = 6,
    DSI_FOREIGN_KEYS_METADATA = 7,
    DSI_PRIMARY_KEYS_METADATA = 8,
    DSI_SPECIAL_COLUMNS_METADATA = 9,
    DSI_STATISTICS_METADATA = 10,
    DSI_PROCEDURES_METADATA = 11,
    DSI_PROCEDURES_COLUMNS_METADATA = 12,
    DSI_TYPE_INFO_METADATA = 13,
    DSI_CATALOGSCHEMAONLY_METADATA = 14,
    DSI_FUNCTIONS_JDBC4_METADATA = 15,
    DSI_FUNCTION_COLUMNS_JDBC4_METADATA = 16,
    DSI_PSEUDO_COLUMNS_JDBC41_METADATA = 17
};

enum DSIOutputMetadataColumnTag {
    DSI_CATALOG_NAME_COLUMN_TAG = 0,
    DSI_SCHEMA_NAME_COLUMN_TAG = 1,
    DSI_TABLE_NAME_COLUMN_TAG = 2,
    DSI_TABLE_TYPE_COLUMN_TAG = 3,
    DSI_REMARKS_COLUMN_TAG = 4,
    DSI_PROCEDURE_NAME_COLUMN_TAG = 5,
    DSI_NUM_INPUT_PARAMS_COLUMN_TAG = 6,
    DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG = 7,
    DSI_NUM_RESULT_SETS_COLUMN_TAG = 8,
    DSI_PROCEDURE_TYPE_COLUMN_TAG = 9,
    DSI_COLUMN_NAME_COLUMN_TAG = 10,
    DSI_GRANTOR_COLUMN_TAG = 11,
    DSI_GRANTEE_COLUMN_TAG = 12,
    DSI_PRIVILEGE_COLUMN_TAG = 13,
    DSI_ISGRANTABLE_COLUMN_TAG = 14,
    DSI_DATA_TYPE_COLUMN_TAG = 15,
    DSI_DATA_TYPE_NAME_COLUMN_TAG = 16,
    DSI_COLUMN_SIZE_COLUMN_TAG = 17,
    DSI_BUFFER_LENGTH_COLUMN_TAG = 18,
    DSI_DECIMAL_DIGITS_COLUMN_TAG = 19,
    DSI_NUM_PREC_RADIX_COLUMN_TAG = 20,
    DSI_NULLABLE_COLUMN_TAG = 21,
    DSI_COLUMN_DEF_COLUMN_TAG = 22,
    DSI_SQL_DATA_TYPE_COLUMN_TAG = 23,
    DSI_SQL_DATETIME_SUB_COLUMN_TAG = 24,
    DSI_CHAR_OCTET_LENGTH_COLUMN_TAG = 25,
    DSI_ORDINAL_POSITION_COLUMN_TAG = 26,
    DSI_IS_NULLABLE_COLUMN_TAG = 27,
    DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG = 28,
    DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG = 29,
    DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG = 30,
    DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG = 31,
    DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG = 32,
    DSI_PRIMARY_KEY_NAME_COLUMN_TAG = 33,
    DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG = 34,
    DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG = 35,
    DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG = 36,
    DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG = 37,
    DSI_KEY_SEQ_COLUMN_TAG = 38,
    DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG = 39,
    DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG = 40,
    DSI_FOREIGN_KEY_NAME_COLUMN_TAG = 41,
    DSI_DEFERRABILITY_COLUMN_TAG = 42,
    DSI_NON_UNIQUE_INDEX_COLUMN_TAG = 43,
    DSI_INDEX_QUALIFIER_COLUMN_TAG = 44,
    DSI_INDEX_NAME_COLUMN_TAG = 45,
    DSI_INDEX_TYPE_COLUMN_TAG = 46,
    DSI_INDEX_SORT_SEQUENCE_COLUMN_TAG = 47,
    DSI_INDEX_CARDINALITY_COLUMN_TAG = 48,
    DSI_INDEX_PAGES_COLUMN_TAG = 49,
    DSI_INDEX_FILTER_CONDITION_COLUMN_TAG = 50,
    DSI_LITERAL_PREFIX_COLUMN_TAG = 53,
    DSI_LITERAL_SUFFIX_COLUMN_TAG = 54,
    DSI_CREATE_PARAM_COLUMN_TAG = 55,
    DSI_CASE_SENSITIVE_COLUMN_TAG = 56,
    DSI_SEARCHABLE_COLUMN_TAG = 57,
    DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG = 58,
    DSI_FIXED_PREC_SCALE_COLUMN_TAG = 59,
    DSI_AUTO_UNIQUE_COLUMN_TAG = 60,
    DSI_LOCAL_TYPE_NAME_COLUMN_TAG = 61,
    DSI_MINIMUM_SCALE_COLUMN_TAG = 62,
    DSI_MAXIMUM_SCALE_COLUMN_TAG = 63,
    DSI_INTERVAL_PRECISION_COLUMN_TAG = 64,
    DSI_SCOPE_COLUMN_TAG = 65,
    DSI_PSEUDO_COLUMN_TAG = 66,
    // Restriction-only tags of SQLSpecialColumns and SQLStatistics.
    DSI_IDENTIFIER_TYPE_TAG = 67,
    DSI_NULLABLE_TAG = 68,
    DSI_UNIQUE_TAG = 69,
    DSI_RESERVED_TAG = 70,
    DSI_IS_RESULT_SET_COLUMN_TAG = 71,
    DSI_USER_DATA_TYPE_COLUMN_TAG = 72
};

// The arguments of one catalog call, by the tag of the column they restrict.
// Numeric arguments (SQLSpecialColumns' scope, SQLGetTypeInfo's type, ...)
// travel as their decimal text.
typedef std::map<DSIOutputMetadataColumnTag, Simba::Support::simba_wstring> DSIMetadataRestrictions;

// The kit's error for a tag a source does not serve.
class BadColumnException : public Simba::Support::ErrorException {
public:
    BadColumnException()
        : ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::KIT_DSI_COMPONENT_ID,
                         Simba::Support::simba_wstring(L"InvalidColumnNum"))
    {
    }
    // Names the column (or output column tag) asked for.
    explicit BadColumnException(simba_int32 column)
        : ErrorException(Simba::Support::DIAG_GENERAL_ERROR, Simba::Support::KIT_DSI_COMPONENT_ID,
                         Simba::Support::simba_wstring(L"InvalidColumnNum"),
                         {Simba::Support::simba_wstring(std::to_string(column))})
    {
    }
};

// One catalog result. The kit builds the ODBC result columns of the catalog
// function itself, moves the source row by row and asks for each cell by tag:
// text cells are asked with a SqlData of SQL_WVARCHAR, 16-bit cells with
// SQL_SMALLINT, 32-bit cells with SQL_INTEGER.
class DSIMetadataSource {
public:
    explicit DSIMetadataSource(DSIMetadataRestrictions& restrictions) : m_restrictions(restrictions) {}
    virtual ~DSIMetadataSource() = default;
    DSIMetadataSource(const DSIMetadataSource&) = delete;
    DSIMetadataSource& operator=(const DSIMetadataSource&) = delete;

    virtual void CloseCursor() = 0;
    // Writes the cell of the current row; true while more of a text value remains.
    virtual bool GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                             simba_signed_native offset, simba_signed_native maxSize) = 0;
    virtual simba_unsigned_native GetRowCount() { return DSI_NO_ROW_COUNT; }
    virtual bool Move(DSIDirection direction, simba_signed_native offset) = 0;

protected:
    DSIMetadataRestrictions& m_restrictions;
};

// No rows.
class DSIEmptyMetadataSource : public DSIMetadataSource {
public:
    explicit DSIEmptyMetadataSource(DSIMetadataRestrictions& restrictions) : DSIMetadataSource(restrictions) {}
    void CloseCursor() override {}
    bool GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData*, simba_signed_native,
                     simba_signed_native) override
    {
        throw BadColumnException(columnTag);
    }
    bool Move(DSIDirection, simba_signed_native) override { return false; }
};

// The table types "TABLE", "SYSTEM TABLE" and "VIEW", one per row.
class DSITableTypeOnlyMetadataSource : public DSIMetadataSource {
public:
    explicit DSITableTypeOnlyMetadataSource(DSIMetadataRestrictions& restrictions);
    void CloseCursor() override { m_row = -1; }
    bool GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                     simba_signed_native offset, simba_signed_native maxSize) override;
    bool Move(DSIDirection direction, simba_signed_native offset) override;

private:
    std::vector<Simba::Support::simba_wstring> m_types;
    int m_row = -1;
};

} // namespace DSI
} // namespace Simba
