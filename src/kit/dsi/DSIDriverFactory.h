// The factory hook: defined by the driver (its Main_Unix.cpp), called by the
// kit exactly once per library load, under the kit's process-wide lock.
#pragma once

#include "kit/support/TypeDefs.h"

namespace Simba {
namespace DSI {

class DSIDriver;

// Creates the driver and stores its instance id. The kit owns the result and
// deletes it when the library is unloaded.
DSIDriver* DSIDriverFactory(simba_uint64& out_instanceID);

} // namespace DSI
} // namespace Simba
