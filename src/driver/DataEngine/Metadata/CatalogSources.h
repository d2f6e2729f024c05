// The catalog sources that are their data alone: each is the engine of
// CatalogSource.h over its row `kSpec` of the table in CatalogSourceTable.cpp.
// The server-backed sources with code of their own have files of their own
// (TablesMetadataSource, ForeignKeysMetadataSource, SpecialColumnsMetadataSource,
// TypeInfoMetadataSource), their rows in the same table.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"
#include "driver/DataEngine/Metadata/SpecialColumnsMetadataSource.h"

namespace Tavlor {

// Declares the source class `Source`, constructed as CatalogSource<Source>.
#define TAVLOR_CATALOG_SOURCE(Source)                                                                              \
    struct Source : CatalogSource<Source> {                                                                        \
        using CatalogSource::CatalogSource;                                                                        \
        static const CatalogSourceSpec kSpec;                                                                      \
    }

TAVLOR_CATALOG_SOURCE(SchemaOnlyMetadataSource);       // SQLTables, the list of schemas: SYSIBM.SQLTABLES
TAVLOR_CATALOG_SOURCE(TablePrivilegesMetadataSource);  // SQLTablePrivileges: SYSIBM.SQLTABLEPRIVILEGES
TAVLOR_CATALOG_SOURCE(ColumnsMetadataSource);          // SQLColumns: SYSIBM.SQLCOLUMNS
TAVLOR_CATALOG_SOURCE(ColumnPrivilegesMetadataSource); // SQLColumnPrivileges: SYSIBM.SQLCOLPRIVILEGES
TAVLOR_CATALOG_SOURCE(PrimaryKeysMetadataSource);      // SQLPrimaryKeys: SYSIBM.SQLPRIMARYKEYS
TAVLOR_CATALOG_SOURCE(StatisticsMetadataSource);       // SQLStatistics: SYSIBM.SQLSTATISTICS
TAVLOR_CATALOG_SOURCE(ProceduresMetadataSource);       // SQLProcedures: SYSIBM.SQLPROCEDURES
TAVLOR_CATALOG_SOURCE(ProcedureColsMetadataSource);    // SQLProcedureColumns: SYSIBM.SQLPROCEDURECOLS

#undef TAVLOR_CATALOG_SOURCE

} // namespace Tavlor
