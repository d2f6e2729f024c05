/*
 * Each event is a mutex, a condition variable and two flags, and the flags are read or written
 * only under that mutex. The HANDLE functions pass event handles to the neosmart functions.
 * WaitForSingleObject first turns the 32-bit count into an event count with WaitCountForEvent,
 * then maps 0 to WAIT_OBJECT_0, ETIMEDOUT to WAIT_TIMEOUT and any other code to WAIT_FAILED.
 * Thread handles record whether they were joined, so CloseHandle detaches only threads nobody
 * joined.
 */
#include "drdalib/devents.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace neosmart {

// Every wait rechecks `signalled` as its predicate, so a spurious wakeup of `cond` never ends a
// wait early.
struct neosmart_event_t_ {
    std::mutex mutex;
    std::condition_variable cond;
    bool manualReset;
    bool signalled;
};

namespace {

// Counts above a century are treated as unbounded, so that the deadline can
// never overflow the steady clock.
const uint64_t MAX_BOUNDED_WAIT_MS = 1000ull * 60 * 60 * 24 * 365 * 100;

} // namespace

neosmart_event_t CreateEvent(bool manualReset, bool initialState)
{
    // With nothrow new, running out of memory yields nullptr instead of throwing; the two flags
    // have no initializers and are set just below.
    neosmart_event_t ev = new (std::nothrow) neosmart_event_t_;
    if (ev == nullptr)
        return nullptr;
    ev->manualReset = manualReset;
    ev->signalled = initialState;
    return ev;
}

int SetEvent(neosmart_event_t event)
{
    if (event == nullptr)
        return EINVAL;
    // Notify while holding the mutex: a waiter cannot return (and its owner
    // destroy the event) before the notification is done.
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = true;
    if (event->manualReset)
        event->cond.notify_all();
    else
        event->cond.notify_one();
    return 0;
}

int ResetEvent(neosmart_event_t event)
{
    if (event == nullptr)
        return EINVAL;
    std::lock_guard<std::mutex> lock(event->mutex);
    event->signalled = false;
    return 0;
}

int WaitForEvent(neosmart_event_t event, uint64_t milliseconds)
{
    if (event == nullptr)
        return EINVAL;
    std::unique_lock<std::mutex> lock(event->mutex);
    auto signalled = [event] { return event->signalled; };
    // For example, a count of 200 years in milliseconds is above MAX_BOUNDED_WAIT_MS, so it waits
    // without a deadline rather than adding it to now().
    if (milliseconds == WAIT_INFINITE || milliseconds > MAX_BOUNDED_WAIT_MS) {
        event->cond.wait(lock, signalled);
    } else if (milliseconds == 0) {
        // Zero only tests the flag under the lock and never blocks; a signalled auto-reset event
        // is still consumed below.
        if (!event->signalled)
            return ETIMEDOUT;
    } else {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        // wait_until with a predicate returns the predicate's value at the deadline, so a signal
        // that lands exactly then still counts as success.
        if (!event->cond.wait_until(lock, deadline, signalled))
            return ETIMEDOUT;
    }
    // The waiter that returns clears an auto-reset signal; together with notify_one this releases
    // one waiter per SetEvent.
    if (!event->manualReset)
        event->signalled = false;
    return 0;
}

int DestroyEvent(neosmart_event_t event)
{
    // Deleting nullptr does nothing, so a null event also returns 0.
    delete event;
    return 0;
}

} // namespace neosmart

uint64_t WaitCountForEvent(DWORD dwMilliseconds)
{
    // For example, 0xFFFFFFFF becomes WAIT_INFINITE, while 5000 stays 5000.
    return dwMilliseconds == INFINITE ? neosmart::WAIT_INFINITE : static_cast<uint64_t>(dwMilliseconds);
}

HANDLE CreateEventHandle(bool manualReset, bool initialState)
{
    neosmart::neosmart_event_t ev = neosmart::CreateEvent(manualReset, initialState);
    if (ev == nullptr)
        return nullptr;
    HANDLE h = new (std::nothrow) _handle_t();
    if (h == nullptr) {
        // The event was already made, so it is freed here when the handle cannot be allocated.
        neosmart::DestroyEvent(ev);
        return nullptr;
    }
    h->type = HANDLE_TYPE_EVENT;
    h->_eventH = ev;
    return h;
}

HANDLE CreateThreadHandle(pthread_t thread)
{
    HANDLE h = new (std::nothrow) _handle_t();
    if (h == nullptr)
        return nullptr;
    h->type = HANDLE_TYPE_THREAD;
    h->_threadH = thread;
    h->_joined = false;
    return h;
}

void CloseHandle(HANDLE hHandle)
{
    if (hHandle == nullptr)
        return;
    if (hHandle->type == HANDLE_TYPE_EVENT)
        neosmart::DestroyEvent(hHandle->_eventH);
    else if (hHandle->type == HANDLE_TYPE_THREAD && !hHandle->_joined)
        pthread_detach(hHandle->_threadH);
    delete hHandle;
}

DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds)
{
    if (hHandle == nullptr)
        return WAIT_FAILED;
    switch (hHandle->type) {
    case HANDLE_TYPE_THREAD:
        // pthread_join runs at most once per handle; later waits answer WAIT_OBJECT_0 at once.
        if (!hHandle->_joined) {
            if (pthread_join(hHandle->_threadH, nullptr) != 0)
                return WAIT_FAILED;
            hHandle->_joined = true;
        }
        return WAIT_OBJECT_0;
    case HANDLE_TYPE_EVENT: {
        int rc = neosmart::WaitForEvent(hHandle->_eventH, WaitCountForEvent(dwMilliseconds));
        if (rc == 0)
            return WAIT_OBJECT_0;
        return rc == ETIMEDOUT ? WAIT_TIMEOUT : WAIT_FAILED;
    }
    default:
        return WAIT_FAILED;
    }
}

void SetEvent(HANDLE hHandle)
{
    if (hHandle != nullptr && hHandle->type == HANDLE_TYPE_EVENT)
        neosmart::SetEvent(hHandle->_eventH);
}

void ResetEvent(HANDLE hHandle)
{
    if (hHandle != nullptr && hHandle->type == HANDLE_TYPE_EVENT)
        neosmart::ResetEvent(hHandle->_eventH);
}
