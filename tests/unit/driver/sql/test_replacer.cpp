// The driver's translation of single escape clauses into the server's dialect.
#include "driver/SQL/SQLTranslate.h"

#include "kit/support/ErrorException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Simba::Support::ErrorException;
using Simba::Support::ODBCEscaper;
using Simba::Support::simba_wstring;

namespace {

typedef ODBCEscaper E;

// Applies a fresh ODBCReplacer to one clause type and its arguments and returns the text as UTF-8.
// For CALL and FN the first argument is the procedure or function name and the rest are its
// arguments, as the cases show. Refusals propagate as ErrorException.
std::string Replace(E::ESC_TYPE type, const std::vector<std::string>& in)
{
    std::vector<simba_wstring> args;
    for (const std::string& a : in)
        args.push_back(simba_wstring(a));
    Tavlor::ODBCReplacer r;
    return r(type, args).GetAsUTF8();
}

struct Case {
    E::ESC_TYPE type;
    std::vector<std::string> args;
    const char* expected;
};

TEST(ODBCReplacer, Clauses)
{
    // DATE, TIME, TIMESTAMP and ESCAPE wrap their one argument as "KEYWORD (arg)", and an outer
    // join is parenthesised whole. CALL joins the arguments with ", " and adds empty parentheses
    // when there are none.
    const Case cases[] = {
        {E::ESC_TYPE_PARAM, {}, "?"},
        {E::ESC_TYPE_DATE, {"'2015-06-30'"}, "DATE ('2015-06-30')"},
        {E::ESC_TYPE_TIME, {"'23:59:59'"}, "TIME ('23:59:59')"},
        {E::ESC_TYPE_TIMESTAMP, {"'2015-06-30 23:59:59'"}, "TIMESTAMP ('2015-06-30 23:59:59')"},
        {E::ESC_TYPE_ESCAPE, {"'\\'"}, "ESCAPE ('\\')"},
        {E::ESC_TYPE_OUTERJOIN, {"t1 left outer join t2 on t1.a = t2.b"}, "(t1 left outer join t2 on t1.a = t2.b)"},
        {E::ESC_TYPE_CALL, {"p", "?", "?"}, "CALL p(?, ?)"},
        {E::ESC_TYPE_CALL, {"p"}, "CALL p()"},
        {E::ESC_TYPE_GUID, {"'x'"}, "TODO: GUID"},
        {E::ESC_TYPE_INTERVAL, {"'1' DAY"}, "TODO: INTERVAL"},
        {E::ESC_TYPE_UNKNOWN, {"x"}, "TODO: UNKNOWN"},
    };
    // type_name, indexed by the clause type, labels a failing case.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Replace(c.type, c.args)) << E::type_name[c.type];
}

TEST(ODBCReplacer, ScalarFunctions)
{
    // Function names match in any letter case, and a name with no rewrite keeps its spelling and
    // arguments as name(args). INSERT with 'abcdef', 2, 3 and 'XY' keeps SUBSTR('abcdef',1,1) =
    // 'a', adds 'XY', then resumes at position 2 + 3 = 5 with 'ef', giving 'aXYef'. LEFT with
    // 'abc' and 2 finds 2 not above LENGTH 3 and takes SUBSTR('abc', 1, 2) = 'ab'; a count of 5
    // would be clamped to 3.
    const Case cases[] = {
        {E::ESC_TYPE_FN, {"ucase", "x"}, "ucase(x)"},
        {E::ESC_TYPE_FN, {"pi"}, "pi()"},
        {E::ESC_TYPE_FN, {"char_length", "x"}, "LENGTH(x)"},
        {E::ESC_TYPE_FN, {"CHARACTER_LENGTH", "x"}, "LENGTH(x)"},
        {E::ESC_TYPE_FN, {"octet_length", "x"}, "LENGTH(x)"},
        {E::ESC_TYPE_FN, {"bit_length", "x"}, "(8 * LENGTH(x))"},
        {E::ESC_TYPE_FN, {"length", "'a  '"}, "LENGTH(RTRIM('a  '))"},
        {E::ESC_TYPE_FN, {"concat", "'a'", "'b'", "'c'"}, "('a' || 'b' || 'c')"},
        {E::ESC_TYPE_FN, {"power", "2", "3"}, "POW(2, 3)"},
        // A function the driver does not rewrite is the server's to judge.
        {E::ESC_TYPE_FN, {"rand", "7"}, "rand(7)"},
        {E::ESC_TYPE_FN, {"SPACE", "?"}, "SPACE(?)"},
        {E::ESC_TYPE_FN, {"now"}, "now()"},
        {E::ESC_TYPE_FN, {"LN", "x"}, "LN(x)"},
        {E::ESC_TYPE_FN, {"curdate"}, "CURRENT_DATE"},
        {E::ESC_TYPE_FN, {"CURRENT_DATE"}, "CURRENT_DATE"},
        {E::ESC_TYPE_FN, {"curtime"}, "CURRENT_TIME"},
        {E::ESC_TYPE_FN, {"current_timestamp"}, "CURRENT_TIMESTAMP"},
        {E::ESC_TYPE_FN, {"user"}, "CURRENT_USER"},
        {E::ESC_TYPE_FN, {"dayofmonth", "d"}, "DAY(d)"},
        {E::ESC_TYPE_FN, {"SUBSTRING", "'abc'", "2", "1"}, "SUBSTR('abc',2, 1)"},
        {E::ESC_TYPE_FN, {"substring", "'abc'", "2"}, "SUBSTR('abc',2)"},
        {E::ESC_TYPE_FN, {"INSERT", "'abcdef'", "2", "3", "'XY'"},
         "SUBSTR('abcdef',1,2-1) || 'XY' || SUBSTR('abcdef', (2 + 3))"},
        {E::ESC_TYPE_FN, {"insert", "s", "2", "3", "?"}, "SUBSTR(s,1,2-1) || ? || SUBSTR(s, (2 + 3))"},
        // LEFT and RIGHT clamp the count to the length (SUBSTR fails beyond it) ...
        {E::ESC_TYPE_FN, {"LEFT", "'abc'", "2"},
         "SUBSTR('abc', 1, CASE WHEN (2) > LENGTH('abc') THEN LENGTH('abc') ELSE (2) END)"},
        {E::ESC_TYPE_FN, {"RIGHT", "s", "n - 1"},
         "SUBSTR(s, CASE WHEN (n - 1) > LENGTH(s) THEN 1 ELSE LENGTH(s) - (n - 1) + 1 END)"},
        // ... but never repeat a marker: then the plain forms.
        {E::ESC_TYPE_FN, {"left", "?", "2"}, "SUBSTR(?, 1, 2)"},
        {E::ESC_TYPE_FN, {"left", "s", "?"}, "SUBSTR(s, 1, ?)"},
        {E::ESC_TYPE_FN, {"right", "s", "?"}, "SUBSTR(s, LENGTH(s) - (?) + 1)"},
        {E::ESC_TYPE_FN, {"right", "'?'", "1"},
         "SUBSTR('?', CASE WHEN (1) > LENGTH('?') THEN 1 ELSE LENGTH('?') - (1) + 1 END)"},
        // Derby knows these two only inside the escape clause.
        {E::ESC_TYPE_FN, {"timestampadd", "SQL_TSI_DAY", "1", "x"}, "{fn timestampadd(SQL_TSI_DAY, 1, x)}"},
        {E::ESC_TYPE_FN, {"TIMESTAMPDIFF", "SQL_TSI_DAY", "a", "b"}, "{fn TIMESTAMPDIFF(SQL_TSI_DAY, a, b)}"},
    };
    // Failures name the function.
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Replace(c.type, c.args)) << c.args[0];
}

TEST(ODBCReplacer, ConvertMapsOdbcTypesToServerTypes)
{
    // Type names match in any letter case and with trailing blanks ("SQL_LONGVARCHAR "). Wide and
    // narrow character types map alike, and both exact numerics become DECIMAL(31,11).
    const std::pair<const char*, const char*> cases[] = {
        {"sql_varchar", "VARCHAR(32672)"},
        {"SQL_LONGVARCHAR ", "LONG VARCHAR"},
        {"SQL_CHAR", "CHAR(254)"},
        {"SQL_WVARCHAR", "VARCHAR(32672)"},
        {"SQL_WLONGVARCHAR", "LONG VARCHAR"},
        {"SQL_VARBINARY", "VARCHAR(32672) FOR BIT DATA"},
        {"SQL_INTEGER", "INTEGER"},
        {"SQL_TINYINT", "SMALLINT"},
        {"SQL_BIT", "BOOLEAN"},
        {"SQL_FLOAT", "DOUBLE"},
        {"SQL_DECIMAL", "DECIMAL(31,11)"},
        {"SQL_NUMERIC", "DECIMAL(31,11)"},
        {"SQL_TYPE_TIMESTAMP", "TIMESTAMP"},
        {"SQL_DATE", "DATE"},
    };
    // Each mapping is wrapped as CAST(x AS type), with the value argument first and the ODBC type
    // name second.
    for (const auto& c : cases)
        EXPECT_EQ(std::string("CAST(x AS ") + c.second + ")", Replace(E::ESC_TYPE_FN, {"CONVERT", "x", c.first}))
            << c.first;
}

// Too few (or too many) arguments for a template: the function passes through
// as written, for the server to judge; nothing is read past the list.
TEST(ODBCReplacer, ShortArgumentListsPassThrough)
{
    // Pass-through keeps the name's spelling and joins the arguments with ", ". An empty list
    // leaves a bare "()", and a DATE clause with no argument gives "DATE ()".
    const Case cases[] = {
        {E::ESC_TYPE_FN, {"CONVERT", "x"}, "CONVERT(x)"},
        {E::ESC_TYPE_FN, {"LEFT", "'abc'"}, "LEFT('abc')"},
        {E::ESC_TYPE_FN, {"right"}, "right()"},
        {E::ESC_TYPE_FN, {"dayofmonth"}, "dayofmonth()"},
        {E::ESC_TYPE_FN, {"substring", "'abc'"}, "substring('abc')"},
        {E::ESC_TYPE_FN, {"substring", "'abc'", "1", "2", "?"}, "substring('abc', 1, 2, ?)"},
        {E::ESC_TYPE_FN, {"insert", "'abc'", "1", "2"}, "insert('abc', 1, 2)"},
        {E::ESC_TYPE_FN, {"bit_length"}, "bit_length()"},
        {E::ESC_TYPE_FN, {"length", "a", "b"}, "length(a, b)"},
        {E::ESC_TYPE_FN, {"concat", "'a'"}, "concat('a')"},
        // A niladic function given arguments keeps them (a marker is never dropped).
        {E::ESC_TYPE_FN, {"curdate", "?"}, "curdate(?)"},
        {E::ESC_TYPE_FN, {}, "()"},
        {E::ESC_TYPE_DATE, {}, "DATE ()"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, Replace(c.type, c.args)) << (c.args.empty() ? "" : c.args[0]);
}

TEST(ODBCReplacer, RefusedClausesRaiseHYC00)
{
    // key is the message key each refusal is expected to carry.
    const struct {
        E::ESC_TYPE type;
        std::vector<std::string> args;
        const char* key;
    } cases[] = {
        {E::ESC_TYPE_RESULT, {"f", "?"}, "ReturnValueCallNotSupported"},
        {E::ESC_TYPE_FN, {"RIGHT", "?", "2"}, "EscapeRepeatsParameter"},
        {E::ESC_TYPE_FN, {"right", "f(?)", "2"}, "EscapeRepeatsParameter"},
        {E::ESC_TYPE_FN, {"INSERT", "?", "2", "3", "'x'"}, "EscapeRepeatsParameter"},
        {E::ESC_TYPE_FN, {"INSERT", "s", "?", "3", "'x'"}, "EscapeRepeatsParameter"},
        {E::ESC_TYPE_FN, {"CONVERT", "x", "SQL_GUID"}, "ConvertTypeNotSupported"},
        {E::ESC_TYPE_FN, {"CONVERT", "x", "VARCHAR"}, "ConvertTypeNotSupported"},
        {E::ESC_TYPE_FN, {"CONVERT", "x", "SQL_INTERVAL_DAY"}, "ConvertTypeNotSupported"},
        // ODBC's CHAR, whose namesake in the server means something else, whatever its arguments.
        {E::ESC_TYPE_FN, {"Char", "65"}, "EscapeFunctionNotSupported"},
        {E::ESC_TYPE_FN, {"CHAR", "?"}, "EscapeFunctionNotSupported"},
    };
    // RIGHT names its string inside LENGTH as well, so a string that is or contains a marker is
    // refused, where LEFT falls back to SUBSTR(?, 1, 2). INSERT names its string and start twice,
    // so a marker in either is refused. CONVERT refuses type names outside its table, bare VARCHAR
    // included, and CHAR is refused whatever its arguments.
    for (const auto& c : cases) {
        try {
            // ADD_FAILURE rather than FAIL, so the loop goes on to the remaining cases.
            Replace(c.type, c.args);
            ADD_FAILURE() << "no error for " << c.args[0];
        } catch (const ErrorException& e) {
            EXPECT_EQ("HYC00", e.GetSQLState().ToString()) << c.args[0];
            // Every refusal here is also expected to come from component 101.
            EXPECT_EQ(101, e.GetComponentId());
            EXPECT_EQ(c.key, e.GetMessageKey().GetAsUTF8()) << c.args[0];
        }
    }
}

} // namespace
