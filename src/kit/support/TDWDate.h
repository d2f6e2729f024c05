// A calendar date (proleptic Gregorian, years 0-9999). Trivially copyable and
// laid out like SQL_DATE_STRUCT, so it can be copied into one as it is.
#pragma once

#include "kit/support/TypeDefs.h"

#include <cstddef>
#include <string>

namespace Simba {
namespace Support {

struct TDWDate {
    simba_int16 Year = 0;
    simba_uint16 Month = 0;
    simba_uint16 Day = 0;

    // 0000-00-00: a placeholder, not a valid date.
    TDWDate() = default;
    // Raises the kit's invalid date/time error (22007) when the fields do not
    // form a date.
    TDWDate(simba_int16 year, simba_uint16 month, simba_uint16 day);
    // Parses "yyyy-mm-dd" (blanks around it allowed); raises the invalid
    // date/time error when the text is not such a date.
    TDWDate(const char* text, size_t length);

    static bool IsValid(simba_int64 year, simba_int64 month, simba_int64 day);
    bool IsValid() const { return IsValid(Year, Month, Day); }

    // "yyyy-mm-dd"; writes 10 characters and a terminator into `out` (11 bytes).
    void Format(char* out) const;
    std::string ToString() const;

    bool operator==(const TDWDate& o) const { return Year == o.Year && Month == o.Month && Day == o.Day; }
    bool operator!=(const TDWDate& o) const { return !(*this == o); }
};

} // namespace Support
} // namespace Simba
