#include "driver/DataEngine/Metadata/StatisticsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, NON_UNIQUE, INDEX_QUALIFIER, INDEX_NAME, TYPE, ORDINAL_POSITION,
// COLUMN_NAME, ASC_OR_DESC, CARDINALITY, PAGES, FILTER_CONDITION.
const CatalogSourceSpec StatisticsMetadataSource::kSpec = {
    "StatisticsMetadataSource",
    "CALL SYSIBM.SQLSTATISTICS(?,?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Number, DSI_UNIQUE_TAG},
     {ArgKind::Number, DSI_RESERVED_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false}},
    CATALOG_OPTIONS_JDBC,
    nullptr,
    0,
    "0:c 1:t 2:t 43:n 44:t 45:t 46:x 26:s 10:t 47:t 48:i 49:i 50:t",
    nullptr};

} // namespace Tavlor
