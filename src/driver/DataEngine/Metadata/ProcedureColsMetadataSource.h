// SQLProcedureColumns: SYSIBM.SQLPROCEDURECOLS.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

// All three names, schema, procedure and column, are patterns matched against server columns 1, 2
// and 3.
struct ProcedureColsMetadataSource : CatalogSource<ProcedureColsMetadataSource> {
    using CatalogSource::CatalogSource;
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
