#include "driver/DataEngine/Metadata/CatalogRows.h"

#include "drdalib/dresultset.h"
#include "drdalib/dstatement.h"

namespace Tavlor {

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

} // namespace Tavlor
