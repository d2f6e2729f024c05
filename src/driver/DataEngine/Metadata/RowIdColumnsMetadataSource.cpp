#include "driver/DataEngine/Metadata/RowIdColumnsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// SCOPE, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH, DECIMAL_DIGITS, PSEUDO_COLUMN.
// The rows hold no table name: the names cannot be matched here.
const CatalogSourceSpec SpecialColumnsMetadataSource::kSpec = {
    "SpecialColumnsMetadataSource",
    "CALL SYSIBM.SQLSPECIALCOLUMNS(?,?,?,?,?,?,?)",
    {{ArgKind::Number, DSI_IDENTIFIER_TYPE_TAG},
     {ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Number, DSI_SCOPE_COLUMN_TAG},
     {ArgKind::Number, DSI_NULLABLE_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, -1, NameMatch::Ordinary, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, -1, NameMatch::Ordinary, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    0,
    "65:s 10:t 15:d 16:t 17:i 18:i 19:s 66:s",
    nullptr};

} // namespace Tavlor
