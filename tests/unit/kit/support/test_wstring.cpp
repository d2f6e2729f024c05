// The kit's wide text: UTF-8 in and out (non-BMP, malformed input), UTF-16LE
// bytes, platform wide text and case-insensitive comparison.
#include "kit/support/simba_wstring.h"

#include <gtest/gtest.h>

using Simba::Support::ENC_ISO_8859_1;
using Simba::Support::ENC_UTF16_LE;
using Simba::Support::ENC_UTF8;
using Simba::Support::simba_wstring;

TEST(WString, Utf8RoundTripsEveryPlane)
{
    // ASCII, Latin-1, BMP (CJK), and a non-BMP emoji that needs a surrogate pair.
    const std::string text = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z";
    simba_wstring w(text.data(), static_cast<simba_int32>(text.size()), ENC_UTF8);
    EXPECT_EQ(w.GetUTF16(), (std::u16string{u'A', 0x00E9, 0x4E2D, 0xD83D, 0xDE00, u'z'}));
    EXPECT_EQ(w.GetAsAnsiString(ENC_UTF8), text);
    EXPECT_EQ(w.GetAsPlatformWString(), (std::wstring{L'A', 0xE9, 0x4E2D, 0x1F600, L'z'}));
    EXPECT_EQ(simba_wstring(w.GetAsPlatformWString()), w);
}

TEST(WString, MalformedUtf8BecomesReplacementCharacters)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string expected;
    } cases[] = {
        {"lone continuation", "a\x80z", u"a\uFFFDz"},
        {"overlong NUL", "a\xC0\x80z", u"a\uFFFDz"},
        {"truncated at end", "a\xE2\x82", u"a\uFFFD"},
        {"lead then ASCII", "\xE2" "A", u"\uFFFDA"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
        {"embedded NUL kept", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases) {
        simba_wstring w(c.bytes.data(), static_cast<simba_int32>(c.bytes.size()), ENC_UTF8);
        EXPECT_EQ(w.GetUTF16(), c.expected) << c.name;
    }
}

TEST(WString, Utf16LeBytesAndLoneSurrogates)
{
    const char bytes[] = {'H', 0, 0x3D, static_cast<char>(0xD8), 0x00, static_cast<char>(0xDE), 0, 0};
    simba_wstring w(bytes, 6, ENC_UTF16_LE);
    EXPECT_EQ(w.GetUTF16(), (std::u16string{u'H', 0xD83D, 0xDE00}));
    EXPECT_EQ(w.GetAsAnsiString(ENC_UTF16_LE), std::string(bytes, 6));
    EXPECT_EQ(simba_wstring(bytes, -1, ENC_UTF16_LE), w); // terminated form

    // A lone surrogate cannot be UTF-8: it becomes U+FFFD rather than invalid bytes.
    simba_wstring lone(std::u16string{u'x', 0xD800, u'y'});
    EXPECT_EQ(lone.GetAsAnsiString(ENC_UTF8), "x\xEF\xBF\xBDy");
}

TEST(WString, NarrowEncodingsOtherThanUtf8)
{
    simba_wstring latin("\xE9t\xE9", 3, ENC_ISO_8859_1);
    EXPECT_EQ(latin.GetAsUTF8(), "\xC3\xA9t\xC3\xA9");
    // A character Latin-1 cannot hold becomes '?', never dropped.
    simba_wstring cjk("\xE4\xB8\xAD!", 4, ENC_UTF8);
    EXPECT_EQ(cjk.GetAsAnsiString(ENC_ISO_8859_1), "?!");
}

TEST(WString, CaseInsensitiveCompareFoldsBeyondAscii)
{
    EXPECT_TRUE(simba_wstring("Include_Catalog").IsEqual("INCLUDE_CATALOG", false));
    EXPECT_FALSE(simba_wstring("Include_Catalog").IsEqual("INCLUDE_CATALOG", true));
    EXPECT_TRUE(simba_wstring("\xC3\x89t\xC3\xA9").IsEqual("\xC3\xA9T\xC3\x89", false)); // Été / éTÉ
    EXPECT_LT(simba_wstring("abc").Compare("ABD", false), 0);
}
