// SQLTables: SYSIBM.SQLTABLES, one row per table.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

// `in_autoCommit`: the connection's commit mode. In manual-commit mode the
// call joins the application's transaction instead of committing it.
class TablesMetadataSource : public ServerMetadataSource {
public:
    TablesMetadataSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                         drda::DRDA_Interface& in_di, bool in_includeCatalogInTableName, bool in_autoCommit = true);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table(bool includeCatalogInTableName);

private:
    bool m_includeCatalogInTableName;
};

} // namespace Tavlor
