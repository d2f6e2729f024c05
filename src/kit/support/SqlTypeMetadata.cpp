/*
 * Keeps the description of one SQL type and derives the ODBC describe values from it. The
 * constructor folds the ODBC 2 date codes into the ODBC 3 ones first, so every switch below sees
 * only SQL_TYPE_DATE, SQL_TYPE_TIME or SQL_TYPE_TIMESTAMP. The getters read precision, scale and
 * length at call time, so a setter called after construction changes what they report. A long type
 * with no described length reports kUnknownLongLength, and the byte counts are capped at it.
 */
#include "kit/support/SqlTypeMetadata.h"

#include "kit/support/TDWExactNumericType.h"
#include "kit/support/TDWTimestamp.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace Support {

namespace {

// Maps SQL_DATE, SQL_TIME and SQL_TIMESTAMP to their ODBC 3 codes; every other code passes through
// unchanged, including codes the getters below do not list.
simba_int16 CanonicalType(simba_int16 type)
{
    switch (type) {
    case SQL_DATE:
        return SQL_TYPE_DATE;
    case SQL_TIME:
        return SQL_TYPE_TIME;
    case SQL_TIMESTAMP:
        return SQL_TYPE_TIMESTAMP;
    default:
        return type;
    }
}

// Length of a long column whose server gave no size.
const simba_int64 kUnknownLongLength = 2147483647;

} // namespace

// The type is canonicalized in the initializer list before the switch runs, so a TIMESTAMP passed
// with its ODBC 2 code also gets the default of 9 fraction digits.
SqlTypeMetadata::SqlTypeMetadata(simba_int16 sqlType, bool isUnsigned, TDWBufferOwnership ownership)
    : m_sqlType(CanonicalType(sqlType)), m_isUnsigned(isUnsigned), m_ownership(ownership), m_precision(0),
      m_scale(0), m_length(0)
{
    switch (m_sqlType) {
    case SQL_TYPE_TIMESTAMP:
        m_precision = 9;
        break;
    default:
        break;
    }
}

bool SqlTypeMetadata::IsCharacterType() const
{
    switch (m_sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
        return true;
    default:
        return IsWideCharacterType();
    }
}

bool SqlTypeMetadata::IsWideCharacterType() const
{
    return m_sqlType == SQL_WCHAR || m_sqlType == SQL_WVARCHAR || m_sqlType == SQL_WLONGVARCHAR;
}

bool SqlTypeMetadata::IsBinaryType() const
{
    return m_sqlType == SQL_BINARY || m_sqlType == SQL_VARBINARY || m_sqlType == SQL_LONGVARBINARY;
}

bool SqlTypeMetadata::IsLongType() const
{
    return m_sqlType == SQL_LONGVARCHAR || m_sqlType == SQL_WLONGVARCHAR || m_sqlType == SQL_LONGVARBINARY;
}

bool SqlTypeMetadata::IsExactNumericType() const { return m_sqlType == SQL_DECIMAL || m_sqlType == SQL_NUMERIC; }

bool SqlTypeMetadata::IsIntegerType() const
{
    return m_sqlType == SQL_TINYINT || m_sqlType == SQL_SMALLINT || m_sqlType == SQL_INTEGER ||
           m_sqlType == SQL_BIGINT;
}

bool SqlTypeMetadata::IsApproximateNumericType() const
{
    return m_sqlType == SQL_REAL || m_sqlType == SQL_FLOAT || m_sqlType == SQL_DOUBLE;
}

bool SqlTypeMetadata::IsDateTimeType() const
{
    return m_sqlType == SQL_TYPE_DATE || m_sqlType == SQL_TYPE_TIME || m_sqlType == SQL_TYPE_TIMESTAMP;
}

// Fraction digits are clamped to 0-9 first. A TIMESTAMP with precision 3 gives 20 + 3 = 23, the
// length of "yyyy-mm-dd hh:mm:ss.fff"; with 0 the point goes too, giving 19. TIME counts the same
// way from 8, so precision 6 gives 15.
simba_uint64 SqlTypeMetadata::GetColumnSize() const
{
    int fraction = m_precision > 9 ? 9 : (m_precision < 0 ? 0 : m_precision);
    switch (m_sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return static_cast<simba_uint64>(m_precision < 0 ? 0 : m_precision);
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return 3;
    case SQL_SMALLINT:
        return 5;
    case SQL_INTEGER:
        return 10;
    case SQL_BIGINT:
        return m_isUnsigned ? 20 : 19;
    case SQL_REAL:
        return 7;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 15;
    case SQL_TYPE_DATE:
        return 10;
    case SQL_TYPE_TIME:
        return fraction > 0 ? 9 + fraction : 8;
    case SQL_TYPE_TIMESTAMP:
        return fraction > 0 ? 20 + fraction : 19;
    default:
        // Character and binary types report their described length; a long type left at length 0,
        // such as LONGVARCHAR, reports kUnknownLongLength instead. Codes not listed above also
        // land here.
        if (IsLongType() && m_length == 0)
            return kUnknownLongLength;
        return m_length;
    }
}

simba_int16 SqlTypeMetadata::GetDecimalDigits() const
{
    switch (m_sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return m_scale;
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return m_precision;
    default:
        return 0;
    }
}

simba_int64 SqlTypeMetadata::GetOctetLength() const
{
    switch (m_sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        // The digits plus two more characters, one for a sign and one for the decimal point.
        return (m_precision < 0 ? 0 : m_precision) + 2;
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_TYPE_DATE:
        // Dates and times use the sizes of the ODBC C structs, not those of the kit's TDW types
        // that GetFixedValueSize reports.
        return sizeof(SQL_DATE_STRUCT);
    case SQL_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    default: {
        // Narrow text is UTF-8: up to four bytes a character. Wide text is
        // UTF-16: two bytes a unit.
        simba_int64 len = static_cast<simba_int64>(GetColumnSize());
        // VARCHAR(100) gives 100 * 4 = 400 bytes, WVARCHAR(100) 100 * 2 = 200, VARBINARY(100) 100.
        simba_int64 perChar = IsWideCharacterType() ? 2 : (IsCharacterType() ? 4 : 1);
        // Comparing before multiplying keeps the product from passing kUnknownLongLength: an
        // unsized LONGVARCHAR already has that column size, so it reports kUnknownLongLength
        // rather than four times it.
        if (len >= kUnknownLongLength / perChar)
            return kUnknownLongLength;
        return len * perChar;
    }
    }
}

simba_int64 SqlTypeMetadata::GetDisplaySize() const
{
    switch (m_sqlType) {
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return (m_precision < 0 ? 0 : m_precision) + 2;
    case SQL_BIT:
        return 1;
    case SQL_TINYINT:
        return m_isUnsigned ? 3 : 4;
    case SQL_SMALLINT:
        return m_isUnsigned ? 5 : 6;
    case SQL_INTEGER:
        return m_isUnsigned ? 10 : 11;
    case SQL_BIGINT:
        // Twenty either way: signed BIGINT needs 19 digits and a sign, unsigned 20 digits.
        return 20;
    case SQL_REAL:
        return 14;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 24;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return static_cast<simba_int64>(GetColumnSize());
    default: {
        simba_int64 len = static_cast<simba_int64>(GetColumnSize());
        // Binary values show as two characters a byte, so VARBINARY(16) gives 32; the bound keeps
        // the doubling from passing kUnknownLongLength.
        if (IsBinaryType() && len < kUnknownLongLength / 2)
            return len * 2;
        return len;
    }
    }
}

simba_int64 SqlTypeMetadata::GetNarrowDisplaySize() const
{
    if (!IsCharacterType() && !IsWideCharacterType())
        return GetDisplaySize();
    const simba_int64 len = static_cast<simba_int64>(GetColumnSize());
    // WVARCHAR(10) gives 40, the same as VARCHAR(10); an unsized long text column stays at
    // kUnknownLongLength.
    return len >= kUnknownLongLength / 4 ? kUnknownLongLength : len * 4;
}

simba_int16 SqlTypeMetadata::GetNumPrecRadix() const
{
    return (IsExactNumericType() || IsIntegerType() || IsApproximateNumericType()) ? 10 : 0;
}

simba_int16 SqlTypeMetadata::GetVerboseType() const { return IsDateTimeType() ? SQL_DATETIME : m_sqlType; }

simba_int16 SqlTypeMetadata::GetDateTimeSubcode() const
{
    switch (m_sqlType) {
    case SQL_TYPE_DATE:
        return SQL_CODE_DATE;
    case SQL_TYPE_TIME:
        return SQL_CODE_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_CODE_TIMESTAMP;
    default:
        return 0;
    }
}

simba_int16 SqlTypeMetadata::GetDefaultCType() const
{
    // DECIMAL and NUMERIC default to SQL_C_CHAR like the narrow character types; binary types and
    // every code not listed get SQL_C_BINARY.
    switch (m_sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return SQL_C_CHAR;
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
        return SQL_C_WCHAR;
    case SQL_BIT:
        return SQL_C_BIT;
    case SQL_TINYINT:
        return m_isUnsigned ? SQL_C_UTINYINT : SQL_C_STINYINT;
    case SQL_SMALLINT:
        return m_isUnsigned ? SQL_C_USHORT : SQL_C_SSHORT;
    case SQL_INTEGER:
        return m_isUnsigned ? SQL_C_ULONG : SQL_C_SLONG;
    case SQL_BIGINT:
        return m_isUnsigned ? SQL_C_UBIGINT : SQL_C_SBIGINT;
    case SQL_REAL:
        return SQL_C_FLOAT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return SQL_C_DOUBLE;
    case SQL_TYPE_DATE:
        return SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
        return SQL_C_TYPE_TIME;
    case SQL_TYPE_TIMESTAMP:
        return SQL_C_TYPE_TIMESTAMP;
    default:
        return SQL_C_BINARY;
    }
}

// SqlData takes a nonzero size as a fixed-size type: SetNull(false) sets its length to this many
// bytes. 0, for character, binary and unlisted types, means the length varies with the value.
simba_uint32 SqlTypeMetadata::GetFixedValueSize() const
{
    switch (m_sqlType) {
    case SQL_BIT:
    case SQL_TINYINT:
        return 1;
    case SQL_SMALLINT:
        return 2;
    case SQL_INTEGER:
    case SQL_REAL:
        return 4;
    case SQL_BIGINT:
    case SQL_FLOAT:
    case SQL_DOUBLE:
        return 8;
    case SQL_DECIMAL:
    case SQL_NUMERIC:
        return sizeof(TDWExactNumericType);
    case SQL_TYPE_DATE:
        return sizeof(TDWDate);
    case SQL_TYPE_TIME:
        return sizeof(TDWTime);
    case SQL_TYPE_TIMESTAMP:
        return sizeof(TDWTimestamp);
    default:
        return 0;
    }
}

SqlTypeMetadata* SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(simba_int16 sqlType, bool isUnsigned,
                                                                  TDWBufferOwnership ownership)
{
    // The caller owns the result and must delete it; date codes are folded just as in direct
    // construction.
    return new SqlTypeMetadata(sqlType, isUnsigned, ownership);
}

} // namespace Support
} // namespace Simba
