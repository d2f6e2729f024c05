// The byte buffer under every DRDA frame and value: a growable byte array with
// a read cursor, big-endian readers and writers.
//
// A buffer belongs to one thread at a time; whatever hands it between threads
// (the connection's exchange lock for the wire buffers, a stream's pending-bytes
// lock) orders the accesses, so a plain buffer takes no lock. A buffer made
// with `buffer::shared` has a lock of its own that every operation takes, for
// a buffer two threads use at once.
//
// Every read is bounds-checked: a read that would pass the held bytes throws
// drda::DRDAException and leaves the cursor where it was.
#pragma once

#include <cstddef>
#include <string>

#include "drdalib/dexcept.h"
#include "drdalib/dtypes.h"

namespace drda {
namespace types {

typedef unsigned char bufferCls;

// Smallest growth step of a buffer's storage.
static const size_t c_minStep = 512;

// String encodings of string options (passed as a UCHAR `encode`).
enum {
    DRDA_EBCDIC = 0,   // converted through the library's EBCDIC tables
    DRDA_ASCII819 = 1, // bytes unchanged
    DRDA_ASCII850 = 2, // bytes unchanged
    DRDA_UTF8 = 3      // bytes unchanged
};

class buffer {
public:
    struct shared_t {
        explicit shared_t() = default;
    };
    // Tag for a buffer whose operations take its own lock.
    static constexpr shared_t shared{};

    buffer();
    explicit buffer(shared_t);
    // A copy or a move is a plain buffer whatever `buf` is; assignment keeps
    // this buffer's kind.
    buffer(const buffer& buf);
    // Takes the storage of `buf`, which is left empty.
    buffer(buffer&& buf) noexcept;
    buffer(const bufferCls* il, size_t ll);
    ~buffer();

    // Copies bytes, size, capacity and cursor of `buf`. Like every operation
    // on two buffers, it locks this buffer first, then `buf`.
    buffer& operator=(const buffer& buf);
    buffer& operator=(buffer&& buf) noexcept;

    // Appends all held bytes of `buf` from its first byte (its cursor is ignored).
    void append(const buffer& buf);
    // Appends `n` raw bytes.
    void append(const void* bytes, size_t n);

    // The writers and readers of one, two and four bytes are inline for a
    // plain buffer with the room or the bytes at hand; the rest takes the
    // out-of-line path (growth, the lock, the overrun).
    void putUCHAR(UCHAR uc)
    {
        if (!__locking && __size < __capacity) {
            __ptr[__size++] = uc;
            return;
        }
        __putUCHAR_slow(uc);
    }
    void putUSHORT(USHORT us)
    {
        if (!__locking && __capacity - __size >= 2) {
            __ptr[__size] = static_cast<bufferCls>(us >> 8);
            __ptr[__size + 1] = static_cast<bufferCls>(us);
            __size += 2;
            return;
        }
        __putUSHORT_slow(us);
    }
    void putULONG(UINT32 ul)
    {
        if (!__locking && __capacity - __size >= 4) {
            __ptr[__size] = static_cast<bufferCls>(ul >> 24);
            __ptr[__size + 1] = static_cast<bufferCls>(ul >> 16);
            __ptr[__size + 2] = static_cast<bufferCls>(ul >> 8);
            __ptr[__size + 3] = static_cast<bufferCls>(ul);
            __size += 4;
            return;
        }
        __putULONG_slow(ul);
    }
    void putULONGLONG(ULONGLONG ull);

    UCHAR getUCHAR()
    {
        if (!__locking && __idx < __size)
            return __ptr[__idx++];
        return __getUCHAR_slow();
    }
    USHORT getUSHORT()
    {
        if (!__locking && __idx < __size && __size - __idx >= 2) {
            const bufferCls* p = __ptr + __idx;
            __idx += 2;
            return static_cast<USHORT>((p[0] << 8) | p[1]);
        }
        return __getUSHORT_slow();
    }
    UINT32 getULONG()
    {
        if (!__locking && __idx < __size && __size - __idx >= 4) {
            const bufferCls* p = __ptr + __idx;
            __idx += 4;
            return (static_cast<UINT32>(p[0]) << 24) | (static_cast<UINT32>(p[1]) << 16) |
                   (static_cast<UINT32>(p[2]) << 8) | static_cast<UINT32>(p[3]);
        }
        return __getULONG_slow();
    }
    ULONGLONG getULONGLONG();

    // USHORT length n, then n bytes.
    std::string getVarString();
    // Copies `n` bytes at the cursor to `dst` and advances the cursor.
    void getBytes(void* dst, size_t n);
    // Advances the cursor by `n` bytes that must be held.
    void skip(size_t n);

    // Copies `length` bytes at this cursor into `dst` at `offset` (which the
    // caller has made room for) and advances this cursor. Used by put().
    void get(buffer& dst, size_t offset, size_t length);
    // Appends `length` bytes taken at the cursor of `src`, advancing that
    // cursor. Locks this buffer, then `src`. `offset` must be this buffer's
    // size (callers pass 0 on an empty buffer).
    void put(buffer& src, size_t offset, size_t length);

    // A new buffer holding a copy of the `n` bytes at the cursor; the cursor
    // does not move.
    buffer wrap(size_t n);
    // Compares the `ll` bytes at the cursor with the first `ll` bytes of the
    // pattern `buf`, where a pattern byte '?' matches any byte. 0 when all
    // match, non-zero at the first mismatch. Throws when fewer than `ll`
    // bytes remain at the cursor or the pattern is shorter than `ll`.
    int compare(const buffer& buf, size_t ll);

    // Size and cursor to 0; the storage stays.
    void clear();
    // Moves the unread bytes to the front; cursor 0.
    void compact();
    // Sets the size to `n`, zero-filling any new bytes.
    void resize(size_t n);

    void seek(size_t idx);
    size_t seek();
    size_t size();
    size_t capacity();
    // Bytes between the cursor and the size (0 when the cursor is past it).
    size_t remaining();
    // All held bytes, from the first, as a string.
    std::string asString();
    bufferCls* data();
    const bufferCls* data() const;
    bool eof();

    // Byte n from the start of the held bytes; throws when n >= size.
    bufferCls& operator[](size_t n);

    // The buffer's own lock (non-recursive; nothing on a plain buffer). While
    // held, only the double-underscore operations may be called on this buffer.
    void __lock() const
    {
        if (__locking)
            EnterCriticalSection(&__csLock);
    }
    void __unlock() const
    {
        if (__locking)
            LeaveCriticalSection(&__csLock);
    }
    // The held size; the caller holds the lock.
    size_t __held() const { return __size; }
    // Appends one byte; the caller holds the lock.
    void __push_back(bufferCls value);
    // Grows the storage so that the capacity is at least n; the caller holds
    // the lock.
    void __reserve(size_t n)
    {
        if (n > __capacity)
            __grow(n);
    }
    // Bounds-checked readers for a caller that holds the lock (a parser that
    // takes the lock once for a whole row); they throw as the locked ones do.
    UCHAR __getUCHAR();
    USHORT __getUSHORT();
    UINT32 __getULONG();
    ULONGLONG __getULONGLONG();
    void __getBytes(void* dst, size_t n);
    void __skip(size_t n);
    size_t __cursor() const { return __idx; }
    size_t __remaining() const { return __idx < __size ? __size - __idx : 0; }

private:
    void __grow(size_t n);
    void __putUCHAR_slow(UCHAR uc);
    void __putUSHORT_slow(USHORT us);
    void __putULONG_slow(UINT32 ul);
    UCHAR __getUCHAR_slow();
    USHORT __getUSHORT_slow();
    UINT32 __getULONG_slow();
    void __append_locked(const bufferCls* p, size_t n);
    void __need(size_t width) const; // throws unless `width` bytes remain
    void __copy_from_locked(const buffer& buf);

    size_t __idx;
    size_t __capacity;
    size_t __size;
    bufferCls* __ptr;
    const bool __locking;
    mutable CRITICAL_SECTION __csLock; // initialised only when __locking
};

// A string cut or blank-padded to exactly n characters.
class fstring : public std::string {
public:
    fstring(const char* str, size_t n);
};

// Reads exactly `max` bytes and returns those before the first 00 byte.
std::string readStrN(buffer& dta, int max);
// Reads a mixed-byte and a single-byte string (each USHORT length and bytes)
// and returns the mixed one unless it is empty, else the single-byte one.
std::string readVCM_VCS(buffer& dta);

} // namespace types
} // namespace drda
