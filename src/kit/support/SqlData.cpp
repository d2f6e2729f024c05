/*
 * Holds one SQL value in a byte buffer together with its type metadata, used length and null flag.
 * Fixed-size types get a zeroed buffer of their size at construction. Copies duplicate only the
 * used bytes.
 */
#include "kit/support/SqlData.h"

#include <new>

namespace Simba {
namespace Support {

SqlData::SqlData(const SqlTypeMetadata& metadata)
    : m_metadata(metadata), m_fixedSize(metadata.GetFixedValueSize())
{
    if (m_fixedSize) {
        Grow(m_fixedSize);
        std::memset(m_buffer.get(), 0, m_fixedSize);
    }
}

SqlData::SqlData(simba_int16 sqlType, bool isUnsigned) : SqlData(SqlTypeMetadata(sqlType, isUnsigned)) {}

SqlData::SqlData(const SqlData& other) : m_metadata(other.m_metadata), m_fixedSize(other.m_fixedSize)
{
    if (other.m_capacity)
        Grow(other.m_capacity);
    if (other.m_length)
        std::memcpy(m_buffer.get(), other.m_buffer.get(), other.m_length);
    m_length = other.m_length;
    m_isNull = other.m_isNull;
}

SqlData& SqlData::operator=(const SqlData& other)
{
    if (this != &other) {
        m_metadata = other.m_metadata;
        m_fixedSize = other.m_fixedSize;
        // The buffer is made to hold at least the fixed value size, even when the source's length
        // is smaller.
        Reserve(other.m_length > m_fixedSize ? other.m_length : m_fixedSize);
        if (other.m_length)
            std::memcpy(m_buffer.get(), other.m_buffer.get(), other.m_length);
        m_length = other.m_length;
        m_isNull = other.m_isNull;
    }
    return *this;
}

void SqlData::Grow(simba_uint32 bytes)
{
    // The capacity doubles or jumps to the request, whichever is larger, with a floor of 16 bytes
    // and a cap of 0xFFFFFFFF. For example, capacity 40 and a request of 50 give 80. The m_length
    // used bytes move into the new buffer.
    simba_uint64 target = static_cast<simba_uint64>(m_capacity) * 2;
    if (target < bytes)
        target = bytes;
    if (target < 16)
        target = 16;
    if (target > 0xFFFFFFFFull)
        target = 0xFFFFFFFFull;
    std::unique_ptr<simba_byte[]> fresh(new simba_byte[target]);
    if (m_length)
        std::memcpy(fresh.get(), m_buffer.get(), m_length);
    m_buffer = std::move(fresh);
    m_capacity = static_cast<simba_uint32>(target);
}

} // namespace Support
} // namespace Simba
