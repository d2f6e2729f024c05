#include "kit/support/SimbaTrace.h"

#include <cstdarg>
#include <cstdio>
#include <pthread.h>

#include <vector>

std::atomic<int> simba_trace_mode(0);

namespace Simba {
namespace Support {

namespace {

// Statically initialised and never destroyed: a logger may be deleted by
// another static's destructor while the library unloads, after this file's
// objects would have been destroyed.
pthread_rwlock_t g_sinkLock = PTHREAD_RWLOCK_INITIALIZER;
ITraceSink* g_sink = nullptr;

struct ReadLock {
    ReadLock() { ::pthread_rwlock_rdlock(&g_sinkLock); }
    ~ReadLock() { ::pthread_rwlock_unlock(&g_sinkLock); }
};

struct WriteLock {
    WriteLock() { ::pthread_rwlock_wrlock(&g_sinkLock); }
    ~WriteLock() { ::pthread_rwlock_unlock(&g_sinkLock); }
};

} // namespace

bool InstallTraceSink(ITraceSink* sink)
{
    WriteLock g;
    if (g_sink != nullptr || sink == nullptr)
        return false;
    g_sink = sink;
    return true;
}

void RemoveTraceSink(ITraceSink* sink)
{
    WriteLock g;
    if (g_sink == sink)
        g_sink = nullptr;
}

} // namespace Support
} // namespace Simba

namespace {

// printf-style formatting into `out`; false when formatting or memory failed.
bool FormatV(std::string& out, const char* fmt, va_list args) noexcept
{
    try {
        char small[512];
        va_list copy;
        va_copy(copy, args);
        int n = std::vsnprintf(small, sizeof small, fmt, copy);
        va_end(copy);
        if (n < 0)
            return false;
        if (static_cast<size_t>(n) < sizeof small) {
            out.assign(small, static_cast<size_t>(n));
            return true;
        }
        std::vector<char> big(static_cast<size_t>(n) + 1);
        std::vsnprintf(big.data(), big.size(), fmt, args);
        out.assign(big.data(), static_cast<size_t>(n));
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

void simba_trace(int level, const char* fn, const char* file, int line, const char* fmt, ...)
{
    int mode = simba_trace_mode.load(std::memory_order_relaxed);
    if (mode == 0 || level > mode || fmt == nullptr)
        return;
    std::string text;
    va_list args;
    va_start(args, fmt);
    bool ok = FormatV(text, fmt, args);
    va_end(args);
    if (!ok)
        return;
    try {
        Simba::Support::ReadLock g;
        if (Simba::Support::g_sink)
            Simba::Support::g_sink->WriteTraceRecord(level, fn ? fn : "", file ? file : "", line, text);
    } catch (...) {
        // Tracing never fails its caller.
    }
}
