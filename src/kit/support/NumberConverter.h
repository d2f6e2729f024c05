// Decimal text for the kit's integers, and the strict reverse parse used by
// Variant and the settings reader. One owner for number <-> text in the kit.
#pragma once

#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <string>

namespace Simba {
namespace Support {

class NumberConverter {
public:
    static simba_wstring ConvertInt16ToWString(simba_int16 value);
    static simba_wstring ConvertUInt16ToWString(simba_uint16 value);
    static simba_wstring ConvertInt32ToWString(simba_int32 value);
    static simba_wstring ConvertUInt32ToWString(simba_uint32 value);
    static simba_wstring ConvertInt64ToWString(simba_int64 value);
    static simba_wstring ConvertUInt64ToWString(simba_uint64 value);

    static std::string ConvertInt64ToString(simba_int64 value);
    static std::string ConvertUInt64ToString(simba_uint64 value);

    enum ParseResult { PARSE_OK, PARSE_NOT_A_NUMBER, PARSE_OUT_OF_RANGE };

    // Parses decimal text: optional blanks, an optional sign, at least one digit,
    // optional blanks, nothing else. `out` is written only on PARSE_OK.
    static ParseResult ParseInt64(const std::string& text, simba_int64& out);
    // As ParseInt64; a leading '-' is accepted only for "-0".
    static ParseResult ParseUInt64(const std::string& text, simba_uint64& out);
};

} // namespace Support
} // namespace Simba
