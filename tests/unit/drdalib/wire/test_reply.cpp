// Reply, object, SQLCA and descriptor parsing from byte fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drdalib/dreply.h"
#include "drdalib/dutil.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"

using namespace drda;
using drda::types::buffer;
using tavlor_test::Bytes;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::be32;
using frames::be64;
using frames::cat;
using frames::ddm;
using frames::pair;
using frames::text;

namespace {

buffer asBuffer(const Bytes& b) { return buffer(b.data(), b.size()); }

// A reply frame (format 0x02, correlator 1) around a DDM object.
buffer reply(uint16_t cp, const Bytes& params) { return asBuffer(frames::dss(0x02, 1, ddm(cp, params))); }

// A frame with a hand-written DDM header: DSS header, DDM length, code point, rest.
buffer rawFrame(uint16_t ddmLen, uint16_t cp, const Bytes& rest)
{
    Bytes body = cat({be16(ddmLen), be16(cp), rest});
    // The DSS length is always 6 + body, so only the DDM length can disagree with the bytes that
    // follow.
    return asBuffer(cat({frames::dssHeader(static_cast<uint16_t>(6 + body.size()), 0xD0, 0x02, 1), body}));
}

Bytes ebcdic(const std::string& s)
{
    std::string e;
    // Text goes through the library's own conversion, so the parser has to convert it back to
    // recover the original string.
    drda::util::DRDAUtil::ASCII_To_EBCDIC(s, e);
    return text(e);
}

Bytes fixed(const std::string& s, size_t n)
{
    // resize cuts longer text and pads shorter text with blanks to exactly n bytes.
    Bytes b = text(s);
    b.resize(n, ' ');
    return b;
}

// A single FF stands in the place of the whole SQLCA.
Bytes sqlcaNull() { return {0xFF}; }

Bytes sqlcaFull(int32_t code, const std::string& state, const std::string& msg, uint32_t errd3 = 0)
{
    // The 00 after the 8-byte field marks the extension as present. errd3 is the third of the six
    // 4-byte values, which is where updateCount() reads from.
    return cat({{0x00}, be32(static_cast<uint32_t>(code)), fixed(state, 5), fixed("CSS10140", 8), {0x00},
                be32(1), be32(2), be32(errd3), be32(4), be32(5), be32(6), fixed("", 11), be16(0), pair(msg),
                {0xFF}});
}

Bytes sqlcaNoExtension(int32_t code, const std::string& state)
{
    // The first FF leaves out the extension, so the message reads as empty; the second FF closes
    // the SQLCA.
    return cat({{0x00}, be32(static_cast<uint32_t>(code)), fixed(state, 5), fixed("CSS10140", 8), {0xFF}, {0xFF}});
}

Bytes column(const std::string& name, uint16_t type, bool udt)
{
    // Byte 16 is the indicator before the option group, and nullOption below sets it to FF.
    // be64(12) becomes the column length. A UDT column carries two pairs where other columns have
    // FF.
    return cat({be16(10), be16(2), be64(12), be16(type), be16(1208), {0x00}, be16(0), pair(name), pair("LBL"),
                pair(""), udt ? cat({pair("MYTYPE"), pair("com.x.MyType")}) : Bytes{0xFF}, {0x00}, be16(1),
                be16(0), be16(0), be16(0), be16(0), pair(""), pair("T1"), pair("APP"), pair(name)});
}

} // namespace

TEST(ReplyParameters, WalkAndMalformedLengths)
{
    {
        buffer f = reply(0x1254, {});
        ASSERT_EQ(f.size(), 10u);
        // A 10-byte frame is just the 6-byte DSS header and the 4-byte DDM header, so there are no
        // parameters.
        EXPECT_TRUE(IReply(f, 3).parameters().empty());
    }
    {
        // A parameter's length includes its 4-byte header: 6 gives a 2-byte payload, and 5 gives 1
        // byte.
        buffer f = reply(0x1254, cat({be16(6), be16(0x1111), {0xA1, 0xA2}, be16(5), be16(0x2222), {0xB1}}));
        IReply r(f, 3);
        ASSERT_EQ(r.parameters().size(), 2u);
        EXPECT_EQ(r.parameters()[0].codepoint(), 0x1111);
        EXPECT_EQ(r.parameters()[0].payload().size(), 2u);
        EXPECT_EQ(r.parameters()[1].codepoint(), 0x2222);
        EXPECT_EQ(r.parameters()[1].payload().size(), 1u);
        EXPECT_EQ(r.parameters()[1].payload().data()[0], 0xB1);
    }
    // Each list must throw while the reply is constructed. Length 0 would loop forever without the
    // check, and lengths 1–3 cannot cover the header. The extended form is refused for parameters.
    const std::pair<const char*, Bytes> bad[] = {
        {"length 0 (would never advance)", cat({be16(0), be16(0x1149)})},
        {"length 3", cat({be16(3), be16(0x1149), {0}})},
        {"length past the frame", cat({be16(9), be16(0x1149), {0, 8}})},
        {"header cut by the frame end", {0x00, 0x06, 0x11}},
        {"extended length", cat({be16(0x8008), be16(0x1149), be32(2), {0, 8}})},
    };
    for (const auto& c : bad) {
        buffer f = rawFrame(4, 0x1254, c.second);
        EXPECT_THROW(IReply(f, 3), DRDAException) << c.first;
    }
    // The 9-byte frame ends halfway through the code point.
    buffer shortFrame = asBuffer({0x00, 0x09, 0xD0, 0x02, 0x00, 0x01, 0x00, 0x04, 0x12});
    EXPECT_THROW(IReply(shortFrame, 3), DRDAException);
}

TEST(ReplyClasses, FieldsAndRefusals)
{
    {
        // Pairs of manager code point and level. The unknown 0x9999 is skipped, and a manager that
        // is absent reads as 0.
        Bytes mgr = cat({be16(0x1403), be16(7), be16(0x9999), be16(3), be16(0x1C08), be16(1208)});
        buffer f = reply(0x1443, cat({ddm(0x116D, ebcdic("NetworkServerControl")), ddm(0x1404, mgr)}));
        DRDA_EXCSATRD r(f, 0);
        EXPECT_EQ(r.__srvName, "NetworkServerControl");
        EXPECT_EQ(r.__usAGENT, 7);
        EXPECT_EQ(r.__usUNICODEMGR, 1208);
        EXPECT_EQ(r.__usSQLAM, 0);
    }
    {
        buffer f = reply(0x14AC, cat({ddm(0x11A2, cat({be16(3), be16(4), be16(9)})), ddm(0x11A4, {0x01})}));
        DRDA_ACCSECRD r(f, 3);
        // secmec() takes the first listed mechanism, and offers() checks the whole list.
        EXPECT_EQ(r.secmec(), 3);
        EXPECT_TRUE(r.offers(9));
        EXPECT_FALSE(r.offers(11));
        EXPECT_EQ(r.securityCheckCode(), 1);
    }
    {
        Bytes token(100, 0x5A);
        buffer f = reply(0x1219, cat({ddm(0x1149, be16(0)), ddm(0x11A4, {0x00}), ddm(0x11DC, token)}));
        DRDA_SECCHKRM r(f, 3);
        buffer got;
        r.getSecurityToken(got);
        // The 100-byte token is copied out whole.
        EXPECT_EQ(Bytes(got.data(), got.data() + got.size()), token);
    }
    {
        Bytes ovr = cat({ddm(0x119C, be16(1208)), ddm(0x119E, be16(1200))});
        buffer f = reply(0x2201, cat({ddm(0x1149, be16(0)), ddm(0x0035, ovr), ddm(0x112E, text("CSS10140"))}));
        DRDA_ACCRDBRM r(f, 3);
        // Both values come from inside the nested 0035 group. The product id is read as plain
        // text, while the server name above is converted.
        EXPECT_EQ(r.__usCCSIDSBC, 1208);
        EXPECT_EQ(r.__usCCSIDMBC, 1200);
        EXPECT_EQ(r.__prodId, "CSS10140");
    }
    {
        buffer f = reply(0x124C, cat({ddm(0x1149, be16(8)), ddm(0x114A, {0x0E})}));
        DRDA_SYNTAXRM r(f, 3);
        // Severity 8 does not throw for this class. sqlState() is fixed, and the message shows the
        // code byte as two lowercase hex digits.
        EXPECT_EQ(r.svrcod(), 8);
        EXPECT_EQ(r.sqlState(), "42X01");
        EXPECT_EQ(r.sqlMessage(), "(SYNERRCD = 0e)");
    }
    for (UCHAR hold : {UCHAR(0xF1), UCHAR(0xF0)}) {
        buffer f = reply(0x2219, cat({ddm(0x211F, {hold}), ddm(0x215B, be64(0x0102030405060708ull))}));
        DRDA_RSLSETRM r(f, 3);
        // F1 means hold and F0 does not.
        EXPECT_EQ(r.holdCursor(), hold == 0xF1);
        EXPECT_EQ(r.__ullQryIId, 0x0102030405060708ull);
    }
    {
        // PKGSNLST: each PKGNAMCSN's bytes, in order; other entries skipped.
        buffer f = reply(0x2219, ddm(0x2139, cat({ddm(0x2113, {1, 2}), ddm(0x0001, {9}), ddm(0x2113, {3})})));
        DRDA_RSLSETRM r(f, 3);
        // The entry of another code point is skipped. A nested entry claiming 9 bytes when 5 are
        // present throws.
        EXPECT_EQ(r.resultSetNames(), (std::vector<std::string>{"\x01\x02", "\x03"}));
        buffer cut = reply(0x2219, ddm(0x2139, cat({be16(9), be16(0x2113), {1}})));
        EXPECT_THROW(DRDA_RSLSETRM(cut, 3), DRDAException);
    }

    // Wrong code points and error severities throw.
    buffer syntax = reply(0x124C, ddm(0x1149, be16(8)));
    // Each class checks the reply's code point, so a frame meant for another class throws.
    EXPECT_THROW(DRDA_ACCRDBRM(syntax, 3), DRDAException);
    EXPECT_THROW(DRDA_EXCSATRD(syntax, 0), DRDAException);
    EXPECT_THROW(DRDA_ENDUOWRM(syntax, 3), DRDAException);
    buffer secchk8 = reply(0x1219, cat({ddm(0x1149, be16(8)), ddm(0x11A4, {0x0F})}));
    // Severity 8 throws for these two classes. Severity 4 is accepted.
    EXPECT_THROW(DRDA_SECCHKRM(secchk8, 3), DRDAException);
    buffer accrdb8 = reply(0x2201, ddm(0x1149, be16(8)));
    EXPECT_THROW(DRDA_ACCRDBRM(accrdb8, 3), DRDAException);
    buffer accrdb4 = reply(0x2201, ddm(0x1149, be16(4)));
    EXPECT_NO_THROW(DRDA_ACCRDBRM(accrdb4, 3));
    buffer badOvr = reply(0x2201, ddm(0x0035, cat({be16(2), be16(0x119C)})));
    // An inner length of 2 is below the 4-byte header of the nested parameter.
    EXPECT_THROW(DRDA_ACCRDBRM(badOvr, 3), DRDAException);
}

TEST(Objects, LengthForms)
{
    Bytes content = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        buffer frame;
        Bytes expected;
    };
    // 9 = 4 + 5, so the trailing EE is not content. 0x8004 means the content runs to the frame
    // end. 0x8008 means a 4-byte length follows, here 5.
    Case cases[] = {
        {"plain", rawFrame(9, 0x2408, cat({content, {0xEE}})), content},
        {"to the frame end", rawFrame(0x8004, 0x2408, content), content},
        {"extended", rawFrame(0x8008, 0x2408, cat({be32(5), content, {0xEE}})), content},
    };
    for (Case& c : cases) {
        IObject o(c.frame, 3);
        EXPECT_EQ(Bytes(o.content().data(), o.content().data() + o.content().size()), c.expected) << c.name;
    }
    // The high bit is accepted only with 4 (to the frame end) or 8 (a 4-byte length). Forms with 6
    // or 10 throw, and so does any length that runs past the frame or falls below the header.
    const std::pair<const char*, buffer> bad[] = {
        {"plain length past the frame", rawFrame(12, 0x2408, content)},
        {"plain length below its header", rawFrame(3, 0x2408, content)},
        {"extended length past the frame", rawFrame(0x8008, 0x2408, cat({be32(6), content}))},
        {"extended length field cut", rawFrame(0x8008, 0x2408, {0, 0})},
        {"6-byte length form", rawFrame(0x8006, 0x2408, cat({be16(0), be32(5), content}))},
        {"10-byte length form", rawFrame(0x800A, 0x2408, cat({be64(5), content}))},
    };
    for (const auto& c : bad) {
        buffer f = c.second;
        EXPECT_THROW(IObject(f, 3), DRDAException) << c.first;
    }
}

TEST(Sqlca, NullExtensionFullAndMalformed)
{
    {
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2408, sqlcaNull())));
        DRDA_SQLCARD card(f, 3);
        // A null SQLCA reads as code 0 and an empty state.
        EXPECT_EQ(card.sqlCode(), 0);
        EXPECT_EQ(card.sqlState(), "");
        EXPECT_TRUE(card.sqlca().isNull());
    }
    {
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2408, sqlcaNoExtension(10000, "01003"))));
        DRDA_SQLCARD card(f, 3);
        EXPECT_EQ(card.sqlCode(), 10000);
        EXPECT_EQ(card.sqlState(), "01003");
        EXPECT_EQ(card.sqlca().sqlErrProc(), "CSS10140");
        EXPECT_EQ(card.sqlMessage(), "");
    }
    {
        // 0x14 separates the message tokens. sqlMessage() returns them unsplit, and
        // splitMessageTokens below separates them.
        std::string msg = std::string("T1") + '\x14' + "C1" + '\x14' + "23505";
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2408, sqlcaFull(-20001, "23505", msg, 7))));
        DRDA_SQLCARD card(f, 3);
        EXPECT_EQ(card.sqlCode(), -20001);
        EXPECT_EQ(card.sqlState(), "23505");
        EXPECT_EQ(card.sqlMessage(), msg);
        EXPECT_EQ(card.updateCount(), 7u);
    }
    Bytes withDiagnostics = sqlcaFull(0, "     ", "");
    // A final 00 instead of FF makes the parser expect more content, so it throws.
    withDiagnostics.back() = 0x00;
    Bytes longMessage = sqlcaFull(-1, "42X05", "abc");
    longMessage[longMessage.size() - 8] = 0x40; // message length 0x4003, past the content
    Bytes truncated = sqlcaFull(-1, "42X05", "abc");
    // Dropping 3 bytes cuts into the message pair.
    truncated.resize(truncated.size() - 3);
    for (const Bytes& body : {withDiagnostics, longMessage, truncated}) {
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2408, body)));
        EXPECT_THROW(DRDA_SQLCARD(f, 3), DRDAException);
    }
}

TEST(Sqldard, DescriptorsAndMalformedOnes)
{
    {
        // Null SQLCA, FF with no header group, and a column count of 0.
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2411, cat({sqlcaNull(), {0xFF}, be16(0)}))));
        DRDA_Columns cols;
        DRDA_SQLDARD d(f, cols, 3);
        EXPECT_TRUE(cols.empty());
    }
    Bytes dhgroup = cat({{0x00}, be16(1), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), pair("")});
    Bytes two = cat({sqlcaNull(), dhgroup, be16(2), column("ID", 497, false), column("OBJ", 1001, true)});
    {
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2411, two)));
        // One entry is already present. Parsing appends after it, so the parsed columns start at
        // index 1.
        DRDA_Columns cols(1);
        DRDA_SQLDARD d(f, cols, 3);
        // holdability() comes from the second field of dhgroup, be16(1).
        EXPECT_EQ(d.holdability(), 1);
        ASSERT_EQ(cols.size(), 3u) << "existing entries stay";
        EXPECT_EQ(cols[1].__name, "ID");
        EXPECT_EQ(cols[1].__type, 497);
        EXPECT_EQ(cols[1].__length, 12u);
        EXPECT_EQ(cols[1].__type_name, "");
        EXPECT_EQ(cols[1].__dx_basename, "T1");
        EXPECT_EQ(cols[2].__type_name, "MYTYPE");
        EXPECT_EQ(cols[2].__class_name, "com.x.MyType");
        EXPECT_EQ(cols[2].__dx_schema, "APP");
        EXPECT_EQ(cols[2].__dx_name, "OBJ");
    }
    Bytes nullOption = column("X", 497, false);
    nullOption[16] = 0xFF;
    Bytes nullExtended = column("X", 497, false);
    nullExtended[nullExtended.size() - 33] = 0xFF; // indicator before the 4 USHORTs, rdbnam and 4 pairs
    Bytes cut = column("X", 497, false);
    cut.resize(cut.size() - 2);
    for (const Bytes& col : {nullOption, nullExtended, cut}) {
        Bytes body = cat({sqlcaNull(), {0xFF}, be16(2), column("A", 497, false), col});
        buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2411, body)));
        DRDA_Columns cols;
        EXPECT_THROW(DRDA_SQLDARD(f, cols, 3), DRDAException);
        // Column A parsed cleanly before the bad one, yet cols stays empty. So columns are added
        // only when the whole descriptor parses.
        EXPECT_TRUE(cols.empty());
    }
    // A column count far beyond what the content holds.
    buffer f = asBuffer(frames::dss(0x02, 1, ddm(0x2411, cat({sqlcaNull(), {0xFF}, be16(0xFFFF)}))));
    DRDA_Columns cols;
    // The count promises far more columns than the bytes hold, and parsing throws instead of
    // reading past the content.
    EXPECT_THROW(DRDA_SQLDARD(f, cols, 3), DRDAException);
}

TEST(MessageTokens, Split)
{
    // Empty pieces are dropped, separators at either end add nothing, and a NUL ends the message,
    // so "three" is lost.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {std::string("a\x14" "b\x14\x14" "c"), {"a", "b", "c"}},
        {std::string("\x14" "x\x14"), {"x"}},
        {std::string("one\x14two\0three", 13), {"one", "two"}},
        {"single", {"single"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitMessageTokens(c.first), c.second) << c.first;
}
