// SQLSpecialColumns: SYSIBM.SQLSPECIALCOLUMNS.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

struct SpecialColumnsMetadataSource : CatalogSource<SpecialColumnsMetadataSource> {
    using CatalogSource::CatalogSource;
    // Its name arguments carry column -1, so the constructor skips them and no row is dropped by
    // name.
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
