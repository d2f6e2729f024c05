/*
 * Holds a loosely typed value as a type tag plus either a simba_wstring text or a 64-bit integer
 * in a union, and converts it on request. Each integer constructor widens into the signed or
 * unsigned union member according to its own signedness, and IsSignedType chooses the member to
 * read back. The sized getters pass their bounds and an SQL type name to ToSigned or ToUnsigned.
 * Those parse text through NumberConverter or range-check stored integers, and raise 22018 or
 * 22003 through ThrowConversion with the value's text and that type name.
 */
#include "kit/support/Variant.h"

#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"
#include "kit/support/NumberConverter.h"

#include <limits>

namespace Simba {
namespace Support {

namespace {

bool IsSignedType(Variant::Type t)
{
    return t == Variant::TYPE_INT16 || t == Variant::TYPE_INT32 || t == Variant::TYPE_INT64;
}

// outOfRange selects 22003 over 22018; both messages take the value's text and the target type
// name.
[[noreturn]] void ThrowConversion(bool outOfRange, const std::string& text, const char* typeName)
{
    std::vector<simba_wstring> params{simba_wstring(text), simba_wstring(typeName)};
    if (outOfRange)
        throw ErrorException(DIAG_NUMERIC_VAL_OUT_OF_RANGE, KIT_SUPPORT_COMPONENT_ID, "VariantOutOfRange", params);
    throw ErrorException(DIAG_INVALID_CHAR_VAL_FOR_CAST, KIT_SUPPORT_COMPONENT_ID, "VariantNotANumber", params);
}

} // namespace

Variant::Variant(const simba_wstring& value) : m_type(TYPE_WSTRING), m_text(value) {}
// The bytes are decoded as UTF-8 with an explicit length.
Variant::Variant(const std::string& utf8) : m_type(TYPE_WSTRING), m_text(utf8.data(), static_cast<simba_int32>(utf8.size()), ENC_UTF8) {}
// A null pointer gives an empty text of TYPE_WSTRING, not a TYPE_NULL value.
Variant::Variant(const char* utf8) : Variant(std::string(utf8 ? utf8 : "")) {}
Variant::Variant(simba_int16 value) : m_type(TYPE_INT16) { m_num.s = value; }
Variant::Variant(simba_uint16 value) : m_type(TYPE_UINT16) { m_num.u = value; }
Variant::Variant(simba_int32 value) : m_type(TYPE_INT32) { m_num.s = value; }
Variant::Variant(simba_uint32 value) : m_type(TYPE_UINT32) { m_num.u = value; }
Variant::Variant(simba_int64 value) : m_type(TYPE_INT64) { m_num.s = value; }
Variant::Variant(simba_uint64 value) : m_type(TYPE_UINT64) { m_num.u = value; }

std::string Variant::GetStringValue() const
{
    switch (m_type) {
    case TYPE_NULL:
        return std::string();
    case TYPE_WSTRING:
        return m_text.GetAsAnsiString(ENC_UTF8);
    default:
        // The tag's signedness decides whether the union is read as signed or unsigned.
        return IsSignedType(m_type) ? NumberConverter::ConvertInt64ToString(m_num.s)
                                    : NumberConverter::ConvertUInt64ToString(m_num.u);
    }
}

simba_wstring Variant::GetWStringValue() const
{
    if (m_type == TYPE_WSTRING)
        return m_text;
    return simba_wstring(GetStringValue());
}

simba_int64 Variant::ToSigned(simba_int64 lo, simba_int64 hi, const char* typeName) const
{
    simba_int64 v = 0;
    // NULL takes the text path as empty text, so its outcome is the parser's result for that text.
    if (m_type == TYPE_NULL || m_type == TYPE_WSTRING) {
        std::string text = GetStringValue();
        NumberConverter::ParseResult r = NumberConverter::ParseInt64(text, v);
        if (r != NumberConverter::PARSE_OK)
            ThrowConversion(r == NumberConverter::PARSE_OUT_OF_RANGE, text, typeName);
    } else if (IsSignedType(m_type)) {
        v = m_num.s;
    } else {
        // Unsigned values above INT64_MAX are rejected before the cast could turn them negative.
        if (m_num.u > static_cast<simba_uint64>(std::numeric_limits<simba_int64>::max()))
            ThrowConversion(true, GetStringValue(), typeName);
        v = static_cast<simba_int64>(m_num.u);
    }
    // Example: an unsigned 40000 requested as SMALLINT passes the 64-bit check, exceeds 32767 here
    // and raises 22003 with text "40000".
    if (v < lo || v > hi)
        ThrowConversion(true, GetStringValue(), typeName);
    return v;
}

simba_uint64 Variant::ToUnsigned(simba_uint64 hi, const char* typeName) const
{
    simba_uint64 v = 0;
    if (m_type == TYPE_NULL || m_type == TYPE_WSTRING) {
        std::string text = GetStringValue();
        NumberConverter::ParseResult r = NumberConverter::ParseUInt64(text, v);
        if (r != NumberConverter::PARSE_OK)
            ThrowConversion(r == NumberConverter::PARSE_OUT_OF_RANGE, text, typeName);
    } else if (IsSignedType(m_type)) {
        // A negative signed integer never converts to an unsigned type.
        if (m_num.s < 0)
            ThrowConversion(true, GetStringValue(), typeName);
        v = static_cast<simba_uint64>(m_num.s);
    } else {
        v = m_num.u;
    }
    if (v > hi)
        ThrowConversion(true, GetStringValue(), typeName);
    return v;
}

simba_int16 Variant::GetInt16Value() const
{
    // ToSigned has already checked the range, so the narrowing cast keeps the value.
    return static_cast<simba_int16>(ToSigned(INT16_MIN, INT16_MAX, "SMALLINT"));
}

simba_uint16 Variant::GetUInt16Value() const
{
    return static_cast<simba_uint16>(ToUnsigned(UINT16_MAX, "unsigned SMALLINT"));
}

simba_int32 Variant::GetInt32Value() const
{
    return static_cast<simba_int32>(ToSigned(INT32_MIN, INT32_MAX, "INTEGER"));
}

simba_uint32 Variant::GetUInt32Value() const
{
    return static_cast<simba_uint32>(ToUnsigned(UINT32_MAX, "unsigned INTEGER"));
}

simba_int64 Variant::GetInt64Value() const
{
    return ToSigned(INT64_MIN, INT64_MAX, "BIGINT");
}

simba_uint64 Variant::GetUInt64Value() const
{
    return ToUnsigned(UINT64_MAX, "unsigned BIGINT");
}

bool Variant::operator==(const Variant& other) const
{
    if (m_type != other.m_type)
        return false;
    switch (m_type) {
    case TYPE_NULL:
        return true;
    case TYPE_WSTRING:
        return m_text == other.m_text;
    default:
        // The types already match and every integer constructor fills all 64 bits, so comparing
        // the unsigned member compares the values.
        return m_num.u == other.m_num.u;
    }
}

} // namespace Support
} // namespace Simba
