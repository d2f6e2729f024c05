/*
 * Keeps the driver's properties in a fixed array of owned AttributeData slots indexed by key. The
 * constructor fills it with the kit defaults, a derived driver adds to it through SetProperty, and
 * GetProperty reads it back.
 */
#include "kit/dsi/DSIDriver.h"

#include "kit/support/ErrorException.h"
#include "kit/support/SimbaSettingReader.h"

namespace Simba {
namespace DSI {

using namespace Simba::Support;

DSIDriver::DSIDriver()
{
    SetProperty(DSI_DRIVER_DRIVER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring()));
    SetProperty(DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE, AttributeData::MakeNewInt32AttributeData(0));
    SetProperty(DSI_DRIVER_STRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(ENC_UTF8));
    SetProperty(DSI_DRIVER_WIDE_STRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(ENC_UTF16_LE));
    SetProperty(DSI_FILTER_METADATA_SOURCE, AttributeData::MakeNewUInt32AttributeData(1));
    SetProperty(DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED, AttributeData::MakeNewInt32AttributeData(0));
}

DSIDriver::~DSIDriver() = default;

const AttributeData* DSIDriver::GetProperty(DSIDriverPropertyKey key) const
{
    const int k = static_cast<int>(key);
    // Keys outside 0..63 and keys never set both yield nullptr, so callers must check the result.
    if (k < 0 || k >= kMaxKey)
        return nullptr;
    return m_properties[k].get();
}

void DSIDriver::SetProperty(DSIDriverPropertyKey key, AttributeData* value)
{
    // Ownership is taken before the key is checked, so an invalid key still deletes `value` when
    // the exception unwinds; a valid key replaces and deletes any earlier value.
    std::unique_ptr<AttributeData> owned(value);
    const int k = static_cast<int>(key);
    if (k < 0 || k >= kMaxKey)
        throw ErrorException(DIAG_GENERAL_ERROR, KIT_DSI_COMPONENT_ID, simba_wstring("InvalidPropertyKey"),
                             {simba_wstring(std::to_string(k))});
    m_properties[k] = std::move(owned);
}

std::string DSIDriver::GetDriverLocation() const
{
    return SimbaSettingReader::GetDriverLibraryDirectory();
}

} // namespace DSI
} // namespace Simba
