// The kit's view of the result of one DRDA statement: the kind of result,
// its columns, its row count, and a forward-only cursor whose cells are
// decoded straight from the bytes the DRDA result set parsed.
#pragma once

#include "driver/DataEngine/ValueDecoding.h"
#include "kit/dsi/IResult.h"
#include "kit/support/ILogger.h"

#include <cstdint>
#include <string>
#include <vector>

namespace drda {
class DRDA_Statement;
}

namespace Tavlor {

class ResultSet : public Simba::DSI::IResult {
public:
    // Borrows `statement`, which the data engine owns and closes; the result
    // set never touches it after the data engine is gone (the kit deletes the
    // engine first, then the executor with its results, which only free
    // their own memory).
    ResultSet(Simba::Support::ILogger* log, drda::DRDA_Statement& statement);
    ~ResultSet() override;

    simba_unsigned_native BulkFetch(simba_unsigned_native, void*) override { return 0; }
    // Stops a read still running for this result, waits for its end, then
    // empties the DRDA result set.
    void CloseCursor() override;
    void SetDataNeeded(simba_uint16 column, bool needed) override;
    bool GetDataNeeded(simba_uint16 column) override;
    bool RetrieveData(simba_uint16 column, Simba::Support::SqlData* data, simba_signed_native offset,
                      simba_signed_native maxSize) override;
    void* MarkCell(simba_uint16) override { return nullptr; }
    // RESULT_SET while the DRDA result set describes at least one column.
    Simba::DSI::ResultType GetResultType() override;
    bool HasRowCount() override { return true; }
    simba_unsigned_native GetRowCount() override { return m_rowCount; }
    bool IsSearchedChange() override;
    // The columns of the current description; rebuilt whenever the DRDA
    // description changed (a CALL describes its result set only when it runs).
    Simba::DSI::IColumns* GetSelectColumns() override;
    bool IsBulkFetchSupported(void*) override { return false; }
    void SetCursorType(int) override {}
    void SetFetchRowsetSize(simba_unsigned_native) override {}
    // Every call moves to the next row, whatever the direction and offset.
    bool Move(Simba::DSI::DSIDirection direction, simba_signed_native offset) override;

    // ---- for the query executor ----
    void SetRowCount(simba_unsigned_native count) { m_rowCount = count; }
    // An execution of the statement starts: no row count, description to be
    // checked again.
    void OnExecuteStart();
    // The statement executed successfully: its result may hold a cursor.
    void OnExecuted();

private:
    struct ColumnInfo {
        ValueKind kind;
        int precision;
        int scale;
        // What the column was built from, to tell a changed description.
        unsigned serverType;
        unsigned ccsid;
        std::uint64_t length;
        std::string name;
        std::string label;
    };

    // Brings the columns in line with the DRDA description when it may have changed.
    void EnsureColumns();
    bool DescriptionMatches();
    void InitializeColumns();
    [[noreturn]] void RaiseUnmapped(simba_uint16 column);

    Simba::Support::ILogger* m_log;
    drda::DRDA_Statement& m_statement;
    Simba::DSI::DSIResultSetColumns m_columns;
    std::vector<ColumnInfo> m_info;
    std::vector<bool> m_dataNeeded;
    simba_unsigned_native m_rowCount;
    bool m_columnsBuilt;
    bool m_checkColumns;   // an execution happened since the columns were checked
    bool m_cursorPending;  // executed successfully and not closed since
};

} // namespace Tavlor
