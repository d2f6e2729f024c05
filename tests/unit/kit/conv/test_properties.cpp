// Properties over many generated inputs (fixed seed): text readers never
// crash and round-trip what they accept, doubles survive the exact form,
// and arbitrary bytes survive piecewise delivery.
#include "conv_helpers.h"

#include "kit/conv/CToSqlConverter.h"
#include "kit/conv/SqlToCConverter.h"
#include "kit/dsi/DSITypeUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace convtest;
using Simba::DSI::DSITypeUtilities;

TEST(Properties, NumericTextRoundTripsThroughItsExactForm)
{
    // The fixed seed yields the same 20000 candidate strings on every run, so a failing input can
    // be reproduced.
    std::mt19937 rng(12345);
    // Zeros and nines appear more than once, so digits are drawn more often than signs, points,
    // exponent letters and blanks; sizeof(alphabet) - 1 leaves out the terminating NUL.
    const char alphabet[] = "0123456789.-+eE 0000099999";
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        // Lengths run from 0 to 11, so the empty string is among the inputs.
        size_t len = rng() % 12;
        for (size_t k = 0; k < len; ++k)
            text += alphabet[rng() % (sizeof(alphabet) - 1)];
        TDWExactNumericType v;
        // Text that Set rejects only has to be rejected without crashing; the round-trip checks
        // below apply to accepted values alone.
        if (v.Set(text.data(), text.size()) != TDWExactNumericType::OK)
            continue;
        ++accepted;
        std::string out = v.ToString();
        TDWExactNumericType back(out, true);
        ASSERT_EQ(0, back.Compare(v)) << "'" << text << "' -> " << out;
        // Rendering is a fixed point: the reparsed value prints exactly the text it was parsed
        // from.
        ASSERT_EQ(out, back.ToString()) << text;
        // Wherever the value fits a long, the cut integer agrees with the text.
        simba_int64 n = 0;
        // Only values with a scale of at least zero and at most 15 digits are compared, so the
        // integer part stays below 2^53, where a double still holds it exactly and truncating the
        // double must give GetInt64's result.
        if (v.GetInt64(n) == TDWExactNumericType::OK && v.GetScale() >= 0 && v.GetDigitCount() < 16) {
            double d = v.GetDouble();
            ASSERT_EQ(static_cast<simba_int64>(d), n) << out;
        }
    }
    // Without this floor the loop could pass while accepting almost nothing.
    EXPECT_GT(accepted, 1000);
}

TEST(Properties, DoublesSurviveTheExactForm)
{
    // A 64-bit generator fills every bit of the double in one draw, so subnormals, negative zero
    // and the largest magnitudes all occur.
    std::mt19937_64 rng(777);
    for (int i = 0; i < 20000; ++i) {
        simba_uint64 bits = rng();
        double d;
        // memcpy reinterprets the bits without breaking aliasing rules.
        std::memcpy(&d, &bits, sizeof(d));
        // NaN and the infinities are skipped; every finite bit pattern must be accepted.
        if (!std::isfinite(d))
            continue;
        TDWExactNumericType v;
        ASSERT_EQ(TDWExactNumericType::OK, v.SetDouble(d)) << d;
        // Equality is exact, except that == also counts -0.0 and 0.0 as equal.
        ASSERT_EQ(d, v.GetDouble()) << v.ToString();
    }
}

TEST(Properties, DateTimeTextNeverCrashesAndAcceptedValuesRoundTrip)
{
    std::mt19937 rng(4242);
    const char alphabet[] = "0123456789-:. T12";
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        size_t len = rng() % 32;
        for (size_t k = 0; k < len; ++k)
            text += alphabet[rng() % (sizeof(alphabet) - 1)];
        // Only text that this parser reads as a full timestamp with a valid date and a valid time
        // reaches the TDWTimestamp constructor; all other text only has to parse without crashing.
        DateTimeTextFields f = ParseDateTimeText(text.data(), text.size());
        if (f.kind != DateTimeTextFields::TIMESTAMP || !TDWDate::IsValid(f.year, f.month, f.day) ||
            !TDWTime::IsValid(f.hour, f.minute, f.second, f.fraction))
            continue;
        TDWTimestamp ts(text.data(), text.size());
        // Nine fractional digits keep the whole fraction, so the reparsed timestamp must equal the
        // first one.
        std::string out = ts.ToString(9);
        ASSERT_EQ(ts, TDWTimestamp(out.data(), out.size())) << text;
    }
}

TEST(Properties, ArbitraryBytesSurvivePiecewiseDelivery)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 300; ++i) {
        // Cells are 0 to 199 bytes long; one draw in four forces a byte in 0x80..0xFF, so the text
        // pass below sees many bytes that are not valid UTF-8.
        std::string cell(rng() % 200, '\0');
        for (char& c : cell)
            c = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 0x80 : rng() % 0x100);
        // Buffers of 2 to 21 bytes split most cells into several pieces.
        SQLLEN bufferLength = 2 + rng() % 20;
        std::string joined;
        SqlData scratch(SQL_LONGVARBINARY);
        GetDataCursor cursor;
        // After 1000 calls the guard ends a cursor that never finishes, and the IsDone assertion
        // then fails instead of the test hanging.
        for (int guard = 0; guard < 1000 && !cursor.IsDone(); ++guard) {
            std::vector<char> buf(static_cast<size_t>(bufferLength));
            CBuffer target;
            target.cType = SQL_C_BINARY;
            target.data = buf.data();
            target.bufferLength = bufferLength;
            SqlToCResult r = cursor.Next(scratch, target, [&](SqlData* out, simba_signed_native off,
                                                              simba_signed_native max) {
                return DSITypeUtilities::OutputVarBinaryData(cell.data(), cell.size(), out, off, max);
            });
            ASSERT_FALSE(IsConversionError(r.result));
            // A binary target has no terminator, so a truncated piece fills the whole buffer, and
            // the last piece is r.length bytes.
            size_t got = r.result == CONV_SUCCESS ? static_cast<size_t>(r.length) : buf.size();
            joined.append(buf.data(), got);
        }
        ASSERT_TRUE(cursor.IsDone());
        ASSERT_EQ(Hex(cell.data(), cell.size()), Hex(joined.data(), joined.size()));

        // The same bytes as (possibly malformed) text: piece by piece into
        // SQL_C_CHAR they arrive unchanged.
        SqlData text(SQL_LONGVARCHAR);
        GetDataCursor textCursor;
        std::string chars;
        for (int guard = 0; guard < 1000 && !textCursor.IsDone(); ++guard) {
            // The character buffer gets eight more bytes than the binary one, and the last byte of
            // each piece is the terminator.
            std::vector<char> buf(static_cast<size_t>(bufferLength) + 8);
            CBuffer target;
            target.cType = SQL_C_CHAR;
            target.data = buf.data();
            target.bufferLength = bufferLength + 8;
            SqlToCResult r = textCursor.Next(text, target, [&](SqlData* out, simba_signed_native off,
                                                               simba_signed_native max) {
                return DSITypeUtilities::OutputVarCharStringData(cell.data(), cell.size(), out, off, max);
            });
            ASSERT_FALSE(IsConversionError(r.result));
            // On truncation every byte except the terminator is data.
            size_t got = r.result == CONV_SUCCESS ? static_cast<size_t>(r.length) : buf.size() - 1;
            chars.append(buf.data(), got);
        }
        ASSERT_TRUE(textCursor.IsDone());
        ASSERT_EQ(Hex(cell.data(), cell.size()), Hex(chars.data(), chars.size()));
    }
}
