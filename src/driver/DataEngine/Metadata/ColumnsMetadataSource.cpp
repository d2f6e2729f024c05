#include "driver/DataEngine/Metadata/ColumnsMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_DATA_TYPE_COLUMN_TAG, CellKind::DataType, 4},
                           {DSI_DATA_TYPE_NAME_COLUMN_TAG, CellKind::Text, 5},
                           {DSI_COLUMN_SIZE_COLUMN_TAG, CellKind::Integer, 6},
                           {DSI_BUFFER_LENGTH_COLUMN_TAG, CellKind::Integer, 7},
                           {DSI_DECIMAL_DIGITS_COLUMN_TAG, CellKind::SmallInt, 8},
                           {DSI_NUM_PREC_RADIX_COLUMN_TAG, CellKind::SmallInt, 9},
                           {DSI_NULLABLE_COLUMN_TAG, CellKind::SmallInt, 10},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Text, 11},
                           {DSI_COLUMN_DEF_COLUMN_TAG, CellKind::Text, 12},
                           {DSI_SQL_DATA_TYPE_COLUMN_TAG, CellKind::DataType, 13},
                           {DSI_SQL_DATETIME_SUB_COLUMN_TAG, CellKind::SmallInt, 14},
                           {DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, CellKind::Integer, 15},
                           {DSI_ORDINAL_POSITION_COLUMN_TAG, CellKind::Integer, 16},
                           {DSI_IS_NULLABLE_COLUMN_TAG, CellKind::Text, 17},
                           {DSI_USER_DATA_TYPE_COLUMN_TAG, CellKind::ZeroSmallInt, -1}};
const CatalogTable kTable = MakeCatalogTable("ColumnsMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
                          {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false},
                          {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& ColumnsMetadataSource::Table()
{
    return kTable;
}

CatalogCall ColumnsMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLCOLUMNS(?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Name(restrictions, kNames[2])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

namespace {
CatalogCall TracedCall(ILogger* log, const DSIMetadataRestrictions& restrictions)
{
    TraceRestrictions(log, "ColumnsMetadataSource", restrictions);
    CatalogCall call = ColumnsMetadataSource::MakeCall(restrictions);
    return call;
}
} // namespace

ColumnsMetadataSource::ColumnsMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                             drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, TracedCall(in_log, in_restrictions), in_autoCommit, in_restrictions, kNames, 3), nullptr, kNames, 3)
{
}

} // namespace Tavlor
