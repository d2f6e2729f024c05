// Which texts are searched changes (UPDATE or DELETE, not WHERE CURRENT OF),
// as the driver's lexer tells the DRDA statement.
#include <gtest/gtest.h>

#include "drdalib/dstatement.h"
#include "driver/SQL/SqlLexer.h"

TEST(StatementText, SearchedChange)
{
    struct Case {
        const char* sql;
        bool searched;
    };
    const Case cases[] = {
        {"UPDATE T SET A = 1 WHERE B = 2", true},
        {"delete from t", true},
        {"  /* c */ -- d\n DELETE FROM T WHERE A IN (SELECT A FROM U)", true},
        {"UPDATE T SET A = 1 WHERE CURRENT OF SQL_CUR1", false},
        {"delete from t where\n current  of c", false},
        {"UPDATE T SET A = 'WHERE CURRENT OF C'", true},  // inside a literal
        {"UPDATE T SET A = 'it''s' WHERE CURRENT OF C", false},
        {"UPDATE \"WHERE CURRENT OF\" SET A = 1", true},  // a quoted name
        {"DELETE FROM T -- WHERE CURRENT OF C", true},    // a comment
        {"UPDATES", false},
        {"DELETED_ROWS", false},
        {"INSERT INTO T SELECT * FROM U", false},
        {"SELECT * FROM T FOR UPDATE", false},
        {"MERGE INTO T USING U ON 1=1 WHEN MATCHED THEN DELETE", false},
        {"CALL UPDATE_T()", false},
        {"", false},
        {"'unterminated UPDATE", false},
        // Comments nest and end at a carriage return too; "--" in a literal
        // starts no comment.
        {"DELETE FROM T /* a /* b */ WHERE CURRENT OF C */ WHERE A = 1", true},
        {"UPDATE T SET A = 1 -- note\rWHERE CURRENT OF C", false},
        {"UPDATE T SET A = '--' WHERE CURRENT OF C", false},
        {"/* UPDATE */ SELECT 1 FROM T", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(Tavlor::DescribeStatement(c.sql).searchedChange, c.searched);
    }
}
