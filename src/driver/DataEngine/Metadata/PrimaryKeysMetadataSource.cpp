#include "driver/DataEngine/Metadata/PrimaryKeysMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_KEY_SEQ_COLUMN_TAG, CellKind::SmallInt, 4},
                           {DSI_PRIMARY_KEY_NAME_COLUMN_TAG, CellKind::Text, 5},
                           // The same first four columns under the plain catalog, schema, table and
                           // column tags, which the ODBC layer may ask for instead.
                           {DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3}};
const CatalogTable kTable = MakeCatalogTable("PrimaryKeysMetadataSource", kCells);
const NameArg kNames[] = {{DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
                          {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false}};
} // namespace

const CatalogTable& PrimaryKeysMetadataSource::Table()
{
    return kTable;
}

CatalogCall PrimaryKeysMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLPRIMARYKEYS(?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

namespace {
CatalogCall TracedCall(ILogger* log, const DSIMetadataRestrictions& restrictions)
{
    TraceRestrictions(log, "PrimaryKeysMetadataSource", restrictions);
    CatalogCall call = PrimaryKeysMetadataSource::MakeCall(restrictions);
    call.TraceFailureTo(log, "PrimaryKeysMetadataSource");
    return call;
}
} // namespace

PrimaryKeysMetadataSource::PrimaryKeysMetadataSource(ILogger* in_log, DSIMetadataRestrictions& in_restrictions,
                                                     drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, TracedCall(in_log, in_restrictions), in_autoCommit, in_restrictions, kNames, 2),
                           in_log, kNames, 2)
{
}

} // namespace Tavlor
