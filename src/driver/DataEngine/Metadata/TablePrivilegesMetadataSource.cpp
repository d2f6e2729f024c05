#include "driver/DataEngine/Metadata/TablePrivilegesMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {
    {DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0}, {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
    {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},   {DSI_GRANTOR_COLUMN_TAG, CellKind::Text, 3},
    {DSI_GRANTEE_COLUMN_TAG, CellKind::Text, 4},      {DSI_PRIVILEGE_COLUMN_TAG, CellKind::Text, 5},
    {DSI_ISGRANTABLE_COLUMN_TAG, CellKind::Text, 6}};
const CatalogTable kTable = MakeCatalogTable("TablePrivilegesMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
                          {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& TablePrivilegesMetadataSource::Table()
{
    return kTable;
}

CatalogCall TablePrivilegesMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLTABLEPRIVILEGES(?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

TablePrivilegesMetadataSource::TablePrivilegesMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                             drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 2), nullptr, kNames, 2)
{
}

} // namespace Tavlor
