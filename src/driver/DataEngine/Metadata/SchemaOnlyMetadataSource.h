// SQLTables for the list of schemas: SYSIBM.SQLTABLES with GETSCHEMAS=1, one row per schema.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

struct SchemaOnlyMetadataSource : CatalogSource<SchemaOnlyMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
