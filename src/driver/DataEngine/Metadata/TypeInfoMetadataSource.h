// SQLGetTypeInfo: SYSIBM.SQLGETTYPEINFO.
#pragma once

#include "driver/DataEngine/Metadata/CatalogSource.h"

#include <memory>

namespace Tavlor {

class TypeInfoMetadataSource : public CatalogSource<TypeInfoMetadataSource> {
public:
    TypeInfoMetadataSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                           bool in_autoCommit = true);

    static const CatalogSourceSpec kSpec;

    // Whether a row of type `rowType` answers a request for `requested`
    // (0: every type; the ODBC 2 date and time codes 9, 10, 11 stand for
    // 91, 92, 93).
    static bool TypeMatches(simba_int16 requested, long long rowType);

    // The procedure's rows read whole and ordered by their ODBC DATA_TYPE
    // (server column `typeColumn`), keeping the server's order among rows of
    // one type; a row without a type code comes last. The server orders by
    // its own codes, which places BOOLEAN, BLOB and CLOB out of order once
    // they carry ODBC codes.
    static std::unique_ptr<CatalogRows> OrderByType(std::unique_ptr<CatalogRows> rows, int typeColumn = 1);

    // The server's cells, but NULL where ODBC says the column does not
    // apply to the row's type: UNSIGNED_ATTRIBUTE and AUTO_UNIQUE_VALUE
    // (NUM_PREC_RADIX too, as in every source) of the types that are no
    // numbers, the scales of
    // DATE, which has no seconds. TIMESTAMP's scale is fixed: its minimum
    // is its maximum. FIXED_PREC_SCALE is 0 for every type: the server has
    // no type of a predefined precision and scale (it says 1 for DECIMAL,
    // whose precision and scale the column's definition gives).
    bool GetMetadata(Simba::DSI::DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                     simba_signed_native offset, simba_signed_native maxSize) override;

protected:
    // The procedure lists every type: the rows of other types than the one
    // asked for are left out.
    bool KeepRow() override;

private:
    simba_int16 m_requestedType;
};

} // namespace Tavlor
