#include "driver/DataEngine/Metadata/PrimaryKeysMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, KEY_SEQ, PK_NAME; the first four also under the plain
// catalog, schema, table and column tags, which the ODBC layer may ask for instead.
const CatalogSourceSpec PrimaryKeysMetadataSource::kSpec = {
    "PrimaryKeysMetadataSource",
    "CALL SYSIBM.SQLPRIMARYKEYS(?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
     {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    TRACE_RESTRICTIONS | TRACE_FAILURE | TRACE_QUERIES,
    "29:c 30:t 31:t 32:t 38:s 33:t 0@0:c 1:t 2:t 10:t",
    nullptr};

} // namespace Tavlor
