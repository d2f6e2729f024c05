// Pieces of the server's replies that the fake-server tests build again and
// again: the mixed string pair, the SQL communication area and the EXCSATRD
// of a Derby server. Built on DssFrames.h.
#pragma once

#include <cstdint>
#include <string>

#include "support/DssFrames.h"

namespace tavlor_test {
namespace frames {

// A mixed string as the server writes it: the text (UTF-8, 2-byte length)
// and an empty single-byte string.
Bytes pair(const std::string& s);

// A full SQLCA: SQLCODE, SQLSTATE (padded to 5), SQLERRPROC, SQLERRD3 (the
// update count; the other SQLERRD fields 0), blank SQLWARN, and `msg` as
// SQLERRMC. 61 bytes with an empty message.
Bytes sqlca(int32_t code, const std::string& state, const std::string& msg = "", uint32_t errd3 = 0,
            const std::string& proc = "CSS10140");

// EXCSATRD for correlator 1 naming the server "Derby" (EBCDIC).
Bytes excsatrd();

}  // namespace frames
}  // namespace tavlor_test
