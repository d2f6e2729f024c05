// Result columns: the metadata of one column, a column (type metadata plus
// column metadata) and the ordered column list of a result.
#pragma once

#include "kit/dsi/DSITypes.h"
#include "kit/support/SqlTypeMetadata.h"
#include "kit/support/simba_wstring.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

struct DSIColumnMetadata {
    Simba::Support::simba_wstring m_label;
    Simba::Support::simba_wstring m_name;
    Simba::Support::simba_wstring m_tableName;
    Simba::Support::simba_wstring m_schemaName;
    Simba::Support::simba_wstring m_catalogName;
    DSINullable m_nullable = DSI_NULLABLE_UNKNOWN;
    DSISearchable m_searchable = DSI_SEARCHABLE;
    DSIUpdatable m_updatable = DSI_READ_ONLY;
    // Characters or bytes of a character or binary column; 0 for other types.
    simba_uint32 m_charOrBinarySize = 0;
    bool m_autoUnique = false;
    bool m_caseSensitive = false;
    bool m_unnamed = false;
    // The data source's name of the column's type (SQL_DESC_TYPE_NAME); empty:
    // the kit's name for the SQL type.
    Simba::Support::simba_wstring m_typeName;
};

// One result column. Owns its type metadata and its column metadata.
class DSIResultSetColumn {
public:
    DSIResultSetColumn(Simba::Support::SqlTypeMetadata* typeMetadata, DSIColumnMetadata* columnMetadata)
        : m_type(typeMetadata), m_column(columnMetadata)
    {
    }

    Simba::Support::SqlTypeMetadata* GetMetadata() const { return m_type.get(); }
    DSIColumnMetadata* GetColumnMetadata() const { return m_column.get(); }

private:
    std::unique_ptr<Simba::Support::SqlTypeMetadata> m_type;
    std::unique_ptr<DSIColumnMetadata> m_column;
};

// The kit's view of a result's columns.
class IColumns {
public:
    virtual ~IColumns() = default;
    virtual simba_uint16 GetColumnCount() const = 0;
    // 0-based; null past the end.
    virtual DSIResultSetColumn* GetColumn(simba_uint16 index) const = 0;
    // Names this list as it stands: a list gets a new id, never used before in
    // the process, whenever its columns change, so a caller that keeps what it
    // built from the columns may reuse it while the id stays. 0: unknown.
    virtual std::uint64_t GetDescriptionId() const { return 0; }
};

class DSIResultSetColumns : public IColumns {
public:
    explicit DSIResultSetColumns(bool ownsColumns = true) : m_ownsColumns(ownsColumns), m_id(NextId()) {}
    ~DSIResultSetColumns() override { Clear(); }
    DSIResultSetColumns(const DSIResultSetColumns&) = delete;
    DSIResultSetColumns& operator=(const DSIResultSetColumns&) = delete;

    void AddColumn(DSIResultSetColumn* column)
    {
        m_columns.push_back(column);
        m_id = NextId();
    }
    // Removes (and, when owning, deletes) every column.
    void Clear()
    {
        if (m_ownsColumns)
            for (DSIResultSetColumn* c : m_columns)
                delete c;
        m_columns.clear();
        m_id = NextId();
    }

    simba_uint16 GetColumnCount() const override { return static_cast<simba_uint16>(m_columns.size()); }
    DSIResultSetColumn* GetColumn(simba_uint16 index) const override
    {
        return index < m_columns.size() ? m_columns[index] : nullptr;
    }
    std::uint64_t GetDescriptionId() const override { return m_id; }

private:
    static std::uint64_t NextId()
    {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    bool m_ownsColumns;
    std::uint64_t m_id;
    std::vector<DSIResultSetColumn*> m_columns;
};

} // namespace DSI
} // namespace Simba
