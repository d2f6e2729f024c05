/*
 * Answers SQLSpecialColumns from SYSIBM.SQLSPECIALCOLUMNS, but rebuilds COLUMN_SIZE and
 * DECIMAL_DIGITS from the row's type code so that they agree with SQLColumns. Other tags, and rows
 * whose DATA_TYPE cannot be decoded, go to the ServerMetadataSource cells unchanged. The
 * procedure's rows do not hold the scale of a DECIMAL or NUMERIC column. So the first such request
 * calls SYSIBM.SQLCOLUMNS once, with the same schema and table arguments, and caches each column's
 * scale by name in m_scales.
 */
#include "driver/DataEngine/Metadata/SpecialColumnsMetadataSource.h"

#include "drdalib/dparser.h"

#include <sql.h>
#include <sqlext.h>

using namespace Simba::DSI;
using Simba::Support::SqlData;

namespace Tavlor {

namespace {

// The procedure's columns: SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME,
// COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_COLUMN.
const int NAME_COLUMN = 1, TYPE_COLUMN = 2, SIZE_COLUMN = 4, DIGITS_COLUMN = 6;
// SYSIBM.SQLCOLUMNS' TABLE_SCHEM, TABLE_NAME, COLUMN_NAME and DECIMAL_DIGITS.
const int COLUMNS_SCHEMA = 1, COLUMNS_TABLE = 2, COLUMNS_NAME = 3, COLUMNS_DIGITS = 8;

std::string Utf8(drda::iresult::IResult* value)
{
    // A missing or NULL cell gives an empty string, the same value that LookUpScales uses for an
    // absent restriction.
    return value && !value->isNull() ? std::string(static_cast<const char*>(value->getBuffer()), value->getLength())
                                     : std::string();
}

bool IsExactInteger(simba_int16 type)
{
    return type == SQL_TINYINT || type == SQL_SMALLINT || type == SQL_INTEGER || type == SQL_BIGINT;
}

} // namespace

SpecialColumnsMetadataSource::SpecialColumnsMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                           drda::DRDA_Interface& in_di, bool in_autoCommit)
    : CatalogSource(in_restrictions, in_di, nullptr, in_autoCommit), m_restrictions(in_restrictions), m_di(in_di),
      m_autoCommit(in_autoCommit)
{
}

void SpecialColumnsMetadataSource::LookUpScales()
{
    // Set before the call, so a lookup that fails or finds nothing is not tried again by this
    // source.
    m_scalesRead = true;
    const NameArg& schemaArg = kSpec.names[0];
    const NameArg& tableArg = kSpec.names[1];
    CatalogCall call("CALL SYSIBM.SQLCOLUMNS(?,?,?,?,?)");
    call.Catalog().Name(m_restrictions, schemaArg).Name(m_restrictions, tableArg).Text(std::string());
    call.Options(CATALOG_OPTIONS_ODBC);
    // The procedure matches the names with LIKE: only the table's own rows
    // count. Without a schema, the first schema that answers.
    auto utf8 = [this](DSIOutputMetadataColumnTag tag) {
        auto it = m_restrictions.find(tag);
        return it == m_restrictions.end() ? std::string() : it->second.GetAsUTF8();
    };
    std::string schema = utf8(schemaArg.tag);
    const std::string table = utf8(tableArg.tag);
    std::unique_ptr<CatalogRows> rows = ServerMetadataSource::Run(m_di, call, m_autoCommit);
    while (rows->Next()) {
        const std::string rowSchema = Utf8(rows->Column(COLUMNS_SCHEMA));
        if (Utf8(rows->Column(COLUMNS_TABLE)) != table || (!schema.empty() && rowSchema != schema))
            continue;
        // The first matching row fixes the schema: when no schema was given, later rows from other
        // schemas are skipped.
        schema = rowSchema;
        drda::iresult::IResult* digits = rows->Column(COLUMNS_DIGITS);
        long long scale = 0;
        // A column whose DECIMAL_DIGITS is NULL or cannot be decoded gets no entry, so its scale
        // answers NULL. When a name repeats, the first scale is kept.
        if (digits && !digits->isNull() &&
            DecodeCatalogNumber(*digits, rows->Type(COLUMNS_DIGITS), rows->Precision(COLUMNS_DIGITS),
                                rows->Scale(COLUMNS_DIGITS), scale))
            m_scales.emplace(Utf8(rows->Column(COLUMNS_NAME)), scale);
    }
}

bool SpecialColumnsMetadataSource::GetMetadata(DSIOutputMetadataColumnTag columnTag, SqlData* data,
                                               simba_signed_native offset, simba_signed_native maxSize)
{
    long long code = 0;
    // Only the two size tags are rebuilt, and only when the row's DATA_TYPE decodes.
    if ((columnTag != DSI_COLUMN_SIZE_COLUMN_TAG && columnTag != DSI_DECIMAL_DIGITS_COLUMN_TAG) ||
        !RowNumber(TYPE_COLUMN, code))
        return ServerMetadataSource::GetMetadata(columnTag, data, offset, maxSize);
    const simba_int16 type = OdbcTypeOfCatalogCode(code);
    const bool decimal = type == SQL_DECIMAL || type == SQL_NUMERIC;
    long long value = 0;
    bool known = true;
    if (columnTag == DSI_COLUMN_SIZE_COLUMN_TAG) {
        // For example, a DECIMAL(10,2) key column holds its precision 10 in the DECIMAL_DIGITS
        // cell, so COLUMN_SIZE answers 10.
        if (IsExactInteger(type) || decimal)
            known = RowNumber(DIGITS_COLUMN, value); // the precision in digits
        else if (type == SQL_REAL)
            value = 23; // bits, as SQLColumns and SQLGetTypeInfo count them
        else if (type == SQL_FLOAT || type == SQL_DOUBLE)
            value = 52;
        else
            known = RowNumber(SIZE_COLUMN, value); // characters, bytes, the length of a time's text
        if (!known) {
            data->SetNull(true);
            return false;
        }
        WriteCatalogNumber(value, true, data);
        return false;
    }
    // For example, SQL_INTEGER answers 0, TIMESTAMP answers 9, and DECIMAL answers the scale
    // cached for the row's column name.
    if (IsExactInteger(type) || type == SQL_TYPE_TIME || type == SQL_TIME) {
        value = 0;
    } else if (type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP) {
        value = 9; // the server's timestamps hold nanoseconds
    } else if (decimal) {
        if (!m_scalesRead)
            LookUpScales();
        // The cache is searched by the row's COLUMN_NAME; a name not in the cache answers NULL.
        auto it = m_scales.find(Utf8(Rows().Column(NAME_COLUMN)));
        known = it != m_scales.end();
        if (known)
            value = it->second;
    } else {
        known = false; // no scale: text, binary, floating point, DATE, BOOLEAN
    }
    if (!known) {
        data->SetNull(true);
        return false;
    }
    WriteCatalogNumber(value, false, data);
    return false;
}

} // namespace Tavlor
