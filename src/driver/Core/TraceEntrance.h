// Entrance logging of the driver's object-level operations: a low-level trace
// record when the kit's trace switch is on, then "Entering function" in the
// driver log at LOG_TRACE.
#pragma once

#include "kit/support/ILogger.h"
#include "kit/support/SimbaTrace.h"

#define TAVLOR_LOG_ENTRANCE(log, cls, fn)                                                         \
    do {                                                                                         \
        if (simba_trace_mode.load(std::memory_order_relaxed))                                    \
            simba_trace(1, fn, __FILE__, __LINE__, "Entering function");                         \
        Simba::Support::ILogger* tavlorLog_ = (log);                                             \
        if (tavlorLog_ && tavlorLog_->GetLogLevel() > Simba::Support::LOG_DEBUG)                 \
            tavlorLog_->LogFunctionEntrance("Tavlor", cls, fn);                                   \
    } while (0)
