/*
 * Answers the catalog list of SQLTables with a single row whose only non-NULL cell is the driver's
 * catalog name, without any server call. A flag lets one forward Move succeed until CloseCursor
 * clears it.
 */
#include "driver/DataEngine/Metadata/CatalogOnlyMetadataSource.h"

#include "driver/DataEngine/Metadata/CatalogCells.h"
#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
// The other columns of the SQLTables result are NULL in a list of catalogs.
const CellSpec kCells[] = {{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogName, -1},
                           {DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_TABLE_TYPE_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Null, -1}};
const CatalogTable kTable = MakeCatalogTable("CatalogOnlyMetadataSource", kCells);
} // namespace

CatalogOnlyMetadataSource::CatalogOnlyMetadataSource(DSIMetadataRestrictions& in_restrictions)
    : DSIMetadataSource(in_restrictions), m_hasStartedFetch(false)
{
}

// The first Move after construction or CloseCursor answers true and every later one answers false,
// so the row is served once.
bool CatalogOnlyMetadataSource::Move(DSIDirection direction, simba_signed_native)
{
    RequireMoveNext(direction);
    if (m_hasStartedFetch)
        return false;
    m_hasStartedFetch = true;
    return true;
}

bool CatalogOnlyMetadataSource::GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                                            simba_signed_native offset, simba_signed_native maxSize)
{
    const CellSpec* cell = kTable.Find(columnTag);
    if (!cell)
        ThrowBadColumn(kTable, columnTag);
    // No cell reads a server column, so no value, type, precision or scale is passed.
    return DeliverCatalogCell(*cell, nullptr, 0, 0, 0, data, offset, maxSize);
}

} // namespace Tavlor
