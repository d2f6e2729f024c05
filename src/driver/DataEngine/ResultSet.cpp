#include "driver/DataEngine/ResultSet.h"

#include "driver/Core/SettingKeys.h"
#include "driver/Core/TraceEntrance.h"
#include "driver/DataEngine/ServerError.h"
#include "drdalib/devents.h"
#include "drdalib/dexcept.h"
#include "drdalib/dstatement.h"
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/support/ErrorException.h"
#include "kit/support/SqlTypeMetadata.h"

#include <memory>

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

namespace {

simba_wstring Utf8(const std::string& s)
{
    return simba_wstring(s.data(), static_cast<simba_int32>(s.size()), ENC_UTF8);
}

} // namespace

ResultSet::ResultSet(ILogger* log, drda::DRDA_Statement& statement)
    : m_log(log), m_statement(statement), m_columns(true), m_rowCount(DSI_NO_ROW_COUNT), m_columnsBuilt(false),
      m_checkColumns(false), m_cursorPending(false)
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "ResultSet");
}

ResultSet::~ResultSet() = default;

void ResultSet::OnExecuteStart()
{
    m_rowCount = DSI_NO_ROW_COUNT;
    m_cursorPending = false;
    m_checkColumns = true;
}

void ResultSet::OnExecuted()
{
    m_cursorPending = true;
    m_checkColumns = true;
}

ResultType ResultSet::GetResultType()
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "GetResultType");
    // A query run directly has its columns described by its execution.
    return m_statement.getResultSet().getNumColumns() > 0 || m_statement.preparesAtOpen() ? RESULT_SET : ROW_COUNT;
}

bool ResultSet::IsSearchedChange()
{
    return m_statement.isSearchedChange();
}

IColumns* ResultSet::GetSelectColumns()
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "GetSelectColumns");
    EnsureColumns();
    return &m_columns;
}

void ResultSet::EnsureColumns()
{
    if (m_columnsBuilt && !m_checkColumns)
        return;
    // A query prepared with its open is described by the open: until it has
    // run, the columns of its last run (the same text) stay, and are checked
    // once it has.
    if (m_columnsBuilt && !m_cursorPending && m_statement.preparesAtOpen() &&
        m_statement.getResultSet().getNumColumns() == 0)
        return;
    if (!m_columnsBuilt || !DescriptionMatches())
        InitializeColumns();
    m_columnsBuilt = true;
    m_checkColumns = false;
}

bool ResultSet::DescriptionMatches()
{
    drda::DRDA_ResultSet& rs = m_statement.getResultSet();
    const int n = rs.getNumColumns();
    if (static_cast<size_t>(n) != m_info.size())
        return false;
    for (int i = 0; i < n; ++i) {
        const drda::DRDA_Column& c = rs.getColumn(i);
        const ColumnInfo& k = m_info[static_cast<size_t>(i)];
        if (c.__type != k.serverType || c.__ccsid != k.ccsid || c.__length != k.length ||
            c.__precision != k.precision || c.__scale != k.scale || c.__name != k.name || c.__label != k.label)
            return false;
    }
    return true;
}

void ResultSet::InitializeColumns()
{
    m_columns.Clear();
    m_info.clear();
    m_dataNeeded.clear();
    drda::DRDA_ResultSet& rs = m_statement.getResultSet();
    const int n = rs.getNumColumns();
    m_info.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const drda::DRDA_Column& c = rs.getColumn(i);
        std::unique_ptr<DSIColumnMetadata> meta(new DSIColumnMetadata());
        meta->m_label = Utf8(c.__label);
        meta->m_name = Utf8(c.__name);
        meta->m_tableName = Utf8(c.__dx_basename);
        meta->m_schemaName = Utf8(c.__dx_schema);
        meta->m_catalogName = Utf8(c.__dx_rdbnam);
        const ColumnShape shape = ShapeOfServerType(c.__type, c.__ccsid, c.__length);
        // What the server describes: an odd type code is nullable, an identity
        // column is generated (2), and its character columns compare case by case.
        meta->m_nullable = IsNullableServerType(c.__type) ? DSI_NULLABLE : DSI_NO_NULLS;
        meta->m_searchable = DSI_SEARCHABLE;
        meta->m_updatable = DSI_READ_ONLY;
        meta->m_charOrBinarySize = static_cast<simba_uint32>(c.__length > 0xFFFFFFFFull ? 0xFFFFFFFFull : c.__length);
        meta->m_autoUnique = c.__dx_generated == 2;
        meta->m_caseSensitive = shape.kind == ValueKind::Text;
        meta->m_unnamed = c.__unnamed != 0;
        meta->m_typeName = simba_wstring(ServerTypeName(c.__type, c.__ccsid, c.__length));

        std::unique_ptr<SqlTypeMetadata> type(
            SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(shape.sqlType, shape.isUnsigned, TDW_BUFFER_OWNED));
        switch (shape.kind) {
        case ValueKind::Decimal:
        case ValueKind::Real:
        case ValueKind::Double:
            type->SetScale(static_cast<simba_int16>(c.__scale));
            type->SetPrecision(static_cast<simba_int16>(c.__precision));
            break;
        case ValueKind::Text:
        case ValueKind::Binary:
        case ValueKind::Unmapped:
            type->SetLengthOrIntervalPrecision(meta->m_charOrBinarySize);
            break;
        default:
            break;
        }
        m_columns.AddColumn(new DSIResultSetColumn(type.release(), meta.release()));
        // Precision and scale are captured now: a decimal cell is decoded with
        // them even after the DRDA description is gone.
        m_info.push_back(ColumnInfo{shape.kind, c.__precision, c.__scale, c.__type, c.__ccsid, c.__length, c.__name,
                                    c.__label});
        m_dataNeeded.push_back(false);
    }
}

void ResultSet::SetDataNeeded(simba_uint16 column, bool needed)
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "SetDataNeeded");
    if (column < m_dataNeeded.size())
        m_dataNeeded[column] = needed;
}

bool ResultSet::GetDataNeeded(simba_uint16 column)
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "GetDataNeeded");
    return column < m_dataNeeded.size() && m_dataNeeded[column];
}

bool ResultSet::Move(DSIDirection, simba_signed_native)
{
    if (m_checkColumns)
        EnsureColumns();
    try {
        return m_statement.getResultSet().fetch();
    } catch (const drda::DRDAException&) {
        // The read stopped on an error, or the rows could not be parsed. A
        // read that failed without the server's SQLSTATE lost its connection.
        RaiseStatementError(m_statement, "08S01");
    }
}

void ResultSet::RaiseUnmapped(simba_uint16 column)
{
    const unsigned type = column < m_info.size() ? m_info[column].serverType : 0u;
    throw ErrorException(DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, TAVLOR_ERROR, simba_wstring(L"UnsupportedColumnType"),
                         std::vector<simba_wstring>{simba_wstring(std::to_string(column + 1)),
                                                    simba_wstring(std::to_string(type))});
}

bool ResultSet::RetrieveData(simba_uint16 column, SqlData* data, simba_signed_native offset,
                             simba_signed_native maxSize)
{
    drda::iresult::IResult* value = m_statement.getResultSet().getColumnResult(column);
    if (!value || column >= m_info.size())
        throw ErrorException(DIAG_INVALID_CURSOR_STATE, TAVLOR_ERROR, simba_wstring(L"NoCurrentRow"));
    if (value->isNull()) {
        data->SetNull(true);
        return false;
    }
    const ColumnInfo& info = m_info[column];
    // A present value without bytes is an empty value, never NULL.
    const void* raw = value->getBuffer();
    const size_t length = raw ? value->getLength() : 0;
    static const char kEmpty[1] = {0};
    const char* bytes = raw ? static_cast<const char*>(raw) : kEmpty;
    switch (info.kind) {
    case ValueKind::Text:
        return DSITypeUtilities::OutputVarCharStringData(bytes, static_cast<simba_signed_native>(length), data, offset,
                                                         maxSize);
    case ValueKind::Binary:
        return DSITypeUtilities::OutputVarBinaryData(bytes, static_cast<simba_signed_native>(length), data, offset,
                                                     maxSize);
    case ValueKind::Unmapped:
        RaiseUnmapped(column);
    default:
        DecodeFixedCell(info.kind, reinterpret_cast<const unsigned char*>(bytes), length, info.precision, info.scale,
                        data);
        return false;
    }
}

void ResultSet::CloseCursor()
{
    TAVLOR_LOG_ENTRANCE(m_log, "ResultSet", "CloseCursor");
    drda::DRDA_ResultSet& rs = m_statement.getResultSet();
    if (m_cursorPending) {
        // A read may still be appending blocks: stop it (the query is closed
        // and, in auto-commit mode, committed) and wait for its end before
        // the result is emptied. The stop lasts until the statement's next
        // execution.
        m_statement.cancel();
        WaitForSingleObject(rs.finalizedEvent(), INFINITE);
        m_cursorPending = false;
    }
    rs.clear();
}

} // namespace Tavlor
