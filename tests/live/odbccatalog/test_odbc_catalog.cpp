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

// One vector of column texts per fetched row, in result-set order.
typedef std::vector<std::vector<std::string>> Rows;

class OdbcCatalog : public tavlor_test::OdbcHandlesTest {
protected:
    void SetUp() override
    {
        OdbcHandlesTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The DSN is fixed; the user and password come from the live server found by the base
        // class.
        const std::string cs = "DSN=tavlor;UID=" + found->uid + ";PWD=" + found->pwd;
        SQLCHAR out[1024];
        SQLSMALLINT outLen = 0;
        ASSERT_TRUE(SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)cs.c_str(), SQL_NTS, out, sizeof out,
                                                   &outLen, SQL_DRIVER_NOPROMPT)))
            << DiagText(SQL_HANDLE_DBC, dbc);
        connected = true;
        // The drops may fail on a fresh database, so their errors are ignored. ODBCCAT_C is
        // dropped first because its foreign key references ODBCCAT_P.
        exec("DROP TABLE ODBCCAT_C", false);
        exec("DROP TABLE ODBCCAT_P", false);
        // The constraint names ODBCCAT_PK and ODBCCAT_FK are checked later in the primary-key and
        // foreign-key rows.
        exec("CREATE TABLE ODBCCAT_P (ID INT NOT NULL CONSTRAINT ODBCCAT_PK PRIMARY KEY, NAME VARCHAR(20))");
        exec("CREATE TABLE ODBCCAT_C (CID INT NOT NULL PRIMARY KEY, "
             "PID INT CONSTRAINT ODBCCAT_FK REFERENCES ODBCCAT_P(ID))");
    }
    void TearDown() override
    {
        // The flag keeps TearDown from running SQL on a handle whose connect failed.
        if (connected) {
            exec("DROP TABLE ODBCCAT_C", false);
            exec("DROP TABLE ODBCCAT_P", false);
            SQLDisconnect(dbc);
        }
        OdbcHandlesTest::TearDown();
    }

    // Runs one statement on its own handle. With `mustWork` false, errors are ignored, as needed
    // for drops of tables that may not exist.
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
        const SQLRETURN rc = call(st);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << DiagText(SQL_HANDLE_STMT, st);
        SQLSMALLINT cols = 0;
        SQLNumResultCols(st, &cols);
        while (out.size() < limit) {
            const SQLRETURN f = SQLFetch(st);
            if (f == SQL_NO_DATA)
                break;
            EXPECT_TRUE(SQL_SUCCEEDED(f)) << DiagText(SQL_HANDLE_STMT, st);
            if (!SQL_SUCCEEDED(f))
                break;
            std::vector<std::string> row;
            for (SQLSMALLINT c = 1; c <= cols; ++c) {
                char buf[512];
                SQLLEN ind = 0;
                const SQLRETURN g = SQLGetData(st, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buf, sizeof buf, &ind);
                EXPECT_TRUE(SQL_SUCCEEDED(g)) << "column " << c << ": " << DiagText(SQL_HANDLE_STMT, st);
                row.push_back(ind == SQL_NULL_DATA ? "NULL" : std::string(buf));
            }
            out.push_back(row);
        }
        SQLFreeHandle(SQL_HANDLE_STMT, st);
        return out;
    }

    // Joins column `c` (0-based, ODBC column c+1) of every row with commas, and writes "?" for a
    // row that is too short. For two rows whose third values are ODBCCAT_C and ODBCCAT_P,
    // col(rows, 2) gives "ODBCCAT_C,ODBCCAT_P".
    static std::string col(const Rows& rows, size_t c)
    {
        std::string out;
        for (size_t i = 0; i < rows.size(); ++i)
            out += (i ? "," : "") + (c < rows[i].size() ? rows[i][c] : "?");
        return out;
    }

    bool connected = false;
};

// Casts a literal to the SQLCHAR* type the ODBC calls take.
SQLCHAR* S(const char* s)
{
    return (SQLCHAR*)s;
}

TEST_F(OdbcCatalog, TablesColumnsAndKeys)
{
    Rows t =
        catalog([](SQLHSTMT st) { return SQLTables(st, nullptr, 0, nullptr, 0, S("ODBCCAT%"), SQL_NTS, nullptr, 0); });
    // SQLTables columns 2 and 3 are TABLE_NAME and TABLE_TYPE, and the rows come ordered by name.
    EXPECT_EQ(col(t, 2), "ODBCCAT_C,ODBCCAT_P");
    EXPECT_EQ(col(t, 3), "TABLE,TABLE");

    Rows c = catalog(
        [](SQLHSTMT st) { return SQLColumns(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0); });
    // SQLColumns columns 3, 4, 6 and 10 are COLUMN_NAME, DATA_TYPE (4 INTEGER, 12 VARCHAR),
    // COLUMN_SIZE and NULLABLE. ID is 0 because it is declared NOT NULL.
    EXPECT_EQ(col(c, 3), "ID,NAME");
    EXPECT_EQ(col(c, 4), "4,12");
    EXPECT_EQ(col(c, 6), "10,20");
    EXPECT_EQ(col(c, 10), "0,1");

    Rows pk = catalog([](SQLHSTMT st) { return SQLPrimaryKeys(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS); });
    ASSERT_EQ(pk.size(), 1u);
    // SQLPrimaryKeys columns 3, 4 and 5 are COLUMN_NAME, KEY_SEQ and PK_NAME.
    EXPECT_EQ(pk[0][3], "ID");
    EXPECT_EQ(pk[0][4], "1");
    EXPECT_EQ(pk[0][5], "ODBCCAT_PK");

    Rows fk = catalog([](SQLHSTMT st) {
        return SQLForeignKeys(st, nullptr, 0, nullptr, 0, S("ODBCCAT_P"), SQL_NTS, nullptr, 0, nullptr, 0, nullptr, 0);
    });
    ASSERT_EQ(fk.size(), 1u);
    // SQLForeignKeys columns 2/3 are the primary table and column, 6/7 the foreign table and
    // column, 11/12 FK_NAME/PK_NAME, and 13 DEFERRABILITY.
    EXPECT_EQ(fk[0][2] + "." + fk[0][3] + " <- " + fk[0][6] + "." + fk[0][7], "ODBCCAT_P.ID <- ODBCCAT_C.PID");
    EXPECT_EQ(fk[0][11] + "/" + fk[0][12], "ODBCCAT_FK/ODBCCAT_PK");
    EXPECT_EQ(fk[0][13], "NULL");

    Rows sx = catalog([](SQLHSTMT st) {
        return SQLStatistics(st, nullptr, 0, nullptr, 0, S("ODBCCAT_C"), SQL_NTS, SQL_INDEX_ALL, SQL_QUICK);
    });
    // SQLStatistics column 8 is COLUMN_NAME and column 3 is NON_UNIQUE. The expected rows are a
    // unique index on CID and a non-unique one on PID.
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
    EXPECT_EQ(col(schemas, 0).find("tavlordb"), std::string::npos) << "TABLE_CAT is NULL in the list of schemas";

    Rows varchar = catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_VARCHAR); });
    EXPECT_EQ(col(varchar, 0), "VARCHAR");
    EXPECT_GT(catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_ALL_TYPES); }).size(), 15u);

    Rows procs = catalog([](SQLHSTMT st) {
        // In the pattern "_" is a wildcard, so the loop checks that each returned PROCEDURE_NAME
        // really starts with the literal 13-character prefix.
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
    // -7, -4 and -1 are SQL_BIT, SQL_LONGVARBINARY and SQL_LONGVARCHAR. Column 13, SQL_DATA_TYPE,
    // must repeat the same codes.
    EXPECT_EQ(col(c, 4), "-7,-4,-1,4");
    EXPECT_EQ(col(c, 13), col(c, 4)) << "SQL_DATA_TYPE";

    std::string described;
    SQLHSTMT st = SQL_NULL_HSTMT;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
    EXPECT_TRUE(SQL_SUCCEEDED(SQLPrepare(st, S("SELECT * FROM ODBCCAT_TYPES"), SQL_NTS)))
        << DiagText(SQL_HANDLE_STMT, st);
    // The types SQLDescribeCol reports for the four columns, joined like `col`, must equal the
    // DATA_TYPE codes from the catalog.
    for (SQLUSMALLINT i = 1; i <= 4; ++i) {
        SQLCHAR name[64];
        SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        EXPECT_TRUE(
            SQL_SUCCEEDED(SQLDescribeCol(st, i, name, sizeof name, &nameLen, &type, &size, &digits, &nullable)))
            << DiagText(SQL_HANDLE_STMT, st);
        described += (i > 1 ? "," : "") + std::to_string(type);
    }
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    EXPECT_EQ(described, col(c, 4));

    Rows special = catalog([](SQLHSTMT st) {
        return SQLSpecialColumns(st, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, S("ODBCCAT_TYPES"), SQL_NTS,
                                 SQL_SCOPE_SESSION, SQL_NULLABLE);
    });
    // B is the primary key, so it is the best row identifier. SQLSpecialColumns columns 1 and 2
    // are COLUMN_NAME and DATA_TYPE.
    EXPECT_EQ(col(special, 1) + ":" + col(special, 2), "B:-7");

    Rows bit = catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_BIT); });
    EXPECT_EQ(col(bit, 0) + ":" + col(bit, 1) + ":" + col(bit, 15), "BOOLEAN:-7:-7");
    const std::string longBinary = col(catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_LONGVARBINARY); }), 0);
    EXPECT_NE(longBinary.find("BLOB"), std::string::npos) << longBinary;
    // Every type the server lists carries an ODBC code in both type columns,
    // and the list is ordered by DATA_TYPE.
    const std::string odbc = ",-7,-6,-5,-4,-3,-2,-1,1,2,3,4,5,6,7,8,9,12,91,92,93,";
    // Lower than every listed code, so the first row always passes the order check.
    int previous = -100;
    for (const auto& row : catalog([](SQLHSTMT st) { return SQLGetTypeInfo(st, SQL_ALL_TYPES); })) {
        EXPECT_NE(odbc.find("," + row[1] + ","), std::string::npos) << row[0] << " DATA_TYPE " << row[1];
        EXPECT_NE(odbc.find("," + row[15] + ","), std::string::npos) << row[0] << " SQL_DATA_TYPE " << row[15];
        EXPECT_LE(previous, std::stoi(row[1])) << row[0] << " out of order";
        previous = std::stoi(row[1]);
    }

    // A procedure parameter of type BOOLEAN.
    Rows params = catalog([](SQLHSTMT st) {
        return SQLProcedureColumns(st, nullptr, 0, S("SYSCS_UTIL"), SQL_NTS, S("SYSCS_REGISTER_TOOL"), SQL_NTS,
                                   S("register"), SQL_NTS);
    });
    // SQLProcedureColumns columns 5 and 14 are DATA_TYPE and SQL_DATA_TYPE.
    EXPECT_EQ(col(params, 5) + "/" + col(params, 14), "-7/-7");

    // TearDown drops only the two fixture tables, so this table is dropped here as well as before
    // creation.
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
    EXPECT_EQ(t.size(), 1u);
}

TEST_F(OdbcCatalog, ACatalogCallLeavesAManualTransactionOpen)
{
    // With autocommit off, the insert stays uncommitted while the catalog calls run.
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
    // The count goes through `catalog` only to read its single row as text.
    Rows left = catalog([](SQLHSTMT st) { return SQLExecDirect(st, S("SELECT COUNT(*) FROM ODBCCAT_P"), SQL_NTS); });
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0][0], "0") << "the insert was rolled back, not committed by the catalog calls";
    // Autocommit is restored before TearDown runs its drops.
    ASSERT_TRUE(SQL_SUCCEEDED(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_ON, 0)));
}

} // namespace
