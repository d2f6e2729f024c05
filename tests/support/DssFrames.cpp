/*
 * Builds DSS frames byte by byte and reads them back from a stream. The builders join big-endian
 * fields with cat(); dss() and compressedDss() write a zero length into the header and leave
 * toWire() to set the real length or cut the frame into segments, whose total wireSize() predicts.
 * readFrame() does the reverse, stripping continuation headers into Frame::data while Frame::wire
 * keeps the bytes as read, and requestParameter() searches the parameters of a frame read that
 * way.
 */
#include "support/DssFrames.h"

#include <snappy.h>

#include <stdexcept>

namespace tavlor_test {
namespace frames {

Bytes be16(uint16_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }

Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

// High word first, so the eight bytes stay big-endian.
Bytes be64(uint64_t v) { return cat({be32(uint32_t(v >> 32)), be32(uint32_t(v))}); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  size_t n = 0;
  for (const Bytes& p : parts) n += p.size();
  out.reserve(n);
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes dssHeader(uint16_t length, uint8_t id, uint8_t format, uint16_t correlator) {
  return cat({be16(length), {id, format}, be16(correlator)});
}

Bytes ddm(uint16_t codePoint, const Bytes& payload) {
  // The limit keeps 4 + payload within 15 bits, so the length never sets the high bit.
  if (payload.size() > 0x7FFF - 4) throw std::length_error("DDM payload too long for the plain header");
  return cat({be16(uint16_t(4 + payload.size())), be16(codePoint), payload});
}

Bytes ddmExtended(uint16_t codePoint, const Bytes& payload) {
  return cat({be16(0x8008), be16(codePoint), be32(uint32_t(payload.size())), payload});
}

Bytes ddmToEnd(uint16_t codePoint, const Bytes& payload) {
  return cat({be16(0x8004), be16(codePoint), payload});
}

size_t wireSize(size_t frameSize) {
  // data drops the frame's own length field and each segment then adds a 2-byte header; e.g.
  // frameSize 40000 gives data 39998, segments (39998 + 32764) / 32765 = 2, result 40002.
  if (frameSize <= MAX_SEGMENT) return frameSize;
  size_t data = frameSize - 2;                 // everything after the first length field
  size_t segments = (data + MAX_SEGMENT - 3) / (MAX_SEGMENT - 2);
  return data + 2 * segments;
}

Bytes toWire(const Bytes& frame) {
  if (frame.size() < 6) throw std::length_error("a DSS frame has at least 6 bytes");
  // A frame that fits one segment keeps its bytes and only gets its own size in bytes 0-1,
  // overwriting the placeholder.
  if (frame.size() <= MAX_SEGMENT) {
    Bytes out = frame;
    out[0] = uint8_t(frame.size() >> 8);
    out[1] = uint8_t(frame.size());
    return out;
  }
  Bytes out;
  out.reserve(wireSize(frame.size()));
  // Bytes 0-1 of the input are dropped; each segment carries at most 32765 data bytes behind its
  // header, and all but the last set the high bit. For 40000 bytes the headers are FFFF (32765
  // bytes) and 1C43 (7233 bytes).
  size_t pos = 2;
  while (pos < frame.size()) {
    size_t rest = frame.size() - pos;
    size_t n = rest > MAX_SEGMENT - 2 ? MAX_SEGMENT - 2 : rest;
    uint16_t header = uint16_t(n + 2);
    if (rest > n) header |= 0x8000;
    Bytes h = be16(header);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), frame.begin() + long(pos), frame.begin() + long(pos + n));
    pos += n;
  }
  return out;
}

Bytes dss(uint8_t format, uint16_t correlator, const Bytes& body) {
  // The length 0 is only a placeholder that toWire() overwrites.
  return toWire(cat({dssHeader(0, DDM_ID, format, correlator), body}));
}

Bytes compressedDss(uint8_t format, uint16_t correlator, const Bytes& body) {
  // The buffer is sized for the worst case, and only the first n bytes, the actual compressed
  // length, are appended.
  std::string block(snappy::MaxCompressedLength(body.size()), '\0');
  size_t n = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(body.data()), body.size(), &block[0], &n);
  Bytes frame = dssHeader(0, DDM_ID_COMPRESSED, format, correlator);
  frame.insert(frame.end(), block.begin(), block.begin() + long(n));
  return toWire(frame);
}

ReadResult readFrame(const std::function<bool(uint8_t*, size_t)>& readExact, Frame& out, std::string& error,
                     size_t maxFrame) {
  out.wire.clear();
  out.data.clear();
  uint8_t h[2];
  // The header is read one byte at a time so an end before any byte is EndOfStream while an end
  // after one byte is Malformed.
  if (!readExact(h, 1)) return ReadResult::EndOfStream;
  out.wire.assign(h, h + 1);
  if (!readExact(h + 1, 1)) {
    error = "stream ended inside a DSS header";
    return ReadResult::Malformed;
  }
  out.wire.push_back(h[1]);
  uint16_t header = uint16_t(h[0] << 8 | h[1]);
  // The high bit says a continuation follows; the low 15 bits count the segment including its own
  // 2-byte header.
  size_t length = header & 0x7FFF;
  if (length < 6) {
    error = "DSS length " + std::to_string(length) + " below 6";
    return ReadResult::Malformed;
  }
  // data keeps the first header as received, so offsets into data match the sender's frame layout.
  out.data = out.wire;
  for (;;) {
    size_t n = length - 2;
    // Checked before resizing, so a run of continuations cannot grow the buffer past maxFrame.
    if (out.data.size() + n > maxFrame) {
      error = "DSS frame above " + std::to_string(maxFrame) + " bytes";
      return ReadResult::Malformed;
    }
    size_t at = out.data.size();
    out.data.resize(at + n);
    if (!readExact(out.data.data() + at, n)) {
      error = "stream ended inside a DSS frame";
      // The partial bytes are still copied to wire, so the caller sees all that was read.
      out.wire.insert(out.wire.end(), out.data.begin() + long(at), out.data.end());
      return ReadResult::Malformed;
    }
    out.wire.insert(out.wire.end(), out.data.begin() + long(at), out.data.end());
    if (!(header & 0x8000)) return ReadResult::Frame;
    if (!readExact(h, 2)) {
      error = "stream ended before a continuation header";
      return ReadResult::Malformed;
    }
    // A continuation header goes to wire only; data stays the joined frame.
    out.wire.insert(out.wire.end(), h, h + 2);
    header = uint16_t(h[0] << 8 | h[1]);
    length = header & 0x7FFF;
    // A length of exactly 2 is an empty continuation and is accepted; anything lower would make
    // length - 2 wrap.
    if (length < 2) {
      error = "continuation length " + std::to_string(length) + " below 2";
      return ReadResult::Malformed;
    }
  }
}

bool requestParameter(const Frame& f, uint16_t cp, Bytes& out) {
  // Offset 10 skips the 6-byte DSS header and the 4-byte header of the command object.
  size_t i = 10;
  while (i + 4 <= f.data.size()) {
    size_t len = size_t(f.data[i]) << 8 | f.data[i + 1];
    uint16_t pcp = uint16_t(f.data[i + 2] << 8 | f.data[i + 3]);
    // A length below 4 would stop the scan from advancing, and one past the end would read outside
    // the frame; both end the search.
    if (len < 4 || i + len > f.data.size()) return false;
    if (pcp == cp) {
      out.assign(f.data.begin() + i + 4, f.data.begin() + i + len);
      return true;
    }
    i += len;
  }
  return false;
}

}  // namespace frames
}  // namespace tavlor_test
