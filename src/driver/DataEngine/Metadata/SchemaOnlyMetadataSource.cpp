#include "driver/DataEngine/Metadata/SchemaOnlyMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_SCHEM from the procedure's first column; the other columns of SQLTables are NULL in a list of
// schemas. The procedure lists every schema whatever the schema argument: the pattern is matched here..
const CatalogSourceSpec SchemaOnlyMetadataSource::kSpec = {
    "SchemaOnlyMetadataSource",
    "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Empty},
     {ArgKind::Empty},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 0, NameMatch::Listed, false}},
    CATALOG_OPTIONS_SCHEMAS,
    nullptr,
    0,
    "1:t 0:- 2:- 3:- 4:-",
    nullptr};

} // namespace Tavlor
