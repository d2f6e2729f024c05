#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"

#include "driver/Core/TraceEntrance.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, CellKind::Text, 0},
                           {DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, CellKind::Text, 4},
                           {DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 5},
                           {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, CellKind::Text, 6},
                           {DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 7},
                           {DSI_KEY_SEQ_COLUMN_TAG, CellKind::SmallInt, 8},
                           {DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG, CellKind::SmallInt, 9},
                           {DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG, CellKind::SmallInt, 10},
                           {DSI_FOREIGN_KEY_NAME_COLUMN_TAG, CellKind::Text, 11},
                           {DSI_PRIMARY_KEY_NAME_COLUMN_TAG, CellKind::Text, 12},
                           {DSI_DEFERRABILITY_COLUMN_TAG, CellKind::Null, -1}};
const CatalogTable kTable = MakeCatalogTable("ForeignKeysMetadataSource", kCells);
} // namespace

const CatalogTable& ForeignKeysMetadataSource::Table()
{
    return kTable;
}

const char* ForeignKeysMetadataSource::Options(const DSIMetadataRestrictions& restrictions)
{
    return RestrictionText(restrictions, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG).empty() ? CATALOG_OPTIONS_IMPORTED
                                                                                        : CATALOG_OPTIONS_EXPORTED;
}

CatalogCall ForeignKeysMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)");
    call.Catalog()
        .Restriction(restrictions, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG)
        .Restriction(restrictions, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG)
        .Catalog()
        .Restriction(restrictions, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG)
        .Restriction(restrictions, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG)
        .Options(Options(restrictions));
    return call;
}

namespace {
CatalogCall TracedCall(ILogger* log, const DSIMetadataRestrictions& restrictions)
{
    TAVLOR_LOG_ENTRANCE(log, "ForeignKeysMetadataSource", "ForeignKeysMetadataSource");
    TraceRestrictions(log, "ForeignKeysMetadataSource", restrictions);
    CatalogCall call = ForeignKeysMetadataSource::MakeCall(restrictions);
    if (log)
        log->LogTrace("Tavlor", "ForeignKeysMetadataSource", "ForeignKeysMetadataSource", "%s",
                      ForeignKeysMetadataSource::Options(restrictions));
    call.TraceFailureTo(log, "ForeignKeysMetadataSource");
    return call;
}
} // namespace

ForeignKeysMetadataSource::ForeignKeysMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                                     drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, TracedCall(in_log, in_restrictions), in_autoCommit),
                           in_log)
{
}

} // namespace Tavlor
