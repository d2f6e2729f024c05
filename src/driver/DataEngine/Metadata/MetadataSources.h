// The driver's catalog sources by the kit's table id.
#pragma once

#include "kit/dsi/DSIMetadata.h"
#include "kit/support/ILogger.h"

namespace drda {
class DRDA_Interface;
}

namespace Tavlor {

// A new source for `tableId`, owned by the caller; null for the ids the
// driver leaves to the kit (the list of table types and the JDBC-only ids).
// A server-backed source has run its procedure when this returns, in the
// connection's commit mode (`autoCommit`); a server error is raised as
// Simba::Support::ErrorException.
Simba::DSI::DSIMetadataSource* MakeCatalogSource(Simba::DSI::DSIMetadataTableID tableId, Simba::Support::ILogger* log,
                                                 Simba::DSI::DSIMetadataRestrictions& restrictions,
                                                 drda::DRDA_Interface& di, bool includeCatalogInTableName,
                                                 bool autoCommit = true);

} // namespace Tavlor
