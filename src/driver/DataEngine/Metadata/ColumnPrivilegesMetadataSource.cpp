#include "driver/DataEngine/Metadata/ColumnPrivilegesMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, GRANTOR, GRANTEE, PRIVILEGE, IS_GRANTABLE.
const CatalogSourceSpec ColumnPrivilegesMetadataSource::kSpec = {
    "ColumnPrivilegesMetadataSource",
    "CALL SYSIBM.SQLCOLPRIVILEGES(?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_COLUMN_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, false},
     {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    0,
    "0:c 1:t 2:t 10:t 11:t 12:t 13:t 14:t",
    nullptr};

} // namespace Tavlor
