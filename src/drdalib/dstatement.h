// One SQL statement in one section of the connection's package: prepare
// (PRPSQLSTT, DSCSQLSTT), execute (EXCSQLIMM, or EXCSQLSTT with parameter
// data and LOB objects), and the statement's reader thread, which fetches the
// rest of an open query (CNTQRY), closes it (CLSQRY) and commits it in
// auto-commit mode while the caller consumes the rows.
//
// Every exchange (a request chain and its whole reply chain) holds the
// network's exchange lock and nothing longer: the reader thread gives the
// connection back between two CNTQRY exchanges, and no lock is held while
// waiting for the consumer, for the reader or for a thread to end.
//
// Operations answer true or false and keep the server's SQLSTATE and message
// tokens as the statement's last error; a reply that cannot be parsed throws
// DRDAException (after marking the connection broken, since the rest of its
// chain is lost).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dcommand.h"
#include "drdalib/devents.h"
#include "drdalib/dlogger.h"
#include "drdalib/dnet.h"
#include "drdalib/dreply.h"
#include "drdalib/dresultset.h"
#include "drdalib/dtypes.h"

namespace drda {

// SQLSTATEs the statement records itself.
extern const char* const SQLSTATE_LINK_FAILURE;   // "08S01": the connection was lost
extern const char* const SQLSTATE_GENERAL;        // "HY000": a failure without the server's SQLCA
extern const char* const SQLSTATE_CANCELED;       // "HY008": the read was cancelled
extern const char* const SQLSTATE_TIMEOUT;        // "HYT00": no reply within the query timeout
extern const char* const SQLSTATE_CONN_TIMEOUT;   // "HYT01": no reply within the connection timeout

// What the driver's SQL lexer learnt of one statement text, handed to
// `prepare` with the text, so that the statement reads the text only to send
// it and to test its verb. Literals, delimited identifiers and comments hide
// what they hold: a "?" or a keyword inside them counts for nothing.
struct StatementFacts {
    static const size_t NO_VERB = static_cast<size_t>(-1);

    // Index of the first letter outside literals, delimited identifiers and
    // comments, where the verb begins; NO_VERB when there is none.
    size_t verbAt = NO_VERB;
    // Parameter markers: each "?" outside literals, delimited identifiers
    // and comments.
    UINT32 markers = 0;
    // The first word is UPDATE or DELETE (any case) and the words WHERE
    // CURRENT OF do not follow each other: a searched change, not a
    // positioned one.
    bool searchedChange = false;
};

// The verb test, on the text at the verb its facts name. It is
// case-sensitive: the driver upper-cases words before they get here.
class StatementText {
public:
    // The four characters at the verb are exactly "CALL".
    static bool isCall(const std::string& sql, const StatementFacts& facts);
    // The text at the verb begins with SELECT, EXPORT, EXPLAIN or VALUES.
    static bool returnsRows(const std::string& sql, const StatementFacts& facts);
};

class DRDA_Statement;
struct ReaderWorker;

// The reader threads of one connection's statements. A statement takes a
// thread when it is allocated and gives it back when it closes; a few
// threads given back wait idle for the next statements, so a short
// statement neither starts nor joins a thread. The connection and each of
// its statements hold the set; the idle threads end with it.
class ReaderPool {
public:
    // Idle threads kept at most; a thread given back beyond them ends.
    static const size_t MAX_IDLE = 4;

    ReaderPool() = default;
    ReaderPool(const ReaderPool&) = delete;
    ReaderPool& operator=(const ReaderPool&) = delete;
    ~ReaderPool();

    // An idle thread, or a new one, now serving `st`; null when no thread
    // could be started.
    ReaderWorker* attach(DRDA_Statement* st);
    // Has `w` run its statement's read that was just handed over.
    void post(ReaderWorker* w);
    // Waits until `w` has taken up and left every read posted to it (its
    // statement has stopped any read first), then keeps it idle or ends it.
    // A thread that runs no read is let go without a wake-up.
    void detach(ReaderWorker* w);
    size_t idle() const;

private:
    static void* run(void* lp);
    static void end(ReaderWorker* w);

    mutable std::mutex __lock;
    std::vector<ReaderWorker*> __idle;
};

class DRDA_SQLDTA;
class DRDA_FDOEXT;
class Exchange;
class SectionSet;
typedef std::vector<DRDA_Statement*> DRDA_Statements;
typedef std::vector<DRDA_Parameter> DRDA_Parameters;

class DRDA_Statement {
public:
    // High and low water marks of the bytes a reader thread keeps buffered
    // ahead of the consumer: it stops asking for blocks above the first and
    // resumes below the second.
    static const size_t READ_AHEAD_HIGH = size_t(64) << 20;
    static const size_t READ_AHEAD_LOW = size_t(16) << 20;

    // Made only by DRDA_Interface::allocStatement, which starts the reader.
    DRDA_Statement(net::DRDA_Network& dnet, USHORT pkgsn, logger::Logger& logger, UINT32 qryBlkSz);

    DRDA_Statement(const DRDA_Statement&) = delete;
    DRDA_Statement& operator=(const DRDA_Statement&) = delete;

    // Resets the statement and either defers the text to execute-immediate
    // (directExec, no CALL and no row-returning verb: nothing is sent) or
    // prepares it and, when it holds parameter markers, describes its
    // parameters. `facts` are the text's, as the driver's lexer found them.
    bool prepare(std::string& sqlQuery, const StatementFacts& facts, bool directExec, bool autoCommit);
    // Runs the statement. `endOfChain` is true for the last execution of a
    // row of executions: only then do commits happen and is an open query
    // handed to the reader thread. A read still running from an earlier
    // execution is stopped first.
    bool execute(bool endOfChain);
    // Appends bytes to parameter `idx` (0-based). A parameter that received
    // no push since the last execute is sent as null; one pushed with 0
    // bytes is an empty value. An index out of range throws DRDAException.
    void pushParamData(int idx, const char* data, unsigned int dataLength);
    // Cancels the operation in progress and the read it hands over; any
    // thread may call it. The next execute clears it. A consumer waiting for
    // rows of a read in progress returns at once (its fetch reports the
    // cancel); the exchange under way, if any, completes.
    void cancel();
    // The query timeout of the next executions, in seconds (0: none). The
    // server is told before each execution (and once more after it goes back
    // to 0), and cancels the statement itself when it (or a fetch of its
    // rows) runs longer; the wait for the reply of an execution or of a
    // CNTQRY ends a short grace after the timeout, with the connection shut
    // down, when the server does not answer. The connection timeout does not
    // apply to those waits.
    void setQueryTimeout(UINT32 seconds) { __queryTimeout = seconds; }
    // The next executions are each the only statement of their unit of work
    // (a text of one statement, one parameter set), so the auto-commit of a
    // query among them, which only read, need not be waited for (see
    // commitWithoutWaiting). Off until set.
    void setSoleStatement(bool sole) { __soleStatement = sole; }

    DRDA_ResultSet& getResultSet() { return __rset; }
    int getNumParams() const { return static_cast<int>(__params.size()); }
    // An index out of range throws DRDAException.
    DRDA_Parameter& getParam(int i);

    void getLastError(std::string& sqlState, std::vector<std::string>& msgParams) const;
    // The SQLCODE of the last error when the server sent it in an SQLCA;
    // 0 for a failure the library recorded itself.
    INT32 getLastSqlCode() const;
    // `msgParams` is an SQLERRMC text: split into tokens at 0x14; `sqlCode`
    // is the SQLCA's SQLCODE.
    void setLastError(const std::string& sqlState, const std::string& msgParams, INT32 sqlCode = 0);
    UINT32 getUpdateCount() const { return __updateCount; }
    void setUpdateCount(UINT32 n) { __updateCount = n; }
    bool isCall() const { return __isCall; }
    // A query run directly: it is prepared in the chain that opens it, so
    // its columns are known only once it has been executed.
    bool preparesAtOpen() const { return __prepareAtOpen; }
    // The prepared text is a searched UPDATE or DELETE.
    bool isSearchedChange() const { return __isSearchedChange; }
    bool open() { return true; }
    USHORT section() const { return __pkgsn; }

    // Stops a read in progress (the exchange under way completes, then
    // CLSQRY and, in auto-commit mode, RDBCMM), waits until the reader
    // thread has left the statement and gives it back to the connection's
    // idle threads, gives the section back and deletes the statement.
    void close();

    bool immediate_execute(bool endOfChain);
    bool internal_execute(bool endOfChain);

    // ---- parameter sets chained into one flow ----
    // True when the prepared statement can run many parameter sets as one
    // chained flow: it is executed with EXCSQLSTT (prepared, no CALL),
    // returns no rows, takes no LOB values and no statement timeout is in
    // force on the connection.
    bool canChainSets() const;
    // Takes the values pushed since the last set (as execute would) as the
    // next set of the flow. False, with the failure recorded and the set
    // dropped, when a value cannot be sent; the sets kept before it stay.
    bool addSet();
    size_t pendingSets() const { return __setEnds.size(); }
    // Whether the first of the kept sets are on their way to the server.
    bool setsUnderWay() const { return __flowOpen; }
    // Drops the kept sets unrun; a flow under way is run to its end first
    // (its outcome is not reported), so the connection's chain is complete.
    void dropSets();
    size_t pendingSetBytes() const { return __setWire.size(); }
    // Sends the kept sets as one flow behind a savepoint and reads the
    // replies after. Answers how many sets, from the first, succeeded. When
    // one failed, the work of the sets after it is rolled back to the
    // savepoint and the sets before it run again, so the outcome is that of
    // running the sets one by one up to the failing one, whose error becomes
    // the last error. The update count is the sum over the sets that
    // succeeded. `endOfChain` as for execute: in auto-commit mode the last
    // flow of a chain commits. The kept sets are dropped.
    size_t executeSets(bool endOfChain);
    // The sets of a flow, at most: a larger array goes out as several flows.
    static const size_t MAX_SETS_PER_FLOW = 1000;
    static const size_t MAX_FLOW_BYTES = size_t(1) << 20;

    // The reader thread's work for one hand-off, and its steps.
    static void* QryReadThread(void* lp);
    bool read();

    // Tests and tuning: the read-ahead window of this statement.
    void setReadAhead(size_t high, size_t low);

private:
    friend class DRDA_Interface;
    ~DRDA_Statement();

    // Takes a reader thread from `readers`; false when none can be started.
    bool startReader(std::shared_ptr<ReaderPool> readers);
    void setSections(std::shared_ptr<SectionSet> sections) { __sections = std::move(sections); }
    // Builds the SQLDTA of the values pushed since the last execution (LOB
    // values as FDOEXT objects into `lobs`) and clears them. False, with the
    // failure recorded, when a value cannot be sent as its type.
    bool buildParameterData(USHORT rqscrr, std::unique_ptr<DRDA_SQLDTA>& sqldta,
                            std::vector<std::unique_ptr<DRDA_FDOEXT>>& lobs,
                            std::vector<std::pair<size_t, UCHAR>>& binaryEntries);
    void buildSqldtaFrame(DRDA_SQLDTA& sqldta, const std::vector<std::pair<size_t, UCHAR>>& binaryEntries,
                          types::buffer& buf);
    // One flow of the chained sets: an EXCSQLIMM of `sql` first (correlator
    // 1), then sets [0, count) of the kept wire. Per set, whether it failed
    // and its update count; false when the connection failed or the
    // statement before the sets failed.
    bool runSetFlow(const std::string& sql, size_t count, std::vector<bool>& failed, std::vector<UINT32>& counts);
    // Writes the next set (EXCSQLSTT and its SQLDTA, correlator `corr`)
    // straight from the pushed values at the end of the kept wire. 1 when
    // written; 0 when a value cannot be sent (the failure recorded, the
    // pushed values dropped); -1 when the set needs more than one DSS
    // segment (nothing written, the values kept for the general builder).
    int writeSetFrames(USHORT corr);
    // Once enough sets are kept, opens the flow (the savepoint statement and
    // the sets so far go out under the exchange lock, held until
    // executeSets reads the replies) and then sends each further run of
    // sets, so the server runs the first sets while the later ones are
    // built. The last set kept is never sent here: the flow's end is marked
    // in it.
    void sendSetsAhead();
    // The name of the savepoint a flow of sets opens with.
    std::string setsSavepoint() const;
    // EXCSQLIMM of `sql` alone; false when it failed.
    bool executeImmediateText(const std::string& sql, USHORT rqscrr);
    // The query block size of the block a query is opened with (EXCSQLSTT,
    // OPNQRY) and of the first block that continues it (CNTQRY); the blocks
    // after grow to __qryBlkSz.
    void setFirstBlockSize(UINT32 size) { __firstBlkSz = size; }

public:
    // Queries are opened with OPNQRY asking the server to close them after
    // their last row (QRYCLSIMP); only for a server known to do so.
    void setImplicitClose(bool on) { __implicitClose = on; }

private:

    // ---- one operation's bookkeeping ----
    void beginOperation();
    // Records the SQLCA of an SQLCARD: an error always, a success only while
    // no error was recorded in this operation (and, for SQLCODE 0, no
    // warning of class 01 either). Answers the SQLCODE.
    INT32 takeSqlcard(const DRDA_SQLCARD& card);
    void recordFailure(const char* sqlState, const std::string& text);
    void raiseSeverity(USHORT svrcod);

    // ---- replies ----
    // How the frames of one reply chain are taken, and what they brought.
    struct ReplyChain {
        enum Mode : unsigned { TOLERANT = 0, STRICT = 1, EXECUTION = 2 | STRICT, QUIET = 4 };
        explicit ReplyChain(unsigned mode = TOLERANT)
            : execution((mode & EXECUTION) == EXECUTION), strict(mode & STRICT), quiet(mode & QUIET)
        {
        }

        // The chain answers an execution: an SQLCARD with an error ends the
        // handling of the frames after it, and the update count of each
        // SQLCARD is the statement's.
        bool execution;
        // A frame the dispatch does not name fails the operation (its
        // severity at least SVRCOD_ERROR, recorded); otherwise it is read
        // and ignored.
        bool strict;
        // Errors raise the severity but are not recorded as the last error
        // (the exchanges that clean up after a failure recorded already).
        bool quiet;
        // Where the columns of an SQLDARD go (and an error in it is
        // recorded); null: read and dropped.
        DRDA_Columns* described = nullptr;

        bool skipRest = false;  // the frames still to come are read, not taken
        bool skipping = false;  // objects of a further result set are dropped
        bool moredata = true;   // from the last QRYDTA
        bool haveQuery = false; // an OPNQRYRM opened the statement's query
        std::vector<ULONGLONG> extraQueries;     // further result sets of a CALL
        std::vector<std::string> resultSetNames; // from RSLSETRM, one per result set
        UINT32 updateCount = 0;                  // of the last SQLCARD
        USHORT severity = 0; // reached in this chain (readExecutionChain)
        bool answered = false; // a frame of this chain came (readExecutionChain)
    };
    // The one dispatch of reply frames: takes the frame `cp` as `chain`
    // says, records what it tells on the statement and its result set,
    // raises the severity and answers the frame's own severity.
    USHORT takeReply(USHORT cp, types::buffer& frame, ReplyChain& chain);
    // An SQLCARD frame: recorded (unless quiet); false when it carries an
    // error.
    bool takeCard(types::buffer& frame, ReplyChain& chain);

    // ---- exchanges ----
    // Reads the reply chain of `ex` to its end through takeReply. False when
    // the connection failed (recorded: a timeout or the lost connection).
    bool readReplies(Exchange& ex, types::buffer& frame, ReplyChain& chain);
    // Records why a receive failed: a timeout, or the lost connection.
    void recordLostReply();
    // The reply chain of an execution, read as up to three parts told apart
    // by their correlators: a prepare's (`prepare`, before `execCorr`) when
    // the execution opens a query prepared in the same chain, the
    // execution's own (`execCorr`), and a commit's (`commit`, after it)
    // chained behind it. Each part's severity goes to its chain, and the
    // prepare's columns become the statement's once its part has ended
    // well; after a failed prepare the execution's replies are dropped.
    // `__svrcod` is left at the execution's severity. False when the
    // connection failed (recorded).
    bool readExecutionChain(Exchange& ex, types::buffer& buf, USHORT execCorr, ReplyChain* prepare,
                            ReplyChain& execution, ReplyChain* commit);
    // One execution's exchange, written at once: the statement timeout's
    // request when one travels, the requests `addRequests` adds (the
    // execution's under `execCorr`), and an RDBCMM under the next
    // correlator when `commit` is given; then its replies through
    // readExecutionChain.
    bool runExecution(types::buffer& buf, const std::function<void(Exchange&)>& addRequests, USHORT execCorr,
                      ReplyChain* prepare, ReplyChain& execution, ReplyChain* commit);
    // After a chain with a commit: false, with the failure recorded, when
    // the commit did not succeed.
    bool chainedCommitDone(const ReplyChain& commit, bool answered);
    // One request, built in `buf`, and its reply chain through takeReply;
    // the waits bounded by `queryTimeout` when it is not 0. False when the
    // connection failed (recorded).
    bool roundTrip(types::buffer& buf, ReplyChain& chain, UINT32 queryTimeout = 0);
    // The request frames of a prepare: PRPSQLSTT and SQLSTT (correlator
    // `rqscrr`), and DSCSQLSTT (the next correlator) when the parameters are
    // described. `textFormat` is the SQLSTT's format byte when no DSCSQLSTT
    // follows (whether the chain goes on).
    void addPrepare(Exchange& ex, types::buffer& buf, USHORT rqscrr, bool describeParams, UCHAR textFormat = 0x03);
    // EXCSQLIMM and SQLSTT with `sql`; `textFormat` is the SQLSTT's format
    // byte (whether the chain goes on).
    void addImmediate(Exchange& ex, types::buffer& buf, USHORT rqscrr, const std::string& sql, UCHAR textFormat);
    // EXCSQLSTT, or OPNQRY for `opnqry`, then the SQLDTA and its LOB values
    // when there are parameters; the last frame ends the chain unless
    // `chained` (a request with the next correlator follows).
    void addExecution(Exchange& ex, types::buffer& buf, USHORT rqscrr, bool opnqry, DRDA_SQLDTA* sqldta,
                      std::vector<std::unique_ptr<DRDA_FDOEXT>>& lobs,
                      const std::vector<std::pair<size_t, UCHAR>>& binaryEntries, bool chained = false);
    // Chains EXCSQLSET with "SET STATEMENT_TIMEOUT n" ahead of an execution
    // when a timeout is set or one was given on the connection before. True
    // when it was added.
    bool addStatementTimeout(Exchange& ex, types::buffer& buf);
    // Whether the next execution has a statement timeout chained ahead.
    bool timeoutTravels() const;
    // Reads the SQLCARD that answers it; false when the reply chain ended
    // there or the connection failed (recorded).
    bool readStatementTimeoutReply(Exchange& ex, types::buffer& buf);
    // One CLSQRY exchange for query `qryInsId`: the server's errors are
    // recorded but fail nothing; false only when the connection was lost.
    // `name`, when not empty, is the PKGNAMCSN the server gave the query's
    // result set (see DRDA_RSLSETRM::resultSetNames).
    bool closeQuery(USHORT rqscrr, ULONGLONG qryInsId, const std::string& name = std::string());
    // RDBCMM; false when the commit failed.
    bool commitExchange(USHORT rqscrr);
    // RDBCMM sent without waiting for its reply, which the connection's next
    // exchange reads (DRDA_Network::replyLater); for a unit of work that
    // only read.
    void commitWithoutWaiting(USHORT rqscrr);
    // RDBRLLBCK; its outcome is not recorded.
    void rollbackExchange();
    // One synchronous or reader-thread CNTQRY exchange, its correlator taken
    // from `rqscrr` (and one more for a CNTQRY sent ahead). `moredata` is set
    // from the block; false when the exchange failed (severity above 4).
    // With `readAhead`, a block that the server sent as the last frame of
    // its reply has the next CNTQRY go out before it is parsed (__ahead).
    bool continueQuery(USHORT& rqscrr, bool& moredata, bool readAhead = false);
    // Whether a block of `frameBytes` just received may have the next block
    // asked for before it is parsed.
    bool mayReadAhead(size_t frameBytes);
    // Reads and drops the reply to a CNTQRY sent ahead that is not wanted
    // (the data ended after all, or the read failed).
    void dropReadAhead();
    void appendLob(types::buffer& frame);

    // ---- reader thread control ----
    void handOff();
    // Stops a read in progress and waits until its close step has ended.
    void stopRead();
    bool stopRequested() const { return __stopRead.load() || __canceled.load(); }
    // Waits while the result holds more than the high mark of unconsumed
    // bytes, until it drops below the low mark or a stop or cancel comes.
    void pauseForConsumer();
    // The read under the reader thread: read() and everything it throws.
    void runRead();
    // Close step of a read: CLSQRY, RDBCMM in auto-commit mode, finalize.
    void finishRead(USHORT rqscrr);
    void abortRead(USHORT rqscrr);

    net::DRDA_Network __dnet;
    std::string __query;
    // The result columns the prepare described (a query opened with OPNQRY
    // gets no column description with its reply), or those an open described
    // anew after the server prepared the statement again.
    DRDA_Columns __preparedCols;
    DRDA_ResultSet __rset;
    DRDA_Parameters __params;
    std::vector<bool> __pushed;
    USHORT __svrcod;
    bool __openquery;
    ULONGLONG __qryInsId;
    HANDLE __qryReadThread;
    std::atomic<bool> __qryReadValid;
    bool __autoCommit;
    mutable std::mutex __errLock;
    std::string __sqlState;
    UINT32 __updateCount;
    std::vector<std::string> __msgParams;
    INT32 __sqlCode = 0;
    bool __errorRecorded;
    logger::Logger& __logger;
    std::atomic<bool> __canceled;
    bool __isCall;
    bool __isSearchedChange;
    bool __returnsRows = false;
    bool __canExecImmediate;
    // A direct query: PRPSQLSTT and SQLSTT go in the chain of its OPNQRY.
    bool __prepareAtOpen = false;
    UINT32 __qryBlkSz;
    UINT32 __firstBlkSz;
    // The size the open query's next CNTQRY asks for: the first block's
    // size, then QRYBLKSZ_GROWTH times more with each CNTQRY, up to
    // __qryBlkSz.
    UINT32 __nextBlkSz = 0;
    bool __implicitClose = false;
    // The open query was opened with QRYCLSIMP: the server ends it with
    // ENDQRYRM chained behind its last block, so a block that ends its reply
    // chain is never the last.
    bool __closesAtEnd = false;
    // The CNTQRY sent ahead while the block before it was parsed; it holds
    // the exchange lock until its reply has been read.
    std::unique_ptr<Exchange> __ahead;
    USHORT __pkgsn;
    UINT32 __queryTimeout = 0;
    bool __soleStatement = false;

    // Reader control: work handed over, an internal stop of the read
    // (prepare, execute, close), and whether a read is pending or running.
    std::atomic<bool> __workPending;
    std::atomic<bool> __stopRead;
    std::mutex __ctlLock;
    std::condition_variable __ctlCv;
    bool __readBusy;
    size_t __readAheadHigh;
    size_t __readAheadLow;
    std::shared_ptr<SectionSet> __sections;
    // The connection's reader threads and the one serving this statement.
    std::shared_ptr<ReaderPool> __readers;
    ReaderWorker* __reader = nullptr;
    // The frame buffer of the CNTQRY exchanges, kept across blocks so a
    // block is received into storage that already fits it.
    types::buffer __xmit;
    // Chained parameter sets: their frames in wire form, where each set's
    // frames end, and the savepoints taken so far (for unique names).
    std::vector<UCHAR> __setWire;
    std::vector<size_t> __setEnds;  // wire offset after each set's frames
    std::vector<size_t> __setTails; // wire offset of each set's SQLDTA
    // Per flow: each set's EXCSQLSTT in wire form (its correlator is
    // patched in), and each parameter's descriptor type, declared length
    // and, for bytes in a character column, the binary type it travels as.
    struct SetColumn {
        UCHAR type;
        USHORT sizeMax;
        UCHAR binary;
    };
    std::vector<UCHAR> __setCommand;
    std::vector<SetColumn> __setColumns;
    // A flow opened ahead of executeSets: the exchange it holds and how
    // many bytes of the kept wire are out.
    std::unique_lock<std::recursive_mutex> __flowLock;
    bool __flowOpen = false;
    size_t __flowSent = 0;
    // The savepoint name's number: it changes only when the last savepoint
    // may still exist (not released), so the server reuses the statement.
    unsigned __savepoints = 0;
    bool __savepointHeld = false;
};

} // namespace drda
