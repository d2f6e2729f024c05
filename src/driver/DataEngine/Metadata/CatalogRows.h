// The rows of a catalog procedure's result, as the catalog sources read them.
#pragma once

namespace drda {
class DRDA_Statement;
class DRDA_ResultSet;
namespace iresult {
class IResult;
}
} // namespace drda

namespace Tavlor {

class CatalogRows {
public:
    virtual ~CatalogRows() = default;
    // Makes the next row current; false at the end of the rows.
    virtual bool Next() = 0;
    // Column `i` (from 0) of the current row; null when the row has no
    // such column.
    virtual drda::iresult::IResult* Column(int i) = 0;
    // The column's described DB2 type, precision and scale; 0 when unknown.
    virtual int Type(int i) = 0;
    virtual int Precision(int i) = 0;
    virtual int Scale(int i) = 0;
};

// The rows of a DRDA statement that ran the procedure. Owns the statement
// and closes it when destroyed, which ends its reader thread.
class StatementRows : public CatalogRows {
public:
    explicit StatementRows(drda::DRDA_Statement& stmt);
    ~StatementRows() override;
    StatementRows(const StatementRows&) = delete;
    StatementRows& operator=(const StatementRows&) = delete;

    bool Next() override;
    drda::iresult::IResult* Column(int i) override;
    int Type(int i) override;
    int Precision(int i) override;
    int Scale(int i) override;

private:
    drda::DRDA_Statement& m_statement;
    drda::DRDA_ResultSet& m_rows;
};

} // namespace Tavlor
