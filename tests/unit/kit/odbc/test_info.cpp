// SQLGetInfo widths and values, output truncation, SQLGetFunctions against the
// exported functions, and connection attributes.
#include "KitOdbcFixture.h"

#include "kit/odbc/ExportedFunctions.h"

#include <cstring>
#include <set>

using namespace KitTest;

// Checks the answers the kit gives through SQLGetInfo, SQLGetFunctions, the connection attribute
// calls and SQLNativeSql on a connection to the toy driver. Integer info types must come back in
// the width ODBC defines for each type, whatever width the driver stores. Text answers follow the
// truncation rule: cut to fit the buffer, SQL_SUCCESS_WITH_INFO with 01004, and the full length
// reported, in bytes for the wide info and attribute forms. The function bitmap is compared id by
// id with a list of exported entry points whose addresses are taken, and with the size of the
// kit's own id table. Connection attributes are set and read back before connecting, then tried
// again after Connect.
TEST_F(KitOdbc, InfoAnswersInTheInfoTypesOwnWidth)
{
    Connect();
    // Str answers are compared as text. U16 and U32 give the number of bytes the value must
    // occupy, which the loop checks by reading exactly that width.
    enum Kind { Str, U16, U32 };
    struct Case {
        SQLUSMALLINT info;
        Kind kind;
        SQLUINTEGER number;
        const char* text;
    } cases[] = {
        {SQL_DBMS_NAME, Str, 0, "Corvane"},
        {SQL_IDENTIFIER_QUOTE_CHAR, Str, 0, "\""},
        {SQL_SEARCH_PATTERN_ESCAPE, Str, 0, ""},
        {SQL_USER_NAME, Str, 0, "me"},
        {SQL_DATABASE_NAME, Str, 0, "tavlordb"},
        {SQL_DRIVER_ODBC_VER, Str, 0, "03.80"},
        {SQL_PROCEDURES, Str, 0, "N"},
        // Stored as UInt32, answered as SQLUSMALLINT; stored as UInt16, answered as SQLUINTEGER.
        {SQL_MAX_TABLE_NAME_LEN, U16, 128, nullptr},
        {SQL_MAX_ROW_SIZE, U32, 32677, nullptr},
        {SQL_MAX_COLUMNS_IN_GROUP_BY, U16, 32677, nullptr},
        {SQL_MAX_CHAR_LITERAL_LEN, U32, 32672, nullptr},
        {SQL_SQL92_GRANT, U32, 0x1F70, nullptr},
        {SQL_TXN_CAPABLE, U16, SQL_TC_ALL, nullptr},
        {SQL_IDENTIFIER_CASE, U16, SQL_IC_UPPER, nullptr},
        {SQL_CURSOR_COMMIT_BEHAVIOR, U16, SQL_CB_CLOSE, nullptr},
        {SQL_DEFAULT_TXN_ISOLATION, U32, SQL_TXN_READ_COMMITTED, nullptr},
        {SQL_GETDATA_EXTENSIONS, U32, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND, nullptr},
    };
    for (const Case& c : cases) {
        unsigned char buf[64];
        // Filling with 0xAB marks the bytes the driver did not write, so the byte just past the
        // value's width must still hold 0xAB.
        std::memset(buf, 0xAB, sizeof buf);
        SQLSMALLINT len = -1;
        ASSERT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, c.info, buf, sizeof buf, &len)) << c.info;
        if (c.kind == Str) {
            EXPECT_STREQ(c.text, reinterpret_cast<char*>(buf)) << c.info;
            // For text, len counts the characters without the terminator, so an empty answer gives
            // 0.
            EXPECT_EQ((SQLSMALLINT)std::strlen(c.text), len) << c.info;
        } else if (c.kind == U16) {
            SQLUSMALLINT v;
            // memcpy reads the value from the byte buffer without an aligned or type-punned
            // access.
            std::memcpy(&v, buf, sizeof v);
            EXPECT_EQ(c.number, v) << c.info;
            EXPECT_EQ((SQLSMALLINT)sizeof v, len) << c.info;
            EXPECT_EQ(0xAB, buf[sizeof v]) << c.info << ": wrote past the type's width";
        } else {
            SQLUINTEGER v;
            std::memcpy(&v, buf, sizeof v);
            EXPECT_EQ(c.number, v) << c.info;
            EXPECT_EQ((SQLSMALLINT)sizeof v, len) << c.info;
            EXPECT_EQ(0xAB, buf[sizeof v]) << c.info << ": wrote past the type's width";
        }
    }
}

TEST_F(KitOdbc, InfoTextIsCutWithTheFullLengthReturned)
{
    Connect();
    char narrow[4];
    SQLSMALLINT len = 0;
    // A 4-byte buffer holds 3 characters plus the terminator, so the 7-character DBMS name is cut
    // to three while len still says 7.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(dbc, SQL_DBMS_NAME, narrow, sizeof narrow, &len));
    EXPECT_EQ("01004", DbcState());
    EXPECT_STREQ("Cor", narrow);
    EXPECT_EQ(7, len);

    // Wide: the buffer length and the answer count bytes.
    SQLWCHAR wide[4];
    // sizeof wide is 8 bytes, room for 3 UTF-16 units and a terminator. The full length comes back
    // as 7 × 2 = 14 bytes.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfoW(dbc, SQL_DBMS_NAME, wide, sizeof wide, &len));
    EXPECT_EQ(14, len);
    EXPECT_EQ(u"Cor", std::u16string(reinterpret_cast<char16_t*>(wide)));
    SQLWCHAR whole[16];
    // 16 units are 32 bytes, enough for the 7 units and the terminator, so the call succeeds
    // without a warning.
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfoW(dbc, SQL_DBMS_NAME, whole, sizeof whole, &len));
    EXPECT_EQ(u"Corvane", std::u16string(reinterpret_cast<char16_t*>(whole)));

    // No buffer: only the length.
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DBMS_NAME, nullptr, 0, &len));
    EXPECT_EQ(7, len);

    struct Case {
        SQLUSMALLINT info;
        SQLSMALLINT bufferLength;
        const char* state;
    } bad[] = {{9999, 16, "HY096"}, {SQL_DBMS_NAME, -1, "HY090"}};
    for (const Case& c : bad) {
        EXPECT_EQ(SQL_ERROR, SQLGetInfo(dbc, c.info, narrow, c.bufferLength, &len)) << c.info;
        EXPECT_EQ(c.state, DbcState()) << c.info;
    }
}

TEST_F(KitOdbc, FunctionsReportedAreExactlyTheExportedOnes)
{
    // Taking each function's address makes the link fail if one is not defined.
    const std::pair<SQLUSMALLINT, void*> exported[] = {
        {SQL_API_SQLALLOCHANDLE, (void*)&SQLAllocHandle}, {SQL_API_SQLFREEHANDLE, (void*)&SQLFreeHandle},
        {SQL_API_SQLSETENVATTR, (void*)&SQLSetEnvAttr}, {SQL_API_SQLGETENVATTR, (void*)&SQLGetEnvAttr},
        {SQL_API_SQLCONNECT, (void*)&SQLConnectW}, {SQL_API_SQLDRIVERCONNECT, (void*)&SQLDriverConnectW},
        {SQL_API_SQLDISCONNECT, (void*)&SQLDisconnect}, {SQL_API_SQLGETINFO, (void*)&SQLGetInfoW},
        {SQL_API_SQLGETFUNCTIONS, (void*)&SQLGetFunctions}, {SQL_API_SQLSETCONNECTATTR, (void*)&SQLSetConnectAttrW},
        {SQL_API_SQLGETCONNECTATTR, (void*)&SQLGetConnectAttrW}, {SQL_API_SQLENDTRAN, (void*)&SQLEndTran},
        {SQL_API_SQLGETDIAGREC, (void*)&SQLGetDiagRecW}, {SQL_API_SQLGETDIAGFIELD, (void*)&SQLGetDiagFieldW},
        {SQL_API_SQLNATIVESQL, (void*)&SQLNativeSqlW}, {SQL_API_SQLBINDCOL, (void*)&SQLBindCol},
        {SQL_API_SQLBINDPARAMETER, (void*)&SQLBindParameter}, {SQL_API_SQLCANCEL, (void*)&SQLCancel},
        {SQL_API_SQLCLOSECURSOR, (void*)&SQLCloseCursor}, {SQL_API_SQLCOLATTRIBUTE, (void*)&SQLColAttributeW},
        {SQL_API_SQLCOLUMNS, (void*)&SQLColumnsW}, {SQL_API_SQLCOLUMNPRIVILEGES, (void*)&SQLColumnPrivilegesW},
        {SQL_API_SQLDESCRIBECOL, (void*)&SQLDescribeColW}, {SQL_API_SQLDESCRIBEPARAM, (void*)&SQLDescribeParam},
        {SQL_API_SQLEXECDIRECT, (void*)&SQLExecDirectW}, {SQL_API_SQLEXECUTE, (void*)&SQLExecute},
        {SQL_API_SQLFETCH, (void*)&SQLFetch}, {SQL_API_SQLFETCHSCROLL, (void*)&SQLFetchScroll},
        {SQL_API_SQLFOREIGNKEYS, (void*)&SQLForeignKeysW}, {SQL_API_SQLFREESTMT, (void*)&SQLFreeStmt},
        {SQL_API_SQLGETCURSORNAME, (void*)&SQLGetCursorNameW}, {SQL_API_SQLGETDATA, (void*)&SQLGetData},
        {SQL_API_SQLGETSTMTATTR, (void*)&SQLGetStmtAttrW}, {SQL_API_SQLGETTYPEINFO, (void*)&SQLGetTypeInfoW},
        {SQL_API_SQLMORERESULTS, (void*)&SQLMoreResults}, {SQL_API_SQLNUMPARAMS, (void*)&SQLNumParams},
        {SQL_API_SQLNUMRESULTCOLS, (void*)&SQLNumResultCols}, {SQL_API_SQLPARAMDATA, (void*)&SQLParamData},
        {SQL_API_SQLPREPARE, (void*)&SQLPrepareW}, {SQL_API_SQLPRIMARYKEYS, (void*)&SQLPrimaryKeysW},
        {SQL_API_SQLPROCEDURECOLUMNS, (void*)&SQLProcedureColumnsW}, {SQL_API_SQLPROCEDURES, (void*)&SQLProceduresW},
        {SQL_API_SQLPUTDATA, (void*)&SQLPutData}, {SQL_API_SQLROWCOUNT, (void*)&SQLRowCount},
        {SQL_API_SQLSETCURSORNAME, (void*)&SQLSetCursorNameW}, {SQL_API_SQLSETSTMTATTR, (void*)&SQLSetStmtAttrW},
        {SQL_API_SQLSPECIALCOLUMNS, (void*)&SQLSpecialColumnsW}, {SQL_API_SQLSTATISTICS, (void*)&SQLStatisticsW},
        {SQL_API_SQLTABLEPRIVILEGES, (void*)&SQLTablePrivilegesW}, {SQL_API_SQLTABLES, (void*)&SQLTablesW},
        {SQL_API_SQLGETDESCFIELD, (void*)&SQLGetDescFieldW}, {SQL_API_SQLSETDESCFIELD, (void*)&SQLSetDescFieldW},
        {SQL_API_SQLGETDESCREC, (void*)&SQLGetDescRecW}, {SQL_API_SQLSETDESCREC, (void*)&SQLSetDescRec},
        {SQL_API_SQLCOPYDESC, (void*)&SQLCopyDesc}, {SQL_API_SQLEXTENDEDFETCH, (void*)&SQLExtendedFetch},
    };
    // ids collects the listed function ids. A duplicate entry would make the set smaller and fail
    // the size check against the kit's table below.
    std::set<SQLUSMALLINT> ids;
    for (const auto& e : exported) {
        ASSERT_NE(nullptr, e.second);
        ids.insert(e.first);
    }

    // This form fills SQL_API_ODBC3_ALL_FUNCTIONS_SIZE 16-bit words, which SQL_FUNC_EXISTS reads
    // as one bit per function id.
    SQLUSMALLINT bitmap[SQL_API_ODBC3_ALL_FUNCTIONS_SIZE];
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, SQL_API_ODBC3_ALL_FUNCTIONS, bitmap));
    // Every id from 1 to 1199 must appear in the bitmap exactly when it is in the exported list.
    // The single-id query must agree with the bitmap; single starts at 99 so that an unwritten
    // value fails.
    for (SQLUSMALLINT id = 1; id < 1200; ++id) {
        if (id == SQL_API_ODBC3_ALL_FUNCTIONS)
            continue; // asks for the whole bitmap
        const bool inBitmap = SQL_FUNC_EXISTS(bitmap, id) == SQL_TRUE;
        SQLUSMALLINT single = 99;
        ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, id, &single));
        EXPECT_EQ(ids.count(id) == 1, inBitmap) << id;
        EXPECT_EQ(inBitmap ? SQL_TRUE : SQL_FALSE, single) << id;
    }
    // The kit's own id table must have as many entries as the distinct ids here, so an export
    // added on only one side fails this test.
    EXPECT_EQ(ids.size(), std::size(Simba::ODBC::kExportedFunctionIds));

    // The ODBC 2 form: one SQLUSMALLINT per id below 100.
    SQLUSMALLINT odbc2[100];
    ASSERT_EQ(SQL_SUCCESS, SQLGetFunctions(dbc, SQL_API_ALL_FUNCTIONS, odbc2));
    EXPECT_EQ(SQL_TRUE, odbc2[SQL_API_SQLTABLES]);
    // SQLBrowseConnect is not among the exports, so its flag is SQL_FALSE.
    EXPECT_EQ(SQL_FALSE, odbc2[SQL_API_SQLBROWSECONNECT]);
}

TEST_F(KitOdbc, ConnectionAttributes)
{
    struct Case {
        const char* what;
        SQLINTEGER attribute;
        SQLULEN value;
        const char* state; // "" accepted, 01xxx accepted with a warning
    } before[] = {
        {"autocommit off", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, ""},
        {"autocommit on", SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, ""},
        {"autocommit 5", SQL_ATTR_AUTOCOMMIT, 5, "HY024"},
        {"login timeout", SQL_ATTR_LOGIN_TIMEOUT, 7, ""},
        {"connection timeout", SQL_ATTR_CONNECTION_TIMEOUT, 9, ""},
        {"read only: changed back", SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY, "01S02"},
        {"access mode 9", SQL_ATTR_ACCESS_MODE, 9, "HY024"},
        {"read committed", SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED, ""},
        {"serializable", SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE, "HYC00"},
        {"isolation 3", SQL_ATTR_TXN_ISOLATION, 3, "HY024"},
        {"async on", SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, ""},
        {"async off", SQL_ATTR_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, ""},
        {"async 2", SQL_ATTR_ASYNC_ENABLE, 2, "HY024"},
        {"async connection functions", SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE, SQL_ASYNC_DBC_ENABLE_ON, "HYC00"},
        {"packet size", SQL_ATTR_PACKET_SIZE, 4096, "HYC00"},
        {"read-only attribute", SQL_ATTR_CONNECTION_DEAD, 1, "HY092"},
        {"unknown attribute", 4711, 1, "HY092"},
    };
    for (const Case& c : before) {
        // An empty state means SQL_SUCCESS, a state starting with 01 means SQL_SUCCESS_WITH_INFO,
        // and anything else means SQL_ERROR. For example, 01S02 expects SQL_SUCCESS_WITH_INFO.
        const SQLRETURN expected = !*c.state                            ? SQL_SUCCESS
                                   : std::string(c.state).compare(0, 2, "01") == 0 ? SQL_SUCCESS_WITH_INFO
                                                                                 : SQL_ERROR;
        EXPECT_EQ(expected, SQLSetConnectAttr(dbc, c.attribute, (SQLPOINTER)c.value, 0)) << c.what;
        // The state is read after every call, so a success must leave no record from the previous
        // case.
        EXPECT_EQ(c.state, DbcState()) << c.what;
    }
    SQLUINTEGER v = 0;
    struct Read {
        SQLINTEGER attribute;
        SQLUINTEGER expected;
    } reads[] = {
        {SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON}, {SQL_ATTR_LOGIN_TIMEOUT, 7},
        {SQL_ATTR_CONNECTION_TIMEOUT, 9},        {SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_WRITE},
        {SQL_ATTR_TXN_ISOLATION, SQL_TXN_READ_COMMITTED}, {SQL_ATTR_CONNECTION_DEAD, SQL_CD_TRUE},
    };
    // Each read must return the last value accepted. Autocommit is on from the second case, access
    // is read-write because read-only was changed back, and isolation is read committed because
    // the other two were refused. Before connecting, the connection counts as dead.
    for (const Read& r : reads) {
        EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, r.attribute, &v, 0, nullptr)) << r.attribute;
        EXPECT_EQ(r.expected, v) << r.attribute;
    }
    EXPECT_EQ(SQL_ERROR, SQLGetConnectAttr(dbc, 4711, &v, 0, nullptr));
    EXPECT_EQ("HY092", DbcState());

    Connect();
    // Once the connection is open the login timeout can no longer be set, giving HY011.
    EXPECT_EQ(SQL_ERROR, SQLSetConnectAttr(dbc, SQL_ATTR_LOGIN_TIMEOUT, (SQLPOINTER)3, 0));
    EXPECT_EQ("HY011", DbcState());
    EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &v, 0, nullptr));
    EXPECT_EQ((SQLUINTEGER)SQL_CD_FALSE, v);

    // The one catalog, narrow and wide; naming another is not supported.
    char cat[4];
    SQLINTEGER len = 0;
    // The 8-character catalog name is cut to 3 characters in the 4-byte buffer, with a warning and
    // the full length of 8.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, cat, sizeof cat, &len));
    EXPECT_EQ(8, len);
    EXPECT_STREQ("tav", cat);
    SQLWCHAR wcat[16];
    EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, wcat, sizeof wcat, &len));
    // Wide lengths count bytes: 8 UTF-16 units make 16 bytes, which the 32-byte buffer holds.
    EXPECT_EQ(16, len);
    // Setting the catalog to its own name in upper case succeeds, so the name is matched without
    // regard to case. A different name is refused below with HYC00.
    EXPECT_EQ(SQL_SUCCESS, SQLSetConnectAttr(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER) "TAVLORDB", SQL_NTS));
    std::u16string other = u"other";
    EXPECT_EQ(SQL_ERROR, SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, (SQLPOINTER)other.c_str(),
                                            (SQLINTEGER)(other.size() * 2)));
    EXPECT_EQ("HYC00", DbcState());
}

TEST_F(KitOdbc, NativeSqlGoesThroughTheDriver)
{
    Connect();
    char out[64];
    SQLINTEGER len = 0;
    EXPECT_EQ(SQL_SUCCESS, SQLNativeSql(dbc, (SQLCHAR*)"select 1", SQL_NTS, (SQLCHAR*)out, sizeof out, &len));
    // The toy driver upper-cases the statement, and len is the length of the result, 8 here.
    EXPECT_STREQ("SELECT 1", out);
    EXPECT_EQ(8, len);
    SQLWCHAR wout[4];
    std::u16string in = u"values 2";
    // This buffer length counts characters: 4 units hold 3 plus the terminator, so the 8-character
    // result is cut to 3 with a warning while len still reports 8.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLNativeSqlW(dbc, (SQLWCHAR*)in.c_str(), SQL_NTS, wout, 4, &len));
    EXPECT_EQ(8, len);
    EXPECT_EQ(u"VAL", std::u16string(reinterpret_cast<char16_t*>(wout)));
}
