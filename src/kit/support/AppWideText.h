// The representation of the application's wide text: SQLWCHAR arguments of the
// W entry points and SQL_C_WCHAR data in application buffers. unixODBC passes
// 2-byte UTF-16 units; iODBC passes its 4-byte wchar_t (UCS-4). The kit keeps
// one representation inside (UTF-16 and UTF-8) and converts where application
// memory is read or written. The form is learnt at run time from the driver
// manager that loads the library (kit/odbc/DriverManager.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace Simba {
namespace Support {

// Bytes per unit of application wide text: 2 (UTF-16) or 4 (UCS-4).
size_t AppWideUnit();
void SetAppWideUnit(size_t bytes);

// Reads unit `index` of application wide text at `base` as a code unit
// (UTF-16) or code point (UCS-4).
inline char32_t LoadAppWideUnit(const void* base, size_t index, size_t unit)
{
    const unsigned char* p = static_cast<const unsigned char*>(base) + index * unit;
    if (unit == 4) {
        uint32_t v;
        __builtin_memcpy(&v, p, 4);
        return static_cast<char32_t>(v);
    }
    uint16_t v;
    __builtin_memcpy(&v, p, 2);
    return static_cast<char32_t>(v);
}

// Writes a code unit (UTF-16) or code point (UCS-4) as unit `index`.
inline void StoreAppWideUnit(void* base, size_t index, char32_t value, size_t unit)
{
    unsigned char* p = static_cast<unsigned char*>(base) + index * unit;
    if (unit == 4) {
        uint32_t v = static_cast<uint32_t>(value);
        __builtin_memcpy(p, &v, 4);
    } else {
        uint16_t v = static_cast<uint16_t>(value);
        __builtin_memcpy(p, &v, 2);
    }
}

} // namespace Support
} // namespace Simba
