/*
 * Runs submitted tasks on one process-wide pool of worker threads. A worker is created only when
 * queued tasks outnumber idle workers and fewer than kMaxThreads exist. Workers share a
 * mutex-guarded queue and wake on a condition variable. Stop sets m_stopping, waits for the
 * workers, which run out the queue before exiting, and then clears the flag so a later Submit can
 * start threads again.
 */
#include "kit/odbc/AsyncPool.h"

namespace Simba {
namespace ODBC {

AsyncPool& AsyncPool::Get()
{
    // Heap-allocated and never deleted, so static destruction never destroys it under running
    // workers.
    static AsyncPool* pool = new AsyncPool();
    return *pool;
}

void AsyncPool::Submit(std::function<void()> task)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.push_back(std::move(task));
    // m_idle counts workers blocked in wait. A new thread is started only when they cannot cover
    // the queue.
    if (m_queue.size() > m_idle && m_threads.size() < kMaxThreads)
        m_threads.emplace_back([this] { Run(); });
    m_wake.notify_one();
}

void AsyncPool::Run()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        ++m_idle;
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        --m_idle;
        // After waking, an empty queue can only mean stopping. Tasks still queued are run first.
        if (m_queue.empty())
            return; // stopping, nothing left to run
        std::function<void()> task = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released while the task runs, so Submit and other workers are not blocked.
        // Clearing the task destroys its closure before relocking.
        lock.unlock();
        task();
        task = nullptr;
        lock.lock();
    }
}

void AsyncPool::Stop()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_threads.empty())
            return;
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    const std::thread::id self = std::this_thread::get_id();
    for (std::thread& t : threads) {
        if (t.get_id() == self)
            t.detach(); // a task that frees the last environment cannot wait for itself
        else
            t.join();
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_stopping = false;
}

size_t AsyncPool::ThreadCount()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_threads.size();
}

} // namespace ODBC
} // namespace Simba
