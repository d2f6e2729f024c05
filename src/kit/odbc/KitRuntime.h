// The kit's process-wide state: the one driver object. The first call that
// needs it runs the factory under a process-wide lock; the driver lives until
// the library is unloaded, when the kit deletes it (a reload runs the factory
// again).
#pragma once

#include "kit/dsi/DSIDriver.h"

namespace Simba {
namespace ODBC {

class KitRuntime {
public:
    typedef Simba::DSI::DSIDriver* (*Factory)(simba_uint64& instanceID);

    // The driver, created on first use. Throws ErrorException when there is no
    // factory or the factory fails.
    static Simba::DSI::IDriver& GetDriver();
    // The driver when it exists; never creates it.
    static Simba::DSI::IDriver* PeekDriver();

    // Test hook: the factory to use instead of the driver's DSIDriverFactory.
    // Deletes the current driver (only when no handle is allocated), so the next
    // use runs the new factory.
    static void SetFactory(Factory factory);
    // Deletes the driver as an unload does; the next use runs the factory again.
    static void Unload();
};

} // namespace ODBC
} // namespace Simba
