// Variant (connection-setting values), AttributeData (property values) and
// the number <-> text conversions behind them.
#include "kit/support/AttributeData.h"
#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"
#include "kit/support/NumberConverter.h"
#include "kit/support/Variant.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using namespace Simba::Support;

namespace {

// Runs `f`; returns the SQLSTATE of the ErrorException it raised, or "" when none.
template <typename F>
std::string StateOf(F f, std::string* key = nullptr)
{
    // Only ErrorException is caught, so any other exception escapes and fails the calling test
    // instead of reading as "no error".
    try {
        f();
    } catch (const ErrorException& e) {
        // Every error raised through this helper must also carry the support component's id,
        // checked as a side assertion.
        EXPECT_EQ(e.GetComponentId(), KIT_SUPPORT_COMPONENT_ID);
        // The message key is copied only when the caller passed somewhere to put it; the default
        // null pointer skips it.
        if (key)
            *key = e.GetMessageKey().GetAsUTF8();
        return e.GetSQLState().ToString();
    }
    // The empty string means "converted without error", matching the empty state column in the
    // tables below.
    return "";
}

} // namespace

// 22003 marks a number outside the target range and 22018 text that is not a decimal integer:
// "2147483648" is one above INT32_MAX and gets 22003, while "1 2", "0x10" and "1.5" get 22018.
// Surrounding blanks and a leading '+' are accepted, but empty or all-blank text is an error,
// never zero.
TEST(Variant, TextToInt32)
{
    struct Case {
        const char* text;
        const char* state; // "" = converts
        // Checked only for rows whose state is empty; failing rows hold 0 as filler.
        simba_int32 value;
    } cases[] = {
        {"1048576", "", 1048576},
        {"  42 ", "", 42},
        {"+7", "", 7},
        {"-2147483648", "", INT32_MIN},
        {"2147483647", "", INT32_MAX},
        {"2147483648", "22003", 0},
        {"-2147483649", "22003", 0},
        {"99999999999999999999999", "22003", 0},
        {"", "22018", 0},
        {"   ", "22018", 0},
        {"abc", "22018", 0},
        {"12abc", "22018", 0},
        {"1 2", "22018", 0},
        {"0x10", "22018", 0},
        {"1.5", "22018", 0},
        {"-", "22018", 0},
        {"\xEF\xBC\x91", "22018", 0}, // full-width digit one
    };
    for (const Case& c : cases) {
        Variant v{std::string(c.text)};
        simba_int32 got = 0;
        // got is written only when the call returns, so a throwing row leaves it at 0.
        std::string state = StateOf([&] { got = v.GetInt32Value(); });
        EXPECT_EQ(state, c.state) << "'" << c.text << "'";
        if (*c.state == '\0') {
            EXPECT_EQ(got, c.value) << c.text;
        }
    }
}

// The first half checks a not-a-number error; the second, through StateOf's key parameter, an
// out-of-range one, since 70000 is above the int16 maximum of 32767.
TEST(Variant, ConversionErrorNamesTheTextAndKey)
{
    std::string key;
    try {
        Variant("big").GetInt32Value();
        FAIL() << "no error";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.GetMessageKey().GetAsUTF8(), "VariantNotANumber");
        // Guards the [0] index on the next line.
        ASSERT_FALSE(e.GetMessageParams().empty());
        EXPECT_EQ(e.GetMessageParams()[0].GetAsUTF8(), "big");
    }
    EXPECT_EQ(StateOf([] { Variant("70000").GetInt16Value(); }, &key), "22003");
    EXPECT_EQ(key, "VariantOutOfRange");
}

// Numeric Variants are range-checked like text: 1 << 40 is 1099511627776, above INT32_MAX, and -1
// must not wrap to 4294967295 when read as unsigned.
TEST(Variant, RangeChecksAcrossTypes)
{
    EXPECT_EQ(StateOf([] { Variant(static_cast<simba_int64>(1) << 40).GetInt32Value(); }), "22003");
    EXPECT_EQ(StateOf([] { Variant(static_cast<simba_int32>(-1)).GetUInt32Value(); }), "22003");
    EXPECT_EQ(StateOf([] { Variant(std::numeric_limits<simba_uint64>::max()).GetInt64Value(); }), "22003");
    // A negative text read as unsigned is a range error (22003), not a format error.
    EXPECT_EQ(StateOf([] { Variant("-1").GetUInt16Value(); }), "22003");
    // An empty Variant has nothing to convert and reports 22018.
    EXPECT_EQ(StateOf([] { Variant().GetInt32Value(); }), "22018");
    // "-0" is zero, so the unsigned read succeeds despite the sign.
    EXPECT_EQ(Variant("-0").GetUInt32Value(), 0u);
    EXPECT_EQ(Variant("65535").GetUInt16Value(), 65535);
    EXPECT_EQ(Variant(static_cast<simba_uint32>(5)).GetInt16Value(), 5);
    EXPECT_EQ(Variant("18446744073709551615").GetUInt64Value(), std::numeric_limits<simba_uint64>::max());
}

TEST(Variant, TextForms)
{
    const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80";
    Variant v(utf8);
    EXPECT_TRUE(v.IsString());
    EXPECT_EQ(v.GetStringValue(), utf8); // UTF-8 bytes unchanged
    // The wide length is 7 while the UTF-8 text is 10 bytes, so the wide form counts converted
    // characters, not bytes.
    EXPECT_EQ(v.GetWStringValue().GetLength(), 7);
    // A wide string read back as text comes out UTF-8 encoded.
    EXPECT_EQ(Variant(simba_wstring(L"x\u00E9")).GetStringValue(), "x\xC3\xA9");
    EXPECT_EQ(Variant(static_cast<simba_int32>(-12)).GetStringValue(), "-12");
    // INT64_MIN cannot be negated in int64, so this checks all its digits are printed.
    EXPECT_EQ(Variant(std::numeric_limits<simba_int64>::min()).GetStringValue(), "-9223372036854775808");
    EXPECT_EQ(Variant().GetStringValue(), "");
    // Narrow and wide strings with the same text compare equal, but a string does not equal an
    // integer of the same value.
    EXPECT_EQ(Variant("1"), Variant(simba_wstring("1")));
    EXPECT_NE(Variant("1"), Variant(static_cast<simba_int32>(1)));
}

TEST(AttributeData, FactoriesAndWidening)
{
    // Each factory returns a new object that the test owns through unique_ptr.
    std::unique_ptr<AttributeData> s(AttributeData::MakeNewWStringAttributeData("Tavlor"));
    std::unique_ptr<AttributeData> i16(AttributeData::MakeNewInt16AttributeData(-1));
    std::unique_ptr<AttributeData> u16(AttributeData::MakeNewUInt16AttributeData(65535));
    std::unique_ptr<AttributeData> i32(AttributeData::MakeNewInt32AttributeData(INT32_MIN));
    std::unique_ptr<AttributeData> u32(AttributeData::MakeNewUInt32AttributeData(UINT32_MAX));

    EXPECT_EQ(s->GetWStringValue().GetAsUTF8(), "Tavlor");
    EXPECT_EQ(i16->GetInt16Value(), -1);
    EXPECT_EQ(u16->GetUInt16Value(), 65535);
    EXPECT_EQ(i32->GetInt32Value(), INT32_MIN);
    EXPECT_EQ(u32->GetUInt32Value(), UINT32_MAX);

    // Widening keeps the value of every integer type.
    EXPECT_EQ(i16->GetAsInt64(), -1);
    // 65535 stays 65535 rather than becoming -1 when widened from unsigned 16 bits.
    EXPECT_EQ(u16->GetAsInt64(), 65535);
    EXPECT_EQ(i32->GetAsInt64(), INT32_MIN);
    EXPECT_EQ(u32->GetAsUInt64(), UINT32_MAX);

    // Reading the wrong type is an error, never garbage.
    EXPECT_THROW(s->GetInt32Value(), ErrorException);
    EXPECT_THROW(s->GetAsInt64(), ErrorException);
    // Equal width is not enough: an unsigned 16-bit value read as signed 16 throws.
    EXPECT_THROW(u16->GetInt16Value(), ErrorException);
    EXPECT_THROW(i32->GetWStringValue(), ErrorException);

    // The clone is a separate object that compares equal by value.
    std::unique_ptr<AttributeData> copy(s->Clone());
    EXPECT_TRUE(*copy == *s);
    // -1 as int16 and 65535 as uint16 differ in type, so they are unequal.
    EXPECT_FALSE(*i16 == *u16);
}

// The limits are the hard cases for decimal text, since INT32_MIN and INT64_MIN cannot be negated
// in their own type.
TEST(NumberConverter, DecimalTextAtTheLimits)
{
    EXPECT_EQ(NumberConverter::ConvertInt32ToWString(0).GetAsUTF8(), "0");
    EXPECT_EQ(NumberConverter::ConvertInt32ToWString(INT32_MIN).GetAsUTF8(), "-2147483648");
    EXPECT_EQ(NumberConverter::ConvertUInt16ToWString(65535).GetAsUTF8(), "65535");
    EXPECT_EQ(NumberConverter::ConvertInt64ToString(INT64_MIN), "-9223372036854775808");
    EXPECT_EQ(NumberConverter::ConvertUInt64ToString(UINT64_MAX), "18446744073709551615");

    simba_int64 s = 0;
    // ParseInt64 reports through its status and writes the value to the out parameter.
    EXPECT_EQ(NumberConverter::ParseInt64("-9223372036854775808", s), NumberConverter::PARSE_OK);
    EXPECT_EQ(s, INT64_MIN);
    // One above INT64_MAX.
    EXPECT_EQ(NumberConverter::ParseInt64("9223372036854775808", s), NumberConverter::PARSE_OUT_OF_RANGE);
    simba_uint64 u = 0;
    // 2^64, one above UINT64_MAX.
    EXPECT_EQ(NumberConverter::ParseUInt64("18446744073709551616", u), NumberConverter::PARSE_OUT_OF_RANGE);
    // A lone sign has no digits and is reported as not a number rather than zero.
    EXPECT_EQ(NumberConverter::ParseUInt64("+", u), NumberConverter::PARSE_NOT_A_NUMBER);
}
