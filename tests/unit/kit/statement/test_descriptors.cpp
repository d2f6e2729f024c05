// The four descriptors of a statement and descriptors an application allocates.
#include "StmtToy.h"

using namespace StmtToy;

namespace {

class KitDesc : public Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        Result r;
        // The "select t" script every test here runs returns two columns and the rows (7, "seven")
        // and (8, "eight").
        r.columns = {Column{"ID", SQL_INTEGER}, Column{"NAME", SQL_VARCHAR, 12}};
        r.rows = {{I32(7), Text("seven")}, {I32(8), Text("eight")}};
        On("select t").results.push_back(r);
    }

    // Returns the descriptor handle stored in the given statement attribute. If the call fails, an
    // expectation fails and SQL_NULL_HDESC is returned.
    SQLHDESC StmtDesc(SQLINTEGER which)
    {
        SQLHDESC d = SQL_NULL_HDESC;
        EXPECT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, which, &d, sizeof d, nullptr));
        return d;
    }
};

// Bindings work in both directions. SQLBindCol shows up as ARD fields, and ARD fields set directly
// act as a binding for SQLFetch.
TEST_F(KitDesc, BindingsAreDescriptorFieldsBothWays)
{
    SQLHDESC ard = StmtDesc(SQL_ATTR_APP_ROW_DESC);
    SQLINTEGER id = 0;
    SQLLEN idInd = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLBindCol(stmt, 1, SQL_C_SLONG, &id, 0, &idInd));
    SQLPOINTER p = nullptr;
    SQLSMALLINT type = 0, count = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 1, SQL_DESC_DATA_PTR, &p, 0, nullptr));
    EXPECT_EQ(static_cast<void*>(&id), p);
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
    EXPECT_EQ(SQL_C_SLONG, type);
    // Record 0 holds the header fields. Binding column 1 raised the ARD count to 1.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(1, count);

    // Column 2 bound through the descriptor alone.
    char name[16] = {};
    SQLLEN nameLen = 0;
    // The data pointer is set last because, in ODBC, setting another field of a record afterwards
    // unbinds it. The length and indicator share nameLen, which ends as 5, the length of "seven".
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_CHAR, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH, (SQLPOINTER)sizeof name, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_OCTET_LENGTH_PTR, &nameLen, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_INDICATOR_PTR, &nameLen, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ard, 2, SQL_DESC_DATA_PTR, name, 0));
    ASSERT_EQ(SQL_SUCCESS, Exec("select t"));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(7, id);
    EXPECT_STREQ("seven", name);
    EXPECT_EQ(5, nameLen);

    // The IRD describes the result and cannot be changed.
    SQLHDESC ird = StmtDesc(SQL_ATTR_IMP_ROW_DESC);
    SQLCHAR colName[16];
    SQLSMALLINT nameOut = 0, sub = 0, precision = 0, scale = 0, nullable = 0;
    SQLLEN length = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescRec(ird, 2, colName, sizeof colName, &nameOut, &type, &sub, &length, &precision,
                                         &scale, &nullable));
    EXPECT_STREQ("NAME", reinterpret_cast<char*>(colName));
    EXPECT_EQ(SQL_VARCHAR, type);
    EXPECT_EQ(SQL_NULLABLE, nullable);
    // The result has only two columns, so asking for IRD record 3 returns SQL_NO_DATA.
    EXPECT_EQ(SQL_NO_DATA, SQLGetDescRec(ird, 3, colName, sizeof colName, &nameOut, &type, &sub, &length, &precision,
                                         &scale, &nullable));
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ird, 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_CHAR, 0));
    SQLCHAR state[6] = {};
    // The HY016 error is posted on the descriptor, so it is read from the descriptor's diagnostics
    // and not from the statement's.
    SQLGetDiagRec(SQL_HANDLE_DESC, ird, 1, state, nullptr, nullptr, 0, nullptr);
    EXPECT_STREQ("HY016", reinterpret_cast<char*>(state));
    EXPECT_EQ(SQL_ERROR, SQLFreeHandle(SQL_HANDLE_DESC, ird)); // implicit descriptors go with their statement

    // Unbinding empties the ARD.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeStmt(stmt, SQL_UNBIND));
    // SQL_UNBIND drops every ARD record, bringing the count back to 0.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ard, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
}

TEST_F(KitDesc, AnAllocatedDescriptorServesAsTheRowDescriptorUntilFreed)
{
    SQLHDESC own = SQL_NULL_HDESC;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, dbc, &own));
    SQLINTEGER id = 0;
    SQLLEN ind = 0;
    // This sets the C type, a length of sizeof id, the data pointer &id, and ind as both the
    // length and the indicator pointer, all in one call.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescRec(own, 1, SQL_C_SLONG, 0, sizeof id, 0, 0, &id, &ind, &ind));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, own, 0));
    EXPECT_EQ(own, StmtDesc(SQL_ATTR_APP_ROW_DESC));
    ASSERT_EQ(SQL_SUCCESS, Exec("select t"));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(stmt));
    EXPECT_EQ(7, id);

    // Copied into a second statement's own ARD, the binding works there too.
    SQLHSTMT other;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &other));
    SQLHDESC otherArd = SQL_NULL_HDESC;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(other, SQL_ATTR_APP_ROW_DESC, &otherArd, sizeof otherArd, nullptr));
    // The copy includes the data pointer, so the other statement writes into the same id. Its two
    // fetches leave the second row's value 8 there.
    ASSERT_EQ(SQL_SUCCESS, SQLCopyDesc(own, otherArd));
    ASSERT_EQ(SQL_SUCCESS, SQLExecDirect(other, (SQLCHAR*)"select t", SQL_NTS));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(other));
    ASSERT_EQ(SQL_SUCCESS, SQLFetch(other));
    EXPECT_EQ(8, id);
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, other));

    // Freed, the statement falls back to its own descriptor.
    ASSERT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DESC, own));
    SQLHDESC now = StmtDesc(SQL_ATTR_APP_ROW_DESC);
    EXPECT_NE(own, now);
    SQLSMALLINT count = -1;
    // The statement's implicit ARD was never bound in this test, so after the explicit descriptor
    // is freed the count reads 0.
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(now, 0, SQL_DESC_COUNT, &count, 0, nullptr));
    EXPECT_EQ(0, count);
    // The cursor opened by the first Exec still has row 8 to return. The fetch succeeds and writes
    // nothing, which leaves id unchanged.
    EXPECT_EQ(SQL_SUCCESS, SQLFetch(stmt)); // nothing bound: the row is fetched, nothing written

    // One left allocated goes with its connection (the sanitizer build reports a leak otherwise).
    SQLHDESC left = SQL_NULL_HDESC;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DESC, dbc, &left));

    // Implementation descriptors cannot be replaced.
    EXPECT_EQ(SQL_ERROR, SQLSetStmtAttr(stmt, SQL_ATTR_IMP_ROW_DESC, now, 0));
    EXPECT_EQ("HY017", StmtState());
}

TEST_F(KitDesc, ParametersBoundThroughTheParameterDescriptors)
{
    Script& s = On("insert ?");
    s.params = {Param{SQL_BIGINT}};
    s.results = {Result{{}, {}, 1}};
    SQLHDESC apd = StmtDesc(SQL_ATTR_APP_PARAM_DESC);
    SQLHDESC ipd = StmtDesc(SQL_ATTR_IMP_PARAM_DESC);
    SQLSMALLINT v = -3;
    SQLLEN ind = 0;
    // The C type comes from the APD as SQL_C_SSHORT, and the IPD says SQL_SMALLINT. Even so, the
    // logged bytes for the one parameter set are the native 8-byte encoding of -3, matching the
    // script's SQL_BIGINT parameter.
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_C_SSHORT, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 1, SQL_DESC_INDICATOR_PTR, &ind, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(apd, 1, SQL_DESC_DATA_PTR, &v, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, (SQLPOINTER)SQL_SMALLINT, 0));
    ASSERT_EQ(SQL_SUCCESS, Exec("insert ?"));
    ASSERT_EQ(1u, TheLog().executedSets.size());
    const simba_int64 expected = -3;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&expected), 8), TheLog().executedSets[0][0].bytes);
    EXPECT_EQ(SQL_ERROR, SQLSetDescField(ipd, 1, SQL_DESC_PARAMETER_TYPE, (SQLPOINTER)SQL_PARAM_OUTPUT, 0));
}

} // namespace
