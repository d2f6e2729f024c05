// The kit's view of a driver environment (one per environment handle).
#pragma once

#include "kit/support/ILogger.h"
#include "kit/support/MessageSource.h"

namespace Simba {
namespace DSI {

class IDriver;
class IConnection;

class IEnvironment {
public:
    virtual ~IEnvironment() = default;

    // A new connection for SQLAllocHandle(SQL_HANDLE_DBC); the kit owns it.
    virtual IConnection* CreateConnection() = 0;
    virtual Simba::Support::ILogger* GetLog() = 0;
    virtual IDriver* GetParentDriver() = 0;
    virtual Simba::Support::IMessageSource* GetMessageSource() = 0;
};

} // namespace DSI
} // namespace Simba
