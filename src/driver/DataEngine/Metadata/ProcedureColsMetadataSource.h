// SQLProcedureColumns: SYSIBM.SQLPROCEDURECOLS.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

class ProcedureColsMetadataSource : public ServerMetadataSource {
public:
    ProcedureColsMetadataSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table();
};

} // namespace Tavlor
