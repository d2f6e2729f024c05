// The one driver object of the process: its log, its message file, its vendor
// name and the properties it declares to the kit.
#pragma once

#include "kit/dsi/DSIDriver.h"
#include "kit/dsi/DSIFileLogger.h"

namespace Tavlor {

class Driver : public Simba::DSI::DSIDriver {
public:
    Driver();
    ~Driver() override;

    Simba::DSI::IEnvironment* CreateEnvironment() override;
    Simba::Support::ILogger* GetDriverLog() override;

    void SetDriverPropertyValues();

private:
    // Lives as long as the process uses the driver.
    Simba::DSI::DSIFileLogger* m_driverlog;
};

} // namespace Tavlor
