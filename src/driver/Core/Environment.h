// A driver environment: it only creates connections.
#pragma once

#include "kit/dsi/DSIEnvironment.h"

namespace Tavlor {

class Environment : public Simba::DSI::DSIEnvironment {
public:
    explicit Environment(Simba::DSI::IDriver* parent);

    Simba::DSI::IConnection* CreateConnection() override;
};

} // namespace Tavlor
