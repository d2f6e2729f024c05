// Win32-style event objects on POSIX threads, and the library's tagged HANDLE
// (a thread or an event) with WaitForSingleObject.
//
// An event is a mutex, a condition variable and a signalled flag. An
// auto-reset event releases one waiter per signal (a signal with nobody
// waiting stays until the next wait consumes it); a manual-reset event
// releases every waiter and stays signalled until it is reset. Set, reset and
// wait may be called from any thread on the same event at the same time.
#pragma once

#include <cstdint>
#include <pthread.h>

#include "drdalib/dtypes.h"

namespace neosmart {

struct neosmart_event_t_;
typedef neosmart_event_t_* neosmart_event_t;

// Wait count that never runs out.
const uint64_t WAIT_INFINITE = UINT64_MAX;

// A new event; nullptr when memory runs out.
neosmart_event_t CreateEvent(bool manualReset = false, bool initialState = false);
// Signals the event. 0, or EINVAL for a null event.
int SetEvent(neosmart_event_t event);
// Clears the signal. 0, or EINVAL for a null event.
int ResetEvent(neosmart_event_t event);
// 0 once the event is signalled (consuming the signal of an auto-reset event),
// ETIMEDOUT when `milliseconds` pass first, EINVAL for a null event. 0 ms tests
// without waiting; WAIT_INFINITE waits without limit.
int WaitForEvent(neosmart_event_t event, uint64_t milliseconds = WAIT_INFINITE);
// Frees the event. Nobody may wait on it any more.
int DestroyEvent(neosmart_event_t event);

} // namespace neosmart

// The tagged handle of the library: a thread (type 1) or an event (type 2).
enum {
    HANDLE_TYPE_NONE = 0,
    HANDLE_TYPE_THREAD = 1,
    HANDLE_TYPE_EVENT = 2
};

struct _handle_t {
    int type;
    pthread_t _threadH;                // type 1
    bool _joined;                      // type 1: already joined
    neosmart::neosmart_event_t _eventH; // type 2
};
typedef _handle_t* HANDLE;

// The 32-bit wait count every caller passes to wait without limit.
const DWORD INFINITE = 0xFFFFFFFFu;

// Results of WaitForSingleObject.
const DWORD WAIT_OBJECT_0 = 0;
const DWORD WAIT_TIMEOUT = 0x102;
const DWORD WAIT_FAILED = 0xFFFFFFFFu;

// The event wait count of a 32-bit count: INFINITE becomes the unbounded
// wait (it is not a 49.7-day timeout); every other count is unchanged.
uint64_t WaitCountForEvent(DWORD dwMilliseconds);

// A new event handle; nullptr when the event cannot be made.
HANDLE CreateEventHandle(bool manualReset, bool initialState);
// A handle on a running, joinable thread.
HANDLE CreateThreadHandle(pthread_t thread);
// Frees the handle: destroys its event, or detaches a thread never joined.
void CloseHandle(HANDLE hHandle);

// Joins a thread (type 1; its exit value ignored; a thread already joined
// answers at once) or waits for an event (type 2). WAIT_OBJECT_0 on success,
// WAIT_TIMEOUT when an event wait runs out, WAIT_FAILED for a null handle or
// any other type (returned at once). A thread handle must be waited on by one
// thread only.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Set or reset the event of a handle; nothing unless its type is 2.
void SetEvent(HANDLE hHandle);
void ResetEvent(HANDLE hHandle);
