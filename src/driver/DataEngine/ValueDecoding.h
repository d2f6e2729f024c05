// How the server's column and parameter descriptions map onto the kit's SQL
// types, and how the raw bytes of one result cell become the kit's typed
// value. Everything here works on plain bytes, so it runs without a server.
#pragma once

#include "kit/support/SqlData.h"
#include "kit/support/TDWExactNumericType.h"
#include "kit/support/TDWTimestamp.h"
#include "kit/support/TypeDefs.h"

#include <cstddef>
#include <cstdint>

namespace Tavlor {

// How the bytes of a cell are turned into the kit's value.
enum class ValueKind : std::uint8_t {
    Text,      // UTF-8 bytes, delivered in pieces
    Binary,    // raw bytes, delivered in pieces
    Int16,     // big-endian 2 bytes
    Int32,     // big-endian 4 bytes
    Int64,     // big-endian 8 bytes
    Real,      // big-endian IEEE single
    Double,    // big-endian IEEE double
    Bit,       // one byte, 0 or not 0
    Decimal,   // packed decimal of precision / 2 + 1 bytes
    Date,      // "yyyy-mm-dd"
    Time,      // "hh:mm:ss"
    Timestamp, // "yyyy-mm-dd-hh.mm.ss.fffffffff"
    Unmapped   // a server type without an ODBC counterpart
};

// The kit's view of one server type: the SQL type to describe, whether it is
// unsigned, and how its cells are decoded.
struct ColumnShape {
    simba_int16 sqlType;
    bool isUnsigned;
    ValueKind kind;
};

// Maps a server (DB2) type code with its CCSID and length to the kit's type.
// Character types whose CCSID is 0 or 0xFFFF are FOR BIT DATA and map to the
// binary types; a floating-point type of 4 bytes is REAL, any other DOUBLE;
// BOOLEAN is an unsigned BIT. A code without mapping (a Java object column)
// is described as LONGVARBINARY, so that applications can still describe the
// result and read its other columns and its NULLs, with ValueKind::Unmapped:
// a value that is not NULL is refused, never delivered as NULL.
ColumnShape ShapeOfServerType(unsigned db2Type, unsigned ccsid, std::uint64_t length);

// The server's name of a type, as its own descriptions and type information
// spell it ("CLOB", "VARCHAR () FOR BIT DATA", "DOUBLE", ...); empty for a
// code without mapping.
const char* ServerTypeName(unsigned db2Type, unsigned ccsid, std::uint64_t length);

// Whether a server type code describes a nullable value: the odd codes.
inline bool IsNullableServerType(unsigned db2Type)
{
    return (db2Type & 1u) != 0;
}

// Number of bytes a packed decimal of `precision` digits occupies.
inline size_t PackedDecimalSize(int precision)
{
    return static_cast<size_t>(precision / 2 + 1);
}

// Reads the packed decimal at `bytes` (at least PackedDecimalSize(precision)
// bytes) with the given scale into `out`. The sign nibble 0xD is negative,
// every other sign positive. Raises the kit's ErrorException (HY000) when a
// digit nibble is above 9, the length is short, or precision and scale are
// out of range.
void DecodePackedDecimal(const unsigned char* bytes, size_t length, int precision, int scale,
                         Simba::Support::TDWExactNumericType& out);

// Date and time texts as the server sends them. Fields are decimal numbers
// separated by single non-digit characters; a missing field is 0. The kit's
// typed-value constructors check the result and raise the invalid date/time
// error (22007) for a value that is no date or time.
Simba::Support::TDWDate DecodeDate(const char* text, size_t length);
// "hh:mm:ss"; "hh:mm" gives 0 seconds.
Simba::Support::TDWTime DecodeTime(const char* text, size_t length);
// The fraction is scaled by its number of digits (".123456" is 123456000 ns);
// digits past the ninth are cut.
Simba::Support::TDWTimestamp DecodeTimestamp(const char* text, size_t length);

// Writes a non-null fixed-size cell (every kind but Text, Binary, Unmapped)
// straight into `target`, whose buffer has the kit's representation of the
// cell's SQL type. `precision` and `scale` are used for Decimal only. A value
// shorter than its type's width raises the kit's ErrorException (HY000).
void DecodeFixedCell(ValueKind kind, const unsigned char* bytes, size_t length, int precision, int scale,
                     Simba::Support::SqlData* target);

} // namespace Tavlor
