/*
 * Implements a growable byte array with a read cursor. Writers append big-endian integers and raw
 * bytes at the size, and readers consume them at the cursor. Readers check the length through
 * __need and throw before the cursor moves. Every public operation locks through Guard, which does
 * nothing unless the buffer was built with the shared tag; the double-underscore helpers assume
 * the lock is already held. Operations on two buffers lock this buffer first and then the other.
 * Storage comes from malloc and realloc and is released with free.
 */
#include "drdalib/dbuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace drda {
namespace types {

namespace {

// Holds a buffer's lock for a scope.
class Guard {
public:
    // Locks in the constructor and unlocks in the destructor, so the lock is released even when
    // the guarded code throws. Copying is deleted so one lock is never released twice.
    explicit Guard(const buffer& b) : __b(b) { __b.__lock(); }
    ~Guard() { __b.__unlock(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    const buffer& __b;
};

// The single throw point for every bounds failure.
[[noreturn]] void overrun()
{
    throw DRDAException("DRDA data ends before the expected field");
}

} // namespace

buffer::buffer() : __idx(0), __capacity(0), __size(0), __ptr(nullptr), __locking(false) {}

// Only this constructor initialises the critical section, and __locking is const, so the
// destructor deletes it exactly when it was made.
buffer::buffer(shared_t) : __idx(0), __capacity(0), __size(0), __ptr(nullptr), __locking(true)
{
    InitializeCriticalSection(&__csLock);
}

// Only the source is locked, since the new object is not yet reachable by another thread.
buffer::buffer(const buffer& buf) : __idx(0), __capacity(0), __size(0), __ptr(nullptr), __locking(false)
{
    Guard src(buf);
    __copy_from_locked(buf);
}

// Swapping with the zeroed members leaves buf with a null pointer and zero sizes, and free of a
// null pointer does nothing.
buffer::buffer(buffer&& buf) noexcept : __idx(0), __capacity(0), __size(0), __ptr(nullptr), __locking(false)
{
    Guard src(buf);
    std::swap(__ptr, buf.__ptr);
    std::swap(__capacity, buf.__capacity);
    std::swap(__size, buf.__size);
    std::swap(__idx, buf.__idx);
}

// With ll 0 the pointer is never read, so a null il is accepted for an empty buffer.
buffer::buffer(const bufferCls* il, size_t ll)
    : __idx(0), __capacity(0), __size(0), __ptr(nullptr), __locking(false)
{
    if (ll > 0) {
        if (!il) {
            throw DRDAException("buffer made from a null pointer");
        }
        __reserve(ll);
        std::memcpy(__ptr, il, ll);
        __size = ll;
    }
}

buffer::~buffer()
{
    std::free(__ptr);
    if (__locking)
        DeleteCriticalSection(&__csLock);
}

// The new block is filled before the old one is freed, so a failed malloc throws with this buffer
// unchanged. The copy keeps the source's capacity but copies only its held bytes.
void buffer::__copy_from_locked(const buffer& buf)
{
    bufferCls* fresh = nullptr;
    if (buf.__capacity > 0) {
        fresh = static_cast<bufferCls*>(std::malloc(buf.__capacity));
        if (!fresh)
            throw std::bad_alloc();
        if (buf.__size > 0)
            std::memcpy(fresh, buf.__ptr, buf.__size);
    }
    std::free(__ptr);
    __ptr = fresh;
    __capacity = buf.__capacity;
    __size = buf.__size;
    __idx = buf.__idx;
}

buffer& buffer::operator=(const buffer& buf)
{
    // Self-assignment returns before any lock is taken, because the lock is non-recursive.
    if (&buf == this)
        return *this;
    // Destination first, then the source.
    Guard dst(*this);
    Guard src(buf);
    __copy_from_locked(buf);
    return *this;
}

buffer& buffer::operator=(buffer&& buf) noexcept
{
    if (&buf == this)
        return *this;
    Guard dst(*this);
    Guard src(buf);
    // buf is zeroed afterwards so it never frees the block it handed over.
    std::free(__ptr);
    __ptr = buf.__ptr;
    __capacity = buf.__capacity;
    __size = buf.__size;
    __idx = buf.__idx;
    buf.__ptr = nullptr;
    buf.__capacity = buf.__size = buf.__idx = 0;
    return *this;
}

void buffer::__grow(size_t n)
{
    // Geometric growth keeps appends amortised O(1); at least c_minStep.
    size_t grown = std::max(__capacity * 2, __capacity + c_minStep);
    // With capacity 512 and n 600, grown is max(1024, 1024) = 1024 and cap is max(600, 1024) =
    // 1024. On an empty buffer reserving 10 gives 512. A failed realloc keeps the old block, so
    // the members stay valid.
    size_t cap = std::max(n, grown);
    bufferCls* fresh = static_cast<bufferCls*>(std::realloc(__ptr, cap));
    if (!fresh)
        throw std::bad_alloc();
    __ptr = fresh;
    __capacity = cap;
}

void buffer::__push_back(bufferCls value)
{
    if (__size + 1 > __capacity)
        __reserve(__size + 1);
    __ptr[__size++] = value;
}

void buffer::__append_locked(const bufferCls* p, size_t n)
{
    if (n == 0)
        return;
    // The reserve runs before the memcpy and may move the storage. Self-append therefore takes its
    // own path in append.
    __reserve(__size + n);
    std::memcpy(__ptr + __size, p, n);
    __size += n;
}

void buffer::__need(size_t width) const
{
    // The cursor is tested first so that __size - __idx cannot wrap. With size 10, cursor 8 and
    // width 4, 4 > 2 throws.
    if (__idx > __size || width > __size - __idx)
        overrun();
}

void buffer::append(const buffer& buf)
{
    Guard dst(*this);
    if (&buf == this) {
        // Self-append: the source bytes may move when the storage grows.
        size_t n = __size;
        // n is taken before growing, and the held bytes are then copied after themselves, so 3
        // held bytes become 6.
        __reserve(__size + n);
        std::memcpy(__ptr + n, __ptr, n);
        __size += n;
        return;
    }
    Guard src(buf);
    __append_locked(buf.__ptr, buf.__size);
}

void buffer::append(const void* bytes, size_t n)
{
    // The null check runs before the lock is taken.
    if (n > 0 && !bytes)
        throw DRDAException("append from a null pointer");
    Guard g(*this);
    __append_locked(static_cast<const bufferCls*>(bytes), n);
}

void buffer::__putUCHAR_slow(UCHAR uc)
{
    Guard g(*this);
    __push_back(uc);
}

void buffer::__putUSHORT_slow(USHORT us)
{
    // High byte first: 0x1234 is stored as 12 34.
    const bufferCls b[2] = {static_cast<bufferCls>(us >> 8), static_cast<bufferCls>(us)};
    Guard g(*this);
    __append_locked(b, 2);
}

void buffer::__putULONG_slow(UINT32 ul)
{
    const bufferCls b[4] = {static_cast<bufferCls>(ul >> 24), static_cast<bufferCls>(ul >> 16),
                            static_cast<bufferCls>(ul >> 8), static_cast<bufferCls>(ul)};
    Guard g(*this);
    __append_locked(b, 4);
}

void buffer::putULONGLONG(ULONGLONG ull)
{
    bufferCls b[8];
    // Byte i takes bits 56-8i, so i 0 is the top byte and i 7 the lowest.
    for (int i = 0; i < 8; ++i)
        b[i] = static_cast<bufferCls>(ull >> (56 - 8 * i));
    Guard g(*this);
    __append_locked(b, 8);
}

UCHAR buffer::__getUCHAR()
{
    __need(1);
    return __ptr[__idx++];
}

USHORT buffer::__getUSHORT()
{
    __need(2);
    const bufferCls* p = __ptr + __idx;
    __idx += 2;
    return static_cast<USHORT>((p[0] << 8) | p[1]);
}

UINT32 buffer::__getULONG()
{
    __need(4);
    const bufferCls* p = __ptr + __idx;
    __idx += 4;
    return (static_cast<UINT32>(p[0]) << 24) | (static_cast<UINT32>(p[1]) << 16) |
           (static_cast<UINT32>(p[2]) << 8) | static_cast<UINT32>(p[3]);
}

ULONGLONG buffer::__getULONGLONG()
{
    __need(8);
    const bufferCls* p = __ptr + __idx;
    __idx += 8;
    ULONGLONG v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void buffer::__getBytes(void* dst, size_t n)
{
    __need(n);
    // memcpy is skipped for n 0, so dst may then be null.
    if (n > 0)
        std::memcpy(dst, __ptr + __idx, n);
    __idx += n;
}

void buffer::__skip(size_t n)
{
    __need(n);
    __idx += n;
}

// Reached from the inline readers when the buffer is shared or too few bytes remain. The locked
// reader then throws through __need.
UCHAR buffer::__getUCHAR_slow()
{
    Guard g(*this);
    return __getUCHAR();
}

USHORT buffer::__getUSHORT_slow()
{
    Guard g(*this);
    return __getUSHORT();
}

UINT32 buffer::__getULONG_slow()
{
    Guard g(*this);
    return __getULONG();
}

ULONGLONG buffer::getULONGLONG()
{
    Guard g(*this);
    return __getULONGLONG();
}

std::string buffer::getVarString()
{
    Guard g(*this);
    __need(2);
    // Bytes 00 03 'a' 'b' 'c' give n 3 and move the cursor by 5. The cursor moves only after both
    // checks pass.
    size_t n = (static_cast<size_t>(__ptr[__idx]) << 8) | __ptr[__idx + 1];
    __need(2 + n);
    std::string s(reinterpret_cast<const char*>(__ptr + __idx + 2), n);
    __idx += 2 + n;
    return s;
}

void buffer::getBytes(void* dst, size_t n)
{
    Guard g(*this);
    __getBytes(dst, n);
}

void buffer::skip(size_t n)
{
    Guard g(*this);
    __skip(n);
}

void buffer::get(buffer& dst, size_t offset, size_t length)
{
    if (&dst == this)
        throw DRDAException("buffer copy onto itself");
    Guard g(*this);
    __need(length);
    // The check is against dst's capacity, not its size. The caller updates dst's size, as put
    // does.
    if (offset > dst.__capacity || length > dst.__capacity - offset)
        throw DRDAException("buffer copy target too small");
    if (length > 0)
        std::memcpy(dst.__ptr + offset, __ptr + __idx, length);
    __idx += length;
}

void buffer::put(buffer& src, size_t offset, size_t length)
{
    if (&src == this)
        throw DRDAException("buffer copy onto itself");
    (void)offset; // always an append at the current size
    Guard g(*this);
    // Reserving first lets get's capacity check pass at offset __size. The size grows only after
    // get has copied, so a throw leaves it unchanged.
    __reserve(__size + length);
    src.get(*this, __size, length); // takes the source's lock second
    __size += length;
}

buffer buffer::wrap(size_t n)
{
    Guard g(*this);
    __need(n);
    // The constructor copies the bytes, so the result owns its storage.
    return buffer(__ptr + __idx, n);
}

int buffer::compare(const buffer& buf, size_t ll)
{
    Guard g(*this);
    __need(ll);
    const bufferCls* pat;
    // Against itself, the pattern is this buffer's own first bytes, and no second lock is taken.
    if (&buf == this) {
        pat = __ptr;
    } else {
        buf.__lock();
        pat = buf.__ptr;
        // The lock here is taken by hand, not by Guard, so it is released before throwing.
        if (buf.__size < ll) {
            buf.__unlock();
            throw DRDAException("comparison pattern shorter than the comparison");
        }
    }
    int rc = 0;
    const bufferCls* p = __ptr + __idx;
    for (size_t i = 0; i < ll; ++i) {
        // Pattern 'A?C' matches 'ABC' and 'AXC'. Against 'ABD' the third byte returns 1, since 'D'
        // > 'C'.
        if (pat[i] != '?' && pat[i] != p[i]) {
            rc = p[i] < pat[i] ? -1 : 1;
            break;
        }
    }
    if (&buf != this)
        buf.__unlock();
    return rc;
}

void buffer::clear()
{
    Guard g(*this);
    __size = 0;
    __idx = 0;
}

void buffer::compact()
{
    Guard g(*this);
    // With 10 held and cursor 4, the last 6 bytes move to the front and the size becomes 6. A
    // cursor at or past the size empties the buffer.
    if (__idx >= __size) {
        __size = 0;
    } else if (__idx > 0) {
        std::memmove(__ptr, __ptr + __idx, __size - __idx);
        __size -= __idx;
    }
    __idx = 0;
}

void buffer::resize(size_t n)
{
    Guard g(*this);
    if (n > __size) {
        __reserve(n);
        // Shrinking only lowers the size and keeps the storage.
        std::memset(__ptr + __size, 0, n - __size);
    }
    __size = n;
}

void buffer::seek(size_t idx)
{
    Guard g(*this);
    // The position is not checked here; the next read's __need rejects a cursor past the size.
    __idx = idx;
}

size_t buffer::seek()
{
    Guard g(*this);
    return __idx;
}

size_t buffer::size()
{
    Guard g(*this);
    return __size;
}

size_t buffer::capacity()
{
    Guard g(*this);
    return __capacity;
}

size_t buffer::remaining()
{
    Guard g(*this);
    return __idx < __size ? __size - __idx : 0;
}

std::string buffer::asString()
{
    Guard g(*this);
    // An empty buffer may have a null pointer, which must not reach the string constructor.
    if (__size == 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(__ptr), __size);
}

bufferCls* buffer::data()
{
    // Returns the pointer without the lock, and a later growth may move the storage.
    return __ptr;
}

const bufferCls* buffer::data() const
{
    return __ptr;
}

bool buffer::eof()
{
    Guard g(*this);
    return __idx >= __size;
}

bufferCls& buffer::operator[](size_t n)
{
    Guard g(*this);
    // The reference outlives the guard and points into storage that growth may move.
    if (n >= __size)
        throw DRDAException("buffer index past the held bytes");
    return __ptr[n];
}

fstring::fstring(const char* str, size_t n) : std::string(str ? str : "")
{
    // Resizing pads with blanks or cuts to n characters; a null str counts as empty.
    resize(n, ' ');
}

std::string readStrN(buffer& dta, int max)
{
    if (max < 0)
        throw DRDAException("negative field width");
    // All max bytes are consumed even when a 00 byte comes earlier, so the cursor always moves by
    // max.
    std::string s(static_cast<size_t>(max), '\0');
    dta.getBytes(&s[0], s.size());
    size_t nul = s.find('\0');
    if (nul != std::string::npos)
        s.resize(nul);
    return s;
}

std::string readVCM_VCS(buffer& dta)
{
    std::string mixed = dta.getVarString();
    std::string single = dta.getVarString();
    // Both strings are always read, so the cursor passes both fields whichever one is returned.
    return mixed.empty() ? single : mixed;
}

} // namespace types
} // namespace drda
