/*
 * Converts one SQL value (SqlData with its metadata) into an application's C buffer and returns a
 * result code and a length instead of throwing. ConvertPieceAs does all the work. A null value
 * reports SQL_NULL_DATA, and a few pairs whose C form matches the stored bytes are copied whole.
 * Every other value is classified into SqlClass and CClass and sent down one path: text or binary
 * into text or binary, piece by piece through DeliverPiece; text parsed as a GUID, date/time or
 * number; date/time values held in timestamp form; or numbers read into a Number and written by
 * NumberToC. Piecewise delivery keeps its progress in the caller's PiecePosition, so successive
 * calls for one value must pass the same position.
 */
#include "kit/conv/SqlToCConverter.h"

#include "kit/conv/ConvCommon.h"
#include "kit/conv/Utf.h"
#include "kit/support/AppWideText.h"
#include "kit/support/TDWTimestamp.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace Simba {
namespace Support {

using namespace conv;

// Dates and timestamps are handed over by one copy: their layouts match.
static_assert(sizeof(TDWDate) == sizeof(SQL_DATE_STRUCT) && offsetof(TDWDate, Day) == offsetof(SQL_DATE_STRUCT, day),
              "TDWDate is laid out like SQL_DATE_STRUCT");
// The fast path in ConvertPieceAs copies a stored date or timestamp straight into the
// application's struct. These checks stop the build if the sizes or the offset of the last field
// differ, where that copy would scramble fields.
static_assert(sizeof(TDWTimestamp) == sizeof(SQL_TIMESTAMP_STRUCT) &&
                  offsetof(TDWTimestamp, Fraction) == offsetof(SQL_TIMESTAMP_STRUCT, fraction),
              "TDWTimestamp is laid out like SQL_TIMESTAMP_STRUCT");

namespace {

// SQL_C_WCHAR buffers hold the application's wide form: 2-byte UTF-16 units or
// 4-byte UCS-4 code points (AppWideUnit).
inline void StoreUnit(void* base, size_t index, char32_t u)
{
    StoreAppWideUnit(base, index, u, AppWideUnit());
}

// Upper-case digits indexed by a nibble, so byte 0x3F becomes "3F". Shared by the narrow and wide
// hex modes.
const char kHex[] = "0123456789ABCDEF";

// Room for text in a character buffer, without its terminator.
inline size_t NarrowRoom(const CBuffer& t)
{
    // One byte is kept for the terminator: bufferLength 10 leaves 9 characters, while a length of
    // 0 or 1 or a null pointer leaves none.
    return (t.data != nullptr && t.bufferLength > 0) ? static_cast<size_t>(t.bufferLength) - 1 : 0;
}
inline size_t WideRoom(const CBuffer& t)
{
    const size_t unit = AppWideUnit();
    // Counted in whole wide units less one for the terminator. For example, bufferLength 9 with
    // 2-byte units gives 9 / 2 - 1 = 3 characters and leaves the odd byte unused. The bufferLength
    // > 0 test rejects negative lengths, which the size_t cast would turn huge.
    return (t.data != nullptr && static_cast<size_t>(t.bufferLength) >= unit && t.bufferLength > 0)
               ? static_cast<size_t>(t.bufferLength) / unit - 1
               : 0;
}
inline void TerminateNarrow(const CBuffer& t, size_t at)
{
    // `at` must not exceed NarrowRoom(t); callers pass the count of characters they stored.
    if (t.data != nullptr && t.bufferLength > 0)
        static_cast<char*>(t.data)[at] = '\0';
}
inline void TerminateWide(const CBuffer& t, size_t at)
{
    // The same tests as WideRoom, so a buffer of exactly one unit has room 0 but still gets the
    // terminator.
    if (t.data != nullptr && t.bufferLength > 0 && static_cast<size_t>(t.bufferLength) >= AppWideUnit())
        StoreUnit(t.data, at, 0);
}

SqlToCResult Finish(ConversionResult r, SQLLEN length)
{
    SqlToCResult out;
    out.result = r;
    out.length = length;
    return out;
}

// ---- character and binary cells, delivered in pieces ----

// How the bytes of a character or binary source become the target's bytes.
// SQL_C_WCHAR output is in the application's wide form (AppWideUnit): UTF-16
// units or UCS-4 code points; the mode carries the choice, so the loops do
// not ask for it per character.
enum class PieceMode : unsigned char {
    Copy,        // unchanged: UTF-8 into SQL_C_CHAR, UTF-16 into UTF-16 SQL_C_WCHAR, anything into SQL_C_BINARY
    Utf8ToUtf16, // UTF-8 text into UTF-16 units
    Utf8ToUcs4,  // UTF-8 text into UCS-4 code points
    Utf16ToUcs4, // UTF-16 text into UCS-4 code points
    Utf16ToUtf8, // UTF-16 text into UTF-8
    Hex,         // binary into upper-case hex digits
    Utf16Hex,    // binary into hex digits of one UTF-16 unit each
    Ucs4Hex      // binary into hex digits of one UCS-4 unit each
};

// Callers pass only text or binary classes on both sides. A binary target takes the source bytes
// unchanged, even UTF-16 text. A binary source becomes hex in the target's width. The remaining
// source is UTF-8 (SQLC_CHAR) or UTF-16 (SQLC_WCHAR), converted to the target's encoding or copied
// when the two already match.
PieceMode ModeOf(SqlClass sc, CClass cc)
{
    if (cc == CC_BINARY)
        return PieceMode::Copy;
    const bool ucs4 = cc == CC_WCHAR && AppWideUnit() == 4;
    if (sc == SQLC_BINARY)
        return cc == CC_CHAR ? PieceMode::Hex : ucs4 ? PieceMode::Ucs4Hex : PieceMode::Utf16Hex;
    if (sc == SQLC_CHAR)
        return cc == CC_CHAR ? PieceMode::Copy : ucs4 ? PieceMode::Utf8ToUcs4 : PieceMode::Utf8ToUtf16;
    if (cc == CC_CHAR)
        return PieceMode::Utf16ToUtf8;
    return ucs4 ? PieceMode::Utf16ToUcs4 : PieceMode::Copy;
}

// Encodes the character (or byte, for hex) at src[i] into `out` (8 bytes),
// moves i past it and returns the target bytes. Malformed text reads as
// U+FFFD one unit at a time, so every source byte is accounted for.
size_t EncodeNext(PieceMode mode, const unsigned char* src, size_t n, size_t& i, unsigned char* out)
{
    switch (mode) {
    case PieceMode::Utf8ToUtf16:
    case PieceMode::Utf8ToUcs4: {
        char32_t cp;
        size_t len = 1;
        if (src[i] < 0x80) {
            // An ASCII byte is its own character: nothing to decode.
            cp = src[i];
        } else if ((len = utf::DecodeUtf8(src + i, n - i, cp)) == 0) {
            cp = utf::REPLACEMENT;
            len = 1;
        }
        i += len;
        if (mode == PieceMode::Utf8ToUcs4) {
            StoreAppWideUnit(out, 0, cp, 4);
            return 4;
        }
        // A code point above U+FFFF takes a surrogate pair, so the UTF-16 output is 2 or 4 bytes.
        char16_t units[2];
        const size_t u = utf::EncodeUtf16(cp, units);
        std::memcpy(out, units, u * 2);
        return u * 2;
    }
    case PieceMode::Utf16ToUcs4:
    case PieceMode::Utf16ToUtf8: {
        char16_t units[2] = {0, 0};
        // The caller trims a UTF-16 source to whole units, so at least one unit remains. A second
        // unit is read only when it exists, to complete a pair. memcpy copes with source bytes of
        // any alignment.
        const size_t avail = (n - i) / 2 >= 2 ? 2 : 1;
        std::memcpy(units, src + i, avail * 2);
        char32_t cp;
        size_t len = utf::DecodeUtf16(units, avail, cp);
        // A unit that does not decode becomes U+FFFD, and only that one unit is consumed, so the
        // position still moves two bytes at a time.
        if (len == 0) {
            cp = utf::REPLACEMENT;
            len = 1;
        }
        i += len * 2;
        if (mode == PieceMode::Utf16ToUtf8)
            return utf::EncodeUtf8(cp, out);
        StoreAppWideUnit(out, 0, cp, 4);
        return 4;
    }
    case PieceMode::Hex:
        // High nibble first: byte 0xA7 gives 'A' then '7'.
        out[0] = static_cast<unsigned char>(kHex[src[i] >> 4]);
        out[1] = static_cast<unsigned char>(kHex[src[i] & 0x0F]);
        ++i;
        return 2;
    case PieceMode::Utf16Hex:
    case PieceMode::Ucs4Hex: {
        // Each hex digit fills one unit of the target width. One source byte therefore yields 4
        // bytes for UTF-16 and 8 for UCS-4, the largest output of any mode and the reason `out`
        // must hold 8 bytes.
        const size_t unit = mode == PieceMode::Ucs4Hex ? 4 : 2;
        StoreAppWideUnit(out, 0, static_cast<char32_t>(kHex[src[i] >> 4]), unit);
        StoreAppWideUnit(out, 1, static_cast<char32_t>(kHex[src[i] & 0x0F]), unit);
        ++i;
        return 2 * unit;
    }
    default:
        // Copy: one byte passes through unchanged.
        out[0] = src[i++];
        return 1;
    }
}

// The length of the run of ASCII bytes at src[i], at most `limit` long, when
// UTF-8 text is read into wide units: each such byte is its own character, so
// counting and delivery take a whole run without a decoding step per
// character. Other modes have no runs.
size_t AsciiRun(PieceMode mode, const unsigned char* src, size_t n, size_t i, size_t limit)
{
    if (mode != PieceMode::Utf8ToUtf16 && mode != PieceMode::Utf8ToUcs4)
        return 0;
    // end is min(n, i + limit), arranged so that i + limit is formed only when it is below n and
    // cannot overflow when limit is large.
    const size_t end = n - i < limit ? n : i + limit;
    size_t k = i;
    while (k < end && src[k] < 0x80)
        ++k;
    return k - i;
}

// Target bytes of src[i, n).
size_t CountRest(PieceMode mode, const unsigned char* src, size_t n, size_t i)
{
    // Fixed-ratio modes are computed directly: 2 hex digits per byte, times 2 or 4 bytes per wide
    // digit. Text modes must be walked, because a character's encoded size depends on its code
    // point.
    switch (mode) {
    case PieceMode::Copy:
        return n - i;
    case PieceMode::Hex:
        return (n - i) * 2;
    case PieceMode::Utf16Hex:
        return (n - i) * 4;
    case PieceMode::Ucs4Hex:
        return (n - i) * 8;
    default: {
        size_t total = 0;
        unsigned char scratch[8];
        // Each ASCII byte becomes one unit; other characters are encoded into scratch only to
        // learn their size. Example: UTF-8 'a' followed by a two-byte 'é', into UTF-16, counts 2 +
        // 2 = 4 bytes.
        const size_t asciiBytes = mode == PieceMode::Utf8ToUcs4 ? 4 : 2;
        while (i < n) {
            const size_t run = AsciiRun(mode, src, n, i, n - i);
            total += run * asciiBytes;
            i += run;
            if (i < n)
                total += EncodeNext(mode, src, n, i, scratch);
        }
        return total;
    }
    }
}

// Delivers the next piece of a character or binary value held whole in
// src[0, n): the buffer is filled to its end (less the terminator of a
// character target), even inside a UTF-8 sequence or between the halves of
// a surrogate pair; the cut character's other bytes open the next piece.
// The length is what remains of the value in the target's encoding before
// this piece. A buffer without room (no pointer, or no byte beyond the
// terminator) only reports the length.
SqlToCResult DeliverPiece(PieceMode mode, const unsigned char* src, size_t n, CClass cc, const CBuffer& t,
                          PiecePosition& pos)
{
    const size_t unit = AppWideUnit();
    size_t room = 0;
    if (t.data != nullptr && t.bufferLength > 0) {
        const size_t b = static_cast<size_t>(t.bufferLength);
        // Room in bytes. A character target keeps one byte for the terminator. A wide target keeps
        // whole units less one: bufferLength 9 with 2-byte units gives (4 - 1) * 2 = 6. A binary
        // target uses every byte.
        room = cc == CC_CHAR ? b - 1 : cc == CC_WCHAR ? (b >= unit ? (b / unit - 1) * unit : 0) : b;
    }
    unsigned char* out = static_cast<unsigned char*>(t.data);
    const SQLLEN before = pos.delivered;
    size_t w = 0;
    // Bytes of a character cut at the end of the previous piece go out first. If the buffer cannot
    // take them all, the rest stay in pos.split, shifted to its front, and no source byte is read
    // in this call.
    if (pos.splitCount > 0) {
        w = pos.splitCount < room ? pos.splitCount : room;
        if (w) {
            std::memcpy(out, pos.split, w);
            std::memmove(pos.split, pos.split + w, pos.splitCount - w);
            pos.splitCount = static_cast<unsigned char>(pos.splitCount - w);
        }
    }
    size_t i = static_cast<size_t>(pos.source);
    if (pos.splitCount == 0) {
        if (mode == PieceMode::Copy) {
            // Copy takes as many source bytes as fit after the split bytes. The cut may fall
            // anywhere, because pos.source resumes at the same offset next time.
            const size_t c = n - i < room - w ? n - i : room - w;
            if (c)
                std::memcpy(out + w, src + i, c);
            w += c;
            i += c;
        } else {
            unsigned char enc[8];
            while (w < room && i < n) {
                const size_t wide = mode == PieceMode::Utf8ToUcs4 ? 4 : 2;
                // The ASCII run is capped at the whole units that still fit, so it never overruns
                // room.
                const size_t run = AsciiRun(mode, src, n, i, (room - w) / wide);
                if (wide == 2) {
                    // Units go out in host byte order through memcpy, since the application's
                    // buffer need not be aligned for uint16_t or uint32_t.
                    for (size_t k = 0; k < run; ++k) {
                        const uint16_t u = src[i + k];
                        std::memcpy(out + w + 2 * k, &u, 2);
                    }
                } else {
                    for (size_t k = 0; k < run; ++k) {
                        const uint32_t u = src[i + k];
                        std::memcpy(out + w + 4 * k, &u, 4);
                    }
                }
                w += run * wide;
                i += run;
                if (w >= room || i >= n)
                    break;
                // One non-ASCII character, or one hex byte, is encoded whole, and whatever does
                // not fit is parked in pos.split, which fills the buffer and ends the loop.
                // Example: a surrogate pair (4 bytes) with 2 bytes of room sends the high half now
                // and the low half at the start of the next piece.
                const size_t e = EncodeNext(mode, src, n, i, enc);
                const size_t c = e < room - w ? e : room - w;
                std::memcpy(out + w, enc, c);
                w += c;
                if (c < e) {
                    std::memcpy(pos.split, enc + c, e - c);
                    pos.splitCount = static_cast<unsigned char>(e - c);
                }
            }
        }
    }
    pos.source = static_cast<simba_unsigned_native>(i);
    // A negative total means not yet counted. On the first call it is fixed to what was delivered
    // before, plus this piece, the parked bytes and the encoded size of the unread source. Later
    // calls reuse it, so the source is counted once.
    if (pos.total < 0)
        pos.total = before + static_cast<SQLLEN>(w + pos.splitCount + CountRest(mode, src, n, i));
    pos.delivered += static_cast<SQLLEN>(w);
    if (t.data != nullptr) {
        // The terminator lands right after the data, since room always left space for it. A wide
        // buffer smaller than one unit gets none.
        if (cc == CC_CHAR && t.bufferLength > 0)
            out[w] = 0;
        else if (cc == CC_WCHAR && static_cast<size_t>(t.bufferLength) >= unit)
            StoreUnit(out + w, 0, 0);
    }
    // The length is what remained before this piece. Example: 10 bytes of UTF-8 into a SQL_C_CHAR
    // buffer of 4 give 10, 7 and 4 with 01004, then 1 with success once delivered reaches total.
    // With a null pointer nothing is delivered, so a non-empty value reports its full length as
    // truncated.
    return Finish(pos.delivered < pos.total ? CONV_STRING_TRUNCATED : CONV_SUCCESS, pos.total - before);
}

// ---- formatted (one-shot) text ----

// ODBC's rule for numbers as text: everything fits; or the whole digits fit
// and the fraction is cut (01004); or 22003. `wholeLength` is the length of
// the part that must not be cut.
SqlToCResult WriteText(const char* text, size_t len, size_t wholeLength, const CBuffer& t, bool wide)
{
    size_t room = wide ? WideRoom(t) : NarrowRoom(t);
    // The reported length is always the full text in bytes of the target encoding, even when the
    // text is cut or refused.
    SQLLEN length = static_cast<SQLLEN>(wide ? len * AppWideUnit() : len);
    if (t.data == nullptr)
        return Finish(CONV_SUCCESS, length);
    size_t take = len;
    ConversionResult r = CONV_SUCCESS;
    // Example: "123.456" with wholeLength 3 into bufferLength 5 has room 4. The whole digits fit,
    // so "123." is cut to "123" with 01004. With bufferLength 3 the room is 2, and the result is
    // 22003 with nothing written.
    if (len > room) {
        if (wholeLength > room)
            return Finish(CONV_OUT_OF_RANGE, length);
        take = room;
        // A trailing point is dropped, so the cut text never ends in a bare '.'.
        if (take > 0 && text[take - 1] == '.')
            --take;
        r = CONV_STRING_TRUNCATED;
    }
    if (wide) {
        // The text is ASCII, so each byte widens to one unit unchanged.
        for (size_t i = 0; i < take; ++i)
            StoreUnit(t.data, i, static_cast<char16_t>(static_cast<unsigned char>(text[i])));
        TerminateWide(t, take);
    } else {
        std::memcpy(t.data, text, take);
        TerminateNarrow(t, take);
    }
    return Finish(r, length);
}

// Only the digits before the point must survive a cut, counting any sign: "-12.5" gives 3. Text
// with an exponent must fit whole, since cutting it changes its value, and so must text without a
// point.
size_t WholeLengthOfNumber(const char* text, size_t len)
{
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == 'e' || text[i] == 'E')
            return len; // exponent form: nothing may be cut
    }
    for (size_t i = 0; i < len; ++i) {
        if (text[i] == '.')
            return i;
    }
    return len;
}

template <class T>
SqlToCResult WriteFixed(const T& value, const CBuffer& t)
{
    // Fixed-size targets are written whole without consulting bufferLength. The length is
    // sizeof(T) even when the pointer is null.
    if (t.data != nullptr)
        std::memcpy(t.data, &value, sizeof(T));
    return Finish(CONV_SUCCESS, static_cast<SQLLEN>(sizeof(T)));
}

SqlToCResult WithResult(SqlToCResult r, ConversionResult code)
{
    // An error from the write wins; otherwise the conversion's warning replaces the write's
    // success.
    if (code != CONV_SUCCESS && !IsConversionError(r.result))
        r.result = code;
    return r;
}

SqlToCResult DateTimeToC(const DateTimeValue& v, CClass cc, const CBuffer& t)
{
    const TDWTimestamp& ts = v.ts;
    switch (cc) {
    case CC_DATE: {
        // TIME to DATE has no conversion (07006), since a time has no date to give. A timestamp
        // with any nonzero time part loses it with 01S07.
        if (v.kind == SQLC_TIME)
            return Finish(CONV_RESTRICTED_TYPE, 0);
        SQL_DATE_STRUCT d{ts.Year, ts.Month, ts.Day};
        bool cut = v.kind == SQLC_TIMESTAMP && (ts.Hour || ts.Minute || ts.Second || ts.Fraction);
        return WithResult(WriteFixed(d, t), cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    case CC_TIME: {
        if (v.kind == SQLC_DATE)
            return Finish(CONV_RESTRICTED_TYPE, 0);
        SQL_TIME_STRUCT tm{ts.Hour, ts.Minute, ts.Second};
        // SQL_TIME_STRUCT has no field for fractional seconds, so a nonzero fraction is dropped
        // with 01S07.
        return WithResult(WriteFixed(tm, t), ts.Fraction ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    case CC_TIMESTAMP: {
        SQL_TIMESTAMP_STRUCT out{ts.Year, ts.Month, ts.Day, ts.Hour, ts.Minute, ts.Second, ts.Fraction};
        // A time gains today's local date. A date keeps the zero time fields of its timestamp
        // form.
        if (v.kind == SQLC_TIME) {
            TDWDate today = Today();
            out.year = today.Year;
            out.month = today.Month;
            out.day = today.Day;
        }
        return WriteFixed(out, t);
    }
    default:
        return Finish(CONV_RESTRICTED_TYPE, 0);
    }
}

SqlToCResult DateTimeToText(const DateTimeValue& v, const CBuffer& t, bool wide)
{
    char buf[32];
    size_t len = 0;
    size_t whole = 0;
    if (v.kind == SQLC_DATE) {
        TDWDate d;
        d.Year = v.ts.Year;
        d.Month = v.ts.Month;
        d.Day = v.ts.Day;
        d.Format(buf);
        // Date text is always 10 characters, and all of it must fit.
        len = whole = 10;
    } else if (v.kind == SQLC_TIME) {
        TDWTime tm;
        tm.Hour = v.ts.Hour;
        tm.Minute = v.ts.Minute;
        tm.Second = v.ts.Second;
        tm.Fraction = v.ts.Fraction;
        len = tm.Format(buf, -1);
        // Only the first 8 characters of a time, and below the first 19 of a timestamp, must fit.
        // Anything after them may be cut by WriteText with 01004.
        whole = 8;
    } else {
        len = v.ts.Format(buf, -1);
        whole = 19;
    }
    return WriteText(buf, len, whole, t, wide);
}

SqlToCResult NumberToC(const Number& n, CClass cc, simba_int16 cType, const CBuffer& t)
{
    switch (cc) {
    case CC_CHAR:
    case CC_WCHAR: {
        char buf[TDWExactNumericType::MAX_DIGITS + 16];
        std::string spill;
        size_t len = 0;
        const char* text = NumberText(n, buf, spill, len);
        // WholeLengthOfNumber decides how much of the text may be cut with 01004 rather than
        // refused with 22003.
        return WriteText(text, len, WholeLengthOfNumber(text, len), t, cc == CC_WCHAR);
    }
    case CC_INTEGER: {
        IntegerShape shape = CIntegerShape(cType);
        // The 8-byte scratch holds the widest integer shape. Only shape.size bytes are copied out,
        // so the target needs no alignment, and a warning from NumberToInteger reaches the caller
        // through Finish.
        simba_uint64 scratch = 0;
        ConversionResult r = NumberToInteger(n, shape, &scratch);
        if (IsConversionError(r))
            return Finish(r, 0);
        if (t.data != nullptr)
            std::memcpy(t.data, &scratch, shape.size);
        return Finish(r, static_cast<SQLLEN>(shape.size));
    }
    case CC_FLOAT: {
        float f = 0;
        ConversionResult r = NumberToFloat(n, f);
        if (IsConversionError(r))
            return Finish(r, 0);
        return WriteFixed(f, t);
    }
    case CC_DOUBLE: {
        double d = 0;
        ConversionResult r = NumberToDouble(n, d);
        if (IsConversionError(r))
            return Finish(r, 0);
        return WriteFixed(d, t);
    }
    case CC_BIT: {
        simba_uint8 b = 0;
        ConversionResult r = NumberToBit(n, b);
        if (IsConversionError(r))
            return Finish(r, 0);
        // NumberToBit gives 01S07 for a value strictly between 0 and 2 other than 1 (1.5 gives 1).
        // WithResult carries that warning past the write.
        return WithResult(WriteFixed(b, t), r);
    }
    case CC_NUMERIC: {
        TDWExactNumericType v;
        ConversionResult r = NumberToExact(n, v);
        if (IsConversionError(r))
            return Finish(r, 0);
        SQL_NUMERIC_STRUCT ns;
        bool cut = false;
        // Without a positive target precision, 38 digits are allowed; the scale comes from the
        // target as given. A value GetNumericStruct cannot express is 22003, and a set cut flag
        // gives 01S07.
        simba_int16 precision = t.precision > 0 ? t.precision : 38;
        if (v.GetNumericStruct(ns, precision, t.scale, &cut) != TDWExactNumericType::OK)
            return Finish(CONV_OUT_OF_RANGE, 0);
        return WithResult(WriteFixed(ns, t), cut ? CONV_FRACTIONAL_TRUNCATED : CONV_SUCCESS);
    }
    default:
        return Finish(CONV_RESTRICTED_TYPE, 0);
    }
}

// The source's bytes as C_BINARY when it is a fixed-size value.
SqlToCResult FixedToBinary(const void* bytes, size_t size, const CBuffer& t)
{
    if (t.data != nullptr) {
        // A buffer smaller than the value is refused whole with 22003 and never partly filled,
        // while the needed size is still reported.
        if (t.bufferLength < static_cast<SQLLEN>(size))
            return Finish(CONV_OUT_OF_RANGE, static_cast<SQLLEN>(size));
        std::memcpy(t.data, bytes, size);
    }
    return Finish(CONV_SUCCESS, static_cast<SQLLEN>(size));
}

bool ReadNumber(const SqlData& s, SqlClass sc, Number& n)
{
    const SqlTypeMetadata& m = s.GetMetadata();
    switch (sc) {
    case SQLC_BIT:
        n.kind = Number::SIGNED;
        // Any nonzero stored byte reads as 1.
        n.i = s.GetValue<simba_uint8>() ? 1 : 0;
        return true;
    case SQLC_INTEGER:
        // The shape comes from the SQL type and its signedness. The stored bytes may be unaligned
        // or shorter than the shape.
        NumberFromIntegerBytes(SqlIntegerShape(m.GetSqlType(), m.IsUnsigned()), s.GetBuffer(), s.GetLength(), n);
        return true;
    case SQLC_APPROX:
        n.kind = Number::DOUBLE;
        // REAL, or any approximate value stored in 4 bytes, is read as float and marked fromFloat,
        // so its text uses the float's shortest form rather than the digits of the widened double.
        if (m.GetSqlType() == SQL_REAL || s.GetLength() == 4) {
            n.d = s.GetValue<float>();
            n.fromFloat = true;
        } else {
            n.d = s.GetValue<double>();
        }
        return true;
    case SQLC_EXACT:
        n.kind = Number::EXACT;
        n.exact = s.GetValue<TDWExactNumericType>();
        // An invalid exact value returns false, which ConvertPieceAs reports as 22018.
        return n.exact.IsValid();
    default:
        return false;
    }
}

} // namespace

simba_int16 SqlToCConverter::NormalizeCType(simba_int16 cType, const SqlTypeMetadata& sourceType)
{
    // SQL_C_DEFAULT resolves through the source metadata and must be tested first, because
    // CanonicalCType leaves it as it is.
    if (cType == SQL_C_DEFAULT)
        return sourceType.GetDefaultCType();
    return CanonicalCType(cType);
}

bool SqlToCConverter::IsKnownCType(simba_int16 cType)
{
    // SQL_C_DEFAULT is tested first because ClassifyC expects a normalized code.
    return cType == SQL_C_DEFAULT || ClassifyC(CanonicalCType(cType)) != CC_UNKNOWN;
}

bool SqlToCConverter::IsSupported(simba_int16 sqlType, simba_int16 cType)
{
    SqlClass sc = ClassifySql(sqlType);
    CClass cc = ClassifyC(CanonicalCType(cType));
    // Unknown codes, unknown SQL types and ODBC types the kit does not convert (CC_UNSUPPORTED)
    // have no conversion.
    if (cc == CC_UNKNOWN || cc == CC_UNSUPPORTED || sc == SQLC_UNKNOWN)
        return false;
    // Text and binary targets accept every known SQL class.
    if (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY)
        return true;
    if (cc == CC_GUID)
        return sc == SQLC_CHAR || sc == SQLC_WCHAR;
    switch (sc) {
    case SQLC_CHAR:
    case SQLC_WCHAR:
        // Text can be parsed into any remaining target, numeric or date/time.
        return true;
    case SQLC_BINARY:
        // Binary sources go only to text or binary, which the test above already accepted.
        return false;
    case SQLC_BIT:
    case SQLC_INTEGER:
    case SQLC_APPROX:
    case SQLC_EXACT:
        return cc == CC_BIT || cc == CC_INTEGER || cc == CC_FLOAT || cc == CC_DOUBLE || cc == CC_NUMERIC;
    case SQLC_DATE:
        // A date and a time each widen only to a timestamp. A timestamp may narrow to either part,
        // with 01S07 when something is dropped.
        return cc == CC_DATE || cc == CC_TIMESTAMP;
    case SQLC_TIME:
        return cc == CC_TIME || cc == CC_TIMESTAMP;
    case SQLC_TIMESTAMP:
        return cc == CC_DATE || cc == CC_TIME || cc == CC_TIMESTAMP;
    default:
        return false;
    }
}

bool SqlToCConverter::IsPiecewise(simba_int16 sqlType, simba_int16 cType)
{
    SqlClass sc = ClassifySql(sqlType);
    CClass cc = ClassifyC(CanonicalCType(cType));
    // These are exactly the pairs that ConvertPieceAs sends to DeliverPiece; every other
    // conversion is delivered in one call.
    return (sc == SQLC_CHAR || sc == SQLC_WCHAR || sc == SQLC_BINARY) &&
           (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY);
}

SqlToCResult SqlToCConverter::Convert(const SqlData& source, const CBuffer& target)
{
    // A fresh position starts at the value's beginning, so this delivers only the first piece.
    // Callers wanting the rest use ConvertPiece with a kept position.
    PiecePosition whole;
    return ConvertPiece(source, target, whole);
}

SqlToCResult SqlToCConverter::ConvertChecked(const SqlData& source, const CBuffer& target)
{
    PiecePosition whole;
    // Checked conversions skip resolving SQL_C_DEFAULT and the IsSupported test. The caller must
    // pass a C type that is already normalized and a pair that is already known to be supported.
    return ConvertPieceAs(source, target, whole, true);
}

SqlToCResult SqlToCConverter::ConvertPieceChecked(const SqlData& source, const CBuffer& target, PiecePosition& pos)
{
    return ConvertPieceAs(source, target, pos, true);
}

SqlToCResult SqlToCConverter::ConvertPiece(const SqlData& source, const CBuffer& target, PiecePosition& pos)
{
    return ConvertPieceAs(source, target, pos, false);
}

SqlToCResult SqlToCConverter::ConvertPieceAs(const SqlData& source, const CBuffer& target, PiecePosition& pos,
                                             bool checked)
{
    // A null value reports SQL_NULL_DATA with success and writes nothing, whatever the target
    // type.
    if (source.IsNull())
        return Finish(CONV_SUCCESS, SQL_NULL_DATA);
    const SqlTypeMetadata& meta = source.GetMetadata();
    // A normalized type other than the default normalizes to its canonical form.
    simba_int16 cType = checked ? CanonicalCType(target.cType) : NormalizeCType(target.cType, meta);

    // The common pairs whose C form is the kit's own representation: one copy.
    size_t same = 0;
    // Example: a signed SQL_INTEGER read into SQL_C_SLONG copies its 4 stored bytes as they are.
    // Approximate types also require a matching stored length, since ReadNumber accepts a 4-byte
    // value for any of them. A source shorter than `same` takes the general path.
    switch (meta.GetSqlType()) {
    case SQL_INTEGER:
        same = cType == (meta.IsUnsigned() ? SQL_C_ULONG : SQL_C_SLONG) ? 4 : 0;
        break;
    case SQL_SMALLINT:
        same = cType == (meta.IsUnsigned() ? SQL_C_USHORT : SQL_C_SSHORT) ? 2 : 0;
        break;
    case SQL_BIGINT:
        same = cType == (meta.IsUnsigned() ? SQL_C_UBIGINT : SQL_C_SBIGINT) ? 8 : 0;
        break;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        same = cType == SQL_C_DOUBLE && source.GetLength() == 8 ? 8 : 0;
        break;
    case SQL_REAL:
        same = cType == SQL_C_FLOAT && source.GetLength() == 4 ? 4 : 0;
        break;
    case SQL_TYPE_DATE:
        same = cType == SQL_C_TYPE_DATE ? sizeof(SQL_DATE_STRUCT) : 0;
        break;
    case SQL_TYPE_TIMESTAMP:
        same = cType == SQL_C_TYPE_TIMESTAMP ? sizeof(SQL_TIMESTAMP_STRUCT) : 0;
        break;
    default:
        break;
    }
    // This path ignores pos, so every call for such a value copies it whole again.
    if (same != 0 && source.GetLength() >= same) {
        if (target.data != nullptr)
            std::memcpy(target.data, source.GetBuffer(), same);
        return Finish(CONV_SUCCESS, static_cast<SQLLEN>(same));
    }

    CClass cc = ClassifyC(cType);
    // An unknown code is HY003 here, before the support test, which would otherwise report it as
    // 07006.
    if (cc == CC_UNKNOWN)
        return Finish(CONV_INVALID_BUFFER_TYPE, 0);
    SqlClass sc = ClassifySql(meta.GetSqlType());
    if (!checked && !IsSupported(meta.GetSqlType(), cType))
        return Finish(CONV_RESTRICTED_TYPE, 0);

    const unsigned char* bytes = static_cast<const unsigned char*>(source.GetBuffer());
    size_t n = source.GetLength();

    if ((sc == SQLC_CHAR || sc == SQLC_WCHAR || sc == SQLC_BINARY) &&
        (cc == CC_CHAR || cc == CC_WCHAR || cc == CC_BINARY)) {
        // A UTF-16 source is cut to whole units for text targets, dropping an odd trailing byte. A
        // binary target still receives every byte.
        if (sc == SQLC_WCHAR && cc != CC_BINARY)
            n -= n % 2;
        return DeliverPiece(ModeOf(sc, cc), bytes, n, cc, target, pos);
    }

    // Text read as a number or a date/time literal.
    if (sc == SQLC_CHAR || sc == SQLC_WCHAR) {
        char buf[128];
        std::string spill;
        const char* text = reinterpret_cast<const char*>(bytes);
        size_t len = n;
        // UTF-16 text is narrowed to ASCII for parsing, in buf or, when longer, in spill, and
        // non-ASCII characters turn into '?'. len stays the count of units, one narrowed character
        // each.
        if (sc == SQLC_WCHAR) {
            len = n / 2;
            text = NarrowAscii(static_cast<const char16_t*>(source.GetBuffer()), len, buf, sizeof(buf), spill);
        }
        if (cc == CC_GUID) {
            SQLGUID guid;
            if (!ParseGuid(text, len, guid))
                return Finish(CONV_INVALID_CHAR_VALUE, 0);
            return WriteFixed(guid, target);
        }
        if (cc == CC_DATE || cc == CC_TIME || cc == CC_TIMESTAMP) {
            DateTimeValue v;
            ConversionResult r = DateTimeFromText(text, len, v);
            // Both 22018 (not a literal) and 22007 (no such value) are returned as they are, with
            // length 0.
            if (r != CONV_SUCCESS)
                return Finish(r, 0);
            return DateTimeToC(v, cc, target);
        }
        Number num;
        // Example: " 12.7 " read into SQL_C_SLONG parses as a number, and NumberToC then stores 12
        // with 01S07.
        ConversionResult r = NumberFromText(text, len, num);
        if (r != CONV_SUCCESS)
            return Finish(r, 0);
        return NumberToC(num, cc, cType, target);
    }

    if (sc == SQLC_DATE || sc == SQLC_TIME || sc == SQLC_TIMESTAMP) {
        DateTimeValue v;
        // The value is rebuilt in timestamp form with the source kind, leaving unused fields zero,
        // so one set of writers serves all three kinds.
        v.kind = sc;
        if (sc == SQLC_DATE) {
            TDWDate d = source.GetValue<TDWDate>();
            v.ts.Year = d.Year;
            v.ts.Month = d.Month;
            v.ts.Day = d.Day;
        } else if (sc == SQLC_TIME) {
            TDWTime tm = source.GetValue<TDWTime>();
            v.ts.Hour = tm.Hour;
            v.ts.Minute = tm.Minute;
            v.ts.Second = tm.Second;
            v.ts.Fraction = tm.Fraction;
        } else {
            v.ts = source.GetValue<TDWTimestamp>();
        }
        if (cc == CC_CHAR || cc == CC_WCHAR)
            return DateTimeToText(v, target, cc == CC_WCHAR);
        if (cc == CC_BINARY) {
            // A binary target gets the bytes of the matching ODBC struct. A time loses its
            // fraction here without a warning, because SQL_TIME_STRUCT has no field for it.
            if (sc == SQLC_DATE) {
                SQL_DATE_STRUCT d{v.ts.Year, v.ts.Month, v.ts.Day};
                return FixedToBinary(&d, sizeof(d), target);
            }
            if (sc == SQLC_TIME) {
                SQL_TIME_STRUCT tm{v.ts.Hour, v.ts.Minute, v.ts.Second};
                return FixedToBinary(&tm, sizeof(tm), target);
            }
            SQL_TIMESTAMP_STRUCT ts{v.ts.Year,   v.ts.Month,  v.ts.Day,     v.ts.Hour,
                                    v.ts.Minute, v.ts.Second, v.ts.Fraction};
            return FixedToBinary(&ts, sizeof(ts), target);
        }
        return DateTimeToC(v, cc, target);
    }

    Number num;
    // ReadNumber fails for an invalid exact value or a class it does not read, and both are
    // reported as 22018.
    if (!ReadNumber(source, sc, num))
        return Finish(CONV_INVALID_CHAR_VALUE, 0);
    if (cc == CC_BINARY) {
        // An exact value goes out as SQL_NUMERIC_STRUCT at its own precision, with a negative
        // scale raised to 0. Other numbers give their stored bytes unchanged.
        if (sc == SQLC_EXACT) {
            SQL_NUMERIC_STRUCT ns;
            simba_int16 scale = num.exact.GetScale() < 0 ? 0 : num.exact.GetScale();
            if (num.exact.GetNumericStruct(ns, static_cast<simba_int16>(num.exact.GetPrecision()), scale) !=
                TDWExactNumericType::OK)
                return Finish(CONV_OUT_OF_RANGE, 0);
            return FixedToBinary(&ns, sizeof(ns), target);
        }
        return FixedToBinary(bytes, n, target);
    }
    // A bit becomes the single character '0' or '1', which must fit whole.
    if (sc == SQLC_BIT && (cc == CC_CHAR || cc == CC_WCHAR)) {
        char c = num.i ? '1' : '0';
        return WriteText(&c, 1, 1, target, cc == CC_WCHAR);
    }
    return NumberToC(num, cc, cType, target);
}

} // namespace Support
} // namespace Simba
