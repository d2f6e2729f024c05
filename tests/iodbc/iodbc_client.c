/* An ODBC application built against iODBC's headers (SQLWCHAR is the 4-byte wchar_t) and linked with
 * libiodbc: it loads the driver through iODBC and checks, narrow and wide, what applications rely on.
 *
 *   iodbc_client DSN UID PWD "CONNECTION STRING WITHOUT CREDENTIALS"
 *
 * The private odbc.ini and odbcinst.ini come from ODBCINI and ODBCINSTINI. Prints one line per failed check
 * and exits 1 when any failed. */
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

/* Counts failed checks over the whole run; main's exit status is taken from it. */
static int failures = 0;

/* CHECK records the failure and carries on, so one run reports every failed check rather than only
   the first. */
#define CHECK(cond, ...)                                                                                    \
    do {                                                                                                    \
        if (!(cond)) {                                                                                      \
            ++failures;                                                                                     \
            fprintf(stderr, "FAILED %s:%d: ", __FILE__, __LINE__);                                          \
            fprintf(stderr, __VA_ARGS__);                                                                   \
            fputc('\n', stderr);                                                                            \
        }                                                                                                   \
    } while (0)

/* Records are read from 1 until a call returns anything but SQL_SUCCESS, so a truncated message
   (SQL_SUCCESS_WITH_INFO) also ends the list. */
static void print_diag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6], msg[1024];
    SQLINTEGER native;
    SQLSMALLINT len;
    for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, msg, sizeof msg, &len) == SQL_SUCCESS; ++i)
        fprintf(stderr, "  diagnostic %d: %s %s\n", i, state, msg);
}

/* The return code is evaluated once into rc_, so the wrapped call runs only once, and on failure
   the diagnostics of the same handle are printed. */
#define OK(rc, type, h, what)                                                                               \
    do {                                                                                                    \
        SQLRETURN rc_ = (rc);                                                                               \
        CHECK(SQL_SUCCEEDED(rc_), "%s returned %d", what, (int)rc_);                                      \
        if (!SQL_SUCCEEDED(rc_))                                                                            \
            print_diag(type, h);                                                                            \
    } while (0)

/* Text with a non-ASCII letter and a character outside the Basic Multilingual Plane. */
static const char* const NARROW = "Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80 x";
/* WIDE must be the same text as NARROW decoded from UTF-8, because every row, however it was
   inserted, is compared against both. */
static const wchar_t* const WIDE = L"Gr\u00FC\u00DFe \U0001F600 x";

/* Reads column `col` of the current row as wide text in pieces of `chars` characters. */
static void get_wide_in_pieces(SQLHSTMT st, SQLUSMALLINT col, size_t chars, wchar_t* out, size_t outChars)
{
    /* Each call is given room for chars wide characters plus the terminator, so chars must stay
       below 16 to fit piece; with chars = 2 a call returns at most two characters and
       SQL_SUCCESS_WITH_INFO says more remain. */
    size_t used = 0;
    out[0] = 0;
    /* guard caps the loop at 1000 calls should the value never report its last piece. */
    for (int guard = 0; guard < 1000; ++guard) {
        wchar_t piece[16];
        SQLLEN ind = 0;
        SQLRETURN rc = SQLGetData(st, col, SQL_C_WCHAR, piece, (SQLLEN)((chars + 1) * sizeof(wchar_t)), &ind);
        /* The loop ends on SQL_NO_DATA or on a call that returns SQL_SUCCESS, which carries the
           last piece. */
        if (rc == SQL_NO_DATA)
            break;
        CHECK(SQL_SUCCEEDED(rc), "SQLGetData(SQL_C_WCHAR) in pieces returned %d", (int)rc);
        if (!SQL_SUCCEEDED(rc)) {
            print_diag(SQL_HANDLE_STMT, st);
            break;
        }
        /* The indicator counts the remaining bytes, so it must be a multiple of sizeof(wchar_t), 4
           here; SQL_NO_TOTAL is also accepted. */
        CHECK(ind == SQL_NO_TOTAL || ind % (SQLLEN)sizeof(wchar_t) == 0, "length %ld is not whole characters",
              (long)ind);
        size_t n = wcslen(piece);
        CHECK(n <= chars, "a piece of %zu characters in a buffer of %zu", n, chars);
        /* A piece that would not fit in out together with the terminator is dropped whole, so a
           too-small out fails the later comparison instead of overflowing. */
        if (used + n < outChars) {
            wmemcpy(out + used, piece, n);
            used += n;
            out[used] = 0;
        }
        if (rc == SQL_SUCCESS)
            break;
    }
}

int main(int argc, char** argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s DSN UID PWD CONNECTION-STRING\n", argv[0]);
        return 2;
    }
    /* The UTF-8 locale governs how swprintf widens the narrow argv strings given to %s. */
    setlocale(LC_ALL, "C.UTF-8");
    const char *dsn = argv[1], *uid = argv[2], *pwd = argv[3], *connstr = argv[4];
    /* A wrong SQLWCHAR size is only recorded as a failure; the run continues. */
    CHECK(sizeof(SQLWCHAR) == 4, "built against headers with a %zu-byte SQLWCHAR", sizeof(SQLWCHAR));

    SQLHENV env;
    /* The results of allocating the environment and setting the ODBC 3 version are not checked. */
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0);

    /* Connect by DSN, narrow. */
    SQLHDBC byDsn;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &byDsn);
    OK(SQLConnect(byDsn, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)pwd, SQL_NTS), SQL_HANDLE_DBC,
       byDsn, "SQLConnect by DSN");
    SQLCHAR dbms[64] = "";
    SQLSMALLINT dbmsLen = 0;
    OK(SQLGetInfo(byDsn, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLen), SQL_HANDLE_DBC, byDsn, "SQLGetInfo");
    CHECK(strcmp((char*)dbms, "Corvane") == 0, "SQL_DBMS_NAME is '%s'", dbms);
    SQLDisconnect(byDsn);
    SQLFreeHandle(SQL_HANDLE_DBC, byDsn);

    /* Connect by connection string, wide; the completed string comes back in wide characters. */
    SQLHDBC dbc;
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    wchar_t in[1024], outConn[1024];
    /* The credentials are appended after the caller's string, which is why that argument is given
       without them. */
    swprintf(in, 1024, L"%s;UID=%s;PWD=%s", connstr, uid, pwd);
    SQLSMALLINT outLen = 0;
    OK(SQLDriverConnectW(dbc, NULL, (SQLWCHAR*)in, SQL_NTS, (SQLWCHAR*)outConn, 1024, &outLen,
                         SQL_DRIVER_NOPROMPT),
       SQL_HANDLE_DBC, dbc, "SQLDriverConnectW");
    /* The driver counts characters; iODBC 3.52 itself rewrites the length in bytes. */
    CHECK(wcsstr(outConn, L"URL=") != NULL &&
              ((size_t)outLen == wcslen(outConn) || (size_t)outLen == wcslen(outConn) * sizeof(SQLWCHAR)),
          "completed connection string '%ls' (length %d)", outConn, (int)outLen);

    SQLHSTMT st;
    SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st);
    /* This DROP may fail when the table does not exist yet, so its result is ignored. */
    SQLExecDirect(st, (SQLCHAR*)"DROP TABLE IODBC_T", SQL_NTS);
    OK(SQLExecDirectW(st, (SQLWCHAR*)L"CREATE TABLE IODBC_T (ID INT, TXT VARCHAR(100))", SQL_NTS), SQL_HANDLE_STMT, st,
       "CREATE TABLE");

    /* A statement with parameters: the same text bound narrow (UTF-8) and wide (wchar_t). */
    OK(SQLPrepare(st, (SQLCHAR*)"INSERT INTO IODBC_T VALUES (?, ?)", SQL_NTS), SQL_HANDLE_STMT, st, "SQLPrepare");
    SQLINTEGER id = 1;
    /* textInd = SQL_NTS has the driver take both bound texts' lengths from their terminators,
       narrow and wide. */
    SQLLEN idInd = 0, textInd = SQL_NTS;
    SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idInd);
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, (SQLPOINTER)NARROW, 0, &textInd);
    OK(SQLExecute(st), SQL_HANDLE_STMT, st, "insert narrow parameter");
    /* Only parameter 2 is rebound; parameter 1 stays bound to id, which now holds 2. */
    id = 2;
    SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 100, 0, (SQLPOINTER)WIDE, 0, &textInd);
    OK(SQLExecute(st), SQL_HANDLE_STMT, st, "insert wide parameter");
    /* SQL_RESET_PARAMS drops both bindings, so the direct statements that follow carry no
       parameters. */
    SQLFreeStmt(st, SQL_RESET_PARAMS);
    /* The text inside the SQL itself, wide. */
    wchar_t insert3[256];
    /* %ls in the wide format copies WIDE unchanged into the SQL literal. */
    swprintf(insert3, 256, L"INSERT INTO IODBC_T VALUES (3, '%ls')", WIDE);
    OK(SQLExecDirectW(st, (SQLWCHAR*)insert3, SQL_NTS), SQL_HANDLE_STMT, st, "insert wide literal");

    /* The text inside narrow SQL: iODBC widens it with the C library, in the application's (UTF-8) locale. */
    char insert4[256];
    snprintf(insert4, sizeof insert4, "INSERT INTO IODBC_T VALUES (4, '%s')", NARROW);
    OK(SQLExecDirect(st, (SQLCHAR*)insert4, SQL_NTS), SQL_HANDLE_STMT, st, "insert narrow literal");

    OK(SQLExecDirectW(st, (SQLWCHAR*)L"SELECT ID, TXT, TXT FROM IODBC_T ORDER BY ID", SQL_NTS), SQL_HANDLE_STMT, st,
       "SELECT");
    wchar_t colName[32] = L"";
    SQLSMALLINT nameLen = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    /* Column 2 is TXT; nameLen must count characters, so 3. */
    OK(SQLDescribeColW(st, 2, (SQLWCHAR*)colName, 32, &nameLen, &type, &size, &digits, &nullable), SQL_HANDLE_STMT,
       st, "SQLDescribeColW");
    CHECK(wcscmp(colName, L"TXT") == 0 && nameLen == 3, "column name '%ls' (%d)", colName, (int)nameLen);
    int rows = 0;
    /* Column 3 selects TXT again and is read narrow after column 2 was read wide in pieces, in
       increasing column order. */
    while (SQLFetch(st) == SQL_SUCCESS) {
        ++rows;
        wchar_t got[128];
        /* Pieces of two characters split the value over several calls, across the non-ASCII
           letters and the character outside the Basic Multilingual Plane. */
        get_wide_in_pieces(st, 2, 2, got, 128);
        CHECK(wcscmp(got, WIDE) == 0, "row %d read wide in pieces: '%ls'", rows, got);
        char narrow[128] = "";
        SQLLEN ind = 0;
        OK(SQLGetData(st, 3, SQL_C_CHAR, narrow, sizeof narrow, &ind), SQL_HANDLE_STMT, st, "SQLGetData narrow");
        /* The narrow indicator must equal the UTF-8 byte length of NARROW. */
        CHECK(strcmp(narrow, NARROW) == 0 && ind == (SQLLEN)strlen(NARROW), "row %d read narrow: '%s' (%ld)", rows,
              narrow, (long)ind);
    }
    CHECK(rows == 4, "%d rows", rows);
    SQLCloseCursor(st);

    /* A whole wide value with its length in bytes of wchar_t; a bound buffer too small is cut at a character. */
    OK(SQLExecDirect(st, (SQLCHAR*)"SELECT TXT FROM IODBC_T WHERE ID = 2", SQL_NTS), SQL_HANDLE_STMT, st, "SELECT 2");
    /* small holds 5 wide characters: room for 4 and the terminator. */
    wchar_t small[5];
    SQLLEN smallInd = 0;
    SQLBindCol(st, 1, SQL_C_WCHAR, small, sizeof small, &smallInd);
    SQLRETURN rc = SQLFetch(st);
    /* WIDE is 9 characters, so the expected indicator is 36 bytes while small keeps only the first
       four characters. */
    CHECK(rc == SQL_SUCCESS_WITH_INFO, "fetch into a short wide buffer returned %d", (int)rc);
    CHECK(smallInd == (SQLLEN)(wcslen(WIDE) * sizeof(wchar_t)), "wide length %ld", (long)smallInd);
    CHECK(wcsncmp(small, WIDE, 4) == 0 && small[4] == 0, "short wide buffer holds '%ls'", small);
    SQLCloseCursor(st);
    /* SQL_UNBIND releases the binding to small before the statement is reused for the catalog
       call. */
    SQLFreeStmt(st, SQL_UNBIND);

    /* A catalog call, wide: the table is found by its name. */
    OK(SQLTablesW(st, NULL, 0, NULL, 0, (SQLWCHAR*)L"IODBC_T", SQL_NTS, NULL, 0), SQL_HANDLE_STMT, st, "SQLTablesW");
    rows = 0;
    while (SQLFetch(st) == SQL_SUCCESS) {
        wchar_t name[64] = L"";
        SQLLEN ind = 0;
        /* Column 3 of the SQLTables result is the table name; its return code is not checked, and
           a failed read leaves name empty so the comparison fails. */
        SQLGetData(st, 3, SQL_C_WCHAR, name, sizeof name, &ind);
        CHECK(wcscmp(name, L"IODBC_T") == 0, "SQLTables row names '%ls'", name);
        ++rows;
    }
    CHECK(rows == 1, "SQLTablesW found %d rows", rows);
    SQLCloseCursor(st);

    /* A failure's diagnostics, wide and narrow. */
    rc = SQLExecDirectW(st, (SQLWCHAR*)L"SELECT * FROM IODBC_NO_SUCH_TABLE", SQL_NTS);
    CHECK(rc == SQL_ERROR, "a missing table gave %d", (int)rc);
    wchar_t wstate[6] = L"", wmsg[512] = L"";
    SQLINTEGER native = 0;
    SQLSMALLINT msgLen = 0;
    OK(SQLGetDiagRecW(SQL_HANDLE_STMT, st, 1, (SQLWCHAR*)wstate, &native, (SQLWCHAR*)wmsg, 512, &msgLen),
       SQL_HANDLE_STMT, st, "SQLGetDiagRecW");
    /* The wide SQLSTATE buffer holds exactly 5 characters and the terminator. */
    CHECK(wcscmp(wstate, L"42X05") == 0, "wide SQLSTATE '%ls'", wstate);
    /* msgLen must count wide characters, not bytes. */
    CHECK(wcsstr(wmsg, L"[Corvane][Tavlor]") != NULL && wcsstr(wmsg, L"IODBC_NO_SUCH_TABLE") != NULL &&
              (size_t)msgLen == wcslen(wmsg),
          "wide message '%ls' (%d)", wmsg, (int)msgLen);
    SQLCHAR state[6] = "", msg[512] = "";
    /* The same first record is read again narrow; reading a diagnostic does not remove it. */
    OK(SQLGetDiagRec(SQL_HANDLE_STMT, st, 1, state, &native, msg, sizeof msg, &msgLen), SQL_HANDLE_STMT, st,
       "SQLGetDiagRec");
    CHECK(strcmp((char*)state, "42X05") == 0 && strstr((char*)msg, "IODBC_NO_SUCH_TABLE") != NULL,
          "narrow diagnostic %s '%s'", state, msg);

    SQLExecDirect(st, (SQLCHAR*)"DROP TABLE IODBC_T", SQL_NTS);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);

    /* A refused login reports the driver's text, not its message key. */
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    /* The same DSN and user with a wrong password must fail with SQLSTATE 28000. */
    rc = SQLConnect(dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)uid, SQL_NTS, (SQLCHAR*)"not-the-password", SQL_NTS);
    CHECK(rc == SQL_ERROR, "a wrong password gave %d", (int)rc);
    OK(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, msg, sizeof msg, &msgLen), SQL_HANDLE_DBC, dbc,
       "SQLGetDiagRec after login");
    CHECK(strcmp((char*)state, "28000") == 0 && strstr((char*)msg, "AuthorizationFailed") == NULL,
          "login diagnostic %s '%s'", state, msg);
    /* The connection never opened, so the handle is freed without SQLDisconnect. */
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);

    if (failures)
        fprintf(stderr, "%d checks failed\n", failures);
    else
        printf("iodbc_client: all checks passed\n");
    /* Returns 1 when any check failed; the usage branch returns 2 for too few arguments. */
    return failures ? 1 : 0;
}
