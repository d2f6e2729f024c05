#include "driver/DataEngine/Metadata/ProceduresMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// PROCEDURE_CAT, PROCEDURE_SCHEM, PROCEDURE_NAME, NUM_INPUT_PARAMS, NUM_OUTPUT_PARAMS, NUM_RESULT_SETS,
// REMARKS, PROCEDURE_TYPE.
const CatalogSourceSpec ProceduresMetadataSource::kSpec = {
    "ProceduresMetadataSource",
    "CALL SYSIBM.SQLPROCEDURES(?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_PROCEDURE_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
     {DSI_PROCEDURE_NAME_COLUMN_TAG, DSI_PROCEDURE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    0,
    "0:c 1:t 5:t 6:i 7:i 8:i 4:t 9:s",
    nullptr};

} // namespace Tavlor
