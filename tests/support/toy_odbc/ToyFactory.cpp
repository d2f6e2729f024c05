// The factory of the toy driver library: the kit over the toy in-memory driver,
// loaded by the unixODBC driver manager in the kit's driver-manager tests.
#include "support/ToyDriver.h"

#include "kit/dsi/DSIDriverFactory.h"

namespace Simba {
namespace DSI {

DSIDriver* DSIDriverFactory(simba_uint64& out_instanceID)
{
    return Toy::ToyDriver::Factory(out_instanceID);
}

} // namespace DSI
} // namespace Simba
