// Parameter sets chained into one flow: each set's frames written straight
// into the flow's wire, and the flow sent while it is still being built.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drdalib/dobjects.h"
#include "drdalib/dstatement.h"

namespace drda {

namespace {

const UCHAR FMT_OBJECT_CHAINED_NEXT = 0x43; // chained, the next DSS has another correlator
const UCHAR FMT_REQUEST_CHAINED = 0x51;

// Largest frame written as it stands: one DSS segment.
const size_t MAX_SEGMENT_FRAME = 0x7FFF;

// Bytes of finished sets that go out at once while a flow is built.
const size_t SEND_AHEAD_BYTES = size_t(32) << 10;

void putUSHORT(UCHAR* at, size_t v)
{
    at[0] = static_cast<UCHAR>(v >> 8);
    at[1] = static_cast<UCHAR>(v);
}

} // namespace

int DRDA_Statement::writeSetFrames(USHORT corr)
{
    const size_t n = __params.size();
    const size_t dscPayload = FDO_GDARLO::payloadFor(n);
    if (__setColumns.size() != n || __setCommand.size() < 6 || dscPayload > types::c_maxShortPayload)
        return -1;
    std::vector<UCHAR>& w = __setWire;
    const size_t start = w.size();
    w.insert(w.end(), __setCommand.begin(), __setCommand.end());
    putUSHORT(&w[start + 4], corr);

    // SQLDTA: DSS header (6), DDM header (4), FDODSC (4 + payload), FDODTA
    // (4, the row group's 00, the values).
    const size_t frame = w.size();
    const size_t dsc = frame + 10;
    const size_t dta = dsc + 4 + dscPayload;
    w.resize(dta + 5);
    UCHAR* base = &w[frame];
    base[2] = 0xD0;
    base[3] = FMT_OBJECT_CHAINED_NEXT;
    putUSHORT(base + 4, corr);
    putUSHORT(base + 8, ddm::SQLDTA);
    putUSHORT(base + 10, dscPayload + 4);
    putUSHORT(base + 12, ddm::FDODSC);
    // Group triplets of up to 84 entries: the input row's nullable group
    // data array, then continuations; the row layout after them.
    const size_t perTriplet = FDOConstants::MAX_VARS_IN_NGDA;
    for (size_t t = 0, done = 0; done < n || t == 0; ++t, done += perTriplet) {
        const size_t m = std::min(n - done, perTriplet);
        UCHAR* h = base + 14 + t * (3 + 3 * perTriplet);
        h[0] = static_cast<UCHAR>(FDOConstants::SQLDTAGRP_SIZE + 3 * m);
        h[1] = t == 0 ? FDOConstants::NGDA_TRIPLET_TYPE : FDOConstants::CPT_TRIPLET_TYPE;
        h[2] = t == 0 ? FDOConstants::SQLDTAGRP_LID : FDOConstants::NULL_LID;
        if (done + m >= n)
            break;
    }
    static const UCHAR rlo[] = {0x06, 0x71, 0xE4, 0xD0, 0x00, 0x01};
    std::memcpy(&w[dta - sizeof rlo], rlo, sizeof rlo);
    putUSHORT(&w[dta + 2], ddm::FDODTA);
    w[dta + 4] = 0x00; // the row group is present

    const char* refusal = nullptr;
    size_t refusedAt = 0;
    for (size_t i = 0; i < n; ++i) {
        const SetColumn& c = __setColumns[i];
        types::buffer& v = __params[i].__paramValue;
        const size_t len = v.size();
        EncodedDTA e;
        const char* r = encodeDTA(c.type, c.sizeMax, len ? v.data() : nullptr, len, !__pushed[i], e);
        if (*r) {
            refusal = r;
            refusedAt = i;
            break;
        }
        UCHAR type = e.type;
        if (c.binary)
            type = static_cast<UCHAR>(c.binary | (type & 1));
        UCHAR* entry = &w[dsc + 4 + (i / perTriplet + 1) * 3 + i * 3];
        entry[0] = type;
        putUSHORT(entry + 1, e.sizeMax);
        w.insert(w.end(), e.head, e.head + e.headLen);
        if (e.tailLen)
            w.insert(w.end(), e.tail, e.tail + e.tailLen);
    }
    const size_t frameLen = w.size() - frame;
    if (!refusal && frameLen > MAX_SEGMENT_FRAME) {
        w.resize(start);
        return -1;
    }
    for (size_t i = 0; i < n; ++i)
        __params[i].__paramValue.clear();
    __pushed.assign(n, false);
    if (refusal) {
        w.resize(start);
        char text[96];
        std::snprintf(text, sizeof(text), "The value of parameter %zu cannot be sent as its type", refusedAt + 1);
        recordFailure(*refusal ? refusal : "HY000", text);
        DRDA_LOG_DEBUG(__logger, "section %u: parameter %zu refused (%s)", __pkgsn, refusedAt + 1, refusal);
        return 0;
    }
    base = &w[frame];
    putUSHORT(base, frameLen);
    putUSHORT(base + 6, frameLen - 6);
    putUSHORT(&w[dta], w.size() - dta);
    return 1;
}

std::string DRDA_Statement::setsSavepoint() const
{
    return "TAVLOR_SETS_" + std::to_string(__pkgsn) + "_" + std::to_string(__savepoints);
}

void DRDA_Statement::sendSetsAhead()
{
    const size_t kept = __setEnds.size();
    if (kept < 2 || __dnet.broken())
        return;
    const size_t ready = __setEnds[kept - 2]; // every set but the last
    if (ready - __flowSent < SEND_AHEAD_BYTES)
        return;
    std::vector<UCHAR> wire;
    if (!__flowOpen) {
        if (__savepointHeld)
            ++__savepoints;
        __savepointHeld = true;
        __flowLock = __dnet.exchange();
        __flowOpen = true;
        types::buffer buf;
        DRDA_EXCSQLIMM(FMT_REQUEST_CHAINED, 1, __pkgsn).build(buf);
        net::DRDA_Network::appendWire(buf, wire);
        DRDA_SQLSTT(FMT_OBJECT_CHAINED_NEXT, 1, "SAVEPOINT " + setsSavepoint() + " ON ROLLBACK RETAIN CURSORS")
            .build(buf);
        net::DRDA_Network::appendWire(buf, wire);
    }
    wire.insert(wire.end(), __setWire.begin() + static_cast<std::ptrdiff_t>(__flowSent),
                __setWire.begin() + static_cast<std::ptrdiff_t>(ready));
    // A failed send leaves the connection broken; executeSets reports it.
    __dnet.sendWire(wire);
    __flowSent = ready;
}

void DRDA_Statement::dropSets()
{
    if (__flowOpen) {
        executeSets(false);
        return;
    }
    __setWire.clear();
    __setEnds.clear();
    __setTails.clear();
}

} // namespace drda
