#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

#include "drdalib/dparser.h"

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_DATA_TYPE_NAME_COLUMN_TAG, CellKind::Text, 0},
                           {DSI_DATA_TYPE_COLUMN_TAG, CellKind::SmallInt, 1},
                           {DSI_COLUMN_SIZE_COLUMN_TAG, CellKind::Integer, 2},
                           {DSI_LITERAL_PREFIX_COLUMN_TAG, CellKind::Text, 3},
                           {DSI_LITERAL_SUFFIX_COLUMN_TAG, CellKind::Text, 4},
                           {DSI_CREATE_PARAM_COLUMN_TAG, CellKind::Text, 5},
                           {DSI_NULLABLE_COLUMN_TAG, CellKind::SmallInt, 6},
                           {DSI_CASE_SENSITIVE_COLUMN_TAG, CellKind::SmallInt, 7},
                           {DSI_SEARCHABLE_COLUMN_TAG, CellKind::SmallInt, 8},
                           {DSI_UNSIGNED_ATTRIBUTE_COLUMN_TAG, CellKind::SmallInt, 9},
                           {DSI_FIXED_PREC_SCALE_COLUMN_TAG, CellKind::SmallInt, 10},
                           {DSI_AUTO_UNIQUE_COLUMN_TAG, CellKind::SmallInt, 11},
                           {DSI_LOCAL_TYPE_NAME_COLUMN_TAG, CellKind::Text, 12},
                           {DSI_MINIMUM_SCALE_COLUMN_TAG, CellKind::SmallInt, 13},
                           {DSI_MAXIMUM_SCALE_COLUMN_TAG, CellKind::SmallInt, 14},
                           {DSI_SQL_DATA_TYPE_COLUMN_TAG, CellKind::SmallInt, 15},
                           {DSI_SQL_DATETIME_SUB_COLUMN_TAG, CellKind::SmallInt, 16},
                           {DSI_NUM_PREC_RADIX_COLUMN_TAG, CellKind::Integer, 17},
                           {DSI_INTERVAL_PRECISION_COLUMN_TAG, CellKind::SmallInt, 18},
                           {DSI_USER_DATA_TYPE_COLUMN_TAG, CellKind::ZeroSmallInt, -1}};
const CatalogTable kTable = MakeCatalogTable("TypeInfoMetadataSource", kCells);
} // namespace

const CatalogTable& TypeInfoMetadataSource::Table()
{
    return kTable;
}

CatalogCall TypeInfoMetadataSource::MakeCall(const DSIMetadataRestrictions&)
{
    CatalogCall call("CALL SYSIBM.SQLGETTYPEINFO(?,?)");
    call.SmallInt(0).Options(CATALOG_OPTIONS_ODBC);
    return call;
}

TypeInfoMetadataSource::TypeInfoMetadataSource(DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                                               bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(), Run(in_di, MakeCall(in_restrictions), in_autoCommit)),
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

bool TypeInfoMetadataSource::KeepRow()
{
    if (m_requestedType == 0)
        return true;
    drda::iresult::IResult* type = Rows().Column(1);
    long long rowType = 0;
    if (!type || type->isNull() ||
        !DecodeCatalogNumber(*type, Rows().Type(1), Rows().Precision(1), Rows().Scale(1), rowType))
        return false;
    return TypeMatches(m_requestedType, rowType);
}

} // namespace Tavlor
