// The settings a driver still needs: setting name to its ConnectionSetting,
// names compared without regard to case. The map owns its entries.
#pragma once

#include "kit/dsi/ConnectionSetting.h"
#include "kit/support/simba_wstring.h"

#include <map>

namespace Simba {
namespace DSI {

class DSIConnSettingResponseMap
    : public std::map<Simba::Support::simba_wstring, ConnectionSetting*,
                      Simba::Support::simba_wstring_case_insensitive_less> {
public:
    DSIConnSettingResponseMap() = default;
    DSIConnSettingResponseMap(const DSIConnSettingResponseMap&) = delete;
    DSIConnSettingResponseMap& operator=(const DSIConnSettingResponseMap&) = delete;
    ~DSIConnSettingResponseMap() { DeleteAll(); }

    // Takes ownership of `setting`, replacing (and deleting) an entry of the same name.
    void Insert(ConnectionSetting* setting)
    {
        auto it = find(setting->GetKey());
        if (it != end()) {
            delete it->second;
            it->second = setting;
        } else {
            emplace(setting->GetKey(), setting);
        }
    }

    bool HasRequired() const
    {
        for (const auto& entry : *this)
            if (entry.second->IsRequired())
                return true;
        return false;
    }

    void DeleteAll()
    {
        for (auto& entry : *this)
            delete entry.second;
        clear();
    }
};

} // namespace DSI
} // namespace Simba
