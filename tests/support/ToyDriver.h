// A toy in-memory driver behind the kit, for the kit's own tests. It records
// every call the kit makes on its connections, and each behaviour a test needs
// (a failing commit, a prompt that completes) is switched on through ToyControl.
// Install it with ToyDriver::Install() (the kit's factory hook); it defines no
// DSIDriverFactory of its own.
#pragma once

#include "kit/dsi/DSIConnection.h"
#include "kit/dsi/DSIDriver.h"
#include "kit/dsi/DSIEnvironment.h"
#include "kit/support/ErrorException.h"
#include "support/RecordingLogger.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Toy {

// What the toy does and what it saw; reset by ToyDriver::Install().
struct ToyControl {
    std::vector<std::string> calls;                // "Connect", "Commit", "PromptDialog", ...
    std::map<std::string, std::string> lastSettings; // the request map of the last Connect (key -> UTF-8 value)
    std::vector<std::string> promptMissing;        // the keys the last PromptDialog was told are missing
    int promptKind = -1;                           // PromptType of the last PromptDialog
    bool promptResult = false;                     // what PromptDialog answers
    std::map<std::string, std::string> promptFill; // settings PromptDialog adds when it answers true
    std::unique_ptr<Simba::Support::ErrorException> commitError;     // thrown by Commit / Rollback
    std::unique_ptr<Simba::Support::ErrorException> disconnectError; // thrown by Disconnect
    bool throwStdOnConnect = false;                // Connect throws std::runtime_error("toy failure")
    bool updateSettingsRequired = false;           // DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED
    // Creates the driver statement of each statement handle; without it the toy's
    // statements refuse to prepare (HYC00).
    std::function<Simba::DSI::IStatement*(Simba::DSI::IConnection*)> statementFactory;
    int factoryRuns = 0;
    int driversAlive = 0;

    int Count(const std::string& call) const;
};

ToyControl& Control();

class ToyDriver : public Simba::DSI::DSIDriver {
public:
    ToyDriver();
    ~ToyDriver() override;
    Simba::DSI::IEnvironment* CreateEnvironment() override;
    // Keeps warnings and errors by default.
    Simba::Support::ILogger* GetDriverLog() override { return &m_log; }
    tavlor_test::RecordingLogger& GetRecordingLog() { return m_log; }

    // Resets ToyControl and makes the kit create its driver from the toy.
    static void Install();
    static Simba::DSI::DSIDriver* Factory(simba_uint64& instanceID);

private:
    tavlor_test::RecordingLogger m_log{Simba::Support::LOG_WARNING};
};

class ToyEnvironment : public Simba::DSI::DSIEnvironment {
public:
    explicit ToyEnvironment(Simba::DSI::IDriver* parent) : DSIEnvironment(parent) {}
    Simba::DSI::IConnection* CreateConnection() override;
};

// Connect needs "URL" (the kit's required-setting error otherwise) and "PWD"
// (28000 "UnableToEstConn" otherwise); URL "refuse" fails with 28000 as a
// refused login would.
class ToyConnection : public Simba::DSI::DSIConnection {
public:
    explicit ToyConnection(Simba::DSI::IEnvironment* parent);

    void Connect(const Simba::DSI::DSIConnSettingRequestMap& settings) override;
    void Disconnect() override;
    void BeginTransaction() override;
    void Commit() override;
    void Rollback() override;
    Simba::DSI::IStatement* CreateStatement() override;
    bool PromptDialog(Simba::DSI::DSIConnSettingResponseMap& responseSettings,
                      Simba::DSI::DSIConnSettingRequestMap& requestSettings, void* parentWindow,
                      Simba::DSI::PromptType promptType) override;
    void UpdateConnectionSettings(const Simba::DSI::DSIConnSettingRequestMap& requestSettings,
                                  Simba::DSI::DSIConnSettingResponseMap& responseSettings) override;
    void ToNativeSQL(const Simba::Support::simba_wstring& in, Simba::Support::simba_wstring& out) override;

private:
    bool m_isTransaction = false;
};

} // namespace Toy
