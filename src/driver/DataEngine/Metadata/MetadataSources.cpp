/*
 * Builds the driver's metadata source for a kit table id with one switch; the caller owns the
 * result. The catalog-only source is built from the restrictions alone and gets no connection,
 * while every other case gets `di` and the commit mode. The logger reaches only the tables,
 * columns, foreign-key and primary-key sources.
 */
#include "driver/DataEngine/Metadata/MetadataSources.h"

#include "driver/DataEngine/Metadata/CatalogOnlyMetadataSource.h"
#include "driver/DataEngine/Metadata/CatalogSources.h"
#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"
#include "driver/DataEngine/Metadata/TablesMetadataSource.h"
#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

DSIMetadataSource* MakeCatalogSource(DSIMetadataTableID tableId, Simba::Support::ILogger* log,
                                     DSIMetadataRestrictions& restrictions, drda::DRDA_Interface& di,
                                     bool includeCatalogInTableName, bool autoCommit)
{
    switch (tableId) {
    case DSI_TABLES_METADATA:
        // Only this case uses includeCatalogInTableName; every other source ignores it.
        return new TablesMetadataSource(log, restrictions, di, includeCatalogInTableName, autoCommit);
    case DSI_CATALOGONLY_METADATA: return new CatalogOnlyMetadataSource(restrictions);
    case DSI_SCHEMAONLY_METADATA: return new SchemaOnlyMetadataSource(restrictions, di, autoCommit);
    case DSI_TABLE_PRIVILEGES_METADATA: return new TablePrivilegesMetadataSource(restrictions, di, autoCommit);
    // Passing `log` here lets the columns source trace its restrictions, as its spec's trace bits
    // ask.
    case DSI_COLUMNS_METADATA: return new ColumnsMetadataSource(log, restrictions, di, autoCommit);
    case DSI_COLUMN_PRIVILEGES_METADATA: return new ColumnPrivilegesMetadataSource(restrictions, di, autoCommit);
    case DSI_FOREIGN_KEYS_METADATA: return new ForeignKeysMetadataSource(log, restrictions, di, autoCommit);
    case DSI_PRIMARY_KEYS_METADATA: return new PrimaryKeysMetadataSource(log, restrictions, di, autoCommit);
    case DSI_SPECIAL_COLUMNS_METADATA: return new SpecialColumnsMetadataSource(restrictions, di, autoCommit);
    case DSI_STATISTICS_METADATA: return new StatisticsMetadataSource(restrictions, di, autoCommit);
    case DSI_PROCEDURES_METADATA: return new ProceduresMetadataSource(restrictions, di, autoCommit);
    case DSI_PROCEDURES_COLUMNS_METADATA: return new ProcedureColsMetadataSource(restrictions, di, autoCommit);
    // Its spec sends only the 16-bit zero and the options and matches no names, so restrictions
    // never narrow the rows.
    case DSI_TYPE_INFO_METADATA: return new TypeInfoMetadataSource(restrictions, di, autoCommit);
    default: return nullptr;
    }
}

} // namespace Tavlor
