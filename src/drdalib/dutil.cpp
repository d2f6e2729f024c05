#include "drdalib/dutil.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "drdalib/dexcept.h"

namespace drda {
namespace util {

// ASCII to EBCDIC: control bytes unchanged, printable ASCII by code page 1047
// except the grave accent (0x7D) and the vertical bar (0x6A); 0x7F and above
// become the EBCDIC full stop 0x4B.
const UCHAR DRDAUtil::ASCII_TO_EBCDIC[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 0_
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 1_
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,  // 2_
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,  // 3_
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,  // 4_
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,  // 5_
    0x7D, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,  // 6_
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x6A, 0xD0, 0xA1, 0x4B,  // 7_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // 8_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // 9_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // A_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // B_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // C_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // D_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // E_
    0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B, 0x4B,  // F_
};

// EBCDIC to ASCII: 0x00-0x3F unchanged except 0x30, 0x31 and 0x3E ('.');
// above, the inverse of the table before (0x7D gives the apostrophe), 0x4F
// also gives '|', every other byte '.'.
const UCHAR DRDAUtil::EBCDIC_TO_ASCII[256] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,  // 0_
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F,  // 1_
    0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x2D, 0x2E, 0x2F,  // 2_
    0x2E, 0x2E, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x2E, 0x3F,  // 3_
    0x20, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,  // 4_
    0x26, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,  // 5_
    0x2D, 0x2F, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x7C, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,  // 6_
    0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,  // 7_
    0x2E, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // 8_
    0x2E, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // 9_
    0x2E, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x2E, 0x2E, 0x2E, 0x5B, 0x2E, 0x2E,  // A_
    0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x5D, 0x2E, 0x2E,  // B_
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // C_
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // D_
    0x5C, 0x2E, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // E_
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E, 0x2E,  // F_
};

namespace {

void convert(const std::string& in, std::string& out, const UCHAR* table)
{
    out.clear();
    size_t n = in.find('\0');
    if (n == std::string::npos)
        n = in.size();
    out.resize(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(table[static_cast<UCHAR>(in[i])]);
}

// Largest precision whose packed form we build or read: 32 bytes.
const int MAX_PACKED_PRECISION = 63;

} // namespace

void DRDAUtil::ASCII_To_EBCDIC(std::string aStr, std::string& eStr)
{
    convert(aStr, eStr, ASCII_TO_EBCDIC);
}

void DRDAUtil::EBCDIC_To_ASCII(std::string eStr, std::string& aStr)
{
    convert(eStr, aStr, EBCDIC_TO_ASCII);
}

SHORT DRDAUtil::DB2ToSQLType(USHORT db2Type, USHORT len)
{
    switch (db2Type & ~1u) {
    case 384: return 91;  // SQL_TYPE_DATE
    case 388: return 92;  // SQL_TYPE_TIME
    case 392: return 93;  // SQL_TYPE_TIMESTAMP
    case 404: return -4;  // SQL_LONGVARBINARY (BLOB)
    case 408:             // CLOB
    case 456: return -1;  // SQL_LONGVARCHAR (LONG VARCHAR)
    case 448: return 12;  // SQL_VARCHAR
    case 452: return 1;   // SQL_CHAR
    case 480: return len == 4 ? 6 : 8;  // SQL_FLOAT / SQL_DOUBLE
    case 484: return 3;   // SQL_DECIMAL
    case 492: return -5;  // SQL_BIGINT
    case 496: return 4;   // SQL_INTEGER
    case 500: return 5;   // SQL_SMALLINT
    case 504: return 2;   // SQL_NUMERIC
    case 2436: return -7; // SQL_BIT (BOOLEAN)
    default: return 0;
    }
}

SHORT DRDAUtil::DB2ToDRDAType(USHORT sqlType, USHORT len)
{
    SHORT base;
    switch (sqlType & ~1u) {
    case 384: base = 0x20; break;  // DATE
    case 388: base = 0x22; break;  // TIME
    case 392: base = 0x24; break;  // TIMESTAMP
    case 404: base = 0xC8; break;  // BLOB
    case 408: base = 0xCE; break;  // CLOB
    case 448: base = 0x32; break;  // VARCHAR
    case 452: base = 0x3E; break;  // CHAR
    case 456: base = 0x34; break;  // LONG VARCHAR
    case 480: base = len == 4 ? 0x0C : 0x0A; break;  // REAL / DOUBLE
    case 484:                      // DECIMAL
    case 504: base = 0x0E; break;  // NUMERIC travels as packed decimal too
    case 492: base = 0x16; break;  // BIGINT
    case 496: base = 0x02; break;  // INTEGER
    case 500: base = 0x04; break;  // SMALLINT
    case 2436: base = 0xBE; break; // BOOLEAN
    default: DRDARaise::Throw();
    }
    return static_cast<SHORT>(base | (sqlType & 1));
}

INT16 DRDAUtil::MakeShort(const UCHAR* ptr)
{
    return static_cast<INT16>(static_cast<UINT16>((ptr[0] << 8) | ptr[1]));
}

INT32 DRDAUtil::MakeInt(const UCHAR* ptr)
{
    UINT32 v = 0;
    for (int i = 0; i < 4; ++i)
        v = (v << 8) | ptr[i];
    return static_cast<INT32>(v);
}

INT64 DRDAUtil::MakeLong(const UCHAR* ptr)
{
    UINT64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | ptr[i];
    return static_cast<INT64>(v);
}

float DRDAUtil::MakeFloat(const char* ptr)
{
    UINT32 bits = static_cast<UINT32>(MakeInt(reinterpret_cast<const UCHAR*>(ptr)));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

double DRDAUtil::MakeDouble(const char* ptr)
{
    UINT64 bits = static_cast<UINT64>(MakeLong(reinterpret_cast<const UCHAR*>(ptr)));
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

std::string DRDAUtil::ConvertDecimalToString(const char* ptr, int precision, int scale)
{
    if (ptr == nullptr || precision < 1 || precision > MAX_PACKED_PRECISION || scale < 0)
        DRDARaise::Throw();
    const UCHAR* p = reinterpret_cast<const UCHAR*>(ptr);
    const int n = precision / 2;
    const int digits = 2 * n + 1;
    // A description whose scale exceeds the digits it carries contradicts itself.
    if (scale > digits)
        DRDARaise::Throw();

    std::string text;
    text.reserve(static_cast<size_t>(digits) + 2);
    if ((p[n] & 0x0F) == 0x0D)
        text.push_back('-');
    auto digit = [&text](unsigned nibble) {
        if (nibble > 9)
            DRDARaise::Throw();
        text.push_back(static_cast<char>('0' + nibble));
    };
    for (int i = 0; i < n; ++i) {
        digit(p[i] >> 4);
        digit(p[i] & 0x0F);
    }
    digit(p[n] >> 4);
    if (scale != 0)
        text.insert(text.size() - static_cast<size_t>(scale), 1, '.');
    return text;
}

bool DRDAUtil::ConvertTextToDecimal(char* out, const std::string& text, int precision, int scale)
{
    if (out == nullptr || precision < 1 || precision > MAX_PACKED_PRECISION || scale < 0 || scale > precision)
        return false;

    // sign? digits* ('.' digits*)?, at least one digit in all.
    size_t i = 0;
    const size_t len = text.size();
    bool negative = false;
    if (i < len && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t intBegin = i;
    while (i < len && text[i] >= '0' && text[i] <= '9')
        ++i;
    const size_t intEnd = i;
    size_t fracBegin = i, fracEnd = i;
    if (i < len && text[i] == '.') {
        fracBegin = ++i;
        while (i < len && text[i] >= '0' && text[i] <= '9')
            ++i;
        fracEnd = i;
    }
    if (i != len || (intEnd == intBegin && fracEnd == fracBegin))
        return false;

    size_t firstSignificant = intBegin;
    while (firstSignificant < intEnd && text[firstSignificant] == '0')
        ++firstSignificant;
    const size_t intDigits = intEnd - firstSignificant;
    if (intDigits > static_cast<size_t>(precision - scale))
        return false;

    // Right-aligned digit slots: 2n + 1 of them, the last scale ones for the fraction.
    const int n = precision / 2;
    const int slots = 2 * n + 1;
    UCHAR d[2 * (MAX_PACKED_PRECISION / 2) + 1] = {};
    int pos = slots - scale - static_cast<int>(intDigits);
    bool nonZero = false;
    for (size_t k = firstSignificant; k < intEnd; ++k, ++pos) {
        d[pos] = static_cast<UCHAR>(text[k] - '0');
        nonZero |= d[pos] != 0;
    }
    // Fraction digits beyond the scale are cut, not rounded.
    const size_t fracUsed = std::min(fracEnd - fracBegin, static_cast<size_t>(scale));
    for (size_t k = 0; k < fracUsed; ++k, ++pos) {
        d[pos] = static_cast<UCHAR>(text[fracBegin + k] - '0');
        nonZero |= d[pos] != 0;
    }

    UCHAR* o = reinterpret_cast<UCHAR*>(out);
    for (int k = 0; k < n; ++k)
        o[k] = static_cast<UCHAR>((d[2 * k] << 4) | d[2 * k + 1]);
    // A value that is zero after cutting carries the positive sign.
    o[n] = static_cast<UCHAR>((d[2 * n] << 4) | (negative && nonZero ? 0x0D : 0x0C));
    return true;
}

std::string DRDAUtil::DoubleToExactText(double val)
{
    if (!std::isfinite(val))
        return std::string();
    // The shortest round-trip form in positional notation: at most 17 significant
    // digits padded with zeros, so 309 integer digits (DBL_MAX) or "0." and 323
    // fraction digits (the smallest subnormal) at the extremes.
    char buf[400];
    std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, val, std::chars_format::fixed);
    if (r.ec != std::errc())
        return std::string();
    return std::string(buf, r.ptr);
}

int DRDAUtil::ConvertDoubleToDecimal(char* ptr, double val, int precision, int scale)
{
    std::string text = DoubleToExactText(val);
    if (text.empty() || !ConvertTextToDecimal(ptr, text, precision, scale))
        return 0;
    return precision / 2 + 1;
}

} // namespace util
} // namespace drda
