// SQLColumns: SYSIBM.SQLCOLUMNS, one row per column.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

struct ColumnsMetadataSource : CatalogSource<ColumnsMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
