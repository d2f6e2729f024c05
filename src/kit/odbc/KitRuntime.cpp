#include "kit/odbc/KitRuntime.h"

#include "kit/dsi/DSIDriverFactory.h"
#include "kit/odbc/AsyncPool.h"
#include "kit/odbc/KitError.h"

#include <mutex>

namespace Simba {
namespace DSI {
// Weak, so that programs linking the kit without a driver (the kit's own tests)
// still link; they install a factory with KitRuntime::SetFactory.
DSIDriver* DSIDriverFactory(simba_uint64& out_instanceID) __attribute__((weak));
} // namespace DSI

namespace ODBC {

namespace {

std::mutex g_lock;
Simba::DSI::DSIDriver* g_driver = nullptr;
KitRuntime::Factory g_factory = nullptr;

// Deletes the driver when the library is unloaded (or the program ends).
struct DriverReaper {
    ~DriverReaper() { KitRuntime::Unload(); }
} g_reaper;

} // namespace

Simba::DSI::IDriver& KitRuntime::GetDriver()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_driver)
        return *g_driver;
    Factory factory = g_factory ? g_factory : &Simba::DSI::DSIDriverFactory;
    if (!factory)
        RaiseKitError(Simba::Support::DIAG_GENERAL_ERROR, "NoDriverFactory");
    simba_uint64 instance = 0;
    Simba::DSI::DSIDriver* driver = factory(instance);
    if (!driver)
        RaiseKitError(Simba::Support::DIAG_GENERAL_ERROR, "NoDriverFactory");
    driver->SetInstanceID(instance);
    g_driver = driver;
    return *g_driver;
}

Simba::DSI::IDriver* KitRuntime::PeekDriver()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_driver;
}

void KitRuntime::SetFactory(Factory factory)
{
    Unload();
    std::lock_guard<std::mutex> lock(g_lock);
    g_factory = factory;
}

void KitRuntime::Unload()
{
    // No pool thread may outlive the library's code.
    AsyncPool::Get().Stop();
    Simba::DSI::DSIDriver* driver;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        driver = g_driver;
        g_driver = nullptr;
    }
    if (driver) {
        driver->SetDriverUnloadingFlag();
        delete driver;
    }
}

} // namespace ODBC
} // namespace Simba
