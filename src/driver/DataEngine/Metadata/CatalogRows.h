// The rows of a catalog procedure's result, as the catalog sources read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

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

// Rows held in memory, served in a given order. For the short results a
// source reads whole: the list of types, the columns of one key.
class HeldRows : public CatalogRows {
public:
    typedef std::vector<std::unique_ptr<drda::iresult::IResult>> Row;
    // A column's described DB2 type, precision and scale.
    struct Described {
        int type;
        int precision;
        int scale;
    };

    // Reads every row of `rows`, with the description of its columns.
    explicit HeldRows(CatalogRows& rows);
    ~HeldRows() override;

    // Orders the rows by `key(row, columns)`, stable.
    template <typename Key>
    void Order(Key key)
    {
        std::vector<long long> keys;
        keys.reserve(m_rows.size());
        for (const Row& row : m_rows)
            keys.push_back(key(row, m_columns));
        std::stable_sort(m_order.begin(), m_order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    }

    bool Next() override;
    drda::iresult::IResult* Column(int i) override;
    int Type(int i) override { return Valid(i) ? m_columns[i].type : 0; }
    int Precision(int i) override { return Valid(i) ? m_columns[i].precision : 0; }
    int Scale(int i) override { return Valid(i) ? m_columns[i].scale : 0; }

private:
    bool Valid(int i) const { return i >= 0 && static_cast<size_t>(i) < m_columns.size(); }

    std::vector<Described> m_columns;
    std::vector<Row> m_rows;
    std::vector<size_t> m_order;
    size_t m_next = 0;
    const Row* m_current = nullptr;
};

} // namespace Tavlor
