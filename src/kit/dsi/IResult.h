// One result of an executed statement, as the kit sees it: a row count or a
// forward-only set of rows whose cells the kit retrieves one by one.
#pragma once

#include "kit/dsi/DSIColumns.h"
#include "kit/dsi/DSITypes.h"
#include "kit/support/SqlData.h"
#include "kit/support/TypeDefs.h"

#include <memory>
#include <vector>

namespace Simba {
namespace DSI {

// "No row count": all bits set.
static const simba_unsigned_native DSI_NO_ROW_COUNT = static_cast<simba_unsigned_native>(-1);

class IResult {
public:
    virtual ~IResult() = default;

    // Rows fetched in bulk into processors; the kit never asks a result whose
    // IsBulkFetchSupported answers false.
    virtual simba_unsigned_native BulkFetch(simba_unsigned_native rowCount, void* processors) = 0;
    // Discards the rest of the current result; the cursor is closed.
    virtual void CloseCursor() = 0;
    virtual void SetDataNeeded(simba_uint16 column, bool needed) = 0;
    virtual bool GetDataNeeded(simba_uint16 column) = 0;
    // Writes (a piece of) cell `column` of the current row into `data`, which
    // has the column's own SQL type. `offset` counts bytes of the cell already
    // delivered; `maxSize` bounds this piece (-1: all). True while bytes remain.
    virtual bool RetrieveData(simba_uint16 column, Simba::Support::SqlData* data, simba_signed_native offset,
                              simba_signed_native maxSize) = 0;
    virtual void* MarkCell(simba_uint16 column) = 0;
    virtual ResultType GetResultType() = 0;
    virtual bool HasRowCount() = 0;
    // DSI_NO_ROW_COUNT when none.
    virtual simba_unsigned_native GetRowCount() = 0;
    // The result of a searched UPDATE or DELETE (not a positioned one): an
    // ODBC 3 execution that changed no row answers SQL_NO_DATA.
    virtual bool IsSearchedChange() { return false; }
    virtual IColumns* GetSelectColumns() = 0;
    virtual bool IsBulkFetchSupported(void* types) = 0;
    virtual void SetCursorType(int cursorType) = 0;
    virtual void SetFetchRowsetSize(simba_unsigned_native rowsetSize) = 0;
    // Moves to the next row: false at the end of the data. The kit never calls
    // it again on a result after it answered false.
    virtual bool Move(DSIDirection direction, simba_signed_native offset) = 0;
};

// The ordered results of one execution, with a current position.
class IResults {
public:
    virtual ~IResults() = default;
    virtual simba_uint32 GetResultCount() const = 0;
    // The current result; null past the end.
    virtual IResult* GetCurrentResult() = 0;
    // Moves to the next result; false when there is none.
    virtual bool Next() = 0;
    // Back to the first result.
    virtual void Reset() = 0;
};

class DSIResults : public IResults {
public:
    DSIResults() = default;
    ~DSIResults() override = default;

    // Takes ownership.
    void AddResult(IResult* result) { m_results.emplace_back(result); }

    simba_uint32 GetResultCount() const override { return static_cast<simba_uint32>(m_results.size()); }
    IResult* GetCurrentResult() override { return m_pos < m_results.size() ? m_results[m_pos].get() : nullptr; }
    bool Next() override
    {
        if (m_pos < m_results.size())
            ++m_pos;
        return m_pos < m_results.size();
    }
    void Reset() override { m_pos = 0; }
    IResult* GetResult(simba_uint32 index) { return index < m_results.size() ? m_results[index].get() : nullptr; }

private:
    std::vector<std::unique_ptr<IResult>> m_results;
    size_t m_pos = 0;
};

} // namespace DSI
} // namespace Simba
