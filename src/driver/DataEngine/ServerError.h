// Raising the server's errors on the statement side: the SQLSTATE the server
// sent, its last message token as the message key (its own message id) and
// every token as a message parameter.
#pragma once

#include "kit/support/TypeDefs.h"

#include <string>
#include <vector>

namespace drda {
class DRDA_Statement;
}
namespace Simba {
namespace DSI {
class IWarningListener;
}
} // namespace Simba

namespace Tavlor {

// Raises Simba::Support::ErrorException (component TAVLOR_ERROR) from an
// SQLSTATE and the server's message tokens. A SQLSTATE shorter than five
// characters, five blanks or "00000" counts as none and `fallbackState` is
// used. Without a token the SQLSTATE text is the key. `rowNumber` is the
// 1-based parameter set the error belongs to, or -1. `nativeError` is the
// server's SQLCODE, 0 where the server sent none.
[[noreturn]] void RaiseServerError(const std::string& sqlState, const std::vector<std::string>& tokens,
                                   const char* fallbackState, simba_signed_native rowNumber = -1,
                                   simba_int32 nativeError = 0);

// The same from the statement's last error, its SQLCODE as native error.
[[noreturn]] void RaiseStatementError(const drda::DRDA_Statement& stmt, const char* fallbackState,
                                      simba_signed_native rowNumber = -1);

// Passes the warning a successful statement recorded (an SQLSTATE of class
// 01, with the server's message) on to `listener`; false, posting nothing,
// for any other SQLSTATE (a success, 02000 end of data, ...).
bool PostStatementWarning(const drda::DRDA_Statement& stmt, Simba::DSI::IWarningListener* listener);

} // namespace Tavlor
