#include "driver/DataEngine/Metadata/ProceduresMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_PROCEDURE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_NUM_INPUT_PARAMS_COLUMN_TAG, CellKind::Integer, 3},
                           {DSI_NUM_OUTPUT_PARAMS_COLUMN_TAG, CellKind::Integer, 4},
                           {DSI_NUM_RESULT_SETS_COLUMN_TAG, CellKind::Integer, 5},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Text, 6},
                           {DSI_PROCEDURE_TYPE_COLUMN_TAG, CellKind::SmallInt, 7}};
const CatalogTable kTable = MakeCatalogTable("ProceduresMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
                          {DSI_PROCEDURE_NAME_COLUMN_TAG, DSI_PROCEDURE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& ProceduresMetadataSource::Table()
{
    return kTable;
}

CatalogCall ProceduresMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLPROCEDURES(?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

ProceduresMetadataSource::ProceduresMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                   drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 2), nullptr, kNames, 2)
{
}

} // namespace Tavlor
