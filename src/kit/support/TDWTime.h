// A time of day with a fraction of a second in nanoseconds. Trivially
// copyable; the first three fields are laid out like SQL_TIME_STRUCT.
#pragma once

#include "kit/support/TypeDefs.h"

#include <cstddef>
#include <string>

namespace Simba {
namespace Support {

struct TDWTime {
    simba_uint16 Hour = 0;
    simba_uint16 Minute = 0;
    simba_uint16 Second = 0;
    simba_uint32 Fraction = 0; // nanoseconds, 0-999999999

    TDWTime() = default;
    // Raises the kit's invalid date/time error (22007) for an hour above 23, a
    // minute or second above 59, or a fraction of a second or more.
    TDWTime(simba_uint16 hour, simba_uint16 minute, simba_uint16 second, simba_uint32 fraction = 0);
    // Parses "hh:mm:ss[.fffffffff]" (also "hh:mm" and "hh.mm.ss"); the
    // fraction is scaled by its number of digits. Raises the invalid
    // date/time error when the text is not such a time.
    TDWTime(const char* text, size_t length);

    static bool IsValid(simba_int64 hour, simba_int64 minute, simba_int64 second, simba_int64 fraction);
    bool IsValid() const { return IsValid(Hour, Minute, Second, Fraction); }

    // "hh:mm:ss" then, when fractionDigits > 0, "." and that many digits of
    // the fraction (cut, not rounded; at most 9). fractionDigits < 0 writes
    // the digits the fraction needs (none when it is 0). `out` holds 19 bytes.
    // Returns the characters written (without the terminator).
    size_t Format(char* out, int fractionDigits = 0) const;
    std::string ToString(int fractionDigits = 0) const;

    bool operator==(const TDWTime& o) const
    {
        return Hour == o.Hour && Minute == o.Minute && Second == o.Second && Fraction == o.Fraction;
    }
    bool operator!=(const TDWTime& o) const { return !(*this == o); }
};

} // namespace Support
} // namespace Simba
