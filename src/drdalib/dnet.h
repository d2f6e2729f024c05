// The network layer: one TCP connection per DRDA connection, optionally inside
// TLS, carrying DSS frames. Outgoing frames above 32767 bytes are cut into DSS
// segments, incoming segments are joined into one frame, and frames the server
// sends snappy-compressed (0xD1 at byte 2) are decompressed.
//
// All transport goes through OpenSSL BIOs. The bottom of the chain is a socket
// BIO of this library that writes with MSG_NOSIGNAL, so a peer that closed the
// connection never raises SIGPIPE in the host application.
//
// Every copy of a DRDA_Network points to one shared channel: the BIO chain, the
// TLS context, the exchange lock and the broken flag. A request chain and its
// whole reply chain run under the exchange lock (exchange()), whichever copy
// and thread does the talking.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/ssl.h>

#include "drdalib/dbuffer.h"
#include "drdalib/dtypes.h"

namespace drda {
namespace logger {
class Logger;
}

// Case-insensitive equality of two texts (same length, bytes equal after tolower).
bool iequal(const std::string& a, const std::string& b);

namespace net {

// Largest frame receive() accepts, after joining segments and after
// decompression: room for a streamed 2 GiB LOB value and its headers.
static const size_t MAX_FRAME_SIZE = (size_t(1) << 31) + (size_t(1) << 20);

// The limits on the waits of one connection, shared by its socket BIO and
// every copy of its DRDA_Network. A wait for the socket (a connect, a read, a
// write) ends with a failure once the reply timeout passes without the socket
// becoming ready, or once the deadline is reached; `expired` then tells the
// failure from a lost connection. Zero means no limit.
struct WaitLimits {
    enum Expiry { NONE = 0, REPLY_TIMEOUT = 1, DEADLINE = 2 };

    std::atomic<long long> replyMs{0};  // longest wait for the socket, in ms
    std::atomic<long long> deadline{0}; // steady-clock time in ms no wait goes past
    std::atomic<bool> deadlineOnly{false}; // the deadline replaces the reply timeout
    std::atomic<int> expired{NONE};     // the limit a wait ran into

    static long long nowMs();
    bool bounded() const { return replyMs.load(std::memory_order_relaxed) > 0 || deadline.load(std::memory_order_relaxed) > 0; }
};

// The TLS choice for one connect.
class SSL_Config {
public:
    enum Method {
        METHOD_NONE,               // plain TCP: "none", empty or never set
        METHOD_BASIC,              // "basic": encrypt, do not verify the server
        METHOD_PEER_AUTHENTICATION, // "peerAuthentication": client certificate, server verified
        METHOD_INVALID             // any other text: the connect is refused
    };

    SSL_Config();
    ~SSL_Config();

    // The method name is matched without regard to case.
    void setMethod(std::string ssl_method);
    void setCertificate(std::string ssl_certificate);
    void setPrivateKey(std::string ssl_privateKey);
    void setTrust(bool ssl_trust);
    // True when the text is "TRUE" in any case or exactly "1".
    void setTrust(std::string ssl_trust);
    // PEM file of the CA certificates that verify the server under
    // "peerAuthentication"; empty: the system's store (OpenSSL's default
    // paths, which SSL_CERT_FILE and SSL_CERT_DIR override).
    void setCaFile(std::string ssl_caFile);
    // Passphrase of an encrypted private-key file; empty: an encrypted key is
    // refused (no prompt).
    void setKeyPassphrase(std::string passphrase);

    Method method() const;
    const std::string& methodName() const { return __ssl_method; }
    const std::string& certificate() const { return __ssl_certificate; }
    const std::string& privateKey() const { return __ssl_privateKey; }
    bool trust() const { return __ssl_trust; }
    const std::string& caFile() const { return __ssl_caFile; }

    // Builds the TLS context for the configured method into *ctx (left null for
    // plain TCP). False, with a LOG_DEBUG record, when the method is invalid or
    // the context cannot be set up (certificate, key, CA store). Whatever was
    // created stays in *ctx for the caller to free.
    bool sslContext(SSL_CTX** ctx, logger::Logger& logger);

    // Opens the TCP connection to `host_and_port` ("host:port"; "[v6addr]:port"
    // is accepted too) and, for the TLS methods, runs the handshake with the
    // context from sslContext(), sending SNI and checking the host name where
    // the method verifies the server. On success *bio holds the connected
    // chain. False with a LOG_DEBUG record on failure; *bio and *ctx may hold
    // what was built, for the caller to free.
    bool sslConnect(BIO** bio, SSL_CTX** ctx, std::string host_and_port, logger::Logger& logger);
    // The same with every wait of the connect (name resolution, TCP connect,
    // TLS handshake) held to `limits`.
    bool sslConnect(BIO** bio, SSL_CTX** ctx, std::string host_and_port, logger::Logger& logger,
                    const std::shared_ptr<WaitLimits>& limits);

    // Why the last sslContext() or sslConnect() failed, in words for the
    // user: "connection refused", "host not found (...)", "TLS handshake
    // failed: certificate not trusted (...)", a file that cannot be read.
    const std::string& failure() const { return __failure; }

private:
    bool fail(const std::string& why)
    {
        __failure = why;
        return false;
    }

    std::string __failure;
    std::string __ssl_method;
    std::string __ssl_certificate;
    std::string __ssl_privateKey;
    bool __ssl_trust;
    std::string __ssl_caFile;
    std::string __ssl_keyPassphrase;
};

// A BIO over a connected socket `fd` that never raises SIGPIPE. With
// `closeFd` the BIO closes the socket when freed. With `limits`, its reads and
// writes wait no longer than they allow.
BIO* newSocketBIO(int fd, bool closeFd, const std::shared_ptr<WaitLimits>& limits = nullptr);

class DRDA_Network {
public:
    explicit DRDA_Network(logger::Logger& logger);
    // Copies share the channel of `other` (its BIO, context, lock, state).
    DRDA_Network(const DRDA_Network& other);
    DRDA_Network& operator=(const DRDA_Network& other);
    ~DRDA_Network();

    // Opens the connection. False (after freeing whatever was built) when the
    // TLS method is invalid, the address cannot be resolved, the TCP connect
    // or the TLS handshake fails.
    bool connect(const char* host_and_port, SSL_Config& ssl_config);
    // Takes over an already connected BIO chain (and the context under it, if
    // any) as the connection; used for connections set up elsewhere, such as a
    // socket pair in tests. Any previous connection is closed first.
    void adopt(BIO* bio, SSL_CTX* ctx);
    // Closes and frees the connection; harmless when not connected. Waits for
    // an exchange running on another thread to end (the socket is shut down
    // first, so a blocked receive returns at once).
    void disconnect();
    bool connected() const;
    // True once a send or receive failed on this connection (or it was never
    // opened); every later send and receive fails at once.
    bool broken() const;
    // Marks the connection broken: a caller that lost track of a reply chain
    // (an unreadable reply) makes every later send and receive fail.
    void markBroken();
    // Breaks the connection off from any thread: the socket is shut down, so
    // a send or receive blocked on it returns at once, and the connection is
    // broken. Nothing is freed (disconnect() does that).
    void abort();

    // Every wait for the server on this connection (a reply, a write) ends
    // after `seconds` without progress; 0 waits without limit. Kept across
    // connects.
    void setReplyTimeout(unsigned seconds);
    // No wait goes past `deadline` (connect included) until clearDeadline().
    // With `replacesReplyTimeout` the reply timeout does not apply meanwhile
    // (an execution bounded by its own query timeout).
    void setDeadline(std::chrono::steady_clock::time_point deadline, bool replacesReplyTimeout = false);
    void clearDeadline();
    // Once after a wait failed on a limit (and not on a lost connection),
    // which limit (WaitLimits::REPLY_TIMEOUT or DEADLINE): the caller that saw
    // the failure reports a timeout, later ones a broken connection.
    // WaitLimits::NONE otherwise. A connect clears it.
    int takeExpired();

    // Session state the statements of the connection share: a statement
    // timeout other than 0 was given to the server since the connect, so
    // every execution gives it one (0 too), or the server would keep it.
    bool statementTimeoutGiven() const;
    void setStatementTimeoutGiven();

    // Writes one built frame (one DSS: a chain goes out as one send per
    // frame), cut into DSS segments; `buf_out` is untouched.
    // False when the frame is shorter than 3 bytes or the write fails (the
    // connection is then marked broken).
    bool send(types::buffer& buf_out);
    // A chain of many frames written at once: appendWire adds one built
    // frame, cut into DSS segments, to `wire`; sendWire writes it all (false,
    // and the connection marked broken, when the write fails).
    static void appendWire(types::buffer& frame, std::vector<UCHAR>& wire);
    bool sendWire(const std::vector<UCHAR>& wire);
    // Replaces the content of `buf_in` with the next complete frame, cursor 0.
    // On any failure `buf_in` is left empty, the connection is marked broken
    // and false is returned.
    bool receive(types::buffer& buf_in);

    // The exchange lock shared by every copy: hold it from the first frame of
    // a request chain to the last frame of its reply chain. Recursive, so that
    // an owner may disconnect while holding it. A reply chain still owed (see
    // replyLater) is read here, before the caller's exchange begins.
    std::unique_lock<std::recursive_mutex> exchange() const;
    // The connection keeps the storage of a request chain's wire bytes
    // between exchanges: borrowWire swaps it into `wire` (empty), returnWire
    // takes it back, emptied, unless it grew past a size worth keeping. The
    // caller holds the exchange lock.
    void borrowWire(std::vector<UCHAR>& wire);
    void returnWire(std::vector<UCHAR>& wire);
    // A request went out whose reply chain nobody waits for now: `reader`
    // reads that chain on the connection's next exchange, before any other
    // reply is read (an earlier one still owed is read first). The caller
    // holds the exchange lock. A disconnect drops it unread.
    void replyLater(std::function<void(DRDA_Network&)> reader);

    USHORT port() const;
    ULONG addr() const;

private:
    struct Channel;

    bool sendN(const void* pv, size_t length);
    bool readN(void* pv, size_t length);
    bool fail(types::buffer& buf_in);
    void closeChannelLocked();

    std::shared_ptr<Channel> __chan;
    logger::Logger* __logger;
};

} // namespace net
} // namespace drda
