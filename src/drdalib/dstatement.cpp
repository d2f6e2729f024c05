#include "drdalib/dstatement.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <memory>

#include "drdalib/dobjects.h"
#include "drdalib/dutil.h"

namespace drda {

const char* const SQLSTATE_LINK_FAILURE = "08S01";
const char* const SQLSTATE_GENERAL = "HY000";
const char* const SQLSTATE_CANCELED = "HY008";
const char* const SQLSTATE_TIMEOUT = "HYT00";
const char* const SQLSTATE_CONN_TIMEOUT = "HYT01";

namespace {

// Reply and object code points of the statement's chains not named in dreply.h.
const USHORT CP_OPNQRYRM = 0x2205;
const USHORT CP_ENDQRYRM = 0x220B;
const USHORT CP_OPNQFLRM = 0x2212;
const USHORT CP_QRYNOPRM = 0x2202;
const USHORT CP_ABNUOWRM = 0x220D;
const USHORT CP_RDBUPDRM = 0x2218;
const USHORT CP_SQLCINRD = 0x240B;
const USHORT CP_SQLRSLRD = 0x240E;
const USHORT CP_QRYDSC = 0x241A;
const USHORT CP_QRYDTA = 0x241B;

const UCHAR FMT_REQUEST = 0x01;
const UCHAR FMT_REQUEST_CHAINED = 0x51;
const UCHAR FMT_OBJECT = 0x03;
const UCHAR FMT_OBJECT_CHAINED = 0x53;
const UCHAR FMT_OBJECT_CHAINED_NEXT = 0x43; // chained, the next DSS has another correlator

USHORT correlatorOf(types::buffer& frame)
{
    return frame.size() >= 6 ? static_cast<USHORT>(frame.data()[4] << 8 | frame.data()[5]) : 0;
}

// Derby answers a query that fails to open with an OPNQFLRM and, in the same
// DSS, the SQLCARD that tells why. Returns the DDM that follows the reply
// message in `frame` as an object frame of its own when it is an SQLCARD;
// empty otherwise.
types::buffer trailingSqlcard(types::buffer& frame)
{
    types::buffer card;
    const size_t size = frame.size();
    if (size < 10)
        return card;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(frame.data());
    const size_t ddmLen = (size_t(p[6]) << 8) | p[7];
    if (ddmLen < 4 || (ddmLen & 0x8000) || 6 + ddmLen + 8 > size)
        return card;
    const unsigned char* next = p + 6 + ddmLen;
    if (((USHORT(next[2]) << 8) | next[3]) != reply_cp::SQLCARD)
        return card;
    const size_t rest = size - 6 - ddmLen;
    card.putUSHORT(static_cast<USHORT>(6 + rest));
    card.putUCHAR(0xD0);
    card.putUCHAR(FMT_OBJECT);
    card.append(p + 4, 2);
    card.append(next, rest);
    card.seek(0);
    return card;
}

bool isLobType(SHORT drdaType) { return drdaType == 0xC8 || drdaType == 0xC9 || drdaType == 0xCE || drdaType == 0xCF; }

// A character parameter of CCSID 0 (FOR BIT DATA) holds bytes, not text:
// it travels as a varying byte string (USHORT length and bytes, the layout
// addDTA writes for text), 0x28 or, for LONG VARCHAR, 0x2A.
UCHAR binaryTypeFor(const DRDA_Column& p)
{
    if (p.__ccsid != 0)
        return 0;
    switch (p.__type & ~1u) {
    case 448:
    case 452: return 0x28;
    case 456: return 0x2A;
    default: return 0;
    }
}

// Rewrites the type byte of descriptor entry `entry` in a built SQLDTA frame
// (keeping its nullable bit). The FDODSC parameter follows the DDM header; it
// holds triplets of at most 84 entries, each behind a 3-byte header.
void setEntryType(types::buffer& frame, size_t entry, UCHAR base)
{
    const size_t ddmHeader = frame[6] == 0x80 && frame[7] == 0x08 ? 8 : 4;
    const size_t dscPayload = 6 + ddmHeader + 4;
    const size_t triplet = entry / FDOConstants::MAX_VARS_IN_NGDA;
    const size_t at = dscPayload + (triplet + 1) * 3 + entry * 3;
    frame[at] = static_cast<types::bufferCls>(base | (frame[at] & 1));
}

// The severity of a reply message the tables do not name; 8 for anything
// else (an object, a frame too short to classify).
USHORT unnamedSeverity(types::buffer& frame)
{
    if (!isReplyMessage(frame) || frame.size() < 10)
        return SVRCOD_ERROR;
    IReply r(frame, types::DRDA_UTF8);
    return std::max<USHORT>(SVRCOD_ERROR, severityParameter(r));
}

std::string unexpectedReplyText(USHORT cp)
{
    char text[80];
    std::snprintf(text, sizeof(text), "Unexpected reply from the server (code point 0x%04X)", cp);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------
// Reply messages

DRDA_OPNQRYRM::DRDA_OPNQRYRM(types::buffer& response, UCHAR encode)
    : IReply(response, encode), __svrcod(0), __qryInsId(0)
{
    expect(CP_OPNQRYRM);
    for (types::Parameter& p : __parameters) {
        p.payload().seek(0);
        if (p.codepoint() == reply_cp::SVRCOD)
            p.getOption(__svrcod);
        else if (p.codepoint() == reply_cp::QRYINSID)
            p.getOption(__qryInsId);
    }
}

DRDA_RDBUPDRM::DRDA_RDBUPDRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, CP_RDBUPDRM)
{
}

DRDA_ABNUOWRM::DRDA_ABNUOWRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, CP_ABNUOWRM)
{
}

// ---------------------------------------------------------------------------
// Sections

SectionSet::SectionSet() : __used(size_t(MAX_SECTION) + 1, false), __count(0) {}

USHORT SectionSet::acquire()
{
    std::lock_guard<std::mutex> g(__lock);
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
// Statement text

bool StatementText::isCall(const std::string& sql, const StatementFacts& facts)
{
    return facts.verbAt < sql.size() && sql.compare(facts.verbAt, 4, "CALL") == 0;
}

bool StatementText::returnsRows(const std::string& sql, const StatementFacts& facts)
{
    static const char* const resultSetVerbs[] = {"SELECT", "EXPORT", "EXPLAIN", "VALUES"};
    if (facts.verbAt >= sql.size())
        return false;
    for (const char* verb : resultSetVerbs) {
        size_t len = std::char_traits<char>::length(verb);
        if (sql.compare(facts.verbAt, len, verb) == 0)
            return true;
    }
    return false;
}

namespace {

// How long past its query timeout an execution waits for the server, which
// cancels the statement itself at the timeout, before the connection is
// shut down.
const unsigned QUERY_TIMEOUT_GRACE_SECONDS = 2;

// Holds every wait of one execution exchange to the query timeout and the
// grace, in place of the connection timeout (which does not apply to a
// query's execution); nothing changes without a timeout.
class ExecutionDeadline {
public:
    ExecutionDeadline(net::DRDA_Network& dnet, UINT32 seconds) : __dnet(dnet), __set(seconds > 0)
    {
        if (__set)
            __dnet.setDeadline(std::chrono::steady_clock::now() +
                               std::chrono::seconds(seconds + QUERY_TIMEOUT_GRACE_SECONDS),
                               true);
    }
    ~ExecutionDeadline()
    {
        if (__set)
            __dnet.clearDeadline();
    }
    ExecutionDeadline(const ExecutionDeadline&) = delete;
    ExecutionDeadline& operator=(const ExecutionDeadline&) = delete;

private:
    net::DRDA_Network& __dnet;
    bool __set;
};

} // namespace

// ---------------------------------------------------------------------------
// Statement: construction and bookkeeping

DRDA_Statement::DRDA_Statement(net::DRDA_Network& dnet, USHORT pkgsn, logger::Logger& logger, UINT32 qryBlkSz)
    : __dnet(dnet), __svrcod(0), __openquery(false), __qryInsId(0), __qryReadThread(nullptr),
      __qryReadValid(false), __autoCommit(false), __updateCount(0),
      __errorRecorded(false), __logger(logger), __canceled(false), __isCall(false), __isSearchedChange(false),
      __canExecImmediate(false),
      __qryBlkSz(qryBlkSz), __firstBlkSz(qryBlkSz), __pkgsn(pkgsn), __workPending(false), __stopRead(false),
      __readBusy(false), __readAheadHigh(READ_AHEAD_HIGH), __readAheadLow(READ_AHEAD_LOW)
{
    // A reader paused for the consumer looks again after each take-in.
    __rset.setConsumerListener([this] {
        std::lock_guard<std::mutex> g(__ctlLock);
        __ctlCv.notify_all();
    });
}

DRDA_Statement::~DRDA_Statement()
{
    if (__qryReadThread)
        CloseHandle(__qryReadThread);
    if (__sections)
        __sections->release(__pkgsn);
}

DRDA_Parameter& DRDA_Statement::getParam(int i)
{
    if (i < 0 || static_cast<size_t>(i) >= __params.size())
        throw DRDAException("parameter index out of range");
    return __params[static_cast<size_t>(i)];
}

void DRDA_Statement::getLastError(std::string& sqlState, std::vector<std::string>& msgParams) const
{
    std::lock_guard<std::mutex> g(__errLock);
    sqlState = __sqlState;
    msgParams = __msgParams;
}

INT32 DRDA_Statement::getLastSqlCode() const
{
    std::lock_guard<std::mutex> g(__errLock);
    return __sqlCode;
}

void DRDA_Statement::setLastError(const std::string& sqlState, const std::string& msgParams, INT32 sqlCode)
{
    std::vector<std::string> tokens = splitMessageTokens(msgParams);
    std::lock_guard<std::mutex> g(__errLock);
    __sqlState = sqlState;
    __sqlCode = sqlCode;
    __msgParams.swap(tokens);
}

void DRDA_Statement::beginOperation()
{
    __svrcod = 0;
    std::lock_guard<std::mutex> g(__errLock);
    __sqlState.clear();
    __sqlCode = 0;
    __msgParams.clear();
    __errorRecorded = false;
}

INT32 DRDA_Statement::takeSqlcard(types::buffer& frame)
{
    DRDA_SQLCARD card(frame, types::DRDA_UTF8);
    INT32 code = card.sqlCode();
    std::vector<std::string> tokens = splitMessageTokens(card.sqlMessage());
    std::lock_guard<std::mutex> g(__errLock);
    // A plain success (SQLCODE 0) never replaces a warning recorded earlier
    // in the operation (a commit's SQLCARD after the statement's own).
    const bool warningKept = code == 0 && !__sqlState.empty() && __sqlState.compare(0, 2, "01") == 0;
    if (code < 0 || (!__errorRecorded && !warningKept)) {
        __sqlState = card.sqlState();
        __sqlCode = code;
        __msgParams.swap(tokens);
        if (code < 0)
            __errorRecorded = true;
    }
    return code;
}

void DRDA_Statement::recordFailure(const char* sqlState, const std::string& text)
{
    std::lock_guard<std::mutex> g(__errLock);
    if (__errorRecorded)
        return;
    __errorRecorded = true;
    __sqlState = sqlState;
    __sqlCode = 0;
    __msgParams.clear();
    __msgParams.push_back(text);
}

void DRDA_Statement::raiseSeverity(USHORT svrcod) { __svrcod = std::max(__svrcod, svrcod); }

void DRDA_Statement::takeSyntaxError(types::buffer& frame)
{
    DRDA_SYNTAXRM r(frame, types::DRDA_UTF8);
    raiseSeverity(r.svrcod());
    recordFailure(r.sqlState().c_str(), r.sqlMessage());
}

bool DRDA_Statement::takeExecutionSqlcard(types::buffer& frame)
{
    DRDA_SQLCARD peek(frame, types::DRDA_UTF8);
    frame.seek(0);
    const bool succeeded = takeSqlcard(frame) >= 0;
    __updateCount = peek.updateCount();
    return succeeded;
}

void DRDA_Statement::pushParamData(int idx, const char* data, unsigned int dataLength)
{
    if (idx < 0 || static_cast<size_t>(idx) >= __params.size())
        throw DRDAException("parameter index out of range");
    if (dataLength > 0 && data == nullptr)
        throw DRDAException("parameter data missing");
    __params[static_cast<size_t>(idx)].__paramValue.append(data, dataLength);
    __pushed[static_cast<size_t>(idx)] = true;
}

void DRDA_Statement::cancel()
{
    __canceled = true;
    std::lock_guard<std::mutex> g(__ctlLock);
    __ctlCv.notify_all();
    if (__readBusy) {
        // A fetch waiting for the rows of this read returns now: the rows
        // taken in stay readable, and the fetch that runs short reports the
        // cancel. The reader closes the query after its exchange in progress.
        recordFailure(SQLSTATE_CANCELED, "Operation canceled");
        __rset.rows().close();
        __rset.lobs().close();
    }
}

// ---------------------------------------------------------------------------
// Exchanges

void DRDA_Statement::sendFrame(types::buffer& frame)
{
    DRDA_LOG_DUMP(__logger, "WRITE", frame);
    __dnet.send(frame);
}

bool DRDA_Statement::readChain(types::buffer& frame, const std::function<void(USHORT cp)>& onFrame)
{
    try {
        for (;;) {
            if (!__dnet.receive(frame)) {
                recordLostReply();
                return false;
            }
            DRDA_LOG_DUMP(__logger, "READ", frame);
            const bool chained = (DSS_Peek::format(frame) & DSSFMT_CHAINED) != 0;
            const USHORT cp = DSS_Peek::codePoint(frame);
            frame.seek(0);
            onFrame(cp);
            if (!chained)
                return true;
        }
    } catch (...) {
        // The rest of the chain is lost: nothing else may use the socket.
        __dnet.markBroken();
        throw;
    }
}

void DRDA_Statement::recordLostReply()
{
    raiseSeverity(SVRCOD_ERROR);
    switch (__dnet.takeExpired()) {
    case net::WaitLimits::DEADLINE: {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Timeout expired: the server did not answer within the query timeout of %u seconds; "
                      "the connection was closed",
                      static_cast<unsigned>(__queryTimeout));
        recordFailure(SQLSTATE_TIMEOUT, text);
        break;
    }
    case net::WaitLimits::REPLY_TIMEOUT:
        recordFailure(SQLSTATE_CONN_TIMEOUT,
                      "Connection timeout expired: the server did not answer in time; the connection was closed");
        break;
    default: recordFailure(SQLSTATE_LINK_FAILURE, "The connection to the server was lost"); break;
    }
    DRDA_LOG_DEBUG(__logger, "section %u: no complete reply from the server", __pkgsn);
}

bool DRDA_Statement::sendStatementTimeout(types::buffer& buf)
{
    if (__queryTimeout == 0 && !__dnet.statementTimeoutGiven())
        return false;
    DRDA_EXCSQLSET(FMT_REQUEST_CHAINED, 1, __pkgsn).build(buf);
    sendFrame(buf);
    DRDA_SQLSTT(FMT_OBJECT, 1, "SET STATEMENT_TIMEOUT " + std::to_string(__queryTimeout)).build(buf);
    // The execution follows in the same chain, under its own correlator.
    DSS_Poke::format(buf, DSSFMT_CHAINED | DSSFMT_OBJECT);
    sendFrame(buf);
    if (__queryTimeout > 0)
        __dnet.setStatementTimeoutGiven();
    return true;
}

bool DRDA_Statement::readStatementTimeoutReply(types::buffer& buf)
{
    try {
        if (!__dnet.receive(buf)) {
            recordLostReply();
            return false;
        }
        DRDA_LOG_DUMP(__logger, "READ", buf);
        const bool chained = (DSS_Peek::format(buf) & DSSFMT_CHAINED) != 0;
        if (DSS_Peek::codePoint(buf) == reply_cp::SQLCARD) {
            buf.seek(0);
            DRDA_SQLCARD card(buf, types::DRDA_UTF8);
            if (card.sqlCode() < 0) {
                raiseSeverity(SVRCOD_ERROR);
                setLastError(card.sqlState(), card.sqlMessage());
            }
        }
        if (!chained) {
            // The execution's replies should follow; without them the
            // exchange cannot be told apart from the next one.
            __dnet.markBroken();
            raiseSeverity(SVRCOD_ERROR);
            recordFailure(SQLSTATE_GENERAL, "The server ended its reply to the statement timeout early");
            return false;
        }
        return true;
    } catch (...) {
        __dnet.markBroken();
        throw;
    }
}

bool DRDA_Statement::readDescribeChain(types::buffer& frame, DRDA_Columns& into, DRDA_Columns* params,
                                       USHORT* leadSeverity)
{
    bool inParams = false;
    bool skipParams = false;
    const bool read = readChain(frame, [&](USHORT cp) {
        if (params && !inParams && correlatorOf(frame) == 2) {
            inParams = true;
            if (leadSeverity)
                *leadSeverity = __svrcod;
            // A failed prepare's error stands: the description's replies are read and dropped.
            skipParams = __svrcod > SVRCOD_WARNING;
        }
        if (skipParams)
            return;
        DRDA_Columns& target = inParams ? *params : into;
        switch (cp) {
        case reply_cp::CMDCHKRM: raiseSeverity(DRDA_CMDCHKRM(frame, types::DRDA_UTF8).svrcod()); break;
        case reply_cp::SQLERRRM: raiseSeverity(DRDA_SQLERRRM(frame, types::DRDA_UTF8).svrcod()); break;
        case reply_cp::SYNTAXRM: takeSyntaxError(frame); break;
        case reply_cp::SQLCARD:
            if (takeSqlcard(frame) < 0)
                raiseSeverity(SVRCOD_ERROR);
            break;
        case reply_cp::SQLDARD: {
            DRDA_SQLDARD dard(frame, target, types::DRDA_UTF8);
            if (dard.sqlCode() < 0) {
                raiseSeverity(SVRCOD_ERROR);
                setLastError(dard.sqlca().sqlState(), dard.sqlca().sqlMessage(), dard.sqlCode());
            }
            break;
        }
        case reply_cp::PBSD: {
            DRDA_PBSD dropped(frame, types::DRDA_UTF8);
            break;
        }
        default: break;
        }
    });
    if (leadSeverity && !inParams)
        *leadSeverity = __svrcod;
    return read;
}

void DRDA_Statement::appendLob(types::buffer& frame)
{
    DRDA_EXTDTA ext(frame, types::DRDA_EBCDIC);
    ext.appendToResults(__rset);
}

bool DRDA_Statement::closeQuery(USHORT rqscrr, ULONGLONG qryInsId, const std::string& name)
{
    const USHORT saved = __svrcod;
    types::buffer buf;
    auto lock = __dnet.exchange();
    if (name.empty())
        DRDA_CLSQRY(FMT_REQUEST, rqscrr, __pkgsn, qryInsId).build(buf);
    else
        DRDA_CLSQRY(FMT_REQUEST, rqscrr, name, qryInsId).build(buf);
    sendFrame(buf);
    const bool answered = readChain(buf, [&](USHORT cp) {
        if (cp == reply_cp::SQLCARD)
            takeSqlcard(buf);
        else if (cp == reply_cp::PBSD) {
            DRDA_PBSD dropped(buf, types::DRDA_UTF8);
        }
    });
    __svrcod = saved;
    return answered;
}

bool DRDA_Statement::commitExchange(USHORT rqscrr)
{
    const USHORT saved = __svrcod;
    __svrcod = 0;
    types::buffer buf;
    bool ok;
    {
        auto lock = __dnet.exchange();
        DRDA_RDBCMM cmd(FMT_REQUEST, rqscrr);
        cmd.build(buf);
        sendFrame(buf);
        ok = readChain(buf, [&](USHORT cp) {
            switch (cp) {
            case reply_cp::SQLERRRM: raiseSeverity(DRDA_SQLERRRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::ENDUOWRM: raiseSeverity(DRDA_ENDUOWRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SQLCARD:
                if (takeSqlcard(buf) < 0)
                    raiseSeverity(SVRCOD_ERROR);
                break;
            case reply_cp::PBSD: {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                break;
            }
            default: break;
            }
        });
    }
    ok = ok && __svrcod <= SVRCOD_WARNING;
    if (!ok) {
        recordFailure(SQLSTATE_GENERAL, "The server refused the commit");
        DRDA_LOG_DEBUG(__logger, "section %u: commit failed", __pkgsn);
    }
    __svrcod = std::max(saved, __svrcod);
    return ok;
}

bool DRDA_Statement::continueQuery(USHORT rqscrr, bool& moredata)
{
    __svrcod = 0;
    moredata = true;
    types::buffer& buf = __xmit;
    bool ok;
    {
        auto lock = __dnet.exchange();
        // The server's statement timeout covers the fetches too.
        ExecutionDeadline deadline(__dnet, __queryTimeout);
        DRDA_CNTQRY cmd(FMT_REQUEST, rqscrr, __pkgsn, __qryInsId, __qryBlkSz);
        cmd.build(buf);
        sendFrame(buf);
        ok = readChain(buf, [&](USHORT cp) {
            switch (cp) {
            case ddm::EXTDTA: appendLob(buf); break;
            case CP_ABNUOWRM: raiseSeverity(DRDA_ABNUOWRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SQLERRRM: raiseSeverity(DRDA_SQLERRRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SQLCARD:
                if (takeSqlcard(buf) < 0)
                    raiseSeverity(SVRCOD_ERROR);
                break;
            case CP_QRYDTA: {
                DRDA_QRYDTA blk(buf, __rset, types::DRDA_UTF8);
                moredata = blk.moredata() != 0;
                break;
            }
            case CP_ENDQRYRM:
                // The server closed the query (after its last row, when
                // asked to): no CLSQRY follows.
                raiseSeverity(DRDA_SeverityReply(buf, types::DRDA_UTF8, CP_ENDQRYRM).svrcod());
                __openquery = false;
                break;
            case reply_cp::PBSD: {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                break;
            }
            default:
                raiseSeverity(unnamedSeverity(buf));
                recordFailure(cp == CP_QRYNOPRM ? "24501" : SQLSTATE_GENERAL, unexpectedReplyText(cp));
                break;
            }
        });
    }
    // A frame far above the block size (a large LOB value) is not kept.
    if (buf.capacity() > std::max<size_t>(size_t(4) << 20, size_t(__qryBlkSz) * 2))
        buf = types::buffer();
    if (ok && __svrcod > SVRCOD_WARNING)
        recordFailure(SQLSTATE_GENERAL, "The server failed to continue the query");
    return ok && __svrcod <= SVRCOD_WARNING;
}

// ---------------------------------------------------------------------------
// Prepare

bool DRDA_Statement::prepare(std::string& sqlQuery, const StatementFacts& facts, bool directExec, bool autoCommit)
{
    stopRead();
    __rset.clear();
    __preparedCols.clear();
    __params.clear();
    __pushed.clear();
    __canceled = false;
    __canExecImmediate = false;
    __openquery = false;
    beginOperation();
    __query = sqlQuery;
    __autoCommit = autoCommit;
    __isCall = StatementText::isCall(__query, facts);
    __returnsRows = StatementText::returnsRows(__query, facts);
    __isSearchedChange = facts.searchedChange;

    if (directExec && !__isCall && !__returnsRows) {
        __canExecImmediate = true;
        DRDA_LOG_TRACE(__logger, "section %u: deferred to execute-immediate", __pkgsn);
        return true;
    }
    DRDA_LOG_TRACE(__logger, "section %u: prepare", __pkgsn);

    // A text with parameter markers has them described in the same chain
    // (DSCSQLSTT under the next correlator), and the chain goes out in one
    // write: one round trip either way. A "?" inside a literal, a delimited
    // identifier or a comment is no marker, and the server describes no
    // parameter for it.
    const bool describeParams = facts.markers > 0;
    types::buffer buf;
    std::vector<UCHAR> wire;
    DRDA_PRPSQLSTT(FMT_REQUEST_CHAINED, 1, __pkgsn).build(buf);
    DRDA_LOG_DUMP(__logger, "WRITE", buf);
    net::DRDA_Network::appendWire(buf, wire);
    DRDA_SQLSTT(describeParams ? FMT_OBJECT_CHAINED_NEXT : FMT_OBJECT, 1, __query).build(buf);
    DRDA_LOG_DUMP(__logger, "WRITE", buf);
    net::DRDA_Network::appendWire(buf, wire);
    if (describeParams) {
        DRDA_DSCSQLSTT(FMT_REQUEST, 2, __pkgsn).build(buf);
        DRDA_LOG_DUMP(__logger, "WRITE", buf);
        net::DRDA_Network::appendWire(buf, wire);
    }
    DRDA_Columns cols, paramCols;
    USHORT prepareSeverity = 0;
    bool ok;
    {
        auto lock = __dnet.exchange();
        // A failed write leaves the connection broken: the read records it.
        __dnet.sendWire(wire);
        ok = readDescribeChain(buf, cols, describeParams ? &paramCols : nullptr, &prepareSeverity);
    }
    if (!ok)
        return false;
    if (prepareSeverity > SVRCOD_WARNING) {
        recordFailure(SQLSTATE_GENERAL, "The server refused to prepare the statement");
        return false;
    }
    __rset.addColumns(cols);
    __preparedCols = cols;
    if (!describeParams)
        return true;
    if (__svrcod > SVRCOD_WARNING) {
        recordFailure(SQLSTATE_GENERAL, "The server refused to describe the parameters");
        return false;
    }
    for (const DRDA_Column& c : paramCols)
        __params.emplace_back(c);
    __pushed.assign(__params.size(), false);
    return true;
}

// ---------------------------------------------------------------------------
// Execute

bool DRDA_Statement::buildParameterData(USHORT rqscrr, std::unique_ptr<DRDA_SQLDTA>& sqldta,
                                        std::vector<std::unique_ptr<DRDA_FDOEXT>>& lobs,
                                        std::vector<std::pair<size_t, UCHAR>>& binaryEntries)
{
    sqldta.reset(new DRDA_SQLDTA(FMT_OBJECT, rqscrr));
    const char* refusal = nullptr;
    size_t refusedAt = 0;
    for (size_t i = 0; i < __params.size() && !refusal; ++i) {
        DRDA_Parameter& p = __params[i];
        const USHORT ll16 = static_cast<USHORT>(p.__length);
        const SHORT drdaType = util::DRDAUtil::DB2ToDRDAType(p.__type, ll16); // throws for an unknown type
        types::buffer& v = p.__paramValue;
        const size_t ll = v.size();
        const bool isNull = !__pushed[i];
        bool accepted;
        if (!isNull && ll > 0 && isLobType(drdaType)) {
            lobs.emplace_back(new DRDA_FDOEXT(FMT_OBJECT, rqscrr, static_cast<UCHAR>(drdaType), v.data(), ll));
            accepted = sqldta->addDTA(static_cast<UCHAR>(drdaType), 0x8004, v.data(), ll, false);
        } else {
            accepted = sqldta->addDTA(static_cast<UCHAR>(drdaType), ll16, ll ? v.data() : nullptr, ll, isNull);
        }
        if (!accepted) {
            refusal = sqldta->refusal();
            refusedAt = i;
        } else if (UCHAR bin = binaryTypeFor(p)) {
            binaryEntries.emplace_back(i, bin);
        }
    }
    for (size_t i = 0; i < __params.size(); ++i)
        __params[i].__paramValue.clear();
    __pushed.assign(__params.size(), false);
    if (refusal) {
        char text[96];
        std::snprintf(text, sizeof(text), "The value of parameter %zu cannot be sent as its type", refusedAt + 1);
        recordFailure(*refusal ? refusal : SQLSTATE_GENERAL, text);
        DRDA_LOG_DEBUG(__logger, "section %u: parameter %zu refused (%s)", __pkgsn, refusedAt + 1, refusal);
        return false;
    }
    return true;
}

void DRDA_Statement::buildSqldtaFrame(DRDA_SQLDTA& sqldta, const std::vector<std::pair<size_t, UCHAR>>& binaryEntries,
                                      types::buffer& buf)
{
    sqldta.build(buf);
    for (const auto& e : binaryEntries)
        setEntryType(buf, e.first, e.second);
}

bool DRDA_Statement::execute(bool endOfChain)
{
    stopRead();
    __canceled = false;
    beginOperation();
    return __canExecImmediate ? immediate_execute(endOfChain) : internal_execute(endOfChain);
}

bool DRDA_Statement::immediate_execute(bool endOfChain)
{
    __rset.clear();
    __svrcod = 0;
    types::buffer buf;
    bool ok;
    {
        auto lock = __dnet.exchange();
        ExecutionDeadline deadline(__dnet, __queryTimeout);
        const bool timeoutSent = sendStatementTimeout(buf);
        DRDA_EXCSQLIMM imm(FMT_REQUEST_CHAINED, 1, __pkgsn);
        imm.build(buf);
        sendFrame(buf);
        DRDA_SQLSTT stt(FMT_OBJECT, 1, __query);
        stt.build(buf);
        sendFrame(buf);
        bool skipRest = false;
        ok = (!timeoutSent || readStatementTimeoutReply(buf)) && readChain(buf, [&](USHORT cp) {
            if (skipRest)
                return;
            switch (cp) {
            case reply_cp::CMDCHKRM: raiseSeverity(DRDA_CMDCHKRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SQLERRRM: raiseSeverity(DRDA_SQLERRRM(buf, types::DRDA_UTF8).svrcod()); break;
            case CP_RDBUPDRM: raiseSeverity(DRDA_RDBUPDRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SYNTAXRM: takeSyntaxError(buf); break;
            case reply_cp::SQLCARD:
                if (!takeExecutionSqlcard(buf)) {
                    raiseSeverity(SVRCOD_ERROR);
                    skipRest = true;
                }
                break;
            case reply_cp::PBSD: {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                break;
            }
            default:
                raiseSeverity(unnamedSeverity(buf));
                recordFailure(SQLSTATE_GENERAL, unexpectedReplyText(cp));
                break;
            }
        });
    }
    if (!ok)
        return false;
    if (__svrcod > SVRCOD_WARNING) {
        recordFailure(SQLSTATE_GENERAL, "The server failed to execute the statement");
        return false;
    }
    if (__autoCommit && endOfChain && !commitExchange(2))
        return false;
    __rset.finalize(false);
    return true;
}

bool DRDA_Statement::internal_execute(bool endOfChain)
{
    __rset.clear();
    __svrcod = 0;
    __openquery = false;
    __qryInsId = 0;
    types::buffer buf;

    // Everything that goes out is built and checked before the first frame
    // is sent: a value the server could not take leaves the connection idle.
    DRDA_EXCSQLSTT stt(FMT_REQUEST, 1, __pkgsn, __firstBlkSz);
    std::unique_ptr<DRDA_SQLDTA> sqldta;
    std::vector<std::unique_ptr<DRDA_FDOEXT>> lobs;
    std::vector<std::pair<size_t, UCHAR>> binaryEntries;
    if (!__params.empty() && !buildParameterData(1, sqldta, lobs, binaryEntries)) {
        __rset.finalize(true);
        return false;
    }

    // A query with LOB values among its parameters is opened with OPNQRY:
    // EXCSQLSTT lets the server run the query while it still reads the last
    // LOB value from the request and then skip what is left of it, so a
    // value the rows are made of later would arrive empty or break the
    // connection. OPNQRY's reply describes no columns: those of the prepare
    // stand. A server that closes a query itself after its last row (Derby,
    // for its own client's product id) gets every query with OPNQRY, so
    // that a query read to its end costs no CLSQRY.
    const bool opnqry = (!lobs.empty() || __implicitClose) && !__isCall && __returnsRows;
    if (opnqry) {
        __rset.addColumns(__preparedCols);
        DRDA_LOG_TRACE(__logger, "section %u: query opened with OPNQRY", __pkgsn);
    }

    bool moredata = true;
    bool ok;
    std::vector<ULONGLONG> extraQueries;
    std::vector<std::string> resultSetNames; // from RSLSETRM, one per result set
    {
        auto lock = __dnet.exchange();
        ExecutionDeadline deadline(__dnet, __queryTimeout);
        const bool timeoutSent = sendStatementTimeout(buf);
        if (sqldta) {
            if (opnqry)
                DRDA_OPNQRY(FMT_REQUEST, 1, __pkgsn, __firstBlkSz, __implicitClose).build(buf);
            else
                stt.build(buf);
            DSS_Poke::format(buf, FMT_REQUEST_CHAINED);
            sendFrame(buf);
            buildSqldtaFrame(*sqldta, binaryEntries, buf);
            for (auto& lob : lobs) {
                DSS_Poke::format(buf, FMT_OBJECT_CHAINED);
                sendFrame(buf);
                lob->build(buf);
            }
            sendFrame(buf);
            sqldta.reset();
            lobs.clear();
        } else {
            if (opnqry)
                DRDA_OPNQRY(FMT_REQUEST, 1, __pkgsn, __firstBlkSz, __implicitClose).build(buf);
            else
                stt.build(buf);
            sendFrame(buf);
        }

        bool skipRest = false;
        bool haveQuery = false;
        bool skipping = false; // objects of a further result set
        ok = (!timeoutSent || readStatementTimeoutReply(buf)) && readChain(buf, [&](USHORT cp) {
            if (skipRest)
                return;
            switch (cp) {
            case reply_cp::SYNTAXRM: takeSyntaxError(buf); break;
            case reply_cp::CMDCHKRM: raiseSeverity(DRDA_CMDCHKRM(buf, types::DRDA_UTF8).svrcod()); break;
            case CP_OPNQRYRM: {
                DRDA_OPNQRYRM r(buf, types::DRDA_UTF8);
                if (!haveQuery) {
                    haveQuery = true;
                    __openquery = true;
                    __qryInsId = r.qryInsId();
                } else {
                    extraQueries.push_back(r.qryInsId());
                    skipping = true;
                }
                break;
            }
            case CP_OPNQFLRM: {
                raiseSeverity(DRDA_SeverityReply(buf, types::DRDA_UTF8, CP_OPNQFLRM).svrcod());
                types::buffer card = trailingSqlcard(buf);
                if (card.size() && !takeExecutionSqlcard(card))
                    skipRest = true;
                break;
            }
            case reply_cp::ENDUOWRM: raiseSeverity(DRDA_ENDUOWRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::SQLERRRM: raiseSeverity(DRDA_SQLERRRM(buf, types::DRDA_UTF8).svrcod()); break;
            case reply_cp::RSLSETRM: {
                DRDA_RSLSETRM r(buf, types::DRDA_UTF8);
                raiseSeverity(r.svrcod());
                if (!r.resultSetNames().empty())
                    resultSetNames = r.resultSetNames();
                break;
            }
            case reply_cp::SQLCARD:
                if (!takeExecutionSqlcard(buf)) {
                    raiseSeverity(SVRCOD_ERROR);
                    skipRest = true;
                }
                break;
            case CP_SQLCINRD:
                if (!skipping) {
                    DRDA_SQLCINRD cinrd(buf, __rset, types::DRDA_UTF8);
                }
                break;
            case CP_SQLRSLRD: {
                DRDA_SQLRSLRD rslrd(buf, types::DRDA_UTF8);
                break;
            }
            case reply_cp::SQLDARD: {
                DRDA_Columns dropped;
                DRDA_SQLDARD dard(buf, dropped, types::DRDA_UTF8);
                break;
            }
            case CP_QRYDSC:
                if (!skipping) {
                    DRDA_QRYDSC dsc(buf, __rset, types::DRDA_UTF8);
                }
                break;
            case CP_QRYDTA:
                if (!skipping) {
                    DRDA_QRYDTA blk(buf, __rset, types::DRDA_UTF8);
                    moredata = blk.moredata() != 0;
                }
                break;
            case reply_cp::PBSD: {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                break;
            }
            case ddm::EXTDTA:
                if (!skipping)
                    appendLob(buf);
                break;
            default:
                raiseSeverity(unnamedSeverity(buf));
                recordFailure(SQLSTATE_GENERAL, unexpectedReplyText(cp));
                break;
            }
        });
    }
    if (!ok) {
        __rset.finalize(true);
        return false;
    }

    USHORT counter = 2;
    // Only the first result set of a CALL is served; the others are closed,
    // each under the name the server gave its result set: under the
    // statement's own name the server would close the first one again.
    for (size_t i = 0; i < extraQueries.size(); ++i) {
        const std::string& name = i + 1 < resultSetNames.size() ? resultSetNames[i + 1] : std::string();
        if (!closeQuery(counter++, extraQueries[i], name)) {
            __rset.finalize(true);
            return false;
        }
    }

    if (__svrcod > SVRCOD_WARNING) {
        recordFailure(SQLSTATE_GENERAL, "The server failed to execute the statement");
        if (__openquery && !__dnet.broken()) {
            __openquery = false;
            closeQuery(counter++, __qryInsId);
        }
        __rset.finalize(true);
        return false;
    }
    // Its last row sent, the server has closed the query itself.
    if (opnqry && __implicitClose && __openquery && !moredata) {
        __openquery = false;
        DRDA_LOG_TRACE(__logger, "section %u: query closed by the server", __pkgsn);
    }

    if (__openquery && moredata && !__canceled) {
        if (endOfChain) {
            DRDA_LOG_TRACE(__logger, "section %u: query %llu handed to the reader", __pkgsn,
                           static_cast<unsigned long long>(__qryInsId));
            handOff();
            return true;
        }
        // Not the last statement of its chain: read the rest now.
        while (moredata && !__canceled) {
            if (!continueQuery(counter++, moredata)) {
                __openquery = false;
                if (!__dnet.broken())
                    closeQuery(counter++, __qryInsId);
                __rset.finalize(true);
                return false;
            }
        }
    }
    if (__openquery) {
        // A cancel cuts the rows short: those received stay readable, and
        // a fetch past them reports the cancel.
        if (moredata)
            recordFailure(SQLSTATE_CANCELED, "Operation canceled");
        __openquery = false;
        if (!closeQuery(counter++, __qryInsId)) {
            __rset.finalize(true);
            return false;
        }
    }
    if (__autoCommit && endOfChain && !commitExchange(counter)) {
        __rset.finalize(true);
        return false;
    }
    __rset.finalize(false);
    return true;
}

// ---------------------------------------------------------------------------
// Parameter sets chained into one flow

bool DRDA_Statement::canChainSets() const
{
    if (__canExecImmediate || __isCall || __params.empty() || __rset.getNumColumns() > 0 ||
        !__preparedCols.empty())
        return false;
    // A statement timeout travels ahead of each execution: such sets run one
    // by one.
    if (__queryTimeout > 0 || __dnet.statementTimeoutGiven())
        return false;
    for (const DRDA_Parameter& p : __params) {
        const USHORT ll16 = static_cast<USHORT>(p.__length);
        if (isLobType(util::DRDAUtil::DB2ToDRDAType(p.__type, ll16)))
            return false;
    }
    return true;
}

bool DRDA_Statement::addSet()
{
    const size_t index = __setEnds.size();
    const USHORT corr = static_cast<USHORT>(index + 2); // 1 is the statement before the sets
    if (index == 0) {
        // What every set of the flow shares: its command and the parameters' types.
        types::buffer cmd;
        DRDA_EXCSQLSTT(FMT_REQUEST, corr, __pkgsn, __firstBlkSz).build(cmd);
        DSS_Poke::format(cmd, FMT_REQUEST_CHAINED);
        __setCommand.clear();
        net::DRDA_Network::appendWire(cmd, __setCommand);
        __setColumns.clear();
        for (const DRDA_Parameter& p : __params) {
            const USHORT ll16 = static_cast<USHORT>(p.__length);
            const SHORT drdaType = util::DRDAUtil::DB2ToDRDAType(p.__type, ll16); // throws for an unknown type
            __setColumns.push_back({static_cast<UCHAR>(drdaType), ll16, binaryTypeFor(p)});
        }
    }
    const size_t setStart = __setWire.size();
    const int fast = writeSetFrames(corr);
    if (fast >= 0) {
        if (fast == 0)
            return false;
        __setTails.push_back(setStart + __setCommand.size());
        __setEnds.push_back(__setWire.size());
        sendSetsAhead();
        return true;
    }
    std::unique_ptr<DRDA_SQLDTA> sqldta;
    std::vector<std::unique_ptr<DRDA_FDOEXT>> lobs;
    std::vector<std::pair<size_t, UCHAR>> binaryEntries;
    if (!buildParameterData(corr, sqldta, lobs, binaryEntries))
        return false;
    if (!lobs.empty())
        throw DRDAException("A LOB value cannot be sent in a chained parameter set");
    types::buffer buf;
    DRDA_EXCSQLSTT(FMT_REQUEST, corr, __pkgsn, __firstBlkSz).build(buf);
    DSS_Poke::format(buf, FMT_REQUEST_CHAINED);
    net::DRDA_Network::appendWire(buf, __setWire);
    buildSqldtaFrame(*sqldta, binaryEntries, buf);
    DSS_Poke::format(buf, FMT_OBJECT_CHAINED_NEXT);
    __setTails.push_back(__setWire.size());
    net::DRDA_Network::appendWire(buf, __setWire);
    __setEnds.push_back(__setWire.size());
    sendSetsAhead();
    return true;
}

bool DRDA_Statement::runSetFlow(const std::string& sql, size_t count, std::vector<bool>& failed,
                                std::vector<UINT32>& counts)
{
    failed.assign(count, false);
    counts.assign(count, 0);
    types::buffer buf;
    std::vector<UCHAR> wire;
    DRDA_EXCSQLIMM(FMT_REQUEST_CHAINED, 1, __pkgsn).build(buf);
    net::DRDA_Network::appendWire(buf, wire);
    DRDA_SQLSTT(count ? FMT_OBJECT_CHAINED_NEXT : FMT_OBJECT, 1, sql).build(buf);
    net::DRDA_Network::appendWire(buf, wire);
    if (count) {
        __setWire[__setTails[count - 1] + 3] = FMT_OBJECT; // the last set ends the chain
        wire.insert(wire.end(), __setWire.begin(), __setWire.begin() + static_cast<std::ptrdiff_t>(__setEnds[count - 1]));
        __setWire[__setTails[count - 1] + 3] = FMT_OBJECT_CHAINED_NEXT;
    }

    bool leadFailed = false;
    size_t firstFailed = count;
    bool ok;
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (__flowOpen) {
            // The flow's first part is out: the rest follows on the same exchange.
            lock = std::move(__flowLock);
            __flowOpen = false;
            wire.assign(__setWire.begin() + static_cast<std::ptrdiff_t>(__flowSent),
                        __setWire.begin() + static_cast<std::ptrdiff_t>(__setEnds[count - 1]));
            wire[__setTails[count - 1] + 3 - __flowSent] = FMT_OBJECT;
            __flowSent = 0;
        } else {
            lock = __dnet.exchange();
        }
        if (!__dnet.sendWire(wire)) {
            raiseSeverity(SVRCOD_ERROR);
            recordFailure(SQLSTATE_LINK_FAILURE, "The connection to the server was lost");
            return false;
        }
        ok = readChain(buf, [&](USHORT cp) {
            const USHORT corr = correlatorOf(buf);
            const bool lead = corr == 1;
            const size_t set = corr >= 2 ? size_t(corr - 2) : count;
            // Frames of the sets after the first failing one are read and dropped.
            if (!lead && (set >= count || set > firstFailed))
                return;
            USHORT severity = 0;
            switch (cp) {
            case reply_cp::SQLCARD: {
                DRDA_SQLCARD peek(buf, types::DRDA_UTF8);
                buf.seek(0);
                if (takeSqlcard(buf) < 0)
                    severity = SVRCOD_ERROR;
                else if (!lead)
                    counts[set] = peek.updateCount();
                break;
            }
            case reply_cp::SYNTAXRM: {
                DRDA_SYNTAXRM r(buf, types::DRDA_UTF8);
                severity = std::max<USHORT>(r.svrcod(), SVRCOD_ERROR);
                recordFailure(r.sqlState().c_str(), r.sqlMessage());
                break;
            }
            case reply_cp::CMDCHKRM: severity = DRDA_CMDCHKRM(buf, types::DRDA_UTF8).svrcod(); break;
            case reply_cp::SQLERRRM: severity = DRDA_SQLERRRM(buf, types::DRDA_UTF8).svrcod(); break;
            case CP_RDBUPDRM: severity = DRDA_RDBUPDRM(buf, types::DRDA_UTF8).svrcod(); break;
            case reply_cp::PBSD: {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                break;
            }
            default:
                severity = std::max<USHORT>(unnamedSeverity(buf), SVRCOD_ERROR);
                recordFailure(SQLSTATE_GENERAL, unexpectedReplyText(cp));
                break;
            }
            if (severity <= SVRCOD_WARNING)
                return;
            raiseSeverity(severity);
            if (lead) {
                leadFailed = true;
            } else {
                failed[set] = true;
                firstFailed = std::min(firstFailed, set);
            }
        });
    }
    if (ok && firstFailed < count)
        recordFailure(SQLSTATE_GENERAL, "The server failed to execute the statement");
    return ok && !leadFailed;
}

bool DRDA_Statement::executeImmediateText(const std::string& sql, USHORT rqscrr)
{
    types::buffer buf;
    bool failedHere = false;
    bool ok;
    {
        auto lock = __dnet.exchange();
        DRDA_EXCSQLIMM(FMT_REQUEST_CHAINED, rqscrr, __pkgsn).build(buf);
        sendFrame(buf);
        DRDA_SQLSTT(FMT_OBJECT, rqscrr, sql).build(buf);
        sendFrame(buf);
        ok = readChain(buf, [&](USHORT cp) {
            if (cp == reply_cp::SQLCARD) {
                DRDA_SQLCARD card(buf, types::DRDA_UTF8);
                failedHere = failedHere || card.sqlCode() < 0;
            } else if (cp == reply_cp::PBSD) {
                DRDA_PBSD dropped(buf, types::DRDA_UTF8);
            } else if (cp != CP_RDBUPDRM) {
                failedHere = failedHere || unnamedSeverity(buf) > SVRCOD_WARNING;
            }
        });
    }
    return ok && !failedHere;
}

size_t DRDA_Statement::executeSets(bool endOfChain)
{
    stopRead();
    __canceled = false;
    beginOperation();
    __rset.clear();
    __updateCount = 0;
    const size_t n = __setEnds.size();
    struct Drop {
        DRDA_Statement& st;
        ~Drop()
        {
            st.__setWire.clear();
            st.__setEnds.clear();
            st.__setTails.clear();
        }
    } drop{*this};
    if (n == 0) {
        __rset.finalize(false);
        return 0;
    }

    // Every set runs after a savepoint: the server runs each chained set
    // whatever became of the one before, so when one fails the work of
    // those after it is rolled back and those before it run again.
    if (!__flowOpen) {
        if (__savepointHeld)
            ++__savepoints;
        __savepointHeld = true;
    }
    const std::string savepoint = setsSavepoint();
    std::vector<bool> failed;
    std::vector<UINT32> counts;
    DRDA_LOG_TRACE(__logger, "section %u: %zu parameter sets in one flow", __pkgsn, n);
    const bool savepointTaken = runSetFlow("SAVEPOINT " + savepoint + " ON ROLLBACK RETAIN CURSORS", n, failed, counts);
    if (__dnet.broken()) {
        __rset.finalize(true);
        return 0;
    }
    size_t good = static_cast<size_t>(std::find(failed.begin(), failed.end(), true) - failed.begin());
    bool undone = false; // the whole unit of work was rolled back
    if (good < n) {
        if (!savepointTaken) {
            // Nothing to go back to: the unit of work is rolled back, as a
            // failure that ends it would have done.
            USHORT corr = 1;
            types::buffer buf;
            {
                auto lock = __dnet.exchange();
                DRDA_RDBRLLBCK(FMT_REQUEST, corr).build(buf);
                sendFrame(buf);
                readChain(buf, [&](USHORT cp) {
                    if (cp == reply_cp::PBSD) {
                        DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                    }
                });
            }
            undone = true;
            __savepointHeld = false;
        }
        while (!undone && good < n) {
            // Back to the savepoint, then the sets before the failing one again.
            std::vector<bool> again;
            std::vector<UINT32> againCounts;
            const bool back = runSetFlow("ROLLBACK TO SAVEPOINT " + savepoint, good, again, againCounts);
            if (__dnet.broken()) {
                __rset.finalize(true);
                return good;
            }
            if (!back) {
                // The savepoint is gone with its unit of work (a deadlock or
                // a lock timeout rolls it back): what the later sets did is
                // rolled back too.
                DRDA_LOG_DEBUG(__logger, "section %u: savepoint lost; the unit of work is rolled back", __pkgsn);
                types::buffer buf;
                {
                    auto lock = __dnet.exchange();
                    DRDA_RDBRLLBCK(FMT_REQUEST, 1).build(buf);
                    sendFrame(buf);
                    readChain(buf, [&](USHORT cp) {
                        if (cp == reply_cp::PBSD) {
                            DRDA_PBSD dropped(buf, types::DRDA_UTF8);
                        }
                    });
                }
                undone = true;
                __savepointHeld = false;
                break;
            }
            const size_t rerun = static_cast<size_t>(std::find(again.begin(), again.end(), true) - again.begin());
            counts.swap(againCounts);
            if (rerun == good)
                break;
            good = rerun;
        }
    }
    UINT64 total = 0;
    for (size_t i = 0; i < good && i < counts.size(); ++i)
        total += counts[i];
    __updateCount = static_cast<UINT32>(std::min<UINT64>(total, 0xFFFFFFFFu));

    if (good == n && __autoCommit && endOfChain) {
        if (!commitExchange(2)) {
            __rset.finalize(true);
            return 0;
        }
        __savepointHeld = false;
    } else if (!undone && savepointTaken) {
        if (executeImmediateText("RELEASE SAVEPOINT " + savepoint, 2))
            __savepointHeld = false;
        else
            DRDA_LOG_DEBUG(__logger, "section %u: savepoint %s not released", __pkgsn, savepoint.c_str());
    }
    __rset.finalize(good < n);
    return good;
}

} // namespace drda
