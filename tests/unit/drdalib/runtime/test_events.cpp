/*
 * Checks an event primitive and a handle layer on top of it. CreateEvent, SetEvent, ResetEvent,
 * WaitForEvent and DestroyEvent answer 0, ETIMEDOUT or EINVAL, with auto-reset events releasing
 * one waiter per signal and manual-reset events releasing every waiter and staying set.
 * WaitForSingleObject on HANDLEs answers WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED for event
 * handles, thread handles and other handles. Every waiting thread is bounded by kSafetyMs.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>
#include <vector>

#include "drdalib/devents.h"

using namespace neosmart;

namespace {

// Bounded so that a broken event fails the test instead of hanging it.
const uint64_t kSafetyMs = 30000;

// Spins until `counter` reaches `value` or every waiter has given up.
void spinUntil(const std::atomic<int>& counter, int value, const std::atomic<int>& finished, int waiters)
{
    // The second condition lets the spin end when a waiter timed out instead of being released;
    // the caller's count check then fails.
    while (counter.load() < value && finished.load() < waiters)
        std::this_thread::yield();
}

} // namespace

TEST(Events, AutoAndManualReset)
{
    // An auto-reset event consumes its signal on the first successful poll, so the second poll
    // times out; a manual-reset event stays set and answers 0 again.
    struct Case {
        bool manual;
        int secondPoll;  // what a second poll after one signal answers
    } cases[] = {{false, ETIMEDOUT}, {true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manual ? "manual" : "auto");
        neosmart_event_t ev = CreateEvent(c.manual, false);
        ASSERT_NE(ev, nullptr);
        EXPECT_EQ(WaitForEvent(ev, 0), ETIMEDOUT);  // starts not signalled
        EXPECT_EQ(SetEvent(ev), 0);
        EXPECT_EQ(SetEvent(ev), 0);                 // signals do not accumulate
        EXPECT_EQ(WaitForEvent(ev, 0), 0);          // signal before wait is kept
        EXPECT_EQ(WaitForEvent(ev, 0), c.secondPoll);
        EXPECT_EQ(ResetEvent(ev), 0);
        EXPECT_EQ(WaitForEvent(ev, 0), ETIMEDOUT);
        EXPECT_EQ(WaitForEvent(ev, 5), ETIMEDOUT);  // a bounded wait runs out
        EXPECT_EQ(DestroyEvent(ev), 0);
    }
    neosmart_event_t initiallySet = CreateEvent(false, true);
    EXPECT_EQ(WaitForEvent(initiallySet, 0), 0);
    DestroyEvent(initiallySet);
    // A default-constructed (null) event is rejected with EINVAL by both calls.
    EXPECT_EQ(SetEvent(neosmart_event_t()), EINVAL);
    EXPECT_EQ(WaitForEvent(neosmart_event_t(), 0), EINVAL);
}

TEST(Events, ManualResetReleasesEveryWaiter)
{
    neosmart_event_t ev = CreateEvent(true, false);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 8; ++i)
        waiters.emplace_back([&] {
            // A waiter that times out is not counted, which leaves released short of 8.
            if (WaitForEvent(ev, kSafetyMs) == 0)
                ++released;
        });
    SetEvent(ev);
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(released.load(), 8);
    EXPECT_EQ(WaitForEvent(ev, 0), 0);  // still signalled
    DestroyEvent(ev);
}

TEST(Events, AutoResetReleasesOneWaiterPerSignal)
{
    const int n = 6;
    neosmart_event_t ev = CreateEvent(false, false);
    std::atomic<int> released{0}, finished{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < n; ++i)
        waiters.emplace_back([&] {
            if (WaitForEvent(ev, kSafetyMs) == 0)
                ++released;
            ++finished;
        });
    // One signal at a time, each followed by a wait for exactly one more release, so every signal
    // is checked to free one waiter.
    for (int i = 1; i <= n; ++i) {
        SetEvent(ev);
        spinUntil(released, i, finished, n);
        EXPECT_EQ(released.load(), i);
    }
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(WaitForEvent(ev, 0), ETIMEDOUT);  // every signal was consumed
    DestroyEvent(ev);
}

TEST(Handles, InfiniteCountWaitsWithoutLimit)
{
    // INFINITE maps to WAIT_INFINITE, while the value just below it passes through unchanged as a
    // 64-bit count.
    EXPECT_EQ(WaitCountForEvent(INFINITE), WAIT_INFINITE);
    EXPECT_EQ(WaitCountForEvent(0xFFFFFFFEu), 0xFFFFFFFEull);
    EXPECT_EQ(WaitCountForEvent(0), 0u);

    HANDLE h = CreateEventHandle(false, false);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    // The handle is signalled from another thread while the main thread is already in the
    // unbounded wait.
    std::thread setter([h] { SetEvent(h); });
    EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // A set followed by a reset leaves the handle unsignalled, so the poll times out.
    SetEvent(h);
    ResetEvent(h);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_TIMEOUT);
    CloseHandle(h);
}

TEST(Handles, ThreadsAndOtherTypes)
{
    static std::atomic<bool> ran{false};
    pthread_t tid;
    ASSERT_EQ(pthread_create(&tid, nullptr, [](void*) -> void* { ran = true; return nullptr; }, nullptr), 0);
    HANDLE th = CreateThreadHandle(tid);
    EXPECT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(ran.load());
    EXPECT_EQ(WaitForSingleObject(th, INFINITE), WAIT_OBJECT_0);  // joined once only
    SetEvent(th);                                                  // no effect on a thread
    CloseHandle(th);

    // A value-initialized _handle_t is expected to fail at once instead of blocking; the SetEvent
    // and ResetEvent calls on it have no result to check.
    _handle_t other{};
    EXPECT_EQ(WaitForSingleObject(&other, INFINITE), WAIT_FAILED);  // returns at once
    SetEvent(&other);
    ResetEvent(&other);
    EXPECT_EQ(WaitForSingleObject(nullptr, INFINITE), WAIT_FAILED);
}
