// The description of one SQL type as the kit hands it around: the ODBC SQL
// type code, signedness, precision, scale and length, with the ODBC describe
// values (column size, decimal digits, octet length, display size) derived
// from them. Result columns, parameters and typed value buffers (SqlData)
// each carry one.
#pragma once

#include "kit/support/TypeDefs.h"

namespace Simba {
namespace Support {

// Whether a SqlData built from this metadata owns its value buffer. The kit's
// buffers always own their storage; the flag is kept for the factory's
// signature and reported back.
enum TDWBufferOwnership { TDW_BUFFER_OWNED = 0, TDW_BUFFER_NOT_OWNED = 1 };

class SqlTypeMetadata {
public:
    // Defaults: TIMESTAMP 9 fraction digits; every other precision, scale and
    // length 0. A DECIMAL/NUMERIC precision of 0 means "not described": a
    // parameter value of such a type is passed on at its own scale, never cut.
    SqlTypeMetadata(simba_int16 sqlType, bool isUnsigned, TDWBufferOwnership ownership = TDW_BUFFER_OWNED);

    simba_int16 GetSqlType() const { return m_sqlType; }
    bool IsUnsigned() const { return m_isUnsigned; }
    TDWBufferOwnership GetBufferOwnership() const { return m_ownership; }

    // Exact numerics: digits after the point. Ignored by other types.
    void SetScale(simba_int16 scale) { m_scale = scale; }
    simba_int16 GetScale() const { return m_scale; }
    // Exact numerics: total digits. TIME and TIMESTAMP: fraction digits (0-9).
    void SetPrecision(simba_int16 precision) { m_precision = precision; }
    simba_int16 GetPrecision() const { return m_precision; }
    // Character types: length in characters; binary types: length in bytes.
    void SetLengthOrIntervalPrecision(simba_uint32 length) { m_length = length; }
    simba_uint32 GetLengthOrIntervalPrecision() const { return m_length; }

    // Classification.
    bool IsCharacterType() const;     // CHAR, VARCHAR, LONGVARCHAR and the wide forms
    bool IsWideCharacterType() const; // WCHAR, WVARCHAR, WLONGVARCHAR
    bool IsBinaryType() const;        // BINARY, VARBINARY, LONGVARBINARY
    bool IsLongType() const;          // LONGVARCHAR, WLONGVARCHAR, LONGVARBINARY
    bool IsExactNumericType() const;  // DECIMAL, NUMERIC
    bool IsIntegerType() const;       // TINYINT, SMALLINT, INTEGER, BIGINT
    bool IsApproximateNumericType() const; // REAL, FLOAT, DOUBLE
    bool IsDateTimeType() const;      // DATE, TIME, TIMESTAMP (ODBC 3 and ODBC 2 codes)

    // ODBC describe values (SQLDescribeCol, SQLColAttribute, descriptors).
    // Column size: characters for text, bytes for binary, digits for numbers,
    // characters of the literal for dates and times.
    simba_uint64 GetColumnSize() const;
    // Scale for exact numerics, fraction digits for TIME/TIMESTAMP, else 0.
    simba_int16 GetDecimalDigits() const;
    // Bytes of the value in its default C form (SQL_DESC_OCTET_LENGTH); for
    // narrow text the UTF-8 maximum, four bytes a character.
    simba_int64 GetOctetLength() const;
    // Characters needed to show the value as text (SQL_DESC_DISPLAY_SIZE).
    simba_int64 GetDisplaySize() const;
    // The display size as a narrow application counts it: characters are
    // SQLCHARs, bytes of UTF-8, so for character types (narrow or wide) the
    // most bytes a value of the column takes in UTF-8 (four a character);
    // GetDisplaySize for every other type.
    simba_int64 GetNarrowDisplaySize() const;
    // 10 for numbers, 0 for everything else.
    simba_int16 GetNumPrecRadix() const;
    // The verbose type (SQL_DESC_TYPE): SQL_DATETIME for dates and times, else the type.
    simba_int16 GetVerboseType() const;
    // SQL_DESC_DATETIME_INTERVAL_CODE: SQL_CODE_DATE/TIME/TIMESTAMP, else 0.
    simba_int16 GetDateTimeSubcode() const;
    // The C type SQL_C_DEFAULT stands for with this type.
    simba_int16 GetDefaultCType() const;
    // Bytes of a SqlData value of this type when fixed (numbers, dates,
    // exact numerics); 0 for character and binary types.
    simba_uint32 GetFixedValueSize() const;

private:
    simba_int16 m_sqlType;
    bool m_isUnsigned;
    TDWBufferOwnership m_ownership;
    simba_int16 m_precision;
    simba_int16 m_scale;
    simba_uint32 m_length;
};

class SqlTypeMetadataFactory {
public:
    // A new metadata object owned by the caller. Legacy ODBC 2 date codes
    // (9, 10, 11) become SQL_TYPE_DATE/TIME/TIMESTAMP.
    static SqlTypeMetadata* CreateNewSqlTypeMetadata(simba_int16 sqlType, bool isUnsigned = false,
                                                     TDWBufferOwnership ownership = TDW_BUFFER_OWNED);
};

} // namespace Support
} // namespace Simba
