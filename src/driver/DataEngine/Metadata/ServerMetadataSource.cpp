/*
 * Serves the rows of a server catalog procedure to the DSI layer, moving forward one row at a
 * time. The constructor turns the restrictions into name filters. Move steps through the rows,
 * skips those that KeepRow rejects, and keeps m_onRow and m_exhausted up to date. GetMetadata
 * reads the current row's cells by output tag through the CatalogTable and answers NULL when no
 * row is current. The static Run overloads start the procedure call and wrap its statement, or
 * give an empty row set when an empty name is asked for.
 */
#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

#include "drdalib/dparser.h"
#include "drdalib/dstatement.h"
#include "driver/Core/SettingKeys.h"
#include "kit/support/ErrorException.h"

using namespace Simba::Support;
using namespace Simba::DSI;

namespace Tavlor {

void RequireMoveNext(DSIDirection direction)
{
    if (direction != DSI_DIR_NEXT)
        throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR, simba_wstring(L"ResultSetTraverseDirNotSupported"));
}

namespace {

// The answer to a call that cannot match any row.
class NoRows : public CatalogRows {
public:
    bool Next() override { return false; }
    drda::iresult::IResult* Column(int) override { return nullptr; }
    int Type(int) override { return 0; }
    int Precision(int) override { return 0; }
    int Scale(int) override { return 0; }
};

} // namespace

ServerMetadataSource::ServerMetadataSource(DSIMetadataRestrictions& restrictions, const CatalogTable& table,
                                           std::unique_ptr<CatalogRows> rows, ILogger* queryLog, const NameArg* names,
                                           size_t nameCount)
    : DSIMetadataSource(restrictions), m_table(table), m_rows(std::move(rows)), m_queryLog(queryLog), m_onRow(false),
      m_exhausted(false)
{
    // Each name argument is looked up under its own tag, then under its fallback tag. An argument
    // with no server column (-1) or no value adds no filter.
    for (size_t i = 0; i < nameCount; ++i) {
        const NameArg& n = names[i];
        auto it = restrictions.find(n.tag);
        if (it == restrictions.end())
            it = restrictions.find(n.fallback);
        if (n.column < 0 || it == restrictions.end() || it->second.IsEmpty())
            continue;
        std::string name = it->second.GetAsUTF8();
        // A pattern without escapes is what the server matched already.
        if (n.match == NameMatch::Pattern && name.find('\\') == std::string::npos)
            continue;
        // For example, the pattern "A\_B" is kept here and checked on each row, while "A%" is left
        // to the server's match.
        m_filters.push_back(NameFilter{n.column, std::move(name), n.match});
    }
}

std::unique_ptr<CatalogRows> ServerMetadataSource::Run(drda::DRDA_Interface& di, const CatalogCall& call,
                                                       bool autoCommit, const DSIMetadataRestrictions& restrictions,
                                                       const NameArg* names, size_t nameCount)
{
    if (AsksForEmptyName(restrictions, names, nameCount))
        return std::unique_ptr<CatalogRows>(new NoRows());
    return Run(di, call, autoCommit);
}

bool ServerMetadataSource::KeepRow()
{
    for (const NameFilter& f : m_filters) {
        drda::iresult::IResult* value = m_rows->Column(f.column);
        // A NULL name cell never matches a filter, so its row is dropped.
        if (!value || value->isNull())
            return false;
        const std::string name(static_cast<const char*>(value->getBuffer()), value->getLength());
        // Ordinary compares the bytes exactly; every other kind goes through the escaped-pattern
        // match on the UTF-8 text.
        if (f.match == NameMatch::Ordinary ? name != f.name : !MatchesEscapedPattern(f.name, name))
            return false;
    }
    return true;
}

std::unique_ptr<CatalogRows> ServerMetadataSource::Run(drda::DRDA_Interface& di, const CatalogCall& call,
                                                       bool autoCommit)
{
    drda::DRDA_Statement& stmt = RunCatalogCall(di, call, autoCommit);
    // If wrapping the statement throws, the statement is closed before the exception goes on, so
    // it is not left open.
    try {
        return std::unique_ptr<CatalogRows>(new StatementRows(stmt));
    } catch (...) {
        stmt.close();
        throw;
    }
}

bool ServerMetadataSource::RowNumber(int column, long long& out)
{
    // Outside a row no column is read, so the answer is false.
    drda::iresult::IResult* value = m_onRow ? m_rows->Column(column) : nullptr;
    return value && !value->isNull() &&
           DecodeCatalogNumber(*value, m_rows->Type(column), m_rows->Precision(column), m_rows->Scale(column), out);
}

bool ServerMetadataSource::Move(DSIDirection direction, simba_signed_native)
{
    RequireMoveNext(direction);
    // Once at the end, stay there: the rows are not asked again.
    if (m_exhausted)
        return false;
    while (m_rows->Next()) {
        if (KeepRow()) {
            m_onRow = true;
            return true;
        }
    }
    // At the end no row is current, so from now on GetMetadata answers NULL for every cell with a
    // server column.
    m_onRow = false;
    m_exhausted = true;
    return false;
}

bool ServerMetadataSource::GetMetadata(DSIOutputMetadataColumnTag columnTag, SqlData* data, simba_signed_native offset,
                                       simba_signed_native maxSize)
{
    if (m_queryLog)
        m_queryLog->LogTrace("Tavlor", m_table.className, "GetMetadata", "Query metadata %d",
                             static_cast<int>(columnTag));
    const CellSpec* cell = m_table.Find(columnTag);
    if (!cell)
        ThrowBadColumn(m_table, columnTag);
    // No current row (before the first Move or after the last): nothing to
    // read, the cell is NULL.
    if (!m_onRow && cell->column >= 0) {
        data->SetNull(true);
        return false;
    }
    // The procedures answer a radix for the date and time types too; ODBC
    // has it only for numbers.
    if (columnTag == DSI_NUM_PREC_RADIX_COLUMN_TAG) {
        // For example, a row whose DATA_TYPE decodes to a character type gets a NULL radix; a
        // number, or a type that cannot be read, falls through to the server's cell.
        const CellSpec* type = m_table.Find(DSI_DATA_TYPE_COLUMN_TAG);
        long long code = 0;
        if (type && type->column >= 0 && RowNumber(type->column, code) &&
            !IsNumericOdbcType(OdbcTypeOfCatalogCode(code))) {
            data->SetNull(true);
            return false;
        }
    }
    const int c = cell->column;
    // A cell with a negative column reads no server value: DeliverCatalogCell gets null and zeros.
    // Such cells are served even when no row is current.
    return DeliverCatalogCell(*cell, c >= 0 ? m_rows->Column(c) : nullptr, c >= 0 ? m_rows->Type(c) : 0,
                              c >= 0 ? m_rows->Precision(c) : 0, c >= 0 ? m_rows->Scale(c) : 0, data, offset, maxSize);
}

} // namespace Tavlor
