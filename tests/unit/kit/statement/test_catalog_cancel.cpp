// Catalog functions over the driver's metadata sources, and SQLCancel from a
// second thread.
#include "StmtToy.h"

#include <thread>

using namespace StmtToy;
using namespace Simba::DSI;

namespace {

// Adds nothing to Fixture and groups the catalog tests under their own suite name.
class KitCatalog : public Fixture {};

// Each case sends SQLTables one mix of arguments and checks which metadata table id and which
// restriction map reached the log. A null argument leaves its tag out of the map, while an empty
// string puts an empty restriction in it.
TEST_F(KitCatalog, TablesPicksTheSourceFromItsArguments)
{
    struct Case {
        const char *cat, *schem, *table, *type;
        DSIMetadataTableID id;
        std::map<DSIOutputMetadataColumnTag, std::string> restrictions;
    };
    // The first and fourth cases show that null and empty are not interchangeable. Catalog "%"
    // with empty schema and table and a null type selects DSI_CATALOGONLY_METADATA with three
    // restrictions. The same "%" with schema and table null selects DSI_TABLES_METADATA with only
    // the catalog restriction.
    const Case cases[] = {
        {"%", "", "", nullptr, DSI_CATALOGONLY_METADATA,
         {{DSI_CATALOG_NAME_COLUMN_TAG, "%"}, {DSI_SCHEMA_NAME_COLUMN_TAG, ""}, {DSI_TABLE_NAME_COLUMN_TAG, ""}}},
        {"", "%", "", nullptr, DSI_SCHEMAONLY_METADATA,
         {{DSI_CATALOG_NAME_COLUMN_TAG, ""}, {DSI_SCHEMA_NAME_COLUMN_TAG, "%"}, {DSI_TABLE_NAME_COLUMN_TAG, ""}}},
        {"", "", "", "%", DSI_TABLETYPEONLY_METADATA,
         {{DSI_CATALOG_NAME_COLUMN_TAG, ""}, {DSI_SCHEMA_NAME_COLUMN_TAG, ""}, {DSI_TABLE_NAME_COLUMN_TAG, ""},
          {DSI_TABLE_TYPE_COLUMN_TAG, "%"}}},
        {"%", nullptr, nullptr, nullptr, DSI_TABLES_METADATA, {{DSI_CATALOG_NAME_COLUMN_TAG, "%"}}},
        {nullptr, "APP", "T%", "TABLE", DSI_TABLES_METADATA,
         {{DSI_SCHEMA_NAME_COLUMN_TAG, "APP"}, {DSI_TABLE_NAME_COLUMN_TAG, "T%"}, {DSI_TABLE_TYPE_COLUMN_TAG, "TABLE"}}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(SQL_SUCCESS, SQLTables(stmt, (SQLCHAR*)c.cat, SQL_NTS, (SQLCHAR*)c.schem, SQL_NTS, (SQLCHAR*)c.table,
                                         SQL_NTS, (SQLCHAR*)c.type, SQL_NTS));
        EXPECT_EQ(c.id, TheLog().lastTableId);
        EXPECT_EQ(c.restrictions, TheLog().lastRestrictions);
        SQLSMALLINT cols = 0;
        ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
        // Every case expects five result columns and a result that is empty from the first fetch.
        EXPECT_EQ(5, cols);
        EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
        // The cursor must be closed before the next case. A catalog call on a statement whose
        // cursor is open fails with 24000, as the SQLGetTypeInfo check in the argument test shows.
        ASSERT_EQ(SQL_SUCCESS, SQLCloseCursor(stmt));
    }
}

TEST_F(KitCatalog, ColumnsServesTheOdbcColumnsByTag)
{
    // This pushes a single catalog row keyed by column tag. No value is given for the catalog
    // name, and column 1 of the fetched row comes back as SQL_NULL_DATA.
    TheLog().catalogRows.push_back({{DSI_TABLE_NAME_COLUMN_TAG, Text("T\xC3\xA9")},
                                    {DSI_COLUMN_NAME_COLUMN_TAG, Text("ID")},
                                    {DSI_DATA_TYPE_COLUMN_TAG, I16(SQL_INTEGER)},
                                    {DSI_COLUMN_SIZE_COLUMN_TAG, I32(10)},
                                    {DSI_ORDINAL_POSITION_COLUMN_TAG, I32(1)}});
    // The UTF-16 name passed to the wide entry point reaches the restriction map as the UTF-8
    // bytes "T\xC3\xA9". The same bytes come back from SQLGetData as SQL_C_CHAR.
    ASSERT_EQ(SQL_SUCCESS, SQLColumnsW(stmt, nullptr, 0, nullptr, 0, (SQLWCHAR*)u"T\u00e9", SQL_NTS, nullptr, 0));
    EXPECT_EQ(DSI_COLUMNS_METADATA, TheLog().lastTableId);
    EXPECT_EQ("T\xC3\xA9", TheLog().lastRestrictions[DSI_TABLE_NAME_COLUMN_TAG]);

    const char* names[] = {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                           "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS", "NUM_PREC_RADIX", "NULLABLE", "REMARKS",
                           "COLUMN_DEF", "SQL_DATA_TYPE", "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION",
                           "IS_NULLABLE"};
    SQLSMALLINT cols = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
    ASSERT_EQ(18, cols);
    // This checks that the 18 result columns carry the ODBC 3 names in order. It reads them into a
    // 64-byte name buffer.
    for (SQLUSMALLINT i = 1; i <= 18; ++i) {
        SQLCHAR name[64];
        SQLSMALLINT type;
        ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(stmt, i, name, sizeof name, nullptr, &type, nullptr, nullptr, nullptr));
        EXPECT_STREQ(names[i - 1], reinterpret_cast<char*>(name));
    }

    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    char text[16];
    SQLLEN ind;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 1, SQL_C_CHAR, text, sizeof text, &ind));
    EXPECT_EQ(SQL_NULL_DATA, ind);
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 3, SQL_C_CHAR, text, sizeof text, &ind));
    EXPECT_STREQ("T\xC3\xA9", text);
    SQLSMALLINT type = 0;
    // Fixed-size C types take their size from the type itself, so a buffer length of 0 is enough
    // here and for the SQL_C_SLONG read below.
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 5, SQL_C_SSHORT, &type, 0, &ind));
    EXPECT_EQ(SQL_INTEGER, type);
    SQLINTEGER position = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetData(stmt, 17, SQL_C_SLONG, &position, 0, &ind));
    EXPECT_EQ(1, position);
    // Only one row was pushed, so the second fetch finds no data.
    EXPECT_EQ(SQL_NO_DATA, SQLFetch(stmt));
}

// Bad arguments are rejected with their own states. An identifier type of 99 gives HY097, a unique
// option of 7 gives HY100, and a null table name for SQLPrimaryKeys gives HY009. The calls that
// succeed then show numeric arguments arriving in the restrictions as decimal text.
TEST_F(KitCatalog, ArgumentsAreCheckedAndNumbersPassedAsText)
{
    EXPECT_EQ(SQL_ERROR, SQLSpecialColumns(stmt, 99, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, SQL_SCOPE_CURROW,
                                           SQL_NULLABLE));
    EXPECT_EQ("HY097", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLStatistics(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, 7, SQL_QUICK));
    EXPECT_EQ("HY100", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLPrimaryKeys(stmt, nullptr, 0, nullptr, 0, nullptr, 0));
    EXPECT_EQ("HY009", StmtState());

    ASSERT_EQ(SQL_SUCCESS, SQLSpecialColumns(stmt, SQL_BEST_ROWID, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS,
                                             SQL_SCOPE_SESSION, SQL_NO_NULLS));
    EXPECT_EQ(DSI_SPECIAL_COLUMNS_METADATA, TheLog().lastTableId);
    // SQL_BEST_ROWID, SQL_SCOPE_SESSION and SQL_NO_NULLS are 1, 2 and 0 in the ODBC headers. They
    // appear in the restrictions as "1", "2" and "0".
    EXPECT_EQ("1", TheLog().lastRestrictions[DSI_IDENTIFIER_TYPE_TAG]);
    EXPECT_EQ("2", TheLog().lastRestrictions[DSI_SCOPE_COLUMN_TAG]);
    EXPECT_EQ("0", TheLog().lastRestrictions[DSI_NULLABLE_TAG]);
    EXPECT_EQ(SQL_ERROR, SQLGetTypeInfo(stmt, SQL_ALL_TYPES)); // a cursor is open
    EXPECT_EQ("24000", StmtState());
    // Closing the cursor here is what lets the second SQLGetTypeInfo below succeed.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));

    ASSERT_EQ(SQL_SUCCESS, SQLGetTypeInfo(stmt, SQL_ALL_TYPES));
    EXPECT_EQ(DSI_TYPE_INFO_METADATA, TheLog().lastTableId);
    // SQL_ALL_TYPES, which is 0, is passed as the data type restriction "0". The type info result
    // then has 19 columns.
    EXPECT_EQ("0", TheLog().lastRestrictions[DSI_DATA_TYPE_COLUMN_TAG]);
    SQLSMALLINT cols = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumResultCols(stmt, &cols));
    EXPECT_EQ(19, cols);
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));

    // Only the primary and foreign table names are given. Each must land under its own tag, not be
    // confused with the other.
    ASSERT_EQ(SQL_SUCCESS, SQLForeignKeys(stmt, nullptr, 0, nullptr, 0, (SQLCHAR*)"P", SQL_NTS, nullptr, 0, nullptr,
                                          0, (SQLCHAR*)"F", SQL_NTS));
    EXPECT_EQ("P", TheLog().lastRestrictions[DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG]);
    EXPECT_EQ("F", TheLog().lastRestrictions[DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG]);
}

// This builds a separate environment whose ODBC version is set to 2 before its connection is
// allocated, as ODBC requires. SQLColumns on it must report ODBC 2 names for the first ten columns
// instead of the ODBC 3 ones.
TEST_F(KitCatalog, AnOdbc2ApplicationGetsTheOdbc2ColumnNames)
{
    SQLHENV env2;
    SQLHDBC dbc2;
    SQLHSTMT s2;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env2));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env2, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC2, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env2, &dbc2));
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc2, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, nullptr, 0,
                                            nullptr, SQL_DRIVER_NOPROMPT));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc2, &s2));
    ASSERT_EQ(SQL_SUCCESS, SQLColumns(s2, nullptr, 0, nullptr, 0, (SQLCHAR*)"T", SQL_NTS, nullptr, 0));
    const char* expected[] = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME", "DATA_TYPE",
                              "TYPE_NAME", "PRECISION", "LENGTH", "SCALE", "RADIX"};
    for (SQLUSMALLINT i = 1; i <= 10; ++i) {
        SQLCHAR name[64];
        ASSERT_EQ(SQL_SUCCESS, SQLDescribeCol(s2, i, name, sizeof name, nullptr, nullptr, nullptr, nullptr, nullptr));
        EXPECT_STREQ(expected[i - 1], reinterpret_cast<char*>(name));
    }
    // Handles are released child first: statement, then disconnect, then connection, then
    // environment.
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, s2));
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc2));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env2));
}

class KitCancel : public Fixture {};

// SQLCancel on an idle statement succeeds and changes nothing. From a second thread it ends the
// blocked "slow" execution with HY008, and the next execution is not affected.
TEST_F(KitCancel, CancelFromAnotherThreadStopsTheExecutionInProgressOnly)
{
    On("slow").blockUntilCancel = true;
    On("select a").results.push_back(Result{{Column{"A", SQL_INTEGER}}, {{I32(1)}}});

    // Idle: nothing to cancel.
    EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));

    SQLRETURN cancelRc = SQL_ERROR;
    // The canceller spins until the log reports that an execution is running. Without that wait,
    // SQLCancel could arrive while the statement is still idle, which is the no-effect case
    // checked just above.
    std::thread canceller([&] {
        while (!TheLog().executing)
            std::this_thread::yield();
        cancelRc = SQLCancel(stmt);
    });
    // cancelRc is written by the canceller and read only after join(), which orders the two
    // threads' access to it.
    const SQLRETURN rc = Exec("slow");
    canceller.join();
    EXPECT_EQ(SQL_SUCCESS, cancelRc);
    EXPECT_EQ(SQL_ERROR, rc);
    EXPECT_EQ("HY008", StmtState());

    // The next execution runs normally.
    ASSERT_EQ(SQL_SUCCESS, Exec("select a"));
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    // Two executions ran, and at least two ClearCancel entries must be logged. That is how the
    // test checks that the cancel state was reset before "select a" ran.
    EXPECT_GE(TheLog().Count("ClearCancel"), 2);
}

TEST_F(KitCancel, CancelAndDisconnectFromAnotherThreadEndAFetchWaitingForRows)
{
    // A fetch blocked in the driver waiting for rows returns once cancelled:
    // by SQLCancel, and by SQLDisconnect, which then frees the statement only
    // after the fetch has left it.
    for (bool disconnect : {false, true}) {
        SCOPED_TRACE(disconnect ? "SQLDisconnect" : "SQLCancel");
        // This clears the cancelled flag left by the previous pass so each mode starts fresh.
        TheLog().cancelled = false;
        Result r{{Column{"A", SQL_INTEGER}}, {{I32(1)}, {I32(2)}}};
        // With blockMoveAt at 1, the main thread's first SQLFetch returns row 1. The fetcher
        // thread's fetch of row 2 is the one that blocks in the driver.
        r.blockMoveAt = 1;
        On("select rows").results = {r};
        ASSERT_EQ(SQL_SUCCESS, Exec("select rows"));
        ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
        SQLRETURN fetchRc = SQL_SUCCESS;
        std::string fetchState;
        std::thread fetcher([&] {
            fetchRc = SQLFetch(stmt);
            // The state is read on the fetcher thread straight after the call, while the handle
            // still exists. In the disconnect pass the main thread frees it.
            fetchState = StmtState();
        });
        // The main thread waits until the log shows the move is blocked, so the cancel or
        // disconnect hits a fetch that is already inside the driver.
        while (!TheLog().moveBlocked)
            std::this_thread::yield();
        if (disconnect) {
            EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
            fetcher.join();
            // Nulling the handle keeps anything later from using the freed statement. The
            // reconnect and new statement below leave the fixture with a live connection and
            // statement.
            stmt = SQL_NULL_HSTMT; // freed by the disconnect
            EXPECT_EQ(SQL_ERROR, fetchRc);
            EXPECT_EQ("HY008", fetchState);
            ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, nullptr, 0,
                                                    nullptr, SQL_DRIVER_NOPROMPT));
            ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
        } else {
            EXPECT_EQ(SQL_SUCCESS, SQLCancel(stmt));
            fetcher.join();
            EXPECT_EQ(SQL_ERROR, fetchRc);
            EXPECT_EQ("HY008", fetchState);
            // This closes the cursor left by the cancelled fetch, so the statement is ready to
            // execute again.
            EXPECT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_CLOSE));
        }
    }
}

TEST_F(KitCancel, AQueryTimeoutCancelsTheExecutionWithHYT00)
{
    On("slow").blockUntilCancel = true;
    On("select a").results.push_back(Result{{Column{"A", SQL_INTEGER}}, {{I32(1)}}});
    // The query timeout is in seconds. "slow" blocks until cancelled, so after 1 second the
    // timeout cancels it, and the error is HYT00 rather than the HY008 of an explicit SQLCancel.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_QUERY_TIMEOUT, (SQLPOINTER)1, 0));
    EXPECT_EQ(SQL_ERROR, Exec("slow"));
    EXPECT_EQ("HYT00", StmtState());
    ASSERT_EQ(SQL_SUCCESS, Exec("select a")); // an execution within the timeout is left alone
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt));
}

} // namespace
