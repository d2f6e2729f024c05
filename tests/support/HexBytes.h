// Bytes written and shown as hex in the byte-for-byte tests of the wire
// format: H("00 0A D0") gives the three bytes, X(bytes) gives them back as
// spaced upper-case hex, so a failure shows which byte differs.
#pragma once

#include <string>

namespace tavlor_test {

inline std::string H(const std::string& hex)
{
    std::string out;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

inline std::string X(const std::string& bytes)
{
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(d[c >> 4]);
        out.push_back(d[c & 15]);
    }
    return out;
}

} // namespace tavlor_test
