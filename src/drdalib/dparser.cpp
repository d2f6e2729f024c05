/*
 * Turns FD:OCA descriptors into a tree of row parsers and reads row values through that tree.
 * FDO_TRIPLET reads the entries of one triplet. DescriptorReader places those triplets after the
 * process-wide environment triplets and resolves each entry's local id into nested IParser nodes.
 * DRDA_QRYDSC appends each QRYDSC object to the result set's descriptor and installs a tree for
 * all of it, taken from the result set, from a small process-wide cache, or from a fresh build. At
 * fetch time IParser::parse walks the tree over a RowReader, filling any bound IResult, and pulls
 * LOB values from the LOB stream. Malformed input throws DRDAException.
 */
#include "drdalib/dparser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>

#include "drdalib/dexcept.h"
#include "drdalib/dobjects.h"
#include "drdalib/dresultset.h"

namespace drda {

namespace {

[[noreturn]] void malformed(const char* what)
{
    throw DRDAException(what);
}

// Only RLO, GDA and NGDA triplets supply entries to the row tree. Continuation triplets are
// handled separately by their caller.
bool isGroupType(UCHAR tt)
{
    return tt == FDOConstants::RLO_TRIPLET_TYPE || tt == FDOConstants::GDA_TRIPLET_TYPE ||
           tt == FDOConstants::NGDA_TRIPLET_TYPE;
}

} // namespace

// ---------------------------------------------------------------------------
// Triplets

FDO_TRIPLET::FDO_TRIPLET(types::buffer& dta) : __tt(0), __id(0), __l(0)
{
    // The header is the length (which counts these 3 header bytes), the type and the local id. A
    // length of 3 is an empty triplet. Lengths 4 and 5 are refused. A longer length that is not a
    // whole number of 3-byte entries is accepted, and its leftover bytes are skipped in
    // continue_triplet.
    if (dta.remaining() < 3)
        malformed("descriptor triplet header runs past the descriptor");
    __l = dta.getUCHAR();
    __tt = dta.getUCHAR();
    __id = dta.getUCHAR();
    if (__l < 3 || __l == 4 || __l == 5)
        malformed("descriptor triplet with an invalid length");
    if (static_cast<size_t>(__l - 3) > dta.remaining())
        malformed("descriptor triplet runs past the descriptor");
    // The CPT body is left unread here. readTriplets hands it to continue_triplet of the triplet
    // being continued, which reads the body as entries of that triplet's type.
    if (__tt == FDOConstants::CPT_TRIPLET_TYPE)
        return; // its entries belong to the triplet it continues
    if (!isGroupType(__tt)) {
        dta.skip(__l - 3u); // MDD, SDA and other types: no entries of ours
        return;
    }
    continue_triplet(*this, dta);
}

// Reads the body announced by `cpt_trip` as entries of this triplet's own type and appends them. A
// group triplet passes itself; a continuation passes the CPT triplet. Example: length 12 gives a
// body of 9, which is three entries; length 13 gives three entries and 1 skipped byte.
void FDO_TRIPLET::continue_triplet(FDO_TRIPLET& cpt_trip, types::buffer& dta)
{
    __l = cpt_trip.__l;
    if (__l < 6)
        return;
    size_t body = __l - 3u;
    if (body > dta.remaining())
        malformed("descriptor triplet runs past the descriptor");
    size_t n = body / 3;
    __triplets.reserve(__triplets.size() + n);
    for (size_t i = 0; i < n; ++i) {
        _TRIPLET e;
        // An RLO entry holds local id, count and repetition. A GDA or NGDA entry holds a type byte
        // and a USHORT length.
        if (__tt == FDOConstants::RLO_TRIPLET_TYPE) {
            e.rlo.rlo_llid = dta.getUCHAR();
            e.rlo.rlo_count = dta.getUCHAR();
            e.rlo.rlo_repetition = dta.getUCHAR();
        } else {
            e.gda.gda_type = dta.getUCHAR();
            e.gda.gda_size = dta.getUSHORT();
        }
        __triplets.push_back(e);
    }
    dta.skip(body - 3 * n); // a length that is no whole number of entries
}

bool FDO_TRIPLET::known() const
{
    return isGroupType(__tt) || __tt == FDOConstants::CPT_TRIPLET_TYPE;
}

// ---------------------------------------------------------------------------
// Values

namespace iresult {

// Starts as null with no storage; the first assignment allocates through reserve().
IResult::IResult(UCHAR type) : __isNull(true), __ptr(nullptr), __len(0), __cap(0), __type(type) {}

IResult::~IResult()
{
    std::free(__ptr);
}

// Grows to at least `n`, to double the old capacity, and to at least 64 bytes. Example: capacity 0
// asked for 10 becomes 64; capacity 64 asked for 100 becomes 128, or 300 if asked for 300. If
// realloc fails, the old block and capacity stay and bad_alloc is thrown.
unsigned char* IResult::reserve(size_t n)
{
    if (n > __cap) {
        size_t cap = std::max(n, std::max(__cap * 2, size_t(64)));
        unsigned char* p = static_cast<unsigned char*>(std::realloc(__ptr, cap));
        if (!p)
            throw std::bad_alloc();
        __ptr = p;
        __cap = cap;
    }
    return __ptr;
}

void IResult::clear()
{
    // The storage is kept, so the next row reuses it without allocating.
    __isNull = true;
    __len = 0;
}

void IResult::put(types::buffer& src, USHORT ll)
{
    // At least one byte is reserved, so a zero-length value still has a non-null buffer.
    unsigned char* p = reserve(ll == 0 ? 1 : ll);
    src.getBytes(p, ll);
    __len = ll;
    __isNull = false;
}

void* IResult::getBuffer()
{
    return __ptr;
}

size_t IResult::getLength()
{
    return __len;
}

void IResult::assign(RowReader& rd, size_t n)
{
    unsigned char* p = reserve(n == 0 ? 1 : n);
    rd.bytes(p, n);
    __len = n;
    __isNull = false;
}

void IResult::assign(const void* bytes, size_t n)
{
    unsigned char* p = reserve(n == 0 ? 1 : n);
    // With nothing to copy, `bytes` is never touched.
    if (n > 0)
        std::memcpy(p, bytes, n);
    __len = n;
    __isNull = false;
}

void IResult::takeLob(extdata& lobs)
{
    // Exactly the `m` bytes that beginValue announces are taken from the stream.
    UINT32 m = lobs.beginValue();
    unsigned char* p = reserve(m == 0 ? 1 : m);
    lobs.getBytes(p, m);
    __len = m;
    __isNull = false;
}

} // namespace iresult

DRDA_LOBResult::DRDA_LOBResult(extdata& ext) : IResult(resultLOB), __extdta(ext) {}

void DRDA_LOBResult::put(types::buffer& src, USHORT ll)
{
    // An empty LOB travels as the placeholder 0 and has no LOB-stream value.
    if (src.getULONG() == 0)
        setEmpty();
    else
        takeLob(__extdta);
}

DRDA_NLOBResult::DRDA_NLOBResult(extdata& ext) : DRDA_LOBResult(ext) {}

// A nullable LOB's stream value starts with a one-byte indicator, and that byte is counted in `m`.
// Example: with m = 5 and indicator 00 there are 4 value bytes. With indicator FF, the other 4
// bytes are skipped and the value is null. With m = 0 there is no indicator byte, so the value is
// refused.
void DRDA_NLOBResult::takeLob(extdata& lobs)
{
    UINT32 m = lobs.beginValue();
    if (m == 0)
        throw DRDAException("nullable LOB value without its null indicator");
    UCHAR indicator = lobs.getUCHAR();
    if (indicator == FDOConstants::NULL_DATA) {
        lobs.skip(m - 1);
        __isNull = true;
        __len = 0;
        return;
    }
    // Reserves `m` rather than m - 1, so an empty value (m = 1) still gets a non-null buffer.
    unsigned char* p = reserve(m);
    lobs.getBytes(p, m - 1);
    __len = m - 1;
    __isNull = false;
}

// ---------------------------------------------------------------------------
// Row tree

namespace iparser {

IParser::IParser(UCHAR lid, UCHAR type, USHORT ll, bool isNullable)
    : __lid(lid), __type(type), __ll(ll), __isNullable(isNullable), __bindresult(nullptr), __grouplistener(nullptr)
{
}

void IParser::addChild(IParser& kid)
{
    // Stores a copy, so later changes to `kid` do not reach the tree.
    __kids.push_back(kid);
}

IParser* IParser::getLid(UCHAR lid)
{
    // Depth first: the node is tested before its children, and the first match wins.
    if (__lid == lid)
        return this;
    for (IParser& kid : __kids) {
        IParser* found = kid.getLid(lid);
        if (found)
            return found;
    }
    return nullptr;
}

void IParser::bindCol(USHORT colnum, iresult::IResult* bindresult)
{
    // `colnum` counts this node's direct children from 0. A column outside that range is ignored.
    if (colnum < __kids.size())
        __kids[colnum].__bind(bindresult);
}

void IParser::unbindAll()
{
    __bindresult = nullptr;
    __grouplistener = nullptr;
    for (IParser& kid : __kids)
        kid.unbindAll();
}

size_t IParser::nodeCount() const
{
    size_t n = 1;
    for (const IParser& kid : __kids)
        n += kid.nodeCount();
    return n;
}

// Types whose value carries a 2-byte length ahead of its bytes. shapeOf and parse both rely on
// this list.
bool IParser::isLengthPrefixed(UCHAR type)
{
    return (type >= 0x28 && type <= 0x2B) || (type >= 0x32 && type <= 0x35) || type == 0x3E || type == 0x3F ||
           type == 0x50 || type == 0x51;
}

// Reports a value's layout without reading it. `n` is the fixed byte count, the width of the
// length prefix, or the 4-byte LOB placeholder. Example for the packed-decimal types: ll 0x0702
// (precision 7) gives 7 / 2 + 1 = 4 bytes. shapeOf must stay in step with parse().
IParser::Shape IParser::shapeOf(UCHAR type, USHORT ll, size_t& n)
{
    // The byte counts of parse() below.
    switch (type) {
    case 0x00:
    case FDOConstants::RLO_TRIPLET_TYPE:
    case FDOConstants::GDA_TRIPLET_TYPE:
    case FDOConstants::NGDA_TRIPLET_TYPE: n = 0; return shapeNone;
    case 0x02:
    case 0x03: n = 4; return shapeFixed;
    case 0x04:
    case 0x05: n = 2; return shapeFixed;
    case 0x16:
    case 0x17: n = 8; return shapeFixed;
    case 0x0E:
    case 0x0F: n = static_cast<size_t>(ll >> 8) / 2 + 1; return shapeFixed;
    default: break;
    }
    if (isLob(type)) {
        n = 4;
        return shapeLob;
    }
    if (isLengthPrefixed(type)) {
        n = 2;
        return shapePrefixed;
    }
    n = ll;
    return shapeFixed;
}

bool IParser::isLob(UCHAR type)
{
    return type == 0xC8 || type == 0xC9 || type == 0xCE || type == 0xCF;
}

void IParser::parse(RowReader& rd)
{
    // A group listener that answers true has taken this node's bytes itself, so nothing more is
    // read here.
    if (__grouplistener && __grouplistener->onGroupListen(__lid, rd))
        return;
    if (__isNullable) {
        rd.need(1);
        // Any indicator other than FF means the value follows.
        if (rd.u8() == FDOConstants::NULL_DATA) {
            // Neither the children's bytes nor the node's own are in the row.
            if (__bindresult)
                __bindresult->setNull(true);
            return;
        }
    }
    // Children's bytes come before the node's own bytes in the row. Group types have no bytes of
    // their own.
    for (IParser& kid : __kids)
        kid.parse(rd);

    size_t n;
    switch (__type) {
    case 0x00:
    case FDOConstants::RLO_TRIPLET_TYPE:
    case FDOConstants::GDA_TRIPLET_TYPE:
    case FDOConstants::NGDA_TRIPLET_TYPE:
        if (__bindresult)
            __bindresult->setEmpty();
        return;
    case 0x02:
    case 0x03:
        n = 4;
        break;
    case 0x04:
    case 0x05:
        n = 2;
        break;
    case 0x16:
    case 0x17:
        n = 8;
        break;
    case 0x0E:
    case 0x0F:
        n = static_cast<size_t>(__ll >> 8) / 2 + 1; // packed decimal of that precision
        break;
    case 0xC8:
    case 0xC9:
    case 0xCE:
    case 0xCF:
        readLob(rd, __bindresult);
        return;
    default:
        if (isLengthPrefixed(__type)) {
            rd.need(2);
            n = rd.u16();
        } else {
            n = __ll;
        }
        break;
    }
    // Unbound values are still stepped over, so the next column starts at the right byte.
    rd.need(n);
    if (__bindresult)
        __bindresult->assign(rd, n);
    else
        rd.skip(n);
}

void IParser::readLob(RowReader& rd, iresult::IResult* value)
{
    rd.need(4);
    // The placeholder: 0 for an empty value, which has no LOB-stream value;
    // anything else stands for the next value of the LOB stream.
    if (rd.u32() == 0) {
        if (value)
            value->setEmpty();
        return;
    }
    extdata& lobs = rd.lobs();
    rd.release(); // the LOB stream may have to wait for its producer
    if (value) {
        value->takeLob(lobs);
    } else {
        // An unbound LOB still consumes its stream value. Without this, later LOB placeholders
        // would be paired with the wrong stream values.
        UINT32 m = lobs.beginValue();
        lobs.skip(m);
    }
    rd.reacquire();
}

} // namespace iparser

// ---------------------------------------------------------------------------
// Descriptors

namespace {

// The environment descriptor's triplets, read once for the process: every
// query descriptor is read after them.
const FDO_TRIPLETS& environmentTriplets()
{
    // Initialized on the first call, with the language running the lambda once even under
    // concurrent calls. The default reader has no environment to put in front of these triplets.
    static const FDO_TRIPLETS env = [] {
        DescriptorReader reader;
        types::buffer bytes = FDOConstants::ALL_EDU_DESC();
        reader.readTriplets(bytes);
        return reader.triplets();
    }();
    return env;
}

} // namespace

// Has no environment, as needed when reading the environment descriptor itself.
DescriptorReader::DescriptorReader() : __env(nullptr), __envHeld(0), __envCount(0), __nodes(0), __depth(0) {}

// The environment's triplets are shared, not copied. __envCount keeps their number, and buildInto
// compares it with count() to tell whether the descriptor added any triplets.
DescriptorReader::DescriptorReader(types::buffer& descriptor)
    : __env(&environmentTriplets()), __envHeld(__env->size()), __envCount(__envHeld), __nodes(0), __depth(0)
{
    // Reads from the first byte, whatever the cursor was.
    descriptor.seek(0);
    readTriplets(descriptor);
}

void DescriptorReader::readTriplets(types::buffer& dta)
{
    while (!dta.eof()) {
        FDO_TRIPLET t(dta);
        // A continuation extends the newest kept triplet. Types that are not known, such as MDD
        // and SDA, are dropped and never continued.
        if (t.__tt == FDOConstants::CPT_TRIPLET_TYPE) {
            if (count() == 0)
                malformed("descriptor continuation without a triplet to continue");
            if (__fdo_triplets.empty()) {
                // It continues the environment's last triplet: this list
                // takes its own copy of the environment's.
                __fdo_triplets.assign(__env->begin(), __env->end());
                // The copied triplets now stand in for the shared environment list.
                __env = nullptr;
                __envHeld = 0;
            }
            __fdo_triplets.back().continue_triplet(t, dta);
        } else if (t.known()) {
            __fdo_triplets.push_back(std::move(t));
        }
    }
}

int DescriptorReader::findLId(UCHAR lid, int idx)
{
    // Searches backwards from `idx`, clamped to the last triplet, so the newest triplet with that
    // local id wins. Answers -1 when there is none.
    if (idx >= static_cast<int>(count()))
        idx = static_cast<int>(count()) - 1;
    for (int i = idx; i >= 0; --i) {
        if (at(static_cast<size_t>(i)).__id == lid)
            return i;
    }
    return -1;
}

// For each entry, if its first byte names the local id of a triplet earlier than this one, that
// triplet becomes a nested group. Otherwise a GDA or NGDA entry becomes a leaf of that type and
// length, nullable when the type's low bit is set. An RLO entry that matches nothing adds nothing.
// Because the search starts before `idx`, a triplet never refers to itself.
void DescriptorReader::parseTree(int idx, iparser::IParser& parse)
{
    if (idx < 0 || idx >= static_cast<int>(count()))
        return;
    const FDO_TRIPLET& t = at(static_cast<size_t>(idx));
    if (!isGroupType(t.__tt))
        return;
    if (++__nodes > MAX_TREE_NODES)
        malformed("query descriptor describes too many values");
    if (++__depth > MAX_TREE_DEPTH)
        malformed("query descriptor nests too deeply");

    // The node is built in place, as the parent's newest child; its children
    // are added below it one at a time, so no subtree is copied.
    bool rlo = t.__tt == FDOConstants::RLO_TRIPLET_TYPE;
    parse.kids().emplace_back(t.__id, t.__tt, 0, t.__tt == FDOConstants::NGDA_TRIPLET_TYPE);
    size_t self = parse.kids().size() - 1;
    // Each entry adds at most one child, so this reservation keeps the children's vector from
    // reallocating while the entries are handled.
    parse.kids()[self].kids().reserve(t.__triplets.size());
    for (const _TRIPLET& e : t.__triplets) {
        UCHAR first = e.gda.gda_type; // the local id of an RLO entry, or a GDA entry's type
        int j = findLId(first, idx - 1);
        iparser::IParser& node = parse.kids()[self];
        if (j >= 0) {
            parseTree(j, node);
        } else if (!rlo) {
            if (++__nodes > MAX_TREE_NODES)
                malformed("query descriptor describes too many values");
            node.kids().emplace_back(0, first, e.gda.gda_size, FDOConstants::isNullable(first));
        }
    }
    // __depth tracks only the current nesting, while __nodes counts every node of the tree.
    --__depth;
}

void DescriptorReader::buildInto(iparser::IParser& root)
{
    // The children and counters are reset, so a reader can build more than once. The tree is
    // rooted at the last triplet read.
    root.kids().clear();
    __nodes = 0;
    __depth = 0;
    if (count() == __envCount)
        return; // the server described nothing: no row layout
    parseTree(static_cast<int>(count()) - 1, root);
}

namespace {

// The trees of the last descriptors read, by their bytes, newest first. A
// statement executed again, and any query of the same columns, gets the same
// descriptor from the server. Small trees only, so the kept memory stays
// bounded.
class TreeCache {
public:
    // Keeps at most 8 descriptors, each at most 4096 bytes long and at most 1024 nodes.
    static const size_t ENTRIES = 8;
    static const size_t MAX_BYTES = 4096;
    static const size_t MAX_NODES = 1024;

    // Copies the tree kept for these bytes into `kids`; false when none is.
    bool find(const UCHAR* bytes, size_t n, std::vector<iparser::IParser>& kids)
    {
        if (n == 0 || n > MAX_BYTES)
            return false; // an empty descriptor has no tree to keep
        std::lock_guard<std::mutex> g(__lock);
        // Matches on exact bytes. A hit is rotated to the front, so the entry at the back is the
        // one least recently found or kept.
        for (auto it = __entries.begin(); it != __entries.end(); ++it) {
            if (it->bytes.size() == n && std::memcmp(it->bytes.data(), bytes, n) == 0) {
                // The copy is made under the lock, so a concurrent keep cannot change the entry
                // while it is being read.
                kids = it->kids;
                if (it != __entries.begin())
                    std::rotate(__entries.begin(), it, std::next(it));
                return true;
            }
        }
        return false;
    }

    void keep(const UCHAR* bytes, size_t n, const std::vector<iparser::IParser>& kids)
    {
        if (n == 0 || n > MAX_BYTES)
            return;
        // Nodes are counted and the entry is copied before locking, which keeps the lock short.
        // When the cache is full, the back entry is dropped.
        size_t nodes = 0;
        for (const iparser::IParser& kid : kids)
            nodes += kid.nodeCount();
        if (nodes > MAX_NODES)
            return;
        Entry e{std::vector<UCHAR>(bytes, bytes + n), kids};
        std::lock_guard<std::mutex> g(__lock);
        if (__entries.size() == ENTRIES)
            __entries.pop_back();
        __entries.insert(__entries.begin(), std::move(e));
    }

private:
    struct Entry {
        std::vector<UCHAR> bytes;
        std::vector<iparser::IParser> kids;
    };
    std::mutex __lock;
    std::vector<Entry> __entries;
};

TreeCache& treeCache()
{
    static TreeCache* cache = new TreeCache; // never destroyed: used until the process ends
    return *cache;
}

} // namespace

DRDA_QRYDSC::DRDA_QRYDSC(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode) : IObject(response, encode)
{
    // Every QRYDSC object of the result set is appended to one descriptor, and the tree describes
    // all bytes received so far. The tree comes first from the result set's kept tree, then from
    // the process cache, and is built and cached only when both miss.
    types::buffer& all = rs.descriptor();
    size_t before = all.size();
    all.append(__objdta);
    try {
        iparser::IParser root(0, 0, 0, false);
        if (!rs.takeKeptTree(all.data(), all.size(), root.kids()) &&
            !treeCache().find(all.data(), all.size(), root.kids())) {
            DescriptorReader reader(all);
            reader.buildInto(root);
            treeCache().keep(all.data(), all.size(), root.kids());
        }
        rs.installTree(root);
    } catch (...) {
        all.resize(before); // a malformed object is not kept
        throw;
    }
}

} // namespace drda
