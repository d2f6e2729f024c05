// The outcome of converting one value between its SQL and C forms. Warnings
// still deliver a value; errors deliver none. Conversions return these codes
// instead of throwing, so a rowset fetch can mark one row and go on; the
// caller raises or posts the diagnostic (MakeConversionError).
#pragma once

#include "kit/support/ErrorException.h"

namespace Simba {
namespace Support {

enum ConversionResult {
    CONV_SUCCESS = 0,
    CONV_STRING_TRUNCATED,      // 01004: text or binary cut to the buffer (warning)
    CONV_FRACTIONAL_TRUNCATED,  // 01S07: fraction or time part dropped (warning)
    CONV_RESTRICTED_TYPE,       // 07006: the pair of types has no conversion
    CONV_STRING_TRUNCATED_ERROR,// 22001: text too long for a fixed target
    CONV_OUT_OF_RANGE,          // 22003: the number does not fit the target
    CONV_INVALID_DATETIME,      // 22007: a date, time or timestamp value that does not exist
    CONV_DATETIME_OVERFLOW,     // 22008: a time or date part would be lost going to the server
    CONV_INVALID_CHAR_VALUE,    // 22018: text that is not a literal of the target type
    CONV_INVALID_BUFFER_TYPE,   // HY003: not a C type the kit knows
    CONV_INVALID_LENGTH,        // HY090: a negative length other than SQL_NTS / SQL_NULL_DATA
    CONV_PIECES_NOT_ALLOWED,    // HY019: more than one piece for a value of a fixed-size C type
};

inline bool IsConversionError(ConversionResult r) { return r >= CONV_RESTRICTED_TYPE; }
inline bool IsConversionWarning(ConversionResult r)
{
    return r == CONV_STRING_TRUNCATED || r == CONV_FRACTIONAL_TRUNCATED;
}

// The five-character SQLSTATE of a result ("00000" for success).
const char* ConversionResultSqlState(ConversionResult r);
// The kit's message key for a result ("NumericValueOutOfRange", ...).
const char* ConversionResultMessageKey(ConversionResult r);

// An ErrorException carrying the result's SQLSTATE, the kit's support
// component and message key; row and column go into the diagnostic record.
ErrorException MakeConversionError(ConversionResult r, simba_signed_native rowNumber = -1,
                                   simba_int32 columnNumber = -1);

} // namespace Support
} // namespace Simba
