// The kit's escape rewriter, seen through a replacer that writes out what it
// was given: <KIND:arg0|arg1|...> for a clause and @ for a marker.
#include "kit/support/ODBCEscaper.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using Simba::Support::ODBCEscaper;
using Simba::Support::simba_wstring;

namespace {

// For each call, the replacer records the kind's name in order. It returns "@" for a parameter
// marker and, for any other kind, a tag of the kind and its arguments joined by "|".
class Recorder : public ODBCEscaper::IReplacer {
public:
    simba_wstring operator()(ODBCEscaper::ESC_TYPE type, std::vector<simba_wstring>& args) override
    {
        calls.push_back(ODBCEscaper::type_name[type]);
        if (type == ODBCEscaper::ESC_TYPE_PARAM)
            return simba_wstring("@");
        std::string out = std::string("<") + ODBCEscaper::type_name[type] + ":";
        // Every argument after the first gets its separator even when empty, so "{fn f(,)}" shows
        // as "f||" with two empty arguments.
        for (size_t i = 0; i < args.size(); ++i)
            out += (i ? "|" : "") + args[i].GetAsUTF8();
        return simba_wstring(out + ">");
    }
    std::vector<std::string> calls;
};

// The overload taking a recorder lets a test inspect the calls after the rewrite.
std::string Apply(const std::string& sql, Recorder& r)
{
    return ODBCEscaper().Apply(r, simba_wstring(sql)).GetAsUTF8();
}

std::string Apply(const std::string& sql)
{
    Recorder r;
    return Apply(sql, r);
}

struct Case {
    const char* sql;
    const char* expected;
};

TEST(ODBCEscaper, RecognisesClausesAndSplitsArguments)
{
    // Keywords match in either case, and blanks around the keyword and before the closing brace
    // are skipped. Call and function arguments split only at top-level commas: commas inside
    // literals, nested parentheses, comments and delimited identifiers stay, and "( )" gives no
    // arguments.
    const Case cases[] = {
        {"select {d '2015-06-30'} from t", "select <DATE:'2015-06-30'> from t"},
        {"{D'2015-06-30'}", "<DATE:'2015-06-30'>"},
        {"{  ts '2015-06-30 23:59:59' }", "<TIMESTAMP:'2015-06-30 23:59:59'>"},
        {"{t '10:00:00'}", "<TIME:'10:00:00'>"},
        {"like 'a%' {escape '\\'}", "like 'a%' <ESCAPE:'\\'>"},
        {"{guid '12345678-1234-1234-1234-123456789012'}", "<GUID:'12345678-1234-1234-1234-123456789012'>"},
        {"{interval '1' day}", "<INTERVAL:'1' day>"},
        // The outer-join body is one entry, its blanks and literals kept.
        {"{oj t1 left outer join t2 on t2.c = 'x  y'}", "<OUTERJOIN:t1 left outer join t2 on t2.c = 'x  y'>"},
        {"{call p(?, 'a,b', f(1, 2), \"q,(\")}", "<CALL:p|@|'a,b'|f(1, 2)|\"q,(\">"},
        {"{CALL s.p}", "<CALL:s.p>"},
        {"{call p( )}", "<CALL:p>"},
        {"{call \"My (proc)\"(1)}", "<CALL:\"My (proc)\"|1>"},
        {"{?=call f(?)}", "<RESULT:f|@>"},
        {"{ ? = CALL f}", "<RESULT:f>"},
        {"{fn f(,)}", "<FN:f||>"},
        {"{fn f ( a , b ) }", "<FN:f|a|b>"},
        {"{fn f(a /* x, y */, b)}", "<FN:f|a /* x, y */|b>"},
        // A line comment keeps its line feed, so nothing placed behind it is lost in it.
        {"{fn f(a -- note\n, b)}", "<FN:f|a -- note\n|b>"},
        {"{d 'ä'} {fn ucase('日本')}", "<DATE:'ä'> <FN:ucase|'日本'>"},
    };
    // Each case's SQL is streamed on failure.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Apply(c.sql)) << c.sql;
}

TEST(ODBCEscaper, LeavesOtherTextAlone)
{
    // Keywords must stand alone: "{fnx(1)}", "{callp}" and "{ts2}" are copied unchanged, while a
    // "?" inside a brace that is no escape still becomes "@".
    const Case cases[] = {
        // Literals, delimited identifiers and comments are never scanned.
        {"'{d x} ?' ?", "'{d x} ?' @"},
        {"'it''s ?' ?", "'it''s ?' @"},
        {"\"{fn x}?\" ?", "\"{fn x}?\" @"},
        {"-- {fn x} ?\n?", "-- {fn x} ?\n@"},
        {"/* {d x} /* ? */ ? */ ?", "/* {d x} /* ? */ ? */ @"},
        {"select 'unterminated {d x} ?", "select 'unterminated {d x} ?"},
        {"/* unterminated ?", "/* unterminated ?"},
        // Brace clauses that are no escape stay, their contents still rewritten.
        {"{limit 10}", "{limit 10}"},
        {"{limit ?}", "{limit @}"},
        {"{a {fn f(x)} c}", "{a <FN:f|x> c}"},
        {"{data} {fnx(1)} {callp} {ts2}", "{data} {fnx(1)} {callp} {ts2}"},
        {"{?=calls}", "{@=calls}"},
        // Unbalanced braces and clauses whose call syntax does not parse are copied.
        {"} {", "} {"},
        {"{d '2015-01-01'", "{d '2015-01-01'"},
        {"{fn f(x} {d '1'}", "{fn f(x} <DATE:'1'>"},
        {"{fn f(x) y}", "{fn f(x) y}"},
        {"{fn f(x -- )}", "{fn f(x -- )}"},
        {"{fn }", "{fn }"},
        {"{{fn f(?)}", "{<FN:f|@>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Apply(c.sql)) << c.sql;
}

TEST(ODBCEscaper, ReplacesInnerClausesFirst)
{
    Recorder r;
    // The recorded order shows markers and inner clauses are replaced before the clause holding
    // them: both markers, then g, then the date, and f last.
    EXPECT_EQ("<FN:f|@|<FN:g|@>|<DATE:'1'>>", Apply("{fn f(?, {fn g(?)}, {d '1'})}", r));
    EXPECT_EQ((std::vector<std::string>{"PARAM", "PARAM", "FN", "DATE", "FN"}), r.calls);

    // Nested outer joins are replaced inside out as well, the inner one ending up inside the outer
    // one's single argument.
    EXPECT_EQ("<OUTERJOIN:a left join (<OUTERJOIN:b left join c on 1=1>) on 1=1>",
              Apply("{oj a left join ({oj b left join c on 1=1}) on 1=1}"));
}

TEST(ODBCEscaper, ReplacerExceptionsReachTheCaller)
{
    struct Thrower : ODBCEscaper::IReplacer {
        simba_wstring operator()(ODBCEscaper::ESC_TYPE, std::vector<simba_wstring>&) override
        {
            throw std::runtime_error("refused");
        }
    } thrower;
    // An exception thrown by the replacer passes out of Apply unchanged.
    EXPECT_THROW(ODBCEscaper().Apply(thrower, simba_wstring("{fn f(1)}")), std::runtime_error);
}

TEST(ODBCEscaper, DeeplyNestedAndUnclosedTextIsCopied)
{
    std::string open, closed;
    // At 20000 levels, neither the open "{fn f(" chain nor the run of bare braces ever closes, and
    // the test expects each to come back exactly as given.
    for (int i = 0; i < 20000; ++i) {
        open += "{fn f(";
        closed += "{";
    }
    EXPECT_EQ(open, Apply(open));
    EXPECT_EQ(closed, Apply(closed));
}

} // namespace
