#include "driver/DataEngine/Metadata/SpecialColumnsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {
    {DSI_SCOPE_COLUMN_TAG, CellKind::SmallInt, 0},          {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 1},
    {DSI_DATA_TYPE_COLUMN_TAG, CellKind::DataType, 2},      {DSI_DATA_TYPE_NAME_COLUMN_TAG, CellKind::Text, 3},
    {DSI_COLUMN_SIZE_COLUMN_TAG, CellKind::Integer, 4},     {DSI_BUFFER_LENGTH_COLUMN_TAG, CellKind::Integer, 5},
    {DSI_DECIMAL_DIGITS_COLUMN_TAG, CellKind::SmallInt, 6}, {DSI_PSEUDO_COLUMN_TAG, CellKind::SmallInt, 7}};
const CatalogTable kTable = MakeCatalogTable("SpecialColumnsMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, -1, NameMatch::Ordinary, false},
                          {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, -1, NameMatch::Ordinary, false}};
} // namespace

const CatalogTable& SpecialColumnsMetadataSource::Table()
{
    return kTable;
}

CatalogCall SpecialColumnsMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLSPECIALCOLUMNS(?,?,?,?,?,?,?)");
    call.SmallInt(RestrictionNumber(restrictions, DSI_IDENTIFIER_TYPE_TAG))
        .Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .SmallInt(RestrictionNumber(restrictions, DSI_SCOPE_COLUMN_TAG))
        .SmallInt(RestrictionNumber(restrictions, DSI_NULLABLE_TAG))
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

SpecialColumnsMetadataSource::SpecialColumnsMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                           drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 2), nullptr, kNames, 2)
{
}

} // namespace Tavlor
