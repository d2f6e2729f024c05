// The base of a driver connection. A driver overrides Connect, Disconnect,
// BeginTransaction, Commit, Rollback and CreateStatement, and may override
// the settings and prompt operations; the kit provides the property store,
// the setting getters and the rest.
#pragma once

#include "kit/dsi/IConnection.h"
#include "kit/dsi/IEnvironment.h"

#include <memory>

namespace Simba {
namespace DSI {

class DSIConnection : public IConnection {
public:
    // With `setDefaults` every property starts at the kit's default (docs/KIT.md).
    DSIConnection(IEnvironment* parent, bool setDefaults);
    ~DSIConnection() override;

    DSIConnection(const DSIConnection&) = delete;
    DSIConnection& operator=(const DSIConnection&) = delete;

    Simba::Support::IMessageSource* GetMessageSource() override { return m_parent->GetMessageSource(); }
    IWarningListener* GetWarningListener() override { return m_warningListener; }
    void RegisterWarningListener(IWarningListener* listener) override { m_warningListener = listener; }

    // The value of the "DSN" setting of the last Connect; empty without one.
    Simba::Support::simba_wstring GetDataSourceName() override;
    Simba::Support::ILogger* GetLog() override { return m_parent->GetLog(); }
    IEnvironment* GetParentEnvironment() override { return m_parent; }
    const Simba::Support::AttributeData* GetProperty(DSIConnPropertyKey key) const override;
    void SetProperty(DSIConnPropertyKey key, Simba::Support::AttributeData* value) override;
    bool IsSensitiveAttribute(const Simba::Support::simba_wstring& key) override;

    // No dialog: returns false.
    bool PromptDialog(DSIConnSettingResponseMap& responseSettings, DSIConnSettingRequestMap& requestSettings,
                      void* parentWindow, PromptType promptType) override;
    // Declares nothing.
    void UpdateConnectionSettings(const DSIConnSettingRequestMap& requestSettings,
                                  DSIConnSettingResponseMap& responseSettings) override;
    // Appends `sqlIn` unchanged.
    void ToNativeSQL(const Simba::Support::simba_wstring& sqlIn, Simba::Support::simba_wstring& sqlOut) override;

    void Reset() override { DoReset(); }
    void OnCancel() override {}
    void ClearCancel() override {}
    bool IsValidCatalog(const Simba::Support::simba_wstring&) override { return true; }

    // The driver's part of Reset; does nothing here.
    virtual void DoReset() {}

    // The value of `key`; the kit's error 28000 "DSIReqSettingNotFound" (the key
    // as parameter) when the map lacks it.
    static const Simba::Support::Variant& GetRequiredSetting(const Simba::Support::simba_wstring& key,
                                                             const DSIConnSettingRequestMap& settings);
    // The value of `key`, or null when the map lacks it.
    static const Simba::Support::Variant* GetOptionalSetting(const Simba::Support::simba_wstring& key,
                                                             const DSIConnSettingRequestMap& settings);
    // Records `key` in `responseSettings` as required (optional) when `requestSettings`
    // lacks it, or holds an empty text and `allowEmpty` is false.
    static void VerifyRequiredSetting(const Simba::Support::simba_wstring& key,
                                      const DSIConnSettingRequestMap& requestSettings,
                                      DSIConnSettingResponseMap& responseSettings, bool allowEmpty = true);
    static void VerifyOptionalSetting(const Simba::Support::simba_wstring& key,
                                      const DSIConnSettingRequestMap& requestSettings,
                                      DSIConnSettingResponseMap& responseSettings, bool allowEmpty = true);

protected:
    // The settings of the last Connect; the driver's Connect copies its request map here.
    DSIConnSettingRequestMap m_connectionSettings;

private:
    IEnvironment* m_parent;
    IWarningListener* m_warningListener = nullptr;
    std::unique_ptr<Simba::Support::AttributeData> m_properties[DSI_CONN_PROPERTY_KEY_END];
};

} // namespace DSI
} // namespace Simba
