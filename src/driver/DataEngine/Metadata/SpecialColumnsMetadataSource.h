// SQLSpecialColumns: SYSIBM.SQLSPECIALCOLUMNS, one row per column of the
// table's best row identifier.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

#include <map>
#include <string>

namespace Tavlor {

class SpecialColumnsMetadataSource : public CatalogSource<SpecialColumnsMetadataSource> {
public:
    SpecialColumnsMetadataSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                                 bool in_autoCommit = true);

    static const CatalogSourceSpec kSpec;

    // COLUMN_SIZE and DECIMAL_DIGITS as SQLColumns answers them for the
    // column. The procedure's rows hold the column's widest text in
    // COLUMN_SIZE and its precision in DECIMAL_DIGITS (for numbers and times);
    // the type and that precision give both, but for the scale of a DECIMAL
    // or NUMERIC, which is taken from the table's columns
    // (SYSIBM.SQLCOLUMNS, asked once and only for such a key).
    bool GetMetadata(Simba::DSI::DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                     simba_signed_native offset, simba_signed_native maxSize) override;

private:
    // Reads the scales of the table's DECIMAL and NUMERIC columns.
    void LookUpScales();

    Simba::DSI::DSIMetadataRestrictions m_restrictions;
    drda::DRDA_Interface& m_di;
    bool m_autoCommit;
    bool m_scalesRead = false;
    std::map<std::string, long long> m_scales; // column name (UTF-8) to scale
};

} // namespace Tavlor
