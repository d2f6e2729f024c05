// The base of the driver object. A driver derives from it, overrides
// CreateEnvironment and GetDriverLog, and declares its properties with
// SetProperty; the kit provides the rest.
#pragma once

#include "kit/dsi/IDriver.h"
#include "kit/support/MessageSource.h"

#include <atomic>
#include <memory>

namespace Simba {
namespace DSI {

class DSIDriver : public IDriver {
public:
    // Sets the kit's default properties (see docs/KIT.md).
    DSIDriver();
    ~DSIDriver() override;

    DSIDriver(const DSIDriver&) = delete;
    DSIDriver& operator=(const DSIDriver&) = delete;

    simba_uint64 GetInstanceID() const override { return m_instanceID; }
    void SetInstanceID(simba_uint64 id) override { m_instanceID = id; }
    Simba::Support::IMessageSource* GetMessageSource() override { return &m_messageSource; }
    const Simba::Support::AttributeData* GetProperty(DSIDriverPropertyKey key) const override;
    bool IsDriverUnloading() const override { return m_unloading.load(); }
    void SetDriverUnloadingFlag() override { m_unloading.store(true); }
    std::string GetDriverLocation() const override;

protected:
    // Stores `value` under `key`; the kit owns it from now on.
    void SetProperty(DSIDriverPropertyKey key, Simba::Support::AttributeData* value);

private:
    static constexpr int kMaxKey = 64;
    std::unique_ptr<Simba::Support::AttributeData> m_properties[kMaxKey];
    Simba::Support::MessageSource m_messageSource;
    simba_uint64 m_instanceID = 0;
    std::atomic<bool> m_unloading{false};
};

} // namespace DSI
} // namespace Simba
