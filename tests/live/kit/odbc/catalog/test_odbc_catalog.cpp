// The catalog functions through the unixODBC driver manager against the live
// server: each answers the rows of the server's catalog procedure for a small
// pair of tables joined by a foreign key.
#include "support/LiveServer.h"
#include "support/OdbcEnv.h"
#include "support/OdbcTestUtil.h"

#include <sql.h>
#include <sqlext.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tavlor_test::DiagText;
using tavlor_test::LiveServer;
using tavlor_test::OdbcEnv;

namespace {

// Each inner vector is one fetched row, holding its columns as text in result order; index 0 is
// the first column.
typedef std::vector<std::vector<std::string>> Rows;

// Each test gets a connection, a parent table ODBCCAT_P and a child table ODBCCAT_C. Their
// constraint names ODBCCAT_PK and ODBCCAT_FK appear in the catalog rows the tests check.
class OdbcCatalog : public tavlor_test::OdbcHandlesTest {
protected:
    void SetUp() override
    {
        OdbcHandlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Connect("DSN=tavlor;UID=" + found->uid + ";PWD=" + found->pwd);
        if (HasFatalFailure())
            return;
        // The child is dropped first because its foreign key blocks dropping the parent. Failures
        // are ignored, since the tables may not exist yet.
        exec("DROP TABLE ODBCCAT_C", false);
        exec("DROP TABLE ODBCCAT_P", false);
        exec("CREATE TABLE ODBCCAT_P (ID INT NOT NULL CONSTRAINT ODBCCAT_PK PRIMARY KEY, NAME VARCHAR(20))");
        exec("CREATE TABLE ODBCCAT_C (CID INT NOT NULL PRIMARY KEY, "
             "PID INT CONSTRAINT ODBCCAT_FK REFERENCES ODBCCAT_P(ID))");
    }
    void TearDown() override
    {
        // Without a connection there is nothing to drop with. The child again goes first.
        if (connected) {
            exec("DROP TABLE ODBCCAT_C", false);
            exec("DROP TABLE ODBCCAT_P", false);
        }
        OdbcHandlesTest::TearDown();
    }

    // Each statement runs on its own handle, which is freed at once, so no cursor stays open on
    // the connection. An ASSERT failure here returns from `exec` only, not from the calling test.
    void exec(const char* sql, bool mustWork = true)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
        const SQLRETURN rc = SQLExecDirect(st, (SQLCHAR*)sql, SQL_NTS);
        if (mustWork) {
            EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << DiagText(SQL_HANDLE_STMT, st);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
    }

    // Runs one catalog call and reads every row as text ("NULL" for null);
    // at most `limit` rows are fetched before the statement is freed.
    Rows catalog(const std::function<SQLRETURN(SQLHSTMT)>& call, size_t limit = SIZE_MAX)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
        Rows out;
        // The result is only expected to succeed. On failure, the fetch below fails too and the
        // loop ends with no rows.
        const SQLRETURN rc = call(st);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, st);
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        // The limit is checked before each fetch, so a limit of 1 reads one row and frees the
        // statement with the rest of the result unread.
        while (out.size() < limit) {
            const SQLRETURN f = SQLFetch(st);
            if (f == SQL_NO_DATA)
                break;
            EXPECT_TRUE(SQL_SUCCEEDED(f)) << DiagText(SQL_HANDLE_STMT, st);
            if (!SQL_SUCCEEDED(f))
                break;
            std::vector<std::string> row;
            for (SQLSMALLINT c = 1; c <= cols; ++c) {
                // A value longer than 511 bytes comes back truncated with SQL_SUCCESS_WITH_INFO,
                // which still passes SQL_SUCCEEDED.
                char buf[512];
                SQLLEN ind = 0;
                const SQLRETURN g = SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
                EXPECT_TRUE(SQL_SUCCEEDED(g)) << "column " << c << ": " << DiagText(SQL_HANDLE_STMT, st);
                // A null becomes the text "NULL", so it cannot be told apart from a stored string
                // "NULL".
                row.push_back(ind == SQL_NULL_DATA ? "NULL" : std::string(buf));
            }
            out.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // `col` joins column `c` of every row with commas. A row too short for `c` contributes "?",
    // and no rows give "". For example, rows {{"a","b"},{"c"}} with c = 1 give "b,?".
    static std::string col(const Rows& rows, size_t c)
    {
        std::string out;
        for (size_t i = 0; i < rows.size(); ++i)
            out += (i ? "," : "") + (c < rows[i].size() ? rows[i][c] : "?");
        return out;
    }

    // The SQLSTATE a catalog call fails with ("" when it succeeds); the
    // connection must serve the next call.
    std::string failure(const std::function<SQLRETURN(SQLHSTMT)>& call)
    {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
        const SQLRETURN rc = call(st);
        // Only the first diagnostic record's SQLSTATE is reported.
        const std::string state = SQL_SUCCEEDED(rc) ? std::string() : tavlor_test::FirstDiag(SQL_HANDLE_STMT, st).state;
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return state;
    }

    // Two schemas whose names LIKE confuses (OCX_1 and OCXX1), each with a
    // table PKT; in OCX_1 the tables A_B and AXB and a parent P with two
    // children. Dropped by dropNames.
    void createNames()
    {
        // Dropping first clears leftovers from an aborted run, which would otherwise make the
        // CREATE statements fail. As LIKE patterns, "OCX_1" also matches OCXX1 and "A_B" also
        // matches AXB, because '_' matches any one character.
        dropNames();
        for (const char* sql :
             {"CREATE SCHEMA OCX_1", "CREATE SCHEMA OCXX1",
              "CREATE TABLE OCX_1.PKT (ID INT NOT NULL CONSTRAINT OCX1_PK PRIMARY KEY, D DATE)",
              "CREATE TABLE OCXX1.PKT (ID INT NOT NULL CONSTRAINT OCXX1_PK PRIMARY KEY)",
              "CREATE TABLE OCX_1.A_B (Y INT)", "CREATE TABLE OCX_1.AXB (X INT)",
              "CREATE TABLE OCX_1.P (ID INT NOT NULL PRIMARY KEY)",
              "CREATE TABLE OCX_1.C1 (PID INT CONSTRAINT C1_P REFERENCES OCX_1.P(ID))",
              "CREATE TABLE OCX_1.C2 (PID INT CONSTRAINT C2_P REFERENCES OCX_1.P(ID))"})
            exec(sql);
    }
    void dropNames()
    {
        // The children C1 and C2 go before their parent P, and every table goes before its schema,
        // because RESTRICT refuses to drop a schema that still holds objects.
        for (const char* sql :
             {"DROP TABLE OCX_1.C1", "DROP TABLE OCX_1.C2", "DROP TABLE OCX_1.P", "DROP TABLE OCX_1.PKT",
              "DROP TABLE OCXX1.PKT", "DROP TABLE OCX_1.A_B", "DROP TABLE OCX_1.AXB", "DROP SCHEMA OCX_1 RESTRICT",
              "DROP SCHEMA OCXX1 RESTRICT"})
            exec(sql, false);
    }
};

// The ODBC prototypes take non-const SQLCHAR*, so string literals are cast here.
SQLCHAR* S(const char* s)
{
    return (SQLCHAR*)s;
}

TEST_F(OdbcCatalog, TablesColumnsAndKeys)
{
    Rows t =
        catalog([](SQLHSTMT st) { return SQLTables(st, nullptr, 0, nullptr, 0, S("ODBCCAT%"), SQL_NTS, nullptr, 0); });
    // Index 2 of the SQLTables result is TABLE_NAME and index 3 is TABLE_TYPE.
    EXPECT_EQ(col(t, 2), "ODBCCAT_C,ODBCCAT_P");
    EXPECT_EQ(col(t, 3), "TABLE,TABLE");

    Rows c = catalog(
        [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0); });
    // In the SQLColumns result, index 3 is COLUMN_NAME and index 4 is DATA_TYPE (4 SQL_INTEGER, 12
    // SQL_VARCHAR). Index 6 is COLUMN_SIZE (10 digits, 20 characters) and index 10 is NULLABLE (0
    // for the NOT NULL ID).
    EXPECT_EQ(col(c, 3), "ID,NAME");
    EXPECT_EQ(col(c, 4), "4,12");
    EXPECT_EQ(col(c, 6), "10,20");
    EXPECT_EQ(col(c, 10), "0,1");

    // The SQLPrimaryKeys columns are COLUMN_NAME at index 3, KEY_SEQ at 4 and PK_NAME at 5.
    Rows pk = catalog([](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS); });
    ASSERT_EQ(pk.size(), 1u);
    EXPECT_EQ(pk[0][3], "ID");
    EXPECT_EQ(pk[0][4], "1");
    EXPECT_EQ(pk[0][5], "ODBCCAT_PK");

    // With only the primary-key table given, the call lists the keys that reference it. The
    // indexes follow the ODBC result: 2/3 are the primary-key table and column, 6/7 the
    // foreign-key table and column, 11/12 the key names, and 13 is DEFERRABILITY.
    Rows fk = catalog([](SQLHSTMT st) {
        return SQLForeignKeys(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
    });
    ASSERT_EQ(fk.size(), 1u);
    EXPECT_EQ(fk[0][2] + "." + fk[0][3] + " <- " + fk[0][6] + "." + fk[0][7], "ODBCCAT_P.ID <- ODBCCAT_C.PID");
    EXPECT_EQ(fk[0][11] + "/" + fk[0][12], "ODBCCAT_FK/ODBCCAT_PK");
    EXPECT_EQ(fk[0][13], "NULL");

    // Index 8 of the SQLStatistics result is COLUMN_NAME and index 3 is NON_UNIQUE. The expected
    // values show a unique index on CID and a non-unique index on PID.
    Rows sx = catalog([](SQLHSTMT st) {
        return SQLStatistics(st, nullptr, 0, nullptr, 0, S("ODBCCAT_C"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    });
    EXPECT_EQ(col(sx, 8), "CID,PID");
    EXPECT_EQ(col(sx, 3), "0,1");
}

TEST_F(OdbcCatalog, CatalogsSchemasTypesAndProcedures)
{
    Rows cats = catalog(
        [](SQLHSTMT st) { return SQLTables(st, S(SQL_ALL_CATALOGS), SQL_NTS, S(""), 0, S(""), 0, nullptr, 0); });
    ASSERT_EQ(cats.size(), 1u);
    EXPECT_EQ(cats[0][0] + "|" + cats[0][1], "tavlordb|NULL");

    Rows schemas =
        catalog([](SQLHSTMT st) { return SQLTables(st, S(""), 0, S(SQL_ALL_SCHEMAS), SQL_NTS, S(""), 0, nullptr, 0); });
    const std::string names = col(schemas, 1);
    EXPECT_NE(names.find("SYSIBM"), std::string::npos) << names;
    // The list of schemas must leave TABLE_CAT empty of the catalog name.
    EXPECT_EQ(col(schemas, 0).find("tavlordb"), std::string::npos) << "TABLE_CAT is NULL in the list of schemas";

    Rows varchar = catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_VARCHAR); });
    EXPECT_EQ(col(varchar, 0), "VARCHAR");
    EXPECT_GT(catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_ALL_TYPES); }).size(), 15u);

    Rows procs = catalog([](SQLHSTMT st) {
        // Index 2 of the SQLProcedures result is PROCEDURE_NAME. The 13 compared characters are
        // "SYSCS_BACKUP_", whereas the '_' inside the pattern would also match any other
        // character.
        return SQLProcedures(st, nullptr, 0, S("SYSCS_UTIL"), SQL_NTS, S("SYSCS_BACKUP%"), SQL_NTS);
    });
    EXPECT_FALSE(procs.empty());
    for (const auto& p : procs)
        EXPECT_EQ(p[2].compare(0, 13, "SYSCS_BACKUP_"), 0) << p[2];
}

TEST_F(OdbcCatalog, TypeCodesNameTheTypesTheResultSetDescribes)
{
    // BOOLEAN, BLOB and CLOB have no ODBC code of their own; the catalog rows
    // name the type a query over the same columns describes.
    exec("DROP TABLE ODBCCAT_TYPES", false);
    exec("CREATE TABLE ODBCCAT_TYPES (B BOOLEAN NOT NULL PRIMARY KEY, BL BLOB(1K), CL CLOB(1K), N INT)");

    Rows c = catalog(
        [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, nullptr, 0, S("ODBCCAT_TYPES"), SQL_NTS, nullptr, 0); });
    EXPECT_EQ(col(c, 3), "B,BL,CL,N");
    // Each code is the ODBC type of its column: -7 SQL_BIT for BOOLEAN, -4 SQL_LONGVARBINARY for
    // BLOB, -1 SQL_LONGVARCHAR for CLOB, and 4 SQL_INTEGER.
    EXPECT_EQ(col(c, 4), "-7,-4,-1,4");
    // SQL_DATA_TYPE (index 13) equals DATA_TYPE for every type that is neither datetime nor
    // interval.
    EXPECT_EQ(col(c, 13), col(c, 4)) << "SQL_DATA_TYPE";

    std::string described;
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
    // Preparing alone is enough for SQLDescribeCol, so the query never runs.
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, S("SELECT * FROM ODBCCAT_TYPES"), SQL_NTS)))
        << DiagText(SQL_HANDLE_STMT, st);
    for (SQLUSMALLINT i = 1; i <= 4; ++i) {
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        EXPECT_TRUE(
            SQL_SUCCEEDED(SQLDescribeCol(st, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)))
            << DiagText(SQL_HANDLE_STMT, st);
        // The list is joined in the same comma form that `col` produces, so the two strings can be
        // compared directly.
        described += (i > 1 ? "," : "") + std::to_string(type);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(described, col(c, 4));

    Rows special = catalog([](SQLHSTMT st) {
        return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("ODBCCAT_TYPES"), SQL_NTS,
                                 SQL_SCOPE_SESSION, SQL_NULLABLE);
    });
    // B is the primary key, so it is the best row identifier. Index 1 of the SQLSpecialColumns
    // result is COLUMN_NAME and index 2 is DATA_TYPE.
    EXPECT_EQ(col(special, 1) + ":" + col(special, 2), "B:-7");

    Rows bit = catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_BIT); });
    // In the SQLGetTypeInfo result, index 0 is TYPE_NAME, index 1 is DATA_TYPE and index 15 is
    // SQL_DATA_TYPE.
    EXPECT_EQ(col(bit, 0) + ":" + col(bit, 1) + ":" + col(bit, 15), "BOOLEAN:-7:-7");
    const std::string longBinary = col(catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_LONGVARBINARY); }), 0);
    EXPECT_NE(longBinary.find("BLOB"), std::string::npos) << longBinary;
    // Every type the server lists carries an ODBC code in both type columns,
    // and the list is ordered by DATA_TYPE.
    const std::string odbc = ",-7,-6,-5,-4,-3,-2,-1,1,2,3,4,5,6,7,8,9,12,91,92,93,";
    // The start value lies below every code in the list, so the first row always passes the
    // ordering check.
    int previous = -100;
    for (const auto& row : catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_ALL_TYPES); })) {
        EXPECT_NE(odbc.find("," + row[1] + ","), std::string::npos) << row[0] << " DATA_TYPE " << row[1];
        EXPECT_NE(odbc.find("," + row[15] + ","), std::string::npos) << row[0] << " SQL_DATA_TYPE " << row[15];
        EXPECT_LE(previous, std::stoi(row[1])) << row[0] << " out of order";
        previous = std::stoi(row[1]);
    }

    // A procedure parameter of type BOOLEAN.
    Rows params = catalog([](SQLHSTMT st) {
        // Index 5 of the SQLProcedureColumns result is DATA_TYPE and index 14 is SQL_DATA_TYPE.
        return SQLProcedureColumns(st, nullptr, 0, S("SYSCS_UTIL"), SQL_NTS, S("SYSCS_REGISTER_TOOL"), SQL_NTS,
                                   S("register"), SQL_NTS);
    });
    EXPECT_EQ(col(params, 5) + "/" + col(params, 14), "-7/-7");

    exec("DROP TABLE ODBCCAT_TYPES", false);
}

TEST_F(OdbcCatalog, AStatementFreedAfterOneRowOfALargeResult)
{
    // Every column of the database, freed after one row; the connection
    // serves the next catalog call and the next query.
    Rows one = catalog([](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0); }, 1);
    EXPECT_EQ(one.size(), 1u);
    Rows t =
        catalog([](SQLHSTMT st) { return SQLTables(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0); });
    // This call on the same connection must still see exactly one table.
    EXPECT_EQ(t.size(), 1u);
}

TEST_F(OdbcCatalog, ACatalogCallLeavesAManualTransactionOpen)
{
    // With autocommit off, the insert stays in an open transaction through the catalog calls.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 0)));
    exec("INSERT INTO ODBCCAT_P VALUES (1, 'one')");
    EXPECT_EQ(catalog([](SQLHSTMT st) {
                  return SQLTables(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0);
              }).size(),
              1u);
    EXPECT_EQ(
        catalog([](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS); }).size(),
        1u);
    ASSERT_TRUE(SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK)));
    // `catalog` also runs ordinary queries, since it accepts any call that produces a result.
    Rows left = catalog([](SQLHSTMT st) { return SQLExecDirect(st, S("SELECT COUNT(*) FROM ODBCCAT_P"), SQL_NTS); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], "0") << "the insert was rolled back, not committed by the catalog calls";
    // Autocommit is switched back on before TearDown drops the tables.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
}

// With SQL_ATTR_METADATA_ID true, the catalog functions read their name arguments as identifiers
// instead of patterns: unquoted names fold to upper case and quoted ones keep their case. The
// callers ignore the return value.
SQLRETURN MetadataId(SQLHSTMT st)
{
    return SQLSetStmtAttr(st, SQL_ATTR_METADATA_ID, (SQLPOINTER)SQL_TRUE, 0);
}

TEST_F(OdbcCatalog, NamesMatchAsODBCMeansThem)
{
    createNames();
    struct Case {
        const char* what;
        std::function<SQLRETURN(SQLHSTMT)> call;
        size_t column;
        const char* expected;
    } cases[] = {
        {"primary keys: the schema is an ordinary name, '_' no wildcard",
         [](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("PKT"), SQL_NTS); }, 5,
         "OCX1_PK"},
        {"statistics likewise",
         [](SQLHSTMT st) {
             // Here "OCX_1" is an ordinary argument, so OCXX1.PKT must not add a second row. Index
             // 1 is TABLE_SCHEM.
             return SQLStatistics(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("PKT"), SQL_NTS, SQL_INDEX_UNIQUE, SQL_QUICK);
         },
         1, "OCX_1"},
        {"tables: an escaped underscore is literal",
         [](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S("OCX\\_1"), SQL_NTS, S("A\\_B"), SQL_NTS, nullptr, 0); },
         2, "A_B"},
        {"tables: a bare underscore stays a wildcard",
         [](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("A_B"), SQL_NTS, nullptr, 0); }, 2,
         "AXB,A_B"},
        {"columns: the schema pattern escaped as well",
         [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, S("OCX\\_1"), SQL_NTS, S("PKT"), SQL_NTS, nullptr, 0); },
         1, "OCX_1,OCX_1"},
        {"foreign keys between two tables: only theirs",
         [](SQLHSTMT st) {
             // With both tables named, only the key from C1 to P is listed; C2's key is left out.
             return SQLForeignKeys(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("P"), SQL_NTS, nullptr, 0, S("OCX_1"), SQL_NTS,
                                   S("C1"), SQL_NTS);
         },
         11, "C1_P"},
        {"foreign keys exported by a table",
         [](SQLHSTMT st) {
             // With only the primary-key table named, every key that references P is listed.
             return SQLForeignKeys(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("P"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr,
                                   0);
         },
         11, "C1_P,C2_P"},
        {"foreign keys imported by a table",
         [](SQLHSTMT st) {
             // With only the foreign-key table named, only the keys that C2 imports are listed.
             return SQLForeignKeys(st, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, S("OCX_1"), SQL_NTS, S("C2"),
                                   SQL_NTS);
         },
         11, "C2_P"},
        {"an empty schema names no schema",
         [](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S(""), 0, S("PKT"), SQL_NTS, nullptr, 0); }, 2, ""},
        {"an empty table names no table",
         [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, S("OCX_1"), SQL_NTS, S(""), 0, nullptr, 0); }, 3, ""},
        {"an empty ordinary schema too",
         [](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, S(""), SQL_NTS, S("PKT"), SQL_NTS); }, 3, ""},
        {"identifiers: unquoted names fold to upper case, '_' literal",
         [](SQLHSTMT st) {
             MetadataId(st);
             // Both the trailing space after "ocx_1" and the lower case are dropped, and '_' is
             // literal, so AXB does not match.
             return SQLTables(st, nullptr, 0, S("ocx_1 "), SQL_NTS, S("a_b"), SQL_NTS, nullptr, 0);
         },
         2, "A_B"},
        {"identifiers: a quoted name keeps its case",
         [](SQLHSTMT st) {
             MetadataId(st);
             // The leading space before the quoted schema is ignored. The unquoted "id" folds to
             // ID.
             return SQLColumns(st, nullptr, 0, S(" \"OCX_1\""), SQL_NTS, S("\"PKT\""), SQL_NTS, S("id"), SQL_NTS);
         },
         3, "ID"},
        {"identifiers: '%' is no wildcard",
         [](SQLHSTMT st) {
             MetadataId(st);
             // '%' is taken literally, and no table has that name, so the result is empty.
             return SQLTables(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("%"), SQL_NTS, nullptr, 0);
         },
         2, ""},
        {"catalogs do not apply: NULL",
         [](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S("OCX\\_1"), SQL_NTS, S("PKT"), SQL_NTS, nullptr, 0); }, 0,
         "NULL"},
        {"NULL in the key columns' catalogs too",
         [](SQLHSTMT st) {
             // Index 4 of the SQLForeignKeys result is FKTABLE_CAT.
             return SQLForeignKeys(st, nullptr, 0, S("OCX_1"), SQL_NTS, S("P"), SQL_NTS, nullptr, 0, S("OCX_1"), SQL_NTS,
                                   S("C1"), SQL_NTS);
         },
         4, "NULL"},
        {"table types listed with no catalog pointer",
         [](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S(""), 0, S(""), 0, S("%"), SQL_NTS); }, 3,
         "TABLE,SYSTEM TABLE,VIEW"},
    };
    // SCOPED_TRACE prefixes any failure with the case's description.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(col(catalog(c.call), c.column), c.expected);
    }
    // The list of schemas with no catalog pointer, as DBI asks for it.
    Rows schemas = catalog([](SQLHSTMT st) { return SQLTables(st, nullptr, 0, S("%"), SQL_NTS, S(""), 0, nullptr, 0); });
    // The list is fenced with commas so that ",OCX_1," matches the whole name only.
    const std::string names = "," + col(schemas, 1) + ",";
    EXPECT_NE(names.find(",OCX_1,"), std::string::npos) << names;
    EXPECT_NE(names.find(",OCXX1,"), std::string::npos) << names;
    // Every TABLE_NAME must be made only of "NULL" entries and commas.
    EXPECT_EQ(col(schemas, 2).find_first_not_of("NULL,"), std::string::npos) << "no tables in the list of schemas";
    dropNames();
}

TEST_F(OdbcCatalog, ArgumentsRefusedBeforeTheServerIsAsked)
{
    // The 200-character name is captured by reference in the lambdas below and stays alive through
    // the loop.
    const std::string longName(200, 'X');
    struct Case {
        const char* what;
        std::function<SQLRETURN(SQLHSTMT)> call;
        const char* state;
    } cases[] = {
        {"a name longer than the server keeps",
         [&](SQLHSTMT st) { return SQLTables(st, nullptr, 0, nullptr, 0, S(longName.c_str()), SQL_NTS, nullptr, 0); },
         "HY090"},
        {"a long procedure name",
         [&](SQLHSTMT st) { return SQLProcedures(st, nullptr, 0, nullptr, 0, S(longName.c_str()), SQL_NTS); }, "HY090"},
        {"a negative length", [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, S("S"), -5, nullptr, 0, nullptr, 0); },
         "HY090"},
        {"primary keys without a table",
         [](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, nullptr, 0); }, "HY009"},
        {"statistics without a table",
         [](SQLHSTMT st) { return SQLStatistics(st, nullptr, 0, nullptr, 0, nullptr, 0, SQL_INDEX_ALL, SQL_QUICK); },
         "HY009"},
        {"foreign keys without either table",
         [](SQLHSTMT st) {
             // A schema without either table name does not satisfy SQLForeignKeys.
             return SQLForeignKeys(st, nullptr, 0, S("S"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0);
         },
         "HY009"},
        {"identifiers must be given",
         [](SQLHSTMT st) {
             // In identifier mode, a null schema name is refused rather than read as "all
             // schemas".
             MetadataId(st);
             return SQLTables(st, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, nullptr, 0);
         },
         "HY009"},
        {"special columns: identifier type",
         [](SQLHSTMT st) {
             // 7 lies outside SQL_BEST_ROWID and SQL_ROWVER, which gives HY097. The next cases
             // give HY098 for the scope, HY099 for nullable, HY100 for unique and HY101 for
             // accuracy, each from an out-of-range value.
             return SQLSpecialColumns(st, 7, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, SQL_SCOPE_SESSION, SQL_NULLABLE);
         },
         "HY097"},
        {"special columns: scope",
         [](SQLHSTMT st) {
             return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, 9, SQL_NULLABLE);
         },
         "HY098"},
        {"special columns: nullable",
         [](SQLHSTMT st) {
             return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, SQL_SCOPE_SESSION, 5);
         },
         "HY099"},
        {"statistics: unique",
         [](SQLHSTMT st) { return SQLStatistics(st, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, 7, SQL_QUICK); }, "HY100"},
        {"statistics: accuracy",
         [](SQLHSTMT st) { return SQLStatistics(st, nullptr, 0, nullptr, 0, S("T"), SQL_NTS, SQL_INDEX_ALL, 7); },
         "HY101"},
        {"type information: no such type", [](SQLHSTMT st) { return SQLGetTypeInfo(st, 1234); }, "HY004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `failure` reports only the first SQLSTATE and frees the statement whatever the outcome.
        EXPECT_EQ(failure(c.call), c.state);
        // Whatever was refused, the next catalog call works.
        EXPECT_EQ(catalog([](SQLHSTMT st) {
                      return SQLTables(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0);
                  }).size(),
                  1u);
    }
}

TEST_F(OdbcCatalog, TypeInformationApplicationsCanUse)
{
    // Long binary lists only types that take binary values.
    const std::string longBinary = col(catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_LONGVARBINARY); }), 0);
    // The exact list and its order are both checked.
    EXPECT_EQ(longBinary, "LONG VARCHAR FOR BIT DATA,BLOB");
    // The columns ODBC declares NOT NULL are described so.
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
    // The statement is executed, not only prepared, and its first four result columns are then
    // described.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetTypeInfo(st, SQL_ALL_TYPES)));
    std::string nullability;
    for (SQLUSMALLINT i = 1; i <= 4; ++i) {
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeCol(st, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable);
        nullability += std::to_string(nullable);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    // Nullable 0 is SQL_NO_NULLS and 1 is SQL_NULLABLE.
    EXPECT_EQ(nullability, "0011") << "TYPE_NAME, DATA_TYPE NOT NULL; COLUMN_SIZE, LITERAL_PREFIX nullable";
    // A literal built from the prefix and suffix of each date and time type
    // is one the server takes.
    exec("DROP TABLE ODBCCAT_LIT", false);
    exec("CREATE TABLE ODBCCAT_LIT (D DATE, T TIME, TS TIMESTAMP)");
    std::string literals[3];
    const char* values[3] = {"2024-02-29", "13:14:15", "2024-02-29 13:14:15.5"};
    const SQLSMALLINT types[3] = {SQL_TYPE_DATE, SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP};
    for (int i = 0; i < 3; ++i) {
        const SQLSMALLINT type = types[i];
        Rows r = catalog([type](SQLHSTMT s) { return SQLGetTypeInfo(s, type); });
        ASSERT_EQ(r.size(), 1u);
        // Each literal is the prefix, then the value, then the suffix. A prefix and suffix of a
        // single quote, for example, would give '2024-02-29'.
        literals[i] = r[0][3] + values[i] + r[0][4];
    }
    const std::string insert = "INSERT INTO ODBCCAT_LIT VALUES (" + literals[0] + ", " + literals[1] + ", " +
                               literals[2] + ")";
    exec(insert.c_str());
    Rows back = catalog([](SQLHSTMT s) { return SQLExecDirect(s, S("SELECT D, T, TS FROM ODBCCAT_LIT"), SQL_NTS); });
    ASSERT_EQ(back.size(), 1u);
    // Only the date and time values are compared; the timestamp just has to be accepted by the
    // INSERT.
    EXPECT_EQ(back[0][0] + "|" + back[0][1], "2024-02-29|13:14:15");
    exec("DROP TABLE ODBCCAT_LIT", false);
}

TEST_F(OdbcCatalog, InformationTypes)
{
    auto text = [&](SQLUSMALLINT type) {
        // The buffer starts zeroed, so the string is terminated even if SQLGetInfo writes nothing.
        char buf[256] = {0};
        SQLSMALLINT len = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, type, buf, sizeof buf, &len))) << type << ": " << DiagText(SQL_HANDLE_DBC, dbc);
        return std::string(buf);
    };
    auto number = [&](SQLUSMALLINT type) {
        // An all-ones start value keeps an untouched result from reading as 0.
        SQLUINTEGER v = 0xFFFFFFFF;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, type, &v, sizeof v, nullptr))) << type << ": " << DiagText(SQL_HANDLE_DBC, dbc);
        return v;
    };
    // Every ODBC 3 information type of the SQL-92 features the server lacks
    // answers, none with HY096.
    for (SQLUSMALLINT type : {SQL_ALTER_DOMAIN, SQL_CREATE_ASSERTION, SQL_CREATE_CHARACTER_SET, SQL_CREATE_COLLATION,
                              SQL_CREATE_DOMAIN, SQL_CREATE_TRANSLATION, SQL_DROP_ASSERTION, SQL_DROP_CHARACTER_SET,
                              SQL_DROP_COLLATION, SQL_DROP_DOMAIN, SQL_DROP_TRANSLATION})
        EXPECT_EQ(number(type), 0u) << type;
    EXPECT_EQ(number(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE), static_cast<SQLUINTEGER>(SQL_SFKU_NO_ACTION));
    // SQL_ACTIVE_ENVIRONMENTS is a 16-bit value, and 0 means no stated limit.
    SQLUSMALLINT environments = 9;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_ACTIVE_ENVIRONMENTS, &environments, sizeof environments, nullptr)));
    EXPECT_EQ(environments, 0);

    // The server's own release level (Derby 10.14.2.0), in ODBC's form.
    EXPECT_EQ(text(SQL_DBMS_VER), "10.14.0002");
    // The build's version.
    std::string version = TAVLOR_DRIVER_VERSION;
    int major = 0, minor = 0, patch = 0;
    // The version must have three numeric parts. ODBC's form pads them to 2, 2 and 4 digits, so
    // 1.2.3 becomes "01.02.0003".
    ASSERT_EQ(std::sscanf(version.c_str(), "%d.%d.%d", &major, &minor, &patch), 3);
    char odbcVersion[16];
    std::snprintf(odbcVersion, sizeof odbcVersion, "%02d.%02d.%04d", major, minor, patch);
    EXPECT_EQ(text(SQL_DRIVER_VER), odbcVersion);
    // The backslash escape is what the escaped patterns "OCX\\_1" and "A\\_B" rely on.
    EXPECT_EQ(text(SQL_SEARCH_PATTERN_ESCAPE), "\\");

    // CONVERT is offered for exactly the conversions the server performs.
    EXPECT_EQ(number(SQL_CONVERT_FUNCTIONS), static_cast<SQLUINTEGER>(SQL_FN_CVT_CONVERT));
    exec("DROP TABLE ODBCCAT_CVT", false);
    exec("CREATE TABLE ODBCCAT_CVT (I INT, V VARCHAR(10), D DATE, F DOUBLE, B VARCHAR(4) FOR BIT DATA)");
    const struct {
        SQLUSMALLINT info;
        const char* column;
    } sources[] = {{SQL_CONVERT_INTEGER, "I"}, {SQL_CONVERT_VARCHAR, "V"}, {SQL_CONVERT_DATE, "D"},
                   {SQL_CONVERT_DOUBLE, "F"}, {SQL_CONVERT_VARBINARY, "B"}};
    const struct {
        SQLUINTEGER bit;
        const char* name;
    } targets[] = {{SQL_CVT_CHAR, "SQL_CHAR"},         {SQL_CVT_VARCHAR, "SQL_VARCHAR"},
                   {SQL_CVT_INTEGER, "SQL_INTEGER"},   {SQL_CVT_DOUBLE, "SQL_DOUBLE"},
                   {SQL_CVT_DECIMAL, "SQL_DECIMAL"},   {SQL_CVT_DATE, "SQL_DATE"},
                   {SQL_CVT_TIMESTAMP, "SQL_TIMESTAMP"}, {SQL_CVT_VARBINARY, "SQL_VARBINARY"},
                   {SQL_CVT_BIT, "SQL_BIT"}};
    // For each source column, the bitmask must match the server exactly. A bit is set only where
    // preparing that CONVERT succeeds, and preparing alone is enough, since the table stays empty.
    for (const auto& from : sources) {
        const SQLUINTEGER mask = number(from.info);
        for (const auto& to : targets) {
            const std::string sql =
                std::string("SELECT {fn CONVERT(") + from.column + ", " + to.name + ")} FROM ODBCCAT_CVT";
            SQLHSTMT st = SQL_NULL_HSTMT;
            ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
            const bool prepared = SQL_SUCCEEDED(SQLPrepare(st, S(sql.c_str()), SQL_NTS));
            SQLFreeHandle(SQL_HANDLE_STMT, st);
            EXPECT_EQ((mask & to.bit) != 0, prepared) << sql;
        }
    }
    exec("DROP TABLE ODBCCAT_CVT", false);
}

// The ODBC version is a per-environment attribute, so this test builds its own ODBC 2 environment
// instead of using the fixture.
TEST(OdbcCatalogOdbc2, DateAndTimeTypesCarryTheOdbc2Codes)
{
    auto found = LiveServer::fromEnvironment();
    if (!found)
        GTEST_SKIP() << "no live server";
    OdbcEnv odbc(*found);
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0)));
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
    const std::string cs = "DSN=tavlor;UID=" + found->uid + ";PWD=" + found->pwd;
    ASSERT_TRUE(SQL_SUCCEEDED(
        SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT)))
        << DiagText(SQL_HANDLE_DBC, dbc);
    // `column` is 1-based here, unlike the indexes of `col`. Each row's value is read as a short
    // integer.
    auto firstInts = [&](const std::function<SQLRETURN(SQLHSTMT)>& call, SQLUSMALLINT column) {
        SQLHSTMT st = SQL_NULL_HSTMT;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
        EXPECT_TRUE(SQL_SUCCEEDED(call(st))) << DiagText(SQL_HANDLE_STMT, st);
        std::string out;
        while (SQL_SUCCEEDED(SQLFetch(st))) {
            SQLSMALLINT v = 0;
            SQLLEN ind = 0;
            SQLGetData(st, column, SQL_C_SSHORT, &v, 0, &ind);
            out += (out.empty() ? "" : ",") + std::to_string(v);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    };
    // The columns of a system table with a TIMESTAMP, as SQLDescribeCol gives it.
    EXPECT_EQ(firstInts(
                  [](SQLHSTMT st) {
                      // Column 5 of the SQLColumns result is DATA_TYPE. Under ODBC 2, a TIMESTAMP
                      // reports 11 instead of the ODBC 3 code 93.
                      return SQLColumns(st, nullptr, 0, S("SYS"), SQL_NTS, S("SYSSTATISTICS"), SQL_NTS, S("CREATIONTIMESTAMP"),
                                        SQL_NTS);
                  },
                  5),
              "11");
    // Column 2 of the SQLGetTypeInfo result is DATA_TYPE. The ODBC 2 codes are 9 for date and 11
    // for timestamp.
    EXPECT_EQ(firstInts([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_DATE); }, 2), "9");
    EXPECT_EQ(firstInts([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_TIMESTAMP); }, 2), "11");
    // The cleanup results are not checked.
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
}

} // namespace
