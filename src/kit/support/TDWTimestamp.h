// A date and time with a fraction of a second in nanoseconds. Trivially
// copyable and laid out like SQL_TIMESTAMP_STRUCT.
#pragma once

#include "kit/support/TDWDate.h"
#include "kit/support/TDWTime.h"

namespace Simba {
namespace Support {

struct TDWTimestamp {
    simba_int16 Year = 0;
    simba_uint16 Month = 0;
    simba_uint16 Day = 0;
    simba_uint16 Hour = 0;
    simba_uint16 Minute = 0;
    simba_uint16 Second = 0;
    simba_uint32 Fraction = 0; // nanoseconds, 0-999999999

    TDWTimestamp() = default;
    // Raises the kit's invalid date/time error (22007) when the fields do not
    // form a valid date and time.
    TDWTimestamp(simba_int16 year, simba_uint16 month, simba_uint16 day, simba_uint16 hour, simba_uint16 minute,
                 simba_uint16 second, simba_uint32 fraction);
    TDWTimestamp(const TDWDate& date, const TDWTime& time);
    // Parses "yyyy-mm-dd hh:mm:ss[.f...]", the server's
    // "yyyy-mm-dd-hh.mm.ss[.f...]" and "yyyy-mm-ddThh:mm:ss"; a date alone
    // gives midnight. The fraction is scaled by its number of digits (".5" is
    // 500000000 ns); digits past the ninth are cut. Raises the invalid
    // date/time error when the text is not such a timestamp.
    TDWTimestamp(const char* text, size_t length);

    bool IsValid() const;
    TDWDate GetDate() const { return TDWDate(Year, Month, Day); }
    TDWTime GetTime() const { return TDWTime(Hour, Minute, Second, Fraction); }

    // "yyyy-mm-dd hh:mm:ss" then the fraction as TDWTime::Format says.
    // `out` holds 30 bytes. Returns the characters written.
    size_t Format(char* out, int fractionDigits = -1) const;
    std::string ToString(int fractionDigits = -1) const;

    bool operator==(const TDWTimestamp& o) const
    {
        return Year == o.Year && Month == o.Month && Day == o.Day && Hour == o.Hour && Minute == o.Minute &&
               Second == o.Second && Fraction == o.Fraction;
    }
    bool operator!=(const TDWTimestamp& o) const { return !(*this == o); }
};

// The fields read from a date, time or timestamp text by ParseDateTimeText.
struct DateTimeTextFields {
    enum Kind { INVALID = 0, DATE, TIME, TIMESTAMP };
    Kind kind = INVALID;
    simba_int64 year = 0, month = 0, day = 0;
    simba_int64 hour = 0, minute = 0, second = 0;
    simba_int64 fraction = 0;     // nanoseconds, scaled by the digit count
    bool fractionCut = false;     // non-zero digits past the ninth were dropped
};

// Reads a date ("yyyy-mm-dd"), a time ("hh:mm[:ss[.f...]]", '.' also accepted
// between the fields) or a timestamp (a date, then ' ', 'T' or '-', then a
// time) from `text`; blanks around it are allowed. Only the shape is checked:
// the fields may still be out of range. The kind is INVALID for anything else.
DateTimeTextFields ParseDateTimeText(const char* text, size_t length);

} // namespace Support
} // namespace Simba
