/*
 * Gives catalog sources one way to read a procedure's rows. StatementRows reads them straight from
 * a DRDA statement's result set and closes the statement when destroyed. HeldRows instead takes
 * every row of another CatalogRows into memory, so the rows can be reordered before they are
 * served. Out-of-range columns answer null, with type, precision and scale 0.
 */
#include "driver/DataEngine/Metadata/CatalogRows.h"

#include "drdalib/dparser.h"
#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"

namespace Tavlor {

// The statement must already have run; its result set is taken once and kept by reference.
StatementRows::StatementRows(drda::DRDA_Statement& stmt) : m_statement(stmt), m_rows(stmt.getResultSet()) {}

StatementRows::~StatementRows()
{
    m_statement.close();
}

bool StatementRows::Next()
{
    return m_rows.fetch();
}

drda::iresult::IResult* StatementRows::Column(int i)
{
    if (i < 0 || i >= m_rows.getNumColumns())
        return nullptr;
    return m_rows.getColumnResult(i);
}

int StatementRows::Type(int i)
{
    return i >= 0 && i < m_rows.getNumColumns() ? m_rows.getColumn(i).__type : 0;
}

int StatementRows::Precision(int i)
{
    return i >= 0 && i < m_rows.getNumColumns() ? m_rows.getColumn(i).__precision : 0;
}

int StatementRows::Scale(int i)
{
    return i >= 0 && i < m_rows.getNumColumns() ? m_rows.getColumn(i).__scale : 0;
}

HeldRows::HeldRows(CatalogRows& rows)
{
    while (rows.Next()) {
        if (m_rows.empty()) {
            // The column description comes from the first row: columns are counted up to the first
            // one the source answers null for, and every later row is read over that many columns.
            for (int i = 0; rows.Column(i); ++i)
                m_columns.push_back({rows.Type(i), rows.Precision(i), rows.Scale(i)});
        }
        Row row;
        row.reserve(m_columns.size());
        for (size_t i = 0; i < m_columns.size(); ++i) {
            drda::iresult::IResult* from = rows.Column(static_cast<int>(i));
            // Each cell is a new IResult of the source's result class filled through assign; a
            // missing column or a NULL becomes a NULL cell.
            row.emplace_back(new drda::iresult::IResult(from ? from->resultClass() : 0));
            if (from && !from->isNull())
                row.back()->assign(from->getBuffer(), from->getLength());
            else
                row.back()->setNull(true);
        }
        m_rows.push_back(std::move(row));
    }
    // Until Order runs, the rows are served in the order they were read.
    for (size_t i = 0; i < m_rows.size(); ++i)
        m_order.push_back(i);
}

HeldRows::~HeldRows() = default;

bool HeldRows::Next()
{
    // At the end the current row is cleared, so Column then answers null.
    if (m_next >= m_order.size()) {
        m_current = nullptr;
        return false;
    }
    m_current = &m_rows[m_order[m_next++]];
    return true;
}

drda::iresult::IResult* HeldRows::Column(int i)
{
    return m_current && i >= 0 && static_cast<size_t>(i) < m_current->size() ? (*m_current)[i].get() : nullptr;
}

} // namespace Tavlor
