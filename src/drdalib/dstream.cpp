#include "drdalib/dstream.h"

#include <new>
#include <utility>

#include "drdalib/dexcept.h"

namespace drda {

namespace {

// Storage a stream keeps for the next result when it is reset.
const size_t RETAINED_CAPACITY = size_t(1) << 20;

// Holds a CRITICAL_SECTION for a scope.
class SectionGuard {
public:
    explicit SectionGuard(CRITICAL_SECTION& cs) : __cs(cs) { EnterCriticalSection(&__cs); }
    ~SectionGuard() { LeaveCriticalSection(&__cs); }
    SectionGuard(const SectionGuard&) = delete;
    SectionGuard& operator=(const SectionGuard&) = delete;

private:
    CRITICAL_SECTION& __cs;
};

} // namespace

datastream::datastream()
    : types::buffer(types::buffer::shared), __closed(false), __waiting(false), __used(false), __held(0),
      __listener(nullptr)
{
    __hdataAvailable = CreateEventHandle(false, false);
    if (!__hdataAvailable)
        throw std::bad_alloc();
    InitializeCriticalSection(&__addLock);
}

datastream::~datastream()
{
    CloseHandle(__hdataAvailable);
    DeleteCriticalSection(&__addLock);
}

void datastream::appendBytes(const types::buffer& buf)
{
    __used.store(true);
    types::buffer& src = const_cast<types::buffer&>(buf);
    {
        SectionGuard g(__addLock);
        size_t n = src.size();
        __add.append(buf);
        __held.fetch_add(n, std::memory_order_acq_rel);
    }
    if (__waiting.load())
        SetEvent(__hdataAvailable);
}

void datastream::appendBytes(types::buffer&& buf)
{
    __used.store(true);
    {
        SectionGuard g(__addLock);
        size_t n = buf.size();
        // Take the block's storage when the pending buffer has neither bytes
        // nor room for it; otherwise copy into the storage already there.
        if (__add.size() == 0 && __add.capacity() < n) {
            __add = std::move(buf);
            __add.seek(0);
        } else {
            __add.append(buf);
        }
        __held.fetch_add(n, std::memory_order_acq_rel);
    }
    if (__waiting.load())
        SetEvent(__hdataAvailable);
}

void datastream::appendCounted(const types::buffer& buf)
{
    __used.store(true);
    types::buffer& src = const_cast<types::buffer&>(buf);
    {
        SectionGuard g(__addLock);
        size_t n = src.size();
        if (n > 0xFFFFFFFFu)
            throw DRDAException("LOB value longer than 4 GiB");
        __add.putULONG(static_cast<UINT32>(n));
        __add.append(buf);
        __held.fetch_add(4 + n, std::memory_order_acq_rel);
    }
    if (__waiting.load())
        SetEvent(__hdataAvailable);
}

void datastream::dropPending()
{
    SectionGuard g(__addLock);
    size_t n = __add.size();
    __add.clear();
    __held.fetch_sub(n, std::memory_order_acq_rel);
}

size_t datastream::pending()
{
    SectionGuard g(__addLock);
    return __add.size();
}

void datastream::close()
{
    __used.store(true);
    __closed.store(true);
    SetEvent(__hdataAvailable);
}

void datastream::notifyListener()
{
    if (__listener && *__listener)
        (*__listener)();
}

void datastream::takeIn()
{
    // Release the bytes already read, then move the pending bytes behind the
    // unread rest; when nothing is unread the two storages change places,
    // so that the block is not copied.
    size_t before = size();
    compact();
    size_t released = before - size();
    {
        SectionGuard g(__addLock);
        if (__add.size() > 0) {
            if (size() == 0) {
                types::buffer spare(std::move(static_cast<types::buffer&>(*this)));
                types::buffer::operator=(std::move(__add));
                seek(0);
                __add = std::move(spare);
                __add.clear();
            } else {
                append(__add);
                __add.clear();
            }
        }
    }
    if (released > 0) {
        __held.fetch_sub(released, std::memory_order_acq_rel);
        notifyListener();
    }
}

bool datastream::ensure(size_t amount)
{
    for (;;) {
        if (remaining() >= amount)
            return true;
        takeIn();
        if (remaining() >= amount)
            return true;
        if (closed()) {
            // Everything appended before the close is pending by now.
            takeIn();
            return remaining() >= amount;
        }
        // Announce the wait before looking at the pending bytes a last time:
        // a producer that appends after this look sees the announcement and
        // signals.
        __waiting.store(true);
        bool pending;
        {
            SectionGuard g(__addLock);
            pending = __add.size() > 0;
        }
        if (pending || closed()) {
            __waiting.store(false);
            continue;
        }
        notifyListener();
        WaitForSingleObject(__hdataAvailable, INFINITE);
        __waiting.store(false);
    }
}

void datastream::discard()
{
    size_t before = size();
    clear();
    SectionGuard g(__addLock);
    size_t n = __add.size();
    __add.clear();
    __held.fetch_sub(before + n, std::memory_order_acq_rel);
}

void datastream::reset()
{
    if (!__used.load())
        return;
    discard();
    // A large result's storage is given back rather than kept for the next.
    if (capacity() > RETAINED_CAPACITY)
        types::buffer::operator=(types::buffer());
    {
        SectionGuard g(__addLock);
        if (__add.capacity() > RETAINED_CAPACITY)
            __add = types::buffer();
    }
    __closed.store(false);
    __waiting.store(false);
    ResetEvent(__hdataAvailable);
    __used.store(false);
}

// ---- the LOB stream ----

void extdata::appendToExtArray(const types::buffer& in_buf)
{
    appendCounted(in_buf);
}

UINT32 extdata::beginValue()
{
    if (!ensure(4))
        throw DRDAException("the LOB data ended before the value's length");
    UINT32 m = getULONG();
    if (!ensure(m))
        throw DRDAException("the LOB data ended before the value was complete");
    return m;
}

void extdata::getExtData(types::buffer& out_buf)
{
    UINT32 m = beginValue();
    out_buf.clear();
    out_buf.put(*this, 0, m);
    out_buf.seek(0);
}

// ---- the row parser's window ----

RowReader::RowReader(dataset& rows, extdata* lobs) : __rows(rows), __lobs(lobs), __locked(false), __closedShort(false)
{
    __rows.__lock();
    __locked = true;
}

RowReader::~RowReader()
{
    if (__locked)
        __rows.__unlock();
}

void RowReader::release()
{
    if (__locked) {
        __locked = false;
        __rows.__unlock();
    }
}

void RowReader::reacquire()
{
    if (!__locked) {
        __rows.__lock();
        __locked = true;
    }
}

void RowReader::refill(size_t n)
{
    release();
    bool ok = __rows.ensure(n);
    reacquire();
    if (!ok) {
        __closedShort = true;
        throw DRDAException("the row data ended before the row was complete");
    }
}

extdata& RowReader::lobs()
{
    if (!__lobs)
        throw DRDAException("a LOB value without a LOB stream");
    return *__lobs;
}

} // namespace drda
