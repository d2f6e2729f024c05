#include "driver/DataEngine/Metadata/SchemaOnlyMetadataSource.h"

#include "drdalib/dparser.h"

using namespace Simba::DSI;

namespace Tavlor {

namespace {
const CellSpec kCells[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 0},
                           // The other columns of the SQLTables result are NULL in a list of schemas.
                           {DSI_CATALOG_NAME_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_TABLE_TYPE_COLUMN_TAG, CellKind::Null, -1},
                           {DSI_REMARKS_COLUMN_TAG, CellKind::Null, -1}};
const CatalogTable kTable = MakeCatalogTable("SchemaOnlyMetadataSource", kCells);
const NameArg kNames[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 0, NameMatch::Pattern, false}};
} // namespace

const CatalogTable& SchemaOnlyMetadataSource::Table()
{
    return kTable;
}

CatalogCall SchemaOnlyMetadataSource::MakeCall(const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call("CALL SYSIBM.SQLTABLES(?,?,?,?,?)");
    call.Catalog()
        .Name(restrictions, kNames[0])
        .Text(std::string())
        .Text(std::string())
        .Options(CATALOG_OPTIONS_SCHEMAS);
    return call;
}

SchemaOnlyMetadataSource::SchemaOnlyMetadataSource(DSIMetadataRestrictions& in_restrictions,
                                                   drda::DRDA_Interface& in_di, bool in_autoCommit)
    : ServerMetadataSource(in_restrictions, Table(),
                           Run(in_di, MakeCall(in_restrictions), in_autoCommit, in_restrictions, kNames, 1)),
      m_schemaPattern(NameText(in_restrictions, kNames[0]))
{
}

bool SchemaOnlyMetadataSource::KeepRow()
{
    if (m_schemaPattern.empty())
        return true;
    drda::iresult::IResult* name = Rows().Column(0);
    if (!name || name->isNull())
        return false;
    return MatchesEscapedPattern(m_schemaPattern,
                                 std::string(static_cast<const char*>(name->getBuffer()), name->getLength()));
}

} // namespace Tavlor
