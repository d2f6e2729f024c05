// One typed value buffer: the value of one cell or parameter in the kit's
// representation of its SQL type.
//
// | SQL type                          | buffer holds                          |
// |-----------------------------------|---------------------------------------|
// | CHAR, VARCHAR, LONGVARCHAR        | UTF-8 bytes, no terminator            |
// | WCHAR, WVARCHAR, WLONGVARCHAR     | UTF-16 code units (host order)        |
// | BINARY, VARBINARY, LONGVARBINARY  | the bytes                             |
// | BIT, TINYINT                      | one byte (simba_uint8 / simba_int8)   |
// | SMALLINT, INTEGER, BIGINT         | simba_int16 / simba_int32 / simba_int64 (unsigned forms alike) |
// | REAL                              | float                                 |
// | FLOAT, DOUBLE                     | double                                |
// | DECIMAL, NUMERIC                  | TDWExactNumericType                   |
// | DATE, TIME, TIMESTAMP             | TDWDate, TDWTime, TDWTimestamp        |
//
// The length is in bytes. Capacity grows geometrically and never shrinks, so
// refilling a sized buffer for the next row allocates nothing.
#pragma once

#include "kit/support/SqlTypeMetadata.h"
#include "kit/support/TypeDefs.h"

#include <cstring>
#include <memory>
#include <type_traits>

namespace Simba {
namespace Support {

class SqlData {
public:
    // A NULL value of the type. Fixed-size types get their storage at once.
    explicit SqlData(const SqlTypeMetadata& metadata);
    explicit SqlData(simba_int16 sqlType, bool isUnsigned = false);

    SqlData(const SqlData& other);
    SqlData& operator=(const SqlData& other);
    SqlData(SqlData&&) noexcept = default;
    SqlData& operator=(SqlData&&) noexcept = default;

    const SqlTypeMetadata& GetMetadata() const { return m_metadata; }
    SqlTypeMetadata& GetMetadata() { return m_metadata; }
    simba_int16 GetSqlType() const { return m_metadata.GetSqlType(); }

    bool IsNull() const { return m_isNull; }
    // SetNull(true) drops the value (length 0). SetNull(false) marks the
    // buffer's bytes as the value: the whole fixed size for fixed-size types,
    // so a value written straight into GetBuffer() counts once the buffer is
    // marked non-NULL; the current bytes for character and binary types.
    void SetNull(bool isNull)
    {
        m_isNull = isNull;
        if (isNull)
            m_length = 0;
        else if (m_fixedSize)
            m_length = m_fixedSize;
    }

    // The value's bytes; never null (a zero-capacity buffer points at an
    // internal empty byte). For a fixed-size type the writable buffer is
    // taken as the place a value is being written: asking for it makes the
    // value non-NULL with its fixed length, so a result set may write a cell
    // straight into it and call SetNull(true) only for a NULL cell.
    void* GetBuffer()
    {
        if (m_fixedSize && m_isNull)
            SetNull(false);
        return m_buffer ? m_buffer.get() : &m_empty;
    }
    const void* GetBuffer() const { return m_buffer ? m_buffer.get() : &m_empty; }
    simba_uint32 GetLength() const { return m_length; }
    // Sets the value's length; the capacity must already hold it.
    void SetLength(simba_uint32 length) { m_length = length; }
    simba_uint32 GetCapacity() const { return m_capacity; }

    // Makes room for `bytes`, keeping the current bytes; grows to at least
    // twice the old capacity.
    void Reserve(simba_uint32 bytes)
    {
        if (bytes > m_capacity)
            Grow(bytes);
    }
    // Replaces the value by a copy of `bytes` (not NULL afterwards).
    void SetBytes(const void* bytes, simba_uint32 length)
    {
        Reserve(length);
        if (length)
            std::memcpy(GetBuffer(), bytes, length);
        m_length = length;
        m_isNull = false;
    }
    // Appends `bytes` to the value (not NULL afterwards).
    void AppendBytes(const void* bytes, simba_uint32 length)
    {
        Reserve(m_length + length);
        if (length)
            std::memcpy(static_cast<simba_byte*>(GetBuffer()) + m_length, bytes, length);
        m_length += length;
        m_isNull = false;
    }

    // A fixed-size value, copied in whole.
    template <class T>
    void SetValue(const T& value)
    {
        static_assert(std::is_trivially_copyable<T>::value, "values are copied bytewise");
        SetBytes(&value, sizeof(T));
    }
    // The value as T; T must be the type's representation. A shorter value
    // (never written) reads as zero bytes past its length.
    template <class T>
    T GetValue() const
    {
        static_assert(std::is_trivially_copyable<T>::value, "values are copied bytewise");
        T out;
        std::memset(static_cast<void*>(&out), 0, sizeof(T));
        std::memcpy(static_cast<void*>(&out), GetBuffer(), m_length < sizeof(T) ? m_length : sizeof(T));
        return out;
    }

private:
    void Grow(simba_uint32 bytes);

    SqlTypeMetadata m_metadata;
    std::unique_ptr<simba_byte[]> m_buffer;
    simba_uint32 m_capacity = 0;
    simba_uint32 m_length = 0;
    simba_uint32 m_fixedSize = 0; // the type's fixed value size; 0 for character and binary types
    bool m_isNull = true;
    simba_byte m_empty = 0;
};

} // namespace Support
} // namespace Simba
