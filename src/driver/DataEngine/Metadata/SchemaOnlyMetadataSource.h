// SQLTables for the list of schemas: SYSIBM.SQLTABLES with GETSCHEMAS=1, one row per schema.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

namespace Tavlor {

// `in_autoCommit`: the connection's commit mode. In manual-commit mode the
// call joins the application's transaction instead of committing it.
class SchemaOnlyMetadataSource : public ServerMetadataSource {
public:
    SchemaOnlyMetadataSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                             bool in_autoCommit = true);

    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    // Output column tag to cell.
    static const CatalogTable& Table();

protected:
    // The procedure lists every schema whatever the schema argument: the
    // rows that do not match the application's schema pattern are left out.
    bool KeepRow() override;

private:
    std::string m_schemaPattern; // empty: every schema
};

} // namespace Tavlor
