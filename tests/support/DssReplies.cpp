#include "support/DssReplies.h"

namespace tavlor_test {
namespace frames {

Bytes pair(const std::string& s) { return cat({be16(static_cast<uint16_t>(s.size())), text(s), be16(0)}); }

Bytes sqlca(int32_t code, const std::string& state, const std::string& msg, uint32_t errd3,
            const std::string& proc) {
  Bytes s = text(state);
  s.resize(5, ' ');
  return cat({{0x00}, be32(static_cast<uint32_t>(code)), s, text(proc), {0x00}, be32(0), be32(0), be32(errd3),
              be32(0), be32(0), be32(0), Bytes(11, ' '), be16(0), pair(msg), {0xFF}});
}

Bytes excsatrd() { return dss(0x02, 1, ddm(0x1443, ddm(0x116D, {0xC4, 0x85, 0x99, 0x82, 0xA8}))); }

}  // namespace frames
}  // namespace tavlor_test
