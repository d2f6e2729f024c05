// A statement handle: the ODBC statement state machine over the driver's
// statement, its data engine (a new one per prepare, direct execution and
// catalog call), the query executor and its results. Bindings live in the
// four descriptors; fetching converts cells straight from reusable buffers.
#pragma once

#include "kit/conv/ConversionResult.h"
#include "kit/conv/SqlToCConverter.h"
#include "kit/dsi/DSIDataEngine.h"
#include "kit/odbc/Descriptor.h"
#include "kit/odbc/Handles.h"
#include "kit/support/SqlData.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Simba {
namespace Support {
class PutDataAccumulator;
}
namespace ODBC {

class StatementParams;

// One asynchronous call of a statement: the work, run on a pool thread, and
// what it leaves for the poll that collects it. The work never writes to the
// application's output arguments: it writes into copies of them (taken at
// the first call), and the collecting poll hands the copies out; the driver
// manager may pass buffers of its own that live only for one call.
struct AsyncCall {
    using Work = std::function<SQLRETURN(ODBCStatement&, void* const* outs)>;

    SQLSMALLINT function = 0; // SQL_API_* of the call
    Work work;
    std::vector<std::vector<char>> copies; // one per output argument (empty: none given)
    std::vector<void*> outs;               // what the work writes to: the copies, or null

    // Filled by the pool thread; read under `lock`.
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    bool cancelled = false;
    SQLRETURN rc = SQL_STILL_EXECUTING;
    Diagnostics diag;
};

// The states of the ODBC statement state table this kit distinguishes.
enum class StmtState {
    Allocated, // S1
    Prepared,  // S2/S3: prepared, not executed
    Executed,  // S4: executed, the current result is a row count
    Cursor,    // S5: a result set is open, no row fetched yet
    Fetched,   // S6/S7: a row (rowset) is current
    NeedData,  // S8: SQLParamData must be called
    PutData    // S9/S10: SQLPutData may be called for the current parameter
};

class ODBCStatement : public Handle, private Simba::DSI::IWarningListener {
public:
    explicit ODBCStatement(ODBCConnection* parent);
    ~ODBCStatement() override;

    static ODBCStatement* Validate(SQLHANDLE raw)
    {
        return static_cast<ODBCStatement*>(Check(raw, SQL_HANDLE_STMT));
    }

    ODBCConnection& GetConnection() { return *m_parent; }
    StmtState GetState() const { return m_state; }
    // Records name the connection's data source.
    void PostError(const Simba::Support::ErrorException& e) override;
    // Whether the IRD describes something (prepared or executed).
    bool HasDescribedResult() const { return m_state != StmtState::Allocated; }

    // Preparing and executing.
    SQLRETURN Prepare(const simba_wstring& sql);
    SQLRETURN ExecDirect(const simba_wstring& sql);
    SQLRETURN Execute();
    SQLRETURN ParamData(SQLPOINTER* value);
    SQLRETURN PutData(SQLPOINTER data, SQLLEN length);
    // SQLCancel: called without the statement lock.
    SQLRETURN Cancel();

    // Asynchronous execution (SQL_ATTR_ASYNC_ENABLE). None of these takes the
    // statement's lock, which a pool thread holds while a call runs.
    bool IsAsyncEnabled() const { return m_asyncEnabled.load(std::memory_order_relaxed); }
    bool IsAsyncPending() const { return m_asyncPending.load(std::memory_order_acquire); }
    // While a call is in flight or uncollected: the same function answers
    // SQL_STILL_EXECUTING, or, once the work has ended, its return code and
    // diagnostics (its outputs copied to `outs`); any other function
    // (`function` 0 for those that never run asynchronously) answers HY010.
    // False when no call is pending.
    bool AnswerWhileAsync(SQLSMALLINT function, void* const* outs, size_t count, SQLRETURN& rc);
    // Under the statement's lock, after the arguments were checked: hands
    // `work` to a pool thread, where it waits for the statement's lock.
    // `outs` are the application's output arguments and `sizes` the bytes
    // each may receive. The call answers SQL_STILL_EXECUTING and, once its
    // answer is recorded and the statement's lock let go, publishes the call
    // with PublishAsync.
    std::shared_ptr<AsyncCall> StartAsync(SQLSMALLINT function, AsyncCall::Work work, void* const* outs,
                                          const size_t* sizes, size_t count);
    void PublishAsync(const std::shared_ptr<AsyncCall>& call);
    // Freeing or closing: a call in flight is cancelled and waited for, its
    // result dropped. Takes no lock of the statement's.
    void AbandonAsync();
    bool ReadBusyDiagnostics(const std::function<void(Diagnostics&)>& read) override;
    // The bytes SQLGetData may write to its target for this column and C type.
    SQLLEN GetDataExtent(SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN bufferLength);
    // The bytes SQLExtendedFetch may write to its row status array.
    size_t RowStatusExtent() const { return static_cast<size_t>(m_rowsetSize) * sizeof(SQLUSMALLINT); }
    // The connection's transaction ends: an open cursor is closed (a statement
    // busy in another thread is left alone).
    void OnTransactionEnd();

    // Results.
    SQLRETURN NumResultCols(SQLSMALLINT* count);
    SQLRETURN DescribeCol(SQLUSMALLINT column, const TextOut& name, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                          SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable);
    SQLRETURN ColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, const TextOut& text, SQLSMALLINT* textLength,
                           SQLLEN* number);
    SQLRETURN BindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* ind);
    SQLRETURN Fetch();
    SQLRETURN FetchScroll(SQLSMALLINT orientation, SQLLEN offset);
    SQLRETURN ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rowCount, SQLUSMALLINT* rowStatus);
    SQLRETURN GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength, SQLLEN* ind);
    SQLRETURN RowCount(SQLLEN* count);
    SQLRETURN MoreResults();
    SQLRETURN CloseCursor();
    SQLRETURN FreeStmt(SQLUSMALLINT option);

    // Parameters.
    SQLRETURN BindParameter(SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType, SQLSMALLINT sqlType,
                            SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                            SQLLEN* ind);
    SQLRETURN NumParams(SQLSMALLINT* count);
    SQLRETURN DescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                            SQLSMALLINT* nullable);

    // Attributes and cursor names.
    SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* length);
    SQLRETURN SetCursorName(const simba_wstring& name);
    SQLRETURN GetCursorName(const TextOut& out, SQLSMALLINT* length);

    // Catalog functions: the restrictions by output column tag; `tableId`
    // picks the driver's source and the ODBC result columns.
    SQLRETURN Catalog(Simba::DSI::DSIMetadataTableID tableId, Simba::DSI::DSIMetadataRestrictions restrictions,
                      int columnSet);

    ODBCDescriptor& ARD() { return *m_ard; }
    ODBCDescriptor& APD() { return *m_apd; }
    ODBCDescriptor& IRD() { return m_ird; }
    ODBCDescriptor& IPD() { return m_ipd; }

    // A freed explicit descriptor stops serving every statement that used it.
    static void ForgetExplicitDescriptor(ODBCDescriptor* descriptor);

private:
    friend class StatementParams;

    void PostWarning(const Simba::Support::SQLState& state, simba_int32 componentId, const simba_wstring& key,
                     const std::vector<simba_wstring>& params) override;

    void RequireNotNeedingData() const;
    void RequireNoCursor() const;
    // Deletes the data engine (unless keepEngine: the executor goes back to
    // it), then the executor and a catalog result.
    void DropEngine(bool keepEngine = false);
    // The data engine for a new text or catalog call: the handle's engine,
    // made at its first use and kept, with the previous executor gone.
    Simba::DSI::IDataEngine& NewEngine();
    void PrepareText(const simba_wstring& sql, bool direct);
    // SQL_ATTR_ENABLE_AUTO_IPD: the IPD shows the driver's descriptions after a prepare.
    void FillIpdFromDescriptions();
    // Runs the executor with the bound parameters; may enter NeedData.
    SQLRETURN StartExecution();
    SQLRETURN FinishExecution();
    // After an execution or SQLMoreResults: the state and the IRD from the current result.
    void EnterCurrentResult();
    Simba::DSI::IResult* CurrentResult();
    // Reads the columns of the current (or, when prepared, the first) result into the IRD.
    void DescribeCurrent();
    void CloseOpenCursor();
    SQLRETURN FetchRowset(SQLULEN rowsetSize, SQLUSMALLINT* rowStatus, SQLULEN* rowsFetched, bool singleRowErrors);
    Simba::Support::ConversionResult FetchRow(SQLULEN row);
    void ResetGetData();
    // Frees the value buffer of a column when SQLGetData left it large.
    void ReleaseLargeCell(SQLUSMALLINT column);
    SQLRETURN ReturnToIdle();
    void UseDescriptor(ODBCDescriptor*& slot, ODBCDescriptor* implicit, SQLPOINTER value, DescKind kind);

    ODBCConnection* m_parent;
    std::unique_ptr<Simba::DSI::IStatement> m_stmt;
    std::unique_ptr<Simba::DSI::IDataEngine> m_engine;
    std::unique_ptr<Simba::DSI::IQueryExecutor> m_executor;
    std::unique_ptr<Simba::DSI::IResults> m_catalogResults; // results of a catalog call
    std::unique_ptr<Simba::DSI::DSIMetadataRestrictions> m_catalogRestrictions;
    Simba::DSI::IResults* m_results = nullptr; // the executor's or the catalog's
    StmtState m_state = StmtState::Allocated;
    bool m_prepared = false; // SQLPrepare (not SQLExecDirect) made the current executor
    bool m_executed = false;

    // The current result: its columns, one value buffer per column, and the
    // cursor's position.
    Simba::DSI::IColumns* m_columns = nullptr;
    std::uint64_t m_describedId = 0; // the columns' id the IRD and the cells were built from
    Simba::DSI::IResult* m_cursor = nullptr; // the current result while a cursor is open
    std::vector<Simba::Support::SqlData> m_cells;
    // Per column: the bound C type as last seen, what it normalizes to, and
    // whether the pair converts; recomputed only when the binding changes.
    struct BoundType {
        SQLSMALLINT bound = -32768;
        SQLSMALLINT cType = 0;
        SQLLEN fixedSize = 0;
        bool supported = false;
        // The same for the last C type SQLGetData asked for.
        SQLSMALLINT asked = -32768;
        SQLSMALLINT askedCType = 0;
        bool askedSupported = false;
    };
    std::vector<BoundType> m_boundTypes;
    bool m_endOfData = false;
    bool m_hasRow = false; // the last fetch made a row current
    std::unique_ptr<Simba::Support::ErrorException> m_cursorError; // the current result's cursor failed
    SQLULEN m_rowsInResult = 0;
    SQLULEN m_rowNumber = 0;

    // SQLGetData's position in the current cell.
    SQLUSMALLINT m_gdColumn = 0;
    Simba::Support::GetDataCursor m_gd;

    // Descriptors: the implicit four and the application descriptors in use.
    ODBCDescriptor m_implicitArd;
    ODBCDescriptor m_implicitApd;
    ODBCDescriptor m_ird;
    ODBCDescriptor m_ipd;
    ODBCDescriptor* m_ard;
    ODBCDescriptor* m_apd;

    // Parameters: the described ones and the execution in progress.
    std::unique_ptr<StatementParams> m_params;

    // Attributes.
    SQLULEN m_rowsetSize = 1; // SQL_ROWSET_SIZE (SQLExtendedFetch)
    SQLULEN m_queryTimeout = 0;
    SQLULEN m_maxRows = 0;
    SQLULEN m_maxLength = 0;
    SQLULEN m_noScan = SQL_NOSCAN_OFF;
    SQLULEN m_metadataId = SQL_FALSE;
    SQLULEN m_enableAutoIpd = SQL_FALSE;
    simba_wstring m_cursorName;

    // SQLCancel from another thread: the executor running, under its own lock.
    std::mutex m_cancelLock;
    bool m_executing = false;
    bool m_cancelRequested = false;

    // Asynchronous execution. m_asyncLock guards m_async and, while a call
    // is pending, the handle's own diagnostics.
    void RunAsync(const std::shared_ptr<AsyncCall>& call);
    // Marks the pending call cancelled; false when none runs.
    bool CancelAsync();
    std::atomic<bool> m_asyncEnabled{false};
    std::atomic<bool> m_asyncPending{false};
    std::atomic<bool> m_asyncCancel{false}; // the running call was cancelled: an execution it starts stops at once
    std::mutex m_asyncLock;
    std::shared_ptr<AsyncCall> m_async;
};

} // namespace ODBC
} // namespace Simba
