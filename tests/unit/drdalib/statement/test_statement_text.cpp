// How a statement text is judged (prepared or run by execute-immediate, from
// the facts the driver's lexer finds in it) and how package sections are
// handed out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"
#include "driver/SQL/SqlLexer.h"

using drda::SectionSet;
using drda::StatementText;

TEST(StatementText, VerbAndCall)
{
    struct Case {
        const char* sql;
        bool returnsRows;
        bool isCall;
    };
    const Case cases[] = {
        {"SELECT 1 FROM T", true, false},
        {"  (SELECT 1 FROM T)", true, false},
        {"VALUES 1", true, false},
        {"EXPLAIN X", true, false},
        {"EXPORT X", true, false},
        {"select 1 from t", false, false}, // case-sensitive: the driver upper-cases first
        {"WITH A AS (VALUES 1) SELECT * FROM A", false, false},
        {"INSERT INTO T VALUES (1)", false, false},
        {"-- a comment\nSELECT 1 FROM T", true, false},
        {"/* one */ /* two */\n  VALUES 1", true, false},
        {"-- only a comment", false, false},
        {"/* unterminated SELECT", false, false},
        {"CALL P()", false, true},
        {"  CALLX()", false, true}, // four characters only
        {"call p()", false, false},
        {"-- first\nCALL P(?)", false, true},
        {"", false, false},
        {"   ", false, false},
        {"123", false, false},
        // Comments nest, end at a carriage return too, and hide what they
        // hold; so do literals and delimited identifiers.
        {"/* a /* b */ SELECT */ INSERT INTO T VALUES (1)", false, false},
        {"/* a /* b */ CALL */ VALUES 1", true, false},
        {"-- note\rSELECT 1 FROM T", true, false},
        {"-- note\r\nCALL P()", false, true},
        {"\"CALL\" ()", false, false},
        {"'SELECT' || 'x'", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        const drda::StatementFacts facts = Tavlor::DescribeStatement(c.sql);
        EXPECT_EQ(StatementText::returnsRows(c.sql, facts), c.returnsRows);
        EXPECT_EQ(StatementText::isCall(c.sql, facts), c.isCall);
    }
}

TEST(SectionSet, HandsOutTheLowestFreeSection)
{
    SectionSet set;
    EXPECT_EQ(set.acquire(), 1);
    EXPECT_EQ(set.acquire(), 2);
    EXPECT_EQ(set.acquire(), 3);
    // A released section is taken again before any new one.
    set.release(1);
    EXPECT_EQ(set.acquire(), 1);
    set.release(2);
    set.release(3);
    EXPECT_EQ(set.acquire(), 2);
    EXPECT_EQ(set.acquire(), 3);

    // Take all the others.
    for (USHORT s = 4; s <= SectionSet::MAX_SECTION; ++s)
        ASSERT_EQ(set.acquire(), s);
    EXPECT_EQ(set.inUse(), size_t(SectionSet::MAX_SECTION));
    EXPECT_EQ(set.acquire(), 0) << "all sections held";

    set.release(SectionSet::MAX_SECTION);
    EXPECT_EQ(set.acquire(), USHORT(SectionSet::MAX_SECTION));
    set.release(0);     // not a section: ignored
    set.release(40000); // ditto
    EXPECT_EQ(set.inUse(), size_t(SectionSet::MAX_SECTION));
}

TEST(StatementLastError, TokensOfTheMessageText)
{
    drda::DRDA_Interface di(nullptr);
    drda::DRDA_Statement& st = di.allocStatement();
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    };
    const Case cases[] = {
        {std::string("a\x14" "b\x14\x14" "c"), {"a", "b", "c"}},
        {"", {}},
        {"\x14\x14", {}},
        {std::string("key\0ignored", 11), {"key"}},
        {"one token", {"one token"}},
    };
    for (const Case& c : cases) {
        st.setLastError("23505", c.text);
        std::string state;
        std::vector<std::string> tokens;
        st.getLastError(state, tokens);
        EXPECT_EQ(state, "23505");
        EXPECT_EQ(tokens, c.tokens);
    }
    st.close();
}
