// The driver's version, defined once by the build (the project version,
// "major.minor.patch").
#pragma once

#include <string>

namespace Simba {
namespace Support {

// The version as the build gives it, for example "0.1.0".
const char* DriverVersion();

// The version in ODBC's "##.##.####" form, for example "00.01.0000".
std::string DriverVersionOdbc();

} // namespace Support
} // namespace Simba
