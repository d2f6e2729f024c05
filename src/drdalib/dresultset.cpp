/*
 * Reads the rows of a query result. DRDA_ResultSet turns the row layout described by its IParser
 * tree into two flat lists of steps. __rowOps read each column's bytes into the IResult values
 * made by __bindMe, and __scanOps only measure rows, so that each arriving QRYDTA block can be
 * checked for the end-of-data row before it is queued with appendToDataset. fetch reads one row
 * per call; the end is a row SQLCA with SQLCODE 100 and SQLSTATE 02000. fetch then waits on
 * __finalized, which finalize sets, and clear makes the object ready for a new query, putting the
 * current tree aside for takeKeptTree.
 */
#include "drdalib/dresultset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "drdalib/dexcept.h"
#include "drdalib/dobjects.h"

namespace drda {

namespace {

const USHORT CP_QRYDTA = 0x241B;
const USHORT CP_EXTDTA = 0x146C;
const USHORT CP_SQLRSLRD = 0x240E;
// The number of bytes endsWithEndOfData reads back from the end of a block to find the end-of-data
// row.
const size_t EOD_ROW_SIZE = 62;

void skipVarString(RowReader& rd)
{
    // The two-byte length is checked for first, then the whole string, so neither read goes past
    // the row.
    rd.need(2);
    USHORT n = rd.u16();
    rd.need(n);
    rd.skip(n);
}

// The fewest bytes a row of this node can hold.
size_t minimalBytes(const iparser::IParser& node, const iparser::IParser* sqlca)
{
    // A nullable node, or the SQLCA group, can be a single FF byte. Anything else needs its
    // children's minimum plus its own byte count, which shapeOf writes to n.
    if (&node == sqlca || node.nullable())
        return 1; // at least the indicator
    size_t sum = 0;
    for (const iparser::IParser& kid : node.kids())
        sum += minimalBytes(kid, sqlca);
    size_t n;
    iparser::IParser::shapeOf(node.type(), node.ll(), n);
    return sum + n;
}

} // namespace

// ---------------------------------------------------------------------------
// DRDA_ResultSet

DRDA_ResultSet::DRDA_ResultSet()
    : IParser(0, 0, 0, false), __unbound(true), __finalized(nullptr), __eod(false), __aborted(false),
      __endFailed(false), __failed(false), __endWait(false), __rowsWithoutBytes(false), __scanEnded(false)
{
    // finalize sets this event and clear resets it; fetch waits on it once it reaches the end of
    // the data.
    __finalized = CreateEventHandle(true, false);
    if (!__finalized)
        throw std::bad_alloc();
    // Both buffers keep a pointer to the one __listener, so a listener assigned later reaches both
    // of them.
    const std::function<void()>* listener = &__listener;
    __dta.setListener(listener);
    __ext.setListener(listener);
}

DRDA_ResultSet::~DRDA_ResultSet()
{
    dropBindings();
    CloseHandle(__finalized);
}

// Before the first fetch binds the columns, __bindings is empty and every column gives nullptr.
iresult::IResult* DRDA_ResultSet::getColumnResult(int col)
{
    if (col < 0 || static_cast<size_t>(col) >= __bindings.size())
        return nullptr;
    return __bindings[static_cast<size_t>(col)];
}

void DRDA_ResultSet::freeColumnResult(iresult::IResult* result)
{
    delete result; // virtual: destroyed as the class it was made
}

void DRDA_ResultSet::dropBindings()
{
    for (iresult::IResult* r : __bindings)
        freeColumnResult(r);
    __bindings.clear();
}

void DRDA_ResultSet::__setGroupListener(UCHAR lid, IGroupListener* grouplistener)
{
    IParser* node = getLid(lid);
    if (node)
        node->setGroupListener(grouplistener);
}

void DRDA_ResultSet::__bind(UCHAR lid, USHORT colnum, iresult::IResult* bindresult)
{
    IParser* node = getLid(lid);
    if (node)
        node->bindCol(colnum, bindresult);
}

void DRDA_ResultSet::__bindMe()
{
    // Values are made before planRows, because planRow records each node's boundResult in the
    // steps it builds.
    __unbound = false;
    __setGroupListener(FDOConstants::SQLCARD_LID, this);
    IParser* data = getLid(FDOConstants::SQLDTAGRP_LID);
    __bindings.reserve(__cols.size());
    for (size_t i = 0; i < __cols.size(); ++i) {
        iresult::IResult* value;
        // BLOB and CLOB columns, and their N forms, take values that read from the EXTDTA buffer
        // __ext; every other type gets a plain IResult.
        switch (__cols[i].__type) {
        case db2type::BLOB:
        case db2type::CLOB:
            value = new DRDA_LOBResult(__ext);
            break;
        case db2type::NBLOB:
        case db2type::NCLOB:
            value = new DRDA_NLOBResult(__ext);
            break;
        default:
            value = new iresult::IResult(iresult::IResult::resultNull);
            break;
        }
        __bindings.push_back(value);
        // bindCol takes a USHORT, so a column past index 0xFFFF keeps its value in __bindings but
        // has no node bound to it.
        if (data && i <= 0xFFFF)
            data->bindCol(static_cast<USHORT>(i), value);
    }
    planRows();
}

void DRDA_ResultSet::planRows()
{
    __rowOps.clear();
    const IParser* sqlca = getLid(FDOConstants::SQLCARD_LID);
    for (const IParser& kid : __kids)
        planRow(kid, sqlca);
}

void DRDA_ResultSet::planRow(const IParser& node, const IParser* sqlca)
{
    // As IParser::parse reads a row: the listener's group whole, a node's
    // null indicator, its children, its own bytes.
    if (&node == sqlca) {
        __rowOps.push_back({RowOp::SQLCA, 0, nullptr});
        return;
    }
    // The indicator's n is filled in after the children and the node's own step have been added. A
    // null byte then jumps past all of them. For example, a nullable node with two fixed children
    // yields INDICATOR, FIXED, FIXED, and n = 3.
    size_t indicator = SIZE_MAX;
    if (node.nullable()) {
        indicator = __rowOps.size();
        __rowOps.push_back({RowOp::INDICATOR, 0, node.boundResult()});
    }
    for (const IParser& kid : node.kids())
        planRow(kid, sqlca);
    size_t n;
    switch (IParser::shapeOf(node.type(), node.ll(), n)) {
    case IParser::shapeNone:
        // A node with no bytes gets a step only when a value is bound to it, and that step just
        // marks the value empty. EMPTY in readRow relies on this.
        if (node.boundResult())
            __rowOps.push_back({RowOp::EMPTY, 0, node.boundResult()});
        break;
    case IParser::shapePrefixed: __rowOps.push_back({RowOp::COUNTED, 0, node.boundResult()}); break;
    case IParser::shapeLob: __rowOps.push_back({RowOp::LOB, 0, node.boundResult()}); break;
    case IParser::shapeFixed: __rowOps.push_back({RowOp::FIXED, static_cast<UINT32>(n), node.boundResult()}); break;
    }
    if (indicator != SIZE_MAX)
        __rowOps[indicator].n = static_cast<UINT32>(__rowOps.size());
}

void DRDA_ResultSet::readRow(RowReader& rd)
{
    // Each step calls need before it reads, so a row that ends early stops at that step.
    const RowOp* const ops = __rowOps.data();
    const size_t count = __rowOps.size();
    for (size_t i = 0; i < count;) {
        const RowOp& op = ops[i];
        switch (op.kind) {
        case RowOp::FIXED:
            rd.need(op.n);
            if (op.value)
                op.value->assign(rd, op.n);
            else
                rd.skip(op.n);
            ++i;
            break;
        case RowOp::COUNTED: {
            rd.need(2);
            const size_t n = rd.u16();
            rd.need(n);
            if (op.value)
                op.value->assign(rd, n);
            else
                rd.skip(n);
            ++i;
            break;
        }
        case RowOp::INDICATOR:
            rd.need(1);
            if (rd.u8() == FDOConstants::NULL_DATA) {
                // Neither the children's bytes nor the node's own are in the row.
                if (op.value)
                    op.value->setNull(true);
                // Skips the children's steps and the node's own step, as planned in planRow.
                i = op.n;
            } else {
                ++i;
            }
            break;
        case RowOp::SQLCA:
            // This may set __eod; fetch checks that flag after the whole row has been read.
            onGroupListen(FDOConstants::SQLCARD_LID, rd);
            ++i;
            break;
        case RowOp::LOB:
            IParser::readLob(rd, op.value);
            ++i;
            break;
        case RowOp::EMPTY:
            op.value->setEmpty();
            ++i;
            break;
        }
    }
}

void DRDA_ResultSet::installTree(iparser::IParser& root)
{
    // The root is left holding this object's previous kids.
    __kids.swap(root.kids());
    const IParser* sqlca = getLid(FDOConstants::SQLCARD_LID);
    size_t least = 0;
    for (const IParser& kid : __kids)
        least += minimalBytes(kid, sqlca);
    // A layout whose rows may take no bytes is refused by fetch and scanForEnd. Such a row would
    // never advance the reader, and scanRow could not tell it apart from an incomplete row.
    __rowsWithoutBytes = !__kids.empty() && least == 0;
    __scanOps.clear();
    __rowValues = SIZE_MAX;
    size_t lastTarget = 0;
    for (const IParser& kid : __kids)
        flatten(kid, sqlca, lastTarget);
    // __rowValues is the child count of the first SQLDTAGRP node, in the order flatten visits
    // nodes, or 0 when there is none.
    if (__rowValues == SIZE_MAX)
        __rowValues = 0;
    // Once values are bound, the new tree is bound to the same values and the read steps are
    // planned again.
    if (!__unbound) {
        // Values made for an earlier tree keep serving their columns.
        __setGroupListener(FDOConstants::SQLCARD_LID, this);
        IParser* data = getLid(FDOConstants::SQLDTAGRP_LID);
        for (size_t i = 0; data && i < __bindings.size() && i <= 0xFFFF; ++i)
            data->bindCol(static_cast<USHORT>(i), __bindings[i]);
        planRows();
    }
}

bool DRDA_ResultSet::takeKeptTree(const UCHAR* bytes, size_t n, std::vector<iparser::IParser>& kids)
{
    // A kept tree is reused only when the new descriptor's bytes are exactly the ones it was built
    // from.
    if (__keptKids.empty() || n == 0 || __keptDescriptor.size() != n ||
        std::memcmp(__keptDescriptor.data(), bytes, n) != 0)
        return false;
    kids.swap(__keptKids);
    __keptKids.clear();
    for (IParser& kid : kids)
        kid.unbindAll(); // the values it was bound to are gone
    return true;
}

void DRDA_ResultSet::__clearResultRow()
{
    for (iresult::IResult* r : __bindings)
        r->clear();
}

bool DRDA_ResultSet::fetch()
{
    // __failed stays set until clear, so every later call throws.
    if (__failed)
        throw DRDAException("the result cannot be read after an earlier failure");
    if (__eod.load())
        return false;
    // An abort reported by finalize takes the place of any further row; the queued bytes are
    // thrown away before the stored error is raised.
    if (__aborted.load()) {
        // The read stopped on an error: rows not yet fetched are dropped.
        __failed = true;
        __dta.discard();
        __ext.discard();
        DRDARaise::Throw();
    }
    if (__kids.empty())
        return false; // no row layout: nothing to parse, no row to report
    if (__rowsWithoutBytes) {
        __failed = true;
        throw DRDAException("the query descriptor describes rows without bytes");
    }
    if (__unbound)
        __bindMe();
    // Values are cleared first, so a column the row does not reach keeps nothing from the row
    // before.
    __clearResultRow();
    try {
        RowReader rd(__dta, &__ext);
        readRow(rd);
    } catch (...) {
        __failed = true;
        // When the query was aborted, the abort's error is raised instead of the read error.
        if (__aborted.load()) {
            __dta.discard();
            __ext.discard();
            DRDARaise::Throw();
        }
        throw;
    }
    // When __eod is set, the row just read was the end-of-data SQLCA, not a row of data.
    if (!__eod.load())
        return true;
    // The end of the data: answer once the statement has finished the query
    // (closed it and, in auto-commit mode, committed). A reader paused for
    // the consumer must see this wait as one, or both would wait for ever.
    __endWait.store(true, std::memory_order_release);
    // The listener is called to wake a reader that may be paused waiting for the consumer.
    if (__listener)
        __listener();
    WaitForSingleObject(__finalized, INFINITE);
    __endWait.store(false, std::memory_order_release);
    __clearResultRow();
    // finalize stores these flags before it sets the event, so they are current once the wait
    // returns.
    if (__endFailed.load() || __aborted.load()) {
        __failed = true;
        throw DRDAException("the query's end failed");
    }
    return false;
}

bool DRDA_ResultSet::onGroupListen(UCHAR groupLid, RowReader& rd)
{
    rd.need(1);
    // An FF first byte means a null SQLCA, so the row carries data. Otherwise the byte is the
    // area's own indicator, followed by SQLCODE (4 bytes), SQLSTATE (5) and SQLERRPROC (8).
    if (rd.u8() == FDOConstants::NULL_DATA)
        return true; // a data row
    rd.need(4 + 5 + 8);
    INT32 sqlcode = static_cast<INT32>(rd.u32());
    char sqlstate[5];
    rd.bytes(sqlstate, sizeof sqlstate);
    rd.skip(8); // SQLERRPROC
    rd.need(1);
    // The error group is optional. When present, it holds six 4-byte SQLERRD values, 11 SQLWARN
    // bytes and three length-prefixed strings.
    if (rd.u8() != FDOConstants::NULL_DATA) {
        rd.need(6 * 4 + 11);
        rd.skip(6 * 4 + 11); // SQLERRD1-6, SQLWARN
        skipVarString(rd);   // RDBNAM
        skipVarString(rd);   // SQLERRMC, mixed
        skipVarString(rd);   // SQLERRMC, single-byte
    }
    rd.need(1);
    if (rd.u8() != FDOConstants::NULL_DATA)
        throw DRDAException("row SQLCA with a diagnostics group");
    // Only SQLCODE 100 together with SQLSTATE 02000 ends the data; any other SQLCA is read and
    // passed over.
    if (sqlcode == 100 && std::memcmp(sqlstate, "02000", 5) == 0)
        __eod.store(true);
    return true;
}

void DRDA_ResultSet::finalize(bool aborted, bool endFailed)
{
    // The flags are written before the events that publish them.
    __aborted.store(aborted);
    __endFailed.store(endFailed);
    // On an abort, data not yet consumed is dropped before the buffers are closed.
    if (aborted) {
        __dta.dropPending();
        __ext.dropPending();
    }
    __dta.close();
    __ext.close();
    SetEvent(__finalized);
}

void DRDA_ResultSet::clear()
{
    // Bindings are dropped after the tree is put aside; takeKeptTree unbinds the kept tree before
    // it is used again.
    __dta.reset();
    __ext.reset();
    __cols.clear();
    // Only a non-empty tree replaces the kept one. Clearing an object that has no tree leaves the
    // earlier kept tree and descriptor in place.
    if (!__kids.empty()) {
        // Put aside with its bytes, the storages of the two descriptor
        // buffers trading places.
        __keptKids.swap(__kids);
        types::buffer spare(std::move(__keptDescriptor));
        __keptDescriptor = std::move(__descriptor);
        __descriptor = std::move(spare);
    }
    __kids.clear();
    __descriptor.clear();
    dropBindings();
    __unbound = true;
    __eod = false;
    __aborted = false;
    __endFailed = false;
    __failed = false;
    __endWait = false;
    __scanOps.clear();
    __rowOps.clear();
    __rowValues = 0;
    __rowsWithoutBytes = false;
    __scanCarry.clear();
    __scanCarry.shrink_to_fit();
    __scanEnded = false;
    // The event is reset last, so fetch for the next query waits again.
    ResetEvent(__finalized);
}

void DRDA_ResultSet::flatten(const IParser& node, const IParser* sqlca, size_t& lastTarget)
{
    // The order in which IParser::parse reads a row: the listener's group,
    // a node's null indicator, its children, its own bytes.
    if (&node == sqlca) {
        __scanOps.push_back({ScanOp::SQLCA, 0, 0});
        return;
    }
    // Only the first SQLDTAGRP node found counts; later ones leave __rowValues as it is.
    if (node.lid() == FDOConstants::SQLDTAGRP_LID && __rowValues == SIZE_MAX)
        __rowValues = node.kids().size(); // the group the values are bound to
    size_t indicator = SIZE_MAX;
    if (node.nullable()) {
        indicator = __scanOps.size();
        __scanOps.push_back({ScanOp::INDICATOR, 0, 0});
    }
    for (const IParser& kid : node.kids())
        flatten(kid, sqlca, lastTarget);
    size_t n;
    switch (IParser::shapeOf(node.type(), node.ll(), n)) {
    case IParser::shapeNone: break;
    case IParser::shapePrefixed: __scanOps.push_back({ScanOp::COUNTED, 0, 0}); break;
    // Fixed and LOB nodes both become BYTES steps sized by shapeOf.
    default:
        // Fixed counts in a row join, unless a null group's end lies between.
        if (!__scanOps.empty() && __scanOps.back().kind == ScanOp::BYTES && __scanOps.size() - 1 >= lastTarget &&
            __scanOps.back().n + n <= 0xFFFFFFFFu)
            __scanOps.back().n += static_cast<UINT32>(n);
        else
            __scanOps.push_back({ScanOp::BYTES, static_cast<UINT32>(n), 0});
        break;
    }
    if (indicator != SIZE_MAX) {
        lastTarget = __scanOps.size();
        __scanOps[indicator].next = static_cast<UINT32>(lastTarget);
    }
}

namespace {

// Steps `p` over a value with a two-byte length before it; false when the
// value does not end before `end`.
inline bool skipCounted(const UCHAR*& p, const UCHAR* end)
{
    if (end - p < 2)
        return false;
    // The length is big-endian. It is compared with the bytes left after the length field, so p +
    // len is never formed past end.
    const size_t len = static_cast<size_t>(p[0] << 8 | p[1]);
    if (static_cast<size_t>(end - p) - 2 < len)
        return false;
    p += 2 + len;
    return true;
}

} // namespace

size_t DRDA_ResultSet::scanRow(const UCHAR* p, const UCHAR* end, bool& eod) const
{
    const UCHAR* const start = p;
    // Returns the byte length of one whole row starting at p, or 0 when the row does not end
    // before end. eod reports whether the row is the end-of-data SQLCA.
    eod = false;
    const size_t count = __scanOps.size();
    for (size_t i = 0; i < count;) {
        const ScanOp& op = __scanOps[i];
        switch (op.kind) {
        case ScanOp::BYTES:
            if (static_cast<size_t>(end - p) < op.n)
                return 0;
            p += op.n;
            ++i;
            break;
        case ScanOp::INDICATOR:
            if (p == end)
                return 0;
            i = *p++ == FDOConstants::NULL_DATA ? op.next : i + 1;
            break;
        case ScanOp::COUNTED:
            if (!skipCounted(p, end))
                return 0;
            ++i;
            break;
        case ScanOp::SQLCA: {
            // As onGroupListen reads it: FF alone, or the whole area.
            if (p == end)
                return 0;
            if (*p == FDOConstants::NULL_DATA) {
                ++p;
                ++i;
                break;
            }
            // 19 bytes are the area's indicator, SQLCODE, SQLSTATE, SQLERRPROC and the error
            // group's indicator at p[18].
            if (end - p < 1 + 4 + 5 + 8 + 1)
                return 0;
            const INT32 sqlcode = static_cast<INT32>(static_cast<UINT32>(p[1]) << 24 | static_cast<UINT32>(p[2]) << 16 |
                                                     static_cast<UINT32>(p[3]) << 8 | p[4]);
            const bool endOfData = sqlcode == 100 && std::memcmp(p + 5, "02000", 5) == 0;
            const UCHAR group = p[18];
            p += 19;
            if (group != FDOConstants::NULL_DATA) {
                if (static_cast<size_t>(end - p) < 6 * 4 + 11)
                    return 0;
                p += 6 * 4 + 11;
                for (int k = 0; k < 3; ++k) // RDBNAM, SQLERRMC mixed and single-byte
                    if (!skipCounted(p, end))
                        return 0;
            }
            if (p == end)
                return 0;
            // Throws as onGroupListen does, so a layout that one of them rejects is rejected by
            // both.
            if (*p++ != FDOConstants::NULL_DATA)
                throw DRDAException("row SQLCA with a diagnostics group");
            eod = eod || endOfData;
            ++i;
            break;
        }
        }
    }
    return static_cast<size_t>(p - start);
}

bool DRDA_ResultSet::scanForEnd(const types::buffer& payload)
{
    types::buffer& block = const_cast<types::buffer&>(payload);
    // Without a row layout, only the block's tail is compared with the end-of-data row.
    if (__kids.empty())
        return DRDA_QRYDTA::endsWithEndOfData(block);
    if (__rowsWithoutBytes)
        throw DRDAException("the query descriptor describes rows without bytes");
    // Once the end has been found, later blocks are not scanned.
    if (__scanEnded)
        return true;
    const UCHAR* const data = block.data();
    const size_t size = block.size();
    size_t at = 0; // the block's first byte not yet judged
    bool eod = false;
    if (!__scanCarry.empty()) {
        // The row begun in an earlier block, completed from this one: first
        // with the block's head, the whole block when the row runs longer.
        const size_t carried = __scanCarry.size();
        // The carried row is first completed from at most 64 KiB of the new block, so a large
        // block is not copied whole for a short row. Only when the row runs past that is the whole
        // block appended.
        size_t take = std::min<size_t>(size, 65536);
        for (;;) {
            __scanCarry.insert(__scanCarry.end(), data, data + take);
            const size_t r = scanRow(__scanCarry.data(), __scanCarry.data() + __scanCarry.size(), eod);
            if (r != 0) {
                // at counts the bytes of this block that finished the carried row. For example, 10
                // carried bytes and a 25-byte row give at = 15.
                at = r > carried ? r - carried : 0;
                break;
            }
            __scanCarry.resize(carried);
            // Even the whole block does not finish the row, so all of it is kept for the next
            // block.
            if (take == size) {
                __scanCarry.insert(__scanCarry.end(), data, data + size);
                return false;
            }
            take = size;
        }
        __scanCarry.clear();
        if (eod) {
            __scanEnded = true;
            return true;
        }
    }
    while (at < size) {
        const size_t r = scanRow(data + at, data + size, eod);
        if (r == 0) {
            // An incomplete last row is kept to be finished from the next block.
            __scanCarry.assign(data + at, data + size);
            return false;
        }
        if (eod) {
            __scanEnded = true;
            return true;
        }
        at += r;
    }
    return false;
}

// ---------------------------------------------------------------------------
// DRDA_QRYDTA

bool DRDA_QRYDTA::endsWithEndOfData(types::buffer& payload)
{
    // The pattern's first SQLSTATE_EOD_SNIFF_SIZE bytes are compared before the area is parsed.
    static const types::buffer pattern = FDOConstants::SQLCAGRP_EOD();
    size_t size = payload.size();
    if (size < EOD_ROW_SIZE)
        return false;
    // The row ends with FF FF (no diagnostics group, no data group); this
    // keeps row data that happens to hold the area's first bytes apart.
    if (payload[size - 1] != FDOConstants::NULL_DATA || payload[size - 2] != FDOConstants::NULL_DATA)
        return false;
    // This moves the payload's cursor; the QRYDTA constructor seeks back to 0 afterwards.
    payload.seek(size - EOD_ROW_SIZE);
    if (payload.compare(pattern, FDOConstants::SQLSTATE_EOD_SNIFF_SIZE) != 0)
        return false;
    try {
        // An area that does not parse means no end-of-data row, not an error.
        DRDA_SQLCAGRP sqlca(payload);
        return sqlca.sqlCode() == 100 && sqlca.sqlState() == "02000";
    } catch (const DRDAException&) {
        return false;
    }
}

DRDA_QRYDTA::DRDA_QRYDTA(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode)
    : IObject(response, encode), __moredata(1)
{
    if (__codepoint != CP_QRYDTA)
        throw DRDAException("QRYDTA expected");
    // The block is scanned before it is moved into the result set. __moredata is 0 once the
    // end-of-data row has been seen in this block or an earlier one.
    __moredata = rs.scanForEnd(__objdta) ? 0 : 1;
    __objdta.seek(0);
    rs.appendToDataset(std::move(__objdta));
}

DRDA_EXTDTA::DRDA_EXTDTA(types::buffer& response, UCHAR encode) : IObject(response, encode)
{
    if (__codepoint != CP_EXTDTA)
        throw DRDAException("EXTDTA expected");
}

// ---------------------------------------------------------------------------
// DRDA_SQLCINRD

DRDA_SQLCINRD::DRDA_SQLCINRD(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode)
    : IObject(response, encode)
{
    // The statement description group (null, or hold, return, scroll,
    // sensitivity, fetch and key type, database name, schema), then the
    // column count and the descriptions.
    if (__objdta.getUCHAR() != FDOConstants::NULL_DATA) {
        // Skips six two-byte fields, then the database name and the schema.
        __objdta.skip(6 * 2);
        __objdta.getVarString();
        types::readVCM_VCS(__objdta);
    }
    USHORT n = __objdta.getUSHORT();
    // The descriptions are collected locally and passed to addColumns only once all of them have
    // been read. A malformed description throws from DRDA_Column and leaves rs without any of
    // them.
    DRDA_Columns described;
    for (USHORT i = 0; i < n; ++i)
        described.emplace_back(__objdta);
    rs.addColumns(described);
}

// ---------------------------------------------------------------------------
// DRDA_SQLRSLRD

DRDA_SQLRSLRD::DRDA_SQLRSLRD(types::buffer& response, UCHAR encode) : IObject(response, encode), __numrslsets(0)
{
    // Unlike DRDA_SQLCINRD, this reader checks its code point.
    if (__codepoint != CP_SQLRSLRD)
        throw DRDAException("SQLRSLRD expected");
    USHORT n = __objdta.getUSHORT();
    RSL_Sets sets;
    for (USHORT i = 0; i < n; ++i) {
        RSL_Set s;
        s.rs_locator = __objdta.getULONG();
        s.rs_cursor_name = types::readVCM_VCS(__objdta);
        s.rs_rows = __objdta.getULONG();
        sets.push_back(std::move(s));
    }
    // The count and the sets are stored only after every set has been read, so a throw leaves both
    // as they were.
    __numrslsets = n;
    __rslsets.swap(sets);
}

} // namespace drda
