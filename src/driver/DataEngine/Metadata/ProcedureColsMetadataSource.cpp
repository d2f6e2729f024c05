#include "driver/DataEngine/Metadata/ProcedureColsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogText, 0},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 1},
                           {DSI_PROCEDURE_NAME_COLUMN_TAG, CellKind::Text, 2},
                           {DSI_COLUMN_NAME_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG, CellKind::SmallInt, 4},
                           {DSI_DATA_TYPE_COLUMN_TAG, CellKind::DataType, 5},
                           {DSI_DATA_TYPE_NAME_COLUMN_TAG, CellKind::Text, 6},
                           {DSI_COLUMN_SIZE_COLUMN_TAG, CellKind::Integer, 7},
                           {DSI_BUFFER_LENGTH_COLUMN_TAG, CellKind::Integer, 8},
                           {DSI_DECIMAL_DIGITS_COLUMN_TAG, CellKind::SmallInt, 9},
                           {DSI_NUM_PREC_RADIX_COLUMN_TAG, CellKind::SmallInt, 10},
                           {DSI_NULLABLE_COLUMN_TAG, CellKind::SmallInt, 11},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Text, 12},
                           {DSI_COLUMN_DEF_COLUMN_TAG, CellKind::Text, 13},
                           {DSI_SQL_DATA_TYPE_COLUMN_TAG, CellKind::DataType, 14},
                           {DSI_SQL_DATETIME_SUB_COLUMN_TAG, CellKind::SmallInt, 15},
                           {DSI_CHAR_OCTET_LENGTH_COLUMN_TAG, CellKind::Integer, 16},
                           {DSI_ORDINAL_POSITION_COLUMN_TAG, CellKind::Integer, 17},
                           {DSI_IS_NULLABLE_COLUMN_TAG, CellKind::Text, 18},
                           {DSI_IS_RESULT_SET_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_USER_DATA_TYPE_COLUMN_TAG, CellKind::ZeroSmallInt, -1}};
const CatalogTable kTable = MakeCatalogTable("ProcedureColsMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
                          {DSI_PROCEDURE_NAME_COLUMN_TAG, DSI_PROCEDURE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false},
                          {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& ProcedureColsMetadataSource::Table()
{
    return kTable;
}

CatalogCall ProcedureColsMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLPROCEDURECOLS(?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Name(restrictions, kNames[1])
        .Name(restrictions, kNames[2])
        .Options(CATALOG_OPTIONS_ODBC);
    return call;
}

ProcedureColsMetadataSource::ProcedureColsMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                         drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 3), nullptr, kNames, 3)
{
}

} // namespace Tavlor
