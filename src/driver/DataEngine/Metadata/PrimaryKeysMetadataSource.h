// SQLPrimaryKeys: SYSIBM.SQLPRIMARYKEYS.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

// Schema and table match exactly, read from the primary-key restrictions or, lacking those, the
// plain ones.
struct PrimaryKeysMetadataSource : CatalogSource<PrimaryKeysMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
