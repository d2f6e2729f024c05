// The kit's low-level trace: a process-wide switch and a printf-style record
// writer. Records go to the trace sink, which is the driver's file logger
// (DSIFileLogger registers itself; see DSIFileLogger.h). A record is written
// when simba_trace_mode is non-zero and the record's level is at most
// simba_trace_mode, whatever the log level of the logger.
//
//   simba_trace(1, "CreateEnvironment", __FILE__, __LINE__, "Entering function");
#pragma once

#include "kit/support/ILogger.h"

#include <atomic>
#include <string>

// 0: off; otherwise the highest trace level written. Set from the TraceMode
// setting when the driver's log is created; may be changed at any time.
extern std::atomic<int> simba_trace_mode;

void simba_trace(int level, const char* fn, const char* file, int line, const char* fmt, ...)
    SIMBA_PRINTF_FORMAT(5, 6);

namespace Simba {
namespace Support {

// The writer of finished trace records. `record` already names level, file,
// line and function; the sink writes it unconditionally.
class ITraceSink {
public:
    virtual ~ITraceSink() = default;
    virtual void WriteTraceRecord(int level, const char* fn, const char* file, int line, const std::string& text) = 0;
};

// Installs `sink` when none is installed (first wins); returns whether it was installed.
bool InstallTraceSink(ITraceSink* sink);
// Removes `sink` when it is the installed one; waits for writers using it to finish.
void RemoveTraceSink(ITraceSink* sink);

} // namespace Support
} // namespace Simba
