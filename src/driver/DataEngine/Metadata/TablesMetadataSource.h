// SQLTables: SYSIBM.SQLTABLES, one row per table.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

class TablesMetadataSource : public CatalogSource<TablesMetadataSource> {
public:
    TablesMetadataSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                         drda::DRDA_Interface& in_di, bool in_includeCatalogInTableName, bool in_autoCommit = true);

    // Output column tag to cell: TABLE_CAT is the driver's catalog name
    // with `includeCatalogInTableName`, else the server's (NULL when empty).
    static const CatalogTable& Table(bool includeCatalogInTableName);

    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
