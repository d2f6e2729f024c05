// One frame, as receive() hands it over, through every reader of a reply or object and through the trace
// dump. Each reader sees the frame as it is and again with its own code point written into bytes 8-9, so
// that every reader parses every input. Checks: only DRDAException leaves a reader; what the readers take
// from a frame is consistent; the dump shows the frame's bytes at their places and never a byte of a
// password or security token of a SECCHK or SECCHKRM (also when the frame arrived compressed).
#include <cstring>
#include <functional>

#include "fuzz_support.h"

using namespace tavlor_fuzz;
namespace types = drda::types;

namespace {

const UCHAR ENC = types::DRDA_UTF8;

struct Reader {
    uint16_t cp;
    const char* name;
    std::function<void(types::buffer&)> read;
};

void checkTokens(const std::string& sqlerrmc)
{
    for (const std::string& t : drda::splitMessageTokens(sqlerrmc)) {
        FUZZ_CHECK(!t.empty(), "an empty message token");
        FUZZ_CHECK(t.find('\x14') == std::string::npos && t.find('\0') == std::string::npos,
                   "a message token holds a separator or 00");
    }
}

const std::vector<Reader>& readers()
{
    static const std::vector<Reader> all = {
        {0x1443, "EXCSATRD", [](types::buffer& f) { drda::DRDA_EXCSATRD r(f, types::DRDA_EBCDIC); }},
        {0x14AC, "ACCSECRD",
         [](types::buffer& f) {
             drda::DRDA_ACCSECRD r(f, ENC);
             FUZZ_CHECK(r.secmec() == 0 || r.offers(r.secmec()), "ACCSECRD: its mechanism is not among those offered");
         }},
        {0x1219, "SECCHKRM",
         [](types::buffer& f) {
             drda::DRDA_SECCHKRM r(f, ENC);
             FUZZ_CHECK(r.svrcod() <= drda::SVRCOD_WARNING, "SECCHKRM with SVRCOD %u accepted", r.svrcod());
             types::buffer token;
             r.getSecurityToken(token);
         }},
        {0x2201, "ACCRDBRM",
         [](types::buffer& f) {
             drda::DRDA_ACCRDBRM r(f, ENC);
             FUZZ_CHECK(r.svrcod() <= drda::SVRCOD_WARNING, "ACCRDBRM with SVRCOD %u accepted", r.svrcod());
         }},
        {0xC000, "PBSD", [](types::buffer& f) { drda::DRDA_PBSD r(f, ENC); }},
        {0x1254, "CMDCHKRM", [](types::buffer& f) { drda::DRDA_CMDCHKRM r(f, ENC); }},
        {0x124C, "SYNTAXRM",
         [](types::buffer& f) {
             drda::DRDA_SYNTAXRM r(f, ENC);
             FUZZ_CHECK(r.sqlState() == "42X01", "SYNTAXRM gives SQLSTATE %s", r.sqlState().c_str());
         }},
        {0x2219, "RSLSETRM", [](types::buffer& f) { drda::DRDA_RSLSETRM r(f, ENC); }},
        {0x2213, "SQLERRRM", [](types::buffer& f) { drda::DRDA_SQLERRRM r(f, ENC); }},
        {0x220C, "ENDUOWRM", [](types::buffer& f) { drda::DRDA_ENDUOWRM r(f, ENC); }},
        {0x2205, "OPNQRYRM", [](types::buffer& f) { drda::DRDA_OPNQRYRM r(f, ENC); }},
        {0x2218, "RDBUPDRM", [](types::buffer& f) { drda::DRDA_RDBUPDRM r(f, ENC); }},
        {0x220D, "ABNUOWRM", [](types::buffer& f) { drda::DRDA_ABNUOWRM r(f, ENC); }},
        {0x2408, "SQLCARD",
         [](types::buffer& f) {
             drda::DRDA_SQLCARD r(f, ENC);
             checkTokens(r.sqlMessage());
             FUZZ_CHECK(r.sqlState().size() <= 5, "SQLSTATE of %zu characters", r.sqlState().size());
         }},
        {0x2411, "SQLDARD",
         [](types::buffer& f) {
             drda::DRDA_Columns cols(1);
             try {
                 drda::DRDA_SQLDARD r(f, cols, ENC);
                 checkTokens(r.sqlca().sqlMessage());
             } catch (const drda::DRDAException&) {
                 FUZZ_CHECK(cols.size() == 1, "a refused SQLDARD changed the columns");
                 throw;
             }
         }},
        {0x240B, "SQLCINRD",
         [](types::buffer& f) {
             drda::DRDA_ResultSet rs;
             drda::DRDA_Column keep;
             rs.addColumn(keep);
             try {
                 drda::DRDA_SQLCINRD r(f, rs, ENC);
             } catch (const drda::DRDAException&) {
                 FUZZ_CHECK(rs.getNumColumns() == 1, "a refused SQLCINRD changed the columns");
                 throw;
             }
         }},
        {0x240E, "SQLRSLRD",
         [](types::buffer& f) {
             drda::DRDA_SQLRSLRD r(f, ENC);
             FUZZ_CHECK(r.sets().size() == r.resultsets(), "SQLRSLRD counts %u sets and holds %zu",
                        r.resultsets(), r.sets().size());
         }},
        {0x241B, "QRYDTA",
         [](types::buffer& f) {
             drda::DRDA_ResultSet rs;
             drda::DRDA_QRYDTA r(f, rs, ENC);
             FUZZ_CHECK(r.moredata() == 0 || r.moredata() == 1, "QRYDTA moredata %d", r.moredata());
         }},
        {0x241A, "QRYDSC",
         [](types::buffer& f) {
             drda::DRDA_ResultSet rs;
             drda::DRDA_QRYDSC r(f, rs, ENC);
         }},
    };
    return all;
}

// The parameters of a reply, checked against the frame: each one's bytes, in order, make up bytes 10 to the
// end.
void checkParameters(const Bytes& frame)
{
    types::buffer f(frame.data(), frame.size());
    tolerate("IReply", [&] {
        drda::IReply r(f, ENC);
        size_t pos = 10;
        for (types::Parameter& p : r.parameters()) {
            size_t n = p.payload().size();
            FUZZ_CHECK(pos + 4 + n <= frame.size(), "parameters run past the frame");
            FUZZ_CHECK(be16(&frame[pos + 2]) == p.codepoint(), "parameter code point differs from the frame");
            FUZZ_CHECK(n == 0 || std::memcmp(p.payload().data(), &frame[pos + 4], n) == 0,
                       "parameter payload differs from the frame");
            pos += 4 + n;
        }
        FUZZ_CHECK(pos == frame.size(), "parameters cover %zu of %zu bytes", pos, frame.size());
    });
    tolerate("IObject", [&] {
        types::buffer g(frame.data(), frame.size());
        drda::IObject o(g, ENC);
        FUZZ_CHECK(o.content().size() <= frame.size() - 10, "object content larger than its frame");
    });
    tolerate("reply outcome", [&] {
        types::buffer g(frame.data(), frame.size());
        USHORT svrcod;
        UCHAR secchkcd;
        drda::replyOutcome(g, svrcod, secchkcd);
    });
}


// The input as receive() can hand a frame over: bytes 0-1 of a frame that arrived whole hold its size; a
// frame joined from segments keeps a first segment header (bit 15 set); one that arrived compressed (0xD1)
// keeps its compressed length, whatever that was.
Bytes asReceived(const uint8_t* data, size_t size)
{
    Bytes frame(data, data + size);
    if (size >= 3 && frame[2] != 0xD1 && !(frame[0] & 0x80)) {
        if (size <= 0x7FFF) {
            frame[0] = static_cast<uint8_t>(size >> 8);
            frame[1] = static_cast<uint8_t>(size);
        } else {
            frame[0] |= 0x80;
        }
    }
    return frame;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const Bytes frame = asReceived(data, size);
    for (const Reader& r : readers()) {
        types::buffer as_is(frame.data(), frame.size());
        tolerate(r.name, [&] { r.read(as_is); });
        if (size >= 10) {
            Bytes own = frame;
            own[8] = static_cast<uint8_t>(r.cp >> 8);
            own[9] = static_cast<uint8_t>(r.cp);
            types::buffer b(own.data(), own.size());
            tolerate(r.name, [&] { r.read(b); });
        }
    }
    checkParameters(frame);

    // The dump, whole and cut; for a login frame also as the SECCHK and SECCHKRM it could be.
    checkDump(frame, secretOracle(frame.data(), frame.size()), -1);
    checkDump(frame, secretOracle(frame.data(), frame.size()), 1 + static_cast<int>(size % 64));
    if (size >= 10) {
        for (uint16_t cp : {uint16_t(0x106E), uint16_t(0x1219)}) {
            Bytes own = frame;
            own[8] = static_cast<uint8_t>(cp >> 8);
            own[9] = static_cast<uint8_t>(cp);
            checkDump(own, secretOracle(own.data(), own.size()), -1);
        }
    }
    return 0;
}
