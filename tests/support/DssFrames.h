// Builders for raw DSS frames in tests: headers, DDM objects, whole frames in their wire form (segmented above
// 32767 bytes) and snappy-compressed 0xD1 frames. Every integer is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavlor_test {

using Bytes = std::vector<uint8_t>;

namespace frames {

// DSS identifiers in byte 2.
constexpr uint8_t DDM_ID = 0xD0;
constexpr uint8_t DDM_ID_COMPRESSED = 0xD1;

// Format bytes.
constexpr uint8_t FMT_CHAINED = 0x40;       // another DSS of the chain follows
constexpr uint8_t FMT_SAME_CORRELATOR = 0x10;
constexpr uint8_t FMT_REQUEST = 0x01;
constexpr uint8_t FMT_REPLY = 0x02;
constexpr uint8_t FMT_OBJECT = 0x03;

// Largest DSS segment, header included.
constexpr size_t MAX_SEGMENT = 32767;

Bytes be16(uint16_t v);
Bytes be32(uint32_t v);
Bytes be64(uint64_t v);

// Joins byte strings: cat({a, b, c}).
Bytes cat(std::initializer_list<Bytes> parts);

// Text as its bytes, unchanged.
Bytes text(const std::string& s);

// The 6-byte DSS header: length, DDM identifier (0xD0 or 0xD1), format, request correlator.
Bytes dssHeader(uint16_t length, uint8_t id, uint8_t format, uint16_t correlator);

// A DDM object or parameter with the plain 4-byte header: length (4 + payload), code point, payload.
// Throws std::length_error when the payload exceeds 32763 bytes.
Bytes ddm(uint16_t codePoint, const Bytes& payload = {});

// The extended form: 0x8008, code point, UINT32 payload length, payload.
Bytes ddmExtended(uint16_t codePoint, const Bytes& payload);

// The form whose object runs to the end of the frame: 0x8004, code point, payload.
Bytes ddmToEnd(uint16_t codePoint, const Bytes& payload);

// A whole frame (header + body) as it travels: frames up to 32767 bytes carry their length in bytes 0-1;
// longer ones are cut into segments (first header FF FF, continuation headers after each segment).
Bytes dss(uint8_t format, uint16_t correlator, const Bytes& body);

// A compressed frame: 0xD1 header, then `body` as one snappy raw block; segmented like dss() when long.
Bytes compressedDss(uint8_t format, uint16_t correlator, const Bytes& body);

// The wire form of a frame whose bytes 2.. are final: the length field is set, or the frame is segmented.
Bytes toWire(const Bytes& frame);

// Size a frame of `frameSize` bytes takes on the wire.
size_t wireSize(size_t frameSize);

// One DSS as read from a socket.
struct Frame {
  Bytes wire;  // the bytes as they travelled, segment headers included
  Bytes data;  // the frame with the continuation headers removed; bytes 0-1 as received (FF FF when segmented)

  uint8_t id() const { return data.size() > 2 ? data[2] : 0; }
  uint8_t format() const { return data.size() > 3 ? data[3] : 0; }
  uint16_t correlator() const { return data.size() > 5 ? uint16_t(data[4] << 8 | data[5]) : 0; }
  // The code point of the first DDM object (bytes 8-9), 0 when the frame is shorter.
  uint16_t codePoint() const { return data.size() > 9 ? uint16_t(data[8] << 8 | data[9]) : 0; }
  bool chained() const { return (format() & FMT_CHAINED) != 0; }
};

// The payload of the first parameter `cp` of the command in a request frame (its parameters start at byte
// 10); false when there is none or a parameter length does not fit the frame.
bool requestParameter(const Frame& f, uint16_t cp, Bytes& out);

enum class ReadResult { Frame, EndOfStream, Malformed };

// Reads one DSS, joining its segments. `readExact(dst, n)` must fill all n bytes or answer false (end of
// stream or error). EndOfStream means the stream ended before the first byte; Malformed covers an end inside
// the frame, a length below 6 (first segment) or 2 (continuation), and frames above `maxFrame` bytes;
// `error` then says which, and `out.wire` holds what was read.
ReadResult readFrame(const std::function<bool(uint8_t*, size_t)>& readExact, Frame& out, std::string& error,
                     size_t maxFrame = size_t(256) << 20);

}  // namespace frames
}  // namespace tavlor_test
