// The factory hook the kit calls once per library load.
#include "driver/Core/Driver.h"
#include "kit/dsi/DSIDriverFactory.h"
#include "kit/support/SimbaSettingReader.h"

#include <unistd.h>

namespace Simba {
namespace DSI {

DSIDriver* DSIDriverFactory(simba_uint64& out_instanceID)
{
    out_instanceID = static_cast<simba_uint64>(getpid());
    Simba::Support::SimbaSettingReader::SetConfigurationBranding(
        Simba::Support::simba_wstring(L"tavlor.odbcdriver.ini"));
    return new Tavlor::Driver();
}

} // namespace DSI
} // namespace Simba
