// Connection settings as the kit hands them to a connection: setting name to
// value, names compared without regard to case.
#pragma once

#include "kit/support/Variant.h"
#include "kit/support/simba_wstring.h"

#include <map>

namespace Simba {
namespace DSI {

typedef std::map<Simba::Support::simba_wstring, Simba::Support::Variant,
                 Simba::Support::simba_wstring_case_insensitive_less>
    DSIConnSettingRequestMap;

} // namespace DSI
} // namespace Simba
