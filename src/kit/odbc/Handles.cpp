/*
 * Builds and tears down the environment and connection handles. The environment creates the
 * driver's environment object and counts live environments, so the asynchronous pool stops with
 * the last one. It also keeps a set of its connections, answers its attributes and runs SQLEndTran
 * on each connected connection. AllocConnection refuses until the ODBC version is set, and
 * AllocStatement refuses until the connection is connected. Each parent records its children in a
 * set, and Forget removes a child under the parent's lock. WriteOutText copies text for the
 * application and posts a truncation warning when it did not fit.
 */
#include "kit/odbc/Handles.h"

#include "kit/odbc/DriverManager.h"
#include "kit/support/AppWideText.h"

#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/AsyncPool.h"
#include "kit/odbc/KitRuntime.h"

#include <atomic>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

SQLLEN WriteOutText(Handle& h, const simba_wstring& text, const TextOut& out)
{
    bool truncated = false;
    // WriteText returns the text's full length whether or not it fit; truncated reports whether
    // the buffer cut it short.
    const SQLLEN full = WriteText(text, out, truncated);
    if (truncated)
        h.GetDiagnostics().Post(ErrorException(DIAG_STR_RIGHT_TRUNC_WARNING, KIT_ODBC_COMPONENT,
                                               simba_wstring("StrRightTrunc")));
    return full;
}

// ---- environment ---------------------------------------------------------------

namespace {
// Live environments: the pool's threads end with the last one.
std::mutex g_envLock;
// Guarded by g_envLock, and raised only after an environment's driver object exists.
int g_envCount = 0;
} // namespace

ODBCEnvironment::ODBCEnvironment() : Handle(SQL_HANDLE_ENV)
{
    // A null driver environment throws before the count is raised, so the count covers only fully
    // built environments.
    m_env.reset(KitRuntime::GetDriver().CreateEnvironment());
    if (!m_env)
        RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver created no environment")});
    std::lock_guard<std::mutex> lock(g_envLock);
    ++g_envCount;
}

ODBCEnvironment::~ODBCEnvironment()
{
    // The driver's environment is released before the count drops, so the pool stops only after it
    // is gone.
    m_env.reset();
    std::lock_guard<std::mutex> lock(g_envLock);
    if (--g_envCount == 0)
        AsyncPool::Get().Stop();
}

ODBCConnection* ODBCEnvironment::AllocConnection()
{
    // 0 means SQL_ATTR_ODBC_VERSION was never set.
    if (m_odbcVersion == 0)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "OdbcVersionNotSet");
    // The unique_ptr frees the connection if insert throws. The caller owns the returned pointer.
    std::unique_ptr<ODBCConnection> c(new ODBCConnection(this));
    m_connections.insert(c.get());
    return c.release();
}

void ODBCEnvironment::Forget(ODBCConnection* connection)
{
    std::lock_guard<std::recursive_mutex> lock(GetLock());
    m_connections.erase(connection);
}

bool ODBCEnvironment::HasConnections()
{
    std::lock_guard<std::recursive_mutex> lock(GetLock());
    return !m_connections.empty();
}

SQLRETURN ODBCEnvironment::EndTran(SQLSMALLINT completionType)
{
    if (completionType != SQL_COMMIT && completionType != SQL_ROLLBACK)
        RaiseKitError(DIAG_INVALID_TXN_OP_CODE, "InvalidTxnOpCode",
                      {simba_wstring(std::to_string(completionType))});
    SQLRETURN result = SQL_SUCCESS;
    // Unconnected connections are skipped. Each connected one runs as if it had been called on its
    // own handle, and its diagnostic records are copied to the environment whether it failed or
    // not. One failure makes the whole call SQL_ERROR, but the remaining connections still end
    // their transactions.
    for (ODBCConnection* c : m_connections) {
        if (!c->IsConnected())
            continue;
        const SQLRETURN rc = Guarded<ODBCConnection>(c->ToRaw(), [&](ODBCConnection& conn) {
            return conn.EndTran(completionType);
        });
        if (rc == SQL_ERROR)
            result = SQL_ERROR;
        // The connection's records tell the application which one failed.
        for (const DiagRecord& r : c->GetDiagnostics().Records())
            GetDiagnostics().Post(r.sqlState, r.message, r.nativeError, r.serverName);
    }
    return result;
}

namespace {
// iODBC's environment attributes on wide text and their values.
const SQLINTEGER kIodbcAppUnicodeType = 1064;
const SQLINTEGER kIodbcDriverUnicodeType = 1065;
const SQLUINTEGER kIodbcUtf16 = 1;
const SQLUINTEGER kIodbcUcs4 = 3;
} // namespace

SQLRETURN ODBCEnvironment::SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER)
{
    // Integer attributes arrive in the pointer value itself, so the length argument is ignored.
    const SQLULEN v = reinterpret_cast<SQLULEN>(value);
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        if (v != SQL_OV_ODBC2 && v != SQL_OV_ODBC3 && v != SQL_OV_ODBC3_80)
            RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                          {simba_wstring("SQL_ATTR_ODBC_VERSION"), simba_wstring(std::to_string(v))});
        // The version may change only while no connection is allocated.
        if (!m_connections.empty())
            RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr",
                          {simba_wstring("the ODBC version cannot change while connections are allocated")});
        m_odbcVersion = static_cast<SQLINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_OUTPUT_NTS:
        // Only the terminated form is supported: SQL_FALSE is reported as unimplemented, and any
        // other value as invalid.
        if (v == SQL_TRUE)
            return SQL_SUCCESS;
        if (v == SQL_FALSE)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl",
                          {simba_wstring("output strings without a terminator")});
        RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                      {simba_wstring("SQL_ATTR_OUTPUT_NTS"), simba_wstring(std::to_string(v))});
    case SQL_ATTR_CONNECTION_POOLING:
    case SQL_ATTR_CP_MATCH:
        // Pooling is the driver manager's business; the driver has nothing to change.
        return SQL_SUCCESS;
    case kIodbcAppUnicodeType:
    case kIodbcDriverUnicodeType:
        // iODBC's notes on wide text: the form in use was learnt when the library was loaded.
        NoteIodbcAttribute();
        return SQL_SUCCESS;
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
}

SQLRETURN ODBCEnvironment::GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER, SQLINTEGER* stringLength)
{
    SQLUINTEGER v;
    switch (attribute) {
    case SQL_ATTR_ODBC_VERSION:
        v = static_cast<SQLUINTEGER>(m_odbcVersion);
        break;
    case SQL_ATTR_OUTPUT_NTS:
        v = SQL_TRUE;
        break;
    case SQL_ATTR_CONNECTION_POOLING:
        v = SQL_CP_OFF;
        break;
    case SQL_ATTR_CP_MATCH:
        v = SQL_CP_STRICT_MATCH;
        break;
    case kIodbcDriverUnicodeType:
        // iODBC asks the driver which wide form it takes: the one of the manager that loaded it.
        NoteIodbcAttribute();
        // AppWideUnit is the size of the application's wide character. A size of 4 reports UCS-4;
        // anything else reports UTF-16.
        v = AppWideUnit() == 4 ? kIodbcUcs4 : kIodbcUtf16;
        break;
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
    // A null value still succeeds and still reports the size of a SQLUINTEGER.
    if (value)
        *static_cast<SQLUINTEGER*>(value) = v;
    StoreLength(stringLength, sizeof(SQLUINTEGER));
    return SQL_SUCCESS;
}

// ---- connection ----------------------------------------------------------------

ODBCConnection::ODBCConnection(ODBCEnvironment* parent) : Handle(SQL_HANDLE_DBC), m_parent(parent)
{
    // The driver connection is created from the parent's driver environment. Registering this
    // handle as its warning listener routes driver warnings into PostWarning.
    m_conn.reset(parent->GetDSIEnvironment().CreateConnection());
    if (!m_conn)
        RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("the driver created no connection")});
    m_conn->RegisterWarningListener(this);
}

ODBCConnection::~ODBCConnection()
{
    // The statements are freed first, then the explicit descriptors, and only then the driver
    // connection.
    FreeStatements();
    FreeExplicitDescriptorsOf(*this);
    m_conn.reset();
}

void ODBCConnection::PostError(const ErrorException& e)
{
    // Each record carries m_dataSource as its server name.
    GetDiagnostics().Post(e, m_dataSource);
}

void ODBCConnection::PostWarning(const SQLState& state, simba_int32 componentId, const simba_wstring& key,
                                 const std::vector<simba_wstring>& params)
{
    GetDiagnostics().Post(ErrorException(state, componentId, key, params), m_dataSource);
}

void ODBCConnection::RequireConnected() const
{
    if (!m_connected)
        RaiseKitError(DIAG_CONN_DOES_NOT_EXIST, "ConnNotOpen");
}

ODBCStatement* ODBCConnection::AllocStatement()
{
    // Statements can be allocated only while the connection is connected.
    RequireConnected();
    std::unique_ptr<ODBCStatement> s(new ODBCStatement(this));
    m_statements.insert(s.get());
    return s.release();
}

void ODBCConnection::Forget(ODBCStatement* statement)
{
    std::lock_guard<std::recursive_mutex> lock(GetLock());
    m_statements.erase(statement);
}

void ODBCConnection::FreeStatements()
{
    for (ODBCStatement* s : m_statements)
        delete s;
    m_statements.clear();
}

} // namespace ODBC
} // namespace Simba
