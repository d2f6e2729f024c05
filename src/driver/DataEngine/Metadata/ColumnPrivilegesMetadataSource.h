// SQLColumnPrivileges: SYSIBM.SQLCOLPRIVILEGES.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

// Inherits every constructor of the engine; schema and table names match exactly, the column name
// as a pattern.
struct ColumnPrivilegesMetadataSource : CatalogSource<ColumnPrivilegesMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
