/*
 * Keeps the process-wide wide-text unit size, 2 until set; SetAppWideUnit stores 4 only for 4,
 * else 2.
 */
#include "kit/support/AppWideText.h"

#include <atomic>

namespace Simba {
namespace Support {

namespace {
std::atomic<size_t> g_unit(2);
}

size_t AppWideUnit()
{
    return g_unit.load(std::memory_order_relaxed);
}

void SetAppWideUnit(size_t bytes)
{
    g_unit.store(bytes == 4 ? 4 : 2, std::memory_order_relaxed);
}

} // namespace Support
} // namespace Simba
