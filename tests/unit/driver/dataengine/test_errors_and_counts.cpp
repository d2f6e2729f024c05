// The server-error pattern on the statement side, and row counts summed over
// parameter sets.
#include "driver/Core/SettingKeys.h"
#include "driver/DataEngine/QueryExecutor.h"
#include "driver/DataEngine/ServerError.h"
#include "kit/dsi/IResult.h"
#include "kit/support/ErrorException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Simba::Support;
using Simba::DSI::DSI_NO_ROW_COUNT;

namespace {

// Only the first five characters of the state count; a state of blanks, one shorter than five, an
// empty one or 00000 gives way to the fallback. The message key is the last token, or the chosen
// state when there are no tokens. Every token becomes a message parameter in order.
TEST(ServerError, StateKeyAndParameters)
{
    struct Case {
        std::string state;
        std::vector<std::string> tokens;
        const char* fallback;
        const char* wantState;
        const char* wantKey;
    } cases[] = {
        {"23505", {"SQL1", "T", "23505"}, "HY000", "23505", "23505"},
        {"42X05XYZ", {"NOSUCH", "42X05"}, "HY000", "42X05", "42X05"}, // only the first five characters
        {"22012", {}, "HY000", "22012", "22012"},                     // no token: the state is the key
        {"     ", {"x"}, "08S01", "08S01", "x"},                      // five blanks are no state
        {"", {}, "08S01", "08S01", "08S01"},
        {"0000", {}, "HY000", "HY000", "HY000"},                      // too short
        {"00000", {}, "HY000", "HY000", "HY000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        try {
            // The last argument is carried as the exception's row number.
            Tavlor::RaiseServerError(c.state, c.tokens, c.fallback, 3);
            FAIL() << "nothing raised";
        } catch (const ErrorException& e) {
            EXPECT_EQ(c.wantState, e.GetSQLState().ToString());
            EXPECT_EQ(Tavlor::TAVLOR_ERROR, e.GetComponentId());
            EXPECT_EQ(simba_wstring(c.wantKey).GetAsUTF8(), e.GetMessageKey().GetAsUTF8());
            ASSERT_EQ(c.tokens.size(), e.GetMessageParams().size());
            for (size_t i = 0; i < c.tokens.size(); ++i)
                EXPECT_EQ(c.tokens[i], e.GetMessageParams()[i].GetAsUTF8());
            EXPECT_EQ(3, e.GetRowNumber());
        }
    }
}

// Token bytes are read as UTF-8, so C3 A9 becomes a single character; without a row argument the
// row number is -1.
TEST(ServerError, TokensAreUtf8)
{
    try {
        Tavlor::RaiseServerError("42X05", {"TABLE_\xC3\xA9", "42X05"}, "HY000");
        FAIL() << "nothing raised";
    } catch (const ErrorException& e) {
        EXPECT_EQ(simba_wstring(L"TABLE_\u00e9").GetAsUTF8(), e.GetMessageParams()[0].GetAsUTF8());
        EXPECT_EQ(-1, e.GetRowNumber());
    }
}

// The first count replaces DSI_NO_ROW_COUNT and later counts add to the total. For a CALL, a count
// of 0 is taken as no count and leaves the previous value, while for other statements 0 is a real
// count.
TEST(RowCount, SummedOverParameterSets)
{
    struct Case {
        simba_unsigned_native previous, count;
        bool isCall;
        simba_unsigned_native want;
    } cases[] = {
        {DSI_NO_ROW_COUNT, 3, false, 3},
        {3, 4, false, 7},
        {DSI_NO_ROW_COUNT, 0, false, 0},          // an UPDATE that matched nothing counts 0
        {DSI_NO_ROW_COUNT, 0, true, DSI_NO_ROW_COUNT}, // a CALL without a count has none
        {DSI_NO_ROW_COUNT, 4, true, 4},
        {5, 0, true, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Tavlor::AccumulateRowCount(c.previous, c.count, c.isCall));
}

} // namespace
