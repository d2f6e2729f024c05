// Pieces shared by both conversion directions: the kit's classes of SQL and C
// types, a numeric value in any of its source forms, and number text.
#pragma once

#include "kit/conv/ConversionResult.h"
#include "kit/support/SqlTypeMetadata.h"
#include "kit/support/TDWExactNumericType.h"
#include "kit/support/TDWTimestamp.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace Simba {
namespace Support {
namespace conv {

enum SqlClass {
    SQLC_CHAR,      // UTF-8 text
    SQLC_WCHAR,     // UTF-16 text
    SQLC_BINARY,
    SQLC_BIT,
    SQLC_INTEGER,   // TINYINT, SMALLINT, INTEGER, BIGINT (signed or not)
    SQLC_APPROX,    // REAL, FLOAT, DOUBLE
    SQLC_EXACT,     // DECIMAL, NUMERIC
    SQLC_DATE,
    SQLC_TIME,
    SQLC_TIMESTAMP,
    SQLC_UNKNOWN
};

enum CClass {
    CC_CHAR,
    CC_WCHAR,
    CC_BINARY,
    CC_BIT,
    CC_INTEGER,
    CC_FLOAT,
    CC_DOUBLE,
    CC_NUMERIC,
    CC_DATE,
    CC_TIME,
    CC_TIMESTAMP,
    CC_GUID,        // SQLGUID, to and from its 36-character text
    CC_UNSUPPORTED, // a C type ODBC defines that this kit does not convert (intervals)
    CC_UNKNOWN
};

SqlClass ClassifySql(simba_int16 sqlType);
// `cType` must be normalized (no legacy codes, no SQL_C_DEFAULT).
CClass ClassifyC(simba_int16 cType);
// Canonical C type code; SQL_C_DEFAULT stays as it is.
simba_int16 CanonicalCType(simba_int16 cType);

// Size and range of an integer C type or SQL type.
struct IntegerShape {
    size_t size;
    bool isSigned;
};
IntegerShape CIntegerShape(simba_int16 cType);
IntegerShape SqlIntegerShape(simba_int16 sqlType, bool isUnsigned);

// A number in one of its source forms.
struct Number {
    enum Kind { SIGNED, UNSIGNED, DOUBLE, EXACT } kind = SIGNED;
    simba_int64 i = 0;
    simba_uint64 u = 0;
    double d = 0;
    bool fromFloat = false; // d came from a 4-byte float: text uses the float's shortest form
    TDWExactNumericType exact;
};

// Reads an integer of `shape` from `length` bytes at `data` (any alignment);
// bytes past `length` read as zero.
void NumberFromIntegerBytes(IntegerShape shape, const void* data, size_t length, Number& out);

// Reads a numeric literal (blanks allowed around it).
ConversionResult NumberFromText(const char* text, size_t length, Number& out);

// The integer in [min, max] of an integer shape; 01S07 for a dropped fraction.
ConversionResult NumberToSigned(const Number& n, simba_int64 min, simba_int64 max, simba_int64& out);
ConversionResult NumberToUnsigned(const Number& n, simba_uint64 max, simba_uint64& out);
ConversionResult NumberToInteger(const Number& n, IntegerShape shape, void* out);
ConversionResult NumberToDouble(const Number& n, double& out);
ConversionResult NumberToFloat(const Number& n, float& out);
ConversionResult NumberToExact(const Number& n, TDWExactNumericType& out);
// The ODBC rule for BIT targets: 0 and 1 exact, 0 < v < 2 cut with 01S07, else 22003.
ConversionResult NumberToBit(const Number& n, simba_uint8& out);

// Text of a number into `buf` (at least 64 bytes); a longer exact value is
// written into `spill` instead. Returns the text and its length.
const char* NumberText(const Number& n, char* buf, std::string& spill, size_t& length);

// Shortest round-trip text of a double or float (no NaN handling: callers check).
size_t ShortestText(double d, bool asFloat, char* buf, size_t size);

// UTF-16 text narrowed to ASCII for parsing (other characters become '?').
const char* NarrowAscii(const char16_t* units, size_t count, char* buf, size_t bufSize, std::string& spill);
// The same from UTF-16 held in bytes of any alignment (`count` units).
const char* NarrowAsciiBytes(const void* bytes, size_t count, char* buf, size_t bufSize, std::string& spill);

// A date, time or timestamp value in timestamp form, with its kind
// (SQLC_DATE, SQLC_TIME or SQLC_TIMESTAMP); unused fields are 0.
struct DateTimeValue {
    SqlClass kind = SQLC_TIMESTAMP;
    TDWTimestamp ts;
};

// Reads a date, time or timestamp literal: 22018 when the text is no such
// literal, 22007 when its fields do not form a valid value.
ConversionResult DateTimeFromText(const char* text, size_t length, DateTimeValue& out);

// Today's date in local time.
TDWDate Today();

// A GUID as text: 36 characters, lower-case hex digits in the groups 8-4-4-4-12.
const size_t GUID_TEXT_LENGTH = 36;
void FormatGuid(const SQLGUID& guid, char* out);
// Reads that text, in either case, optionally in braces and between blanks:
// false when the text is no GUID.
bool ParseGuid(const char* text, size_t length, SQLGUID& out);

} // namespace conv
} // namespace Support
} // namespace Simba
