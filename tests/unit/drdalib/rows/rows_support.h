// Byte fixtures for the row tests: query descriptors in the layout Derby
// sends, object frames, column descriptions, rows and the end-of-data row.
#pragma once

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "drdalib/dresultset.h"
#include "support/DssFrames.h"

namespace rows_test {

using tavlor_test::Bytes;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::be32;
using frames::be64;
using frames::cat;
using frames::text;
using buffer_t = drda::types::buffer;

// One column entry of a descriptor: FD:OCA type and length.
struct Fdo {
    uint8_t type;
    uint16_t ll;
};

inline drda::types::buffer asBuffer(const Bytes& b) { return drda::types::buffer(b.data(), b.size()); }

// An object frame (format 0x03) of code point `cp` around `payload`.
inline drda::types::buffer object(uint16_t cp, const Bytes& payload)
{
    return asBuffer(frames::dss(0x03, 1, frames::ddm(cp, payload)));
}

// The descriptor triplets of a row data group 0xD0 as Derby writes them: an
// NGDA triplet of at most 84 entries, continuation triplets for the rest.
inline Bytes dataGroup(const std::vector<Fdo>& cols)
{
    Bytes out;
    size_t i = 0;
    bool first = true;
    do {
        size_t n = std::min<size_t>(84, cols.size() - i);
        out.push_back(static_cast<uint8_t>(3 + 3 * n));
        out.push_back(first ? 0x76 : 0x7F);
        out.push_back(first ? 0xD0 : 0x00);
        for (size_t k = 0; k < n; ++k, ++i) {
            out.push_back(cols[i].type);
            out.push_back(static_cast<uint8_t>(cols[i].ll >> 8));
            out.push_back(static_cast<uint8_t>(cols[i].ll));
        }
        first = false;
    } while (i < cols.size());
    return out;
}

// The whole QRYDSC payload: the data group, then RLO E0 (SQLCA, data
// group) and RLO F0 (E0).
inline Bytes descriptor(const std::vector<Fdo>& cols)
{
    return cat({dataGroup(cols), {0x09, 0x71, 0xE0, 0x54, 0x00, 0x01, 0xD0, 0x00, 0x01},
                {0x06, 0x71, 0xF0, 0xE0, 0x00, 0x00}});
}

inline drda::types::buffer qrydsc(const Bytes& payload) { return object(0x241A, payload); }

// A row: null SQLCA, present data group, then the value bytes.
inline Bytes row(const Bytes& values) { return cat({{0xFF, 0x00}, values}); }

// The end-of-data row Derby sends (SQLERRPROC "CSS10140").
inline Bytes eodRow(const std::string& proc = "CSS10140", const std::string& state = "02000", uint32_t code = 100)
{
    Bytes b = cat({{0x00}, be32(code), text(state), text(proc), {0x00}});
    for (int i = 0; i < 24; ++i)
        b.push_back(0x00);
    for (int i = 0; i < 11; ++i)
        b.push_back(0x20);
    Bytes tail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF};
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

inline Bytes pair(const std::string& s) { return cat({be16(static_cast<uint16_t>(s.size())), text(s), be16(0)}); }

// A column description as the server writes it.
inline Bytes columnDescription(const std::string& name, uint16_t db2type)
{
    return cat({be16(10), be16(0), be64(4), be16(db2type), be16(1208), {0x00}, be16(0), pair(name), pair(""),
                pair(""), {0xFF}, {0x00}, be16(0), be16(0), be16(0), be16(0), be16(0), pair(""), pair("T"),
                pair("APP"), pair(name)});
}

inline drda::DRDA_Column column(uint16_t db2type)
{
    drda::DRDA_Column c;
    c.__type = db2type;
    return c;
}

// A value as the test expects it: null, or present with these bytes.
struct Val {
    bool null;
    std::string bytes;
};
inline Val null() { return {true, ""}; }
inline Val val(const Bytes& b) { return {false, std::string(b.begin(), b.end())}; }
inline Val val(const std::string& s) { return {false, s}; }

inline Val valueOf(drda::iresult::IResult* r)
{
    if (!r)
        return {true, "<unbound>"};
    if (r->isNull())
        return null();
    return {false, std::string(static_cast<const char*>(r->getBuffer()), r->getLength())};
}

inline bool operator==(const Val& a, const Val& b) { return a.null == b.null && (a.null || a.bytes == b.bytes); }

inline std::ostream& operator<<(std::ostream& os, const Val& v)
{
    if (v.null)
        return os << "NULL";
    os << '[';
    static const char* hex = "0123456789ABCDEF";
    for (unsigned char c : v.bytes)
        os << hex[c >> 4] << hex[c & 15];
    return os << ']';
}

// Sets up `rs` as an execute does: columns of these DB2 types, then the
// descriptor of these FD:OCA entries.
inline void open(drda::DRDA_ResultSet& rs, const std::vector<uint16_t>& db2types, const std::vector<Fdo>& fdo)
{
    rs.clear();
    for (uint16_t t : db2types) {
        drda::DRDA_Column c = column(t);
        rs.addColumn(c);
    }
    drda::types::buffer f = qrydsc(descriptor(fdo));
    drda::DRDA_QRYDSC d(f, rs, 3);
}

} // namespace rows_test
