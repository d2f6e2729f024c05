// A DRDA library connection logged in to the scripted fake server, for the
// tests of statements: the server first plays the replies of a granted
// password login, then the test's own script.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drdalib/dconnection.h"
#include "support/FakeDrdaServer.h"

namespace tavlor_test {

// The replies of a granted login: EXCSATRD, ACCSECRD (user and password),
// SECCHKRM and ACCRDBRM. A test appends its statement's replies.
Script loggedIn();

// One connection of `server` playing `script` (which starts with loggedIn()),
// connected and logged in as APP.
struct FakeSession {
    FakeDrdaServer server;
    drda::DRDA_Interface di{nullptr};

    explicit FakeSession(Script script);

    // The chains the client sent after the login.
    std::vector<Chain> requests() const;
    // Those chains as (code point of the first command, its correlator).
    std::vector<std::pair<uint16_t, uint16_t>> sequence() const;
    std::vector<std::string> failures() const { return server.failures(); }
};

} // namespace tavlor_test
