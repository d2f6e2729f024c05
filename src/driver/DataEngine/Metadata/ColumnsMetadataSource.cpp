#include "driver/DataEngine/Metadata/ColumnsMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

// TABLE_CAT, TABLE_SCHEM, TABLE_NAME, COLUMN_NAME, DATA_TYPE, TYPE_NAME, COLUMN_SIZE, BUFFER_LENGTH,
// DECIMAL_DIGITS, NUM_PREC_RADIX, NULLABLE, REMARKS, COLUMN_DEF, SQL_DATA_TYPE, SQL_DATETIME_SUB,
// CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE; USER_DATA_TYPE, the kit's own, is 0.
const CatalogSourceSpec ColumnsMetadataSource::kSpec = {
    "ColumnsMetadataSource",
    "CALL SYSIBM.SQLCOLUMNS(?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_COLUMN_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Pattern, false},
     {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Pattern, false},
     {DSI_COLUMN_NAME_COLUMN_TAG, DSI_COLUMN_NAME_COLUMN_TAG, 3, NameMatch::Pattern, false}},
    CATALOG_OPTIONS_ODBC,
    nullptr,
    TRACE_RESTRICTIONS,
    "0:c 1:t 2:t 10:t 15:d 16:t 17:i 18:i 19:s 20:s 21:s 4:t 22:t 23:d 24:s 25:i 26:i 27:t 72:0",
    nullptr};

} // namespace Tavlor
