#include "driver/DataEngine/Metadata/ProcedureColsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME, COLUMN_NAME, COLUMN_TYPE, DATA_TYPE, TYPE_NAME,
// COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE,
// SQL_DATETIME_SUB, CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE; the kit's own IS_RESULT_SET_COLUMN
// is NULL and USER_DATA_TYPE 0.
const CatalogSourceSpec ProcedureColsMetadataSource::kSpec = {
    "ProcedureColsMetadataSource",
    "CALL SYSIBM.SQLPROCEDURECOLS(?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_PROCEDURE_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_COLUMN_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
     {DSI_PROCEDURE_NAME_COLUMN_TAG, DSI_PROCEDURE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false},
     {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    0,
    "0:c 1:t 5:t 10:t 28:s 15:d 16:t 17:i 18:i 19:s 20:s 21:s 4:t 22:t 23:d 24:s 25:i 26:i 27:t 71:- 72:0",
    nullptr};

} // namespace Tavlor
