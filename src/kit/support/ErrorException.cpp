/*
 * Maps diagnostic states to SQLSTATE text through a table indexed by the enum value, and
 * constructs ErrorException. Both ErrorException constructors end up in the SQLState constructor,
 * which precomputes the what() text from the state, the message key and the parameters. That text
 * is therefore fixed at construction; later setters do not change it.
 */
#include "kit/support/ErrorException.h"

namespace Simba {
namespace Support {

namespace {
// Entries must stay in the exact order of DiagState. The array is sized by DIAG_STATE_COUNT, so a
// missing trailing entry becomes a null pointer instead of a compile error.
const char* const kStates[DIAG_STATE_COUNT] = {
    "01000", "01004", "01S02", "01S07", "01S01", "07002", "07005", "07006", "07009", "08001", "08002",
    "08003", "08S01", "22001", "22002", "22003", "22007", "22008", "22012", "22018", "23000", "24000",
    "25000", "28000", "34000", "42000", "HY000", "HY001", "HY003", "HY004", "HY008", "HY009", "HY010",
    "HY011", "HY012", "HY013", "HY016", "HY017", "HY021", "HY024", "HY090", "HY091", "HY092", "HY096",
    "HY097", "HY098", "HY099", "HY100", "HY101", "HY104", "HY105", "HY106", "HY107", "HY109", "HY110",
    "HY111", "HYC00", "HYT00", "HYT01", "IM001",
};
} // namespace

const char* DiagStateToSqlState(DiagState state)
{
    // Any value outside the table, including DIAG_STATE_COUNT itself and negative casts, falls
    // back to the general error HY000.
    if (state < 0 || state >= DIAG_STATE_COUNT)
        return "HY000";
    return kStates[state];
}

ErrorException::ErrorException(DiagState state, simba_int32 componentId, const simba_wstring& msgKey,
                               const std::vector<simba_wstring>& msgParams, simba_signed_native rowNumber,
                               simba_int32 columnNumber)
    : ErrorException(SQLState(state), componentId, msgKey, msgParams, rowNumber, columnNumber)
{
}

ErrorException::ErrorException(const SQLState& state, simba_int32 componentId, const simba_wstring& msgKey,
                               const std::vector<simba_wstring>& msgParams, simba_signed_native rowNumber,
                               simba_int32 columnNumber)
    : m_state(state), m_componentId(componentId), m_msgKey(msgKey), m_msgParams(msgParams), m_rowNumber(rowNumber),
      m_columnNumber(columnNumber)
{
    BuildWhat();
}

void ErrorException::BuildWhat()
{
    // Example: state 42000, key "BadCol" and parameters {"A","B"} give "42000 BadCol: A, B"; with
    // no parameters the result is just "42000 BadCol".
    m_what = m_state.ToString() + " " + m_msgKey.GetAsUTF8();
    for (size_t i = 0; i < m_msgParams.size(); ++i)
        m_what += (i ? ", " : ": ") + m_msgParams[i].GetAsUTF8();
}

} // namespace Support
} // namespace Simba
