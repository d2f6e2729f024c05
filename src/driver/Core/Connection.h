// The driver's connection behind one ODBC connection handle: the DRDA
// connection it holds by value, its fixed properties, connecting and logging
// in, disconnecting, the transaction flag, and native SQL.
#pragma once

#include "drdalib/dconnection.h"
#include "kit/dsi/DSIConnection.h"

namespace Tavlor {

class Connection : public Simba::DSI::DSIConnection {
public:
    explicit Connection(Simba::DSI::IEnvironment* parent);
    ~Connection() override;

    void BeginTransaction() override;
    void Commit() override;
    void Connect(const Simba::DSI::DSIConnSettingRequestMap& requestSettings) override;
    Simba::DSI::IStatement* CreateStatement() override;
    void Disconnect() override;
    Simba::Support::ILogger* GetLog() override { return m_log; }
    bool PromptDialog(Simba::DSI::DSIConnSettingResponseMap& responseSettings,
                      Simba::DSI::DSIConnSettingRequestMap& requestSettings, void* parentWindow,
                      Simba::DSI::PromptType promptType) override;
    void Rollback() override;
    void ToNativeSQL(const Simba::Support::simba_wstring& in_string, Simba::Support::simba_wstring& out_string) override;
    void UpdateConnectionSettings(const Simba::DSI::DSIConnSettingRequestMap& requestSettings,
                                  Simba::DSI::DSIConnSettingResponseMap& responseSettings) override;
    void DoReset() override {}

    // True exactly when no explicit transaction is open.
    bool IsAutoCommit() const { return !m_isTransaction; }
    bool IsConnected() const { return m_isConnected; }
    bool IncludeCatalogInTableName() const { return m_includeCatalogInTableName; }
    drda::DRDA_Interface& GetDRDAInterface() { return m_di; }

    void SetConnectionPropertyValues();

    // "TRUE" in any case, or exactly "1".
    static bool IsTrueSetting(const std::string& text);

private:
    // Raises the connection's last server error; `fallbackState` when the
    // server sent no SQLSTATE.
    [[noreturn]] void RaiseLastError(const char* fallbackState);

    Simba::Support::ILogger* m_log;
    drda::DRDA_Interface m_di;
    bool m_isConnected;
    bool m_isTransaction;
    bool m_isMSQry;
    bool m_includeCatalogInTableName;
};

} // namespace Tavlor
