#include "drdalib/dstatement.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>

#include "drdalib/dconnection.h"
#include "drdalib/dexchange.h"
#include "drdalib/dobjects.h"
#include "drdalib/dutil.h"

namespace drda {

const char* const SQLSTATE_LINK_FAILURE = "08S01";
const char* const SQLSTATE_GENERAL = "HY000";
const char* const SQLSTATE_CANCELED = "HY008";
const char* const SQLSTATE_TIMEOUT = "HYT00";
const char* const SQLSTATE_CONN_TIMEOUT = "HYT01";

namespace {

const UCHAR FMT_REQUEST = 0x01;
const UCHAR FMT_REQUEST_CHAINED = 0x51;
const UCHAR FMT_REQUEST_CHAINED_NEXT = 0x41; // chained, the next DSS has another correlator
const UCHAR FMT_OBJECT = 0x03;
const UCHAR FMT_OBJECT_CHAINED = 0x53;
const UCHAR FMT_OBJECT_CHAINED_NEXT = 0x43; // chained, the next DSS has another correlator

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

std::string unexpectedReplyText(USHORT cp)
{
    char text[80];
    std::snprintf(text, sizeof(text), "Unexpected reply from the server (code point 0x%04X)", cp);
    return text;
}

} // namespace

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

INT32 DRDA_Statement::takeSqlcard(const DRDA_SQLCARD& card)
{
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
// Replies: every frame of every reply chain of the statement is taken here

bool DRDA_Statement::takeCard(types::buffer& frame, ReplyChain& chain)
{
    DRDA_SQLCARD card(frame, types::DRDA_UTF8);
    const INT32 code = chain.quiet ? card.sqlCode() : takeSqlcard(card);
    chain.updateCount = card.updateCount();
    if (chain.execution)
        __updateCount = card.updateCount();
    if (code >= 0)
        return true;
    // A failed execution ends the handling of its chain: the frames after
    // its SQLCARD are read and dropped.
    if (chain.execution)
        chain.skipRest = true;
    return false;
}

USHORT DRDA_Statement::takeReply(USHORT cp, types::buffer& frame, ReplyChain& chain)
{
    if (chain.skipRest)
        return 0;
    const UCHAR enc = types::DRDA_UTF8;
    USHORT severity = 0;
    switch (cp) {
    // ---- objects
    case reply_cp::SQLCARD:
        if (!takeCard(frame, chain))
            severity = SVRCOD_ERROR;
        break;
    case reply_cp::SQLDARD: {
        DRDA_Columns dropped;
        DRDA_SQLDARD dard(frame, chain.described ? *chain.described : dropped, enc);
        if (chain.described && dard.sqlCode() < 0) {
            severity = SVRCOD_ERROR;
            if (!chain.quiet)
                setLastError(dard.sqlca().sqlState(), dard.sqlca().sqlMessage(), dard.sqlCode());
        }
        break;
    }
    case reply_cp::SQLCINRD:
        if (!chain.skipping) {
            DRDA_SQLCINRD cinrd(frame, __rset, enc);
        }
        break;
    case reply_cp::QRYDSC:
        if (!chain.skipping) {
            DRDA_QRYDSC dsc(frame, __rset, enc);
        }
        break;
    case reply_cp::QRYDTA:
        if (!chain.skipping) {
            DRDA_QRYDTA blk(frame, __rset, enc);
            chain.moredata = blk.moredata() != 0;
        }
        break;
    case ddm::EXTDTA:
        if (!chain.skipping)
            appendLob(frame);
        break;
    case reply_cp::SQLRSLRD: {
        DRDA_SQLRSLRD dropped(frame, enc);
        break;
    }
    case reply_cp::PBSD: {
        DRDA_PBSD dropped(frame, enc);
        break;
    }
    // ---- reply messages
    case reply_cp::OPNQRYRM: {
        DRDA_OPNQRYRM r(frame, enc);
        if (!chain.haveQuery) {
            chain.haveQuery = true;
            __openquery = true;
            __qryInsId = r.qryInsId();
            __nextBlkSz = __firstBlkSz;
        } else {
            // A further result set of a CALL: its objects are dropped.
            chain.extraQueries.push_back(r.qryInsId());
            chain.skipping = true;
        }
        break;
    }
    case reply_cp::OPNQFLRM: {
        severity = DRDA_SeverityReply(frame, enc, reply_cp::OPNQFLRM).svrcod();
        types::buffer card = trailingSqlcard(frame);
        if (card.size() && !takeCard(card, chain))
            severity = std::max(severity, SVRCOD_ERROR);
        break;
    }
    case reply_cp::ENDQRYRM:
        // The server closed the query (after its last row, when asked to):
        // no CLSQRY follows.
        severity = DRDA_SeverityReply(frame, enc, reply_cp::ENDQRYRM).svrcod();
        __openquery = false;
        break;
    case reply_cp::RSLSETRM: {
        DRDA_RSLSETRM r(frame, enc);
        severity = r.svrcod();
        if (!r.resultSetNames().empty())
            chain.resultSetNames = r.resultSetNames();
        break;
    }
    case reply_cp::SYNTAXRM: {
        DRDA_SYNTAXRM r(frame, enc);
        severity = std::max(r.svrcod(), SVRCOD_ERROR);
        if (!chain.quiet)
            recordFailure(r.sqlState().c_str(), r.sqlMessage());
        break;
    }
    case reply_cp::CMDCHKRM: severity = DRDA_CMDCHKRM(frame, enc).svrcod(); break;
    case reply_cp::SQLERRRM: severity = DRDA_SQLERRRM(frame, enc).svrcod(); break;
    case reply_cp::ENDUOWRM: severity = DRDA_ENDUOWRM(frame, enc).svrcod(); break;
    case reply_cp::RDBUPDRM: severity = DRDA_RDBUPDRM(frame, enc).svrcod(); break;
    case reply_cp::ABNUOWRM: severity = DRDA_ABNUOWRM(frame, enc).svrcod(); break;
    default:
        if (!chain.strict)
            break;
        severity = unnamedSeverity(frame);
        if (!chain.quiet)
            recordFailure(cp == reply_cp::QRYNOPRM ? "24501" : SQLSTATE_GENERAL, unexpectedReplyText(cp));
        break;
    }
    raiseSeverity(severity);
    return severity;
}

// ---------------------------------------------------------------------------
// Exchanges

bool DRDA_Statement::readReplies(Exchange& ex, types::buffer& frame, ReplyChain& chain)
{
    if (ex.read(frame, [&](USHORT cp) { takeReply(cp, frame, chain); }))
        return true;
    recordLostReply();
    return false;
}

bool DRDA_Statement::roundTrip(types::buffer& buf, ReplyChain& chain, UINT32 queryTimeout)
{
    Exchange ex(__dnet, __logger);
    ExecutionDeadline deadline(__dnet, queryTimeout);
    ex.add(buf);
    ex.send();
    return readReplies(ex, buf, chain);
}

bool DRDA_Statement::runExecution(types::buffer& buf, const std::function<void(Exchange&)>& addRequests,
                                  USHORT execCorr, ReplyChain* prepare, ReplyChain& execution, ReplyChain* commit)
{
    Exchange ex(__dnet, __logger);
    ExecutionDeadline deadline(__dnet, __queryTimeout);
    const bool timeoutSent = addStatementTimeout(ex, buf);
    addRequests(ex);
    if (commit) {
        DRDA_RDBCMM(FMT_REQUEST, static_cast<USHORT>(execCorr + 1)).build(buf);
        ex.add(buf);
    }
    ex.send();
    return (!timeoutSent || readStatementTimeoutReply(ex, buf)) &&
           readExecutionChain(ex, buf, execCorr, prepare, execution, commit);
}

bool DRDA_Statement::readExecutionChain(Exchange& ex, types::buffer& buf, USHORT execCorr, ReplyChain* prepare,
                                        ReplyChain& execution, ReplyChain* commit)
{
    ReplyChain* part = prepare ? prepare : &execution;
    const bool read = ex.read(buf, [&](USHORT cp) {
        const USHORT corr = Exchange::correlatorOf(buf);
        if (part == prepare && corr >= execCorr) {
            prepare->severity = __svrcod;
            __svrcod = 0;
            if (prepare->severity <= SVRCOD_WARNING && prepare->described) {
                __preparedCols = *prepare->described;
                __rset.addColumns(__preparedCols);
            } else {
                // The server fails the open after a failed prepare; the
                // prepare's error stands.
                execution.skipRest = true;
            }
            part = &execution;
        }
        if (part == &execution && commit && corr > execCorr) {
            execution.severity = __svrcod;
            __svrcod = 0;
            part = commit;
        }
        part->answered = true;
        takeReply(cp, buf, *part);
    });
    part->severity = __svrcod;
    if (part != &execution)
        __svrcod = execution.severity;
    if (!read)
        recordLostReply();
    return read;
}

bool DRDA_Statement::chainedCommitDone(const ReplyChain& commit, bool answered)
{
    // A commit whose replies never came (the chain ended before them) is
    // not taken as done.
    if (answered && commit.answered && commit.severity <= SVRCOD_WARNING)
        return true;
    recordFailure(SQLSTATE_GENERAL, "The server refused the commit");
    DRDA_LOG_DEBUG(__logger, "section %u: commit failed", __pkgsn);
    return false;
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

void DRDA_Statement::addPrepare(Exchange& ex, types::buffer& buf, USHORT rqscrr, bool describeParams,
                                UCHAR textFormat)
{
    DRDA_PRPSQLSTT(FMT_REQUEST_CHAINED, rqscrr, __pkgsn).build(buf);
    ex.add(buf);
    DRDA_SQLSTT(describeParams ? FMT_OBJECT_CHAINED_NEXT : textFormat, rqscrr, __query).build(buf);
    ex.add(buf);
    if (describeParams) {
        DRDA_DSCSQLSTT(FMT_REQUEST, static_cast<USHORT>(rqscrr + 1), __pkgsn).build(buf);
        ex.add(buf);
    }
}

void DRDA_Statement::addImmediate(Exchange& ex, types::buffer& buf, USHORT rqscrr, const std::string& sql,
                                  UCHAR textFormat)
{
    DRDA_EXCSQLIMM(FMT_REQUEST_CHAINED, rqscrr, __pkgsn).build(buf);
    ex.add(buf);
    DRDA_SQLSTT(textFormat, rqscrr, sql).build(buf);
    ex.add(buf);
}

void DRDA_Statement::addExecution(Exchange& ex, types::buffer& buf, USHORT rqscrr, bool opnqry, DRDA_SQLDTA* sqldta,
                                  std::vector<std::unique_ptr<DRDA_FDOEXT>>& lobs,
                                  const std::vector<std::pair<size_t, UCHAR>>& binaryEntries, bool chained)
{
    if (opnqry)
        DRDA_OPNQRY(FMT_REQUEST, rqscrr, __pkgsn, __firstBlkSz, __implicitClose).build(buf);
    else
        DRDA_EXCSQLSTT(FMT_REQUEST, rqscrr, __pkgsn, __firstBlkSz).build(buf);
    if (sqldta) {
        DSS_Poke::format(buf, FMT_REQUEST_CHAINED);
        ex.add(buf);
        buildSqldtaFrame(*sqldta, binaryEntries, buf);
        for (auto& lob : lobs) {
            DSS_Poke::format(buf, FMT_OBJECT_CHAINED);
            ex.add(buf);
            lob->build(buf);
        }
    }
    // A request chained behind (a commit) has its own correlator.
    if (chained)
        DSS_Poke::format(buf, sqldta ? FMT_OBJECT_CHAINED_NEXT : FMT_REQUEST_CHAINED_NEXT);
    ex.add(buf);
}

bool DRDA_Statement::timeoutTravels() const { return __queryTimeout != 0 || __dnet.statementTimeoutGiven(); }

bool DRDA_Statement::addStatementTimeout(Exchange& ex, types::buffer& buf)
{
    if (!timeoutTravels())
        return false;
    DRDA_EXCSQLSET(FMT_REQUEST_CHAINED, 1, __pkgsn).build(buf);
    ex.add(buf);
    DRDA_SQLSTT(FMT_OBJECT, 1, "SET STATEMENT_TIMEOUT " + std::to_string(__queryTimeout)).build(buf);
    // The execution follows in the same chain, under its own correlator.
    DSS_Poke::format(buf, DSSFMT_CHAINED | DSSFMT_OBJECT);
    ex.add(buf);
    if (__queryTimeout > 0)
        __dnet.setStatementTimeoutGiven();
    return true;
}

bool DRDA_Statement::readStatementTimeoutReply(Exchange& ex, types::buffer& buf)
{
    try {
        if (!ex.receive(buf)) {
            recordLostReply();
            return false;
        }
        if (DSS_Peek::codePoint(buf) == reply_cp::SQLCARD) {
            DRDA_SQLCARD card(buf, types::DRDA_UTF8);
            if (card.sqlCode() < 0) {
                raiseSeverity(SVRCOD_ERROR);
                setLastError(card.sqlState(), card.sqlMessage());
            }
        }
        if (ex.ended()) {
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

void DRDA_Statement::appendLob(types::buffer& frame)
{
    DRDA_EXTDTA ext(frame, types::DRDA_EBCDIC);
    ext.appendToResults(__rset);
}

bool DRDA_Statement::closeQuery(USHORT rqscrr, ULONGLONG qryInsId, const std::string& name)
{
    const USHORT saved = __svrcod;
    types::buffer buf;
    ReplyChain chain;
    if (name.empty())
        DRDA_CLSQRY(FMT_REQUEST, rqscrr, __pkgsn, qryInsId).build(buf);
    else
        DRDA_CLSQRY(FMT_REQUEST, rqscrr, name, qryInsId).build(buf);
    const bool answered = roundTrip(buf, chain);
    __svrcod = saved;
    return answered;
}

bool DRDA_Statement::commitExchange(USHORT rqscrr)
{
    const USHORT saved = __svrcod;
    __svrcod = 0;
    types::buffer buf;
    ReplyChain chain;
    DRDA_RDBCMM(FMT_REQUEST, rqscrr).build(buf);
    const bool ok = roundTrip(buf, chain) && __svrcod <= SVRCOD_WARNING;
    if (!ok) {
        recordFailure(SQLSTATE_GENERAL, "The server refused the commit");
        DRDA_LOG_DEBUG(__logger, "section %u: commit failed", __pkgsn);
    }
    __svrcod = std::max(saved, __svrcod);
    return ok;
}

namespace {

// The reply chain of a commit read on a later exchange: a failure is logged.
// The unit of work held a query alone, so a refused commit loses nothing;
// a lost connection shows in the exchange that follows.
void readLateCommitReply(net::DRDA_Network& dnet, logger::Logger& log, USHORT section)
{
    types::buffer frame;
    bool failed = false;
    try {
        do {
            if (!dnet.receive(frame))
                return;
            DRDA_LOG_DUMP(log, "READ", frame);
            if (DSS_Peek::codePoint(frame) == reply_cp::SQLCARD) {
                frame.seek(0);
                failed = failed || DRDA_SQLCARD(frame, types::DRDA_UTF8).sqlCode() < 0;
            } else if (isReplyMessage(frame)) {
                USHORT svrcod = 0;
                UCHAR unused = 0;
                replyOutcome(frame, svrcod, unused);
                failed = failed || svrcod > SVRCOD_WARNING;
            }
        } while ((DSS_Peek::format(frame) & DSSFMT_CHAINED) != 0);
    } catch (...) {
        dnet.markBroken();
        return;
    }
    if (failed)
        DRDA_LOG_DEBUG(log, "section %u: the server refused the commit after a query", section);
}

} // namespace

void DRDA_Statement::commitWithoutWaiting(USHORT rqscrr)
{
    types::buffer buf;
    DRDA_RDBCMM(FMT_REQUEST, rqscrr).build(buf);
    Exchange ex(__dnet, __logger);
    ex.add(buf);
    if (!ex.send())
        return; // the connection is lost: the next exchange reports it
    logger::Logger* log = &__logger;
    const USHORT section = __pkgsn;
    __dnet.replyLater([log, section](net::DRDA_Network& dnet) { readLateCommitReply(dnet, *log, section); });
}

bool DRDA_Statement::mayReadAhead(size_t frameBytes)
{
    if (!__closesAtEnd || !__openquery || stopRequested())
        return false;
    size_t high;
    {
        std::lock_guard<std::mutex> g(__ctlLock);
        high = __readAheadHigh;
    }
    // The block about to be parsed counts against the read-ahead mark as if
    // it were taken in already.
    return __rset.unconsumedBytes() + frameBytes <= high;
}

bool DRDA_Statement::continueQuery(USHORT& rqscrr, bool& moredata, bool readAhead)
{
    __svrcod = 0;
    types::buffer& buf = __xmit;
    ReplyChain chain(ReplyChain::STRICT);
    const auto sendContinue = [this, &rqscrr](Exchange& ex) {
        types::buffer req;
        DRDA_CNTQRY(FMT_REQUEST, rqscrr++, __pkgsn, __qryInsId, __nextBlkSz).build(req);
        __nextBlkSz = static_cast<UINT32>(std::min<ULONGLONG>(__qryBlkSz, ULONGLONG(__nextBlkSz) * QRYBLKSZ_GROWTH));
        ex.add(req);
        ex.send();
    };
    // The server's statement timeout covers the fetches too.
    ExecutionDeadline deadline(__dnet, __queryTimeout);
    std::unique_ptr<Exchange> ex = std::move(__ahead);
    if (!ex) {
        ex.reset(new Exchange(__dnet, __logger));
        sendContinue(*ex);
    }
    bool ok;
    try {
        ok = ex->read(buf, [&](USHORT cp) {
            if (readAhead && ex->ended() && cp == reply_cp::QRYDTA && mayReadAhead(buf.size())) {
                // A block that ends its reply chain is not the query's last
                // (that one has ENDQRYRM behind it): the next is asked for
                // now, so the server fills it while this one is parsed. The
                // exchange lock stays held from this reply to that one.
                __ahead.reset(new Exchange(__dnet, __logger));
                sendContinue(*__ahead);
            }
            takeReply(cp, buf, chain);
        });
    } catch (...) {
        __ahead.reset(); // the connection is marked broken, that reply lost with it
        throw;
    }
    ex.reset();
    if (!ok) {
        __ahead.reset();
        recordLostReply();
    }
    moredata = chain.moredata;
    // A frame far above the block size (a large LOB value) is not kept.
    if (buf.capacity() > std::max<size_t>(size_t(4) << 20, size_t(__qryBlkSz) * 2))
        buf = types::buffer();
    if (ok && __svrcod > SVRCOD_WARNING)
        recordFailure(SQLSTATE_GENERAL, "The server failed to continue the query");
    return ok && __svrcod <= SVRCOD_WARNING;
}

void DRDA_Statement::dropReadAhead()
{
    if (!__ahead)
        return;
    std::unique_ptr<Exchange> ex = std::move(__ahead);
    DRDA_LOG_DEBUG(__logger, "section %u: the reply to a CNTQRY sent ahead is dropped", __pkgsn);
    ExecutionDeadline deadline(__dnet, __queryTimeout);
    types::buffer frame;
    try {
        ex->read(frame, [](USHORT) {});
    } catch (...) {
    }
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
    __prepareAtOpen = false;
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
    // A query run directly goes to the server with its execution: prepare
    // and open in one chain, one write, one round trip (the server closes
    // the query after its last row, so only a server known to do that gets
    // it with OPNQRY).
    if (directExec && __returnsRows && !__isCall && facts.markers == 0 && __implicitClose) {
        __prepareAtOpen = true;
        DRDA_LOG_TRACE(__logger, "section %u: prepared with its open", __pkgsn);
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
    DRDA_Columns cols, paramCols;
    ReplyChain chain;
    chain.described = &cols;
    USHORT prepareSeverity = 0;
    bool inParams = false;
    bool ok;
    {
        Exchange ex(__dnet, __logger);
        addPrepare(ex, buf, 1, describeParams);
        ex.send();
        ok = ex.read(buf, [&](USHORT cp) {
            if (describeParams && !inParams && Exchange::correlatorOf(buf) == 2) {
                // The description's replies: those of a failed prepare are
                // read and dropped, its error stands.
                inParams = true;
                prepareSeverity = __svrcod;
                chain.described = &paramCols;
                chain.skipRest = __svrcod > SVRCOD_WARNING;
            }
            takeReply(cp, buf, chain);
        });
        if (!ok)
            recordLostReply();
    }
    if (!inParams)
        prepareSeverity = __svrcod;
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
    // In auto-commit mode the commit that ends the chain goes with it.
    const bool commits = __autoCommit && endOfChain;
    const USHORT execCorr = timeoutTravels() ? 2 : 1;
    ReplyChain chain(ReplyChain::EXECUTION);
    ReplyChain commit;
    const bool ok = runExecution(
        buf, [&](Exchange& ex) { addImmediate(ex, buf, execCorr, __query, commits ? FMT_OBJECT_CHAINED_NEXT : FMT_OBJECT); },
        execCorr, nullptr, chain, commits ? &commit : nullptr);
    if (!ok)
        return false;
    if (__svrcod > SVRCOD_WARNING) {
        recordFailure(SQLSTATE_GENERAL, "The server failed to execute the statement");
        return false;
    }
    if (commits && !chainedCommitDone(commit, ok))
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
    // Each request of the chain has a correlator of its own, so the replies
    // can be told apart: the statement timeout's first, then a prepare that
    // goes with the execution, the execution, a commit behind it.
    const USHORT first = timeoutTravels() ? 2 : 1;
    const USHORT execCorr = static_cast<USHORT>(__prepareAtOpen ? first + 1 : first);
    std::unique_ptr<DRDA_SQLDTA> sqldta;
    std::vector<std::unique_ptr<DRDA_FDOEXT>> lobs;
    std::vector<std::pair<size_t, UCHAR>> binaryEntries;
    if (!__params.empty() && !buildParameterData(execCorr, sqldta, lobs, binaryEntries)) {
        __rset.finalize(true);
        return false;
    }

    // A query with LOB values among its parameters is opened with OPNQRY:
    // EXCSQLSTT lets the server run the query while it still reads the last
    // LOB value from the request and then skip what is left of it, so a
    // value the rows are made of later would arrive empty or break the
    // connection. OPNQRY's reply describes no columns unless the server
    // prepared the statement again (below): those of the prepare stand. A
    // server that closes a query itself after its last row (Derby,
    // for its own client's product id) gets every query with OPNQRY, so
    // that a query read to its end costs no CLSQRY.
    const bool opnqry = (!lobs.empty() || __implicitClose) && !__isCall && __returnsRows;
    __closesAtEnd = opnqry && __implicitClose;
    if (opnqry && !__prepareAtOpen)
        __rset.addColumns(__preparedCols);
    if (opnqry)
        DRDA_LOG_TRACE(__logger, "section %u: query opened with OPNQRY", __pkgsn);
    // A direct query is prepared in the same chain (under the correlator
    // before the open's); its columns come from that prepare's reply.
    ReplyChain prepared;
    DRDA_Columns cols;
    prepared.described = &cols;
    // A statement without rows ends the chain with its commit in
    // auto-commit mode; a query commits once its rows are in.
    const bool commits = __autoCommit && endOfChain && !__isCall && !__returnsRows && __preparedCols.empty();
    ReplyChain chain(ReplyChain::EXECUTION);
    // A query whose statement the server had to prepare again (a table it
    // reads was changed since our prepare) comes with an SQLDARD before its
    // QRYDSC: the columns the rows now have, in place of the prepare's.
    DRDA_Columns reopened;
    if (opnqry)
        chain.described = &reopened;
    ReplyChain commit;
    const bool ok = runExecution(
        buf,
        [&](Exchange& ex) {
            if (__prepareAtOpen)
                addPrepare(ex, buf, first, false, FMT_OBJECT_CHAINED_NEXT);
            addExecution(ex, buf, execCorr, opnqry, sqldta.get(), lobs, binaryEntries, commits);
            sqldta.reset();
            lobs.clear();
        },
        execCorr, __prepareAtOpen ? &prepared : nullptr, chain, commits ? &commit : nullptr);
    if (ok && __prepareAtOpen && (prepared.severity > SVRCOD_WARNING || !chain.answered)) {
        recordFailure(SQLSTATE_GENERAL, prepared.severity > SVRCOD_WARNING
                                            ? "The server refused to prepare the statement"
                                            : "The server ended its reply before the query was opened");
        __openquery = false;
        __rset.finalize(true);
        return false;
    }
    bool moredata = chain.moredata;
    const std::vector<ULONGLONG>& extraQueries = chain.extraQueries;
    const std::vector<std::string>& resultSetNames = chain.resultSetNames; // from RSLSETRM, one per result set
    if (!ok) {
        __rset.finalize(true);
        return false;
    }
    if (!reopened.empty() && __svrcod <= SVRCOD_WARNING) {
        DRDA_LOG_TRACE(__logger, "section %u: the open described its columns anew (%zu)", __pkgsn, reopened.size());
        __preparedCols = reopened;
        __rset.columns().swap(reopened);
    }
    // Rows laid out otherwise than the columns say would be read as wrong
    // values: a query whose layout does not hold a value per column fails.
    if (opnqry && __svrcod <= SVRCOD_WARNING && __rset.hasTree() &&
        __rset.rowValueCount() != static_cast<size_t>(__rset.getNumColumns())) {
        char text[112];
        std::snprintf(text, sizeof(text), "The server describes rows of %zu values for a query of %d columns",
                      __rset.rowValueCount(), __rset.getNumColumns());
        recordFailure(SQLSTATE_GENERAL, text);
        raiseSeverity(SVRCOD_ERROR);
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
            if (!continueQuery(counter, moredata)) {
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
    if (commits && !chainedCommitDone(commit, ok)) {
        __rset.finalize(true);
        return false;
    }
    if (__autoCommit && endOfChain && !commits) {
        // A query alone in its unit of work, its rows all in, commits
        // without waiting for the reply: the server ends the unit of work
        // (its locks go) as soon as it reads the request, and the reply is
        // read before the next one on the connection. Anything else waits
        // for its commit, whose failure fails the execution.
        if (__soleStatement && __returnsRows && !__isCall && __rset.getNumColumns() > 0)
            commitWithoutWaiting(counter);
        else if (!commitExchange(counter)) {
            __rset.finalize(true);
            return false;
        }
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
            if (isLobType(drdaType)) {
                __setColumns.clear(); // LOB values travel apart: the general builder sees to them
                break;
            }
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
    ReplyChain chain(ReplyChain::STRICT);
    bool leadFailed = false;
    size_t firstFailed = count;
    bool ok;
    {
        const bool flowOpen = __flowOpen;
        Exchange ex(__dnet, __logger, flowOpen ? std::move(__flowLock) : std::unique_lock<std::recursive_mutex>());
        if (flowOpen) {
            // The flow's first part is out: the rest follows on the same exchange.
            __flowOpen = false;
            __setWire[__setTails[count - 1] + 3] = FMT_OBJECT; // the last set ends the chain
            ex.addWire(__setWire.data() + __flowSent, __setEnds[count - 1] - __flowSent);
            __setWire[__setTails[count - 1] + 3] = FMT_OBJECT_CHAINED_NEXT;
            __flowSent = 0;
        } else {
            addImmediate(ex, buf, 1, sql, count ? FMT_OBJECT_CHAINED_NEXT : FMT_OBJECT);
            if (count) {
                __setWire[__setTails[count - 1] + 3] = FMT_OBJECT; // the last set ends the chain
                ex.addWire(__setWire.data(), __setEnds[count - 1]);
                __setWire[__setTails[count - 1] + 3] = FMT_OBJECT_CHAINED_NEXT;
            }
        }
        if (!ex.send()) {
            raiseSeverity(SVRCOD_ERROR);
            recordFailure(SQLSTATE_LINK_FAILURE, "The connection to the server was lost");
            return false;
        }
        ok = ex.read(buf, [&](USHORT cp) {
            const USHORT corr = Exchange::correlatorOf(buf);
            const bool lead = corr == 1;
            const size_t set = corr >= 2 ? size_t(corr - 2) : count;
            // Frames of the sets after the first failing one are read and dropped.
            if (!lead && (set >= count || set > firstFailed))
                return;
            const USHORT severity = takeReply(cp, buf, chain);
            if (severity <= SVRCOD_WARNING) {
                if (cp == reply_cp::SQLCARD && !lead)
                    counts[set] = chain.updateCount;
                return;
            }
            if (lead) {
                leadFailed = true;
            } else {
                failed[set] = true;
                firstFailed = std::min(firstFailed, set);
            }
        });
        if (!ok)
            recordLostReply();
    }
    if (ok && firstFailed < count)
        recordFailure(SQLSTATE_GENERAL, "The server failed to execute the statement");
    return ok && !leadFailed;
}

bool DRDA_Statement::executeImmediateText(const std::string& sql, USHORT rqscrr)
{
    const USHORT saved = __svrcod;
    __svrcod = 0;
    types::buffer buf;
    ReplyChain chain(ReplyChain::STRICT | ReplyChain::QUIET);
    bool ok;
    {
        Exchange ex(__dnet, __logger);
        addImmediate(ex, buf, rqscrr, sql, FMT_OBJECT);
        ex.send();
        ok = readReplies(ex, buf, chain);
    }
    ok = ok && __svrcod <= SVRCOD_WARNING;
    __svrcod = saved;
    return ok;
}

void DRDA_Statement::rollbackExchange()
{
    const USHORT saved = __svrcod;
    types::buffer buf;
    ReplyChain chain(ReplyChain::QUIET);
    DRDA_RDBRLLBCK(FMT_REQUEST, 1).build(buf);
    roundTrip(buf, chain);
    __svrcod = saved;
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
            rollbackExchange();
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
                rollbackExchange();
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
