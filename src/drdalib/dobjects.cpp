/*
 * Builds the byte images of DRDA request objects: SQL statement text, the input-parameter
 * descriptor and row data carried in an SQLDTA, and externalized data objects. The objects that
 * form a DSS of their own (IRawSQL, DRDA_FDOEXT, DRDA_SQLDTA) clear the buffer, reserve size()
 * bytes, write size() as the DSS length, then a DDM header and their content, so size() and
 * build() must agree. Nested parameters (FDO_GDARLO, FDO_DTA) append only their DDM header and
 * payload. Each value goes through encodeDTA, which checks and encodes it completely before addDTA
 * appends a 3-byte descriptor entry and the data bytes, so a refused value changes neither
 * parameter.
 */
#include "drdalib/dobjects.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>

#include "drdalib/dutil.h"

namespace drda {

using types::buffer;
using types::c_maxShortPayload;

namespace {

// Written in place of the short length only when the content exceeds c_maxShortPayload.
const size_t EXT_LEN = 0x8008; // extended DDM length: 4 length bytes follow

// DSS header of an object; the length is the object's size, cut to 16 bits
// (the network layer puts the true length or segment headers in its place).
void putDSSHeader(buffer& buf, size_t dssLength, UCHAR format, USHORT rqscrr)
{
    // A length of 70000, for example, is written as 4464 (70000 - 65536).
    buf.putUSHORT(static_cast<USHORT>(dssLength));
    buf.putUCHAR(0xD0);
    buf.putUCHAR(format);
    buf.putUSHORT(rqscrr);
}

// DDM header of an object or data parameter whose content is `len` bytes:
// short form with `shortLen`, else 0x8008, the code point and UINT32 len.
void putDDMHeader(buffer& buf, USHORT cp, size_t len, size_t shortLen)
{
    // Long form is 8 bytes (0x8008, code point, 4-byte length); short form is 4 bytes with
    // `shortLen`, which callers pass either with or without the 4 header bytes. Nothing is written
    // before the 4 GiB throw, so the buffer is not left with a partial header.
    if (len > c_maxShortPayload) {
        if (len > std::numeric_limits<UINT32>::max())
            throw DRDAException("DRDA object longer than 4 GiB");
        buf.putUSHORT(static_cast<USHORT>(EXT_LEN));
        buf.putUSHORT(cp);
        buf.putULONG(static_cast<UINT32>(len));
    } else {
        buf.putUSHORT(static_cast<USHORT>(shortLen));
        buf.putUSHORT(cp);
    }
}

// Grows the buffer's capacity to n bytes through its internal reserve, bracketed by the buffer's
// own lock and unlock calls.
void reserve(buffer& buf, size_t n)
{
    buf.__lock();
    buf.__reserve(n);
    buf.__unlock();
}

// Returned whole by ALL_EDU_DESC(); the static_assert below pins its length.
const UCHAR ALL_EDU_DESC_BYTES[] = {
    // length, triplet type, local id, then 3-byte entries
    0x06, 0x76, 0xDB, 0x16, 0x00, 0x08,
    0x09, 0x71, 0xD7, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF,
    0x54, 0x76, 0xD8, 0x32, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF,
    0x4E, 0x75, 0xD5, 0x02, 0x00, 0x04, 0x30, 0x00, 0x05, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x16, 0x00, 0x08, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x30, 0x00, 0x0A, 0x30, 0x00, 0x08, 0x30, 0x00, 0x05, 0x32, 0x00, 0xFF, 0xF7, 0x00, 0x00, 0x3F, 0x7F, 0xA0, 0x33, 0x7F, 0xA0, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0x3F, 0x00, 0xFF, 0x33, 0x00, 0xFF, 0xD8, 0x00, 0x01,
    0x1B, 0x75, 0xD6, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x08, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF,
    0x39, 0x76, 0xD3, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x16, 0x00, 0x08, 0x16, 0x00, 0x08, 0x16, 0x00, 0x08, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01,
    0x09, 0x75, 0x56, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04,
    0x06, 0x71, 0x66, 0x56, 0x00, 0x01,
    0x06, 0x71, 0x76, 0x66, 0x00, 0x01,
    0x2A, 0x76, 0xD4, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF,
    0x1E, 0x76, 0xD2, 0x04, 0x00, 0x02, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x5B, 0x00, 0x00, 0xD4, 0x00, 0x00,
    0x1E, 0x76, 0xD0, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF,
    0x0C, 0x76, 0xD1, 0xD3, 0x00, 0x00, 0xF5, 0x00, 0x00, 0xF6, 0x00, 0x00,
    0x3F, 0x76, 0x52, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x02, 0x00, 0x04, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x30, 0x00, 0x01, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0x46, 0x32, 0x00, 0x46,
    0x12, 0x76, 0x54, 0x02, 0x00, 0x04, 0x30, 0x00, 0x05, 0x30, 0x00, 0x08, 0x52, 0x00, 0x00, 0xD1, 0x00, 0x00,
    0x06, 0x75, 0x58, 0x04, 0x00, 0x02,
    0x09, 0x75, 0x5A, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF,
    0x09, 0x75, 0x5C, 0xCF, 0x00, 0x04, 0xCB, 0x00, 0x04,
    0x21, 0x75, 0x5E, 0x04, 0x00, 0x02, 0x04, 0x00, 0x02, 0x16, 0x00, 0x08, 0x04, 0x00, 0x02, 0x26, 0x00, 0x02, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x5B, 0x00, 0x00,
    0x0F, 0x75, 0x5F, 0x14, 0x00, 0x04, 0x3E, 0x00, 0xFF, 0x32, 0x00, 0xFF, 0x02, 0x00, 0x04,
    0x06, 0x71, 0xE7, 0xD7, 0x00, 0x01,
    0x06, 0x71, 0xE5, 0xD5, 0x00, 0x01,
    0x06, 0x71, 0xE6, 0xD6, 0x00, 0x01,
    0x06, 0x71, 0xE0, 0xD0, 0x00, 0x01,
    0x06, 0x71, 0x60, 0x50, 0x00, 0x01,
    0x06, 0x71, 0x64, 0x54, 0x00, 0x01,
    0x06, 0x75, 0x68, 0x04, 0x00, 0x02,
    0x06, 0x71, 0x6A, 0x5A, 0x00, 0x01,
    0x06, 0x71, 0x6C, 0x5C, 0x00, 0x01,
    0x06, 0x71, 0x6E, 0x5E, 0x00, 0x01,
    0x06, 0x71, 0x6F, 0x5F, 0x00, 0x01,
    0x09, 0x71, 0xF6, 0x68, 0x00, 0x01, 0xE6, 0x00, 0x00,
    0x09, 0x71, 0xF5, 0x68, 0x00, 0x01, 0xE5, 0x00, 0x00,
    0x09, 0x71, 0xF7, 0x68, 0x00, 0x01, 0xE7, 0x00, 0x00,
    0x0F, 0x71, 0x74, 0x64, 0x00, 0x01, 0xE0, 0x00, 0x01, 0x68, 0x00, 0x01, 0x60, 0x00, 0x00,
    0x09, 0x71, 0x7E, 0x68, 0x00, 0x01, 0x6E, 0x00, 0x00,
    0x0C, 0x71, 0x7B, 0xE0, 0x00, 0x01, 0x68, 0x00, 0x01, 0x6F, 0x00, 0x00,
    0x09, 0x71, 0x7F, 0x68, 0x00, 0x01, 0x6F, 0x00, 0x00,
};
static_assert(sizeof(ALL_EDU_DESC_BYTES) == 687, "environment descriptor is 687 bytes");

} // namespace

// ---------------------------------------------------------------------------
// FDOConstants

buffer FDOConstants::SQLDTA_RLO()
{
    // Six bytes built from the descriptor constants; every call returns a fresh buffer over the
    // static array.
    static const UCHAR rlo[] = {SQLDTA_RLO_SIZE, RLO_TRIPLET_TYPE, SQLDTA_LID, SQLDTAGRP_LID, 0x00, 0x01};
    return buffer(rlo, sizeof rlo);
}

buffer FDOConstants::SQLCAGRP_EOD()
{
    // 62 bytes in all: 1 + 4 + 5 + 8 + 25 + 11 + 6 + 2.
    buffer b;
    b.putUCHAR(0x00);   // SQLCA present
    b.putULONG(100);    // SQLCODE
    b.append("02000", 5); // SQLSTATE
    b.append("CSS?????", 8); // SQLERRPROC, any server version
    for (int i = 0; i < 25; ++i)
        b.putUCHAR(0x00);
    for (int i = 0; i < 11; ++i)
        b.putUCHAR(0x20);
    for (int i = 0; i < 6; ++i)
        b.putUCHAR(0x00);
    b.putUCHAR(0xFF);
    b.putUCHAR(0xFF);
    return b;
}

buffer FDOConstants::ALL_EDU_DESC()
{
    return buffer(ALL_EDU_DESC_BYTES, sizeof ALL_EDU_DESC_BYTES);
}

// ---------------------------------------------------------------------------
// SQL text

IRawSQL::IRawSQL(USHORT cp, UCHAR format, USHORT rqscrr, UCHAR encode)
    : __format(format), __rqscrr(rqscrr), __encode(encode), __codepoint(cp)
{
}

IRawSQL::~IRawSQL() = default;

size_t IRawSQL::size()
{
    // P counts the 1-byte mixed-text indicator, the 4-byte length, the text and the 1-byte
    // single-text indicator (n + 6); the total adds a 6-byte DSS header and a 4- or 8-byte DDM
    // header. For 20 bytes of text: P = 26, size 36.
    size_t p = __sql.size() + 6;
    return p > c_maxShortPayload ? p + 14 : p + 10;
}

bool IRawSQL::build(buffer& buf)
{
    size_t n = __sql.size();
    size_t p = n + 6;
    buf.clear();
    // size() is computed from __sql alone, so the reservation and the DSS length match the bytes
    // written below.
    reserve(buf, size());
    putDSSHeader(buf, size(), __format, __rqscrr);
    // The short form carries P itself (not P + 4); the server accepts it.
    putDDMHeader(buf, __codepoint, p, p);
    buf.putUCHAR(0x00); // mixed-byte text present
    // The constructor refused texts over UINT32 max - 6, so neither this cast nor P overflows and
    // putDDMHeader does not throw.
    buf.putULONG(static_cast<UINT32>(n));
    buf.append(__sql.data(), n);
    buf.putUCHAR(0xFF); // single-byte text absent
    return true;
}

DRDA_SQLSTT::DRDA_SQLSTT(UCHAR format, USHORT rqscrr, const std::string& sql)
    : IRawSQL(ddm::SQLSTT, format, rqscrr, types::DRDA_UTF8)
{
    // Checked here so an oversized text fails when the object is made, not when it is built.
    if (sql.size() > std::numeric_limits<UINT32>::max() - 6)
        throw DRDAException("SQL text longer than 4 GiB");
    __sql = sql;
}

// ---------------------------------------------------------------------------
// FDODSC

FDO_GDARLO::FDO_GDARLO() : Parameter(ddm::FDODSC) {}

size_t FDO_GDARLO::entries()
{
    // Each descriptor entry is 3 bytes (type and USHORT size) as appended by addDTA.
    return __payload.size() / 3;
}

size_t FDO_GDARLO::payloadFor(size_t n)
{
    // One group triplet per MAX_VARS_IN_NGDA entries, rounded up, and one even with no entries
    // (matching the do-while in build). With 84 per triplet, 100 entries need 2 triplets: 2 *
    // SQLDTAGRP_SIZE + 300 + FDODSC_FOOTER_SIZE.
    size_t triplets = n == 0 ? 1 : (n + FDOConstants::MAX_VARS_IN_NGDA - 1) / FDOConstants::MAX_VARS_IN_NGDA;
    return triplets * FDOConstants::SQLDTAGRP_SIZE + 3 * n + FDOConstants::FDODSC_FOOTER_SIZE;
}

size_t FDO_GDARLO::size()
{
    // Only the 4-byte short header is counted; build() refuses anything that would need the long
    // form.
    return payloadFor(entries()) + 4;
}

bool FDO_GDARLO::build(buffer& buf)
{
    size_t n = entries();
    size_t payload = payloadFor(n);
    // Returns before writing anything; addDTA's TOO_MANY check normally keeps this from being
    // reached, and FDO_GDARLO_DTA::build throws on it.
    if (payload > c_maxShortPayload)
        return false;
    std::string entriesBytes = __payload.asString();
    buf.putUSHORT(static_cast<USHORT>(payload + 4));
    buf.putUSHORT(__codepoint);
    // The first group triplet is the nullable group data array of the input
    // row; more than 84 entries continue in continuation triplets.
    size_t done = 0;
    bool first = true;
    // A do-while so that zero entries still write one (empty) group triplet, as payloadFor
    // counted.
    do {
        size_t m = std::min<size_t>(n - done, FDOConstants::MAX_VARS_IN_NGDA);
        buf.putUCHAR(static_cast<UCHAR>(FDOConstants::SQLDTAGRP_SIZE + 3 * m));
        if (first) {
            buf.putUCHAR(FDOConstants::NGDA_TRIPLET_TYPE);
            buf.putUCHAR(FDOConstants::SQLDTAGRP_LID);
        } else {
            buf.putUCHAR(FDOConstants::CPT_TRIPLET_TYPE);
            buf.putUCHAR(FDOConstants::NULL_LID);
        }
        buf.append(entriesBytes.data() + 3 * done, 3 * m);
        done += m;
        first = false;
    } while (done < n);
    // Closes the descriptor after the group triplets.
    buf.append(FDOConstants::SQLDTA_RLO());
    return true;
}

// ---------------------------------------------------------------------------
// FDODTA and EXTDTA

FDO_DTA::FDO_DTA(USHORT cp) : Parameter(cp) {}

size_t FDO_DTA::size()
{
    // Content plus a 4-byte short or 8-byte long DDM header, as putDDMHeader writes it.
    size_t v = __payload.size();
    return v > c_maxShortPayload ? v + 8 : v + 4;
}

bool FDO_DTA::build(buffer& buf)
{
    size_t v = __payload.size();
    // Here the short length includes the 4 header bytes, unlike the SQL text.
    putDDMHeader(buf, __codepoint, v, v + 4);
    buf.append(__payload);
    return true;
}

DRDA_FDOEXT::DRDA_FDOEXT(UCHAR format, USHORT rqscrr, UCHAR drdaType, const void* pv, size_t len)
    : FDO_DTA(ddm::EXTDTA), __format(format), __rqscrr(rqscrr)
{
    // Two extra bytes: the optional null indicator and the closing status byte.
    reserve(__payload, len + 2);
    if (FDOConstants::isNullable(drdaType))
        __payload.putUCHAR(FDOConstants::INDICATOR_NULLABLE);
    __payload.append(pv, len);
    __payload.putUCHAR(0x7F); // status byte: the value is complete
}

size_t DRDA_FDOEXT::size()
{
    size_t e = __payload.size();
    // The payload plus a 6-byte DSS header and the 4- or 8-byte DDM header of FDO_DTA::build.
    return e > c_maxShortPayload ? e + 14 : e + 10;
}

bool DRDA_FDOEXT::build(buffer& buf)
{
    buf.clear();
    reserve(buf, size());
    putDSSHeader(buf, size(), __format, __rqscrr);
    // FDO_DTA::build cannot return false; it throws only past 4 GiB.
    FDO_DTA::build(buf);
    return true;
}

// ---------------------------------------------------------------------------
// Descriptor and data

FDO_GDARLO_DTA::FDO_GDARLO_DTA() : __dta(ddm::FDODTA), __refusal(dta_refusal::NONE)
{
    // This byte leads the FDODTA payload; every parameter's data bytes follow it.
    __dta.payload().putUCHAR(0x00); // the row group is present
}

FDO_GDARLO_DTA::~FDO_GDARLO_DTA() = default;

size_t FDO_GDARLO_DTA::size()
{
    // A standalone DSS header is added by DRDA_SQLDTA, not here.
    return __dsc.size() + __dta.size();
}

bool FDO_GDARLO_DTA::build(buffer& buf)
{
    // The descriptor refuses the long DDM form, so it is a hard error; the data part may use
    // either form.
    if (!__dsc.build(buf))
        throw DRDAException("parameter descriptor longer than 32763 bytes");
    return __dta.build(buf);
}

namespace {

enum class Kind { Int2, Int4, Int8, Float4, Float8, Decimal, Date, Time, Timestamp, Chars, Boolean, Lob, Unknown };

Kind kindOf(UCHAR typeId)
{
    // The low bit is masked off, so each pair of codes maps to one kind: 0x02 and 0x03 are both
    // Int4, 0xC8 through 0xCF (two pairs) both Lob.
    switch (typeId & 0xFE) {
    case 0x02: return Kind::Int4;
    case 0x04: return Kind::Int2;
    case 0x0A: return Kind::Float8;
    case 0x0C: return Kind::Float4;
    case 0x0E: return Kind::Decimal;
    case 0x16: return Kind::Int8;
    case 0x20: return Kind::Date;
    case 0x22: return Kind::Time;
    case 0x24: return Kind::Timestamp;
    case 0x30: case 0x32: case 0x34: case 0x3E: case 0x40: return Kind::Chars;
    case 0xBE: return Kind::Boolean;
    case 0xC8: case 0xCE: return Kind::Lob;
    default: return Kind::Unknown;
    }
}

// An optional sign, digits and an optional point with more digits; at least
// one digit.
bool isDecimalText(const std::string& t)
{
    // Accepts "-12.50", ".5" and "5."; refuses "", "+", "1e3" and " 1".
    size_t i = 0, digits = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        ++i;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
        ++digits;
    if (i < t.size() && t[i] == '.')
        for (++i; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i)
            ++digits;
    return i == t.size() && digits > 0;
}

// The texts a non-finite double prints as.
bool namesNonFinite(std::string t)
{
    // Lower-cases and drops one leading sign, so "-Infinity" and "NaN" match.
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!t.empty() && (t[0] == '+' || t[0] == '-'))
        t.erase(0, 1);
    return t == "nan" || t == "inf" || t == "infinity";
}

} // namespace

// Fills `e` with the wire type, size, head bytes and an optional tail pointing into the caller's
// `pv` (addDTA copies it at once, so `pv` only has to live through that call). Returns a
// dta_refusal text; addDTA treats one whose first character is nonzero as a refusal.
const char* encodeDTA(UCHAR typeId, size_t sizeMax, const void* pv, size_t len, bool isNull, EncodedDTA& e)
{
    const Kind kind = kindOf(typeId);
    if (kind == Kind::Unknown)
        return dta_refusal::BAD_TYPE;
    if (kind == Kind::Lob)
        sizeMax = 0x8004; // a LOB's data announces a 4-byte length
    // Truncated to 16 bits; for decimals it carries precision in the high byte and scale in the
    // low byte (see below).
    e.sizeMax = static_cast<USHORT>(sizeMax);
    e.tail = nullptr;
    e.tailLen = 0;
    if (isNull) {
        // The nullable form of the type, so a NOT NULL target is refused by
        // the server itself rather than receiving a made-up value.
        e.type = static_cast<UCHAR>(typeId | FDOConstants::TYP_NULLIND);
        // A null value is only the null-data byte; its length and pointer are not looked at.
        e.head[0] = FDOConstants::NULL_DATA;
        e.headLen = 1;
        return dta_refusal::NONE;
    }
    // Refused for every kind, even those that ignore the bytes.
    if (len > 0 && pv == nullptr)
        return dta_refusal::BAD_NUMBER;

    const UCHAR* v = static_cast<const UCHAR*>(pv);
    e.type = typeId;
    size_t h = 0;
    // Nullable types put the indicator byte before the value, so h may start at 1.
    if (FDOConstants::isNullable(typeId))
        e.head[h++] = FDOConstants::INDICATOR_NULLABLE;
    switch (kind) {
    case Kind::Int2:
    case Kind::Int4:
    case Kind::Int8:
    case Kind::Float4:
    case Kind::Float8: {
        // The length must be exactly the type's width; a 4-byte value for Int8 is refused rather
        // than widened.
        const size_t width = kind == Kind::Int2 ? 2 : (kind == Kind::Int4 || kind == Kind::Float4) ? 4 : 8;
        if (len != width)
            return dta_refusal::BAD_NUMBER;
        // The value in host order, written most significant byte first.
        ULONGLONG u = 0;
        if (width == 2) {
            uint16_t x;
            std::memcpy(&x, v, 2);
            u = x;
        } else if (width == 4) {
            uint32_t x;
            std::memcpy(&x, v, 4);
            u = x;
        } else {
            std::memcpy(&u, v, 8);
        }
        for (size_t i = 0; i < width; ++i)
            e.head[h + i] = static_cast<UCHAR>(u >> (8 * (width - 1 - i)));
        h += width;
        break;
    }
    case Kind::Decimal: {
        // sizeMax 0x0A02 gives precision 10, scale 2, packed into 10 / 2 + 1 = 6 bytes.
        const int precision = static_cast<int>((sizeMax >> 8) & 0xFF);
        const int scale = static_cast<int>(sizeMax & 0xFF);
        const std::string text(reinterpret_cast<const char*>(v), len);
        if (!isDecimalText(text))
            return namesNonFinite(text) ? dta_refusal::NUMERIC_OUT_OF_RANGE : dta_refusal::BAD_NUMBER;
        // The packed size is checked against MAX_PACKED before ConvertTextToDecimal writes into
        // e.head; a failed conversion also counts as out of range.
        if (precision / 2 + 1 > EncodedDTA::MAX_PACKED ||
            !util::DRDAUtil::ConvertTextToDecimal(reinterpret_cast<char*>(e.head + h), text, precision, scale))
            return dta_refusal::NUMERIC_OUT_OF_RANGE;
        h += static_cast<size_t>(precision / 2 + 1);
        break;
    }
    case Kind::Date:
    case Kind::Time:
    case Kind::Timestamp:
        // Date, time and timestamp texts must be exactly 10, 8 and 29 bytes and are sent unchanged
        // as the tail.
        if (len != (kind == Kind::Date ? 10u : kind == Kind::Time ? 8u : 29u))
            return dta_refusal::BAD_DATETIME;
        e.tail = v;
        e.tailLen = len;
        break;
    case Kind::Chars:
        // A 2-byte big-endian length precedes the text; 65536 bytes or more are refused.
        if (len > 0xFFFF)
            return dta_refusal::STRING_TOO_LONG;
        e.head[h++] = static_cast<UCHAR>(len >> 8);
        e.head[h++] = static_cast<UCHAR>(len);
        e.tail = v;
        e.tailLen = len;
        break;
    case Kind::Boolean:
        if (len < 1)
            return dta_refusal::BAD_NUMBER;
        // Only the first byte is sent; any further bytes are ignored.
        e.head[h++] = v[0];
        break;
    case Kind::Lob:
        if (len > std::numeric_limits<UINT32>::max())
            return dta_refusal::STRING_TOO_LONG;
        // Only the 4-byte big-endian length is written; no value bytes follow it in this data.
        for (int i = 3; i >= 0; --i)
            e.head[h++] = static_cast<UCHAR>(len >> (8 * i));
        break;
    case Kind::Unknown:
        return dta_refusal::BAD_TYPE;
    }
    e.headLen = h;
    return dta_refusal::NONE;
}

bool FDO_GDARLO_DTA::addDTA(UCHAR typeId, size_t sizeMax, const void* pv, size_t len, bool isNull)
{
    __refusal = dta_refusal::NONE;
    // Unknown types skip this check so that they report BAD_TYPE. The check counts the entry about
    // to be added, so the descriptor never grows past the short DDM form.
    if (kindOf(typeId) != Kind::Unknown && FDO_GDARLO::payloadFor(__dsc.entries() + 1) > c_maxShortPayload) {
        __refusal = dta_refusal::TOO_MANY;
        return false;
    }
    // The value is checked and encoded before anything is written, so that a
    // refused value leaves both parameters as they were.
    EncodedDTA e;
    const char* refusal = encodeDTA(typeId, sizeMax, pv, len, isNull, e);
    if (*refusal) {
        __refusal = refusal;
        return false;
    }
    // Three bytes per entry, which entries() relies on.
    __dsc.payload().putUCHAR(e.type);
    __dsc.payload().putUSHORT(e.sizeMax);
    buffer& d = __dta.payload();
    d.append(e.head, e.headLen);
    if (e.tailLen)
        d.append(e.tail, e.tailLen);
    return true;
}

// ---------------------------------------------------------------------------
// SQLDTA

DRDA_SQLDTA::DRDA_SQLDTA(UCHAR format, USHORT rqscrr) : ICommand(ddm::SQLDTA, format, rqscrr, types::DRDA_UTF8) {}

size_t DRDA_SQLDTA::size()
{
    size_t s = __gdarlo_dta.size();
    // The combined descriptor and data plus a 6-byte DSS header and this object's 4- or 8-byte DDM
    // header.
    return s > c_maxShortPayload ? s + 14 : s + 10;
}

bool DRDA_SQLDTA::build(buffer& buf)
{
    size_t s = __gdarlo_dta.size();
    buf.clear();
    reserve(buf, size());
    putDSSHeader(buf, size(), __format, __rqscrr);
    // The short length includes the 4 header bytes; content above c_maxShortPayload takes the
    // 8-byte long form.
    putDDMHeader(buf, __codepoint, s, s + 4);
    return __gdarlo_dta.build(buf);
}

} // namespace drda
