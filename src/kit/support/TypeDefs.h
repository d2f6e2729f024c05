// The kit's fixed-width integer names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

typedef int8_t simba_int8;
typedef uint8_t simba_uint8;
typedef int16_t simba_int16;
typedef uint16_t simba_uint16;
typedef int32_t simba_int32;
typedef uint32_t simba_uint32;
typedef int64_t simba_int64;
typedef uint64_t simba_uint64;
// simba_byte is the same type as simba_uint8.
typedef uint8_t simba_byte;
// ssize_t comes from POSIX sys/types.h; these two names follow the platform's native size width.
typedef ssize_t simba_signed_native;
typedef size_t simba_unsigned_native;
