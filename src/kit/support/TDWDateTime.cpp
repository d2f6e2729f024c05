/*
 * Builds, validates and formats the kit's DATE, TIME and TIMESTAMP values. Text goes through
 * ParseDateTimeText, which only splits it into numbers and a kind; each text constructor then
 * checks the kind and the ranges with the IsValid functions and raises the invalid date/time error
 * through ThrowInvalid on any mismatch. Formatting writes fixed-width digits into a caller's
 * buffer through PutDate, PutTime and PutFraction.
 */
#include "kit/support/TDWTimestamp.h"

#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"

#include <cstdio>

namespace Simba {
namespace Support {

namespace {

// Every validation failure ends here: the error carries the message key InvalidDatetimeValue with
// the offending text or fields as its single parameter.
[[noreturn]] void ThrowInvalid(const std::string& what)
{
    throw ErrorException(DIAG_INVALID_DATETIME_FORMAT, KIT_SUPPORT_COMPONENT_ID, simba_wstring("InvalidDatetimeValue"),
                         std::vector<simba_wstring>{simba_wstring(what)});
}

bool IsLeap(simba_int64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Writes `value` as exactly `width` digits (value must fit).
inline char* PutDigits(char* out, simba_uint32 value, int width)
{
    // Fills from the right and never checks the width: 7 at width 2 gives "07", and digits beyond
    // the width are lost, so callers reduce the value first.
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// Appends the fraction as TDWTime::Format describes; returns the new end.
char* PutFraction(char* out, simba_uint32 fraction, int fractionDigits)
{
    // A negative count means as many digits as needed: trailing zeros are stripped, so 500000000
    // prints ".5" and 0 prints nothing at all. The loop ends because the fraction is nonzero.
    if (fractionDigits < 0) {
        if (fraction == 0)
            return out;
        int digits = 9;
        simba_uint32 f = fraction;
        while (f % 10 == 0) {
            f /= 10;
            --digits;
        }
        *out++ = '.';
        return PutDigits(out, f, digits);
    }
    if (fractionDigits == 0)
        return out;
    // Any other count truncates, never rounds: 3 digits of 123456789 divides six times to 123 and
    // prints ".123".
    if (fractionDigits > 9)
        fractionDigits = 9;
    simba_uint32 f = fraction;
    for (int i = fractionDigits; i < 9; ++i)
        f /= 10;
    *out++ = '.';
    return PutDigits(out, f, fractionDigits);
}

// yyyy-mm-dd at `out` (a negative year as 0000); answers the end.
char* PutDate(char* out, simba_int16 year, simba_uint16 month, simba_uint16 day)
{
    // A negative year prints as 0000 and the modulo keeps any year to four digits; month and day
    // are cut to two the same way.
    char* p = PutDigits(out, static_cast<simba_uint32>(year < 0 ? 0 : year) % 10000, 4);
    *p++ = '-';
    p = PutDigits(p, month % 100, 2);
    *p++ = '-';
    return PutDigits(p, day % 100, 2);
}

// hh:mm:ss and the fraction as PutFraction writes it; answers the end.
char* PutTime(char* out, simba_uint16 hour, simba_uint16 minute, simba_uint16 second, simba_uint32 fraction,
              int fractionDigits)
{
    char* p = PutDigits(out, hour % 100, 2);
    *p++ = ':';
    p = PutDigits(p, minute % 100, 2);
    *p++ = ':';
    p = PutDigits(p, second % 100, 2);
    return PutFraction(p, fraction % 1000000000u, fractionDigits);
}

struct Scanner {
    const char* p;
    const char* end;

    bool AtEnd() const { return p == end; }
    bool Take(char c)
    {
        if (p != end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // 1 to maxDigits decimal digits.
    bool Number(simba_int64& v, int maxDigits)
    {
        int n = 0;
        v = 0;
        while (p != end && *p >= '0' && *p <= '9' && n < maxDigits) {
            v = v * 10 + (*p - '0');
            ++p;
            ++n;
        }
        // Fails when more digits follow the limit, so with maxDigits 4 the text "12345" is
        // rejected rather than read as 1234.
        return n > 0 && (p == end || *p < '0' || *p > '9');
    }
};

// hh:mm[:ss[.f...]] with ':' or '.' between the fields (one kind throughout).
bool ScanTime(Scanner& s, DateTimeTextFields& f)
{
    // The first separator fixes the one used between minute and second: "12.30.45" and "12:30:45"
    // pass, "12:30.45" fails.
    if (!s.Number(f.hour, 2))
        return false;
    char sep = 0;
    if (s.Take(':'))
        sep = ':';
    else if (s.Take('.'))
        sep = '.';
    else
        return false;
    if (!s.Number(f.minute, 2))
        return false;
    // Seconds are optional: "12:30" ends here with second and fraction left at the fields'
    // defaults.
    if (s.AtEnd())
        return true;
    if (!s.Take(sep))
        return false;
    if (!s.Number(f.second, 2))
        return false;
    if (s.Take('.')) {
        int digits = 0;
        simba_int64 v = 0;
        while (!s.AtEnd() && *s.p >= '0' && *s.p <= '9') {
            // Only nine digits are kept; a nonzero digit past them sets fractionCut, so
            // ".1234567891" reads 123456789 with the cut flagged, while extra zeros are dropped
            // silently.
            if (digits < 9) {
                v = v * 10 + (*s.p - '0');
            } else if (*s.p != '0') {
                f.fractionCut = true;
            }
            ++digits;
            ++s.p;
        }
        if (digits == 0)
            return false;
        // Scales the digits to nanoseconds: ".5" gives 500000000, ".05" 50000000. A point with no
        // digits after it has already failed above.
        for (int i = digits; i < 9; ++i)
            v *= 10;
        f.fraction = v;
    }
    return true;
}

} // namespace

DateTimeTextFields ParseDateTimeText(const char* text, size_t length)
{
    DateTimeTextFields f;
    if (text == nullptr)
        return f;
    const char* b = text;
    const char* e = text + length;
    while (b != e && (*b == ' ' || *b == '\t'))
        ++b;
    while (e != b && (e[-1] == ' ' || e[-1] == '\t'))
        --e;
    Scanner s{b, e};
    simba_int64 first = 0;
    // The first number may have four digits so a year fits; a "-" after it decides for a date.
    if (!s.Number(first, 4))
        return f;
    if (s.Take('-')) {
        f.year = first;
        if (!s.Number(f.month, 2) || !s.Take('-') || !s.Number(f.day, 2))
            return f;
        if (s.AtEnd()) {
            f.kind = DateTimeTextFields::DATE;
            return f;
        }
        // A date may be followed by " ", "T" or "-" and then a time; further blanks after that
        // separator are skipped.
        if (!(s.Take(' ') || s.Take('T') || s.Take('-')))
            return f;
        while (s.Take(' ')) {
        }
        if (!ScanTime(s, f) || !s.AtEnd())
            return f;
        f.kind = DateTimeTextFields::TIMESTAMP;
        return f;
    }
    // A time: restart the scan at the first field, limited to two digits.
    s.p = b;
    // The rescan limits the hour to two digits, so "1230" fails as a time although it read as a
    // four-digit number.
    if (!ScanTime(s, f) || !s.AtEnd())
        return f;
    f.kind = DateTimeTextFields::TIME;
    return f;
}

// ---- TDWDate ----

bool TDWDate::IsValid(simba_int64 year, simba_int64 month, simba_int64 day)
{
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The range checks run before the table lookup, so month - 1 always indexes within kDays;
    // February gains one day when IsLeap holds.
    if (year < 0 || year > 9999 || month < 1 || month > 12 || day < 1)
        return false;
    int limit = kDays[month - 1] + ((month == 2 && IsLeap(year)) ? 1 : 0);
    return day <= limit;
}

TDWDate::TDWDate(simba_int16 year, simba_uint16 month, simba_uint16 day) : Year(year), Month(month), Day(day)
{
    if (!IsValid(year, month, day))
        ThrowInvalid(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day));
}

TDWDate::TDWDate(const char* text, size_t length)
{
    DateTimeTextFields f = ParseDateTimeText(text, length);
    // Only text of kind DATE passes, so a timestamp or a time is rejected here even when its date
    // part is valid; a null text is reported as empty.
    if (f.kind != DateTimeTextFields::DATE || !IsValid(f.year, f.month, f.day))
        ThrowInvalid(std::string(text ? text : "", text ? length : 0));
    Year = static_cast<simba_int16>(f.year);
    Month = static_cast<simba_uint16>(f.month);
    Day = static_cast<simba_uint16>(f.day);
}

void TDWDate::Format(char* out) const
{
    char* p = PutDate(out, Year, Month, Day);
    *p = '\0';
}

std::string TDWDate::ToString() const
{
    char buf[11];
    Format(buf);
    return std::string(buf, 10);
}

// ---- TDWTime ----

bool TDWTime::IsValid(simba_int64 hour, simba_int64 minute, simba_int64 second, simba_int64 fraction)
{
    // 59 is the highest second, and the fraction is in nanoseconds, 0 to 999999999.
    return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59 && fraction >= 0 &&
           fraction <= 999999999;
}

TDWTime::TDWTime(simba_uint16 hour, simba_uint16 minute, simba_uint16 second, simba_uint32 fraction)
    : Hour(hour), Minute(minute), Second(second), Fraction(fraction)
{
    if (!IsValid(hour, minute, second, fraction))
        ThrowInvalid(std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
                     std::to_string(fraction));
}

TDWTime::TDWTime(const char* text, size_t length)
{
    DateTimeTextFields f = ParseDateTimeText(text, length);
    if (f.kind != DateTimeTextFields::TIME || !IsValid(f.hour, f.minute, f.second, f.fraction))
        ThrowInvalid(std::string(text ? text : "", text ? length : 0));
    Hour = static_cast<simba_uint16>(f.hour);
    Minute = static_cast<simba_uint16>(f.minute);
    Second = static_cast<simba_uint16>(f.second);
    Fraction = static_cast<simba_uint32>(f.fraction);
}

size_t TDWTime::Format(char* out, int fractionDigits) const
{
    char* p = PutTime(out, Hour, Minute, Second, Fraction, fractionDigits);
    *p = '\0';
    return static_cast<size_t>(p - out);
}

std::string TDWTime::ToString(int fractionDigits) const
{
    // Twenty bytes hold the longest time, "hh:mm:ss" with a point and nine digits (18 characters),
    // plus the terminator.
    char buf[20];
    size_t n = Format(buf, fractionDigits);
    return std::string(buf, n);
}

// ---- TDWTimestamp ----

TDWTimestamp::TDWTimestamp(simba_int16 year, simba_uint16 month, simba_uint16 day, simba_uint16 hour,
                           simba_uint16 minute, simba_uint16 second, simba_uint32 fraction)
    : Year(year), Month(month), Day(day), Hour(hour), Minute(minute), Second(second), Fraction(fraction)
{
    if (!IsValid())
        ThrowInvalid(std::to_string(year) + "-" + std::to_string(month) + "-" + std::to_string(day) + " " +
                     std::to_string(hour) + ":" + std::to_string(minute) + ":" + std::to_string(second) + "." +
                     std::to_string(fraction));
}

// Delegating to the field constructor validates again, so a default-constructed date (0000-00-00)
// raises the error here.
TDWTimestamp::TDWTimestamp(const TDWDate& date, const TDWTime& time)
    : TDWTimestamp(date.Year, date.Month, date.Day, time.Hour, time.Minute, time.Second, time.Fraction)
{
}

TDWTimestamp::TDWTimestamp(const char* text, size_t length)
{
    DateTimeTextFields f = ParseDateTimeText(text, length);
    // A bare DATE text is accepted too; its time fields then hold whatever ParseDateTimeText left,
    // and they must still pass TDWTime::IsValid.
    if ((f.kind != DateTimeTextFields::TIMESTAMP && f.kind != DateTimeTextFields::DATE) ||
        !TDWDate::IsValid(f.year, f.month, f.day) || !TDWTime::IsValid(f.hour, f.minute, f.second, f.fraction))
        ThrowInvalid(std::string(text ? text : "", text ? length : 0));
    Year = static_cast<simba_int16>(f.year);
    Month = static_cast<simba_uint16>(f.month);
    Day = static_cast<simba_uint16>(f.day);
    Hour = static_cast<simba_uint16>(f.hour);
    Minute = static_cast<simba_uint16>(f.minute);
    Second = static_cast<simba_uint16>(f.second);
    Fraction = static_cast<simba_uint32>(f.fraction);
}

bool TDWTimestamp::IsValid() const
{
    return TDWDate::IsValid(Year, Month, Day) && TDWTime::IsValid(Hour, Minute, Second, Fraction);
}

size_t TDWTimestamp::Format(char* out, int fractionDigits) const
{
    char* p = PutDate(out, Year, Month, Day);
    *p++ = ' ';
    p = PutTime(p, Hour, Minute, Second, Fraction, fractionDigits);
    *p = '\0';
    return static_cast<size_t>(p - out);
}

std::string TDWTimestamp::ToString(int fractionDigits) const
{
    // Thirty bytes: ten for the date, a blank, 18 for the longest time and the terminator.
    char buf[30];
    size_t n = Format(buf, fractionDigits);
    return std::string(buf, n);
}

} // namespace Support
} // namespace Simba
