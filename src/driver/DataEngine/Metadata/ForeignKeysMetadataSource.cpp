#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

const char* ForeignKeysMetadataSource::Options(const DSIMetadataRestrictions& restrictions)
{
    const bool primary = !RestrictionText(restrictions, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG).empty();
    const bool foreign = !RestrictionText(restrictions, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG).empty();
    // With both tables the procedure answers the keys between the two;
    // either option alone would widen the answer to every key of one side.
    if (primary && foreign)
        return CATALOG_OPTIONS_ODBC;
    return primary ? CATALOG_OPTIONS_EXPORTED : CATALOG_OPTIONS_IMPORTED;
}

// PKTABLE_CAT, PKTABLE_SCHEM, PKTABLE_NAME, PKCOLUMN_NAME, FKTABLE_CAT, FKTABLE_SCHEM, FKTABLE_NAME,
// FKCOLUMN_NAME, KEY_SEQ, UPDATE_RULE, DELETE_RULE, FK_NAME, PK_NAME; DEFERRABILITY is NULL. An empty
// table name counts as none.
const CatalogSourceSpec ForeignKeysMetadataSource::kSpec = {
    "ForeignKeysMetadataSource",
    "CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)",
    {{ArgKind::Catalog},
     {ArgKind::Name, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Catalog},
     {ArgKind::Name, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG},
     {ArgKind::Name, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG},
     {ArgKind::Options}},
    {{DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, false},
     {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, 2, NameMatch::Ordinary, true},
     {DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, 5, NameMatch::Ordinary, false},
     {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, 6, NameMatch::Ordinary, true}},
    nullptr,
    &ForeignKeysMetadataSource::Options,
    TRACE_ENTRANCE | TRACE_RESTRICTIONS | TRACE_OPTIONS | TRACE_FAILURE | TRACE_QUERIES,
    "29:c 30:t 31:t 32:t 34:c 35:t 36:t 37:t 38:s 39:s 40:s 41:t 33:t 42:-",
    nullptr};

} // namespace Tavlor
