/*
 * Turns the server's release-level text into ODBC's "##.##.####" version. It first tries the
 * dotted numbers after a '/', then the digits of a product id, and returns an empty string when
 * neither fits.
 */
#include "driver/Core/ServerVersion.h"

#include <cctype>
#include <algorithm>
#include <cstdio>

namespace Tavlor {

namespace {

// Each part is cut to its field width, so the result is always 10 characters and fits the buffer.
// For example, version 123 prints as "23", and 5 prints as "05".
std::string Format(unsigned long version, unsigned long release, unsigned long modification)
{
    char out[32];
    std::snprintf(out, sizeof out, "%02lu.%02lu.%04lu", version % 100, release % 100, modification % 10000);
    return out;
}

} // namespace

std::string OdbcDbmsVersion(const std::string& releaseLevel)
{
    const size_t slash = releaseLevel.find('/');
    if (slash != std::string::npos) {
        unsigned long parts[3] = {0, 0, 0};
        size_t i = slash + 1;
        int n = 0;
        while (n < 3 && i < releaseLevel.size() && std::isdigit(static_cast<unsigned char>(releaseLevel[i]))) {
            unsigned long v = 0;
            while (i < releaseLevel.size() && std::isdigit(static_cast<unsigned char>(releaseLevel[i])))
                v = v * 10 + static_cast<unsigned long>(releaseLevel[i++] - '0');
            parts[n++] = v;
            if (i < releaseLevel.size() && releaseLevel[i] == '.')
                ++i;
            else
                break;
        }
        // Two numbers are enough, and the modification stays 0: "x/10.14" gives "10.14.0000". A
        // single number such as "x/10" falls through to the product-id form, read from the start
        // of the text.
        if (n >= 2)
            return Format(parts[0], parts[1], parts[2]);
    }
    // A product id: three letters, then VVRRM.
    if (releaseLevel.size() >= 8 && std::isalpha(static_cast<unsigned char>(releaseLevel[0]))) {
        size_t end = 3;
        while (end < releaseLevel.size() && std::isdigit(static_cast<unsigned char>(releaseLevel[end])))
            ++end;
        // At least five digits are needed. For "CSS10140", d is "10140": version "10", release
        // "14", and modification "0", which is at most four digits.
        if (end >= 8) {
            const std::string d = releaseLevel.substr(3, end - 3);
            return Format(std::stoul(d.substr(0, 2)), std::stoul(d.substr(2, 2)),
                          std::stoul(d.substr(4, std::min<size_t>(4, d.size() - 4))));
        }
    }
    return std::string();
}

} // namespace Tavlor
