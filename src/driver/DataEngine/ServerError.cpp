/*
 * Turns a DRDA statement's last error into kit diagnostics. RaiseStatementError reads the
 * statement's SQLSTATE, message tokens and SQL code, then passes them to RaiseServerError, which
 * throws an ErrorException. PostStatementWarning reads the same error but only posts class 01
 * states to a listener.
 */
#include "driver/DataEngine/ServerError.h"

#include "driver/Core/SettingKeys.h"
#include "drdalib/dstatement.h"
#include "kit/dsi/IConnection.h"
#include "kit/support/ErrorException.h"

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

namespace {

// A state counts only when its first five characters are neither all blanks nor all zeros; a
// shorter string has no state.
bool HasState(const std::string& s)
{
    if (s.size() < 5)
        return false;
    return s.compare(0, 5, "     ") != 0 && s.compare(0, 5, "00000") != 0;
}

} // namespace

void RaiseServerError(const std::string& sqlState, const std::vector<std::string>& tokens, const char* fallbackState,
                      simba_signed_native rowNumber, simba_int32 nativeError)
{
    // For example, a blank state with fallback "08S01" (as ResultSet::Move passes) raises 08S01;
    // otherwise only the first five characters are kept.
    std::string code = HasState(sqlState) ? sqlState.substr(0, 5) : std::string(fallbackState);
    // The server cancels a statement that ran past its timeout with XCL52.
    if (code == "XCL52")
        code = "HYT00";
    const SQLState state(code);
    std::vector<simba_wstring> params;
    params.reserve(tokens.size());
    for (const std::string& t : tokens)
        params.emplace_back(t.data(), static_cast<simba_int32>(t.size()), ENC_UTF8);
    // The last token serves as the message key; with no tokens, the state text does.
    const simba_wstring key = params.empty() ? simba_wstring(state.ToString()) : params.back();
    ErrorException e(state, TAVLOR_ERROR, key, params, rowNumber, -1);
    e.SetNativeErrorCode(nativeError);
    throw e;
}

void RaiseStatementError(const drda::DRDA_Statement& stmt, const char* fallbackState, simba_signed_native rowNumber)
{
    std::string sqlState;
    std::vector<std::string> tokens;
    stmt.getLastError(sqlState, tokens);
    RaiseServerError(sqlState, tokens, fallbackState, rowNumber, stmt.getLastSqlCode());
}

bool PostStatementWarning(const drda::DRDA_Statement& stmt, IWarningListener* listener)
{
    std::string sqlState;
    std::vector<std::string> tokens;
    stmt.getLastError(sqlState, tokens);
    // Returns false without posting when there is no listener or the state is not a 01 warning.
    if (!listener || sqlState.size() < 5 || sqlState.compare(0, 2, "01") != 0)
        return false;
    std::vector<simba_wstring> params;
    params.reserve(tokens.size());
    for (const std::string& t : tokens)
        params.emplace_back(t.data(), static_cast<simba_int32>(t.size()), ENC_UTF8);
    const SQLState state(sqlState.substr(0, 5));
    const simba_wstring key = params.empty() ? simba_wstring(state.ToString()) : params.back();
    listener->PostWarning(state, TAVLOR_ERROR, key, params);
    return true;
}

} // namespace Tavlor
