// The value of one driver or connection property. Made by the factories
// below (the driver hands them to the kit with `new`-ed ownership through
// SetProperty); read by the kit with the getter of the stored type or, for
// integers, in any width through GetAsInt64/GetAsUInt64.
#pragma once

#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

namespace Simba {
namespace Support {

enum AttributeType {
    ATTR_WSTRING,
    ATTR_INT16,
    ATTR_UINT16,
    ATTR_INT32,
    ATTR_UINT32,
    ATTR_INT64,
    ATTR_UINT64
};

class AttributeData {
public:
    static AttributeData* MakeNewWStringAttributeData(const simba_wstring& value);
    static AttributeData* MakeNewInt16AttributeData(simba_int16 value);
    static AttributeData* MakeNewUInt16AttributeData(simba_uint16 value);
    static AttributeData* MakeNewInt32AttributeData(simba_int32 value);
    static AttributeData* MakeNewUInt32AttributeData(simba_uint32 value);
    static AttributeData* MakeNewInt64AttributeData(simba_int64 value);
    static AttributeData* MakeNewUInt64AttributeData(simba_uint64 value);

    AttributeType GetType() const { return m_type; }
    bool IsString() const { return m_type == ATTR_WSTRING; }
    AttributeData* Clone() const { return new AttributeData(*this); }

    // Typed getters. Asking for a type other than the stored one throws
    // ErrorException HY000 (a kit programming error, never silent garbage).
    const simba_wstring& GetWStringValue() const;
    simba_int16 GetInt16Value() const;
    simba_uint16 GetUInt16Value() const;
    simba_int32 GetInt32Value() const;
    simba_uint32 GetUInt32Value() const;
    simba_int64 GetInt64Value() const;
    simba_uint64 GetUInt64Value() const;

    // Any integer type, widened (unsigned 64-bit values above INT64_MAX and
    // negative values asked as unsigned are reinterpreted, as a C cast does:
    // callers answer ODBC fields of a fixed width). A string throws.
    simba_int64 GetAsInt64() const;
    simba_uint64 GetAsUInt64() const;

    bool operator==(const AttributeData& other) const;

private:
    explicit AttributeData(AttributeType type) : m_type(type) {}
    void Expect(AttributeType type) const;

    AttributeType m_type;
    simba_wstring m_text;
    union {
        simba_int64 s;
        simba_uint64 u;
    } m_num = {0};
};

} // namespace Support
} // namespace Simba
