/*
 * Drives one DRDA connection through its life: connect() checks the settings, opens the socket
 * (TLS optional) and exchanges server attributes; login() runs ACCSEC, then a user id/password
 * SECCHK or a Kerberos flow, then ACCRDB; commit() and rollback() end the unit of work;
 * allocStatement() hands out statements bound to free package sections. Each of these exchanges
 * holds the lock returned by __dnet.exchange() for its whole request and reply chain. Failures are
 * kept as the last error: recordError for errors found by the client, setLastError for an SQLCA
 * the server sent. A process-wide map, keyed by "host:port" and guarded by a mutex, remembers
 * which of the two ACCRDB product ids each server accepted.
 */
#include "drdalib/dconnection.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include <openssl/crypto.h>

#include "drdalib/dkerberos.h"
#include "drdalib/dreply.h"
#include "drdalib/dstatement.h"

namespace drda {

const char* const SQLSTATE_CONNECT_FAILED = "08001";
const char* const SQLSTATE_CONNECTION_LOST = "08006";
const char* const SQLSTATE_AUTH_FAILED = "08004";
const char* const SQLSTATE_LOGIN_REFUSED = "28000";
const char* const SQLSTATE_INVALID_SETTING = "HY024";
const char* const SQLSTATE_PROTOCOL_ERROR = "58009";

namespace {

// Correlators number the requests of one chain of exchanges: EXCSAT is 1 on its own, ACCSEC 1 and
// SECCHK 2, so ACCRDB is 3 after a password check and 2 on the Kerberos path; commit and rollback
// reuse 1.
const UCHAR FORMAT_REQUEST = 0x01;
// Exact byte 3 of an ACCRDBRM that another reply with the same correlator follows (chained 0x40,
// same correlator 0x10, reply 0x02).
const UCHAR FORMAT_CHAINED_SAME_CORRELATOR_REPLY = 0x52;
const USHORT CORRELATOR_EXCSAT = 1;
const USHORT CORRELATOR_ACCSEC = 1;
const USHORT CORRELATOR_SECCHK = 2;
const USHORT CORRELATOR_ACCRDB_PASSWORD = 3;
const USHORT CORRELATOR_ACCRDB_KERBEROS = 2;
const USHORT CORRELATOR_ENDUOW = 1;

// Reason of a security check code, as the DDM security manager defines them.
const char* securityCheckReason(UCHAR code)
{
    // Codes not listed here, including 0, fall back to the general text.
    switch (code) {
    case 0x01: return "security mechanism not supported";
    case 0x0E: return "password expired";
    case 0x0F: return "password invalid";
    case 0x10: return "password missing";
    case 0x12: return "user id missing";
    case 0x13: return "user id or password invalid";
    case 0x14: return "user id revoked";
    case 0x15: return "new password invalid";
    case 0x19: return "security token invalid";
    default: return "refused by the server";
    }
}

// The product id each server (by the address it was reached at) accepted
// last in this process: true for Derby's. A new connection to a known
// server offers that one first, so it is not refused once every time.
std::mutex& identityLock()
{
    static std::mutex m;
    return m;
}

std::map<std::string, bool>& acceptedIdentity()
{
    static std::map<std::string, bool> m;
    return m;
}

// The security check codes that refuse the user id or the password.
bool refusesCredentials(UCHAR code)
{
    // These codes get SQLSTATE 28000 in readSecurityCheckReply; any other refused check gets
    // 08004.
    switch (code) {
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15: return true;
    default: return false;
    }
}

} // namespace

// __shouldRetryDNC starts false, so a server not yet in the identity map is first offered the
// QRV10090 product id.
DRDA_Interface::DRDA_Interface(Simba::Support::ILogger* simbaLog)
    : __logger(simbaLog), __dnet(__logger), __sqlCode(0), __fromServer(false), __pkgsn(0), __shouldRetryDNC(false), __qryBlkSize(QRYBLKSZ_DEFAULT),
      __gss_initialized(false), __h_gssapi(nullptr)
{
}

// unloadGss() runs even when the socket was never opened.
DRDA_Interface::~DRDA_Interface()
{
    if (__dnet.connected())
        __dnet.disconnect();
    unloadGss();
}

// Marks the error as the client's own: SQLCODE 0 and no server flag, with the single token as the
// only message parameter, or none when the token is empty.
void DRDA_Interface::recordError(const std::string& sqlState, const std::string& token)
{
    __sqlState = sqlState;
    __sqlCode = 0;
    __fromServer = false;
    __msgParams.clear();
    if (!token.empty())
        __msgParams.push_back(token);
}

// The server's message text is split into tokens, which replace every earlier parameter.
void DRDA_Interface::setLastError(const std::string& sqlState, const std::string& msgParams, INT32 sqlCode)
{
    __sqlState = sqlState;
    __sqlCode = sqlCode;
    __fromServer = true;
    __msgParams = splitMessageTokens(msgParams);
}

void DRDA_Interface::getLastError(std::string& sqlState, std::vector<std::string>& msgParams) const
{
    sqlState = __sqlState;
    msgParams = __msgParams;
}

void DRDA_Interface::loadLogLimit(std::string settingsPath) { __logger.loadLogLimit(settingsPath); }

// Dropping the reader pool makes the next allocStatement create a new one.
void DRDA_Interface::disconnect()
{
    __dnet.disconnect();
    __readers.reset();
}

bool DRDA_Interface::connect(const char* host_and_port, net::SSL_Config& ssl_config)
{
    // Checked before any socket work, so a bad setting leaves an existing connection untouched.
    if (__qryBlkSize < QRYBLKSZ_MIN || __qryBlkSize > QRYBLKSZ_MAX) {
        char text[160];
        std::snprintf(text, sizeof(text), "QRYBLKSZ %u is outside the range the server accepts (%u to %u)",
                      __qryBlkSize, QRYBLKSZ_MIN, QRYBLKSZ_MAX);
        DRDA_LOG_DEBUG(__logger, "%s", text);
        recordError(SQLSTATE_INVALID_SETTING, text);
        return false;
    }
    if (ssl_config.method() == net::SSL_Config::METHOD_INVALID) {
        std::string text = "SSL setting \"" + ssl_config.methodName() +
                           "\" is not supported (use none, basic or peerAuthentication)";
        DRDA_LOG_DEBUG(__logger, "%s", text.c_str());
        recordError(SQLSTATE_CONNECT_FAILED, text);
        return false;
    }

    // Held until connect() returns, so no other exchange can use the socket while it is replaced
    // and EXCSAT runs.
    auto lock = __dnet.exchange();
    if (__dnet.connected())
        __dnet.disconnect();
    if (!host_and_port || !__dnet.connect(host_and_port, ssl_config)) {
        const std::string& why = ssl_config.failure();
        recordError(SQLSTATE_CONNECT_FAILED, why.empty() ? std::string("the connection could not be made") : why);
        return false;
    }
    // Only a server found in the map changes __shouldRetryDNC; an unknown one leaves the value
    // already set on this object.
    __serverKey = host_and_port;
    {
        std::lock_guard<std::mutex> g(identityLock());
        auto it = acceptedIdentity().find(__serverKey);
        if (it != acceptedIdentity().end())
            __shouldRetryDNC = it->second;
    }
    try {
        types::buffer buf;
        // A failed send() or a reply that cannot be parsed throws and reaches the catch below,
        // which disconnects and reports 08001.
        DRDA_EXCSAT excsat(FORMAT_REQUEST, CORRELATOR_EXCSAT);
        excsat.build(buf);
        DRDA_LOG_DUMP(__logger, "WRITE", buf);
        __dnet.send(buf);
        if (!__dnet.receive(buf)) {
            // A plain connection to a TLS port, a foreign service, and with
            // TLS a client certificate the server refused, all end here.
            __dnet.disconnect();
            recordError(SQLSTATE_CONNECT_FAILED,
                        ssl_config.method() == net::SSL_Config::METHOD_NONE
                            ? "not a DRDA server: no reply to the exchange of server attributes (does the server "
                              "expect TLS?)"
                            : "the server closed the connection before the exchange of server attributes (was the "
                              "client certificate refused?)");
            return false;
        }
        DRDA_LOG_DUMP(__logger, "READ", buf);
        // The reply is read in EBCDIC, the encoding EXCSAT was sent in.
        DRDA_EXCSATRD excsatrd(buf, types::DRDA_EBCDIC);
        __srvReleaseLevel = excsatrd.__srvReleaseLevel;
    } catch (const std::exception& e) {
        DRDA_LOG_DEBUG(__logger, "the reply to EXCSAT cannot be read: %s", e.what());
        __dnet.disconnect();
        recordError(SQLSTATE_CONNECT_FAILED, "not a DRDA server: its reply to the exchange of server attributes "
                                             "cannot be read");
        return false;
    }
    return true;
}

// The client's message is recorded first; an SQLCARD later in the chain replaces it with the
// server's SQLSTATE and SQLCODE. If the connection closes while the chain is drained, the client's
// error stays.
void DRDA_Interface::failLogin(types::buffer& frame, const std::string& sqlState, const std::string& message)
{
    DRDA_LOG_DEBUG(__logger, "login failed: %s", message.c_str());
    recordError(sqlState, message);
    // The rest of the chain may carry the server's own SQLCA.
    try {
        // Nothing is read when the failing frame was the last of its chain.
        while (frame.size() > 0 && DSS_Peek::format(frame) != 0) {
            if (!__dnet.receive(frame))
                return;
            DRDA_LOG_DUMP(__logger, "READ", frame);
            if (DSS_Peek::codePoint(frame) == reply_cp::SQLCARD) {
                DRDA_SQLCARD card(frame, types::DRDA_UTF8);
                if (!card.sqlState().empty())
                    setLastError(card.sqlState(), card.sqlMessage(), card.sqlCode());
            }
        }
    } catch (const std::exception&) {
        // A frame that cannot be parsed leaves the stream out of step, so the connection is marked
        // broken instead of being reused.
        __dnet.markBroken();
    }
}

// A SECCHKRM whose severity is above warning fails the login with a message from its check code; a
// SECCHKRM at or below warning is parsed and accepted. When `serverToken` is given it is cleared
// and then filled from the reply.
bool DRDA_Interface::readSecurityCheckReply(types::buffer& buf, bool kerberos, types::buffer* serverToken)
{
    if (DSS_Peek::codePoint(buf) == reply_cp::SECCHKRM) {
        USHORT svrcod;
        UCHAR secchkcd;
        replyOutcome(buf, svrcod, secchkcd);
        // Kerberos failures always report 08004; password failures report 28000 only for the codes
        // refusesCredentials lists.
        if (svrcod > SVRCOD_WARNING) {
            char text[160];
            if (kerberos)
                std::snprintf(text, sizeof(text),
                              "Connection authentication failure occurred. Reason: Kerberos security check refused "
                              "(SVRCOD %u, SECCHKCD 0x%02x)",
                              svrcod, secchkcd);
            else
                std::snprintf(text, sizeof(text),
                              "Connection authentication failure occurred. Reason: %s (SECCHKCD 0x%02x)",
                              securityCheckReason(secchkcd), secchkcd);
            failLogin(buf,
                      !kerberos && refusesCredentials(secchkcd) ? SQLSTATE_LOGIN_REFUSED : SQLSTATE_AUTH_FAILED,
                      text);
            return false;
        }
    }
    // Another reply throws here; login() turns that into a failure.
    DRDA_SECCHKRM secchkrm(buf, types::DRDA_UTF8);
    if (serverToken) {
        serverToken->clear();
        secchkrm.getSecurityToken(*serverToken);
    }
    return true;
}

// Sends `buf`, then receives the reply into the same buffer, so the request bytes are gone once
// this returns true.
bool DRDA_Interface::loginRoundTrip(types::buffer& buf, bool wipeSent)
{
    DRDA_LOG_DUMP(__logger, "WRITE", buf);
    __dnet.send(buf);
    // The wipe runs after send() and before receive() can write into the storage, so the password
    // never lingers in a reused buffer.
    if (wipeSent)
        OPENSSL_cleanse(buf.data(), buf.size());
    if (!__dnet.receive(buf)) {
        recordError(SQLSTATE_CONNECTION_LOST, "the server closed the connection");
        return false;
    }
    DRDA_LOG_DUMP(__logger, "READ", buf);
    return true;
}

// Steps run in a fixed order: mechanism, then credentials, then database access, each waiting for
// its reply. Any exception marks the connection broken and records 58009.
bool DRDA_Interface::login(const char* uid, const char* pwd, bool useKerberos, const std::string& kerberosMethod,
                           bool disableCompression)
{
    // Values the security check cannot carry are refused before anything is
    // sent, and the connection stays usable.
    if (!useKerberos) {
        // A null uid or pwd counts as empty, and the password is only checked when the user id
        // fits.
        const char* tooLong = std::strlen(uid ? uid : "") > MAX_USRID_PASSWORD   ? "user id"
                              : std::strlen(pwd ? pwd : "") > MAX_USRID_PASSWORD ? "password"
                                                                                 : nullptr;
        if (tooLong) {
            char text[96];
            std::snprintf(text, sizeof(text), "the %s is longer than %zu bytes", tooLong, MAX_USRID_PASSWORD);
            DRDA_LOG_DEBUG(__logger, "%s", text);
            recordError(SQLSTATE_INVALID_SETTING, text);
            return false;
        }
    }
    // Taken after the length check, so a refused value never waits for the socket.
    auto lock = __dnet.exchange();
    types::buffer buf;
    try {
        // Security mechanism.
        USHORT secmec = useKerberos ? SECMEC_KERSEC : SECMEC_USRIDPWD;
        DRDA_ACCSEC accsec(FORMAT_REQUEST, CORRELATOR_ACCSEC, secmec);
        accsec.build(buf);
        if (!loginRoundTrip(buf, false))
            return false;
        DRDA_ACCSECRD accsecrd(buf, types::DRDA_UTF8);
        // A non-zero check code or a reply that does not list the requested mechanism stops here;
        // code 0 is shown as code 1's reason in the message.
        if (accsecrd.securityCheckCode() != 0 || !accsecrd.offers(secmec)) {
            // Nothing secret goes to a server that declined the mechanism.
            char text[160];
            std::snprintf(text, sizeof(text), "The server refused security mechanism %u (SECCHKCD 0x%02x: %s)",
                          secmec, accsecrd.securityCheckCode(),
                          securityCheckReason(accsecrd.securityCheckCode() ? accsecrd.securityCheckCode() : 1));
            failLogin(buf, SQLSTATE_AUTH_FAILED, text);
            return false;
        }

        USHORT accrdbCorrelator;
        if (!useKerberos) {
            // Null credentials go out as empty strings.
            DRDA_SECCHK secchk(FORMAT_REQUEST, CORRELATOR_SECCHK, SECMEC_USRIDPWD, uid ? uid : "", pwd ? pwd : "",
                               types::buffer(), types::buffer());
            secchk.build(buf);
            // The frame holds the password: it is wiped before the storage is reused.
            if (!loginRoundTrip(buf, true))
                return false;
            if (!readSecurityCheckReply(buf, false, nullptr))
                return false;
            accrdbCorrelator = CORRELATOR_ACCRDB_PASSWORD;
        } else {
            // An empty method is taken as MIT.
            if (!kerberosMethod.empty() && kerberosMethod != "MIT") {
                std::string text = "Kerberos method \"" + kerberosMethod + "\" is not supported (use MIT)";
                DRDA_LOG_DEBUG(__logger, "%s", text.c_str());
                recordError(SQLSTATE_INVALID_SETTING, text);
                return false;
            }
            // A failure inside flowKerberosConnect that recorded its own error keeps it; only an
            // empty SQLSTATE is filled with a general one.
            if (!flowKerberosConnect(accsecrd.getPrincipal())) {
                if (__sqlState.empty())
                    recordError(SQLSTATE_AUTH_FAILED, "Kerberos login failed");
                return false;
            }
            accrdbCorrelator = CORRELATOR_ACCRDB_KERBEROS;
        }

        // Database access, with the product id the server accepts.
        if (__shouldRetryDNC) {
            // __shouldRetryDNC picks the DNC10090 product id; otherwise QRV10090 is sent.
            DRDA_ACCRDB_Derby accrdb(FORMAT_REQUEST, accrdbCorrelator, __dnet.addr(), __dnet.port(),
                                     disableCompression);
            accrdb.build(buf);
        } else {
            DRDA_ACCRDB_Tavlor accrdb(FORMAT_REQUEST, accrdbCorrelator, __dnet.addr(), __dnet.port(),
                                      disableCompression);
            accrdb.build(buf);
        }
        if (!loginRoundTrip(buf, false))
            return false;
        USHORT cp = DSS_Peek::codePoint(buf);
        // The choice flips for this object and is stored for the server at once, so the next
        // connect() to the same address offers the other product id first, while this login still
        // fails with the server's SQLSTATE.
        if (cp == reply_cp::SYNTAXRM) {
            // Refused identity: the next attempt uses the other product id.
            __shouldRetryDNC = !__shouldRetryDNC;
            {
                std::lock_guard<std::mutex> g(identityLock());
                acceptedIdentity()[__serverKey] = __shouldRetryDNC;
            }
            DRDA_SYNTAXRM syntax(buf, types::DRDA_UTF8);
            failLogin(buf, syntax.sqlState(), syntax.sqlMessage());
            return false;
        }
        // Any reply other than SYNTAXRM or ACCRDBRM is treated as a refusal, with its code point
        // in the message.
        if (cp != reply_cp::ACCRDBRM) {
            char text[96];
            std::snprintf(text, sizeof(text), "Access to the database was refused (reply 0x%04X)", cp);
            failLogin(buf, SQLSTATE_AUTH_FAILED, text);
            return false;
        }
        USHORT svrcod;
        UCHAR unused;
        // The severity is read before the ACCRDBRM is parsed, so a refusal is reported with its
        // SVRCOD instead of a parse error.
        replyOutcome(buf, svrcod, unused);
        if (svrcod > SVRCOD_WARNING) {
            char text[96];
            std::snprintf(text, sizeof(text), "Access to the database was refused (SVRCOD %u)", svrcod);
            failLogin(buf, SQLSTATE_AUTH_FAILED, text);
            return false;
        }
        DRDA_ACCRDBRM accrdbrm(buf, types::DRDA_UTF8);
        // Byte 3 is compared whole: only the exact value 0x52 makes the next frame be read as a
        // PBSD.
        if (buf.data()[3] == FORMAT_CHAINED_SAME_CORRELATOR_REPLY) {
            if (!__dnet.receive(buf)) {
                recordError(SQLSTATE_CONNECTION_LOST, "the server closed the connection");
                return false;
            }
            DRDA_LOG_DUMP(__logger, "READ", buf);
            DRDA_PBSD pbsd(buf, types::DRDA_UTF8);
        }
        // Whatever else the chain holds is read and dropped.
        while (DSS_Peek::format(buf) != 0) {
            if (!__dnet.receive(buf)) {
                recordError(SQLSTATE_CONNECTION_LOST, "the server closed the connection");
                return false;
            }
            DRDA_LOG_DUMP(__logger, "READ", buf);
        }
        {
            // Stored again on success, so the product id that worked is the one offered first next
            // time.
            std::lock_guard<std::mutex> g(identityLock());
            acceptedIdentity()[__serverKey] = __shouldRetryDNC;
        }
        // The database was accessed: an earlier attempt's refusal (the
        // server's syntax error for the client's own product id) is no error
        // of this connection, and must not be reported for later failures.
        recordError(std::string(), std::string());
        // Reached only after the whole ACCRDB chain has been read, so the socket is at a frame
        // boundary for the next request.
        return true;
    } catch (const std::exception& e) {
        __dnet.markBroken();
        DRDA_LOG_DEBUG(__logger, "login failed on an unexpected reply: %s", e.what());
        recordError(SQLSTATE_PROTOCOL_ERROR, std::string("Unexpected reply during login: ") + e.what());
        return false;
    } catch (...) {
        __dnet.markBroken();
        recordError(SQLSTATE_PROTOCOL_ERROR, "Unexpected failure during login");
        return false;
    }
}

// commit and rollback differ only in the command built; endUnitOfWork handles both replies alike.
bool DRDA_Interface::commit()
{
    DRDA_RDBCMM cmd(FORMAT_REQUEST, CORRELATOR_ENDUOW);
    return endUnitOfWork(cmd, "commit");
}

bool DRDA_Interface::rollback()
{
    DRDA_RDBRLLBCK cmd(FORMAT_REQUEST, CORRELATOR_ENDUOW);
    return endUnitOfWork(cmd, "rollback");
}

// Reads the whole reply chain, merging every frame into the flags, and succeeds only when an
// ENDUOWRM or SQLCARD confirmed the end and nothing reported an error. An exception marks the
// connection broken and is passed on to the caller.
bool DRDA_Interface::endUnitOfWork(ICommand& cmd, const char* what)
{
    auto lock = __dnet.exchange();
    types::buffer buf;
    cmd.build(buf);
    DRDA_LOG_DUMP(__logger, "WRITE", buf);
    __dnet.send(buf);

    bool confirmed = false;  // an ENDUOWRM or SQLCARD arrived
    bool failed = false;     // a severity above 4 or a negative SQLCODE
    bool sawSqlca = false;   // the last error now holds this exchange's SQLCA
    bool sqlcaError = false; // ... and it reports an error
    try {
        // The loop runs at least once and stops after the first frame whose format has no flag
        // nibble set.
        do {
            if (!__dnet.receive(buf)) {
                DRDA_LOG_DEBUG(__logger, "%s: no complete reply from the server", what);
                // A lost connection after an SQLCARD keeps the server's error instead of replacing
                // it.
                if (!sawSqlca)
                    recordError(SQLSTATE_CONNECTION_LOST,
                                std::string("The connection was lost; the ") + what + " was not confirmed");
                return false;
            }
            DRDA_LOG_DUMP(__logger, "READ", buf);
            switch (DSS_Peek::codePoint(buf)) {
            case reply_cp::SQLERRRM: {
                DRDA_SQLERRRM r(buf, types::DRDA_UTF8);
                failed = failed || r.svrcod() > SVRCOD_WARNING;
                break;
            }
            case reply_cp::SQLCARD: {
                DRDA_SQLCARD card(buf, types::DRDA_UTF8);
                setLastError(card.sqlState(), card.sqlMessage(), card.sqlCode());
                sawSqlca = true;
                // Only the most recent SQLCARD decides sqlcaError, so a later card with SQLCODE 0
                // or above clears an earlier card's error.
                sqlcaError = card.sqlCode() < 0;
                confirmed = true;
                failed = failed || sqlcaError;
                break;
            }
            case reply_cp::ENDUOWRM: {
                DRDA_ENDUOWRM r(buf, types::DRDA_UTF8);
                confirmed = true;
                failed = failed || r.svrcod() > SVRCOD_WARNING;
                break;
            }
            default:
                // Another reply message still counts toward failure through its severity; a frame
                // that is not a reply message is skipped.
                if (isReplyMessage(buf)) {
                    USHORT svrcod;
                    UCHAR unused;
                    replyOutcome(buf, svrcod, unused);
                    failed = failed || svrcod > SVRCOD_WARNING;
                }
                break;
            }
        } while (DSS_Peek::format(buf) != 0);
    } catch (...) {
        // The chain was left part-read, so the socket is out of step for any later request.
        __dnet.markBroken();
        throw;
    }

    if (!confirmed || failed) {
        // Example: an ENDUOWRM with SVRCOD 8 and no negative SQLCARD records 58009 "The server
        // refused the commit"; a negative SQLCODE keeps the server's SQLSTATE and message instead.
        if (!sqlcaError) {
            char text[96];
            std::snprintf(text, sizeof(text), "The server refused the %s", what);
            recordError(SQLSTATE_PROTOCOL_ERROR, text);
        }
        DRDA_LOG_DEBUG(__logger, "%s failed (SQLSTATE %s)", what, __sqlState.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Sections

SectionSet::SectionSet() : __used(size_t(MAX_SECTION) + 1, false), __count(0) {}

// Returns the lowest free section from 1 up, or 0 when all are taken; index 0 of __used is never
// handed out, so 0 can mean "none".
USHORT SectionSet::acquire()
{
    std::lock_guard<std::mutex> g(__lock);
    // When the count is full the search is skipped, so a full set answers without scanning 32767
    // entries.
    if (__count >= MAX_SECTION)
        return 0;
    for (USHORT s = 1; s <= MAX_SECTION; ++s) {
        if (__used[s])
            continue;
        __used[s] = true;
        ++__count;
        return s;
    }
    return 0;
}

void SectionSet::release(USHORT section)
{
    std::lock_guard<std::mutex> g(__lock);
    // Releasing 0, an out-of-range number or a section already free does nothing, so a double
    // release leaves the count correct.
    if (section == 0 || section > MAX_SECTION || !__used[section])
        return;
    __used[section] = false;
    --__count;
}

size_t SectionSet::inUse() const
{
    std::lock_guard<std::mutex> g(__lock);
    return __count;
}

// ---------------------------------------------------------------------------
// Statements

DRDA_Statement& DRDA_Interface::allocStatement()
{
    // The set is created on first use and shared with every statement, so it lives as long as any
    // statement that still holds a section.
    if (!__sections)
        __sections = std::make_shared<SectionSet>();
    const std::shared_ptr<SectionSet>& sections = __sections;
    const USHORT section = sections->acquire();
    if (section == 0) {
        DRDA_LOG_DEBUG(__logger, "every package section is held by an open statement");
        throw DRDAException("Every package section (32767) is held by an open statement");
    }
    DRDA_Statement* st;
    try {
        // If the constructor throws, the section is handed back before the exception goes on, so
        // no section is lost.
        st = new DRDA_Statement(__dnet, section, __logger, __qryBlkSize);
    } catch (...) {
        sections->release(section);
        throw;
    }
    st->setSections(sections); // the statement gives the section back when deleted
    // Derby closes a query itself only for its own client's product id.
    st->setImplicitClose(__shouldRetryDNC);
    // A block size the user set applies to the first block as well; otherwise the first block is
    // at most QRYBLKSZ_FIRST_DEFAULT and later blocks use __qryBlkSize.
    st->setFirstBlockSize(__qryBlkSizeSet ? __qryBlkSize : std::min(__qryBlkSize, QRYBLKSZ_FIRST_DEFAULT));
    // One reader pool serves every statement of the connection until disconnect() drops it.
    if (!__readers)
        __readers = std::make_shared<ReaderPool>();
    // Deleting the statement here returns its section through the set attached above.
    if (!st->startReader(__readers)) {
        delete st;
        throw DRDAException("The statement's reader thread could not be started");
    }
    return *st;
}

} // namespace drda
