// SQLTablePrivileges: SYSIBM.SQLTABLEPRIVILEGES.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

struct TablePrivilegesMetadataSource : CatalogSource<TablePrivilegesMetadataSource> {
    using CatalogSource::CatalogSource;
    // Both name arguments are Pattern matches, so rows are checked again only when a name holds a
    // backslash.
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
