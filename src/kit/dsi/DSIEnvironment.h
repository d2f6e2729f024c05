// The base of a driver environment. A driver overrides CreateConnection.
#pragma once

#include "kit/dsi/IDriver.h"
#include "kit/dsi/IEnvironment.h"

namespace Simba {
namespace DSI {

class DSIEnvironment : public IEnvironment {
public:
    explicit DSIEnvironment(IDriver* parent) : m_parent(parent) {}
    ~DSIEnvironment() override = default;

    Simba::Support::ILogger* GetLog() override { return m_parent->GetDriverLog(); }
    IDriver* GetParentDriver() override { return m_parent; }
    Simba::Support::IMessageSource* GetMessageSource() override { return m_parent->GetMessageSource(); }

private:
    IDriver* m_parent;
};

} // namespace DSI
} // namespace Simba
