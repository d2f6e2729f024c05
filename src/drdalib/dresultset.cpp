#include "drdalib/dresultset.h"

#include <cstring>
#include <new>

#include "drdalib/dexcept.h"
#include "drdalib/dobjects.h"

namespace drda {

namespace {

const USHORT CP_QRYDTA = 0x241B;
const USHORT CP_SQLRSLRD = 0x240E;
const size_t EOD_ROW_SIZE = 62;

void skipVarString(RowReader& rd)
{
    rd.need(2);
    USHORT n = rd.u16();
    rd.need(n);
    rd.skip(n);
}

// A row that continues in a later block.
struct RowIncomplete {};

// The producer's view of the rows: the bytes of a row begun earlier, then
// the block's.
class SpanCursor {
public:
    SpanCursor(const UCHAR* a, size_t na, const UCHAR* b, size_t nb) : __a(a), __na(na), __b(b), __total(na + nb) {}
    size_t pos() const { return __pos; }
    size_t total() const { return __total; }
    void skip(size_t n)
    {
        if (n > __total - __pos)
            throw RowIncomplete();
        __pos += n;
    }
    UCHAR u8()
    {
        skip(1);
        return at(__pos - 1);
    }
    UINT32 uN(size_t n)
    {
        skip(n);
        UINT32 v = 0;
        for (size_t i = __pos - n; i < __pos; ++i)
            v = (v << 8) | at(i);
        return v;
    }

private:
    UCHAR at(size_t i) const { return i < __na ? __a[i] : __b[i - __na]; }

    const UCHAR* __a;
    size_t __na;
    const UCHAR* __b;
    size_t __total;
    size_t __pos = 0;
};

// One row's SQL communication area as the consumer reads it (onGroupListen).
void scanSqlca(SpanCursor& c, bool& eod)
{
    if (c.u8() == FDOConstants::NULL_DATA)
        return;
    INT32 sqlcode = static_cast<INT32>(c.uN(4));
    char sqlstate[5];
    for (char& ch : sqlstate)
        ch = static_cast<char>(c.u8());
    c.skip(8); // SQLERRPROC
    if (c.u8() != FDOConstants::NULL_DATA) {
        c.skip(6 * 4 + 11);
        for (int i = 0; i < 3; ++i)
            c.skip(c.uN(2)); // RDBNAM, SQLERRMC mixed and single-byte
    }
    if (c.u8() != FDOConstants::NULL_DATA)
        throw DRDAException("row SQLCA with a diagnostics group");
    eod = sqlcode == 100 && std::memcmp(sqlstate, "02000", 5) == 0;
}

// The bytes of one node in the current row, as IParser::parse reads them.
void scanNode(const iparser::IParser& node, SpanCursor& c, const iparser::IParser* sqlca, bool& eod)
{
    if (&node == sqlca) {
        scanSqlca(c, eod);
        return;
    }
    if (node.nullable() && c.u8() == FDOConstants::NULL_DATA)
        return;
    for (const iparser::IParser& kid : node.kids())
        scanNode(kid, c, sqlca, eod);
    size_t n;
    switch (iparser::IParser::shapeOf(node.type(), node.ll(), n)) {
    case iparser::IParser::shapeNone: break;
    case iparser::IParser::shapePrefixed: c.skip(c.uN(2)); break;
    default: c.skip(n); break;
    }
}

// The fewest bytes a row of this node can hold.
size_t minimalBytes(const iparser::IParser& node, const iparser::IParser* sqlca)
{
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
      __endFailed(false), __failed(false), __endWait(false), __sqlcaNode(nullptr), __rowsWithoutBytes(false),
      __scanEnded(false)
{
    __finalized = CreateEventHandle(true, false);
    if (!__finalized)
        throw std::bad_alloc();
    const std::function<void()>* listener = &__listener;
    __dta.setListener(listener);
    __ext.setListener(listener);
}

DRDA_ResultSet::~DRDA_ResultSet()
{
    dropBindings();
    CloseHandle(__finalized);
}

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
    __unbound = false;
    __setGroupListener(FDOConstants::SQLCARD_LID, this);
    IParser* data = getLid(FDOConstants::SQLDTAGRP_LID);
    __bindings.reserve(__cols.size());
    for (size_t i = 0; i < __cols.size(); ++i) {
        iresult::IResult* value;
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
        if (data && i <= 0xFFFF)
            data->bindCol(static_cast<USHORT>(i), value);
    }
}

void DRDA_ResultSet::installTree(iparser::IParser& root)
{
    __kids.swap(root.kids());
    __sqlcaNode = getLid(FDOConstants::SQLCARD_LID);
    size_t least = 0;
    for (const IParser& kid : __kids)
        least += minimalBytes(kid, __sqlcaNode);
    __rowsWithoutBytes = !__kids.empty() && least == 0;
    if (!__unbound) {
        // Values made for an earlier tree keep serving their columns.
        __setGroupListener(FDOConstants::SQLCARD_LID, this);
        IParser* data = getLid(FDOConstants::SQLDTAGRP_LID);
        for (size_t i = 0; data && i < __bindings.size() && i <= 0xFFFF; ++i)
            data->bindCol(static_cast<USHORT>(i), __bindings[i]);
    }
}

void DRDA_ResultSet::__clearResultRow()
{
    for (iresult::IResult* r : __bindings)
        r->clear();
}

bool DRDA_ResultSet::fetch()
{
    if (__failed)
        throw DRDAException("the result cannot be read after an earlier failure");
    if (__eod.load())
        return false;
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
    __clearResultRow();
    try {
        RowReader rd(__dta, &__ext);
        IParser::parse(rd);
    } catch (...) {
        __failed = true;
        if (__aborted.load()) {
            __dta.discard();
            __ext.discard();
            DRDARaise::Throw();
        }
        throw;
    }
    if (!__eod.load())
        return true;
    // The end of the data: answer once the statement has finished the query
    // (closed it and, in auto-commit mode, committed). A reader paused for
    // the consumer must see this wait as one, or both would wait for ever.
    __endWait.store(true, std::memory_order_release);
    if (__listener)
        __listener();
    WaitForSingleObject(__finalized, INFINITE);
    __endWait.store(false, std::memory_order_release);
    __clearResultRow();
    if (__endFailed.load() || __aborted.load()) {
        __failed = true;
        throw DRDAException("the query's end failed");
    }
    return false;
}

bool DRDA_ResultSet::onGroupListen(UCHAR groupLid, RowReader& rd)
{
    rd.need(1);
    if (rd.u8() == FDOConstants::NULL_DATA)
        return true; // a data row
    rd.need(4 + 5 + 8);
    INT32 sqlcode = static_cast<INT32>(rd.u32());
    char sqlstate[5];
    rd.bytes(sqlstate, sizeof sqlstate);
    rd.skip(8); // SQLERRPROC
    rd.need(1);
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
    if (sqlcode == 100 && std::memcmp(sqlstate, "02000", 5) == 0)
        __eod.store(true);
    return true;
}

void DRDA_ResultSet::finalize(bool aborted, bool endFailed)
{
    // The flags are written before the events that publish them.
    __aborted.store(aborted);
    __endFailed.store(endFailed);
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
    __dta.reset();
    __ext.reset();
    __cols.clear();
    __kids.clear();
    __descriptor.clear();
    dropBindings();
    __unbound = true;
    __eod = false;
    __aborted = false;
    __endFailed = false;
    __failed = false;
    __endWait = false;
    __sqlcaNode = nullptr;
    __rowsWithoutBytes = false;
    __scanCarry.clear();
    __scanCarry.shrink_to_fit();
    __scanEnded = false;
    ResetEvent(__finalized);
}

bool DRDA_ResultSet::scanForEnd(const types::buffer& payload)
{
    types::buffer& block = const_cast<types::buffer&>(payload);
    if (__kids.empty())
        return DRDA_QRYDTA::endsWithEndOfData(block);
    if (__rowsWithoutBytes)
        throw DRDAException("the query descriptor describes rows without bytes");
    if (__scanEnded)
        return true;
    const size_t carried = __scanCarry.size();
    SpanCursor c(__scanCarry.data(), carried, block.data(), block.size());
    size_t rowStart = 0;
    try {
        while (c.pos() < c.total()) {
            rowStart = c.pos();
            bool eod = false;
            for (const IParser& kid : __kids)
                scanNode(kid, c, __sqlcaNode, eod);
            if (eod) {
                __scanEnded = true;
                __scanCarry.clear();
                return true;
            }
        }
        rowStart = c.pos();
    } catch (const RowIncomplete&) {
    }
    // Keep the row begun at rowStart for the next block.
    if (rowStart >= carried) {
        __scanCarry.assign(block.data() + (rowStart - carried), block.data() + block.size());
    } else {
        __scanCarry.erase(__scanCarry.begin(), __scanCarry.begin() + static_cast<std::ptrdiff_t>(rowStart));
        __scanCarry.insert(__scanCarry.end(), block.data(), block.data() + block.size());
    }
    return false;
}

// ---------------------------------------------------------------------------
// DRDA_QRYDTA

bool DRDA_QRYDTA::endsWithEndOfData(types::buffer& payload)
{
    static const types::buffer pattern = FDOConstants::SQLCAGRP_EOD();
    size_t size = payload.size();
    if (size < EOD_ROW_SIZE)
        return false;
    // The row ends with FF FF (no diagnostics group, no data group); this
    // keeps row data that happens to hold the area's first bytes apart.
    if (payload[size - 1] != FDOConstants::NULL_DATA || payload[size - 2] != FDOConstants::NULL_DATA)
        return false;
    payload.seek(size - EOD_ROW_SIZE);
    if (payload.compare(pattern, FDOConstants::SQLSTATE_EOD_SNIFF_SIZE) != 0)
        return false;
    try {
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
    __moredata = rs.scanForEnd(__objdta) ? 0 : 1;
    __objdta.seek(0);
    rs.appendToDataset(std::move(__objdta));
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
        __objdta.skip(6 * 2);
        __objdta.getVarString();
        types::readVCM_VCS(__objdta);
    }
    USHORT n = __objdta.getUSHORT();
    DRDA_Columns described;
    for (USHORT i = 0; i < n; ++i)
        described.emplace_back(__objdta);
    rs.addColumns(described);
}

// ---------------------------------------------------------------------------
// DRDA_SQLRSLRD

DRDA_SQLRSLRD::DRDA_SQLRSLRD(types::buffer& response, UCHAR encode) : IObject(response, encode), __numrslsets(0)
{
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
    __numrslsets = n;
    __rslsets.swap(sets);
}

} // namespace drda
