// Pieces of the server's replies that the fake-server tests build again and
// again: the mixed string pair, the SQL communication area, the EXCSATRD of a
// Derby server, and the replies to the statement commands (SQLCARD, a reply
// message, column descriptions). Built on DssFrames.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// An SQLCARD DSS: the SQLCA of sqlca() with the default SQLERRPROC.
Bytes sqlcard(uint8_t format, uint16_t correlator, int32_t code, const std::string& state, const std::string& msg = "",
              uint32_t errd3 = 0);

// A successful SQLCARD; `count` is the update count (SQLERRD3).
Bytes ok(uint8_t format, uint16_t correlator, uint32_t count = 0);

// A reply message `codePoint` carrying only its severity code.
Bytes replyMsg(uint8_t format, uint16_t correlator, uint16_t codePoint, uint16_t svrcod);

// One column description of a nullable column of table APP.T, in the form
// SQLDARD and SQLCINRD share: DB2 type `type`, CCSID 1208, `length`.
Bytes column(const std::string& name, uint16_t type, uint64_t length);

// An SQLDARD DSS (the prepare's or the parameters' description) of `cols`.
Bytes sqldard(uint8_t format, uint16_t correlator, const std::vector<Bytes>& cols);

}  // namespace frames
}  // namespace tavlor_test
