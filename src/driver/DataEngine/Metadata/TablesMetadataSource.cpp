#include "driver/DataEngine/Metadata/TablesMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_TABLE_TYPE_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Text, 4}};
const CatalogTable kTable = MakeCatalogTable("TablesMetadataSource", kCells);

// With INCLUDE_CATALOG every table is reported in the driver's catalog.
const CellSpec kCellsWithCatalog[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogName, -1},
                                      {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                                      {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                                      {DSI_TABLE_TYPE_COLUMN_TAG, CellKind::Text, 3},
                                      {DSI_REMARKS_COLUMN_TAG, CellKind::Text, 4}};
const CatalogTable kTableWithCatalog = MakeCatalogTable("TablesMetadataSource", kCellsWithCatalog);

const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false}, {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& TablesMetadataSource::Table(bool includeCatalogInTableName)
{
    return includeCatalogInTableName ? kTableWithCatalog : kTable;
}

CatalogCall TablesMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLTABLES(?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Text(TrimTableTypeList(RestrictionText(restrictions, DSI_TABLE_TYPE_COLUMN_TAG)))
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

namespace {
CatalogCall TracedCall(ILogger* log, const DSIMetadataRestrictions& restrictions)
{
    TraceRestrictions(log, "TablesMetadataSource", restrictions);
    return TablesMetadataSource::MakeCall(restrictions);
}
} // namespace

TablesMetadataSource::TablesMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                           drda::DRDA_Interface& in_di, bool in_includeCatalogInTableName,
                                           bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(in_includeCatalogInTableName),
                           Run(in_di, TracedCall(in_log, in_restrictions), in_autoCommit, in_restrictions, kNames, 2),
                           nullptr, kNames, 2),
      m_includeCatalogInTableName(in_includeCatalogInTableName)
{
}

} // namespace Tavlor
