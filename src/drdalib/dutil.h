// Static conversions of the DRDA library: EBCDIC text for the server-attribute
// exchange, DB2 type codes to ODBC SQL types and FD:OCA wire types, big-endian
// number decoders and packed-decimal encoding and decoding.
#pragma once

#include <string>

#include "drdalib/dtypes.h"

namespace drda {
namespace util {

class DRDAUtil {
public:
    // The two 256-byte conversion tables, indexed by the source byte.
    static const UCHAR ASCII_TO_EBCDIC[256];
    static const UCHAR EBCDIC_TO_ASCII[256];

    // eStr is emptied, then receives one table byte per byte of aStr, up to the
    // first 00 byte of aStr (or its end).
    static void ASCII_To_EBCDIC(std::string aStr, std::string& eStr);
    // The same with the EBCDIC to ASCII table.
    static void EBCDIC_To_ASCII(std::string eStr, std::string& aStr);

    // ODBC SQL type of a DB2 type code (odd codes are the nullable form of the
    // even code before them); 0 for an unknown code. 480/481 are SQL_FLOAT when
    // len is 4, else SQL_DOUBLE.
    static SHORT DB2ToSQLType(USHORT db2Type, USHORT len);
    // FD:OCA data type byte of a DB2 type code; throws DRDAException for an
    // unknown code.
    static SHORT DB2ToDRDAType(USHORT sqlType, USHORT len);

    // Big-endian decoders of 2, 4 and 8-byte integers and IEEE floats.
    static INT16 MakeShort(const UCHAR* ptr);
    static INT32 MakeInt(const UCHAR* ptr);
    static INT64 MakeLong(const UCHAR* ptr);
    static float MakeFloat(const char* ptr);
    static double MakeDouble(const char* ptr);

    // Text of the packed decimal of precision/2 + 1 bytes at ptr: "-" when the
    // sign nibble is D, all 2*(precision/2)+1 digits with leading zeros kept,
    // and "." before the last `scale` digits. Throws DRDAException when the
    // precision or scale is out of range (scale larger than the digit count,
    // negative values) or a digit nibble is above 9.
    static std::string ConvertDecimalToString(const char* ptr, int precision, int scale);

    // Packs `text` into precision/2 + 1 bytes at `out`. The text is an optional
    // sign, digits and an optional decimal point with more digits (no exponent,
    // no blanks, at least one digit). Digits beyond the scale are cut, not
    // rounded. Answers false, writing nothing, when the text is not such a
    // number, when its integer digits (leading zeros aside) exceed
    // precision - scale, or when precision/scale are out of range
    // (1 <= precision <= 63, 0 <= scale <= precision).
    static bool ConvertTextToDecimal(char* out, const std::string& text, int precision, int scale);

    // Packs a double through its shortest round-trip decimal text (so 0.29 is
    // packed as 0.29, never 0.28999...). Returns the number of bytes written
    // (precision/2 + 1), or 0 and writes nothing when the value is not finite,
    // does not fit the precision, or precision/scale are out of range.
    static int ConvertDoubleToDecimal(char* ptr, double val, int precision, int scale);

    // Shortest text that reads back as exactly `val`, in plain positional form
    // (no exponent); empty for NaN and infinities.
    static std::string DoubleToExactText(double val);
};

} // namespace util
} // namespace drda
