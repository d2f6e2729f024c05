// SQLTables for the list of catalogs: one row, the driver's catalog name.
#pragma once

#include "kit/dsi/DSIMetadata.h"

namespace Tavlor {

class CatalogOnlyMetadataSource : public Simba::DSI::DSIMetadataSource {
public:
    explicit CatalogOnlyMetadataSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions);

    // Makes the row available again.
    void CloseCursor() override { m_hasStartedFetch = false; }
    bool GetMetadata(Simba::DSI::DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                     simba_signed_native offset, simba_signed_native maxSize) override;
    bool Move(Simba::DSI::DSIDirection direction, simba_signed_native offset) override;

private:
    bool m_hasStartedFetch;
};

} // namespace Tavlor
