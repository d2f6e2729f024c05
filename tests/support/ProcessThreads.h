// Counting the process's threads, for tests that check a pool or a reader
// leaves none behind. Header-only: used by unit and live tests alike.
#pragma once

#include <dirent.h>

#include <chrono>
#include <thread>

namespace tavlor_test {

inline int ThreadsOfProcess()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        closedir(d);
    }
    return n;
}

// The thread count once it reaches `expected`, or after five seconds: a
// joined thread can stay listed under /proc for a moment after the join.
inline int ThreadsOfProcessSettlingAt(int expected)
{
    int n = ThreadsOfProcess();
    for (int i = 0; i < 500 && n != expected; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = ThreadsOfProcess();
    }
    return n;
}

} // namespace tavlor_test
