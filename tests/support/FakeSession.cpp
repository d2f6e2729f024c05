/*
 * Builds the scripted login that statement tests start from, and a session that plays it.
 * loggedIn() chains four expect-and-reply steps. The FakeSession constructor gives the script to
 * the server, then connects and logs in, so the server records the four login chains before the
 * test's own. requests() and sequence() then read back only the chains after them.
 */
#include "support/FakeSession.h"

#include <algorithm>
#include <gtest/gtest.h>

#include "support/DssReplies.h"

namespace tavlor_test {

using frames::be16;
using frames::cat;
using frames::ddm;
using frames::dss;

Script loggedIn()
{
    return Script()
        .reply(0x1041, frames::excsatrd())
        .reply(0x106D, dss(0x02, 1, ddm(0x14AC, ddm(0x11A2, be16(3)))))
        .reply(0x106E, dss(0x02, 2, ddm(0x1219, cat({ddm(0x1149, be16(0)), ddm(0x11A4, {0})}))))
        .reply(0x2001, dss(0x02, 3, ddm(0x2201, ddm(0x1149, be16(0)))));
}

FakeSession::FakeSession(Script script)
{
    server.addConnection(std::move(script));
    drda::net::SSL_Config cfg;
    EXPECT_TRUE(di.connect(server.hostAndPort().c_str(), cfg));
    EXPECT_TRUE(di.login("APP", "pw", false, "", false));
}

std::vector<Chain> FakeSession::requests() const
{
    // The login's four chains come first.
    std::vector<Chain> r = server.requests(0);
    // Skips at most four chains, so a login that ended early gives an empty list instead of a
    // begin iterator past the end.
    return std::vector<Chain>(r.begin() + std::min<size_t>(4, r.size()), r.end());
}

std::vector<std::pair<uint16_t, uint16_t>> FakeSession::sequence() const
{
    std::vector<std::pair<uint16_t, uint16_t>> out;
    for (const Chain& c : requests())
        out.emplace_back(c.codePoint(), c.frames.front().correlator());
    return out;
}

} // namespace tavlor_test
