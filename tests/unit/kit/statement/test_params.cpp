// Parameters: values reach the driver converted to the type it described,
// parameter arrays, and values supplied at execution time.
#include "StmtToy.h"

#include <cstring>

using namespace StmtToy;

namespace {

class KitParams : public Fixture {};

// Raw bytes of a C value, so they can be compared byte for byte with what the driver recorded.
std::string Bytes(const void* p, size_t n)
{
    return std::string(static_cast<const char*>(p), n);
}

TEST_F(KitParams, ValuesAreConvertedToTheDescribedType)
{
    // The values as the driver should see them after conversion to the described types.
    const simba_int64 five = 5;
    const float oneAndHalf = 1.5f;
    struct Case {
        const char* name;
        Param described;
        SQLSMALLINT cType;
        SQLSMALLINT declared;
        std::string value; // the C value's bytes
        SQLLEN ind;
        // The driver's record shows NULL as a flag, mapped to "<null>" at the comparison.
        std::string expected; // bytes the driver sees; "<null>" for NULL
    };
    SQLINTEGER i5 = 5, i42 = 42;
    double d15 = 1.5;
    const char16_t e[] = u"\u00e9";
    // Param's third and fourth values are the scale and size, as the DescribeParam test below
    // shows for 2 and 7.
    const Case cases[] = {
        {"int as bigint", Param{SQL_BIGINT}, SQL_C_SLONG, SQL_INTEGER, Bytes(&i5, 4), 4, Bytes(&five, 8)},
        {"double as real", Param{SQL_REAL}, SQL_C_DOUBLE, SQL_DOUBLE, Bytes(&d15, 8), 8, Bytes(&oneAndHalf, 4)},
        {"int as varchar", Param{SQL_VARCHAR, 10}, SQL_C_SLONG, SQL_INTEGER, Bytes(&i42, 4), 4, "42"},
        {"exact decimal text", Param{SQL_DECIMAL, 0, 2, 5}, SQL_C_CHAR, SQL_VARCHAR, "0.29", SQL_NTS, "0.29"},
        {"wide text as UTF-8", Param{SQL_VARCHAR, 10}, SQL_C_WCHAR, SQL_WVARCHAR, Bytes(e, 2), 2, "\xC3\xA9"},
        {"empty text stays empty", Param{SQL_VARCHAR, 10}, SQL_C_CHAR, SQL_VARCHAR, "", 0, ""},
        {"null", Param{SQL_VARCHAR, 10}, SQL_C_CHAR, SQL_VARCHAR, "x", SQL_NULL_DATA, "<null>"},
    };
    for (const Case& c : cases) {
        // The script is set again each case, so only the current description and result apply.
        Script& s = On("insert ?");
        s.params = {c.described};
        s.results = {Result{{}, {}, 1}};
        // Cleared so that executedSets[0] is this case's execution.
        TheLog().executedSets.clear();
        // The copy carries a terminator so the SQL_NTS text ends and the empty case still has a
        // buffer to point at.
        std::string value = c.value;
        value.push_back('\0');
        SQLLEN ind = c.ind;
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, c.declared, 10, 0, &value[0],
                                                static_cast<SQLLEN>(c.value.size()), &ind))
            << c.name;
        ASSERT_EQ(SQL_SUCCESS, Exec("insert ?")) << c.name << " " << StmtState();
        ASSERT_EQ(1u, TheLog().executedSets.size()) << c.name;
        // executedSets is indexed by parameter set, then by parameter.
        const Seen& seen = TheLog().executedSets[0][0];
        EXPECT_EQ(c.described.sqlType, seen.sqlType) << c.name;
        EXPECT_EQ(c.expected, seen.null ? std::string("<null>") : seen.bytes) << c.name;
    }
}

TEST_F(KitParams, ValuesThatDoNotConvertAreRefusedBeforeAnythingRuns)
{
    struct Case {
        const char* name;
        Param described;
        SQLSMALLINT cType;
        const void* value;
        const char* state;
    };
    // 70000 is past the range of a SMALLINT.
    SQLINTEGER big = 70000;
    SQL_DATE_STRUCT date = {2024, 2, 30};
    const Case cases[] = {
        {"text into integer", Param{SQL_INTEGER}, SQL_C_CHAR, "abc", "22018"},
        {"too big for smallint", Param{SQL_SMALLINT}, SQL_C_SLONG, &big, "22003"},
        {"date into integer", Param{SQL_INTEGER}, SQL_C_TYPE_DATE, &date, "07006"},
    };
    for (const Case& c : cases) {
        Script& s = On("insert ?");
        s.params = {c.described};
        // Cleared so that IndexOf looks only at calls of this case.
        TheLog().calls.clear();
        SQLLEN ind = SQL_NTS;
        // The declared type is VARCHAR in every case; the refusal follows the driver's described
        // type.
        ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, c.cType, SQL_VARCHAR, 10, 0,
                                                const_cast<void*>(c.value), 0, &ind));
        EXPECT_EQ(SQL_ERROR, Exec("insert ?")) << c.name;
        EXPECT_EQ(c.state, StmtState()) << c.name;
        // -1 means no Execute reached the driver: the bad value was found before anything ran.
        EXPECT_EQ(-1, TheLog().IndexOf("Execute")) << c.name;
    }
}

TEST_F(KitParams, ParameterArraysSkipIgnoredSetsAndMarkTheFailingOne)
{
    Script& s = On("insert ?");
    s.params = {Param{SQL_INTEGER}};
    s.results = {Result{{}, {}, 1}};
    SQLINTEGER values[4] = {10, 20, 30, 40};
    SQLLEN ind[4] = {0, 0, 0, 0};
    // The application's second set is marked to be skipped.
    SQLUSMALLINT ops[4] = {SQL_PARAM_PROCEED, SQL_PARAM_IGNORE, SQL_PARAM_PROCEED, SQL_PARAM_PROCEED};
    SQLUSMALLINT status[4];
    SQLULEN processed = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)4, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_OPERATION_PTR, ops, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, values, 0, ind));
    ASSERT_EQ(SQL_SUCCESS, Prep("insert ?"));

    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    // Three sets reach the driver; the second of them is the application's third, value 30.
    ASSERT_EQ(3u, TheLog().executedSets.size());
    EXPECT_EQ(Bytes(&values[2], 4), TheLog().executedSets[1][0].bytes);
    // The ignored set is not counted as processed, and its status is SQL_PARAM_UNUSED.
    EXPECT_EQ(3u, processed);
    const SQLUSMALLINT ok[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS};
    EXPECT_EQ(0, std::memcmp(ok, status, sizeof ok));

    // The next execution of the same array sees the values as they are now:
    // a value where there was NULL and NULL where there was a value.
    ind[0] = SQL_NULL_DATA;
    values[2] = 33;
    TheLog().executedSets.clear();
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    ASSERT_EQ(3u, TheLog().executedSets.size());
    // The NULL now in the first set's indicator is seen on this execution.
    EXPECT_TRUE(TheLog().executedSets[0][0].null);
    EXPECT_EQ(Bytes(&values[2], 4), TheLog().executedSets[1][0].bytes);
    // With the indicator back to 0, the first set carries its value 10 again.
    ind[0] = 0;
    TheLog().executedSets.clear();
    ASSERT_EQ(SQL_SUCCESS, SQLExecute(stmt));
    ASSERT_EQ(3u, TheLog().executedSets.size());
    EXPECT_FALSE(TheLog().executedSets[0][0].null);
    EXPECT_EQ(Bytes(&values[0], 4), TheLog().executedSets[0][0].bytes);

    // The second executed set (the application's third) fails.
    TheLog().scripts["INSERT ?"].failSet = 2;
    ASSERT_EQ(SQL_SUCCESS, Prep("insert ?"));
    EXPECT_EQ(SQL_ERROR, SQLExecute(stmt));
    EXPECT_EQ("23505", StmtState());
    SQLLEN row = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, nullptr));
    // The row number counts the application's sets, the ignored one included, so the failing set
    // is 3; two sets were processed and the fourth never ran.
    EXPECT_EQ(3, row);
    EXPECT_EQ(2u, processed);
    const SQLUSMALLINT failed[4] = {SQL_PARAM_SUCCESS, SQL_PARAM_UNUSED, SQL_PARAM_ERROR, SQL_PARAM_UNUSED};
    EXPECT_EQ(0, std::memcmp(failed, status, sizeof failed));

    // A text that returns rows takes one parameter set only.
    Script& q = On("select ?");
    q.params = {Param{SQL_INTEGER}};
    q.results = {Result{{Column{"A", SQL_INTEGER}}, {}}};
    EXPECT_EQ(SQL_ERROR, Exec("select ?"));
    EXPECT_EQ("HYC00", StmtState());
    Script& two = On("insert ?; select a");
    two.params = {Param{SQL_INTEGER}};
    two.results = {Result{{}, {}, 1}, Result{{Column{"A", SQL_INTEGER}}, {}}};
    EXPECT_EQ(SQL_ERROR, Exec("insert ?; select a"));
    EXPECT_EQ("HYC00", StmtState());
}

TEST_F(KitParams, DataAtExecutionIsAskedSetBySetAndKeepsCharactersWhole)
{
    Script& s = On("insert ?, ?");
    s.params = {Param{SQL_VARCHAR, 20}, Param{SQL_INTEGER}};
    s.results = {Result{{}, {}, 1}};
    // Each set's data pointer, stepped by sizeof tokens[0], is what SQLParamData hands back as
    // that set's token.
    char tokens[2][4] = {"t0", "t1"};
    // Both sets supply parameter 1 at execution time.
    SQLLEN atExec[2] = {SQL_DATA_AT_EXEC, SQL_LEN_DATA_AT_EXEC(0)};
    SQLINTEGER ints[2] = {1, 2};
    SQLLEN intInd[2] = {0, 0};
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)2, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 20, 0, tokens,
                                            sizeof tokens[0], atExec));
    ASSERT_EQ(SQL_SUCCESS, SQLBindParameter(stmt, 2, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ints, 0, intInd));
    // Execution stops to ask for data, and a fetch while it waits fails with HY010.
    ASSERT_EQ(SQL_NEED_DATA, Exec("insert ?, ?"));
    EXPECT_EQ(SQL_ERROR, SQLFetch(stmt));
    EXPECT_EQ("HY010", StmtState());

    // Set 1: "a😀b" in UTF-16, cut inside the surrogate pair and inside a code unit.
    const char16_t text[] = u"a\U0001F600b";
    // The eight bytes are 'a' (0-1), the surrogate pair (2-5) and 'b' (6-7); pieces of 3, 2 and 3
    // bytes cut inside the high and the low surrogate unit.
    const char* bytes = reinterpret_cast<const char*>(text);
    SQLPOINTER token = nullptr;
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    // The first request names set 1 through tokens[0].
    EXPECT_EQ(static_cast<void*>(tokens[0]), token);
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER)bytes, 3));
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER)(bytes + 3), 2));
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, (SQLPOINTER)(bytes + 5), 3));

    // Set 2: NULL.
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    EXPECT_EQ(static_cast<void*>(tokens[1]), token);
    ASSERT_EQ(SQL_SUCCESS, SQLPutData(stmt, nullptr, SQL_NULL_DATA));
    // With no more data to ask for, this call runs the statement.
    ASSERT_EQ(SQL_SUCCESS, SQLParamData(stmt, &token));

    // Exactly one push is logged, holding the whole text as UTF-8; set 2's NULL is not pushed.
    const std::vector<std::string> pushes = {"0:1:a\xF0\x9F\x98\x80" "b"};
    EXPECT_EQ(pushes, TheLog().pushes);
    // Pushed data is finalized before the statement executes.
    EXPECT_LT(TheLog().IndexOf("FinalizePushedParamData"), TheLog().IndexOf("Execute"));
    ASSERT_EQ(2u, TheLog().executedSets.size());
    EXPECT_TRUE(TheLog().executedSets[0][0].pushed);
    EXPECT_EQ("a\xF0\x9F\x98\x80" "b", TheLog().executedSets[0][0].bytes);
    EXPECT_TRUE(TheLog().executedSets[1][0].null);
    // The non-data-at-execution parameter of set 2 arrives as bound.
    EXPECT_EQ(Bytes(&ints[1], 4), TheLog().executedSets[1][1].bytes);

    // SQLCancel abandons a data-at-execution sequence; the statement runs again afterwards.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_PARAMSET_SIZE, (SQLPOINTER)1, 0));
    ASSERT_EQ(SQL_NEED_DATA, Exec("insert ?, ?"));
    ASSERT_EQ(SQL_NEED_DATA, SQLParamData(stmt, &token));
    ASSERT_EQ(SQL_SUCCESS, SQLCancel(stmt));
    // After SQLCancel no sequence is open, so SQLPutData is out of order: HY010.
    EXPECT_EQ(SQL_ERROR, SQLPutData(stmt, (SQLPOINTER) "x", 1));
    EXPECT_EQ("HY010", StmtState());
    ASSERT_EQ(SQL_NEED_DATA, Exec("insert ?, ?"));
}

TEST_F(KitParams, DescriptionsAnswerNumParamsAndDescribeParam)
{
    Script& s = On("call p(?, ?)");
    // Parameter 1 is a DECIMAL of scale 2 and size 7, parameter 2 a VARCHAR(30).
    s.params = {Param{SQL_DECIMAL, 0, 2, 7}, Param{SQL_VARCHAR, 30}};
    ASSERT_EQ(SQL_SUCCESS, Prep("call p(?, ?)"));
    SQLSMALLINT n = 0;
    ASSERT_EQ(SQL_SUCCESS, SQLNumParams(stmt, &n));
    EXPECT_EQ(2, n);
    SQLSMALLINT type, digits, nullable;
    SQLULEN size;
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(stmt, 1, &type, &size, &digits, &nullable));
    EXPECT_EQ(SQL_DECIMAL, type);
    EXPECT_EQ(7u, size);
    EXPECT_EQ(2, digits);
    ASSERT_EQ(SQL_SUCCESS, SQLDescribeParam(stmt, 2, &type, &size, &digits, &nullable));
    EXPECT_EQ(SQL_VARCHAR, type);
    EXPECT_EQ(30u, size);
    // There is no third parameter: 07009.
    EXPECT_EQ(SQL_ERROR, SQLDescribeParam(stmt, 3, &type, &size, &digits, &nullable));
    EXPECT_EQ("07009", StmtState());

    // With automatic population the IPD shows the same descriptions.
    ASSERT_EQ(SQL_SUCCESS, SQLSetStmtAttr(stmt, SQL_ATTR_ENABLE_AUTO_IPD, (SQLPOINTER)SQL_TRUE, 0));
    ASSERT_EQ(SQL_SUCCESS, Prep("call p(?, ?)"));
    SQLHDESC ipd = SQL_NULL_HDESC;
    ASSERT_EQ(SQL_SUCCESS, SQLGetStmtAttr(stmt, SQL_ATTR_IMP_PARAM_DESC, &ipd, sizeof ipd, nullptr));
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 1, SQL_DESC_CONCISE_TYPE, &type, 0, nullptr));
    EXPECT_EQ(SQL_DECIMAL, type);
    ASSERT_EQ(SQL_SUCCESS, SQLGetDescField(ipd, 1, SQL_DESC_SCALE, &digits, 0, nullptr));
    EXPECT_EQ(2, digits);

    // Binding checks its arguments.
    SQLINTEGER v;
    // Output parameters are refused with HYC00.
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr));
    EXPECT_EQ("HYC00", StmtState());
    // An unknown C type fails with HY003, an unknown SQL type with HY004, and parameter number 0
    // with 07009.
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, 999, SQL_INTEGER, 0, 0, &v, 0, nullptr));
    EXPECT_EQ("HY003", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, 999, 0, 0, &v, 0, nullptr));
    EXPECT_EQ("HY004", StmtState());
    EXPECT_EQ(SQL_ERROR, SQLBindParameter(stmt, 0, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &v, 0, nullptr));
    EXPECT_EQ("07009", StmtState());
}

} // namespace
