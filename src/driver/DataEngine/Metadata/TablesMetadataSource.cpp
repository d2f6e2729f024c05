#include "driver/DataEngine/Metadata/TablesMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, TABLE_TYPE, REMARKS; the table types go to the server as one list.
const CatalogSourceSpec TablesMetadataSource::kSpec = {
    "TablesMetadataSource",
    "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::TypeList, DSI_TABLE_TYPE_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    TRACE_RESTRICTIONS,
    "0:c 1:t 2:t 3:t 4:t",
    nullptr};

const CatalogTable& TablesMetadataSource::Table(bool includeCatalogInTableName)
{
    // With INCLUDE_CATALOG every table is reported in the driver's catalog.
    static const ParsedCatalogTable withCatalog(kSpec.className, "0:* 1@1:t 2:t 3:t 4:t");
    return includeCatalogInTableName ? withCatalog.Table() : CatalogSource::Table();
}

TablesMetadataSource::TablesMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                           drda::DRDA_Interface& in_di, bool in_includeCatalogInTableName,
                                           bool in_autoCommit)
    : CatalogSource(in_restrictions, in_di, in_log, in_autoCommit, Table(in_includeCatalogInTableName))
{
}

} // namespace Tavlor
