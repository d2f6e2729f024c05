// SQLColumns: SYSIBM.SQLCOLUMNS, one row per column.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

// `in_autoCommit`: the connection's commit mode. In manual-commit mode the
// call joins the application's transaction instead of committing it.
class ColumnsMetadataSource : public ServerMetadataSource {
public:
    ColumnsMetadataSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                          drda::DRDA_Interface& in_di, bool in_autoCommit = true);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table();

};

} // namespace Tavlor
