#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"

#include "driver/Core/TraceEntrance.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 4},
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
const NameArg kNames[] = {{DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
                          {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, true},
                          {DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, 5, NameMatch::Ordinary, false},
                          {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, 6, NameMatch::Ordinary, true}};
} // namespace

const CatalogTable& ForeignKeysMetadataSource::Table()
{
    return kTable;
}

const char* ForeignKeysMetadataSource::Options(const DSIMetadataRestrictions& restrictions)
{
    const bool primary = !RestrictionText(restrictions, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG).empty();
    const bool foreign = !RestrictionText(restrictions, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG).empty();
    // With both tables the procedure answers the keys between the two;
    // either option alone would widen the answer to every key of one side.
    if (primary && foreign)
        return CATALOG_OPTIONS_ODBC;
    return primary ? CATALOG_OPTIONS_EXPORTED : CATALOG_OPTIONS_IMPORTED;
}

CatalogCall ForeignKeysMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Catalog()
        .Name(restrictions, kNames[2])
        .Name(restrictions, kNames[3])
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
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, TracedCall(in_log, in_restrictions), in_autoCommit, in_restrictions, kNames, 4),
                           in_log, kNames, 4)
{
}

} // namespace Tavlor
