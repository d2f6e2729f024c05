// Builders of SQL values and renderers of C buffers shared by the conversion tests.
#pragma once

#include "kit/support/SqlData.h"
#include "kit/support/TDWExactNumericType.h"
#include "kit/support/TDWTimestamp.h"
#include "kit/support/simba_wstring.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace convtest {

using namespace Simba::Support;

// Wraps the UTF-8 bytes as they are, with no terminator, in a SqlData of the given SQL type; the
// length is the byte count cast to 32 bits.
inline SqlData Text(const std::string& utf8, simba_int16 type = SQL_VARCHAR)
{
    SqlData d(type);
    d.SetBytes(utf8.data(), static_cast<simba_uint32>(utf8.size()));
    return d;
}

// The byte length is twice the number of UTF-16 units, in the host byte order of char16_t.
inline SqlData Wide(const std::u16string& s, simba_int16 type = SQL_WVARCHAR)
{
    SqlData d(type);
    d.SetBytes(s.data(), static_cast<simba_uint32>(s.size() * 2));
    return d;
}

// isUnsigned goes to the SqlData constructor together with the type, before SetValue stores the
// value.
template <class T>
SqlData Fixed(simba_int16 type, T value, bool isUnsigned = false)
{
    SqlData d(type, isUnsigned);
    d.SetValue(value);
    return d;
}

inline SqlData Decimal(const char* text)
{
    return Fixed(SQL_DECIMAL, TDWExactNumericType(text, true));
}

inline SqlData Null(simba_int16 type) { return SqlData(type); }

// Two upper-case hex digits per byte, high half first: byte 0xDE becomes d[13] 'D' and then d[14]
// 'E'. An n of zero gives "".
inline std::string Hex(const void* p, size_t n)
{
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<const unsigned char*>(p)[i];
        s += d[b >> 4];
        s += d[b & 15];
    }
    return s;
}

// units counts 16-bit units, not bytes. Copying into a u16string first means p need not be aligned
// for char16_t.
inline std::string Utf16ToUtf8(const void* p, size_t units)
{
    std::u16string s(units, u'\0');
    std::memcpy(&s[0], p, units * 2);
    return simba_wstring(s).GetAsUTF8();
}

// A C buffer's value as text: numbers in decimal, structs field by field,
// character data as UTF-8, binary as hex.
inline std::string Render(simba_int16 cType, const void* buf, SQLLEN length)
{
    char out[128];
    switch (cType) {
    case SQL_C_CHAR:
        // Character data must be NUL-terminated here; length is not read.
        return std::string(static_cast<const char*>(buf));
    case SQL_C_WCHAR: {
        size_t n = 0;
        const unsigned char* b = static_cast<const unsigned char*>(buf);
        // Counts units up to the first two-byte unit that is all zero, so the buffer must hold
        // one; length is not read.
        while (b[2 * n] || b[2 * n + 1])
            ++n;
        return Utf16ToUtf8(buf, n);
    }
    case SQL_C_BINARY:
        // Binary is the one kind here that reads length, as a byte count.
        return Hex(buf, static_cast<size_t>(length));
    case SQL_C_BIT:
    case SQL_C_UTINYINT:
        return std::to_string(*static_cast<const unsigned char*>(buf));
    case SQL_C_STINYINT:
        return std::to_string(*static_cast<const signed char*>(buf));
    case SQL_C_SSHORT:
        return std::to_string(*static_cast<const short*>(buf));
    case SQL_C_USHORT:
        return std::to_string(*static_cast<const unsigned short*>(buf));
    case SQL_C_SLONG:
        return std::to_string(*static_cast<const int*>(buf));
    case SQL_C_ULONG:
        return std::to_string(*static_cast<const unsigned int*>(buf));
    case SQL_C_SBIGINT:
        return std::to_string(*static_cast<const long long*>(buf));
    case SQL_C_UBIGINT:
        return std::to_string(*static_cast<const unsigned long long*>(buf));
    case SQL_C_FLOAT:
        // 9 and 17 significant digits tell every float and every double apart, so equal text means
        // equal value.
        std::snprintf(out, sizeof(out), "%.9g", *static_cast<const float*>(buf));
        return out;
    case SQL_C_DOUBLE:
        std::snprintf(out, sizeof(out), "%.17g", *static_cast<const double*>(buf));
        return out;
    case SQL_C_TYPE_DATE: {
        const SQL_DATE_STRUCT* d = static_cast<const SQL_DATE_STRUCT*>(buf);
        std::snprintf(out, sizeof(out), "%04d-%02u-%02u", d->year, d->month, d->day);
        return out;
    }
    case SQL_C_TYPE_TIME: {
        const SQL_TIME_STRUCT* t = static_cast<const SQL_TIME_STRUCT*>(buf);
        std::snprintf(out, sizeof(out), "%02u:%02u:%02u", t->hour, t->minute, t->second);
        return out;
    }
    case SQL_C_TYPE_TIMESTAMP: {
        const SQL_TIMESTAMP_STRUCT* t = static_cast<const SQL_TIMESTAMP_STRUCT*>(buf);
        std::snprintf(out, sizeof(out), "%04d-%02u-%02u %02u:%02u:%02u.%09u", t->year, t->month, t->day, t->hour,
                      t->minute, t->second, t->fraction);
        return out;
    }
    case SQL_C_NUMERIC: {
        const SQL_NUMERIC_STRUCT* n = static_cast<const SQL_NUMERIC_STRUCT*>(buf);
        TDWExactNumericType v;
        v.SetNumericStruct(*n, n->scale);
        // Renders as precision,scale:value, for instance "5,2:123.45".
        return std::to_string(n->precision) + "," + std::to_string(n->scale) + ":" + v.ToString();
    }
    default:
        // C types outside the switch render as "?".
        return "?";
    }
}

} // namespace convtest
