// The kit's pool of threads for asynchronous statement calls. Threads start
// on demand, up to a bound; a call that finds them all busy waits in the
// queue. Stop() ends every thread: when the last environment is freed and
// when the library is unloaded.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace Simba {
namespace ODBC {

class AsyncPool {
public:
    static constexpr size_t kMaxThreads = 16;

    // The process's pool (never destroyed; its threads end with Stop()).
    static AsyncPool& Get();

    // Queues `task`; a thread is started when none is free to take it.
    void Submit(std::function<void()> task);
    // Ends every thread after the tasks already queued have run, and waits
    // for them. A later Submit starts threads again.
    void Stop();
    // The threads running now.
    size_t ThreadCount();

private:
    AsyncPool() = default;
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stopping = false;
};

} // namespace ODBC
} // namespace Simba
