// One DRDA connection to the server: the network connection, the DRDA
// logger, the last connection-level error, the package sections in use, the
// query block size for new statements and the Kerberos login state. The
// connection-level exchanges live here: server attributes (EXCSAT), security
// (ACCSEC, SECCHK), database access (ACCRDB), commit (RDBCMM) and rollback
// (RDBRLLBCK).
//
// Every exchange holds the network's exchange lock from its first frame sent
// to the last frame of its reply chain, so statements' reader threads on the
// same socket never interleave with it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dcommand.h"
#include "drdalib/dlogger.h"
#include "drdalib/dnet.h"
#include "drdalib/dtypes.h"
#include "kit/support/ILogger.h"

namespace drda {

class ReaderPool;

namespace krb {
struct GssApi;
}

// Range of query block sizes the server accepts, and the default.
static const UINT32 QRYBLKSZ_MIN = 512;
static const UINT32 QRYBLKSZ_MAX = 10485760;
static const UINT32 QRYBLKSZ_DEFAULT = 0x100000;
// The block a query is opened with while no size was set: small, so that the
// first rows come back without waiting for the server to fill a large block.
// The first block that continues the query is asked for at the same size
// (it is in flight when an application closes the cursor after a few rows,
// and the close waits for it), each block after it QRYBLKSZ_GROWTH times
// larger, up to the query block size, which a long read reaches at its
// seventh CNTQRY. A size set explicitly is used for every block.
static const UINT32 QRYBLKSZ_FIRST_DEFAULT = 32767;
static const UINT32 QRYBLKSZ_GROWTH = 2;

// SQLSTATEs of the errors the connection records itself.
extern const char* const SQLSTATE_CONNECT_FAILED;   // "08001"
extern const char* const SQLSTATE_CONNECTION_LOST;  // "08006"
extern const char* const SQLSTATE_AUTH_FAILED;      // "08004"
extern const char* const SQLSTATE_LOGIN_REFUSED;    // "28000": the server refused the user id or password
extern const char* const SQLSTATE_INVALID_SETTING;  // "HY024"
extern const char* const SQLSTATE_PROTOCOL_ERROR;   // "58009"

// The package sections in use on one connection. The lowest free section is
// handed out, so a live statement's section is never given to another and a
// released one is taken again: the server keeps the statement of every
// section it has seen until that section is prepared anew, and a connection
// that ran through ever new sections would leave thousands of them open
// there, each one slowing the server's end of every unit of work.
class SectionSet {
public:
    static const USHORT MAX_SECTION = 32767;

    SectionSet();
    // The lowest free section; 0 when all 32767 are taken.
    USHORT acquire();
    void release(USHORT section);
    size_t inUse() const;

private:
    mutable std::mutex __lock;
    std::vector<bool> __used;
    size_t __count;
};

class DRDA_Interface {
public:
    explicit DRDA_Interface(Simba::Support::ILogger* simbaLog);
    // Disconnects when still connected, and unloads the GSS-API library.
    ~DRDA_Interface();

    DRDA_Interface(const DRDA_Interface&) = delete;
    DRDA_Interface& operator=(const DRDA_Interface&) = delete;

    // Opens the TCP or TLS connection and exchanges server attributes. False,
    // with the connection closed and a last error recorded, when the query
    // block size (HY024) or the TLS method is not acceptable (nothing is
    // opened then), or when the connection or the exchange fails (08001, its
    // one token the reason in words: the network's failure text, or "not a
    // DRDA server" for a reply to EXCSAT that is not EXCSATRD).
    bool connect(const char* host_and_port, net::SSL_Config& ssl_config);

    // Security check and database access; true when the database was
    // accessed (the last error is cleared then). Never throws. On false the
    // last error says why: HY024 for a user id or password over 255 bytes
    // (nothing is sent), 28000 when the server refused the user id or
    // password, 08004 for another refusal, 08006 when the connection was
    // lost, 58009 for a reply that cannot be read, or the server's SQLSTATE
    // and tokens where it sent an SQLCARD (lastErrorFromServer()). The
    // connection stays open; the caller disconnects.
    bool login(const char* uid, const char* pwd, bool useKerberos, const std::string& kerberosMethod,
               bool disableCompression);

    // The server refused the client's own product id: connect and log in once
    // more, and the next login uses Derby's.
    bool shouldRetry() const { return __shouldRetryDNC; }

    // The server's product release level from its reply to EXCSAT
    // (SRVRLSLV); empty before a connect.
    const std::string& serverReleaseLevel() const { return __srvReleaseLevel; }

    void disconnect();

    // End the unit of work. True only when the server confirmed it: an
    // ENDUOWRM or SQLCARD arrived, no severity above 4, and no negative
    // SQLCODE. Every SQLCARD becomes the last error, success included; a lost
    // connection or a failure without SQLCARD records an error of its own.
    // A reply that cannot be parsed throws DRDAException and marks the
    // connection broken.
    bool commit();
    bool rollback();

    // `msgParams` is an SQLERRMC text, split into tokens at 0x14; the error
    // counts as the server's, with `sqlCode` its SQLCODE.
    void setLastError(const std::string& sqlState, const std::string& msgParams, INT32 sqlCode = 0);
    void getLastError(std::string& sqlState, std::vector<std::string>& msgParams) const;
    // The SQLCODE of the last error when the server sent it, else 0.
    INT32 lastSqlCode() const { return __sqlCode; }
    // The last error came in the server's SQLCA (not recorded by the library).
    bool lastErrorFromServer() const { return __fromServer; }

    // Stored as given; connect refuses values outside QRYBLKSZ_MIN..QRYBLKSZ_MAX.
    // A size set here is used for every block, the first one included.
    void setQryBlkSz(UINT32 qryBlkSize)
    {
        __qryBlkSize = qryBlkSize;
        __qryBlkSizeSet = true;
    }
    UINT32 qryBlkSz() const { return __qryBlkSize; }
    void loadLogLimit(std::string settingsPath);

    // Kerberos security check with the service principal the server named
    // (dkerberos.cpp). False, with a last error recorded, when the context
    // cannot be established; throws DRDAException for a reply that is not a
    // security check reply.
    bool flowKerberosConnect(std::string serviceName);
    // Loads the GSS-API library and looks up its entry points; done by the
    // first Kerberos login, and by the next one after a failure.
    bool __initialize_gss();
    bool gssLoaded() const { return __gss_initialized; }
    // The entry points and the library names the loader tries (tests set
    // them). Entry points given to setGssEntryPoints are used as they are, no
    // library being loaded.
    krb::GssApi& gssApi();
    void setGssEntryPoints(const krb::GssApi& api);

    // For the statements of this connection.
    net::DRDA_Network& network() { return __dnet; }
    logger::Logger& logger() { return __logger; }
    // The next package section number.
    USHORT nextSection() { return ++__pkgsn; }
    // A new statement on the next free package section, with a reader thread
    // (an idle one of the connection's, or a new one); ended by its close().
    class DRDA_Statement& allocStatement();
    // Reader threads waiting idle for the next statement (tests).
    size_t idleReaders() const;

private:
    bool endUnitOfWork(ICommand& cmd, const char* what);
    // Records a login failure and reads the rest of the reply chain that
    // `frame` belongs to, keeping the SQLSTATE of any SQLCARD in it.
    void failLogin(types::buffer& frame, const std::string& sqlState, const std::string& message);
    void recordError(const std::string& sqlState, const std::string& token);
    // One login request in `buf` out and its reply into `buf`, both dumped to
    // the log. `wipeSent`: the request held a secret and is wiped once sent.
    // False (recorded as a lost connection) when no reply came.
    bool loginRoundTrip(types::buffer& buf, bool wipeSent);
    // The reply to a SECCHK in `buf`, read here for both logins. A SECCHKRM
    // above a warning fails the login (recorded, rest of the chain read): the
    // password login names the reason and tells refused credentials apart,
    // the Kerberos login names the codes. Any other reply throws. When
    // `serverToken` is given it receives the SECTKN the server sent back.
    bool readSecurityCheckReply(types::buffer& buf, bool kerberos, types::buffer* serverToken);
    // Logs the GSS-API texts of one status code (`type` 1: major, 2: minor).
    void __display_status_min(const char* m, UINT32 code, int type);
    // Sends one security token in a SECCHK and reads the server's token from
    // the SECCHKRM into `serverToken`; false, with the error recorded, when
    // the token does not fit, the connection fails or the server refuses.
    bool sendSecurityToken(const void* token, size_t length, types::buffer& serverToken);
    void unloadGss();

    logger::Logger __logger;
    net::DRDA_Network __dnet;
    std::string __sqlState;
    std::vector<std::string> __msgParams;
    INT32 __sqlCode;
    bool __fromServer;
    USHORT __pkgsn;
    bool __shouldRetryDNC;
    std::string __serverKey; // the address of the last connect, for the product id it accepted
    std::string __srvReleaseLevel;
    UINT32 __qryBlkSize;
    bool __qryBlkSizeSet = false;
    bool __gss_initialized;
    void* __h_gssapi;
    std::unique_ptr<krb::GssApi> __gss;
    // The statements' reader threads; made by the first allocStatement,
    // its idle threads end at disconnect (or with the last statement).
    std::shared_ptr<ReaderPool> __readers;
    // The sections of the statements; made by the first allocStatement, held
    // by each statement until it is deleted.
    std::shared_ptr<SectionSet> __sections;
};

} // namespace drda
