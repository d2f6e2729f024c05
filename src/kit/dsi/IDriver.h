// The kit's view of the one driver object of the process.
#pragma once

#include "kit/dsi/DSIPropertyKeys.h"
#include "kit/support/AttributeData.h"
#include "kit/support/ILogger.h"
#include "kit/support/MessageSource.h"
#include "kit/support/TypeDefs.h"

#include <string>

namespace Simba {
namespace DSI {

class IEnvironment;

class IDriver {
public:
    virtual ~IDriver() = default;

    // A new environment for SQLAllocHandle(SQL_HANDLE_ENV); the kit owns it.
    virtual IEnvironment* CreateEnvironment() = 0;
    virtual Simba::Support::ILogger* GetDriverLog() = 0;

    virtual simba_uint64 GetInstanceID() const = 0;
    virtual void SetInstanceID(simba_uint64 id) = 0;
    virtual Simba::Support::IMessageSource* GetMessageSource() = 0;
    // The property's value, or null when neither the driver nor the kit set it.
    virtual const Simba::Support::AttributeData* GetProperty(DSIDriverPropertyKey key) const = 0;
    virtual bool IsDriverUnloading() const = 0;
    virtual void SetDriverUnloadingFlag() = 0;
    // The folder of the driver library, without a trailing '/'.
    virtual std::string GetDriverLocation() const = 0;
};

} // namespace DSI
} // namespace Simba
