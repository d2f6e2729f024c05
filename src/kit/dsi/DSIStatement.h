// The base of a driver statement. A driver overrides CreateDataEngine.
#pragma once

#include "kit/dsi/IConnection.h"
#include "kit/dsi/IStatement.h"

#include <atomic>

namespace Simba {
namespace DSI {

class DSIStatement : public IStatement {
public:
    // The parent pointer is kept but never deleted here. Log and message-source calls go through
    // it, so it must be non-null and outlive the statement.
    DSIStatement(IConnection* parent, bool setDefaults) : m_parent(parent) {}
    ~DSIStatement() override = default;
    DSIStatement(const DSIStatement&) = delete;
    DSIStatement& operator=(const DSIStatement&) = delete;

    IConnection* GetParentConnection() override { return m_parent; }
    Simba::Support::ILogger* GetLog() override { return m_parent->GetLog(); }
    Simba::Support::IMessageSource* GetMessageSource() override { return m_parent->GetMessageSource(); }
    IWarningListener* GetWarningListener() override { return m_warningListener; }
    void RegisterWarningListener(IWarningListener* listener) override { m_warningListener = listener; }
    // Cancel notifications are ignored at this level.
    void OnCancel() override {}
    void ClearCancel() override {}
    bool IsODBCVersion3() const override { return m_odbc3.load(); }
    void SetODBCVersion3(bool isVersion3) override { m_odbc3.store(isVersion3); }

private:
    IConnection* m_parent;
    // Null until RegisterWarningListener runs, so GetWarningListener may return null.
    IWarningListener* m_warningListener = nullptr;
    // Starts with ODBC 3 behaviour. It is atomic so a set and a read on different threads do not
    // race.
    std::atomic<bool> m_odbc3{true};
};

} // namespace DSI
} // namespace Simba
