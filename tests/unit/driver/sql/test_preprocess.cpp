// Splitting, case folding, LIMIT and catalog rewriting of whole SQL texts.
#include "driver/SQL/SQLTranslate.h"
#include "driver/SQL/SqlLexer.h"

#include "kit/support/ErrorException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Simba::Support::ErrorException;
using Simba::Support::simba_wstring;
using Tavlor::SQLPreprocess;

namespace {

typedef std::vector<std::string> Stmts;

// Drains the statement cursor of p into UTF-8 strings until GetNextStatement returns false, so the
// cursor is used up afterwards; StatementCursorEndsExplicitly checks that calls past the end keep
// returning false.
Stmts Statements(SQLPreprocess& p)
{
    Stmts out;
    simba_wstring s;
    while (p.GetNextStatement(s))
        out.push_back(s.GetAsUTF8());
    return out;
}

// One input for SQLPreprocess and its expected split. filter and strip are the constructor's
// second and third arguments. In the tables, filter false keeps escapes and LIMIT as written, and
// strip removes the tavlordb catalog only when filter is on as well.
struct Case {
    const char* sql;
    bool filter;
    bool strip;
    Stmts statements;
};

void Check(const Case& c)
{
    // Refusals come from the constructor, as RefusesAReturnValueCall shows, so a case here that
    // throws fails the whole test.
    SQLPreprocess p(simba_wstring(c.sql), c.filter, c.strip);
    EXPECT_EQ(c.statements, Statements(p)) << c.sql << " filter=" << c.filter << " strip=" << c.strip;

    // GetNativeSQL must equal the expected statements rejoined with single semicolons, so pieces
    // the split drops also vanish from it: "a;;b" gives A and B and the native text "A;B", and
    // "select 1; -- done" gives "SELECT 1" without the comment.
    std::string joined;
    // There is no separator before the first statement, so an empty expected list gives "" as the
    // native text, which the empty-input case requires.
    for (size_t i = 0; i < c.statements.size(); ++i)
        joined += (i ? ";" : "") + c.statements[i];
    EXPECT_EQ(joined, p.GetNativeSQL().GetAsUTF8()) << c.sql;
}

TEST(SQLPreprocess, SplitsAndFoldsCase)
{
    // White space after a semicolon stays at the start of the next statement (" SELECT 2"). A
    // piece holding nothing but white space or comments is dropped along with its comments, while
    // a leading comment stays with the statement it precedes. Bare words are upper-cased but
    // quoted text is not, and non-ASCII letters such as ö keep their case.
    const Case cases[] = {
        {"", true, false, {}},
        {"select a, b from t where c = 'x y'", true, false, {"SELECT A, B FROM T WHERE C = 'x y'"}},
        {"select \"Mixed\" from t", false, false, {"SELECT \"Mixed\" FROM T"}},
        {"select 1;select 2", true, false, {"SELECT 1", "SELECT 2"}},
        {"select 1; select 2", true, false, {"SELECT 1", " SELECT 2"}},
        {"x = 'a;b'", true, false, {"X = 'a;b'"}},
        {"1.5", true, true, {"1.5"}},
        // Pieces holding only white space and comments are no statements.
        {"a;", true, false, {"A"}},
        {";", true, false, {}},
        {"a;;b", true, false, {"A", "B"}},
        {";b", false, false, {"B"}},
        {"select 1; ", true, false, {"SELECT 1"}},
        {"select 1; -- done", true, false, {"SELECT 1"}},
        {"select 1; /* a */ ;\n\t; select 2", false, false, {"SELECT 1", " SELECT 2"}},
        {"-- note\nselect 1", true, false, {"-- note\nSELECT 1"}},
        // Quoted text and comments keep every byte; only ASCII letters fold.
        {"select case when a then'yes' end", true, false, {"SELECT CASE WHEN A THEN'yes' END"}},
        {"select 1 as\"Mixed\"", true, false, {"SELECT 1 AS\"Mixed\""}},
        {"values n'abc', x'ab'", true, false, {"VALUES N'abc', X'ab'"}},
        {"select 'it''s;' from t", true, false, {"SELECT 'it''s;' FROM T"}},
        {"select \"a\"\"b;\" from t", true, false, {"SELECT \"a\"\"b;\" FROM T"}},
        {"select x /* it's; /* nested; */ fine */ from t", true, false,
         {"SELECT X /* it's; /* nested; */ fine */ FROM T"}},
        {"select a -- it's; {fn x}\nfrom t", true, false, {"SELECT A -- it's; {fn x}\nFROM T"}},
        // A "--" comment ends at a carriage return as well, as the server ends it.
        {"select a -- it's\rfrom t;select 2", true, false, {"SELECT A -- it's\rFROM T", "SELECT 2"}},
        {"select a -- it's\r\nfrom t", false, false, {"SELECT A -- it's\r\nFROM T"}},
        {"select größe, 'äö' from tä", true, false, {"SELECT GRößE, 'äö' FROM Tä"}},
        {"select '😀', x😀y from t", true, false, {"SELECT '😀', X😀Y FROM T"}},
        // Unterminated quotes and comments run to the end of the text.
        {"select 'abc; def", true, false, {"SELECT 'abc; def"}},
        {"select 1 /* open; ", true, false, {"SELECT 1 /* open; "}},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SQLPreprocess, RewritesLimitOnlyWhenItIsARowLimit)
{
    // In these cases LIMIT becomes {LIMIT n} or {LIMIT n OFFSET m} when white space and unsigned
    // integer literals follow it. A marker, a sign, a parenthesis, a fraction, digits run into
    // letters, or a comment between LIMIT and its count leaves the text as written, and so does
    // filter false. The twenty-digit count comes through digit for digit.
    const Case cases[] = {
        {"select * from t limit 10", true, false, {"SELECT * FROM T {LIMIT 10}"}},
        {"select * from t LIMIT\n10;select 1", true, false, {"SELECT * FROM T {LIMIT 10}", "SELECT 1"}},
        {"select * from t limit 10 offset 5", true, false, {"SELECT * FROM T {LIMIT 10 OFFSET 5}"}},
        {"select * from t {limit 10 offset 5}", true, false, {"SELECT * FROM T {LIMIT 10 OFFSET 5}"}},
        {"select * from t {limit 5}", true, false, {"SELECT * FROM T {LIMIT 5}"}},
        {"(select a from t limit 1)", true, false, {"(SELECT A FROM T {LIMIT 1})"}},
        {"select a from t limit 10 -- first\n", true, false, {"SELECT A FROM T {LIMIT 10} -- first\n"}},
        {"select a from t limit 99999999999999999999", true, false, {"SELECT A FROM T {LIMIT 99999999999999999999}"}},
        // Anything else stays as written.
        {"select limit from t", true, false, {"SELECT LIMIT FROM T"}},
        {"select * from t limit ?", true, false, {"SELECT * FROM T LIMIT ?"}},
        {"select * from t limit -5", true, false, {"SELECT * FROM T LIMIT -5"}},
        {"select * from t limit (5)", true, false, {"SELECT * FROM T LIMIT (5)"}},
        {"select * from t limit 10abc", true, false, {"SELECT * FROM T LIMIT 10ABC"}},
        {"select * from t limit 1.5", true, false, {"SELECT * FROM T LIMIT 1.5"}},
        {"select * from t limit 10 offset ?", true, false, {"SELECT * FROM T LIMIT 10 OFFSET ?"}},
        {"select * from t limit", true, false, {"SELECT * FROM T LIMIT"}},
        {"select * from t limit;", true, false, {"SELECT * FROM T LIMIT"}},
        {"select * from t limit --c\n5", true, false, {"SELECT * FROM T LIMIT --c\n5"}},
        {"select * from t limit 10", false, false, {"SELECT * FROM T LIMIT 10"}},
        {"select * from t {limit 10}", false, false, {"SELECT * FROM T {LIMIT 10}"}},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SQLPreprocess, StripsTheCatalogOfThreePartNamesOnly)
{
    // The catalog part is removed from three-part names whose first part is tavlordb, either bare
    // in any letter case or quoted in lower case, and only with filter and strip both on. A quoted
    // "TAVLORDB", a two-part name, tavlordb as a later part, a string literal and a name with its
    // last part missing all stay as written.
    const Case cases[] = {
        {"select * from tavlordb.app.t1", true, true, {"SELECT * FROM APP.T1"}},
        {"select * from TavlorDB.\"App\".t1, tavlordb.s.\"T\"", true, true, {"SELECT * FROM \"App\".T1, S.\"T\""}},
        {"select t.c from app.t", true, true, {"SELECT T.C FROM APP.T"}},
        {"select * from {oj tavlordb.app.a left join tavlordb.app.b on 1=1}", true, true,
         {"SELECT * FROM (APP.A LEFT JOIN APP.B ON 1=1)"}},
        {"select * from \"tavlordb\".\"APP\".\"T1\"", true, true, {"SELECT * FROM \"APP\".\"T1\""}},
        {"select * from \"TAVLORDB\".app.t1", true, true, {"SELECT * FROM \"TAVLORDB\".APP.T1"}},
        {"select * from \"tavlordb\".\"APP\".\"T1\"", true, false, {"SELECT * FROM \"tavlordb\".\"APP\".\"T1\""}},
        {"select * from tavlordb.t", true, true, {"SELECT * FROM TAVLORDB.T"}},
        {"select * from \"tavlordb\".app.t", true, true, {"SELECT * FROM APP.T"}},
        {"select app.tavlordb.c from app.tavlordb", true, true, {"SELECT APP.TAVLORDB.C FROM APP.TAVLORDB"}},
        {"select 'tavlordb.app.t' from t", true, true, {"SELECT 'tavlordb.app.t' FROM T"}},
        {"select * from tavlordb.app.", true, true, {"SELECT * FROM TAVLORDB.APP."}},
        {"select * from tavlordb.app.t1", true, false, {"SELECT * FROM TAVLORDB.APP.T1"}},
        {"select * from tavlordb.app.t1", false, true, {"SELECT * FROM TAVLORDB.APP.T1"}},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SQLPreprocess, RewritesEscapesWhenFiltering)
{
    // With filter on, the {fn}, {d}, {escape}, {oj} and {call} clauses take the server's syntax.
    // {call q} gains empty parentheses and LEFT becomes SUBSTR, while timestampadd stays an
    // escape, upper-cased with the rest. The last rewrite case combines LIMIT, catalog stripping
    // and an escape in one statement.
    const Case cases[] = {
        {"select {fn ucase(x)}, {d '2015-06-30'} from t where s like 'a%' {escape '\\'}", true, false,
         {"SELECT UCASE(X), DATE ('2015-06-30') FROM T WHERE S LIKE 'a%' ESCAPE ('\\')"}},
        {"{call app.p(?, 'x;y')}; {call q}", true, false, {"CALL APP.P(?, 'x;y')", " CALL Q()"}},
        {"select * from {oj a left outer join b on a.x = b.x}", true, false,
         {"SELECT * FROM (A LEFT OUTER JOIN B ON A.X = B.X)"}},
        {"values {fn timestampadd(sql_tsi_day, 1, current_timestamp)}", true, false,
         {"VALUES {FN TIMESTAMPADD(SQL_TSI_DAY, 1, CURRENT_TIMESTAMP)}"}},
        {"select {fn left(c, ?)} from tavlordb.app.t limit 3", true, true,
         {"SELECT SUBSTR(C, 1, ?) FROM APP.T {LIMIT 3}"}},
        // Braces of no escape, matched or not, stay as written.
        {"select } from {", true, false, {"SELECT } FROM {"}},
        {"{a {b} c}", true, false, {"{A {B} C}"}},
        // Without the filter the escapes reach the server as written.
        {"select {fn ucase(x)} from t", false, false, {"SELECT {FN UCASE(X)} FROM T"}},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(SQLPreprocess, RefusesAReturnValueCall)
{
    try {
        // The constructor itself refuses the clause, so FAIL is reached only if construction
        // returns.
        SQLPreprocess p(simba_wstring("{?= call f(?)}"), true, false);
        FAIL() << "no error";
    } catch (const ErrorException& e) {
        EXPECT_EQ("HYC00", e.GetSQLState().ToString());
    }
    // The clause is only an escape outside literals.
    SQLPreprocess p(simba_wstring("select '{?= call f(?)}' from t"), true, false);
    // Construction succeeds with one statement, because braces inside a string literal are not
    // read as an escape.
    EXPECT_EQ(1u, p.GetStatementCount());
}

TEST(SQLPreprocess, StatementCursorEndsExplicitly)
{
    // The empty piece between the two semicolons is skipped, so the second call already returns
    // the second statement.
    SQLPreprocess p(simba_wstring("select 1;;select 2"), false, false);
    simba_wstring s;
    ASSERT_TRUE(p.GetNextStatement(s));
    EXPECT_EQ("SELECT 1", s.GetAsUTF8());
    ASSERT_TRUE(p.GetNextStatement(s));
    EXPECT_EQ("SELECT 2", s.GetAsUTF8());
    // Past the end the cursor keeps returning false rather than starting over.
    EXPECT_FALSE(p.GetNextStatement(s));
    EXPECT_FALSE(p.GetNextStatement(s));
}

TEST(StatementFacts, MarkersOutsideQuotedTextAndComments)
{
    const std::pair<const char*, unsigned> cases[] = {
        {"INSERT INTO T VALUES (?)", 1},
        {"UPDATE T SET A=?, B=? WHERE C=?", 3},
        {"INSERT INTO T VALUES ('?', \"?\") -- ?\n/* ? /* ? */ ? */", 0},
        {"SELECT 'it''s ?' FROM T", 0},
        {"SELECT 'open ?", 0},
        {"SELECT \"a?\" FROM T -- ?\r WHERE B = ?", 1},
        {"", 0},
    };
    // Failures print the text, since the expected count alone does not identify the case.
    for (const auto& c : cases)
        EXPECT_EQ(c.second, Tavlor::DescribeStatement(c.first).markers) << c.first;
}

// Each statement's facts come from the same pass that splits and rewrites the
// text, and name places in the statement as it is sent.
TEST(StatementFacts, OfEachStatementAsRewritten)
{
    struct Expected {
        const char* text;
        size_t verbAt;
        unsigned markers;
        // In these cases searchedChange is true for the DELETE with a plain WHERE. It is false for
        // UPDATE ... WHERE CURRENT OF, as it is for SELECT and CALL.
        bool searchedChange;
    };
    const size_t none = drda::StatementFacts::NO_VERB;
    // This Case shadows the file's own Case. filter is on for every case here, and only strip
    // varies.
    struct Case {
        const char* sql;
        bool strip;
        std::vector<Expected> statements;
    };
    const Case cases[] = {
        {"select ? from tavlordb.app.t limit 3; {call app.p(?, '?')}", true,
         {{"SELECT ? FROM APP.T {LIMIT 3}", 0, 1, false}, {" CALL APP.P(?, '?')", 1, 1, false}}},
        {"/* ? */ update t set a = ? where current of c;delete from t where a in ({fn ucase(?)})", false,
         {{"/* ? */ UPDATE T SET A = ? WHERE CURRENT OF C", 8, 1, false},
          {"DELETE FROM T WHERE A IN (UCASE(?))", 0, 1, true}}},
        {"limit 5; ('x') -- ?", false, {{"{LIMIT 5}", 1, 0, false}, {" ('x') -- ?", none, 0, false}}},
    };
    for (const Case& c : cases) {
        SQLPreprocess p(simba_wstring(c.sql), true, c.strip);
        const std::vector<Tavlor::SqlStatement>& got = p.GetStatements();
        // ASSERT ends the test on a count mismatch, so the loop below never indexes past either
        // vector.
        ASSERT_EQ(c.statements.size(), got.size()) << c.sql;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(c.statements[i].text);
            EXPECT_EQ(c.statements[i].text, got[i].text);
            EXPECT_EQ(c.statements[i].verbAt, got[i].facts.verbAt);
            EXPECT_EQ(c.statements[i].markers, got[i].facts.markers);
            EXPECT_EQ(c.statements[i].searchedChange, got[i].facts.searchedChange);
        }
    }
}

TEST(CiCompare, FoldsAsciiOnly)
{
    EXPECT_TRUE(Tavlor::ci_compare("LiMiT", "limit"));
    // A prefix does not match the longer string.
    EXPECT_FALSE(Tavlor::ci_compare("limit", "limits"));
    EXPECT_FALSE(Tavlor::ci_compare("\xC3\x84", "\xC3\xA4")); // Ä and ä: bytes differ
    // Two empty strings compare equal.
    EXPECT_TRUE(Tavlor::ci_compare("", ""));
}

} // namespace
