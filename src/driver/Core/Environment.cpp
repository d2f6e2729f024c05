/*
 * Each CreateConnection call logs its entrance and returns a new Connection whose parent is this
 * environment.
 */
#include "driver/Core/Environment.h"

#include "driver/Core/Connection.h"
#include "driver/Core/TraceEntrance.h"

namespace Tavlor {

Environment::Environment(Simba::DSI::IDriver* parent) : Simba::DSI::DSIEnvironment(parent)
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "Environment", "Environment");
}

Simba::DSI::IConnection* Environment::CreateConnection()
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "Environment", "CreateConnection");
    return new Connection(this);
}

} // namespace Tavlor
