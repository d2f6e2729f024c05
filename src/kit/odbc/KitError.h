// Errors the ODBC layer raises itself (sequence errors, bad arguments, missing
// features). They travel as ErrorException like the driver's, with the ODBC
// layer's component id, and become diagnostics at the entry point.
#pragma once

#include "kit/support/ErrorException.h"
#include "kit/support/MessageSource.h"

#include <vector>

namespace Simba {
namespace ODBC {

// The message component of the ODBC layer's own keys.
constexpr simba_int32 KIT_ODBC_COMPONENT = Simba::Support::KIT_ODBC_COMPONENT_ID;

[[noreturn]] void RaiseKitError(Simba::Support::DiagState state, const char* key,
                                const std::vector<Simba::Support::simba_wstring>& params = {});

// English text of the ODBC layer's keys with %1, %2 ... placeholders; null for an unknown key.
const char* KitMessageText(const Simba::Support::simba_wstring& key);
// The statement side's keys (consulted by KitMessageText).
const char* StatementMessageText(const char* key);

} // namespace ODBC
} // namespace Simba
