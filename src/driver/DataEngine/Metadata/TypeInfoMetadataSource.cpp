#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

#include "drdalib/dparser.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <climits>
#include <vector>

using namespace Simba::DSI;

namespace Tavlor {


TypeInfoMetadataSource::TypeInfoMetadataSource(DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                                               bool in_autoCommit)
    : CatalogSource(in_restrictions, in_di, nullptr, in_autoCommit),
      m_requestedType(RestrictionNumber(in_restrictions, DSI_DATA_TYPE_COLUMN_TAG))
{
}

bool TypeInfoMetadataSource::TypeMatches(simba_int16 requested, long long rowType)
{
    if (requested == 0 || requested == rowType)
        return true;
    // ODBC 2 codes of the date and time types.
    return (requested == 9 && rowType == 91) || (requested == 10 && rowType == 92) ||
           (requested == 11 && rowType == 93);
}

std::unique_ptr<CatalogRows> TypeInfoMetadataSource::OrderByType(std::unique_ptr<CatalogRows> rows, int typeColumn)
{
    std::unique_ptr<HeldRows> held(new HeldRows(*rows));
    rows.reset(); // ends the server statement: every row is held
    held->Order([typeColumn](const HeldRows::Row& row, const std::vector<HeldRows::Described>& columns) -> long long {
        long long code = 0;
        if (typeColumn < 0 || static_cast<size_t>(typeColumn) >= row.size() || row[typeColumn]->isNull())
            return LLONG_MAX;
        const HeldRows::Described& c = columns[typeColumn];
        if (!DecodeCatalogNumber(*row[typeColumn], c.type, c.precision, c.scale, code))
            return LLONG_MAX;
        return OdbcTypeOfCatalogCode(code);
    });
    return held;
}

bool TypeInfoMetadataSource::GetMetadata(DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                                         simba_signed_native offset, simba_signed_native maxSize)
{
    long long code = 0;
    if (RowNumber(1, code)) {
        const simba_int16 type = OdbcTypeOfCatalogCode(code);
        bool applies = true;
        switch (columnTag) {
        case DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG:
        case DSI_AUTO_UNIQUE_COLUMN_TAG: applies = IsNumericOdbcType(type); break;
        case DSI_MINIMUM_SCALE_COLUMN_TAG:
            if (type == SQL_TYPE_TIMESTAMP || type == SQL_TIMESTAMP)
                return ServerMetadataSource::GetMetadata(DSI_MAXIMUM_SCALE_COLUMN_TAG, data, offset, maxSize);
            applies = type != SQL_TYPE_DATE && type != SQL_DATE;
            break;
        case DSI_MAXIMUM_SCALE_COLUMN_TAG: applies = type != SQL_TYPE_DATE && type != SQL_DATE; break;
        case DSI_FIXED_PREC_SCALE_COLUMN_TAG: WriteCatalogNumber(0, false, data); return false;
        default: break;
        }
        if (!applies) {
            data->SetNull(true);
            return false;
        }
    }
    return ServerMetadataSource::GetMetadata(columnTag, data, offset, maxSize);
}

bool TypeInfoMetadataSource::KeepRow()
{
    drda::iresult::IResult* type = Rows().Column(1);
    long long rowType = 0;
    if (!type || type->isNull() ||
        !DecodeCatalogNumber(*type, Rows().Type(1), Rows().Precision(1), Rows().Scale(1), rowType))
        return m_requestedType == 0;
    // Java objects and XML have no ODBC type an application could bind
    // them by: listed as long binary, they would answer a request for
    // SQL_LONGVARBINARY with types that take no binary value.
    if (!HasOdbcCounterpart(rowType))
        return false;
    if (m_requestedType == 0)
        return true;
    // The row's code as its DATA_TYPE cell names it, so that SQL_BIT finds
    // BOOLEAN and SQL_LONGVARBINARY finds BLOB.
    return TypeMatches(m_requestedType, OdbcTypeOfCatalogCode(rowType));
}

} // namespace Tavlor
