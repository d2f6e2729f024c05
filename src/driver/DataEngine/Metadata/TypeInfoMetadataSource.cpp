#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

#include "drdalib/dparser.h"

#include <algorithm>
#include <climits>
#include <vector>

using namespace Simba::DSI;

namespace Tavlor {

namespace {
// Rows held in memory, served in a given order. The list of types is a few
// dozen short rows, so holding it costs little.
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
    explicit HeldRows(CatalogRows& rows)
    {
        while (rows.Next()) {
            if (m_rows.empty()) {
                for (int i = 0; rows.Column(i); ++i)
                    m_columns.push_back({rows.Type(i), rows.Precision(i), rows.Scale(i)});
            }
            Row row;
            row.reserve(m_columns.size());
            for (size_t i = 0; i < m_columns.size(); ++i) {
                drda::iresult::IResult* from = rows.Column(static_cast<int>(i));
                row.emplace_back(new drda::iresult::IResult(from ? from->resultClass() : 0));
                if (from && !from->isNull())
                    row.back()->assign(from->getBuffer(), from->getLength());
                else
                    row.back()->setNull(true);
            }
            m_rows.push_back(std::move(row));
        }
        for (size_t i = 0; i < m_rows.size(); ++i)
            m_order.push_back(i);
    }

    // Orders the rows by `key`, stable.
    template <typename Key>
    void Order(Key key)
    {
        std::vector<long long> keys;
        keys.reserve(m_rows.size());
        for (const Row& row : m_rows)
            keys.push_back(key(row, m_columns));
        std::stable_sort(m_order.begin(), m_order.end(), [&keys](size_t a, size_t b) { return keys[a] < keys[b]; });
    }

    bool Next() override
    {
        if (m_next >= m_order.size()) {
            m_current = nullptr;
            return false;
        }
        m_current = &m_rows[m_order[m_next++]];
        return true;
    }
    drda::iresult::IResult* Column(int i) override
    {
        return m_current && i >= 0 && static_cast<size_t>(i) < m_current->size() ? (*m_current)[i].get() : nullptr;
    }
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
} // namespace

TypeInfoMetadataSource::TypeInfoMetadataSource(DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                                               bool in_autoCommit)
    : CatalogSource(in_restrictions, in_di, nullptr, in_autoCommit),
      m_requestedType(RestrictionNumber(in_restrictions, DSI_DATA_TYPE_COLUMN_TAG))
{
}

bool TypeInfoMetadataSource::TypeMatches(simba_int16 requested, long long rowType)
{
    if (requested == 0 || requested == rowType)
        return true;
    // ODBC 2 codes of the date and time types.
    return (requested == 9 && rowType == 91) || (requested == 10 && rowType == 92) ||
           (requested == 11 && rowType == 93);
}

std::unique_ptr<CatalogRows> TypeInfoMetadataSource::OrderByType(std::unique_ptr<CatalogRows> rows, int typeColumn)
{
    std::unique_ptr<HeldRows> held(new HeldRows(*rows));
    rows.reset(); // ends the server statement: every row is held
    held->Order([typeColumn](const HeldRows::Row& row, const std::vector<HeldRows::Described>& columns) -> long long {
        long long code = 0;
        if (typeColumn < 0 || static_cast<size_t>(typeColumn) >= row.size() || row[typeColumn]->isNull())
            return LLONG_MAX;
        const HeldRows::Described& c = columns[typeColumn];
        if (!DecodeCatalogNumber(*row[typeColumn], c.type, c.precision, c.scale, code))
            return LLONG_MAX;
        return OdbcTypeOfCatalogCode(code);
    });
    return held;
}

bool TypeInfoMetadataSource::KeepRow()
{
    drda::iresult::IResult* type = Rows().Column(1);
    long long rowType = 0;
    if (!type || type->isNull() ||
        !DecodeCatalogNumber(*type, Rows().Type(1), Rows().Precision(1), Rows().Scale(1), rowType))
        return m_requestedType == 0;
    // Java objects and XML have no ODBC type an application could bind
    // them by: listed as long binary, they would answer a request for
    // SQL_LONGVARBINARY with types that take no binary value.
    if (!HasOdbcCounterpart(rowType))
        return false;
    if (m_requestedType == 0)
        return true;
    // The row's code as its DATA_TYPE cell names it, so that SQL_BIT finds
    // BOOLEAN and SQL_LONGVARBINARY finds BLOB.
    return TypeMatches(m_requestedType, OdbcTypeOfCatalogCode(rowType));
}

} // namespace Tavlor
