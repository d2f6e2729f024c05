#include "kit/support/ODBCEscaper.h"

#include "kit/support/SqlLexing.h"

#include <string>

namespace Simba {
namespace Support {

const char* const ODBCEscaper::type_name[12] = {"UNKNOWN", "PARAM",     "DATE",      "ESCAPE", "GUID",   "INTERVAL",
                                                "TIME",    "TIMESTAMP", "OUTERJOIN", "CALL",   "RESULT", "FN"};

namespace {

typedef std::u16string Text;

size_t SkipSpace(const Text& s, size_t i)
{
    while (i < s.size() && IsSqlSpace(s[i]))
        ++i;
    return i;
}

// True when the ASCII keyword `kw` (lower case) stands at `i` as a whole word.
bool MatchKeyword(const Text& s, size_t i, const char* kw, size_t& after)
{
    size_t j = i;
    for (; *kw; ++kw, ++j) {
        if (j >= s.size())
            return false;
        char16_t c = s[j];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + 32);
        if (c != static_cast<char16_t>(*kw))
            return false;
    }
    if (j < s.size() && IsSqlWordChar(s[j]))
        return false;
    after = j;
    return true;
}

// The kind of the clause whose "{" is at `i`, and in `after` the index behind
// its keyword. ESC_TYPE_UNKNOWN (with `after` behind the brace) for any brace
// that opens no ODBC escape.
ODBCEscaper::ESC_TYPE MatchOpener(const Text& s, size_t i, size_t& after)
{
    static const struct {
        const char* keyword;
        ODBCEscaper::ESC_TYPE type;
    } openers[] = {
        {"escape", ODBCEscaper::ESC_TYPE_ESCAPE}, {"interval", ODBCEscaper::ESC_TYPE_INTERVAL},
        {"guid", ODBCEscaper::ESC_TYPE_GUID},     {"call", ODBCEscaper::ESC_TYPE_CALL},
        {"ts", ODBCEscaper::ESC_TYPE_TIMESTAMP},  {"oj", ODBCEscaper::ESC_TYPE_OUTERJOIN},
        {"fn", ODBCEscaper::ESC_TYPE_FN},         {"d", ODBCEscaper::ESC_TYPE_DATE},
        {"t", ODBCEscaper::ESC_TYPE_TIME},
    };
    after = i + 1;
    size_t j = SkipSpace(s, i + 1);
    if (j < s.size() && s[j] == u'?') {
        size_t k = SkipSpace(s, j + 1);
        if (k < s.size() && s[k] == u'=') {
            k = SkipSpace(s, k + 1);
            if (MatchKeyword(s, k, "call", after))
                return ODBCEscaper::ESC_TYPE_RESULT;
        }
        after = i + 1;
        return ODBCEscaper::ESC_TYPE_UNKNOWN;
    }
    for (const auto& o : openers) {
        if (MatchKeyword(s, j, o.keyword, after))
            return o.type;
    }
    after = i + 1;
    return ODBCEscaper::ESC_TYPE_UNKNOWN;
}

// s[b, e) without surrounding white space, as one argument. When the kept part
// ends inside a "--" comment, the comment's line feed stays with it, so that
// text placed behind the argument never falls into the comment.
simba_wstring Entry(const Text& s, size_t b, size_t e)
{
    const size_t end = e;
    while (b < e && IsSqlSpace(s[b]))
        ++b;
    while (e > b && IsSqlSpace(s[e - 1]))
        --e;
    for (size_t j = b; j < e;) {
        size_t k = SkipSqlOpaque(s, j);
        if (k == j) {
            ++j;
            continue;
        }
        if (k > e) {
            e = k < end ? k : end;
            break;
        }
        j = k;
    }
    return simba_wstring(s.substr(b, e - b));
}

// Splits the body of a CALL, RESULT or FN clause, s[b, end), into the name and
// the arguments. False when the body has no name, its parentheses do not
// balance or text other than white space and comments follows them: such a
// clause is left as written for the server to judge.
bool SplitCall(const Text& s, size_t b, std::vector<simba_wstring>& args)
{
    const size_t n = s.size();
    size_t open = Text::npos;
    for (size_t j = b; j < n;) {
        size_t k = SkipSqlOpaque(s, j);
        if (k != j) {
            j = k;
            continue;
        }
        if (s[j] == u'(') {
            open = j;
            break;
        }
        ++j;
    }
    args.push_back(Entry(s, b, open == Text::npos ? n : open));
    if (args[0].IsEmpty())
        return false;
    if (open == Text::npos)
        return true;

    // Arguments: split at commas outside nested parentheses and braces.
    size_t depth = 0;
    size_t start = open + 1;
    size_t close = Text::npos;
    std::vector<simba_wstring> list;
    for (size_t j = open + 1; j < n && close == Text::npos;) {
        size_t k = SkipSqlOpaque(s, j);
        if (k != j) {
            j = k;
            continue;
        }
        char16_t c = s[j];
        if (c == u'(' || c == u'{') {
            ++depth;
        } else if (c == u')' || c == u'}') {
            if (depth == 0) {
                if (c == u'}')
                    return false;
                list.push_back(Entry(s, start, j));
                close = j;
            } else {
                --depth;
            }
        } else if (c == u',' && depth == 0) {
            list.push_back(Entry(s, start, j));
            start = j + 1;
        }
        ++j;
    }
    if (close == Text::npos)
        return false;
    // "f()" and "f(  )" have no arguments.
    if (!(list.size() == 1 && list[0].IsEmpty()))
        args.insert(args.end(), list.begin(), list.end());

    for (size_t j = close + 1; j < n;) {
        size_t k = SkipSqlOpaque(s, j);
        if (k != j && s[j] != u'\'' && s[j] != u'"') {
            j = k;
            continue;
        }
        if (!IsSqlSpace(s[j]))
            return false;
        ++j;
    }
    return true;
}

struct Frame {
    ODBCEscaper::ESC_TYPE type; // ESC_TYPE_UNKNOWN: a brace that is no escape
    size_t outStart;            // where the clause's "{" stands in the output
    size_t bodyStart;           // where its body begins in the output
};

} // namespace

simba_wstring ODBCEscaper::Apply(IReplacer& in_replacer, const simba_wstring& in_sql) const
{
    const Text& s = in_sql.GetUTF16();
    const size_t n = s.size();
    Text out;
    out.reserve(n + n / 8 + 16);
    std::vector<Frame> open;
    std::vector<simba_wstring> args;

    size_t i = 0;
    while (i < n) {
        size_t k = SkipSqlOpaque(s, i);
        if (k != i) {
            out.append(s, i, k - i);
            i = k;
            continue;
        }
        const char16_t c = s[i];
        if (c == u'?') {
            args.clear();
            out += in_replacer(ESC_TYPE_PARAM, args).GetUTF16();
            ++i;
        } else if (c == u'{') {
            size_t after;
            Frame f;
            f.type = MatchOpener(s, i, after);
            f.outStart = out.size();
            out.append(s, i, after - i); // kept as written unless the clause closes
            f.bodyStart = out.size();
            open.push_back(f);
            i = after;
        } else if (c == u'}' && !open.empty()) {
            Frame f = open.back();
            open.pop_back();
            ++i;
            if (f.type == ESC_TYPE_UNKNOWN) {
                out += c;
                continue;
            }
            args.clear();
            // The body as rewritten so far (inner clauses and markers already replaced).
            Text body = out.substr(f.bodyStart);
            bool ok = true;
            if (f.type == ESC_TYPE_CALL || f.type == ESC_TYPE_RESULT || f.type == ESC_TYPE_FN)
                ok = SplitCall(body, 0, args);
            else
                args.push_back(Entry(body, 0, body.size()));
            if (!ok) {
                out += c;
                continue;
            }
            simba_wstring replacement = in_replacer(f.type, args);
            out.resize(f.outStart);
            out += replacement.GetUTF16();
        } else {
            out += c;
            ++i;
        }
    }
    return simba_wstring(out);
}

} // namespace Support
} // namespace Simba
