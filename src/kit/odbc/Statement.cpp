/*
 * Implements the ODBC statement handle on top of the driver's statement, data engine and query
 * executor. Prepare or ExecDirect builds an executor through PrepareText. StartExecution converts
 * the parameters through StatementParams and either answers SQL_NEED_DATA, so that ParamData and
 * PutData supply values, or goes straight to FinishExecution, which runs the sets and enters the
 * first result; MoreResults, CloseCursor and FreeStmt then walk or leave the results. Driver work
 * runs under the connection's recursive lock, while m_cancelLock guards the engine, executor and
 * executing flag that Cancel and the timeout watchdog reach from other threads. A process-wide map
 * records which statements use each explicit descriptor, so freeing a descriptor returns them to
 * their implicit ones.
 */
#include "kit/odbc/Statement.h"

#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/StatementParams.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <set>
#include <thread>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using namespace Simba::DSI;

namespace {

// Statements using an explicit descriptor, so that freeing it detaches them.
std::mutex& UsersLock()
{
    // Function-local statics are built on first use, so the registry is ready whatever order
    // static objects start in.
    static std::mutex m;
    return m;
}

// Keyed by explicit descriptor; each set names the statements whose ARD or APD slot points at it.
// It is touched only under UsersLock.
std::map<ODBCDescriptor*, std::set<ODBCStatement*>>& Users()
{
    static std::map<ODBCDescriptor*, std::set<ODBCStatement*>> m;
    return m;
}

// Implicit descriptors are never recorded, so they need no removal. An entry is erased with its
// last user, so the map never keeps descriptors that no statement uses.
void Unuse(ODBCDescriptor* d, ODBCStatement* s)
{
    if (!d || d->IsImplicit())
        return;
    std::lock_guard<std::mutex> lock(UsersLock());
    auto it = Users().find(d);
    if (it != Users().end()) {
        it->second.erase(s);
        if (it->second.empty())
            Users().erase(it);
    }
}

} // namespace

// ---- life ------------------------------------------------------------------------

ODBCStatement::ODBCStatement(ODBCConnection* parent)
    : Handle(SQL_HANDLE_STMT), m_parent(parent), m_implicitArd(DescKind::ARD, parent, this),
      m_implicitApd(DescKind::APD, parent, this), m_ird(DescKind::IRD, parent, this),
      m_ipd(DescKind::IPD, parent, this), m_ard(&m_implicitArd), m_apd(&m_implicitApd),
      m_params(new StatementParams(*this))
{
    // The driver's statement is made first; without one the handle cannot be built, and the error
    // reaches the caller.
    m_stmt.reset(parent->GetDSIConnection().CreateStatement());
    if (!m_stmt)
        RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver created no statement")});
    // The driver's warnings reach this handle's diagnostics through PostWarning.
    m_stmt->RegisterWarningListener(this);
    m_stmt->SetODBCVersion3(parent->GetEnvironment().IsODBCVersion3());
    m_asyncEnabled.store(parent->IsAsyncEnabled());
    // The default cursor name carries the handle's address, so each live statement's name differs.
    // SetCursorName refuses the SQL_CUR prefix, so an application's name never collides with one.
    char name[40];
    std::snprintf(name, sizeof name, "SQL_CUR%p", static_cast<void*>(this));
    m_cursorName = simba_wstring(name);
}

// Asynchronous work is abandoned first. Then, under the connection lock, an open cursor is closed,
// the parameter state ended and the engine with its executor dropped, all before the driver
// statement goes.
ODBCStatement::~ODBCStatement()
{
    AbandonAsync();
    try {
        std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
        if (m_state == StmtState::Cursor || m_state == StmtState::Fetched)
            CloseOpenCursor();
        m_params->End();
        DropEngine();
    } catch (...) {
        // Freeing never fails: whatever the driver raised while ending its work is dropped.
    }
    // The parameters and the driver statement are released only after the engine and executor made
    // from that statement are gone.
    m_params.reset();
    m_stmt.reset();
    // Leaving the registry means that freeing a descriptor later never reaches this destroyed
    // statement.
    Unuse(m_ard, this);
    Unuse(m_apd, this);
}

// Takes the users out of the registry under UsersLock, then locks each statement on its own, so
// UsersLock is never held while waiting for a statement's lock. Each slot still pointing at the
// descriptor goes back to the statement's implicit one.
void ODBCStatement::ForgetExplicitDescriptor(ODBCDescriptor* descriptor)
{
    std::set<ODBCStatement*> users;
    {
        std::lock_guard<std::mutex> lock(UsersLock());
        auto it = Users().find(descriptor);
        if (it == Users().end())
            return;
        users.swap(it->second);
        Users().erase(it);
    }
    for (ODBCStatement* s : users) {
        std::lock_guard<std::recursive_mutex> lock(s->GetLock());
        if (s->m_ard == descriptor)
            s->m_ard = &s->m_implicitArd;
        if (s->m_apd == descriptor)
            s->m_apd = &s->m_implicitApd;
    }
}

// Errors are tagged with the data source name of the connection.
void ODBCStatement::PostError(const ErrorException& e)
{
    GetDiagnostics().Post(e, m_parent->GetDSIConnection().GetDataSourceName());
}

// Warnings from the driver become diagnostic records through the same path as errors.
void ODBCStatement::PostWarning(const SQLState& state, simba_int32 componentId, const simba_wstring& key,
                                const std::vector<simba_wstring>& params)
{
    PostError(ErrorException(state, componentId, key, params));
}

// ---- state checks ----------------------------------------------------------------

void ODBCStatement::RequireNotNeedingData() const
{
    // While the statement waits for parameter data, every call that checks here fails with a
    // function sequence error.
    if (m_state == StmtState::NeedData || m_state == StmtState::PutData)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement is waiting for parameter data")});
}

// Also refuses when a cursor is open, so preparing or executing again cannot replace results still
// being read.
void ODBCStatement::RequireNoCursor() const
{
    RequireNotNeedingData();
    if (m_state == StmtState::Cursor || m_state == StmtState::Fetched)
        RaiseKitError(DIAG_INVALID_CURSOR_STATE, "CursorOpen");
}

// ---- engines ---------------------------------------------------------------------

void ODBCStatement::DropEngine(bool keepEngine)
{
    // Everything the driver made is moved out under m_cancelLock, so Cancel on another thread sees
    // either the old objects or none. The objects are destroyed after the lock is released. With
    // keepEngine the engine stays and the executor is handed back to it.
    std::unique_ptr<IDataEngine> engine;
    std::unique_ptr<IQueryExecutor> executor;
    std::unique_ptr<IResults> catalog;
    std::unique_ptr<DSIMetadataRestrictions> restrictions;
    {
        std::lock_guard<std::mutex> lock(m_cancelLock);
        if (!keepEngine)
            engine = std::move(m_engine);
        executor = std::move(m_executor);
        catalog = std::move(m_catalogResults);
        restrictions = std::move(m_catalogRestrictions);
    }
    // m_results and m_cursor point into the executor's results, so they are cleared before the
    // executor goes.
    m_results = nullptr;
    m_cursor = nullptr;
    // The column description survives only when the engine stays.
    if (!keepEngine || !m_engine) {
        m_columns = nullptr;
        m_cells.clear();
        m_boundTypes.clear();
    }
    // else the IRD and the cells stay for the next description: they are
    // kept only if it names the same column list (pointer and id), which the
    // engine gives again with the executor it takes back.
    m_prepared = false;
    m_executed = false;
    // Parameter descriptions belong to the executor being dropped.
    m_params->ClearDescriptions();
    // The data engine goes first: its results refer to what it owns.
    engine.reset();
    // The engine takes ownership of the executor; release keeps executor.reset from deleting it.
    if (keepEngine && m_engine && executor)
        m_engine->TakeBack(executor.release());
    executor.reset();
    catalog.reset();
    restrictions.reset();
}

// Reuses the statement's engine when it has one, after dropping its executor. Otherwise it asks
// the driver for a new one, published under m_cancelLock for Cancel.
IDataEngine& ODBCStatement::NewEngine()
{
    DropEngine(true);
    if (m_engine)
        return *m_engine;
    std::unique_ptr<IDataEngine> engine(m_stmt->CreateDataEngine());
    if (!engine)
        RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver created no data engine")});
    std::lock_guard<std::mutex> lock(m_cancelLock);
    m_engine = std::move(engine);
    return *m_engine;
}

// Null until a statement is prepared, and again after DropEngine.
IResult* ODBCStatement::CurrentResult()
{
    return m_results ? m_results->GetCurrentResult() : nullptr;
}

void ODBCStatement::DescribeCurrent()
{
    IResult* r = CurrentResult();
    // Only a result set has columns; a row count or no result leaves none.
    IColumns* columns = r && r->GetResultType() == RESULT_SET ? r->GetSelectColumns() : nullptr;
    // A statement executed again whose columns are described as before keeps
    // its IRD and its cells.
    const std::uint64_t id = columns ? columns->GetDescriptionId() : 0;
    // An id of 0 never matches, so columns without an id are described every time. The size checks
    // keep a partly built or cleared description from being taken as current.
    if (id != 0 && columns == m_columns && id == m_describedId && m_cells.size() == columns->GetColumnCount() &&
        m_boundTypes.size() == m_cells.size() && m_ird.Count() == static_cast<SQLSMALLINT>(m_cells.size()))
        return;
    // The id is cleared first, so a failure while describing never leaves a stale match.
    m_describedId = 0;
    m_columns = columns;
    m_cells.clear();
    m_boundTypes.clear();
    const simba_uint16 n = m_columns ? m_columns->GetColumnCount() : 0;
    // Setting the count to 0 before n drops the old records, so each record is built fresh from
    // its column.
    m_ird.SetCount(0);
    m_ird.SetCount(static_cast<SQLSMALLINT>(n));
    m_cells.reserve(n);
    for (simba_uint16 i = 0; i < n; ++i) {
        DSIResultSetColumn* c = m_columns->GetColumn(i);
        ODBCDescriptor::DescribeColumn(*m_ird.Find(static_cast<SQLSMALLINT>(i + 1)), *c);
        // One cell per column, typed by the column's metadata, receives the fetched values.
        m_cells.emplace_back(*c->GetMetadata());
    }
    m_boundTypes.assign(n, BoundType());
    // The id is recorded only after all columns are described.
    m_describedId = id;
}

// Called for each result entered: by FinishExecution for the first and by MoreResults for the
// next. It clears the previous result's reading state, describes the columns and opens a cursor
// only when the result has columns; a row count leaves the statement in Executed.
void ODBCStatement::EnterCurrentResult()
{
    ResetGetData();
    m_cursorError.reset();
    m_cursor = CurrentResult();
    m_endOfData = false;
    m_rowsInResult = 0;
    m_rowNumber = 0;
    DescribeCurrent();
    m_state = (m_columns && m_columns->GetColumnCount() > 0) ? StmtState::Cursor : StmtState::Executed;
}

// Only a statement in a cursor state closes the driver's cursor; end of data is set in every case.
void ODBCStatement::CloseOpenCursor()
{
    IResult* r = CurrentResult();
    if (r && (m_state == StmtState::Cursor || m_state == StmtState::Fetched))
        r->CloseCursor();
    m_endOfData = true;
}

// A prepared statement goes back to Prepared, keeping its description and rewinding its results to
// the first. A statement run directly loses its description and returns to Allocated, since
// Execute cannot run it again.
SQLRETURN ODBCStatement::ReturnToIdle()
{
    ResetGetData();
    m_cursorError.reset();
    m_endOfData = true;
    if (m_prepared) {
        // The description of the prepared text stays for SQLNumResultCols and SQLDescribeCol.
        if (m_results)
            m_results->Reset();
        m_state = StmtState::Prepared;
    } else {
        m_columns = nullptr;
        m_cells.clear();
        m_boundTypes.clear();
        m_ird.SetCount(0);
        m_state = StmtState::Allocated;
    }
    return SQL_SUCCESS;
}

void ODBCStatement::ResetGetData()
{
    // A large cell being read with SQLGetData is shrunk before the reading state is cleared.
    ReleaseLargeCell(m_gdColumn);
    m_gdColumn = 0;
    m_gd.Reset();
}

void ODBCStatement::ReleaseLargeCell(SQLUSMALLINT column)
{
    // SQLGetData holds a whole value while it is read in pieces; a LOB's
    // buffer is not kept for the rows after it.
    const simba_uint32 kKeptBytes = 1u << 20;
    // Column 0 means no column is being read. Cells of up to 1 MiB capacity keep their buffer; a
    // larger one is replaced by an empty cell of the same type, which frees it.
    if (column >= 1 && column <= m_cells.size() && m_cells[column - 1].GetCapacity() > kKeptBytes) {
        SqlData& cell = m_cells[column - 1];
        cell = SqlData(cell.GetMetadata());
    }
}

// ---- prepare and execute -----------------------------------------------------------

void ODBCStatement::PrepareText(const simba_wstring& sql, bool direct)
{
    // Holds the connection lock for the whole preparation. The state drops to Allocated first, so
    // a failure never leaves an earlier preparation looking valid.
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    m_state = StmtState::Allocated;
    try {
        m_parent->BeginTransactionIfNeeded();
        simba_wstring native;
        m_parent->GetDSIConnection().ToNativeSQL(sql, native);
        // NewEngine drops any earlier executor and results, keeping the engine and possibly its
        // column description.
        IDataEngine& engine = NewEngine();
        engine.SetDirectExecute(direct);
        std::unique_ptr<IQueryExecutor> executor(engine.Prepare(native));
        if (!executor)
            RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver prepared no executor")});
        {
            // Published under m_cancelLock, since Cancel reads m_executor from other threads.
            std::lock_guard<std::mutex> lock(m_cancelLock);
            m_executor = std::move(executor);
        }
        // The parameters are always described: values are converted to these types.
        m_params->ClearDescriptions();
        // The driver calls RegisterParameter for each parameter here.
        m_executor->PopulateParameters(m_params.get());
        // With SQL_ATTR_ENABLE_AUTO_IPD on, the IPD is rebuilt from these descriptions.
        if (m_enableAutoIpd == SQL_TRUE)
            FillIpdFromDescriptions();
        m_results = m_executor->GetResults();
        if (m_results)
            m_results->Reset();
        // Only text prepared with SQLPrepare can run again through SQLExecute; ExecDirect's text
        // is executed once.
        m_prepared = !direct;
        m_executed = false;
        m_state = StmtState::Prepared;
        // The description is taken now, so SQLNumResultCols and SQLDescribeCol can answer before
        // execution.
        DescribeCurrent();
    } catch (...) {
        // Any failure leaves no engine, no executor and no columns, and the statement in
        // Allocated.
        DropEngine();
        m_ird.SetCount(0);
        m_state = StmtState::Allocated;
        throw;
    }
}

// Rebuilds the IPD with one record per parameter the executor reports. Parameters the driver did
// not describe keep fresh default records.
void ODBCStatement::FillIpdFromDescriptions()
{
    const simba_uint16 n = m_executor ? m_executor->GetNumParams() : 0;
    m_ipd.SetCount(0);
    m_ipd.SetCount(static_cast<SQLSMALLINT>(n));
    for (simba_uint16 p = 1; p <= n; ++p) {
        const ParamDescription* d = m_params->Described(p);
        if (!d)
            continue;
        DescRecord& r = *m_ipd.Find(static_cast<SQLSMALLINT>(p));
        ODBCDescriptor::Describe(r, d->TypeMetadata());
        r.nullable = d->m_nullable ? SQL_NULLABLE : SQL_NO_NULLS;
        r.parameterType = SQL_PARAM_INPUT;
    }
}

SQLRETURN ODBCStatement::Prepare(const simba_wstring& sql)
{
    // Preparing is refused when a cursor is open or data is awaited.
    RequireNoCursor();
    PrepareText(sql, false);
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::ExecDirect(const simba_wstring& sql)
{
    RequireNoCursor();
    PrepareText(sql, true);
    try {
        return StartExecution();
    } catch (...) {
        // Unless the statement waits for data, a failed direct execution returns to Allocated,
        // since its text is not kept for SQLExecute.
        if (m_state != StmtState::NeedData)
            m_state = StmtState::Allocated;
        throw;
    }
}

SQLRETURN ODBCStatement::Execute()
{
    RequireNoCursor();
    // Needs a text prepared with SQLPrepare whose executor is still held.
    if (!m_prepared || !m_executor)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement is not prepared")});
    return StartExecution();
}

// Converts the parameters and then either asks for data at execution time or runs the statement at
// once. The state first falls back to Prepared or Allocated, so a failure here never leaves a
// stale cursor state.
SQLRETURN ODBCStatement::StartExecution()
{
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    m_parent->BeginTransactionIfNeeded();
    ResetGetData();
    m_state = m_prepared ? StmtState::Prepared : StmtState::Allocated;
    const simba_uint16 numParams = m_executor->GetNumParams();
    // With more than one parameter set, the results are walked from the first until a result set
    // is found or none remains. They are then rewound, so execution starts from the first result.
    if (m_apd->arraySize > 1) {
        // Parameter arrays over a text that returns rows would leave all but one result unreachable.
        bool returnsRows = false;
        if (m_results) {
            m_results->Reset();
            for (IResult* r = m_results->GetCurrentResult(); r && !returnsRows; r = m_results->GetCurrentResult()) {
                returnsRows = r->GetResultType() == RESULT_SET;
                if (!m_results->Next())
                    break;
            }
            m_results->Reset();
        }
        if (returnsRows)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl",
                          {simba_wstring("parameter arrays for a statement that returns rows")});
    }
    // Every value bound in place is converted here, before the driver sees any.
    m_params->Begin(numParams, *m_executor);
    if (m_params->AnyAtExec()) {
        // The sequence continues in ParamData, and FinishExecution runs once the last value is
        // supplied.
        m_state = StmtState::NeedData;
        return SQL_NEED_DATA;
    }
    return FinishExecution();
}

namespace {

// SQL_ATTR_QUERY_TIMEOUT: a watchdog that cancels the execution when it runs
// longer than the timeout; it ends as soon as the execution does.
class Watchdog {
public:
    // Starts the timer thread only for a nonzero timeout; with 0 the object does nothing and Fired
    // stays false.
    template <typename OnExpiry>
    Watchdog(SQLULEN seconds, OnExpiry onExpiry)
    {
        if (seconds == 0)
            return;
        m_thread = std::thread([this, seconds, onExpiry] {
            std::unique_lock<std::mutex> lock(m_lock);
            // The predicate covers spurious wakeups and a Stop that came before the wait began; in
            // either case the callback does not run.
            if (m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; }))
                return;
            m_fired = true;
            // The lock is released before the callback, so Fired does not wait on it.
            lock.unlock();
            onExpiry();
        });
    }
    ~Watchdog() { Stop(); }
    // Stop may be called more than once, since after the first join the thread is no longer
    // joinable. The destructor calls it, so the thread is always joined before the watchdog goes.
    void Stop()
    {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    // True only when the timeout ran out before Stop.
    bool Fired()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_fired;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    bool m_fired = false;
    std::thread m_thread;
};

} // namespace

// Runs the converted sets and enters the first result, under the connection lock. The cancellation
// flags are reset and m_executing is set under m_cancelLock, so Cancel and the watchdog know an
// execution is in progress.
SQLRETURN ODBCStatement::FinishExecution()
{
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    m_stmt->ClearCancel();
    m_executor->ClearCancel();
    // The timeout is clamped to 32 bits: 5,000,000,000 seconds becomes 4,294,967,295.
    m_executor->SetQueryTimeout(static_cast<simba_uint32>(m_queryTimeout > 0xFFFFFFFFu ? 0xFFFFFFFFu : m_queryTimeout));
    {
        std::lock_guard<std::mutex> lock(m_cancelLock);
        m_executing = true;
        m_cancelRequested = false;
        if (m_asyncCancel.load()) {
            // SQLCancel reached the asynchronous call before its execution began.
            m_cancelRequested = true;
            m_stmt->OnCancel();
            m_executor->CancelExecute();
        }
    }
    // The callback cancels only while m_executing holds, so an expiry racing with the end of
    // execution does nothing.
    Watchdog watchdog(m_queryTimeout, [this] {
        std::lock_guard<std::mutex> lock(m_cancelLock);
        if (m_executing) {
            m_stmt->OnCancel();
            if (m_executor)
                m_executor->CancelExecute();
        }
    });
    // m_executing is cleared before the watchdog stops, and the parameters are ended on success
    // and on every failure.
    auto finished = [&] {
        {
            std::lock_guard<std::mutex> lock(m_cancelLock);
            m_executing = false;
        }
        watchdog.Stop();
        m_params->End();
    };
    try {
        m_params->Execute(*m_executor, this);
    } catch (const ErrorException& e) {
        finished();
        // After a failure a prepared text can be executed again, while a direct one returns to
        // Allocated.
        m_state = m_prepared ? StmtState::Prepared : StmtState::Allocated;
        // A cancellation that the watchdog caused is reported as a timeout rather than as a
        // cancel.
        if (watchdog.Fired() && e.GetSQLState() == SQLState(DIAG_OPERATION_CANCELED))
            RaiseKitError(DIAG_TIMEOUT_EXPIRED, "QueryTimeout");
        throw;
    } catch (...) {
        finished();
        m_state = m_prepared ? StmtState::Prepared : StmtState::Allocated;
        throw;
    }
    finished();
    m_executed = true;
    // The results are taken again after execution, as the driver gives them for this run.
    m_results = m_executor->GetResults();
    // ODBC 3: a searched UPDATE or DELETE that changed no row answers
    // SQL_NO_DATA; a text of several statements only when each of them is
    // such a change and none changed a row.
    bool noRowChanged = false;
    if (m_results) {
        m_results->Reset();
        // Only ODBC 3 applications can get SQL_NO_DATA, and only when there is at least one
        // result.
        noRowChanged = m_parent->GetEnvironment().IsODBCVersion3() && m_results->GetCurrentResult();
        simba_unsigned_native total = 0;
        for (IResult* r = m_results->GetCurrentResult(); r && noRowChanged; r = m_results->GetCurrentResult()) {
            const simba_unsigned_native n = r->GetRowCount();
            // Any result that is not a row count, not a searched change, or has no known count
            // ends the walk with success. For example, two searched updates changing 0 and 0 rows
            // give SQL_NO_DATA, while 0 and 3 rows give success.
            noRowChanged = r->GetResultType() == ROW_COUNT && r->IsSearchedChange() && n != DSI_NO_ROW_COUNT;
            total += noRowChanged ? n : 0;
            if (!m_results->Next())
                break;
        }
        noRowChanged = noRowChanged && total == 0;
        // The results are rewound so that the first one is entered.
        m_results->Reset();
    }
    EnterCurrentResult();
    IResult* current = CurrentResult();
    const simba_unsigned_native count = current ? current->GetRowCount() : DSI_NO_ROW_COUNT;
    // The row count diagnostic is -1 when the count is unknown.
    GetDiagnostics().SetRowCount(count == DSI_NO_ROW_COUNT ? -1 : static_cast<SQLLEN>(count));
    return noRowChanged ? SQL_NO_DATA : SQL_SUCCESS;
}

// Drives the data-at-execution sequence. Each call finishes the value SQLPutData supplied and
// names the next one, and once none is left it executes. The state is checked before the
// connection lock is taken.
SQLRETURN ODBCStatement::ParamData(SQLPOINTER* value)
{
    if (m_state != StmtState::NeedData && m_state != StmtState::PutData)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no parameter data is expected")});
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    try {
        SQLPOINTER token = nullptr;
        if (m_params->NextNeeded(token)) {
            if (value)
                *value = token;
            // SQLPutData is allowed only in this state.
            m_state = StmtState::PutData;
            return SQL_NEED_DATA;
        }
        return FinishExecution();
    } catch (...) {
        // Any failure ends the sequence: the parameter state is dropped, and the statement can be
        // executed again from the start.
        m_params->End();
        if (m_state == StmtState::NeedData || m_state == StmtState::PutData)
            m_state = m_prepared ? StmtState::Prepared : StmtState::Allocated;
        throw;
    }
}

SQLRETURN ODBCStatement::PutData(SQLPOINTER data, SQLLEN length)
{
    // SQLPutData needs a preceding SQLParamData that returned SQL_NEED_DATA.
    if (m_state != StmtState::PutData)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("SQLParamData has not asked for a value")});
    m_params->Put(data, length);
    return SQL_SUCCESS;
}

// Never blocks on a statement lock. A running execution is cancelled through the driver under
// m_cancelLock, and a statement busy in another call has its executor cancelled. An idle statement
// in a data-at-execution sequence has the sequence ended.
SQLRETURN ODBCStatement::Cancel()
{
    // An asynchronous call is marked first, so that work not yet started never runs.
    const bool async = CancelAsync();
    {
        std::lock_guard<std::mutex> lock(m_cancelLock);
        // While executing, Cancel returns at once and the executing call reports the cancellation.
        if (m_executing) {
            m_cancelRequested = true;
            m_stmt->OnCancel();
            if (m_executor)
                m_executor->CancelExecute();
            return SQL_SUCCESS;
        }
        // The statement lock is only tried, never awaited, while m_cancelLock is held, so Cancel
        // never waits on another call.
        std::unique_lock<std::recursive_mutex> busy(GetLock(), std::try_to_lock);
        if (!busy.owns_lock()) {
            // Another call runs on the statement (a fetch waiting for rows):
            // the reading of its results stops, and the call returns.
            if (m_executor)
                m_executor->CancelExecute();
            return SQL_SUCCESS;
        }
    }
    if (async)
        return SQL_SUCCESS; // the poll that collects the call tells whether it was stopped
    // Nothing runs: a data-at-execution sequence ends.
    std::unique_lock<std::recursive_mutex> lock(GetLock(), std::try_to_lock);
    if (!lock.owns_lock())
        return SQL_SUCCESS;
    // SQLCancel starts with no diagnostics.
    GetDiagnostics().Clear();
    if (m_state == StmtState::NeedData || m_state == StmtState::PutData) {
        m_params->End();
        m_state = m_prepared ? StmtState::Prepared : StmtState::Allocated;
    }
    return SQL_SUCCESS;
}

// Called when the connection's transaction ends. A statement busy on another thread is skipped,
// and one with an open cursor closes it and goes idle.
void ODBCStatement::OnTransactionEnd()
{
    std::unique_lock<std::recursive_mutex> lock(GetLock(), std::try_to_lock);
    if (!lock.owns_lock())
        return;
    if (m_state != StmtState::Cursor && m_state != StmtState::Fetched)
        return;
    try {
        CloseOpenCursor();
    } catch (...) {
        // The transaction ends all the same; the cursor is gone with it.
    }
    ReturnToIdle();
}

// ---- results -----------------------------------------------------------------------

SQLRETURN ODBCStatement::NumResultCols(SQLSMALLINT* count)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no statement is prepared or executed")});
    // Prepared statements answer from the description taken at prepare time.
    StoreLength(count, m_ird.Count());
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::DescribeCol(SQLUSMALLINT column, const TextOut& name, SQLSMALLINT* nameLength,
                                     SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no statement is prepared or executed")});
    // A statement without columns is not a cursor specification.
    if (m_ird.Count() == 0)
        RaiseKitError(DIAG_PREPARED_STMT_NOT_CURSOR_SPEC, "NoResultSet");
    if (column < 1 || column > static_cast<SQLUSMALLINT>(m_ird.Count()))
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(column))});
    const DescRecord& r = *m_ird.Find(static_cast<SQLSMALLINT>(column));
    // Size and digits come from the column's metadata rather than from the IRD record.
    const SqlTypeMetadata& m = *m_columns->GetColumn(static_cast<simba_uint16>(column - 1))->GetMetadata();
    const SQLLEN full = WriteOutText(*this, r.name, name);
    StoreLength(nameLength, full);
    StoreLength(type, r.conciseType);
    StoreLength(size, static_cast<SQLLEN>(m.GetColumnSize()));
    StoreLength(digits, m.GetDecimalDigits());
    StoreLength(nullable, r.nullable);
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::ColAttribute(SQLUSMALLINT column, SQLUSMALLINT field, const TextOut& text,
                                      SQLSMALLINT* textLength, SQLLEN* number)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no statement is prepared or executed")});
    SQLSMALLINT descField = static_cast<SQLSMALLINT>(field);
    // ODBC 2 field codes map to descriptor fields, and the count is answered without checking the
    // column number.
    switch (field) {
    case SQL_COLUMN_COUNT:
    case SQL_DESC_COUNT:
        StoreLength(number, m_ird.Count());
        return SQL_SUCCESS;
    case SQL_COLUMN_NAME: descField = SQL_DESC_NAME; break;
    case SQL_COLUMN_NULLABLE: descField = SQL_DESC_NULLABLE; break;
    case SQL_COLUMN_LENGTH: descField = SQL_DESC_OCTET_LENGTH; break;
    case SQL_COLUMN_SCALE: descField = SQL_DESC_SCALE; break;
    default: break;
    }
    if (column < 1 || column > static_cast<SQLUSMALLINT>(m_ird.Count()))
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(column))});
    ODBCDescriptor::FieldValue v;
    // For date and time columns SQL_DESC_PRECISION is the decimal digits; otherwise these fields
    // all give the column size.
    if (field == SQL_COLUMN_PRECISION || field == SQL_DESC_PRECISION || field == SQL_DESC_LENGTH) {
        // Sizes come from the type: digits for numbers, characters for text.
        const SqlTypeMetadata& m = *m_columns->GetColumn(static_cast<simba_uint16>(column - 1))->GetMetadata();
        v.number = field == SQL_DESC_PRECISION && m.IsDateTimeType() ? m.GetDecimalDigits()
                                                                      : static_cast<SQLLEN>(m.GetColumnSize());
    } else if (descField == SQL_DESC_DISPLAY_SIZE && !text.wide) {
        // Narrow applications size their character buffers from it, and get UTF-8.
        v.number = static_cast<SQLLEN>(
            m_columns->GetColumn(static_cast<simba_uint16>(column - 1))->GetMetadata()->GetNarrowDisplaySize());
    } else {
        // All other fields are read from the IRD record.
        v = m_ird.Lookup(static_cast<SQLSMALLINT>(column), descField);
    }
    if (v.isText) {
        const SQLLEN full = WriteOutText(*this, v.text, text);
        StoreLength(textLength, full);
    } else {
        StoreLength(number, v.number);
    }
    return SQL_SUCCESS;
}

// Answers the current result's count, or -1 when it is unknown; a null pointer still returns
// success.
SQLRETURN ODBCStatement::RowCount(SQLLEN* count)
{
    RequireNotNeedingData();
    if (m_state != StmtState::Executed && m_state != StmtState::Cursor && m_state != StmtState::Fetched)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has not been executed")});
    if (!count)
        return SQL_SUCCESS;
    IResult* r = CurrentResult();
    const simba_unsigned_native n = r ? r->GetRowCount() : DSI_NO_ROW_COUNT;
    *count = n == DSI_NO_ROW_COUNT ? -1 : static_cast<SQLLEN>(n);
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::MoreResults()
{
    RequireNotNeedingData();
    // A statement not executed, or one without results, gives SQL_NO_DATA without an error.
    if (!m_executed || !m_results || m_state == StmtState::Allocated || m_state == StmtState::Prepared)
        return SQL_NO_DATA;
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    // The current cursor is closed before moving on; past the last result the statement goes idle.
    CloseOpenCursor();
    if (m_results->Next()) {
        EnterCurrentResult();
        return SQL_SUCCESS;
    }
    ReturnToIdle();
    return SQL_NO_DATA;
}

SQLRETURN ODBCStatement::CloseCursor()
{
    RequireNotNeedingData();
    // Closing without an open cursor is an invalid cursor state error, unlike SQL_CLOSE below,
    // which ignores it.
    if (m_state != StmtState::Cursor && m_state != StmtState::Fetched)
        RaiseKitError(DIAG_INVALID_CURSOR_STATE, "NoCursor");
    std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
    CloseOpenCursor();
    return ReturnToIdle();
}

SQLRETURN ODBCStatement::FreeStmt(SQLUSMALLINT option)
{
    switch (option) {
    case SQL_CLOSE:
        RequireNotNeedingData();
        // SQL_CLOSE with no cursor does nothing and succeeds.
        if (m_state == StmtState::Cursor || m_state == StmtState::Fetched || m_state == StmtState::Executed) {
            std::lock_guard<std::recursive_mutex> connLock(m_parent->GetLock());
            CloseOpenCursor();
            ReturnToIdle();
        }
        return SQL_SUCCESS;
    case SQL_UNBIND:
        // Unbinding drops every record of the ARD in use, whether implicit or explicit.
        m_ard->SetCount(0);
        return SQL_SUCCESS;
    case SQL_RESET_PARAMS:
        RequireNotNeedingData();
        // Drops the parameter bindings of the current APD and of the IPD.
        m_apd->SetCount(0);
        m_ipd.SetCount(0);
        return SQL_SUCCESS;
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(option))});
    }
}

// ---- attributes --------------------------------------------------------------------

void ODBCStatement::UseDescriptor(ODBCDescriptor*& slot, ODBCDescriptor* implicit, SQLPOINTER value, DescKind kind)
{
    // A null value means the implicit descriptor. Validate gives null for anything that is not a
    // descriptor handle.
    ODBCDescriptor* d = value ? ODBCDescriptor::Validate(value) : implicit;
    if (!d)
        RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                      {simba_wstring("descriptor handle"), simba_wstring("not a descriptor")});
    if (d != implicit) {
        // An explicit descriptor must be one the application allocated, on this connection.
        if (d->IsImplicit())
            RaiseKitError(DIAG_INVALID_USE_OF_AUTO_DESC, "AutoDescriptor");
        if (&d->GetConnection() != m_parent)
            RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                          {simba_wstring("descriptor handle"), simba_wstring("of another connection")});
        d->SetKindForUse(kind);
    }
    // The statement leaves the old descriptor's users before being recorded under the new one, so
    // one slot is never listed under two descriptors.
    Unuse(slot, this);
    slot = d;
    if (d != implicit) {
        std::lock_guard<std::mutex> lock(UsersLock());
        Users()[d].insert(this);
    }
}

SQLRETURN ODBCStatement::SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    // Integer attributes arrive in the pointer itself.
    const SQLULEN v = reinterpret_cast<SQLULEN>(value);
    // Posts a value-changed warning and lets the call succeed with the kit's fixed value.
    auto changed = [&](const char* what) {
        GetDiagnostics().Post(ErrorException(DIAG_OPT_VAL_CHANGED, KIT_ODBC_COMPONENT,
                                             simba_wstring("OptionValueChanged"), {simba_wstring(what)}));
    };
    auto invalid = [&](const char* name) {
        RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue", {simba_wstring(name), simba_wstring(std::to_string(v))});
    };
    switch (attribute) {
    // The cursor is forward-only and read-only. Other requests succeed with a warning, and GetAttr
    // keeps reporting the fixed values.
    case SQL_ATTR_CURSOR_TYPE:
        if (v != SQL_CURSOR_FORWARD_ONLY)
            changed("SQL_ATTR_CURSOR_TYPE is SQL_CURSOR_FORWARD_ONLY");
        return SQL_SUCCESS;
    case SQL_ATTR_CONCURRENCY:
        if (v != SQL_CONCUR_READ_ONLY)
            changed("SQL_ATTR_CONCURRENCY is SQL_CONCUR_READ_ONLY");
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SCROLLABLE:
        if (v != SQL_NONSCROLLABLE)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl", {simba_wstring("scrollable cursors")});
        return SQL_SUCCESS;
    case SQL_ATTR_CURSOR_SENSITIVITY:
        if (v == SQL_SENSITIVE)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl", {simba_wstring("sensitive cursors")});
        return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_ENABLE:
        if (v != SQL_ASYNC_ENABLE_OFF && v != SQL_ASYNC_ENABLE_ON)
            invalid("SQL_ATTR_ASYNC_ENABLE");
        m_asyncEnabled.store(v == SQL_ASYNC_ENABLE_ON);
        return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_STMT_EVENT:
        // Notification needs the driver manager's completion callback, which unixODBC does not give.
        RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl",
                      {simba_wstring("asynchronous notification (SQL_ATTR_ASYNC_STMT_EVENT)")});
    case SQL_ATTR_USE_BOOKMARKS:
        if (v != SQL_UB_OFF)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl", {simba_wstring("bookmarks")});
        return SQL_SUCCESS;
    case SQL_ATTR_RETRIEVE_DATA:
        if (v != SQL_RD_ON)
            changed("SQL_ATTR_RETRIEVE_DATA is SQL_RD_ON");
        return SQL_SUCCESS;
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_KEYSET_SIZE:
        if (v != 0)
            changed("the cursor is forward-only");
        return SQL_SUCCESS;
    case SQL_ATTR_MAX_LENGTH:
        if (v != 0)
            changed("SQL_ATTR_MAX_LENGTH is 0");
        return SQL_SUCCESS;
    // These values are stored without checks and returned as they are by GetAttr.
    case SQL_ATTR_MAX_ROWS: m_maxRows = v; return SQL_SUCCESS;
    case SQL_ATTR_QUERY_TIMEOUT: m_queryTimeout = v; return SQL_SUCCESS;
    case SQL_ATTR_NOSCAN: m_noScan = v; return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID: m_metadataId = v; return SQL_SUCCESS;
    case SQL_ATTR_ENABLE_AUTO_IPD: m_enableAutoIpd = v; return SQL_SUCCESS;
    // Zero is refused for the row and parameter set sizes.
    case SQL_ROWSET_SIZE:
        if (v == 0)
            invalid("SQL_ROWSET_SIZE");
        m_rowsetSize = v;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_ARRAY_SIZE:
        if (v == 0)
            invalid("SQL_ATTR_ROW_ARRAY_SIZE");
        // Row attributes go to the ARD in use, which may be an explicit descriptor shared with
        // other statements; the parameter attributes below go to the APD in the same way.
        m_ard->arraySize = v;
        return SQL_SUCCESS;
    case SQL_ATTR_ROW_STATUS_PTR: m_ird.arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROWS_FETCHED_PTR: m_ird.rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_TYPE: m_ard->bindType = static_cast<SQLINTEGER>(v); return SQL_SUCCESS;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: m_ard->bindOffsetPtr = static_cast<SQLLEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_ROW_OPERATION_PTR: m_ard->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMSET_SIZE:
        if (v == 0)
            invalid("SQL_ATTR_PARAMSET_SIZE");
        m_apd->arraySize = v;
        return SQL_SUCCESS;
    case SQL_ATTR_PARAM_STATUS_PTR: m_ipd.arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: m_ipd.rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_TYPE: m_apd->bindType = static_cast<SQLINTEGER>(v); return SQL_SUCCESS;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: m_apd->bindOffsetPtr = static_cast<SQLLEN*>(value); return SQL_SUCCESS;
    case SQL_ATTR_PARAM_OPERATION_PTR: m_apd->arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_ATTR_APP_ROW_DESC: UseDescriptor(m_ard, &m_implicitArd, value, DescKind::ARD); return SQL_SUCCESS;
    case SQL_ATTR_APP_PARAM_DESC: UseDescriptor(m_apd, &m_implicitApd, value, DescKind::APD); return SQL_SUCCESS;
    // Implicit descriptors cannot be replaced.
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
        RaiseKitError(DIAG_INVALID_USE_OF_AUTO_DESC, "AutoDescriptor");
    // The row number can only be read.
    case SQL_ATTR_ROW_NUMBER:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
}

SQLRETURN ODBCStatement::GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* length)
{
    // Each attribute answers either a number or a pointer, and the flag selects which one is
    // written and which length is reported.
    SQLULEN n = 0;
    SQLPOINTER p = nullptr;
    bool isPointer = false;
    switch (attribute) {
    case SQL_ATTR_CURSOR_TYPE: n = SQL_CURSOR_FORWARD_ONLY; break;
    case SQL_ATTR_CONCURRENCY: n = SQL_CONCUR_READ_ONLY; break;
    case SQL_ATTR_CURSOR_SCROLLABLE: n = SQL_NONSCROLLABLE; break;
    case SQL_ATTR_CURSOR_SENSITIVITY: n = SQL_UNSPECIFIED; break;
    case SQL_ATTR_ASYNC_ENABLE: n = IsAsyncEnabled() ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF; break;
    case SQL_ATTR_USE_BOOKMARKS: n = SQL_UB_OFF; break;
    case SQL_ATTR_RETRIEVE_DATA: n = SQL_RD_ON; break;
    case SQL_ATTR_SIMULATE_CURSOR: n = SQL_SC_NON_UNIQUE; break;
    case SQL_ATTR_KEYSET_SIZE: n = 0; break;
    case SQL_ATTR_MAX_LENGTH: n = 0; break;
    case SQL_ATTR_MAX_ROWS: n = m_maxRows; break;
    case SQL_ATTR_QUERY_TIMEOUT: n = m_queryTimeout; break;
    case SQL_ATTR_NOSCAN: n = m_noScan; break;
    case SQL_ATTR_METADATA_ID: n = m_metadataId; break;
    case SQL_ATTR_ENABLE_AUTO_IPD: n = m_enableAutoIpd; break;
    case SQL_ROWSET_SIZE: n = m_rowsetSize; break;
    case SQL_ATTR_ROW_ARRAY_SIZE: n = m_ard->arraySize; break;
    case SQL_ATTR_ROW_BIND_TYPE: n = static_cast<SQLULEN>(m_ard->bindType); break;
    case SQL_ATTR_PARAMSET_SIZE: n = m_apd->arraySize; break;
    case SQL_ATTR_PARAM_BIND_TYPE: n = static_cast<SQLULEN>(m_apd->bindType); break;
    case SQL_ATTR_ROW_NUMBER:
        // Only a statement that has fetched has a current row number.
        if (m_state != StmtState::Fetched)
            RaiseKitError(DIAG_INVALID_CURSOR_STATE, "NoCursor");
        n = m_rowNumber;
        break;
    case SQL_ATTR_ROW_STATUS_PTR: isPointer = true; p = m_ird.arrayStatusPtr; break;
    case SQL_ATTR_ROWS_FETCHED_PTR: isPointer = true; p = m_ird.rowsProcessedPtr; break;
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: isPointer = true; p = m_ard->bindOffsetPtr; break;
    case SQL_ATTR_ROW_OPERATION_PTR: isPointer = true; p = m_ard->arrayStatusPtr; break;
    case SQL_ATTR_PARAM_STATUS_PTR: isPointer = true; p = m_ipd.arrayStatusPtr; break;
    case SQL_ATTR_PARAMS_PROCESSED_PTR: isPointer = true; p = m_ipd.rowsProcessedPtr; break;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: isPointer = true; p = m_apd->bindOffsetPtr; break;
    case SQL_ATTR_PARAM_OPERATION_PTR: isPointer = true; p = m_apd->arrayStatusPtr; break;
    case SQL_ATTR_APP_ROW_DESC: isPointer = true; p = m_ard->ToRaw(); break;
    case SQL_ATTR_APP_PARAM_DESC: isPointer = true; p = m_apd->ToRaw(); break;
    case SQL_ATTR_IMP_ROW_DESC: isPointer = true; p = m_ird.ToRaw(); break;
    case SQL_ATTR_IMP_PARAM_DESC: isPointer = true; p = m_ipd.ToRaw(); break;
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
    // With no buffer, only the length is reported.
    if (value) {
        if (isPointer)
            *static_cast<SQLPOINTER*>(value) = p;
        else
            *static_cast<SQLULEN*>(value) = n;
    }
    StoreLength(length, isPointer ? sizeof(SQLPOINTER) : sizeof(SQLULEN));
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::SetCursorName(const simba_wstring& name)
{
    RequireNoCursor();
    const std::string n = name.GetAsUTF8();
    // Names are measured in UTF-8 bytes, and an empty name or one over 128 bytes is refused. Names
    // starting with SQL_CUR or SQLCUR are refused too, as that prefix marks generated names.
    if (n.empty() || n.size() > 128 || n.compare(0, 7, "SQL_CUR") == 0 || n.compare(0, 6, "SQLCUR") == 0)
        RaiseKitError(DIAG_INVALID_CURSOR_NAME, "InvalidCursorName", {name});
    m_cursorName = name;
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::GetCursorName(const TextOut& out, SQLSMALLINT* length)
{
    // The name can be read in any state, including the generated default set at construction.
    const SQLLEN full = WriteOutText(*this, m_cursorName, out);
    StoreLength(length, full);
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
