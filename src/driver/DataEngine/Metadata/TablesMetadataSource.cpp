/*
 * Chooses the SQLTables cell table by the include-catalog flag and passes it to the CatalogSource
 * constructor.
 */
#include "driver/DataEngine/Metadata/TablesMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

const CatalogTable& TablesMetadataSource::Table(bool includeCatalogInTableName)
{
    // With INCLUDE_CATALOG every table is reported in the driver's catalog.
    static const ParsedCatalogTable withCatalog(kSpec.className, "0:* 1@1:t 2:t 3:t 4:t");
    // The parsed table is built once, on the first call, and shared by every later source.
    return includeCatalogInTableName ? withCatalog.Table() : CatalogSource::Table();
}

TablesMetadataSource::TablesMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                           drda::DRDA_Interface& in_di, bool in_includeCatalogInTableName,
                                           bool in_autoCommit)
    : CatalogSource(in_restrictions, in_di, in_log, in_autoCommit, Table(in_includeCatalogInTableName))
{
}

} // namespace Tavlor
