/*
 * Connects the driver to a DRDA server and answers the ODBC connection calls. The constructor
 * publishes fixed connection properties. Connect checks the settings (port, TLS method, query
 * block size, timeouts, credentials), then opens and logs in under one login deadline, retries
 * once, and updates the server, user, version and catalog properties. m_isTransaction is set by
 * BeginTransaction, must be set for Commit and Rollback, and is cleared by Connect and Disconnect.
 * ToNativeSQL keeps recent translations in a small ring under m_nativeLock and leaves the last
 * parsed statements for TakeNativeStatements, which hands them over once when the native text
 * matches.
 */
#include "driver/Core/Connection.h"
#include "driver/Core/ServerVersion.h"
#include "driver/Core/Statement.h"

#include "driver/Core/SettingKeys.h"
#include "driver/Core/TraceEntrance.h"
#include "driver/DataEngine/ServerError.h"
#include "driver/SQL/SQLTranslate.h"
#include "driver/SQL/SqlLexer.h"
#include "drdalib/dexcept.h"
#include "drdalib/dstatement.h"
#include "kit/dsi/DSIPropertyUtilities.h"
#include "kit/support/AttributeData.h"
#include "kit/support/ErrorException.h"
#include "kit/support/Variant.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

namespace {

// The settings the driver reads, in the order the prompt empties them.
const simba_wstring* const kDriverSettings[] = {
    &TAVLOR_UID_KEY,        &TAVLOR_PWD_KEY,          &TAVLOR_URL_KEY,          &TAVLOR_PORT_KEY,
    &TAVLOR_SSL_KEY,        &TAVLOR_SSL_CERT_KEY,     &TAVLOR_SSL_PRIVKEY_KEY,  &TAVLOR_SSL_TRUST_KEY,
    &TAVLOR_USE_KERBEROS_KEY, &TAVLOR_KERBEROS_METHOD, &TAVLOR_NO_COMPRESSION, &TAVLOR_QRYBLKSZ,
    &TAVLOR_INCLUDE_CATALOG, &TAVLOR_LOGIN_TIMEOUT,   &TAVLOR_CONNECTION_TIMEOUT,
};

// SQL_KEYWORDS: the words the server refuses as unquoted identifiers that are not
// in ODBC's own reserved keyword list (those an application already knows to quote).
const wchar_t kServerKeywords[] =
    L"BIGINT,BOOLEAN,CALL,CURRENT_ROLE,DETERMINISTIC,EXPLAIN,FUNCTION,GETCURRENTCONNECTION,INOUT,"
    L"LTRIM,NVARCHAR,OUT,RTRIM,SUBSTR,WINDOW,XML,XMLEXISTS,XMLPARSE,XMLQUERY,XMLSERIALIZE";

// Keys that are no driver setting but come with every DSN or connection string: the driver manager's.
const wchar_t* const kManagerKeys[] = {L"DSN", L"Driver", L"Description", L"FILEDSN", L"SAVEFILE", L"Trace",
                                       L"TraceFile"};

// Whether the driver reads `key` (any case).
bool IsKnownKey(const simba_wstring& key)
{
    for (const simba_wstring* k : kDriverSettings)
        if (key.IsEqual(*k, false))
            return true;
    // SSL_CA and SSL_PKEY_PASSWORD are read by Connect but are not in kDriverSettings, so the
    // prompt does not empty them and UpdateConnectionSettings does not verify them; they are
    // checked here apart.
    if (key.IsEqual(TAVLOR_SSL_CA_KEY, false) || key.IsEqual(TAVLOR_SSL_PKEY_PASSWORD_KEY, false))
        return true;
    // The driver manager's keys count as known, so an ordinary DSN never produces a warning.
    for (const wchar_t* k : kManagerKeys)
        if (key.IsEqual(simba_wstring(k), false))
            return true;
    return false;
}

// A key the driver does not read (DATABASE, SERVER, a misspelt PORT) must not pass silently: it is logged as
// a warning, which a log at WARNING or above shows.
void LogUnusedKeys(ILogger* log, const DSIConnSettingRequestMap& settings)
{
    // With no logger, or a level below LOG_WARNING, the map is not walked at all.
    if (!log || log->GetLogLevel() < LOG_WARNING)
        return;
    for (const auto& kv : settings) {
        if (!IsKnownKey(kv.first))
            log->LogWarning("Tavlor", "Connection", "Connect",
                            "The connection setting \"%s\" is not used by the driver and was ignored (the database "
                            "is always tavlordb; the server is URL and PORT)",
                            kv.first.GetAsUTF8().c_str());
    }
}

// An absent setting is false; a present one goes through IsTrueSetting, so only "1" or "true" in
// any case is true, and "yes" or "on" are false.
bool BoolSetting(const simba_wstring& key, const DSIConnSettingRequestMap& settings)
{
    const Variant* v = DSIConnection::GetOptionalSetting(key, settings);
    return v && Connection::IsTrueSetting(v->GetStringValue());
}

// Builds the parameter vector of an ErrorException from a braced list of wide strings.
std::vector<simba_wstring> Params(std::initializer_list<simba_wstring> list)
{
    return std::vector<simba_wstring>(list);
}

// The ODBC isolation levels and the server's names for them.
struct IsolationName {
    simba_uint32 level;
    const char* name;
};
// Read both ways: SetTransactionIsolation looks up the name of a level, and
// GetTransactionIsolation looks up the level of the text the server returns, so each level and
// name must appear once.
const IsolationName kIsolationLevels[] = {
    {SQL_TXN_READ_UNCOMMITTED, "UR"},
    {SQL_TXN_READ_COMMITTED, "CS"},
    {SQL_TXN_REPEATABLE_READ, "RS"},
    {SQL_TXN_SERIALIZABLE, "RR"},
};

// A statement of the connection's own, closed however the scope is left.
class OwnStatement {
public:
    // Holds a reference to the statement allocStatement returns. The destructor closes it, so a
    // throw from prepare, execute or RaiseStatementError still closes it. Copying is deleted, so
    // no second close can happen.
    explicit OwnStatement(drda::DRDA_Interface& di) : m_stmt(di.allocStatement()) {}
    ~OwnStatement() { m_stmt.close(); }
    OwnStatement(const OwnStatement&) = delete;
    OwnStatement& operator=(const OwnStatement&) = delete;
    drda::DRDA_Statement* operator->() { return &m_stmt; }
    drda::DRDA_Statement& operator*() { return m_stmt; }

private:
    drda::DRDA_Statement& m_stmt;
};

// A port number: decimal digits only, 1 to 65535.
bool IsPortNumber(const std::string& text)
{
    // Text longer than five characters is refused before strtol, so "000080" fails even though its
    // value fits, and any all-digit text that passes cannot overflow long. "0" and "65536" fail
    // the range test; "8080" passes.
    if (text.empty() || text.size() > 5)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

// Joins the tokens with single blanks: {"a","b"} gives "a b", and an empty vector gives "".
std::string Joined(const std::vector<std::string>& tokens)
{
    std::string out;
    for (const std::string& t : tokens)
        out += (out.empty() ? "" : " ") + t;
    return out;
}

} // namespace

// Both flags and the catalog option start false. The static properties are published here, before
// any Connect, and Connect later overwrites the catalog, server, user and version ones.
Connection::Connection(IEnvironment* parent)
    : DSIConnection(parent, true), m_log(parent->GetLog()), m_di(m_log), m_isConnected(false),
      m_isTransaction(false), m_isMSQry(false), m_includeCatalogInTableName(false)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "Connection");
    SetConnectionPropertyValues();
}

Connection::~Connection() = default;

// Accepts exactly "1", or four characters that match "true" ignoring case. "TRUE" and "True" pass;
// " true", "yes" and "0" fail. The cast to unsigned char keeps std::tolower defined for bytes
// above 127.
bool Connection::IsTrueSetting(const std::string& text)
{
    if (text == "1")
        return true;
    if (text.size() != 4)
        return false;
    static const char kTrue[] = "true";
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kTrue[i])
            return false;
    return true;
}

void Connection::SetConnectionPropertyValues()
{
    DSIPropertyUtilities::SetReadOnly(this, false);
    DSIPropertyUtilities::SetSchemaSupport(this, true);
    DSIPropertyUtilities::SetStoredProcedureSupport(this, true);
    DSIPropertyUtilities::SetTransactionSupport(this, 2);

    auto wstr = [](const wchar_t* s) { return AttributeData::MakeNewWStringAttributeData(simba_wstring(s)); };
    auto u32 = AttributeData::MakeNewUInt32AttributeData;
    // Advertises all four levels, the same ones kIsolationLevels maps, so any level an application
    // can set has a server name.
    SetProperty(DSI_CONN_TXN_ISOLATION_OPTION, u32(SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED |
                                                   SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE));
    auto u16 = AttributeData::MakeNewUInt16AttributeData;

    SetProperty(DSI_CONN_DBMS_NAME, wstr(L"Corvane"));
    // Server and user names are placeholders until Connect replaces them with "host:port" and the
    // user id.
    SetProperty(DSI_CONN_SERVER_NAME, wstr(L"Tavlor"));
    SetProperty(DSI_CONN_USER_NAME, wstr(L"User"));
    // Catalog usage stays 0 until Connect recomputes it from INCLUDE_CATALOG.
    SetProperty(DSI_CONN_CATALOG_USAGE, u32(0));
    SetProperty(DSI_CONN_CURRENT_CATALOG, AttributeData::MakeNewWStringAttributeData(TAVLOR_CATALOG));
    SetProperty(DSI_CONN_CREATE_TABLE, u32(1));
    SetProperty(DSI_CONN_DROP_TABLE, u32(1));
    SetProperty(DSI_CONN_ACCESSIBLE_PROCEDURES, wstr(L"N"));
    SetProperty(DSI_CONN_ACCESSIBLE_TABLES, wstr(L"N"));
    SetProperty(DSI_CONN_IDENTIFIER_QUOTE_CHAR, wstr(L"\""));
    SetProperty(DSI_CONN_SEARCH_PATTERN_ESCAPE, wstr(L"\\"));
    SetProperty(DSI_CONN_MAX_CURSOR_NAME_LEN, u16(128));
    SetProperty(DSI_CONN_MAX_COLUMN_NAME_LEN, u16(128));
    SetProperty(DSI_CONN_MAX_PROCEDURE_NAME_LEN, u16(128));
    SetProperty(DSI_CONN_MAX_SCHEMA_NAME_LEN, u16(128));
    SetProperty(DSI_CONN_MAX_TABLE_NAME_LEN, u16(128));
    SetProperty(DSI_CONN_MAX_ROW_SIZE, u32(32677));
    SetProperty(DSI_CONN_MAX_CHAR_LITERAL_LEN, u32(32672));
    SetProperty(DSI_CONN_MAX_COLUMNS_IN_TABLE, u16(0));
    SetProperty(DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, u16(32677));
    SetProperty(DSI_CONN_MAX_COLUMNS_IN_ORDER_BY, u16(1012));
    SetProperty(DSI_CONN_MAX_COLUMNS_IN_SELECT, u16(10000));
    SetProperty(DSI_CONN_NULL_COLLATION, u16(0));
    SetProperty(DSI_CONN_IDENTIFIER_CASE, u16(1));
    SetProperty(DSI_CONN_OUTER_JOINS, wstr(L"F"));
    SetProperty(DSI_CONN_BATCH_ROW_COUNT, u32(2));
    SetProperty(DSI_CONN_BATCH_SUPPORT, u32(3));
    SetProperty(DSI_CONN_SQL92_FOREIGN_KEY_DELETE_RULE, u32(0xB));
    SetProperty(DSI_CONN_SQL92_GRANT, u32(0x1F70));
    SetProperty(DSI_CONN_SQL92_PREDICATES, u32(0x3F07));
    SetProperty(DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, u32(0x17C));
    SetProperty(DSI_CONN_SQL92_REVOKE, u32(0x3580));
    SetProperty(DSI_CONN_SQL92_ROW_VALUE_CONSTRUCTOR, u32(0xB));
    SetProperty(DSI_CONN_SQL92_VALUE_EXPRESSIONS, u32(0xF));
    SetProperty(DSI_CONN_PARAM_ARRAY_ROW_COUNTS, u32(2));
    SetProperty(DSI_CONN_PARAM_ARRAY_SELECTS, u32(3));
    SetProperty(DSI_CONN_KEYWORDS, wstr(kServerKeywords));
}

void Connection::UpdateConnectionSettings(const DSIConnSettingRequestMap& requestSettings,
                                          DSIConnSettingResponseMap& responseSettings)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "UpdateConnectionSettings");
    // URL and PORT are required and verified first; the loop skips them so they are not verified
    // twice.
    VerifyRequiredSetting(TAVLOR_URL_KEY, requestSettings, responseSettings, true);
    VerifyRequiredSetting(TAVLOR_PORT_KEY, requestSettings, responseSettings, true);
    for (const simba_wstring* key : kDriverSettings) {
        if (key == &TAVLOR_URL_KEY || key == &TAVLOR_PORT_KEY)
            continue;
        VerifyOptionalSetting(*key, requestSettings, responseSettings, true);
    }
}

bool Connection::PromptDialog(DSIConnSettingResponseMap&, DSIConnSettingRequestMap& requestSettings, void*,
                              PromptType)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "PromptDialog");
    // No dialog is shown: each driver setting is put in the request with an empty value, and false
    // is returned.
    for (const simba_wstring* key : kDriverSettings)
        requestSettings[*key] = Variant(simba_wstring());
    return false;
}

void Connection::Connect(const DSIConnSettingRequestMap& requestSettings)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "Connect");
    // When the caller passes m_connectionSettings itself, the self-copy is skipped; in either case
    // the rest of Connect reads the stored map.
    if (&requestSettings != &m_connectionSettings)
        m_connectionSettings = requestSettings;
    const DSIConnSettingRequestMap& settings = m_connectionSettings;
    LogUnusedKeys(m_log, settings);

    const std::string port = GetRequiredSetting(TAVLOR_PORT_KEY, settings).GetStringValue();
    // The address is built before the port is checked, e.g. URL "db.local" and PORT "50000" give
    // "db.local:50000". The same text goes to connect, to the error messages and to
    // DSI_CONN_SERVER_NAME.
    std::string server = GetRequiredSetting(TAVLOR_URL_KEY, settings).GetStringValue() + ":" + port;
    if (!IsPortNumber(port))
        throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidPortSetting"),
                             Params({TAVLOR_PORT_KEY, simba_wstring(port)}));

    drda::net::SSL_Config ssl;
    // With no SSL setting the method stays "none"; a given value replaces it and is checked below.
    ssl.setMethod("none");
    if (const Variant* v = GetOptionalSetting(TAVLOR_SSL_KEY, settings))
        ssl.setMethod(v->GetStringValue());
    if (const Variant* v = GetOptionalSetting(TAVLOR_SSL_CERT_KEY, settings))
        ssl.setCertificate(v->GetStringValue());
    if (const Variant* v = GetOptionalSetting(TAVLOR_SSL_PRIVKEY_KEY, settings))
        ssl.setPrivateKey(v->GetStringValue());
    // SSL_TRUST sets trust only when present, and any value other than "1" or "true" sets it
    // false.
    if (GetOptionalSetting(TAVLOR_SSL_TRUST_KEY, settings))
        ssl.setTrust(BoolSetting(TAVLOR_SSL_TRUST_KEY, settings));
    if (const Variant* v = GetOptionalSetting(TAVLOR_SSL_CA_KEY, settings))
        ssl.setCaFile(v->GetStringValue());
    if (const Variant* v = GetOptionalSetting(TAVLOR_SSL_PKEY_PASSWORD_KEY, settings))
        ssl.setKeyPassphrase(v->GetStringValue());
    // An unknown TLS method is refused before anything is opened: never a
    // silent fall-back to plain TCP.
    if (ssl.method() == drda::net::SSL_Config::METHOD_INVALID)
        throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidSSLSetting"),
                             Params({TAVLOR_SSL_KEY, simba_wstring(ssl.methodName())}));

    // The Kerberos method is read only when USE_KERBEROS is true; otherwise it stays empty.
    bool useKerberos = BoolSetting(TAVLOR_USE_KERBEROS_KEY, settings);
    std::string kerberosMethod;
    if (useKerberos) {
        if (const Variant* v = GetOptionalSetting(TAVLOR_KERBEROS_METHOD, settings))
            kerberosMethod = v->GetStringValue();
    }
    bool disableCompression = BoolSetting(TAVLOR_NO_COMPRESSION, settings);

    if (const Variant* v = GetOptionalSetting(DSN_CONFIG_KEY_DRIVER, settings))
        m_di.loadLogLimit(v->GetStringValue());

    // The value is fetched twice, once for presence and once as an integer. The cast to UINT32
    // comes only after the range test, so a negative value cannot wrap around.
    if (GetOptionalSetting(TAVLOR_QRYBLKSZ, settings)) {
        simba_int32 size = GetOptionalSetting(TAVLOR_QRYBLKSZ, settings)->GetInt32Value();
        // Values the server would refuse are refused here, with the setting named.
        if (size < static_cast<simba_int32>(drda::QRYBLKSZ_MIN) || size > static_cast<simba_int32>(drda::QRYBLKSZ_MAX))
            throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidQryBlkSz"),
                                 Params({TAVLOR_QRYBLKSZ, simba_wstring(std::to_string(size))}));
        m_di.setQryBlkSz(static_cast<UINT32>(size));
    }

    // Both timeouts are resolved before the network is touched, so an invalid timeout text throws
    // before any socket is opened.
    const simba_uint32 loginTimeout = TimeoutSeconds(DSI_CONN_LOGIN_TIMEOUT, TAVLOR_LOGIN_TIMEOUT, settings);
    const simba_uint32 connectionTimeout =
        TimeoutSeconds(DSI_CONN_CONNECTION_TIMEOUT, TAVLOR_CONNECTION_TIMEOUT, settings);

    std::string uid, pwd;
    // With Kerberos, uid and pwd stay empty and are passed to login as they are. Without it, UID
    // is required and PWD must be present, though an empty value passes.
    if (!useKerberos) {
        uid = GetRequiredSetting(TAVLOR_UID_KEY, settings).GetStringValue();
        const Variant* p = GetOptionalSetting(TAVLOR_PWD_KEY, settings);
        if (!p)
            throw ErrorException(DIAG_INVALID_AUTH_SPEC, TAVLOR_ERROR, simba_wstring(L"UnableToEstConn"),
                                 Params({TAVLOR_PWD_KEY}));
        pwd = p->GetStringValue();
        // The security check carries at most 255 bytes of each.
        for (const auto& value : {std::make_pair(&TAVLOR_UID_KEY, &uid), std::make_pair(&TAVLOR_PWD_KEY, &pwd)})
            if (value.second->size() > drda::MAX_USRID_PASSWORD)
                throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"LoginValueTooLong"),
                                     Params({*value.first, simba_wstring(std::to_string(drda::MAX_USRID_PASSWORD))}));
    }

    // The login timeout holds the whole connect to one deadline: name
    // resolution, TCP connect, TLS handshake and every login exchange, the
    // retry included. The connection timeout holds from then on.
    drda::net::DRDA_Network& network = m_di.network();
    // The connection timeout is not used during login; it is set on the network only after a
    // successful login, and until then the deadline below bounds the wait.
    network.setReplyTimeout(0);
    if (loginTimeout > 0)
        network.setDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(loginTimeout));
    else
        network.clearDeadline();
    // Clears the deadline on every exit, including the exceptions the Raise calls throw, so a
    // failed Connect never leaves a deadline on the network.
    struct DeadlineEnd {
        drda::net::DRDA_Network& network;
        ~DeadlineEnd() { network.clearDeadline(); }
    } deadlineEnd{network};

    // At most two attempts. Only a failed login on the first attempt is retried, and only when
    // shouldRetry agrees; a failed connect is not retried. Each failure disconnects first, and a
    // configured, expired deadline is reported before the generic failure.
    for (int attempt = 1;; ++attempt) {
        bool connected;
        try {
            connected = m_di.connect(server.c_str(), ssl);
        } catch (...) {
            // The socket is never left open behind a failed connect.
            m_di.disconnect();
            RaiseIfLoginTimedOut(server, loginTimeout);
            throw;
        }
        if (!connected) {
            m_di.disconnect();
            RaiseIfLoginTimedOut(server, loginTimeout);
            RaiseConnectFailure(server);
        }
        // RaiseConnectFailure always throws, so the loop ends only through this break.
        if (m_di.login(uid.c_str(), pwd.c_str(), useKerberos, kerberosMethod, disableCompression))
            break;
        m_di.disconnect();
        RaiseIfLoginTimedOut(server, loginTimeout);
        if (attempt == 1 && m_di.shouldRetry())
            continue;
        RaiseConnectFailure(server);
    }
    // On success the deadline is cleared explicitly, and the connection timeout then bounds each
    // reply.
    network.clearDeadline();
    m_connectionTimeout = connectionTimeout;
    network.setReplyTimeout(connectionTimeout);

    // INCLUDE_CATALOG can only set the flag here; nothing in Connect clears it.
    if (BoolSetting(TAVLOR_INCLUDE_CATALOG, settings))
        m_includeCatalogInTableName = true;
    // With INCLUDE_CATALOG the catalog functions name every table in the
    // driver's catalog and SQL takes three-part names starting with it: the
    // catalog answers of SQLGetInfo say so, so that applications building
    // names from both get names the server takes.
    const bool catalogs = m_includeCatalogInTableName;
    auto text = [](const wchar_t* t) { return AttributeData::MakeNewWStringAttributeData(simba_wstring(t)); };
    SetProperty(DSI_CONN_CATALOG_NAME, text(catalogs ? L"Y" : L"N"));
    SetProperty(DSI_CONN_CATALOG_NAME_SEPARATOR, text(catalogs ? L"." : L""));
    SetProperty(DSI_CONN_CATALOG_TERM, text(catalogs ? L"CATALOG" : L""));
    SetProperty(DSI_CONN_CATALOG_LOCATION, AttributeData::MakeNewUInt16AttributeData(catalogs ? SQL_CL_START : 0));
    SetProperty(DSI_CONN_CATALOG_USAGE,
                AttributeData::MakeNewUInt32AttributeData(catalogs ? SQL_CU_DML_STATEMENTS | SQL_CU_PROCEDURE_INVOCATION |
                                                                         SQL_CU_TABLE_DEFINITION | SQL_CU_INDEX_DEFINITION
                                                                   : 0));
    // Replaces the placeholders: the server becomes "host:port", and the user becomes the uid,
    // which is empty under Kerberos.
    SetProperty(DSI_CONN_SERVER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring(server)));
    SetProperty(DSI_CONN_USER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring(uid)));
    // DBMS_VER changes only when OdbcDbmsVersion yields text; otherwise the earlier value stays.
    const std::string dbmsVersion = OdbcDbmsVersion(m_di.serverReleaseLevel());
    if (!dbmsVersion.empty())
        SetProperty(DSI_CONN_DBMS_VER, AttributeData::MakeNewWStringAttributeData(simba_wstring(dbmsVersion)));
    // A new session starts without an open transaction, whatever the last one left.
    m_isTransaction = false;
    m_isConnected = true;
}

// A numeric ODBC attribute above 0 wins and is capped at 0x7FFFFFFF. Otherwise the setting text is
// used: absent or empty gives 0. It must otherwise be a whole decimal number from 0 to 2147483647:
// "30" gives 30, while "30s", "-1" and "3000000000" throw. strtoll skips leading blanks, so " 30"
// is accepted.
simba_uint32 Connection::TimeoutSeconds(DSIConnPropertyKey attribute, const simba_wstring& key,
                                        const DSIConnSettingRequestMap& settings)
{
    const AttributeData* a = GetProperty(attribute);
    if (a && !a->IsString() && a->GetAsUInt64() > 0)
        return static_cast<simba_uint32>(std::min<simba_uint64>(a->GetAsUInt64(), 0x7FFFFFFF));
    const Variant* v = GetOptionalSetting(key, settings);
    if (!v)
        return 0;
    const std::string text = v->GetStringValue();
    if (text.empty())
        return 0;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != 0 || n < 0 || n > 0x7FFFFFFF)
        throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidTimeoutSetting"),
                             Params({key, simba_wstring(text)}));
    return static_cast<simba_uint32>(n);
}

void Connection::RaiseIfLoginTimedOut(const std::string& server, simba_uint32 seconds)
{
    // Returns without throwing when no login timeout was configured or the network reports no
    // expired wait, so the caller raises its own error instead.
    if (seconds == 0 || m_di.network().takeExpired() == drda::net::WaitLimits::NONE)
        return;
    throw ErrorException(DIAG_TIMEOUT_EXPIRED, TAVLOR_ERROR, simba_wstring(L"LoginTimeoutExpired"),
                         Params({simba_wstring(server), simba_wstring(std::to_string(seconds))}));
}

void Connection::SetProperty(DSIConnPropertyKey key, AttributeData* value)
{
    // The connection timeout is read before the base call takes the value. While connected it is
    // applied to the network at once, capped like TimeoutSeconds; before Connect it is only
    // stored, and Connect reads it through TimeoutSeconds.
    const bool timeout = key == DSI_CONN_CONNECTION_TIMEOUT && value && !value->IsString();
    const simba_uint64 seconds = timeout ? value->GetAsUInt64() : 0;
    DSIConnection::SetProperty(key, value);
    if (timeout && m_isConnected) {
        m_connectionTimeout = static_cast<simba_uint32>(std::min<simba_uint64>(seconds, 0x7FFFFFFF));
        m_di.network().setReplyTimeout(m_connectionTimeout);
    }
}

void Connection::AbortConnection()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "AbortConnection");
    // Only the network is aborted; the connected and transaction flags are left as they are.
    m_di.network().abort();
}

void Connection::Disconnect()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "Disconnect");
    m_di.disconnect();
    m_isConnected = false;
    // The server has ended the session's unit of work; a reconnect must not
    // believe a transaction is still open.
    m_isTransaction = false;
}

// Only the flag changes; nothing is sent to the server, and a second Begin without Commit or
// Rollback throws.
void Connection::BeginTransaction()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "BeginTransaction");
    if (m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR,
                             simba_wstring(L"Illegal transaction state change(BeginTransaction)."));
    m_isTransaction = true;
}

void Connection::Commit()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "Commit");
    if (!m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR,
                             simba_wstring(L" Illegal transaction state change(Commit). "));
    // The flag is cleared before the server call, so a failed commit still leaves no open
    // transaction, and its error is raised with 08S01 as the fallback state.
    m_isTransaction = false;
    if (!m_di.commit())
        RaiseLastError("08S01");
}

void Connection::Rollback()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "Rollback");
    if (!m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR,
                             simba_wstring(L" Illegal transaction state change(Rollback)."));
    // As in Commit, the flag is cleared before the server is asked, so a failed rollback is not
    // retried by a later Rollback.
    m_isTransaction = false;
    if (!m_di.rollback())
        RaiseLastError("08S01");
}

void Connection::SetTransactionIsolation(simba_uint32 level)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "SetTransactionIsolation");
    const char* name = nullptr;
    // An unknown level throws before a statement is allocated. For SQL_TXN_READ_COMMITTED the text
    // sent is "SET CURRENT ISOLATION = CS".
    for (const IsolationName& l : kIsolationLevels)
        if (l.level == level)
            name = l.name;
    if (!name)
        throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidIsolationLevel"),
                             Params({simba_wstring(std::to_string(level))}));
    // The kit changes the level between transactions only; the server ends
    // the unit of work with the change.
    std::string sql = std::string("SET CURRENT ISOLATION = ") + name;
    OwnStatement stmt(m_di);
    if (!stmt->prepare(sql, DescribeStatement(sql), true, true) || !stmt->execute(true))
        RaiseStatementError(*stmt, "HY000");
}

simba_uint32 Connection::GetTransactionIsolation()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "GetTransactionIsolation");
    // Read from the server, so that a level set in SQL counts too; inside a
    // transaction the query runs in it and commits nothing.
    std::string sql = "VALUES CURRENT ISOLATION";
    std::string text;
    OwnStatement stmt(m_di);
    // Unlike SetTransactionIsolation, the commit argument follows IsAutoCommit(), so an open
    // transaction is not ended by the query.
    if (!stmt->prepare(sql, DescribeStatement(sql), true, IsAutoCommit()) || !stmt->execute(true))
        RaiseStatementError(*stmt, "HY000");
    try {
        drda::DRDA_ResultSet& rs = stmt->getResultSet();
        // Only the first column of the first row is used; the remaining rows are read to the end
        // before the statement closes.
        if (rs.getNumColumns() > 0 && rs.fetch()) {
            drda::iresult::IResult* v = rs.getColumnResult(0);
            if (v && !v->isNull() && v->getBuffer())
                text.assign(static_cast<const char*>(v->getBuffer()), v->getLength());
            while (rs.fetch()) {
            }
        }
    } catch (const drda::DRDAException&) {
        RaiseStatementError(*stmt, "08S01");
    }
    // Trailing blanks are trimmed, so a padded "CS  " matches "CS". An empty or unknown text falls
    // through to the default below.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    for (const IsolationName& l : kIsolationLevels)
        if (text == l.name)
            return l.level;
    // The server's default, cursor stability.
    return SQL_TXN_READ_COMMITTED;
}

void Connection::RaiseConnectFailure(const std::string& server)
{
    std::string state;
    std::vector<std::string> tokens;
    // Always throws. The state and tokens come from the last error of the DRDA interface.
    m_di.getLastError(state, tokens);
    // The server's own refusal (an SQLCA: the database not found, ...): its
    // message and SQLCODE, as a rejected connection unless its SQLSTATE is
    // one of connections or authorization already.
    if (m_di.lastErrorFromServer() && state.size() >= 5 && state.compare(0, 5, "00000") != 0) {
        // A server state of class 08 or 28 is kept as it is; any other, e.g. 42501, is reported as
        // drda::SQLSTATE_AUTH_FAILED.
        const bool connectionState = state.compare(0, 2, "08") == 0 || state.compare(0, 2, "28") == 0;
        RaiseServerError(connectionState ? state : std::string(drda::SQLSTATE_AUTH_FAILED), tokens, "08004", -1,
                         m_di.lastSqlCode());
    }
    const simba_wstring where(server);
    // The reason is the joined tokens, or a generic sentence when there are none.
    const simba_wstring reason(tokens.empty() ? std::string("the connection could not be made") : Joined(tokens));
    if (state == drda::SQLSTATE_INVALID_SETTING)
        throw ErrorException(DIAG_INVALID_ATTR_VAL, TAVLOR_ERROR, simba_wstring(L"InvalidConnectSetting"),
                             Params({reason}));
    if (state == drda::SQLSTATE_LOGIN_REFUSED)
        throw ErrorException(DIAG_INVALID_AUTH_SPEC, TAVLOR_ERROR, simba_wstring(L"LoginRefused"),
                             Params({where, reason}));
    if (state == drda::SQLSTATE_CONNECTION_LOST || state == "08S01")
        throw ErrorException(SQLState(state), TAVLOR_ERROR, simba_wstring(L"ConnectionLostAtLogin"),
                             Params({where, reason}));
    if (state == drda::SQLSTATE_AUTH_FAILED)
        throw ErrorException(SQLState(state), TAVLOR_ERROR, simba_wstring(L"ConnectionRejected"),
                             Params({where, reason}));
    // 08001, and a login reply that could not be read: no connection.
    throw ErrorException(DIAG_UNABLE_TO_ESTABLISH_CONN, TAVLOR_ERROR, simba_wstring(L"ConnectFailed"),
                         Params({where, reason}));
}

void Connection::RaiseLastError(const char* fallbackState)
{
    std::string sqlState;
    std::vector<std::string> tokens;
    m_di.getLastError(sqlState, tokens);
    // The last error's state and tokens, the fallback state and the SQLCODE are passed on to
    // RaiseServerError.
    RaiseServerError(sqlState, tokens, fallbackState, -1, m_di.lastSqlCode());
}

IStatement* Connection::CreateStatement()
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "CreateStatement");
    // Each statement shares m_di and gets the catalog flag as it stands at creation, so a later
    // Connect does not change existing statements.
    return new Statement(this, m_di, m_includeCatalogInTableName);
}

void Connection::ToNativeSQL(const simba_wstring& in_string, simba_wstring& out_string)
{
    TAVLOR_LOG_ENTRANCE(m_log, "Connection", "ToNativeSQL");
    const std::u16string& text = in_string.GetUTF16();
    // The flag is part of the cache key, so the same text under a different flag is translated
    // again.
    const bool stripCatalog = m_includeCatalogInTableName;
    {
        std::lock_guard<std::mutex> g(m_nativeLock);
        for (const Translation& t : m_translations) {
            // The size test comes before the full comparison to keep misses cheap. Empty slots
            // never match, and empty input is never stored. A hit also sets the pending text and
            // statements, so TakeNativeStatements works as after a fresh translation.
            if (t.stripCatalog == stripCatalog && t.text.size() == text.size() && !t.text.empty() && t.text == text) {
                out_string.Append(t.native);
                m_nativeText = t.native;
                m_nativeStatements = t.statements;
                return;
            }
        }
    }
    // Translation runs outside the lock; it is taken again only to publish the result.
    SQLPreprocess sqlp(in_string, true, stripCatalog);
    simba_wstring native = sqlp.GetNativeSQL();
    out_string.Append(native);
    std::lock_guard<std::mutex> g(m_nativeLock);
    m_nativeText = native;
    m_nativeStatements = sqlp.TakeStatements();
    // Text that is empty or longer than kLongestTextKept is translated but not cached. Slots are
    // reused in turn: with kTranslationsKept slots, the next entry after the last slot overwrites
    // slot 0.
    if (!text.empty() && text.size() <= kLongestTextKept) {
        Translation& t = m_translations[m_nextTranslation];
        m_nextTranslation = (m_nextTranslation + 1) % kTranslationsKept;
        t.text = text;
        t.stripCatalog = stripCatalog;
        t.native = std::move(native);
        // The cache keeps its own copy of the statements, because TakeNativeStatements moves the
        // pending ones away.
        t.statements = m_nativeStatements;
    }
}

bool Connection::TakeNativeStatements(const simba_wstring& in_native, std::vector<SqlStatement>& out_statements)
{
    std::lock_guard<std::mutex> g(m_nativeLock);
    // The statements are handed over only when the native text equals the last translation. In
    // either case the pending text and statements are cleared, so they are taken at most once, and
    // a call with other text discards them.
    const bool same = m_nativeText.GetUTF16() == in_native.GetUTF16();
    if (same)
        out_statements = std::move(m_nativeStatements);
    m_nativeText = simba_wstring();
    m_nativeStatements.clear();
    return same;
}

} // namespace Tavlor
