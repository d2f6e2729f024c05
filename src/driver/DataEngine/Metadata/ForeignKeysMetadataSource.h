// SQLForeignKeys: SYSIBM.SQLFOREIGNKEYS, the keys exported by a primary-key table or imported by a
// foreign-key table.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

class ForeignKeysMetadataSource : public ServerMetadataSource {
public:
    ForeignKeysMetadataSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                              drda::DRDA_Interface& in_di);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table();
    // The options text the call ends with: exported keys when a primary-key
    // table is given, else imported keys.
    static const char* Options(const Simba::DSI::DSIMetadataRestrictions& restrictions);
};

} // namespace Tavlor
