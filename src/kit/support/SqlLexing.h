// Lexing shared by the readers of SQL text, narrow (std::string) or UTF-16
// (std::u16string): what white space and words are, and where the parts that
// hide SQL syntax (string literals, delimited identifiers, comments) start and
// end. The kit's escape reader and the driver's lexer both read by these rules.
#pragma once

#include <cstddef>

namespace Simba {
namespace Support {

// White space between tokens.
template <class Ch>
bool IsSqlSpace(Ch c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// A character of a word (keyword or plain identifier): ASCII letters and
// digits, "_", and everything beyond ASCII (every UTF-16 unit, or every byte
// of a multi-byte UTF-8 character). Narrow text is read as unsigned char.
template <class Ch>
bool IsSqlWordChar(Ch c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

// Whether a "--" line comment starts at `i` of `s`.
template <class Str>
bool StartsSqlLineComment(const Str& s, size_t i)
{
    return s[i] == '-' && i + 1 < s.size() && s[i + 1] == '-';
}

// Whether a "/*" block comment starts at `i` of `s`.
template <class Str>
bool StartsSqlBlockComment(const Str& s, size_t i)
{
    return s[i] == '/' && i + 1 < s.size() && s[i + 1] == '*';
}

// When a string literal, delimited identifier or comment starts at `i`, the
// index behind it (the end of the text when it is never closed); otherwise
// `i`. As the server reads them: a doubled quote stands for one inside
// quotes, a "--" comment ends with its line (a line feed, a carriage return,
// or both, which belong to it), and block comments nest.
template <class Str>
size_t SkipSqlOpaque(const Str& s, size_t i)
{
    const size_t n = s.size();
    const auto c = s[i];
    if (c == '\'' || c == '"') {
        size_t j = i + 1;
        while (j < n) {
            if (s[j] == c) {
                if (j + 1 < n && s[j + 1] == c) { // a doubled quote stands for one quote
                    j += 2;
                    continue;
                }
                return j + 1;
            }
            ++j;
        }
        return n;
    }
    if (StartsSqlLineComment(s, i)) {
        // The line ends at a line feed, a carriage return, or both.
        for (size_t j = i + 2; j < n; ++j) {
            if (s[j] == '\n')
                return j + 1;
            if (s[j] == '\r')
                return j + 1 < n && s[j + 1] == '\n' ? j + 2 : j + 1;
        }
        return n;
    }
    if (StartsSqlBlockComment(s, i)) {
        size_t depth = 1;
        size_t j = i + 2;
        while (j < n) {
            if (StartsSqlBlockComment(s, j)) {
                ++depth;
                j += 2;
            } else if (s[j] == '*' && j + 1 < n && s[j + 1] == '/') {
                j += 2;
                if (--depth == 0)
                    return j;
            } else {
                ++j;
            }
        }
        return n;
    }
    return i;
}

} // namespace Support
} // namespace Simba
