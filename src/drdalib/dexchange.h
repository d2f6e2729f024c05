// One exchange on a connection: a request chain and its whole reply chain.
//
// The frames of the chain are built one by one and added; send() writes them
// in one write, and read() takes the replies frame by frame up to the frame
// whose format byte ends the chain, handing each to the caller with its code
// point. The network's exchange lock is held for the life of the object, so
// no other exchange on the connection (another statement's, a reader
// thread's, the connection's own) comes between the requests and their
// replies. Every frame written and read goes to the logger's frame dump.
#pragma once

#include <mutex>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dcommand.h"
#include "drdalib/dlogger.h"
#include "drdalib/dnet.h"
#include "drdalib/dtypes.h"

namespace drda {

class Exchange {
public:
    // A chain bigger than this (LOB values, say) is written in parts as it
    // grows, so it is never held whole in memory; it stays one exchange.
    static const size_t FLUSH_BYTES = size_t(1) << 20;

    // Takes the exchange lock, or goes on under `held` when it holds it (an
    // exchange whose first part went out earlier); nothing is sent yet.
    Exchange(net::DRDA_Network& dnet, logger::Logger& logger,
             std::unique_lock<std::recursive_mutex> held = std::unique_lock<std::recursive_mutex>());
    ~Exchange();
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;

    // Adds a built frame, its format byte final, to the chain.
    void add(types::buffer& frame);
    // Adds frames already in wire form (DRDA_Network::appendWire).
    void addWire(const UCHAR* wire, size_t length);
    // Writes what was added. False when the write failed: the connection is
    // then marked broken, and the reads that follow fail too.
    bool send();

    // Reads the next frame into `frame` (cursor at 0). False when no complete
    // frame came (the connection is marked broken). ended() then tells
    // whether that frame closed the reply chain.
    bool receive(types::buffer& frame);
    bool ended() const { return __ended; }

    // Reads the rest of the reply chain, calling onFrame(cp) with each
    // frame, in `frame`, and its code point. False when the connection
    // failed before the chain ended. Anything onFrame throws marks the
    // connection broken (the rest of the chain is lost) and goes on up.
    template <typename OnFrame> bool read(types::buffer& frame, OnFrame&& onFrame)
    {
        try {
            while (!__ended) {
                if (!receive(frame))
                    return false;
                onFrame(DSS_Peek::codePoint(frame));
            }
            return true;
        } catch (...) {
            __dnet.markBroken();
            throw;
        }
    }

    // The request correlator of a frame (bytes 4-5), 0 for a short one.
    static USHORT correlatorOf(types::buffer& frame);

private:
    net::DRDA_Network& __dnet;
    logger::Logger& __logger;
    std::unique_lock<std::recursive_mutex> __lock;
    std::vector<UCHAR> __wire;
    bool __ended = false;
};

} // namespace drda
