// Wide text in iODBC's form (4-byte wchar_t, UCS-4) next to unixODBC's UTF-16: SQLWCHAR arguments read and
// written by the ODBC layer, SQL_C_WCHAR data converted both ways, whole and in pieces. The same texts in
// both forms give the same results.
#include "conv_helpers.h"

#include "kit/conv/CToSqlConverter.h"
#include "kit/conv/SqlToCConverter.h"
#include "kit/odbc/TextIO.h"
#include "kit/support/AppWideText.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Simba::Support;
using Simba::ODBC::LengthUnit;
using Simba::ODBC::TextIn;
using Simba::ODBC::TextOut;
using Simba::ODBC::WriteText;

namespace {

// "Grüße 😀": a Latin letter, ß and a character outside the BMP (a surrogate pair in UTF-16).
const char kUtf8[] = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80";
// The same text as code points; app() builds the application's bytes from it and units() derives
// the expected lengths. Its seven code points give 8 units in UTF-16, where the emoji takes a
// pair, and 7 in UCS-4.
const std::u32string kPoints = U"Gr\u00FC\u00DFe \U0001F600";

// The parameter is the byte size of one wide unit, 2 or 4. SetUp switches the process-wide setting
// to it, and TearDown puts back 2 whichever form ran.
class WideForm : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override { SetAppWideUnit(GetParam()); }
    void TearDown() override { SetAppWideUnit(2); }
    size_t unit() const { return GetParam(); }

    // kPoints in the application's form, NUL-terminated, as raw bytes.
    std::vector<unsigned char> app(const std::u32string& s) const
    {
        std::vector<unsigned char> out;
        // put appends one unit: it grows the vector by unit() bytes and stores u as unit index 0
        // of the new slot.
        auto put = [&](char32_t u) {
            const size_t at = out.size();
            out.resize(at + unit());
            StoreAppWideUnit(out.data() + at, 0, u, unit());
        };
        for (char32_t c : s) {
            // Only the 2-byte form splits code points above the BMP. For U+1F600, 0x1F600 -
            // 0x10000 = 0xF600, so the high half is 0xD800 + 0x3D = 0xD83D and the low half is
            // 0xDC00 + 0x200 = 0xDE00.
            if (unit() == 2 && c >= 0x10000) {
                put(0xD800 + ((c - 0x10000) >> 10));
                put(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                put(c);
            }
        }
        // The zero unit ends the text, which is why units() subtracts one from the unit count.
        put(0);
        return out;
    }
    // Units of kPoints in the application's form.
    size_t units(const std::u32string& s) const { return app(s).size() / unit() - 1; }
    // Application bytes back to UTF-8, up to the terminator.
    std::string utf8(const void* p) const
    {
        // Rebuilds UTF-16 in both forms so simba_wstring can give UTF-8. A 2-byte unit is below
        // 0x10000 and is copied as it is, so pairs from app() survive; only a 4-byte unit holding
        // a code point above the BMP is split here.
        std::u16string s;
        // Stops at the first zero unit, so every buffer passed in must hold a terminator.
        for (size_t i = 0;; ++i) {
            char32_t c = LoadAppWideUnit(p, i, unit());
            if (!c)
                break;
            if (c >= 0x10000) {
                s += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
                s += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else {
                s += static_cast<char16_t>(c);
            }
        }
        return simba_wstring(s).GetAsUTF8();
    }
};

TEST_P(WideForm, ArgumentsInAndOut)
{
    std::vector<unsigned char> in = app(kPoints);
    const SQLWCHAR* arg = reinterpret_cast<const SQLWCHAR*>(in.data());
    // An SQL_NTS length reads up to the terminator. An explicit length counts units of the form (8
    // or 7 here), and 2 takes only "Gr".
    EXPECT_EQ(kUtf8, TextIn(arg, SQL_NTS).GetAsUTF8());
    EXPECT_EQ(kUtf8, TextIn(arg, static_cast<SQLINTEGER>(units(kPoints))).GetAsUTF8());
    EXPECT_EQ("Gr", TextIn(arg, 2).GetAsUTF8());

    const simba_wstring text(kUtf8);
    // The capacity includes room for the terminator. With 4 characters, three hold text and one
    // the terminator, giving "Grü". A single unit holds only the terminator, so the written text
    // is empty.
    struct Case {
        LengthUnit lengthUnit;
        size_t capacityUnits; // buffer size in units of the form
        const char* written;
        bool truncated;
    } cases[] = {
        {LengthUnit::Chars, 32, kUtf8, false},
        {LengthUnit::Bytes, 32, kUtf8, false},
        {LengthUnit::Chars, 4, "Gr\xC3\xBC", true},
        {LengthUnit::Bytes, 1, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.capacityUnits) + (c.lengthUnit == LengthUnit::Bytes ? " bytes" : " chars"));
        std::vector<unsigned char> buf(64 * 4, 0xEE);
        // A Bytes capacity is the unit count times the unit size, so 32 units are 64 or 128 bytes.
        // A Chars capacity is passed as the count itself.
        const SQLLEN capacity =
            static_cast<SQLLEN>(c.lengthUnit == LengthUnit::Bytes ? c.capacityUnits * unit() : c.capacityUnits);
        bool truncated = false;
        // The returned length is the full text's length whatever the capacity, in the capacity's
        // unit: 8 or 7 characters, or 16 or 28 bytes.
        SQLLEN full = WriteText(text, TextOut{buf.data(), capacity, true, c.lengthUnit}, truncated);
        const SQLLEN expected =
            static_cast<SQLLEN>(units(kPoints) * (c.lengthUnit == LengthUnit::Bytes ? unit() : 1));
        EXPECT_EQ(expected, full);
        EXPECT_EQ(c.truncated, truncated);
        // The buffer is prefilled with 0xEE, so utf8() only stops at the text's end if WriteText
        // wrote a terminator, truncated or not.
        EXPECT_EQ(c.written, utf8(buf.data()));
    }
}

TEST_P(WideForm, CellsIntoWideBuffers)
{
    // Whole: the length is in bytes of the form, the text is cut at a whole character.
    struct Case {
        size_t capacityUnits;
        const char* written;
        ConversionResult result;
    } cases[] = {
        {32, kUtf8, CONV_SUCCESS},
        {3, "Gr", CONV_STRING_TRUNCATED},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> buf(32 * 4, 0xEE);
        CBuffer t;
        t.cType = SQL_C_WCHAR;
        t.data = buf.data();
        // bufferLength is in bytes. Three units hold two characters and the terminator, hence "Gr"
        // with CONV_STRING_TRUNCATED.
        t.bufferLength = static_cast<SQLLEN>(c.capacityUnits * unit());
        SqlToCResult r = SqlToCConverter::Convert(convtest::Text(kUtf8), t);
        EXPECT_EQ(c.result, r.result) << c.capacityUnits;
        // r.length is the whole text in bytes of the form (16 for UTF-16, 28 for UCS-4), not what
        // was written.
        EXPECT_EQ(static_cast<SQLLEN>(units(kPoints) * unit()), r.length) << c.capacityUnits;
        EXPECT_EQ(c.written, utf8(buf.data())) << c.capacityUnits;
    }

    // In pieces of two units: put together they give the text back.
    for (SqlData cell : {convtest::Text(kUtf8), convtest::Wide(simba_wstring(kUtf8).GetUTF16())}) {
        // pos carries the read position from one ConvertPiece call to the next for the current
        // cell.
        PiecePosition pos;
        std::vector<unsigned char> all;
        // guard bounds the loop at 64 calls, so a converter that never reports CONV_SUCCESS ends
        // the loop and fails the comparison below.
        for (int guard = 0; guard < 64; ++guard) {
            std::vector<unsigned char> piece(3 * unit(), 0xEE);
            CBuffer t;
            t.cType = SQL_C_WCHAR;
            t.data = piece.data();
            t.bufferLength = static_cast<SQLLEN>(piece.size());
            SqlToCResult r = SqlToCConverter::ConvertPiece(cell, t, pos);
            ASSERT_TRUE(r.result == CONV_SUCCESS || r.result == CONV_STRING_TRUNCATED) << r.result;
            // Copies the piece's units up to its terminator and drops the terminator, so
            // consecutive pieces join into one text.
            for (size_t i = 0; LoadAppWideUnit(piece.data(), i, unit()) != 0; ++i)
                all.insert(all.end(), piece.begin() + static_cast<long>(i * unit()),
                           piece.begin() + static_cast<long>((i + 1) * unit()));
            // CONV_STRING_TRUNCATED means more text remains; CONV_SUCCESS marks the last piece.
            if (r.result == CONV_SUCCESS)
                break;
        }
        // Appends the zero unit that utf8() needs to find the end.
        all.resize(all.size() + unit(), 0);
        EXPECT_EQ(kUtf8, utf8(all.data()));
    }
}

TEST_P(WideForm, ParametersFromWideData)
{
    std::vector<unsigned char> in = app(kPoints);
    // Both an SQL_NTS length and the byte length without the terminator (16 or 28) must give the
    // same UTF-8.
    for (SQLLEN length : {static_cast<SQLLEN>(SQL_NTS), static_cast<SQLLEN>(units(kPoints) * unit())}) {
        SqlData out(SQL_VARCHAR);
        CValue v;
        v.cType = SQL_C_WCHAR;
        v.data = in.data();
        v.length = length;
        ASSERT_EQ(CONV_SUCCESS, CToSqlConverter::Convert(v, out));
        EXPECT_EQ(kUtf8, std::string(static_cast<const char*>(out.GetBuffer()), out.GetLength())) << length;
    }

    // SQLPutData pieces that end inside a unit (and, for UTF-16, between the halves of the pair).
    const size_t total = units(kPoints) * unit();
    // Tries every split point from byte 1 to total - 1, so most cuts fall inside a unit. In UTF-16
    // the pair occupies bytes 12 to 15, so the cut at 14 falls between its halves.
    for (size_t cut = 1; cut < total; ++cut) {
        SqlData out(SQL_VARCHAR);
        PutDataAccumulator acc;
        // Begin binds the C type and the target; the two Appends then feed the bytes, and Finish
        // completes the value in out.
        acc.Begin(SQL_C_WCHAR, &out);
        ASSERT_EQ(CONV_SUCCESS, acc.Append(in.data(), static_cast<SQLLEN>(cut)));
        ASSERT_EQ(CONV_SUCCESS, acc.Append(in.data() + cut, static_cast<SQLLEN>(total - cut)));
        ASSERT_EQ(CONV_SUCCESS, acc.Finish());
        EXPECT_EQ(kUtf8, std::string(static_cast<const char*>(out.GetBuffer()), out.GetLength())) << cut;
    }
}

TEST(WideFormUcs4, CodePointsThatAreNoCharactersBecomeReplacements)
{
    // This test is not parameterised, so it sets the 4-byte form itself. Only EXPECT checks
    // precede the reset, so the reset to 2 always runs.
    SetAppWideUnit(4);
    // 0xD800 is a lone surrogate and 0x110000 lies past the Unicode range. Each must become one
    // replacement character between A and B, both in parameter conversion and in argument reading.
    const uint32_t in[] = {0x41, 0xD800, 0x110000, 0x42, 0};
    SqlData out(SQL_VARCHAR);
    CValue v;
    v.cType = SQL_C_WCHAR;
    v.data = in;
    v.length = SQL_NTS;
    EXPECT_EQ(CONV_SUCCESS, CToSqlConverter::Convert(v, out));
    EXPECT_EQ("A\xEF\xBF\xBD\xEF\xBF\xBD" "B", std::string(static_cast<const char*>(out.GetBuffer()), out.GetLength()));
    EXPECT_EQ("A\xEF\xBF\xBD\xEF\xBF\xBD" "B",
              TextIn(reinterpret_cast<const SQLWCHAR*>(in), SQL_NTS).GetAsUTF8());
    SetAppWideUnit(2);
}

// The name generator labels the instances Utf16 and Ucs4 instead of numeric indices.
INSTANTIATE_TEST_SUITE_P(Forms, WideForm, ::testing::Values(size_t(2), size_t(4)),
                         [](const ::testing::TestParamInfo<size_t>& i) { return i.param == 4 ? "Ucs4" : "Utf16"; });

} // namespace
