// One entry of a settings response map: a connection setting the driver uses
// and the request map lacks, as required or optional.
#pragma once

#include "kit/support/simba_wstring.h"

#include <map>

namespace Simba {
namespace DSI {

enum SettingRequirement { SETTING_REQUIRED, SETTING_OPTIONAL };

class ConnectionSetting {
public:
    ConnectionSetting(const Simba::Support::simba_wstring& key, SettingRequirement requirement, bool allowEmpty)
        : m_key(key), m_requirement(requirement), m_allowEmpty(allowEmpty)
    {
    }

    const Simba::Support::simba_wstring& GetKey() const { return m_key; }
    SettingRequirement GetRequirement() const { return m_requirement; }
    bool IsRequired() const { return m_requirement == SETTING_REQUIRED; }
    bool AllowsEmpty() const { return m_allowEmpty; }

private:
    Simba::Support::simba_wstring m_key;
    SettingRequirement m_requirement;
    bool m_allowEmpty;
};

} // namespace DSI
} // namespace Simba
