// Query descriptors and the row parser.
//
// A QRYDSC describes the layout of a query's rows as FD:OCA triplets, read
// after the library's environment descriptor. DRDA_QRYDSC turns that list
// into a tree of parser nodes (iparser::IParser) under the result set's root;
// the tree then reads one row at a time from the row stream into the bound
// value objects (iresult::IResult, one per column), taking LOB values from
// the LOB stream.
//
// Descriptor input is untrusted: every triplet is checked against the bytes
// that hold it, unknown triplet types are passed over by their length byte,
// and the tree is capped in node count and depth, since every reference to a
// group copies that group's subtree.
#pragma once

#include <cstddef>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dreply.h"
#include "drdalib/dstream.h"
#include "drdalib/dtypes.h"

namespace drda {

class DRDA_ResultSet;

// ---- triplets ----

// One 3-byte triplet entry. Both forms begin with the byte that may name a
// group (a local id), so either member may be used to read that byte.
struct _GDA_TRIPLET {
    UCHAR gda_type;
    USHORT gda_size; // host order
};
struct _RLO_TRIPLET {
    UCHAR rlo_llid;
    UCHAR rlo_count;
    UCHAR rlo_repetition;
};
union _TRIPLET {
    _GDA_TRIPLET gda;
    _RLO_TRIPLET rlo;
};
typedef std::vector<_TRIPLET> TRIPLETS;

// One triplet as read; a continuation's entries are appended to the triplet
// before it.
class FDO_TRIPLET {
public:
    // Reads the triplet at the cursor of `dta`: length, type, local id, then
    // its entries (none for a continuation, whose entries the caller hands
    // to the triplet it continues). A triplet of another type is passed over
    // by its length. Throws DRDAException for a length below 3, of 4 or 5,
    // or past the bytes `dta` still holds.
    explicit FDO_TRIPLET(types::buffer& dta);

    // Reads the entries of the continuation `cpt_trip` (whose header has
    // been read) from `dta` in this triplet's format and appends them.
    void continue_triplet(FDO_TRIPLET& cpt_trip, types::buffer& dta);

    // RLO, GDA, NGDA or continuation.
    bool known() const;

    UCHAR __tt;
    UCHAR __id;
    UCHAR __l;
    TRIPLETS __triplets;
};
typedef std::vector<FDO_TRIPLET> FDO_TRIPLETS;

namespace iresult {

// The value of one column in the current row: the bytes as they stand in the
// row or the LOB stream (integers big-endian, decimals packed, text in the
// server's encoding; without the length prefix of a varying-length value).
// A value is used by the consumer's thread alone; its storage grows to the
// largest value of its column and stays across rows.
class IResult {
public:
    enum ResultClass { resultNull = 0, resultString = 1, resultInteger = 2, resultLOB = 3 };

    explicit IResult(UCHAR type);
    virtual ~IResult();
    IResult(const IResult&) = delete;
    IResult& operator=(const IResult&) = delete;

    // Null, no bytes; the storage stays.
    virtual void clear();
    // A present value of the `ll` bytes at the cursor of `src`.
    virtual void put(types::buffer& src, USHORT ll);
    // The first byte of the value; null while the value never held a byte.
    virtual void* getBuffer();
    virtual size_t getLength();

    bool isNull() const { return __isNull; }
    void setNull(bool isNull) { __isNull = isNull; }
    UCHAR resultClass() const { return __type; }

    // ---- the row parser ----
    // A present value of the `n` bytes the reader has made sure of.
    void assign(RowReader& rd, size_t n);
    void assign(const void* bytes, size_t n);
    // A present value without bytes (an empty LOB, a bound group).
    void setEmpty()
    {
        __isNull = false;
        __len = 0;
    }
    // A non-empty LOB value: the next value of the LOB stream, whole.
    virtual void takeLob(extdata& lobs);

protected:
    unsigned char* reserve(size_t n);

    bool __isNull;
    unsigned char* __ptr;
    size_t __len;
    size_t __cap;
    UCHAR __type;
};

} // namespace iresult

// A LOB column that cannot be null (DB2 types 404 and 408).
class DRDA_LOBResult : public iresult::IResult {
public:
    explicit DRDA_LOBResult(extdata& ext);
    // Reads the value's 4-byte placeholder from `src`: 0 is an empty value,
    // anything else takes the next LOB-stream value. `ll` is not used.
    void put(types::buffer& src, USHORT ll) override;

protected:
    extdata& __extdta;
};

// A nullable LOB column (405 and 409): each LOB-stream value begins with a
// null indicator (FF null, anything else present).
class DRDA_NLOBResult : public DRDA_LOBResult {
public:
    explicit DRDA_NLOBResult(extdata& ext);
    // Throws DRDAException for a value of 0 bytes, which lacks its indicator.
    void takeLob(extdata& lobs) override;
};

// Reads a node's group from the row stream in place of the tree.
class IGroupListener {
public:
    virtual ~IGroupListener() {}
    // True when the group has been read.
    virtual bool onGroupListen(UCHAR groupLid, RowReader& rd) = 0;
};

namespace iparser {

// One node of the row tree: a group or row layout (its children in
// descriptor order) or a value leaf.
class IParser {
public:
    IParser(UCHAR lid, UCHAR type, USHORT ll, bool isNullable);
    IParser(const IParser& other) = default;
    IParser& operator=(const IParser& other) = default;
    IParser(IParser&& other) = default;
    IParser& operator=(IParser&& other) = default;
    ~IParser() = default;

    // Appends a copy of `kid` with its subtree.
    void addChild(IParser& kid);
    // Depth-first, pre-order: this node or the first match below; null when
    // none.
    IParser* getLid(UCHAR lid);
    void setGroupListener(IGroupListener* grouplistener) { __grouplistener = grouplistener; }
    // Binds `bindresult` to child number `colnum` (from 0) when there is one.
    void bindCol(USHORT colnum, iresult::IResult* bindresult);
    void __bind(iresult::IResult* bindresult) { __bindresult = bindresult; }
    // No bound value and no group listener, here and below.
    void unbindAll();
    iresult::IResult* boundResult() const { return __bindresult; }

    // Reads this node's part of the current row.
    void parse(RowReader& rd);

    UCHAR lid() const { return __lid; }
    UCHAR type() const { return __type; }
    USHORT ll() const { return __ll; }
    bool nullable() const { return __isNullable; }
    const std::vector<IParser>& kids() const { return __kids; }
    std::vector<IParser>& kids() { return __kids; }
    // This node and every node below it.
    size_t nodeCount() const;

    // A value of this FD:OCA type begins with its USHORT byte count.
    static bool isLengthPrefixed(UCHAR type);
    // How a node of this type stands in a row, apart from a null indicator
    // and its children: no bytes (a group), a fixed count `n`, a USHORT
    // count then that many bytes, or a LOB's 4-byte placeholder.
    enum Shape { shapeNone, shapeFixed, shapePrefixed, shapeLob };
    static Shape shapeOf(UCHAR type, USHORT ll, size_t& n);
    // The row holds a 4-byte placeholder; the value is in the LOB stream.
    static bool isLob(UCHAR type);

    // A LOB value's part of the row: its placeholder, then (unless 0, an
    // empty value) the next LOB-stream value into `value`, or past it when
    // no value is bound.
    static void readLob(RowReader& rd, iresult::IResult* value);

protected:

    UCHAR __lid;
    UCHAR __type;
    USHORT __ll;
    bool __isNullable;
    std::vector<IParser> __kids;
    iresult::IResult* __bindresult;
    IGroupListener* __grouplistener;
};

} // namespace iparser

// The triplet list of one query descriptor (the environment descriptor's
// triplets, then the server's) and the tree built from it. The environment's
// triplets are the library's one list, referenced rather than copied.
class DescriptorReader {
public:
    // Caps on a tree built from a descriptor.
    static const size_t MAX_TREE_NODES = 65536;
    static const int MAX_TREE_DEPTH = 32;

    // Reads the environment descriptor, then `descriptor` from its first
    // byte to its end. Throws DRDAException for a malformed triplet.
    explicit DescriptorReader(types::buffer& descriptor);

    // The nearest triplet at or before `idx` whose local id is `lid`; -1 when
    // none or `idx` is negative.
    int findLId(UCHAR lid, int idx);
    // Builds the node of triplet `idx` with its subtree as the newest child
    // of `parse`. Throws DRDAException when the tree outgrows the caps.
    void parseTree(int idx, iparser::IParser& parse);
    // The tree of the last triplet becomes the only child of `root`; when
    // the descriptor added no triplet, `root` is left without children.
    void buildInto(iparser::IParser& root);

    // The triplets read by readTriplets (without the environment's).
    const FDO_TRIPLETS& triplets() const { return __fdo_triplets; }

    // An empty list, and the reading of triplets into it (the environment
    // descriptor's, once).
    DescriptorReader();
    void readTriplets(types::buffer& dta);

private:
    // Triplet `i` of the whole list: the environment's first, then ours.
    const FDO_TRIPLET& at(size_t i) const { return i < __envHeld ? (*__env)[i] : __fdo_triplets[i - __envHeld]; }
    size_t count() const { return __envHeld + __fdo_triplets.size(); }

    const FDO_TRIPLETS* __env; // the environment's triplets, when referenced
    size_t __envHeld;          // how many of the list's first triplets are __env's
    FDO_TRIPLETS __fdo_triplets;
    size_t __envCount;
    size_t __nodes;
    int __depth;
};

// A query descriptor object. The constructor reads the QRYDSC frame, adds its
// payload to the descriptor bytes the result set holds for the open query (a
// descriptor the server splits over several QRYDSC objects is read as one)
// and gives the result set the tree of the whole descriptor. The trees of the
// last descriptors read in the process are kept by their bytes: a descriptor
// that is the same bytes as one of them gets a copy of its tree, without
// reading the triplets again. The caller has classified the frame: no code
// point is checked.
class DRDA_QRYDSC : public IObject {
public:
    DRDA_QRYDSC(types::buffer& response, DRDA_ResultSet& rs, UCHAR encode);
};

} // namespace drda
