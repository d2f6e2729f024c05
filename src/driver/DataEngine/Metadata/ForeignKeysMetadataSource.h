// SQLForeignKeys: SYSIBM.SQLFOREIGNKEYS, the keys exported by a primary-key table or imported by a
// foreign-key table.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

class ForeignKeysMetadataSource : public CatalogSource<ForeignKeysMetadataSource> {
public:
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
    // The options text the call ends with: the keys between two tables when
    // both are given, else the keys exported by the primary-key table or
    // imported by the foreign-key table.
    static const char* Options(const Simba::DSI::DSIMetadataRestrictions& restrictions);
};

} // namespace Tavlor
