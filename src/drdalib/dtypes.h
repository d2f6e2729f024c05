// Fixed-width integer names used throughout the DRDA library, and the
// Win32-style lock functions every buffer uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <pthread.h>

typedef uint8_t UCHAR;
typedef int8_t CHAR8;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef int16_t INT16;
typedef uint16_t UINT16;
typedef int32_t INT32;
typedef uint32_t UINT32;
// Same definition as the ODBC headers' ULONG, so a file may include both; it only
// ever carries 32-bit values (an IPv4 address).
typedef unsigned long ULONG;
typedef uint32_t DWORD;
typedef int64_t INT64;
typedef uint64_t UINT64;
typedef uint64_t ULONGLONG;

typedef pthread_mutex_t CRITICAL_SECTION;

// An adaptive, non-recursive mutex.
void InitializeCriticalSection(CRITICAL_SECTION* cs);
void DeleteCriticalSection(CRITICAL_SECTION* cs);
void EnterCriticalSection(CRITICAL_SECTION* cs);
void LeaveCriticalSection(CRITICAL_SECTION* cs);
