// The driver's connection behind one ODBC connection handle: the DRDA
// connection it holds by value, its fixed properties, connecting and logging
// in, disconnecting, the transaction flag, and native SQL.
#pragma once

#include "drdalib/dconnection.h"
#include "driver/SQL/SQLTranslate.h"
#include "kit/dsi/DSIConnection.h"

#include <array>
#include <mutex>
#include <string>
#include <vector>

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
    // Translates the text (escapes, LIMIT, catalog names) and remembers its
    // statements with their facts for TakeNativeStatements.
    void ToNativeSQL(const Simba::Support::simba_wstring& in_string, Simba::Support::simba_wstring& out_string) override;
    // The statements of the text ToNativeSQL produced last, when `in_native`
    // is that text (the kit hands it straight to the data engine's Prepare),
    // so the text is not read again; false otherwise. Forgets them either way.
    bool TakeNativeStatements(const Simba::Support::simba_wstring& in_native, std::vector<SqlStatement>& out_statements);
    void UpdateConnectionSettings(const Simba::DSI::DSIConnSettingRequestMap& requestSettings,
                                  Simba::DSI::DSIConnSettingResponseMap& responseSettings) override;
    void DoReset() override {}
    // SQL_ATTR_CONNECTION_TIMEOUT takes effect on an open connection at once.
    void SetProperty(Simba::DSI::DSIConnPropertyKey key, Simba::Support::AttributeData* value) override;
    // Shuts the socket down: every call waiting for the server returns.
    void AbortConnection() override;

    // SQL_ATTR_TXN_ISOLATION: the server's SET CURRENT ISOLATION (UR, CS,
    // RS, RR for the four ODBC levels) and VALUES CURRENT ISOLATION.
    void SetTransactionIsolation(simba_uint32 level) override;
    simba_uint32 GetTransactionIsolation() override;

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
    // Seconds of a timeout: the attribute's value when the application set
    // one, else the connection setting `key`, else 0.
    simba_uint32 TimeoutSeconds(Simba::DSI::DSIConnPropertyKey attribute, const Simba::Support::simba_wstring& key,
                                const Simba::DSI::DSIConnSettingRequestMap& settings);
    // Raises HYT00 when the connect just failed on the login timeout.
    void RaiseIfLoginTimedOut(const std::string& server, simba_uint32 seconds);
    // Raises why the connect or login to `server` failed, from the DRDA
    // connection's last error: 08001 (no connection, with the reason), 28000
    // (user id or password refused), 08004 (another refusal), 08006 (the
    // connection lost during login), HY024 (a setting the server cannot
    // take), or the server's own error with its message and SQLCODE (as
    // 08004 unless its SQLSTATE is of class 08 or 28).
    [[noreturn]] void RaiseConnectFailure(const std::string& server);

    Simba::Support::ILogger* m_log;
    drda::DRDA_Interface m_di;
    bool m_isConnected;
    bool m_isTransaction;
    bool m_isMSQry;
    bool m_includeCatalogInTableName;
    // Seconds of the connection timeout in force (0: none).
    simba_uint32 m_connectionTimeout = 0;
    // The last native text and its statements (ToNativeSQL, TakeNativeStatements).
    std::mutex m_nativeLock;
    Simba::Support::simba_wstring m_nativeText;
    std::vector<SqlStatement> m_nativeStatements;
    // The texts translated last, with what they became: an application runs
    // the same few texts again and again, and a text is read once. The
    // translation depends on the text and the catalog setting only.
    struct Translation {
        std::u16string text;
        bool stripCatalog = false;
        Simba::Support::simba_wstring native;
        std::vector<SqlStatement> statements;
    };
    static const size_t kTranslationsKept = 8;
    static const size_t kLongestTextKept = 16384; // UTF-16 units
    std::array<Translation, kTranslationsKept> m_translations;
    size_t m_nextTranslation = 0; // the slot the next new text takes
};

} // namespace Tavlor
