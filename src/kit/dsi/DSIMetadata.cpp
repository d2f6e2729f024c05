/*
 * Serves the three table-type rows of the table-types catalog call from a fixed list, with m_row
 * as the cursor that Move advances and GetMetadata reads.
 */
#include "kit/dsi/DSIMetadata.h"

#include "kit/dsi/DSITypeUtilities.h"

namespace Simba {
namespace DSI {

DSITableTypeOnlyMetadataSource::DSITableTypeOnlyMetadataSource(DSIMetadataRestrictions& restrictions)
    : DSIMetadataSource(restrictions),
      m_types{Simba::Support::simba_wstring(L"TABLE"), Simba::Support::simba_wstring(L"SYSTEM TABLE"),
              Simba::Support::simba_wstring(L"VIEW")}
{
}

bool DSITableTypeOnlyMetadataSource::Move(DSIDirection, simba_signed_native)
{
    // Direction and offset are ignored: each call steps one row forward, from -1 to 0, 1 and 2,
    // and the fourth call returns false, leaving the cursor on the last row.
    if (m_row + 1 >= static_cast<int>(m_types.size()))
        return false;
    ++m_row;
    return true;
}

bool DSITableTypeOnlyMetadataSource::GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                                                 simba_signed_native offset, simba_signed_native maxSize)
{
    switch (columnTag) {
    case DSI_TABLE_TYPE_COLUMN_TAG:
        return DSITypeUtilities::OutputWVarCharStringData(&m_types.at(static_cast<size_t>(m_row)), data, offset,
                                                          maxSize);
    case DSI_CATALOG_NAME_COLUMN_TAG:
    case DSI_SCHEMA_NAME_COLUMN_TAG:
    case DSI_TABLE_NAME_COLUMN_TAG:
    case DSI_REMARKS_COLUMN_TAG:
        // These columns are null in every row, and false says no more data follows.
        data->SetNull(true);
        return false;
    default:
        throw BadColumnException(columnTag);
    }
}

} // namespace DSI
} // namespace Simba
