// SQLForeignKeys: SYSIBM.SQLFOREIGNKEYS, the keys exported by a primary-key table or imported by a
// foreign-key table.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

// `in_autoCommit`: the connection's commit mode. In manual-commit mode the
// call joins the application's transaction instead of committing it.
class ForeignKeysMetadataSource : public ServerMetadataSource {
public:
    ForeignKeysMetadataSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                              drda::DRDA_Interface& in_di, bool in_autoCommit = true);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table();
    // The options text the call ends with: the keys between two tables when
    // both are given, else the keys exported by the primary-key table or
    // imported by the foreign-key table.
    static const char* Options(const Simba::DSI::DSIMetadataRestrictions& restrictions);
};

} // namespace Tavlor
