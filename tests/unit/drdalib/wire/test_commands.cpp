// Request commands and their DSS frames, byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "drdalib/dcommand.h"
#include "support/HexBytes.h"

using namespace drda;
using drda::types::buffer;
using tavlor_test::H;
using tavlor_test::X;

namespace {

// Builds the command into a buffer that already holds one stray byte, so a match against the
// expected frame also shows that build discards earlier content. It then checks that size() equals
// the number of bytes written and returns those bytes as a string.
std::string built(ICommand& cmd)
{
    buffer out;
    out.putUCHAR(0xEE); // build empties the buffer first
    EXPECT_TRUE(cmd.build(out));
    EXPECT_EQ(out.size(), cmd.size());
    return out.asString();
}

buffer B(const std::string& bytes)
{
    // Copies the string's bytes into a buffer as they are, so fixtures written with H() can be
    // passed as tokens or parsed as frames.
    return buffer(reinterpret_cast<const types::bufferCls*>(bytes.data()), bytes.size());
}

// "tavlordb" blank-padded to 18 bytes, as RDBNAM in UTF-8 and in EBCDIC.
const std::string RDB = "tavlordb          ";
// SECCHK and the package names send RDB unchanged, while ACCSEC expects this converted form.
const std::string RDB_EBCDIC = H("A3 81 A5 93 96 99 84 82 40 40 40 40 40 40 40 40 40 40");
// PKGNAMCSN of section 1 under encoding 3 (68 bytes).
std::string pkgnamcsn(USHORT sn)
{
    // 4 + 3 × 18 + 8 + 2 = 68 bytes: the 4-byte header, three blank-padded 18-byte names, an
    // 8-byte value and the section number as two big-endian bytes. For example, sn = 300 ends in
    // 01 2C.
    return H("00 44 21 13") + RDB + "NULLID            " + "SYSLH000          " + "SYSLVL01" +
           std::string(1, char(sn >> 8)) + std::string(1, char(sn & 0xFF));
}

UINT32 fixedThreadId()
{
    // A fixed id makes the correlation token predictable: it appears as its last four bytes, 11 22
    // 33 44, after two zero bytes.
    return 0x11223344;
}

// Installs fixedThreadId as the thread-id source for the scope and restores the previous source in
// the destructor, so later tests get the normal source back even when an assertion returns early.
struct ThreadIdSeam {
    ThreadIdSeam() { prev = setThreadIdSource(&fixedThreadId); }
    ~ThreadIdSeam() { setThreadIdSource(prev); }
    ThreadIdSource prev;
};

} // namespace

TEST(Commands, FramesByteForByte)
{
    // The total length 0x68 = 104 is 6 bytes of DSS header plus the DDM length 0x62 = 98. That is
    // the 4-byte DDM header plus parameters of 0x10 + 0x18 + 0x0C + 0x09 + 0x21 = 94 bytes.
    const std::string excsat =
        H("00 68 D0 01 00 01 00 62 10 41"
          " 00 10 11 5E 84 85 99 82 A8 84 95 83 94 81 89 95"                   // EXTNAM derbydncmain
          " 00 18 14 04 14 03 00 07 24 07 00 07 24 0F 00 07 14 40 00 07 1C 08 04 B8" // MGRLVLLS
          " 00 0C 11 47 D8 E5 61 E6 C9 D5 F3 F2"                               // SRVCLSNM QV/WIN32
          " 00 09 11 6D C4 85 99 82 A8"                                        // SRVNAM Derby
          " 00 21 11 5A D8 D9 E5 F1 F0 F0 F9 60 61 F1 F0 4B F9 4B F1 4B F0 40 60 40 4D F1 F3 F4 F4 F8 F7 F2 5D");
    // Each case is built fresh inside its lambda, so no command object is shared between cases.
    struct Case {
        const char* name;
        std::function<std::string()> build;
        std::string expect;
    };
    // The first constructor argument lands in the fourth byte (D0 01 against D0 51) and the second
    // in bytes 4–5 (00 02 for 2). With no parameters the frame is 10 bytes and the DDM length is
    // 4. SECCHK sends SECMEC and both credentials for mechanism 3, SECMEC and the token instead of
    // credentials for 11, and only RDBNAM for 9. Worked example: EXCSQLSTT is 10 + 68 + 5 + 8 + 6
    // = 97 = 0x61 bytes.
    const std::vector<Case> cases = {
        {"commit", [] { DRDA_RDBCMM c(1, 1); return built(c); }, H("00 0A D0 01 00 01 00 04 20 0E")},
        {"commit after immediate", [] { DRDA_RDBCMM c(1, 2); return built(c); }, H("00 0A D0 01 00 02 00 04 20 0E")},
        {"rollback", [] { DRDA_RDBRLLBCK c(1, 1); return built(c); }, H("00 0A D0 01 00 01 00 04 20 0F")},
        {"generic without parameters", [] { ICommand c(0x200E, 1, 1, 3); return built(c); },
         H("00 0A D0 01 00 01 00 04 20 0E")},
        {"EXCSAT", [] { DRDA_EXCSAT c(1, 1); return built(c); }, excsat},
        {"ACCSEC password", [] { DRDA_ACCSEC c(1, 1, 3); return built(c); },
         H("00 26 D0 01 00 01 00 20 10 6D 00 16 21 10") + RDB_EBCDIC + H("00 06 11 A2 00 03")},
        {"SECCHK password",
         [] { DRDA_SECCHK c(1, 2, 3, "U", "P", buffer(), buffer()); return built(c); },
         H("00 30 D0 01 00 02 00 2A 10 6E 00 06 11 A2 00 03 00 05 11 A1 50 00 05 11 A0 55 00 16 21 10") + RDB},
        {"SECCHK kerberos",
         [] { DRDA_SECCHK c(1, 1, 11, "ignored", "ignored", B(H("01 02 03")), buffer()); return built(c); },
         H("00 2D D0 01 00 01 00 27 10 6E 00 06 11 A2 00 0B 00 07 11 DC 01 02 03 00 16 21 10") + RDB},
        {"SECCHK other mechanism",
         [] { DRDA_SECCHK c(1, 2, 9, "U", "P", buffer(), buffer()); return built(c); },
         H("00 20 D0 01 00 02 00 1A 10 6E 00 16 21 10") + RDB},
        {"PRPSQLSTT", [] { DRDA_PRPSQLSTT c(0x51, 1, 1); return built(c); },
         H("00 58 D0 51 00 01 00 52 20 0D") + pkgnamcsn(1) + H("00 05 21 16 F1 00 05 21 46 04")},
        {"DSCSQLSTT", [] { DRDA_DSCSQLSTT c(1, 2, 1); return built(c); },
         H("00 53 D0 01 00 02 00 4D 20 08") + pkgnamcsn(1) + H("00 05 21 46 05")},
        {"EXCSQLIMM", [] { DRDA_EXCSQLIMM c(0x51, 1, 1); return built(c); },
         H("00 53 D0 51 00 01 00 4D 20 0A") + pkgnamcsn(1) + H("00 05 21 05 F1")},
        {"EXCSQLSTT", [] { DRDA_EXCSQLSTT c(1, 1, 1, 0x100000); return built(c); },
         H("00 61 D0 01 00 01 00 5B 20 0B") + pkgnamcsn(1) + H("00 05 21 05 F1 00 08 21 14 00 10 00 00 00 06 21 41 FF FF")},
        {"CNTQRY", [] { DRDA_CNTQRY c(1, 3, 5, 0x0102030405060708ULL, 0x100000); return built(c); },
         H("00 68 D0 01 00 03 00 62 20 06") + pkgnamcsn(5) +
             H("00 08 21 14 00 10 00 00 00 06 21 41 FF FF 00 0C 21 5B 01 02 03 04 05 06 07 08")},
        {"CLSQRY", [] { DRDA_CLSQRY c(1, 4, 300, 0x0102030405060708ULL); return built(c); },
         H("00 5A D0 01 00 04 00 54 20 05") + pkgnamcsn(300) + H("00 0C 21 5B 01 02 03 04 05 06 07 08")},
    };
    // X renders the bytes as hex, so a mismatch shows a readable diff; the case name labels it.
    for (const auto& c : cases)
        EXPECT_EQ(X(c.build()), X(c.expect)) << c.name;

    // PKGNAMCSN alone: 64 payload bytes ending in the section number.
    DRDA_CMD_PKGNAMCSN pkg(5, types::DRDA_UTF8);
    buffer out;
    // Here build writes only the parameter, with no DSS or DDM header in front, and size() counts
    // the parameter's own 4-byte header.
    pkg.build(out);
    EXPECT_EQ(out.asString(), pkgnamcsn(5));
    EXPECT_EQ(pkg.size(), 68u);
}

TEST(Commands, AccessRdbIdentitiesAndCorrelationToken)
{
    // Must outlive every build below, because the correlation token reads the thread id when a
    // command is built.
    ThreadIdSeam seam;
    // The token parameter is 0x17 = 23 bytes: a 4-byte header, 13 characters of text and 6 bytes.
    // The group after it is 0x16 = 22 bytes: its own 4-byte header and three 6-byte parameters
    // that carry the same value.
    const std::string tail = H("00 17 21 35") + "0302010a.50c3" + H("00 00 11 22 33 44") +
                             H("00 16 00 35 00 06 11 9C 04 B8 00 06 11 9D 04 B8 00 06 11 9E 04 B8");
    // Rebuilds the whole expected frame from its parameters. The frame length is n + 10 and the
    // DDM length is n + 4, and each is written as a zero byte followed by one low byte. This only
    // holds while n + 10 stays below 256.
    auto expect = [&](const char* prdid, bool noCompression) {
        std::string prddta = noCompression ? "Tavlor ODBC Driver" : "Tavlor Enhanced ODBC Driver";
        // The product id parameter is 0x0C = 4 + 8 bytes, and the next one is 0x0D = 4 + 9. The
        // lone zero byte is the high byte of the product-data length that follows, not a
        // terminator. That length is the text length plus 4: 22 for the 18-character text and 31
        // for the 27-character one.
        std::string params = H("00 16 21 10") + RDB + H("00 06 21 0F 24 07") + H("00 0C 11 2E") + prdid +
                             H("00 0D 00 2F") + "QTDSQLASC" + std::string(1, '\0') +
                             std::string(1, char(prddta.size() + 4)) + H("21 04") + prddta + tail;
        size_t n = params.size();
        return std::string(1, '\0') + char(n + 10) + H("D0 01 00 03") + std::string(1, '\0') + char(n + 4) +
               H("20 01") + params;
    };
    // Both classes are built with both flags. The frames differ only in the 8-byte product id and
    // in the product text that the flag selects.
    for (bool noCompression : {false, true}) {
        DRDA_ACCRDB_Tavlor own(1, 3, 0x0A010203, 50000, noCompression);
        DRDA_ACCRDB_Derby derby(1, 3, 0x0A010203, 50000, noCompression);
        EXPECT_EQ(X(built(own)), X(expect("QRV10090", noCompression)));
        EXPECT_EQ(X(built(derby)), X(expect("DNC10090", noCompression)));
    }
    // 139 = 10 header bytes + 129 parameter bytes (22 + 6 + 12 + 13 + 31 + 45) when the longer
    // product text is chosen.
    EXPECT_EQ(built(*std::make_unique<DRDA_ACCRDB_Tavlor>(1, 3, 0x0A010203, 50000, false)).size(), 0x8Bu);

    struct Tok {
        ULONG addr;
        USHORT port;
        std::string text;
    };
    // The text is the address's four bytes in hex, lowest byte first, then a dot, then the port's
    // two bytes with the low byte first. For example, 0x0A010203 gives 0302010a, and 50000 =
    // 0xC350 gives 50c3. The third argument follows as two zero bytes and four big-endian bytes.
    const Tok toks[] = {
        {0x0A010203, 50000, "0302010a.50c3"},
        {0x7F000001, 1, "0100007f.0100"},
        {0, 0xFFFF, "00000000.ffff"}, // no IPv4 address
    };
    for (const auto& t : toks)
        EXPECT_EQ(makeCRRTKN(t.addr, t.port, 0xA0B0C0D0), t.text + H("00 00 A0 B0 C0 D0"));
}

// User id and password above 255 bytes, a token above the parameter limit,
// and a command whose parameters outgrow the 16-bit length are refused.
TEST(Commands, OversizedInputIsRefused)
{
    // Comparing with MAX_USRID_PASSWORD picks the branch, so 255 and 256 are each checked against
    // the constant's own limit. Both user id and password are checked in the constructor, not in
    // build.
    for (size_t n : {size_t(255), size_t(256)}) {
        std::string big(n, 'u');
        bool ok = n <= MAX_USRID_PASSWORD;
        if (ok) {
            EXPECT_NO_THROW(DRDA_SECCHK(1, 2, 3, big, "p", buffer(), buffer()));
            EXPECT_NO_THROW(DRDA_SECCHK(1, 2, 3, "u", big, buffer(), buffer()));
        } else {
            EXPECT_THROW(DRDA_SECCHK(1, 2, 3, big, "p", buffer(), buffer()), DRDAException);
            EXPECT_THROW(DRDA_SECCHK(1, 2, 3, "u", big, buffer(), buffer()), DRDAException);
        }
    }
    // A 40000-byte token cannot fit one parameter, so the constructor throws.
    std::string tok(40000, 't');
    EXPECT_THROW(DRDA_SECCHK(1, 1, 11, "", "", B(tok), buffer()), DRDAException);
    // Fits one parameter, but not the command with SECMEC and RDBNAM.
    DRDA_SECCHK nearly(1, 1, 11, "", "", B(std::string(32750, 't')), buffer());
    buffer out;
    // Construction succeeds, but build fails. The token parameter is 32754 bytes, and with the
    // 6-byte SECMEC and the 22-byte RDBNAM the total is 32782, more than the 32763 the command's
    // parameters may total.
    EXPECT_THROW(nearly.build(out), DRDAException);

    struct Case {
        std::vector<size_t> payloads;
        bool ok;
    };
    // Each parameter adds a 4-byte header. 32759 + 4 = 32763 is the largest total that builds, and
    // so is 16000 + 16755 + 8. One byte more in any case throws.
    const Case cases[] = {
        {{32759}, true},        // parameters total exactly 32763
        {{32760}, false},
        {{16000, 16755}, true}, // 16004 + 16759 = 32763
        {{16000, 16756}, false},
        {{40000}, false},
    };
    for (const auto& c : cases) {
        ICommand cmd(0x106E, 1, 1, 3);
        for (size_t n : c.payloads)
            cmd.addOption(0x11DC, std::string(n, 'x'));
        buffer frame;
        if (c.ok) {
            EXPECT_TRUE(cmd.build(frame));
            EXPECT_EQ(frame.size(), cmd.size());
            // 4 + 32763 = 32767 = 0x7FFF, the largest DDM length that still has the high bit
            // clear.
            EXPECT_EQ(frame[6], 0x7F);
            EXPECT_EQ(frame[7], 0xFF);
        } else {
            EXPECT_THROW(cmd.build(frame), DRDAException) << c.payloads[0];
        }
    }
}

TEST(Commands, PeekAndPoke)
{
    struct Case {
        std::string frame;
        USHORT cp;
        UCHAR fmt;
    };
    // Frames shorter than 4 bytes give format 0. From 4 bytes on, the format is the fourth byte
    // with its low four bits cleared (52 gives 50, 41 gives 40). The code point needs bytes 8–9,
    // so it is 0 up to 9 bytes.
    const Case cases[] = {
        {"", 0, 0},
        {H("00 09 D0"), 0, 0},
        {H("00 09 D0 52"), 0, 0x50},
        {H("00 09 D0 52 00 01 00 05 14"), 0, 0x50}, // 9 bytes: no code point yet
        {H("00 0A D0 02 00 01 00 04 14 43"), 0x1443, 0},
        {H("00 0A D0 41 00 01 00 04 24 08"), 0x2408, 0x40},
    };
    for (const auto& c : cases) {
        buffer b = B(c.frame);
        // Moves the cursor off zero for non-empty frames, so the check at the end shows that
        // peeking leaves the cursor where it was.
        b.seek(c.frame.size() > 1 ? 1 : 0);
        size_t cursor = b.seek();
        EXPECT_EQ(DSS_Peek::codePoint(b), c.cp);
        EXPECT_EQ(DSS_Peek::format(b), c.fmt);
        EXPECT_EQ(b.seek(), cursor);
    }

    DRDA_EXCSQLSTT cmd(1, 1, 1, 0x100000);
    buffer frame;
    cmd.build(frame);
    EXPECT_EQ(DSS_Peek::codePoint(frame), 0x200B);
    // Poke writes the whole fourth byte, while Peek::format still reports it masked, as 0x50.
    DSS_Poke::format(frame, 0x51);
    EXPECT_EQ(frame[3], 0x51);
    EXPECT_EQ(DSS_Peek::format(frame), 0x50);

    buffer tiny = B(H("00 03 D0"));
    // With only three bytes there is no fourth byte to write, so the frame stays unchanged.
    DSS_Poke::format(tiny, 0x51); // too short: untouched
    EXPECT_EQ(tiny.asString(), H("00 03 D0"));
}
