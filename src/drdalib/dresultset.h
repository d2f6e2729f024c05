// The result of one DRDA statement: column descriptions, the row tree of the
// open query, the row and LOB streams the statement fills, one value object
// per column for the current row, and the end-of-data, aborted and finalized
// state; with the reply objects that feed it (QRYDTA, SQLCINRD, SQLRSLRD).
//
// Producer (the statement: its execute, then its reader thread): appends
// blocks and LOB values and finally calls finalize. Consumer (the thread that
// fetches): fetch parses the next row straight from the received blocks into
// the value objects. The producer never waits for the consumer; a consumer
// short of bytes waits for them, and at the end of the data for finalize.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/devents.h"
#include "drdalib/dparser.h"
#include "drdalib/dreply.h"
#include "drdalib/dstream.h"
#include "drdalib/dtypes.h"

namespace drda {

namespace db2type {
static const USHORT BLOB = 404;
static const USHORT NBLOB = 405;
static const USHORT CLOB = 408;
static const USHORT NCLOB = 409;
} // namespace db2type

class DRDA_ResultSet : public IGroupListener, public iparser::IParser {
public:
    DRDA_ResultSet();
    ~DRDA_ResultSet();
    DRDA_ResultSet(const DRDA_ResultSet&) = delete;
    DRDA_ResultSet& operator=(const DRDA_ResultSet&) = delete;

    // ---- consumer ----
    // Parses the next row into the value objects. True for a row; false at
    // the end of the data (once the statement has finalized the query),
    // after an earlier false, and for a result without a row layout.
    // Throws DRDAException when the query was aborted (rows not yet fetched
    // are dropped), when the data ends before a row is complete (a cancelled
    // read), when the query's end failed (a failed commit), and for rows it
    // cannot parse; once it has thrown, every later fetch throws until clear.
    bool fetch();

    int getNumColumns() const { return static_cast<int>(__cols.size()); }
    DRDA_Column& getColumn(int col) { return __cols.at(static_cast<size_t>(col)); }
    // The value of column `col` in the current row; null before the first
    // fetch and for a column out of range. Valid until clear.
    iresult::IResult* getColumnResult(int col);
    DRDA_Columns& columns() { return __cols; }

    void addColumn(DRDA_Column& col) { __cols.push_back(col); }
    void addColumns(DRDA_Columns& cols) { __cols.insert(__cols.end(), cols.begin(), cols.end()); }

    // Empties the result: streams, columns, descriptor and tree, values;
    // unbound, not at the end, not aborted, finalized event reset. The
    // caller has stopped any read that appends to it. The tree is kept aside
    // with its descriptor bytes (see takeKeptTree).
    void clear();

    // ---- producer ----
    void appendToDataset(types::buffer& buf) { __dta.appendToDataset(buf); }
    void appendToDataset(types::buffer&& buf) { __dta.appendToDataset(std::move(buf)); }
    // One EXTDTA payload: its length, then its bytes, into the LOB stream.
    void appendToExternalData(types::buffer& buf) { __ext.appendToExtArray(buf); }
    // The query is finished (`aborted` false) or was stopped on an error
    // (`aborted` true: rows not yet fetched are dropped and the next fetch
    // throws). `endFailed`: the rows received stay readable, but the fetch
    // that reaches their end throws instead of answering false (the commit
    // that ended the query failed). Both streams are closed, so that no wait
    // for bytes blocks any more, and the finalized event is signalled.
    void finalize(bool aborted, bool endFailed = false);

    // ---- descriptor ----
    // The QRYDSC payload bytes received since the last clear.
    types::buffer& descriptor() { return __descriptor; }
    // Takes the children of `root` as the row tree; existing value objects
    // are bound into it again.
    void installTree(iparser::IParser& root);
    // When these descriptor bytes are those of the tree the last clear put
    // aside (a statement executed again), moves that tree, unbound, into
    // `kids` and answers true; else false, nothing moved.
    bool takeKeptTree(const UCHAR* bytes, size_t n, std::vector<iparser::IParser>& kids);
    bool hasTree() const { return !__kids.empty(); }
    // The values the tree's data group holds per row: one per column when
    // the tree and the columns describe the same rows; 0 without a tree.
    size_t rowValueCount() const { return __rowValues; }
    // The tree describes rows that hold no byte and no SQL communication
    // area: such rows would never end. Blocks and fetches refuse them.
    bool rowsWithoutBytes() const { return __rowsWithoutBytes; }

    // ---- the end of the data, for the producer ----
    // Walks the rows of one block by the row tree, from the row boundary
    // where the blocks before it left off, and answers true when a row's SQL
    // communication area is the end-of-data one (SQLCODE 100, SQLSTATE
    // 02000). Value bytes are never taken for the end, and a row split over
    // blocks is judged once its last byte has arrived. Without a row tree
    // the block's tail is compared with the end-of-data row. Throws
    // DRDAException for rows without bytes.
    bool scanForEnd(const types::buffer& payload);

    // ---- read-ahead accounting (for the reader thread) ----
    // Bytes of both streams appended and not yet released by the consumer.
    size_t unconsumedBytes() const { return __dta.unconsumed() + __ext.unconsumed(); }
    // The consumer is blocked waiting for bytes, or has read the end-of-data
    // row and waits for the query to be finished.
    bool consumerWaiting() const
    {
        return __dta.consumerWaiting() || __ext.consumerWaiting() || __endWait.load(std::memory_order_acquire);
    }
    // Called on the consumer's thread after each take-in of pending bytes
    // and before each wait for bytes. Set while no read is running.
    void setConsumerListener(std::function<void()> listener) { __listener = std::move(listener); }

    bool aborted() const { return __aborted.load(); }
    bool eod() const { return __eod.load(); }
    HANDLE finalizedEvent() const { return __finalized; }
    dataset& rows() { return __dta; }
    extdata& lobs() { return __ext; }

    // The SQL communication area at the start of each row: FF for a data
    // row; the end-of-data area (SQLCODE 100, SQLSTATE 02000) marks the end;
    // any other area (a warning) is read and dropped. Each field is made sure
    // of before it is read, so an area split over two blocks reads whole.
    bool onGroupListen(UCHAR groupLid, RowReader& rd) override;

    // ---- the steps of fetch ----
    void __bindMe();
    void __setGroupListener(UCHAR lid, IGroupListener* grouplistener);
    void __bind(UCHAR lid, USHORT colnum, iresult::IResult* bindresult);
    void __clearResultRow();
    void freeColumnResult(iresult::IResult* result);

private:
    void dropBindings();

    std::atomic<bool> __unbound;
    std::vector<iresult::IResult*> __bindings;
    dataset __dta;
    extdata __ext;
    DRDA_Columns __cols;
    HANDLE __finalized;
    std::atomic<bool> __eod;
    std::atomic<bool> __aborted;
    std::atomic<bool> __endFailed;
    bool __failed; // a fetch threw; consumer's thread only
    std::atomic<bool> __endWait; // the consumer waits for finalize after the end-of-data row
    types::buffer __descriptor;
    std::vector<iparser::IParser> __keptKids; // the tree before the last clear
    types::buffer __keptDescriptor;           // its descriptor bytes
    // The row tree flattened for the producer's walk over rows, and the
    // descriptor check; set with the tree. An operation reads the row's SQL
    // communication area, a null indicator (FF: on at `next`, past the
    // group), `n` bytes, or a USHORT count and that many bytes.
    struct ScanOp {
        enum Kind : UCHAR { SQLCA, INDICATOR, BYTES, COUNTED } kind;
        UINT32 n;
        UINT32 next;
    };
    std::vector<ScanOp> __scanOps;
    size_t __rowValues = 0; // of the data group, found by flatten
    bool __rowsWithoutBytes;
    void flatten(const iparser::IParser& node, const iparser::IParser* sqlca, size_t& lastTarget);
    // The bytes of the row that begins at `p`, 0 when it runs past `end`;
    // `eod` tells whether its SQL communication area ends the data.
    size_t scanRow(const UCHAR* p, const UCHAR* end, bool& eod) const;
    // Producer: the bytes of a row begun in the blocks scanned so far, and
    // whether the end-of-data row was seen.
    std::vector<UCHAR> __scanCarry;
    bool __scanEnded;
    // The consumer's walk over one row: the row tree with its bindings,
    // flattened in the order the tree reads a row, so that a fetch runs one
    // loop instead of a recursion over the nodes. Made when the values are
    // bound (and again for a new tree while bound). An operation reads the
    // row's SQL communication area, a null indicator (FF: `value` null and on
    // at `n`, past the node), `n` bytes, a USHORT count and that many bytes,
    // a LOB placeholder and its value, or marks a bound group present.
    struct RowOp {
        enum Kind : UCHAR { SQLCA, INDICATOR, FIXED, COUNTED, LOB, EMPTY } kind;
        UINT32 n;
        iresult::IResult* value;
    };
    std::vector<RowOp> __rowOps;
    void planRows();
    void planRow(const iparser::IParser& node, const iparser::IParser* sqlca);
    void readRow(RowReader& rd);
    std::function<void()> __listener;
};

// A block of rows. The constructor appends the payload to the row stream and
// tells from the block's tail whether the server has more rows.
class DRDA_QRYDTA : public IObject {
public:
    // Throws DRDAException unless the frame is a QRYDTA (0x241B).
    DRDA_QRYDTA(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode);
    // 0 when the block completes the end-of-data row (DRDA_ResultSet::scanForEnd), else 1.
    int moredata() const { return __moredata; }

    // True when `payload` ends with the end-of-data row: its last 62 bytes
    // are an SQL communication area with SQLCODE 100, SQLSTATE 02000 and an
    // SQLERRPROC "CSS" plus any version, followed by FF FF (no diagnostics,
    // no data group). The cursor of `payload` moves.
    static bool endsWithEndOfData(types::buffer& payload);

private:
    int __moredata;
};

// The result's column descriptions, appended to the result set's columns.
class DRDA_SQLCINRD : public IObject {
public:
    // The caller has classified the frame: no code point is checked. On a
    // malformed description it throws and the columns stay as they were.
    DRDA_SQLCINRD(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode);
};

// One LOB value the server sent as an EXTDTA object, read on the thread that
// reads the reply and handed to the result set's LOB stream.
class DRDA_EXTDTA : public IObject {
public:
    // Throws DRDAException unless the frame is an EXTDTA (0x146C).
    DRDA_EXTDTA(types::buffer& response, UCHAR encode);
    // The payload, behind its length, goes to the LOB stream of `rs`.
    void appendToResults(DRDA_ResultSet& rs) { rs.appendToExternalData(__objdta); }
};

struct RSL_Set {
    UINT32 rs_locator;
    std::string rs_cursor_name;
    UINT32 rs_rows;
};
typedef std::vector<RSL_Set> RSL_Sets;

// The list of result sets of a CALL.
class DRDA_SQLRSLRD : public IObject {
public:
    // Throws DRDAException unless the frame is an SQLRSLRD (0x240E), and for
    // a list that runs past the object.
    DRDA_SQLRSLRD(types::buffer& response, UCHAR encode);
    USHORT resultsets() const { return __numrslsets; }
    const RSL_Sets& sets() const { return __rslsets; }

private:
    USHORT __numrslsets;
    RSL_Sets __rslsets;
};

} // namespace drda
