/*
 * Assembles canned server replies from the frames builders: sqlca() lays out a fixed SQLCA,
 * sqlcard() and ok() wrap it in an SQLCARD frame, and column() with sqldard() lay out column
 * descriptions. Every function here that builds a frame calls dss(), so its result is in wire
 * form, ready to send.
 */
#include "support/DssReplies.h"

namespace tavlor_test {
namespace frames {

Bytes pair(const std::string& s) { return cat({be16(static_cast<uint16_t>(s.size())), text(s), be16(0)}); }

Bytes sqlca(int32_t code, const std::string& state, const std::string& msg, uint32_t errd3,
            const std::string& proc) {
  Bytes s = text(state);
  // resize pads a short SQLSTATE with blanks and cuts a longer one to 5 bytes.
  s.resize(5, ' ');
  // With an empty message and the default 8-byte SQLERRPROC this totals 61 bytes: 1 + 4 + 5 + 8 +
  // 1 + 24 + 11 + 2 + 4 + 1.
  return cat({{0x00}, be32(static_cast<uint32_t>(code)), s, text(proc), {0x00}, be32(0), be32(0), be32(errd3),
              be32(0), be32(0), be32(0), Bytes(11, ' '), be16(0), pair(msg), {0xFF}});
}

Bytes excsatrd() { return dss(0x02, 1, ddm(0x1443, ddm(0x116D, {0xC4, 0x85, 0x99, 0x82, 0xA8}))); }

Bytes sqlcard(uint8_t format, uint16_t correlator, int32_t code, const std::string& state, const std::string& msg,
              uint32_t errd3) {
  return dss(format, correlator, ddm(0x2408, sqlca(code, state, msg, errd3)));
}

Bytes ok(uint8_t format, uint16_t correlator, uint32_t count) {
  // Five blanks as the SQLSTATE; the count lands in SQLERRD3.
  return sqlcard(format, correlator, 0, "     ", "", count);
}

Bytes replyMsg(uint8_t format, uint16_t correlator, uint16_t codePoint, uint16_t svrcod) {
  return dss(format, correlator, ddm(codePoint, ddm(0x1149, be16(svrcod))));
}

Bytes column(const std::string& name, uint16_t type, uint64_t length) {
  return cat({be16(0), be16(0), be64(length), be16(type), be16(1208), {0x00}, be16(0), pair(name), pair(name),
              pair(""), Bytes{0xFF}, {0x00}, be16(1), be16(0), be16(0), be16(0), be16(0), pair(""), pair("T"),
              pair("APP"), pair(name)});
}

Bytes sqldard(uint8_t format, uint16_t correlator, const std::vector<Bytes>& cols) {
  Bytes body = cat({{0xFF}, {0x00}, be16(1), be16(0), be16(0), be16(0), be16(0), be16(0), be16(0), pair(""),
                    be16(static_cast<uint16_t>(cols.size()))});
  // Column entries follow the column count back to back, in the order given.
  for (const Bytes& c : cols)
    body.insert(body.end(), c.begin(), c.end());
  return dss(format, correlator, ddm(0x2411, body));
}

}  // namespace frames
}  // namespace tavlor_test
