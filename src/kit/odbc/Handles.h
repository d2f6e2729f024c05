// The ODBC handle objects. Each owns its state and its driver object, carries
// a tag checked at every entry point (SQL_INVALID_HANDLE for anything else),
// its diagnostic area and its lock. The connection's lock is held for the
// whole of every call on the connection, so calls on one connection never
// overlap and every exchange with the server is serialised.
#pragma once

#include "kit/dsi/IConnection.h"
#include "kit/dsi/IEnvironment.h"
#include "kit/dsi/IStatement.h"
#include "kit/odbc/Diagnostics.h"

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace Simba {
namespace ODBC {

class ODBCConnection;
class ODBCStatement;

// What the application holds: the address of this header inside the handle
// object. It is plain data, so a handle is checked without touching the
// object's type: a foreign pointer shows a wrong tag.
struct HandleHeader {
    simba_uint32 tag;
    SQLSMALLINT type;
    class Handle* owner;
};

class Handle {
public:
    explicit Handle(SQLSMALLINT type) : m_header{kTag, type, this} {}
    virtual ~Handle() { m_header.tag = 0; }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    SQLSMALLINT GetType() const { return m_header.type; }
    std::recursive_mutex& GetLock() { return m_lock; }
    // The area the running call posts to: the handle's own, or, while a
    // statement's asynchronous call runs on a pool thread, that call's.
    Diagnostics& GetDiagnostics() { return *m_active; }
    // The area SQLGetDiagRec and SQLGetDiagField read.
    Diagnostics& OwnDiagnostics() { return m_diag; }
    // Under the handle's lock; null returns to the handle's own area.
    void SetActiveDiagnostics(Diagnostics* area) { m_active = area ? area : &m_diag; }
    // Reads the diagnostics without the handle's lock while the handle's lock
    // may be held for long by an asynchronous call; false when the ordinary
    // path (the handle's lock) applies.
    virtual bool ReadBusyDiagnostics(const std::function<void(Diagnostics&)>&) { return false; }
    // The value the application receives for this handle.
    SQLHANDLE ToRaw() { return &m_header; }

    // Posts `e` as a record of this handle's current call.
    virtual void PostError(const Simba::Support::ErrorException& e) { m_diag.Post(e); }

    // The handle behind `raw` when it is a live handle of `type`, else null.
    static Handle* Check(SQLHANDLE raw, SQLSMALLINT type)
    {
        if (!raw)
            return nullptr;
        HandleHeader header;
        std::memcpy(&header, raw, sizeof header);
        if (header.tag != kTag || header.type != type || !header.owner)
            return nullptr;
        return header.owner;
    }

private:
    static constexpr simba_uint32 kTag = 0x54764b48; // "TvKH"
    HandleHeader m_header;
    std::recursive_mutex m_lock;
    Diagnostics m_diag;
    Diagnostics* m_active = &m_diag;
};

class ODBCEnvironment : public Handle {
public:
    // Asks the driver for its environment object.
    ODBCEnvironment();
    ~ODBCEnvironment() override;

    static ODBCEnvironment* Validate(SQLHANDLE raw)
    {
        return static_cast<ODBCEnvironment*>(Check(raw, SQL_HANDLE_ENV));
    }

    Simba::DSI::IEnvironment& GetDSIEnvironment() { return *m_env; }

    // SQL_ATTR_ODBC_VERSION: 0 until the application sets it.
    SQLINTEGER GetODBCVersion() const { return m_odbcVersion; }
    bool IsODBCVersion3() const { return m_odbcVersion >= static_cast<SQLINTEGER>(SQL_OV_ODBC3); }

    SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
    SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength);

    ODBCConnection* AllocConnection();
    // Under the environment's lock; the caller deletes the connection.
    void Forget(ODBCConnection* connection);
    bool HasConnections();
    // SQLEndTran on the environment: each connected connection in turn.
    SQLRETURN EndTran(SQLSMALLINT completionType);

private:
    std::unique_ptr<Simba::DSI::IEnvironment> m_env;
    SQLINTEGER m_odbcVersion = 0;
    std::set<ODBCConnection*> m_connections;
};

class ODBCConnection : public Handle, private Simba::DSI::IWarningListener {
public:
    explicit ODBCConnection(ODBCEnvironment* parent);
    ~ODBCConnection() override;

    static ODBCConnection* Validate(SQLHANDLE raw)
    {
        return static_cast<ODBCConnection*>(Check(raw, SQL_HANDLE_DBC));
    }

    void PostError(const Simba::Support::ErrorException& e) override;

    ODBCEnvironment& GetEnvironment() { return *m_parent; }
    Simba::DSI::IConnection& GetDSIConnection() { return *m_conn; }
    bool IsConnected() const { return m_connected; }

    // SQLConnect: the DSN's settings, then UID and PWD from the arguments.
    SQLRETURN Connect(const simba_wstring& dsn, const simba_wstring& uid, const simba_wstring& pwd);
    // SQLDriverConnect; `outLength` gets the completed string's full length.
    SQLRETURN DriverConnect(void* window, const simba_wstring& inString, const TextOut& out, SQLLEN& outLength,
                            SQLUSMALLINT completion);
    SQLRETURN Disconnect();

    SQLRETURN GetInfo(SQLUSMALLINT infoType, SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength,
                      bool wide);
    SQLRETURN SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide);
    SQLRETURN GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength, SQLINTEGER* stringLength,
                      bool wide);
    SQLRETURN NativeSql(const simba_wstring& in, const TextOut& out, SQLLEN& outLength);

    // Transactions. In manual-commit mode the kit opens a transaction with the
    // driver's BeginTransaction before preparing, executing or a catalog call
    // when none is open; SQLEndTran ends it (and does nothing when none is open).
    bool IsAutoCommit() const { return m_autoCommit; }
    bool IsTransactionOpen() const { return m_transactionOpen; }
    void BeginTransactionIfNeeded();
    SQLRETURN EndTran(SQLSMALLINT completionType);

    ODBCStatement* AllocStatement();
    void Forget(ODBCStatement* statement);
    // SQL_ATTR_ASYNC_ENABLE of the connection: what new statements start with.
    bool IsAsyncEnabled() const { return m_asyncEnable; }
    // HY010 while a statement of the connection has an asynchronous call in flight.
    void RequireNoAsyncStatement();

private:
    void PostWarning(const Simba::Support::SQLState& state, simba_int32 componentId, const simba_wstring& key,
                     const std::vector<simba_wstring>& params) override;
    void RequireConnected() const;
    void ConnectWith(Simba::DSI::DSIConnSettingRequestMap& settings, void* window, SQLUSMALLINT completion,
                     bool& prompted, bool& declined);
    void FreeStatements();
    // Returns once no call runs on any statement of the connection; called
    // with the connection's lock held once, which it lets go while waiting.
    void WaitForStatementCalls();

    ODBCEnvironment* m_parent;
    std::unique_ptr<Simba::DSI::IConnection> m_conn;
    bool m_connected = false;
    bool m_autoCommit = true;
    bool m_transactionOpen = false;
    bool m_disconnecting = false;
    SQLUINTEGER m_loginTimeout = 0;
    SQLUINTEGER m_connectionTimeout = 0;
    SQLUINTEGER m_accessMode = SQL_MODE_READ_WRITE;
    // SQL_ATTR_TXN_ISOLATION as the application set it (0: never set); set
    // on the server at each connect.
    SQLUINTEGER m_txnIsolation = 0;
    SQLUINTEGER m_metadataId = SQL_FALSE;
    bool m_asyncEnable = false;
    SQLPOINTER m_quietMode = nullptr;
    simba_wstring m_dataSource;
    std::set<ODBCStatement*> m_statements;
};

} // namespace ODBC
} // namespace Simba

// The statement handle and descriptors build on the handles above.
#include "kit/odbc/Descriptor.h"
