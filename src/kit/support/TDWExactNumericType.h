// An exact decimal number: a sign, up to MAX_DIGITS significant decimal
// digits and a scale (digits after the point; negative for trailing zeros
// before it). Its text form is exact: "0.29" stays 0.29 and a 38-digit value
// keeps every digit. Trivially copyable and allocation free, so a SqlData can
// hold one inline.
#pragma once

#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace Simba {
namespace Support {

class TDWExactNumericType {
public:
    static const int MAX_DIGITS = 80;
    // Largest |scale| a value may carry (exponents beyond it are out of range).
    static const int MAX_SCALE = 4000;

    enum Status {
        OK = 0,
        NOT_A_NUMBER, // the text is not a numeric literal (22018)
        OUT_OF_RANGE, // the value does not fit the target (22003)
    };

    // Zero with scale 0.
    TDWExactNumericType() = default;
    // Reads a numeric literal: blanks, an optional sign, digits with an
    // optional point, an optional exponent ("1.5E-3"). With throwOnError a
    // text that is not a number raises 22018 (too many digits: 22003);
    // without it the value is zero and IsValid() answers false.
    TDWExactNumericType(const char* text, size_t length, bool throwOnError);
    TDWExactNumericType(const char* text, bool throwOnError);
    TDWExactNumericType(const std::string& text, bool throwOnError);
    TDWExactNumericType(const simba_wstring& text, bool throwOnError);

    // Non-throwing readers; the value is left unchanged unless OK.
    Status Set(const char* text, size_t length);
    void SetInt64(simba_int64 value);
    void SetUInt64(simba_uint64 value);
    // The shortest decimal text that reads back as `value` (0.1 gives 0.1).
    // NaN and infinities are OUT_OF_RANGE.
    Status SetDouble(double value);
    // `count` digits (values 0-9, most significant first, at most
    // MAX_DIGITS) at `scale` (0 to MAX_SCALE): the value Set reads from their
    // text with a point before the last `scale` digits.
    void SetDigits(const simba_uint8* digits, int count, simba_int16 scale, bool negative);
    // A SQL_NUMERIC_STRUCT's magnitude and sign at the given scale (the
    // struct's own precision and scale fields are not read).
    Status SetNumericStruct(const SQL_NUMERIC_STRUCT& value, simba_int16 scale);

    bool IsValid() const { return m_valid; }
    bool IsZero() const { return m_count == 0; }
    bool IsNegative() const { return m_negative && m_count != 0; }
    // Digits after the point (negative: the digit string is followed by -scale zeros).
    simba_int16 GetScale() const { return m_scale; }
    // Significant digits held (no leading zeros).
    simba_int32 GetDigitCount() const { return m_count; }
    // Digits before the point, leading zeros aside (0 for |value| < 1).
    simba_int32 GetIntegerDigitCount() const;
    // Total digits the value needs at its scale (at least its scale): the
    // precision of the smallest DECIMAL(p, s) that holds it with s = scale.
    simba_int32 GetPrecision() const;

    // Cuts (toward zero) or pads the value to `scale` digits after the point.
    // `cutNonZero` tells whether non-zero digits were dropped.
    void SetScale(simba_int16 scale, bool* cutNonZero = nullptr);

    // Exact text: "-123.45", "0.29", "0.00" at scale 2, "1200" at scale -2.
    std::string ToString() const;
    // Writes the text into `out` (room for GetTextLength() + 1 bytes).
    size_t Format(char* out) const;
    size_t GetTextLength() const;

    // Nearest double (correctly rounded from the exact text).
    double GetDouble() const;
    // Integer part, cut toward zero. OUT_OF_RANGE when it does not fit;
    // `fractionCut` tells whether a non-zero fraction was dropped.
    Status GetInt64(simba_int64& out, bool* fractionCut = nullptr) const;
    Status GetUInt64(simba_uint64& out, bool* fractionCut = nullptr) const;
    // The value at `scale` (cut toward zero) as a SQL_NUMERIC_STRUCT with
    // `precision` in its precision field. OUT_OF_RANGE when the magnitude
    // needs more than 128 bits or more than `precision` digits (precision 0:
    // no digit limit).
    Status GetNumericStruct(SQL_NUMERIC_STRUCT& out, simba_int16 precision, simba_int16 scale,
                            bool* fractionCut = nullptr) const;

    // Numeric comparison (scale does not matter: 1.50 equals 1.5).
    int Compare(const TDWExactNumericType& other) const;
    bool operator==(const TDWExactNumericType& o) const { return Compare(o) == 0; }

private:
    void Normalize();

    bool m_valid = true;
    bool m_negative = false;
    simba_int16 m_scale = 0;
    simba_int16 m_count = 0;
    // Significant digits, most significant first, as values 0-9; only the
    // first m_count are meaningful (left unset so a value costs no clearing).
    simba_uint8 m_digits[MAX_DIGITS];
};

} // namespace Support
} // namespace Simba
