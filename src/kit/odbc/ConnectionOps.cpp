// Connecting, disconnecting and the transaction manager of a connection handle.
#include "kit/odbc/ConnectionString.h"
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/KitRuntime.h"

#include <chrono>
#include <thread>
#include <vector>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using Simba::DSI::DSIConnSettingRequestMap;
using Simba::DSI::DSIConnSettingResponseMap;

namespace {

const simba_wstring kDsnKey("DSN");
const simba_wstring kDriverKey("Driver");

// Adds the entries whose key the map does not hold yet (the earlier source wins).
void Merge(DSIConnSettingRequestMap& settings, std::vector<ConnStringEntry>& order,
           const std::vector<ConnStringEntry>& entries)
{
    for (const ConnStringEntry& e : entries)
        if (settings.emplace(e.key, Variant(e.value)).second)
            order.push_back(e);
}

bool IsMissingSettingError(const ErrorException& e)
{
    return e.GetComponentId() == KIT_DSI_COMPONENT_ID &&
           e.GetMessageKey().IsEqual(simba_wstring("DSIReqSettingNotFound"));
}

bool DriverWantsSettingsCheck()
{
    const AttributeData* p =
        KitRuntime::GetDriver().GetProperty(Simba::DSI::DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED);
    return p && !p->IsString() && p->GetAsInt64() != 0;
}

} // namespace

void ODBCConnection::ConnectWith(DSIConnSettingRequestMap& settings, void* window, SQLUSMALLINT completion,
                                 bool& prompted, bool& declined)
{
    using Simba::DSI::PromptType;
    prompted = false;
    declined = false;
    const bool mayComplete = completion == SQL_DRIVER_COMPLETE || completion == SQL_DRIVER_COMPLETE_REQUIRED;
    const PromptType type = completion == SQL_DRIVER_PROMPT ? Simba::DSI::PROMPT_ALWAYS
                            : completion == SQL_DRIVER_COMPLETE_REQUIRED ? Simba::DSI::PROMPT_COMPLETE_REQUIRED
                                                                         : Simba::DSI::PROMPT_COMPLETE;
    auto prompt = [&](DSIConnSettingResponseMap& missing) {
        prompted = true;
        if (!m_conn->PromptDialog(missing, settings, window, type)) {
            declined = true;
            return false;
        }
        return true;
    };

    // The driver is asked which settings it lacks only when it wants to be
    // (DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED).
    if (completion == SQL_DRIVER_PROMPT) {
        DSIConnSettingResponseMap missing;
        if (DriverWantsSettingsCheck())
            m_conn->UpdateConnectionSettings(settings, missing);
        if (!prompt(missing))
            return;
    } else if (mayComplete && DriverWantsSettingsCheck()) {
        DSIConnSettingResponseMap missing;
        m_conn->UpdateConnectionSettings(settings, missing);
        if (missing.HasRequired() && !prompt(missing))
            return;
    }

    // A dialog may be asked again while it completes and a required setting is
    // still missing; a bounded number of rounds keeps a faulty dialog from looping.
    for (int round = 0;; ++round) {
        try {
            m_conn->Connect(settings);
        } catch (const ErrorException& e) {
            if (!mayComplete || !IsMissingSettingError(e) || round >= 8)
                throw;
            DSIConnSettingResponseMap missing;
            const auto& params = e.GetMessageParams();
            if (!params.empty())
                missing.Insert(new Simba::DSI::ConnectionSetting(params[0], Simba::DSI::SETTING_REQUIRED, true));
            if (!prompt(missing))
                return;
            continue;
        }
        // The isolation level the application chose holds on every session.
        if (m_txnIsolation != 0) {
            try {
                m_conn->SetTransactionIsolation(m_txnIsolation);
            } catch (...) {
                m_conn->Disconnect();
                throw;
            }
        }
        return;
    }
}

SQLRETURN ODBCConnection::Connect(const simba_wstring& dsn, const simba_wstring& uid, const simba_wstring& pwd)
{
    if (m_connected)
        RaiseKitError(DIAG_CONN_NAME_IN_USE, "ConnAlreadyOpen");
    DSIConnSettingRequestMap settings;
    std::vector<ConnStringEntry> order;
    const std::vector<ConnStringEntry> dsnEntries = ReadDsnSettings(dsn);
    if (dsnEntries.empty())
        throw ErrorException(SQLState("IM002"), KIT_ODBC_COMPONENT, simba_wstring("DsnNotFound"), {dsn});
    Merge(settings, order, {ConnStringEntry{kDsnKey, dsn}});
    // The arguments win over the DSN; an empty argument leaves the DSN's value.
    if (!uid.IsEmpty())
        Merge(settings, order, {ConnStringEntry{simba_wstring("UID"), uid}});
    if (!pwd.IsEmpty())
        Merge(settings, order, {ConnStringEntry{simba_wstring("PWD"), pwd}});
    Merge(settings, order, dsnEntries);
    auto driver = settings.find(kDriverKey);
    if (driver != settings.end())
        driver->second = Variant(ResolveDriverPath(driver->second.GetWStringValue()));

    bool prompted, declined;
    ConnectWith(settings, nullptr, SQL_DRIVER_NOPROMPT, prompted, declined);
    m_connected = true;
    m_transactionOpen = false;
    m_dataSource = dsn;
    return SQL_SUCCESS;
}

SQLRETURN ODBCConnection::DriverConnect(void* window, const simba_wstring& inString, const TextOut& out,
                                        SQLLEN& outLength, SQLUSMALLINT completion)
{
    if (m_connected)
        RaiseKitError(DIAG_CONN_NAME_IN_USE, "ConnAlreadyOpen");
    if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE && completion != SQL_DRIVER_PROMPT &&
        completion != SQL_DRIVER_COMPLETE_REQUIRED)
        RaiseKitError(DIAG_INVALID_DRIVER_COMPLETION, "InvalidDriverCompletion",
                      {simba_wstring(std::to_string(completion))});

    DSIConnSettingRequestMap settings;
    std::vector<ConnStringEntry> order;
    Merge(settings, order, ConnectionString::Parse(inString));

    simba_wstring dsn;
    auto dsnIt = settings.find(kDsnKey);
    if (dsnIt != settings.end())
        dsn = dsnIt->second.GetWStringValue();
    if (!dsn.IsEmpty()) {
        const std::vector<ConnStringEntry> dsnEntries = ReadDsnSettings(dsn);
        if (dsnEntries.empty() && settings.find(kDriverKey) == settings.end())
            throw ErrorException(SQLState("IM002"), KIT_ODBC_COMPONENT, simba_wstring("DsnNotFound"), {dsn});
        Merge(settings, order, dsnEntries);
    }
    // The completed string names the driver as the application did; the driver
    // itself gets the library path.
    simba_wstring driverAsGiven;
    auto driver = settings.find(kDriverKey);
    if (driver != settings.end()) {
        driverAsGiven = driver->second.GetWStringValue();
        driver->second = Variant(ResolveDriverPath(driverAsGiven));
    }

    bool prompted, declined;
    ConnectWith(settings, window, completion, prompted, declined);
    if (declined)
        return SQL_NO_DATA;
    m_connected = true;
    m_transactionOpen = false;
    m_dataSource = dsn;

    // The completed string: the keys in the order they came, with the values used.
    std::vector<ConnStringEntry> completed;
    for (const ConnStringEntry& e : order) {
        auto it = settings.find(e.key);
        if (it == settings.end())
            continue;
        const simba_wstring value = it->first.IsEqual(kDriverKey, false) ? driverAsGiven : it->second.GetWStringValue();
        completed.push_back(ConnStringEntry{e.key, value});
    }
    for (const auto& kv : settings) {
        bool listed = false;
        for (const ConnStringEntry& e : order)
            if (e.key.IsEqual(kv.first, false))
                listed = true;
        if (!listed)
            completed.push_back(ConnStringEntry{kv.first, kv.second.GetWStringValue()});
    }
    outLength = WriteOutText(*this, ConnectionString::Build(completed), out);
    return SQL_SUCCESS;
}

void ODBCConnection::WaitForStatementCalls()
{
    bool aborted = false;
    for (;;) {
        std::vector<ODBCStatement*> busy;
        for (ODBCStatement* s : m_statements) {
            std::unique_lock<std::recursive_mutex> idle(s->GetLock(), std::try_to_lock);
            if (!idle.owns_lock())
                busy.push_back(s);
        }
        if (busy.empty())
            return;
        if (!aborted) {
            // The calls are cancelled and the driver breaks off its work with
            // the server, so that a call blocked on the server returns.
            aborted = true;
            for (ODBCStatement* s : busy)
                s->Cancel();
            m_conn->AbortConnection();
        }
        // The connection's lock is let go while waiting: a call on one of
        // the statements may be waiting for it before it can leave.
        std::recursive_mutex& connLock = GetLock();
        connLock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        connLock.lock();
    }
}

SQLRETURN ODBCConnection::Disconnect()
{
    RequireConnected();
    if (m_disconnecting)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("SQLDisconnect is already running")});
    RequireNoAsyncStatement();
    if (!m_autoCommit && m_transactionOpen)
        RaiseKitError(DIAG_INVALID_TXN_STATE, "TxnOpenAtDisconnect");
    // A statement is freed only once no call runs on it (SQLFetch on another
    // thread, say): such a call is cancelled and the connection aborted, and
    // the statement is freed when the call has left.
    m_disconnecting = true;
    try {
        WaitForStatementCalls();
    } catch (...) {
        m_disconnecting = false;
        throw;
    }
    m_disconnecting = false;
    FreeStatements();
    m_connected = false;
    m_transactionOpen = false;
    try {
        m_conn->Disconnect();
    } catch (const ErrorException& e) {
        // The connection is closed all the same: report the fault as a disconnect warning.
        ErrorException warning(SQLState("01002"), e.GetComponentId(), e.GetMessageKey(), e.GetMessageParams());
        warning.SetNativeErrorCode(e.GetNativeErrorCode());
        GetDiagnostics().Post(warning, m_dataSource);
    }
    return SQL_SUCCESS;
}

void ODBCConnection::BeginTransactionIfNeeded()
{
    RequireConnected();
    if (m_autoCommit || m_transactionOpen)
        return;
    m_conn->BeginTransaction();
    m_transactionOpen = true;
}

SQLRETURN ODBCConnection::EndTran(SQLSMALLINT completionType)
{
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK)
        RaiseKitError(DIAG_INVALID_TXN_OP_CODE, "InvalidTxnOpCode",
                      {simba_wstring(std::to_string(completionType))});
    RequireConnected();
    RequireNoAsyncStatement();
    // Ending a transaction closes the statements' cursors (SQL_CB_CLOSE), as the driver manager assumes.
    for (ODBCStatement* s : m_statements)
        s->OnTransactionEnd();
    if (!m_transactionOpen)
        return SQL_SUCCESS;
    // The driver ends its transaction state before it talks to the server; so does the kit.
    m_transactionOpen = false;
    if (completionType == SQL_COMMIT)
        m_conn->Commit();
    else
        m_conn->Rollback();
    return SQL_SUCCESS;
}

SQLRETURN ODBCConnection::NativeSql(const simba_wstring& in, const TextOut& out, SQLLEN& outLength)
{
    RequireConnected();
    simba_wstring native;
    m_conn->ToNativeSQL(in, native);
    outLength = WriteOutText(*this, native, out);
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
