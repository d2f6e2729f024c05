/*
 * Returns the version string the build defines and reformats it into ODBC's zero-padded form. The
 * build stops with an error when the version macro is missing.
 */
#include "kit/support/DriverVersion.h"

#include <cstdio>
#include <cstdlib>

#ifndef TAVLOR_DRIVER_VERSION
#error "the build defines TAVLOR_DRIVER_VERSION"
#endif

namespace Simba {
namespace Support {

const char* DriverVersion()
{
    return TAVLOR_DRIVER_VERSION;
}

std::string DriverVersionOdbc()
{
    unsigned parts[3] = {0, 0, 0};
    const char* p = DriverVersion();
    for (int i = 0; i < 3 && *p; ++i) {
        char* end = nullptr;
        parts[i] = static_cast<unsigned>(std::strtoul(p, &end, 10));
        p = (*end == '.') ? end + 1 : end;
    }
    char out[32];
    // Each part is reduced modulo its field width, and a part that is missing stays 0. For
    // example, "1.2.3" gives "01.02.0003" and "7" gives "07.00.0000".
    std::snprintf(out, sizeof out, "%02u.%02u.%04u", parts[0] % 100, parts[1] % 100, parts[2] % 10000);
    return out;
}

} // namespace Support
} // namespace Simba
