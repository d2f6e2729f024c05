// The kit's view of a driver connection (one per connection handle). The kit
// calls Connect / Disconnect for SQLConnect, SQLDriverConnect and
// SQLDisconnect, BeginTransaction before work in manual-commit mode, and
// Commit / Rollback for SQLEndTran. Calls on one connection never overlap.
#pragma once

#include "kit/dsi/DSIConnSettingRequestMap.h"
#include "kit/dsi/DSIConnSettingResponseMap.h"
#include "kit/dsi/DSIPropertyKeys.h"
#include "kit/support/AttributeData.h"
#include "kit/support/ErrorException.h"
#include "kit/support/ILogger.h"
#include "kit/support/MessageSource.h"
#include "kit/support/simba_wstring.h"

#include <vector>

namespace Simba {
namespace DSI {

class IEnvironment;
class IStatement;

// How SQLDriverConnect asked for a dialog.
enum PromptType {
    PROMPT_COMPLETE,          // SQL_DRIVER_COMPLETE: only what is missing
    PROMPT_COMPLETE_REQUIRED, // SQL_DRIVER_COMPLETE_REQUIRED: only required settings
    PROMPT_ALWAYS             // SQL_DRIVER_PROMPT
};

// Receives warnings a connection posts while a call is running; the kit's
// connection handle turns each into an ODBC warning record of that call.
class IWarningListener {
public:
    virtual ~IWarningListener() = default;
    virtual void PostWarning(const Simba::Support::SQLState& state, simba_int32 componentId,
                             const Simba::Support::simba_wstring& key,
                             const std::vector<Simba::Support::simba_wstring>& params) = 0;
};

class IConnection {
public:
    virtual ~IConnection() = default;

    virtual Simba::Support::IMessageSource* GetMessageSource() = 0;
    virtual IWarningListener* GetWarningListener() = 0;
    virtual void RegisterWarningListener(IWarningListener* listener) = 0;

    virtual void BeginTransaction() = 0;
    virtual void Commit() = 0;
    virtual void Connect(const DSIConnSettingRequestMap& requestSettings) = 0;
    virtual IStatement* CreateStatement() = 0;
    virtual void Disconnect() = 0;
    virtual void Rollback() = 0;

    virtual Simba::Support::simba_wstring GetDataSourceName() = 0;
    virtual Simba::Support::ILogger* GetLog() = 0;
    virtual IEnvironment* GetParentEnvironment() = 0;
    virtual const Simba::Support::AttributeData* GetProperty(DSIConnPropertyKey key) const = 0;
    // Stores `value` (owned from now on) under `key`, replacing the earlier value.
    virtual void SetProperty(DSIConnPropertyKey key, Simba::Support::AttributeData* value) = 0;
    // Whether the setting's value must never be shown (passwords).
    virtual bool IsSensitiveAttribute(const Simba::Support::simba_wstring& key) = 0;

    // Called with the settings a connect attempt lacks; true when the dialog
    // completed (the request map then holds the new values).
    virtual bool PromptDialog(DSIConnSettingResponseMap& responseSettings, DSIConnSettingRequestMap& requestSettings,
                              void* parentWindow, PromptType promptType) = 0;
    // Records in `responseSettings` the settings the driver uses that `requestSettings` lacks.
    virtual void UpdateConnectionSettings(const DSIConnSettingRequestMap& requestSettings,
                                          DSIConnSettingResponseMap& responseSettings) = 0;
    // Appends the native form of `sqlIn` to `sqlOut`.
    virtual void ToNativeSQL(const Simba::Support::simba_wstring& sqlIn, Simba::Support::simba_wstring& sqlOut) = 0;

    // Back to the state after allocation (SQL_ATTR_RESET_CONNECTION); calls DoReset.
    virtual void Reset() = 0;
    virtual void OnCancel() = 0;
    virtual void ClearCancel() = 0;
    // Called on SQLDisconnect, before the statements are freed, when a call
    // is still running on one of them on another thread: the driver breaks
    // its work with the server off, so that every call waiting for the server
    // returns. The connection is unusable afterwards; Disconnect follows.
    virtual void AbortConnection() {}
    // SQL_ATTR_TXN_ISOLATION on an open connection, with an SQL_TXN_* level
    // the connection advertises in DSI_CONN_TXN_ISOLATION_OPTION: sets it on
    // the server, and reads the level in force there. The defaults serve a
    // connection that only has READ COMMITTED (SQL_TXN_READ_COMMITTED, 2).
    virtual void SetTransactionIsolation(simba_uint32 level) { (void)level; }
    virtual simba_uint32 GetTransactionIsolation() { return 2; }
    virtual bool IsValidCatalog(const Simba::Support::simba_wstring& catalog) = 0;
};

} // namespace DSI
} // namespace Simba
