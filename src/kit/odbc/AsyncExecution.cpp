// Asynchronous execution of statement calls (SQL_ATTR_ASYNC_ENABLE, polling):
// the first call checks its arguments and hands the work to a pool thread,
// which takes the statement's lock (and the connection's, where the work
// talks to the server) exactly as a synchronous call would; polls of the same
// function answer SQL_STILL_EXECUTING until the work has ended, then its
// return code and diagnostics. Any other call meanwhile answers HY010.
#include "kit/odbc/Statement.h"

#include "kit/conv/SqlToCConverter.h"
#include "kit/odbc/AsyncPool.h"
#include "kit/odbc/EntryCommon.h"

#include <cstring>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

namespace {

ErrorException AsyncBusyError()
{
    return ErrorException(DIAG_FUNC_SEQ_ERR, KIT_ODBC_COMPONENT, simba_wstring("AsyncBusy"));
}

} // namespace

bool ODBCStatement::AnswerWhileAsync(SQLSMALLINT function, void* const* outs, size_t count, SQLRETURN& rc)
{
    if (!IsAsyncPending())
        return false;
    std::lock_guard<std::mutex> lock(m_asyncLock);
    if (!m_async)
        return false;
    Diagnostics& visible = OwnDiagnostics();
    visible.Clear();
    if (function == 0 || function != m_async->function) {
        try {
            // The handle's own area: a running call posts to its own.
            visible.Post(AsyncBusyError());
        } catch (...) {
            // Out of memory while recording: the return code still tells.
        }
        rc = SQL_ERROR;
        visible.SetReturnCode(rc);
        return true;
    }
    std::shared_ptr<AsyncCall> call = m_async;
    {
        std::lock_guard<std::mutex> callLock(call->lock);
        if (!call->done) {
            rc = SQL_STILL_EXECUTING;
            visible.SetReturnCode(rc);
            return true;
        }
    }
    // The work has ended and released the statement: hand out what it left.
    for (size_t i = 0; i < count && i < call->copies.size(); ++i)
        if (outs[i] && !call->copies[i].empty())
            std::memcpy(outs[i], call->copies[i].data(), call->copies[i].size());
    visible = std::move(call->diag);
    rc = call->rc;
    visible.SetReturnCode(rc);
    m_async.reset();
    m_asyncCancel.store(false);
    m_asyncPending.store(false, std::memory_order_release);
    return true;
}

std::shared_ptr<AsyncCall> ODBCStatement::StartAsync(SQLSMALLINT function, AsyncCall::Work work, void* const* outs,
                                                     const size_t* sizes, size_t count)
{
    if (IsAsyncPending())
        throw AsyncBusyError(); // another thread's call got in first
    auto call = std::make_shared<AsyncCall>();
    call->function = function;
    call->work = std::move(work);
    call->copies.resize(count);
    call->outs.assign(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        if (!outs[i] || sizes[i] == 0)
            continue;
        // The copy starts as the buffer is, so bytes the work leaves alone come back unchanged.
        const char* from = static_cast<const char*>(outs[i]);
        call->copies[i].assign(from, from + sizes[i]);
        call->outs[i] = call->copies[i].data();
    }
    // The pool thread waits for the statement's lock, which the caller holds until it has answered.
    AsyncPool::Get().Submit([this, call] { RunAsync(call); });
    return call;
}

void ODBCStatement::PublishAsync(const std::shared_ptr<AsyncCall>& call)
{
    std::lock_guard<std::mutex> lock(m_asyncLock);
    m_async = call;
    m_asyncCancel.store(false);
    m_asyncPending.store(true, std::memory_order_release);
}

void ODBCStatement::RunAsync(const std::shared_ptr<AsyncCall>& call)
{
    SQLRETURN rc = SQL_ERROR;
    {
        std::lock_guard<std::recursive_mutex> lock(GetLock());
        bool cancelled;
        {
            std::lock_guard<std::mutex> callLock(call->lock);
            cancelled = call->cancelled;
        }
        SetActiveDiagnostics(&call->diag);
        try {
            if (cancelled)
                RaiseKitError(DIAG_OPERATION_CANCELED, "AsyncCanceled");
            rc = call->work(*this, call->outs.data());
        } catch (...) {
            try {
                PostCurrentException(*this);
            } catch (...) {
                // Out of memory while recording: the return code still tells the failure.
            }
            rc = SQL_ERROR;
        }
        if (rc == SQL_SUCCESS && call->diag.HasRecords())
            rc = SQL_SUCCESS_WITH_INFO;
        call->diag.SetReturnCode(rc);
        SetActiveDiagnostics(nullptr);
        // The work's closure may hold what the statement owned (texts, restrictions): gone before the lock is.
        call->work = nullptr;
    }
    // From here on the statement may be freed at any moment: only the call is touched.
    std::lock_guard<std::mutex> callLock(call->lock);
    call->rc = rc;
    call->done = true;
    call->finished.notify_all();
}

bool ODBCStatement::CancelAsync()
{
    std::lock_guard<std::mutex> lock(m_asyncLock);
    if (!m_async)
        return false;
    std::lock_guard<std::mutex> callLock(m_async->lock);
    if (m_async->done)
        return true; // the result stands; the next poll collects it
    m_async->cancelled = true;
    m_asyncCancel.store(true);
    return true;
}

void ODBCStatement::AbandonAsync()
{
    if (!IsAsyncPending())
        return;
    std::shared_ptr<AsyncCall> call;
    {
        std::lock_guard<std::mutex> lock(m_asyncLock);
        call = m_async;
    }
    if (!call)
        return;
    Cancel();
    {
        std::unique_lock<std::mutex> callLock(call->lock);
        call->finished.wait(callLock, [&] { return call->done; });
    }
    std::lock_guard<std::mutex> lock(m_asyncLock);
    if (m_async == call) {
        m_async.reset();
        m_asyncCancel.store(false);
        m_asyncPending.store(false, std::memory_order_release);
    }
}

bool ODBCStatement::ReadBusyDiagnostics(const std::function<void(Diagnostics&)>& read)
{
    if (!IsAsyncPending())
        return false;
    std::lock_guard<std::mutex> lock(m_asyncLock);
    if (!m_async)
        return false;
    read(OwnDiagnostics());
    return true;
}

SQLLEN ODBCStatement::GetDataExtent(SQLUSMALLINT column, SQLSMALLINT cType, SQLLEN bufferLength)
{
    SQLSMALLINT asked = cType;
    if (cType == SQL_ARD_TYPE) {
        const DescRecord* r = m_ard->Find(static_cast<SQLSMALLINT>(column));
        asked = r ? r->conciseType : SQL_C_DEFAULT;
    }
    if (column >= 1 && column <= m_cells.size() &&
        (asked == SQL_C_DEFAULT || SqlToCConverter::IsKnownCType(asked))) {
        const SQLSMALLINT target = SqlToCConverter::NormalizeCType(asked, m_cells[column - 1].GetMetadata());
        if (const SQLLEN fixed = FixedCTypeSize(target))
            return fixed;
    }
    return bufferLength > 0 ? bufferLength : 0;
}

void ODBCConnection::RequireNoAsyncStatement()
{
    for (ODBCStatement* s : m_statements)
        if (s->IsAsyncPending())
            RaiseKitError(DIAG_FUNC_SEQ_ERR, "AsyncOnConnection");
}

} // namespace ODBC
} // namespace Simba
