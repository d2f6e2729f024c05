// The two byte streams of a result set: the row stream (`dataset`, the
// payloads of the query's QRYDTA blocks) and the LOB stream (`extdata`, each
// EXTDTA payload behind its length as a big-endian ULONG).
//
// A stream is a producer/consumer pipe. The producer (the statement, on the
// caller's thread during execute and then on its reader thread) only appends
// to the pending bytes `__add` under `__addLock`. The consumer (the thread
// that fetches) owns the taken-in bytes, the buffer this class derives from:
// it reads them and, only when it runs short, takes in all pending bytes at
// once. The producer never touches the taken-in bytes, so an abort or a
// cancel cannot pull bytes from under a consumer in the middle of a row.
//
// The producer signals the data-available event only while the consumer is
// waiting (or about to wait); a finished or aborted query closes the stream,
// which wakes a waiting consumer for good: a wait never blocks again on a
// closed stream.
//
// Lock order: `__addLock`, then a buffer lock; the row parser holds the row
// stream's buffer lock for a row and releases it before taking in or
// waiting.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>

#include "drdalib/dbuffer.h"
#include "drdalib/devents.h"
#include "drdalib/dtypes.h"

namespace drda {

class datastream : public types::buffer {
public:
    datastream();
    virtual ~datastream();
    datastream(const datastream&) = delete;
    datastream& operator=(const datastream&) = delete;

    // ---- producer ----
    // Appends every held byte of `buf` to the pending bytes.
    void appendBytes(const types::buffer& buf);
    // The same, taking the storage of `buf` when nothing is pending (no copy).
    void appendBytes(types::buffer&& buf);
    // Drops the pending bytes (an aborted query).
    void dropPending();
    // No more bytes will come: wakes a waiting consumer, and every later wait
    // for missing bytes answers at once.
    void close();

    // ---- consumer ----
    // True once at least `amount` unread bytes are taken in; waits for the
    // producer while they are missing. False when the stream is closed and
    // the bytes will never come.
    bool ensure(size_t amount);
    // Drops the taken-in and pending bytes; the closed mark stays.
    void discard();
    // Empties the stream for a new result: no bytes, not closed, no signal;
    // storage over 1 MiB is released. Nothing to do for a stream that nothing
    // was appended to and that was not closed since the last reset.
    void reset();

    // ---- read-ahead accounting (any thread) ----
    // Bytes appended and not yet released by the consumer (pending bytes and
    // taken-in bytes, read or not, up to the consumer's next take-in).
    size_t unconsumed() const { return __held.load(std::memory_order_acquire); }
    // The consumer is blocked for bytes of this stream.
    bool consumerWaiting() const { return __waiting.load(std::memory_order_acquire); }
    bool closed() const { return __closed.load(std::memory_order_acquire); }
    // Bytes appended and not yet taken in.
    size_t pending();
    // Called on the consumer's thread after each take-in and before each
    // wait, so that a producer pausing for the consumer can look again. Set
    // while no read is running.
    void setListener(const std::function<void()>* listener) { __listener = listener; }

    HANDLE dataAvailable() const { return __hdataAvailable; }

protected:
    // Moves the pending bytes behind the unread taken-in bytes.
    void takeIn();
    // Appends the byte count of `buf` (a big-endian ULONG), then its bytes.
    void appendCounted(const types::buffer& buf);

    HANDLE __hdataAvailable;
    CRITICAL_SECTION __addLock;
    types::buffer __add;

private:
    void notifyListener();

    std::atomic<bool> __closed;
    std::atomic<bool> __waiting;
    std::atomic<bool> __used; // appended to or closed since the last reset
    std::atomic<size_t> __held;
    const std::function<void()>* __listener;
};

// The row stream.
class dataset : public datastream {
public:
    dataset() = default;
    bool ensureDataAvailable(size_t amount) { return ensure(amount); }
    void appendToDataset(const types::buffer& buf) { appendBytes(buf); }
    void appendToDataset(types::buffer&& buf) { appendBytes(std::move(buf)); }
    // The producer's end of an aborted query: pending bytes dropped, stream
    // closed. The consumer drops its taken-in bytes itself.
    void forceClose()
    {
        dropPending();
        close();
    }
};

// The LOB stream: one value is a big-endian ULONG length, then the bytes.
class extdata : public datastream {
public:
    extdata() = default;
    bool __ensureDataAvailable(size_t amount) { return ensure(amount); }
    // One EXTDTA payload: its byte count, then its bytes.
    void appendToExtArray(const types::buffer& in_buf);
    // Makes sure of the next value whole and answers its length; the cursor
    // then stands at its first byte. Throws DRDAException when the stream
    // closes before the value is complete.
    UINT32 beginValue();
    // Takes the next value into `out_buf` (resized to it, cursor 0).
    void getExtData(types::buffer& out_buf);
};

// The consumer's window on the row stream while it parses one row: holds the
// stream's buffer lock, and releases it only to take in more bytes (or while
// a LOB value is read from the LOB stream).
class RowReader {
public:
    RowReader(dataset& rows, extdata* lobs);
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // Makes sure of `n` unread bytes. Throws DRDAException when the stream
    // closes first; closedShort() then answers true.
    void need(size_t n)
    {
        if (__rows.__remaining() < n)
            refill(n);
    }
    UCHAR u8() { return __rows.__getUCHAR(); }
    USHORT u16() { return __rows.__getUSHORT(); }
    UINT32 u32() { return __rows.__getULONG(); }
    void bytes(void* dst, size_t n) { __rows.__getBytes(dst, n); }
    void skip(size_t n) { __rows.__skip(n); }

    // The LOB stream, for LOB values; throws when the row has none.
    extdata& lobs();
    // Gives up the row stream's lock (around a wait on another stream) and
    // takes it back.
    void release();
    void reacquire();

    bool closedShort() const { return __closedShort; }
    dataset& rows() { return __rows; }

private:
    void refill(size_t n);

    dataset& __rows;
    extdata* __lobs;
    bool __locked;
    bool __closedShort;
};

} // namespace drda
