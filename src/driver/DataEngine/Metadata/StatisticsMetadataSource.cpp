#include "driver/DataEngine/Metadata/StatisticsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_NON_UNIQUE_INDEX_COLUMN_TAG, CellKind::NonUniqueFlag, 3},
                           {DSI_INDEX_QUALIFIER_COLUMN_TAG, CellKind::Text, 4},
                           {DSI_INDEX_NAME_COLUMN_TAG, CellKind::Text, 5},
                           {DSI_INDEX_TYPE_COLUMN_TAG, CellKind::IndexType, 6},
                           {DSI_ORDINAL_POSITION_COLUMN_TAG, CellKind::SmallInt, 7},
                           {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 8},
                           {DSI_INDEX_SORT_SEQUENCE_COLUMN_TAG, CellKind::Text, 9},
                           {DSI_INDEX_CARDINALITY_COLUMN_TAG, CellKind::Integer, 10},
                           {DSI_INDEX_PAGES_COLUMN_TAG, CellKind::Integer, 11},
                           {DSI_INDEX_FILTER_CONDITION_COLUMN_TAG, CellKind::Text, 12}};
const CatalogTable kTable = MakeCatalogTable("StatisticsMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
                          {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false}};
} // namespace

const CatalogTable& StatisticsMetadataSource::Table()
{
    return kTable;
}

CatalogCall StatisticsMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLSTATISTICS(?,?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .SmallInt(RestrictionNumber(restrictions, DSI_UNIQUE_TAG))
        .SmallInt(RestrictionNumber(restrictions, DSI_RESERVED_TAG))
        .Options(CATALOG_OPTIONS_JDBC);
    return call;
}

StatisticsMetadataSource::StatisticsMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                   drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 2), nullptr, kNames, 2)
{
}

} // namespace Tavlor
