/*
 * Implements the exchange. Frames are appended to one wire buffer that send() writes, or that is
 * written early once it reaches FLUSH_BYTES. receive() reads the replies one frame at a time and
 * uses each frame's format byte to note whether the reply chain has ended.
 */
#include "drdalib/dexchange.h"

namespace drda {

// A `held` lock that owns its mutex is moved in as it is; otherwise dnet.exchange() supplies the
// lock. Either way the lock is taken before the wire is borrowed.
Exchange::Exchange(net::DRDA_Network& dnet, logger::Logger& logger, std::unique_lock<std::recursive_mutex> held)
    : __dnet(dnet), __logger(logger), __lock(held.owns_lock() ? std::move(held) : dnet.exchange())
{
    __dnet.borrowWire(__wire);
}

Exchange::~Exchange()
{
    __dnet.returnWire(__wire); // under the exchange lock, still held
}

void Exchange::add(types::buffer& frame)
{
    DRDA_LOG_DUMP(__logger, "WRITE", frame);
    net::DRDA_Network::appendWire(frame, __wire);
    if (__wire.size() >= FLUSH_BYTES)
        send();
}

void Exchange::addWire(const UCHAR* wire, size_t length)
{
    __wire.insert(__wire.end(), wire, wire + length);
    if (__wire.size() >= FLUSH_BYTES)
        send();
}

bool Exchange::send()
{
    // When nothing was added, no write happens and the result is just the connection's state.
    if (__wire.empty())
        return !__dnet.broken();
    // A failed write leaves the connection broken: the reads that follow
    // report it.
    const bool written = __dnet.sendWire(__wire);
    __wire.clear();
    return written;
}

bool Exchange::receive(types::buffer& frame)
{
    if (!__dnet.receive(frame)) {
        __ended = true;
        return false;
    }
    DRDA_LOG_DUMP(__logger, "READ", frame);
    __ended = (DSS_Peek::format(frame) & DSSFMT_CHAINED) == 0;
    frame.seek(0);
    return true;
}

USHORT Exchange::correlatorOf(types::buffer& frame)
{
    return frame.size() >= 6 ? static_cast<USHORT>(frame.data()[4] << 8 | frame.data()[5]) : 0;
}

} // namespace drda
