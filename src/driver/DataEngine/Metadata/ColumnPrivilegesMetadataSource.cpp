#include "driver/DataEngine/Metadata/ColumnPrivilegesMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {
    {DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0}, {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
    {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},   {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
    {DSI_GRANTOR_COLUMN_TAG, CellKind::Text, 4},      {DSI_GRANTEE_COLUMN_TAG, CellKind::Text, 5},
    {DSI_PRIVILEGE_COLUMN_TAG, CellKind::Text, 6},    {DSI_ISGRANTABLE_COLUMN_TAG, CellKind::Text, 7}};
const CatalogTable kTable = MakeCatalogTable("ColumnPrivilegesMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
                          {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false},
                          {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& ColumnPrivilegesMetadataSource::Table()
{
    return kTable;
}

CatalogCall ColumnPrivilegesMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLCOLPRIVILEGES(?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Name(restrictions, kNames[2])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

ColumnPrivilegesMetadataSource::ColumnPrivilegesMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                               drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 3), nullptr, kNames, 3)
{
}

} // namespace Tavlor
