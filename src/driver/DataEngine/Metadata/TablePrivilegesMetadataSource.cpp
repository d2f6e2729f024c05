#include "driver/DataEngine/Metadata/TablePrivilegesMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, GRANTOR, GRANTEE, PRIVILEGE, IS_GRANTABLE.
const CatalogSourceSpec TablePrivilegesMetadataSource::kSpec = {
    "TablePrivilegesMetadataSource",
    "CALL SYSIBM.SQLTABLEPRIVILEGES(?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    0,
    "0:c 1:t 2:t 11:t 12:t 13:t 14:t",
    nullptr};

} // namespace Tavlor
