#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"

using namespace Simba::DSI;

namespace Tavlor {

const char* ForeignKeysMetadataSource::Options(const DSIMetadataRestrictions& restrictions)
{
    const bool primary = !RestrictionText(restrictions, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG).empty();
    const bool foreign = !RestrictionText(restrictions, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG).empty();
    // With both tables the procedure answers the keys between the two;
    // either option alone would widen the answer to every key of one side.
    if (primary && foreign)
        return CATALOG_OPTIONS_ODBC;
    return primary ? CATALOG_OPTIONS_EXPORTED : CATALOG_OPTIONS_IMPORTED;
}

} // namespace Tavlor
