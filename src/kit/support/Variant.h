// The value of one connection setting (or other loosely typed kit value): a
// text or an integer. Numeric getters convert text strictly and raise the
// kit's conversion error (an ErrorException of the kit's support component)
// for text that is not a number or does not fit the asked type.
#pragma once

#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <string>

namespace Simba {
namespace Support {

class Variant {
public:
    enum Type { TYPE_NULL, TYPE_WSTRING, TYPE_INT16, TYPE_UINT16, TYPE_INT32, TYPE_UINT32, TYPE_INT64, TYPE_UINT64 };

    Variant() = default;
    explicit Variant(const simba_wstring& value);
    explicit Variant(const std::string& utf8);
    explicit Variant(const char* utf8);
    explicit Variant(simba_int16 value);
    explicit Variant(simba_uint16 value);
    explicit Variant(simba_int32 value);
    explicit Variant(simba_uint32 value);
    explicit Variant(simba_int64 value);
    explicit Variant(simba_uint64 value);

    Type GetType() const { return m_type; }
    bool IsNull() const { return m_type == TYPE_NULL; }
    bool IsString() const { return m_type == TYPE_WSTRING; }

    // The value as text: UTF-8 bytes; integers as decimal text; NULL as "".
    std::string GetStringValue() const;
    simba_wstring GetWStringValue() const;

    // Numbers: integers are range-checked, text is parsed (blanks around the
    // digits allowed). NULL, text that is no number, or a value outside the
    // type raise ErrorException (22018 not a number, 22003 out of range).
    simba_int16 GetInt16Value() const;
    simba_uint16 GetUInt16Value() const;
    simba_int32 GetInt32Value() const;
    simba_uint32 GetUInt32Value() const;
    simba_int64 GetInt64Value() const;
    simba_uint64 GetUInt64Value() const;

    // Same type and same value (texts compared exactly).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

private:
    // Whole value as a signed or unsigned 64-bit number with range check against [lo, hi].
    simba_int64 ToSigned(simba_int64 lo, simba_int64 hi, const char* typeName) const;
    simba_uint64 ToUnsigned(simba_uint64 hi, const char* typeName) const;

    Type m_type = TYPE_NULL;
    simba_wstring m_text;
    union {
        simba_int64 s;
        simba_uint64 u;
    } m_num = {0};
};

} // namespace Support
} // namespace Simba
