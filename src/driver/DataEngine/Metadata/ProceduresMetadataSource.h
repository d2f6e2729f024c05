// SQLProcedures: SYSIBM.SQLPROCEDURES.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

namespace Tavlor {

// Gets its constructors and row serving from CatalogSource; only kSpec is its own.
struct ProceduresMetadataSource : CatalogSource<ProceduresMetadataSource> {
    using CatalogSource::CatalogSource;
    // Defined in the .cpp file: the call text, argument kinds, name filters and output-cell map.
    static const CatalogSourceSpec kSpec;
};

} // namespace Tavlor
