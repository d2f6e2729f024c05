// The statement's reader thread: the connection's idle reader threads, the read loop (CNTQRY until the end of the data, then CLSQRY
// and, in auto-commit mode, RDBCMM), its bounded read-ahead, and the ways a
// read ends: normally, stopped by the statement itself (prepare, execute,
// close), cancelled by the user, or aborted on an error.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <vector>
#include <pthread.h>

#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"

namespace drda {

size_t DRDA_Interface::idleReaders() const { return __readers ? __readers->idle() : 0; }

bool DRDA_Statement::startReader(std::shared_ptr<ReaderPool> readers)
{
    __readers = std::move(readers);
    __reader = __readers->attach(this);
    return __reader != nullptr;
}

// One reader thread: it serves one statement at a time, from attach to
// detach, and runs that statement's reads as they are handed over. The
// thread waits on its own condition, not on the statement, so a statement
// that closes while no read runs lets go of it without waking it.
struct ReaderWorker {
    pthread_t thread;
    std::mutex lock;
    std::condition_variable cv;
    DRDA_Statement* statement = nullptr; // set by attach, cleared by detach
    bool work = false;                   // a read handed over and not yet taken up
    bool running = false;                // the thread is in the statement's read
    bool exit = false;
};

ReaderPool::~ReaderPool()
{
    // Every statement has given its thread back (each holds the set).
    for (ReaderWorker* w : __idle)
        end(w);
}

void* ReaderPool::run(void* lp)
{
    ReaderWorker* w = static_cast<ReaderWorker*>(lp);
    std::unique_lock<std::mutex> lk(w->lock);
    for (;;) {
        w->cv.wait(lk, [w] { return w->work || w->exit; });
        if (!w->work)
            return nullptr;
        w->work = false;
        w->running = true;
        DRDA_Statement* st = w->statement;
        lk.unlock();
        DRDA_Statement::QryReadThread(st);
        lk.lock();
        w->running = false;
        w->cv.notify_all();
    }
}

void ReaderPool::end(ReaderWorker* w)
{
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->exit = true;
    }
    w->cv.notify_all();
    pthread_join(w->thread, nullptr);
    delete w;
}

ReaderWorker* ReaderPool::attach(DRDA_Statement* st)
{
    ReaderWorker* w = nullptr;
    {
        std::lock_guard<std::mutex> g(__lock);
        if (!__idle.empty()) {
            w = __idle.back();
            __idle.pop_back();
        }
    }
    if (w) {
        std::lock_guard<std::mutex> g(w->lock);
        w->statement = st;
        return w;
    }
    w = new (std::nothrow) ReaderWorker;
    if (!w)
        return nullptr;
    w->statement = st;
    if (pthread_create(&w->thread, nullptr, &ReaderPool::run, w) != 0) {
        delete w;
        return nullptr;
    }
    return w;
}

void ReaderPool::post(ReaderWorker* w)
{
    {
        std::lock_guard<std::mutex> g(w->lock);
        w->work = true;
    }
    w->cv.notify_all();
}

void ReaderPool::detach(ReaderWorker* w)
{
    {
        std::unique_lock<std::mutex> lk(w->lock);
        w->cv.wait(lk, [w] { return !w->work && !w->running; });
        w->statement = nullptr;
    }
    {
        std::lock_guard<std::mutex> g(__lock);
        if (__idle.size() < MAX_IDLE) {
            __idle.push_back(w);
            return;
        }
    }
    end(w);
}

size_t ReaderPool::idle() const
{
    std::lock_guard<std::mutex> g(__lock);
    return __idle.size();
}

void* DRDA_Statement::QryReadThread(void* lp)
{
    DRDA_Statement* st = static_cast<DRDA_Statement*>(lp);
    // Work handed over is done even when a stop is already asked for, so a
    // close right after a hand-off still closes and commits the query.
    if (st->__workPending.exchange(false))
        st->runRead();
    return nullptr;
}

void DRDA_Statement::setReadAhead(size_t high, size_t low)
{
    std::lock_guard<std::mutex> g(__ctlLock);
    __readAheadHigh = high;
    __readAheadLow = low < high ? low : high;
}

void DRDA_Statement::handOff()
{
    {
        std::lock_guard<std::mutex> g(__ctlLock);
        __readBusy = true;
    }
    __qryReadValid = true;
    __workPending = true;
    __readers->post(__reader);
}

void DRDA_Statement::stopRead()
{
    std::unique_lock<std::mutex> lk(__ctlLock);
    if (!__readBusy)
        return;
    __stopRead = true;
    __ctlCv.notify_all();
    __ctlCv.wait(lk, [this] { return !__readBusy; });
    __stopRead = false;
}

void DRDA_Statement::pauseForConsumer()
{
    size_t high, low;
    {
        std::lock_guard<std::mutex> g(__ctlLock);
        high = __readAheadHigh;
        low = __readAheadLow;
    }
    if (__rset.unconsumedBytes() <= high || __rset.consumerWaiting())
        return;
    DRDA_LOG_TRACE(__logger, "section %u: read-ahead paused at %zu bytes", __pkgsn, __rset.unconsumedBytes());
    // The consumer's take-in and its waits for bytes notify __ctlCv (the
    // result set's consumer listener), as do stop and cancel. The bounded
    // wait is only a safety net.
    std::unique_lock<std::mutex> lk(__ctlLock);
    while (!stopRequested() && __rset.unconsumedBytes() > low && !__rset.consumerWaiting())
        __ctlCv.wait_for(lk, std::chrono::milliseconds(100));
    DRDA_LOG_TRACE(__logger, "section %u: read-ahead resumed", __pkgsn);
}

void DRDA_Statement::runRead()
{
    try {
        read();
    } catch (const std::exception& e) {
        DRDA_LOG_DEBUG(__logger, "section %u: read aborted: %s", __pkgsn, e.what());
        recordFailure(SQLSTATE_GENERAL, std::string("The query could not be read: ") + e.what());
        try {
            __openquery = false;
            __rset.finalize(true);
        } catch (...) {
        }
    } catch (...) {
        recordFailure(SQLSTATE_GENERAL, "The query could not be read");
        try {
            __openquery = false;
            __rset.finalize(true);
        } catch (...) {
        }
    }
    std::lock_guard<std::mutex> g(__ctlLock);
    __readBusy = false;
    __ctlCv.notify_all();
}

bool DRDA_Statement::read()
{
    USHORT rqscrr = 1;
    bool moredata = true;
    while (moredata) {
        // A CNTQRY already sent has its reply read, whatever comes.
        if (!__ahead) {
            if (stopRequested())
                break;
            pauseForConsumer();
            if (stopRequested())
                break;
        }
        if (!continueQuery(rqscrr, moredata, true)) {
            DRDA_LOG_DEBUG(__logger, "section %u: read aborted by the server's reply", __pkgsn);
            dropReadAhead();
            abortRead(rqscrr);
            return false;
        }
    }
    // The data ended in a block that had the next one asked for: the
    // server's answer to that request (it has no query open) is dropped.
    dropReadAhead();
    if (moredata && __canceled.load() && !__stopRead.load())
        recordFailure(SQLSTATE_CANCELED, "Operation canceled");
    DRDA_LOG_TRACE(__logger, "section %u: read ends after %u requests%s", __pkgsn, rqscrr - 1u,
                   moredata ? " (stopped)" : "");
    finishRead(rqscrr);
    return true;
}

void DRDA_Statement::finishRead(USHORT rqscrr)
{
    if (__openquery) {
        __openquery = false;
        closeQuery(rqscrr++, __qryInsId);
    }
    bool committed = true;
    if (__autoCommit)
        committed = commitExchange(rqscrr++);
    if (committed)
        __rset.finalize(false);
    else
        __rset.finalize(false, true);
}

void DRDA_Statement::abortRead(USHORT rqscrr)
{
    // The rows are dropped; the query is closed (its error ignored) and, in
    // auto-commit mode, the unit of work ended, so no lock stays held.
    if (!__dnet.broken()) {
        if (__openquery)
            closeQuery(rqscrr++, __qryInsId);
        if (__autoCommit)
            commitExchange(rqscrr++);
    }
    __openquery = false;
    __rset.finalize(true);
}

void DRDA_Statement::close()
{
    stopRead();
    __qryReadValid = false;
    if (__reader)
        __readers->detach(__reader);
    delete this;
}

} // namespace drda
