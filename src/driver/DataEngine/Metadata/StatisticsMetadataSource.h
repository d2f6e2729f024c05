// SQLStatistics: SYSIBM.SQLSTATISTICS, the indexes of a table.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

struct StatisticsMetadataSource : CatalogSource<StatisticsMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
