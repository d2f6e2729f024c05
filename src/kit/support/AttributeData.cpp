/*
 * Implements property values tagged with their AttributeType. The factories allocate with new and
 * record the tag, putting strings in m_text and integers into a 64-bit union. The typed getters
 * first call Expect, which throws when the asked type differs from the tag. The widening getters
 * accept any integer tag, and equality compares the tag first and then the stored value.
 */
#include "kit/support/AttributeData.h"

#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"

namespace Simba {
namespace Support {

namespace {

// Used only to name both types in the mismatch error.
const char* TypeName(AttributeType t)
{
    switch (t) {
    case ATTR_WSTRING: return "WSTRING";
    case ATTR_INT16: return "INT16";
    case ATTR_UINT16: return "UINT16";
    case ATTR_INT32: return "INT32";
    case ATTR_UINT32: return "UINT32";
    case ATTR_INT64: return "INT64";
    case ATTR_UINT64: return "UINT64";
    }
    // Reached only for a value outside the enum.
    return "?";
}

// Decides whether the widening getters read the union as s or as u.
bool IsSigned(AttributeType t)
{
    return t == ATTR_INT16 || t == ATTR_INT32 || t == ATTR_INT64;
}

} // namespace

AttributeData* AttributeData::MakeNewWStringAttributeData(const simba_wstring& value)
{
    AttributeData* a = new AttributeData(ATTR_WSTRING);
    a->m_text = value;
    return a;
}

// Signed types store into s and unsigned types into u, widened to 64 bits, so the narrow getters'
// casts give back the original value.
#define TAVLOR_ATTR_FACTORY(Name, ctype, tag, field)  \
    AttributeData* AttributeData::Name(ctype value)   \
    {                                                 \
        AttributeData* a = new AttributeData(tag);    \
        a->m_num.field = value;                       \
        return a;                                     \
    }

TAVLOR_ATTR_FACTORY(MakeNewInt16AttributeData, simba_int16, ATTR_INT16, s)
TAVLOR_ATTR_FACTORY(MakeNewUInt16AttributeData, simba_uint16, ATTR_UINT16, u)
TAVLOR_ATTR_FACTORY(MakeNewInt32AttributeData, simba_int32, ATTR_INT32, s)
TAVLOR_ATTR_FACTORY(MakeNewUInt32AttributeData, simba_uint32, ATTR_UINT32, u)
TAVLOR_ATTR_FACTORY(MakeNewInt64AttributeData, simba_int64, ATTR_INT64, s)
TAVLOR_ATTR_FACTORY(MakeNewUInt64AttributeData, simba_uint64, ATTR_UINT64, u)

#undef TAVLOR_ATTR_FACTORY

void AttributeData::Expect(AttributeType type) const
{
    // The message arguments are the asked type first and the stored type second.
    if (m_type != type)
        throw ErrorException(DIAG_GENERAL_ERROR, KIT_SUPPORT_COMPONENT_ID, "AttributeTypeMismatch",
                             {simba_wstring(TypeName(type)), simba_wstring(TypeName(m_type))});
}

const simba_wstring& AttributeData::GetWStringValue() const
{
    Expect(ATTR_WSTRING);
    return m_text;
}

simba_int16 AttributeData::GetInt16Value() const
{
    Expect(ATTR_INT16);
    return static_cast<simba_int16>(m_num.s);
}

simba_uint16 AttributeData::GetUInt16Value() const
{
    Expect(ATTR_UINT16);
    return static_cast<simba_uint16>(m_num.u);
}

simba_int32 AttributeData::GetInt32Value() const
{
    Expect(ATTR_INT32);
    return static_cast<simba_int32>(m_num.s);
}

simba_uint32 AttributeData::GetUInt32Value() const
{
    Expect(ATTR_UINT32);
    return static_cast<simba_uint32>(m_num.u);
}

simba_int64 AttributeData::GetInt64Value() const
{
    Expect(ATTR_INT64);
    return m_num.s;
}

simba_uint64 AttributeData::GetUInt64Value() const
{
    Expect(ATTR_UINT64);
    return m_num.u;
}

simba_int64 AttributeData::GetAsInt64() const
{
    // A string is rejected by calling Expect with an integer type, which cannot match
    // ATTR_WSTRING, so it throws.
    if (m_type == ATTR_WSTRING)
        Expect(ATTR_INT64);
    // Example: a UINT64 holding 2^64 - 1 comes back as -1.
    return IsSigned(m_type) ? m_num.s : static_cast<simba_int64>(m_num.u);
}

simba_uint64 AttributeData::GetAsUInt64() const
{
    if (m_type == ATTR_WSTRING)
        Expect(ATTR_UINT64);
    // Example: an INT16 holding -1 comes back as 2^64 - 1.
    return IsSigned(m_type) ? static_cast<simba_uint64>(m_num.s) : m_num.u;
}

bool AttributeData::operator==(const AttributeData& other) const
{
    if (m_type != other.m_type)
        return false;
    // Equal tags are required first, so INT32 5 and INT64 5 are unequal. For numbers the same 64
    // bits are compared through u, which covers the signed tags too.
    return m_type == ATTR_WSTRING ? m_text == other.m_text : m_num.u == other.m_num.u;
}

} // namespace Support
} // namespace Simba
