// The type codes of catalog rows: the server's codes for types ODBC has no
// code for become the type the driver's result set describes for such a
// column, and ODBC's own codes pass unchanged, through the cells that carry
// DATA_TYPE and SQL_DATA_TYPE.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>
#include <vector>

#include "drdalib/dparser.h"
#include "driver/DataEngine/Metadata/CatalogCells.h"
#include "driver/DataEngine/Metadata/CatalogSources.h"
#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"

using namespace Simba::DSI;
using Simba::Support::SqlData;
using namespace Tavlor;

namespace {

TEST(CatalogTypeCodes, TypesWithoutAnODBCCounterpart)
{
    // Java objects and XML would be listed as long binary, a type they do
    // not take; the server's BOOLEAN, BLOB and CLOB have one.
    const struct {
        long long code;
        bool listed;
    } cases[] = {{16, true}, {2004, true}, {2005, true}, {SQL_VARCHAR, true}, {SQL_TYPE_DATE, true},
                 {SQL_LONGVARBINARY, true}, {2000, false}, {2009, false}, {1111, false}};
    for (const auto& c : cases)
        EXPECT_EQ(HasOdbcCounterpart(c.code), c.listed) << c.code;
}

TEST(CatalogTypeCodes, ServerOnlyCodesBecomeTheResultSetTypes)
{
    const struct {
        long long code;
        simba_int16 odbc;
    } cases[] = {
        // The server's own codes.
        {16, SQL_BIT},              // BOOLEAN
        {2004, SQL_LONGVARBINARY},  // BLOB
        {2005, SQL_LONGVARCHAR},    // CLOB
        {2000, SQL_LONGVARBINARY},  // Java object
        {2009, SQL_LONGVARBINARY},  // XML
        {1111, SQL_LONGVARBINARY},  // other
        {-15, SQL_LONGVARBINARY},   // no ODBC code
        {70000, SQL_LONGVARBINARY}, // past 16 bits: never cut into a wrong code
        // ODBC codes, unchanged.
        {SQL_UNKNOWN_TYPE, SQL_UNKNOWN_TYPE},
        {SQL_BIT, SQL_BIT},
        {SQL_GUID, SQL_GUID},
        {SQL_WLONGVARCHAR, SQL_WLONGVARCHAR},
        {SQL_LONGVARBINARY, SQL_LONGVARBINARY},
        {SQL_CHAR, SQL_CHAR},
        {SQL_DOUBLE, SQL_DOUBLE},
        {SQL_DATETIME, SQL_DATETIME}, // SQL_DATA_TYPE of the date and time types
        {SQL_TIMESTAMP, SQL_TIMESTAMP},
        {SQL_VARCHAR, SQL_VARCHAR},
        {SQL_TYPE_DATE, SQL_TYPE_DATE},
        {SQL_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
        {SQL_INTERVAL_YEAR, SQL_INTERVAL_YEAR},
        {SQL_INTERVAL_MINUTE_TO_SECOND, SQL_INTERVAL_MINUTE_TO_SECOND},
        {114, SQL_LONGVARBINARY},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OdbcTypeOfCatalogCode(c.code), c.odbc) << c.code;
}

TEST(CatalogTypeCodes, TypeCellsOfEverySourceCarryOdbcCodes)
{
    const struct {
        const CatalogTable* table;
        DSIOutputMetadataColumnTag tag;
    } cells[] = {
        {&ColumnsMetadataSource::Table(), DSI_DATA_TYPE_COLUMN_TAG},
        {&ColumnsMetadataSource::Table(), DSI_SQL_DATA_TYPE_COLUMN_TAG},
        {&ProcedureColsMetadataSource::Table(), DSI_DATA_TYPE_COLUMN_TAG},
        {&ProcedureColsMetadataSource::Table(), DSI_SQL_DATA_TYPE_COLUMN_TAG},
        {&SpecialColumnsMetadataSource::Table(), DSI_DATA_TYPE_COLUMN_TAG},
        {&TypeInfoMetadataSource::Table(), DSI_DATA_TYPE_COLUMN_TAG},
        {&TypeInfoMetadataSource::Table(), DSI_SQL_DATA_TYPE_COLUMN_TAG},
    };
    // BOOLEAN as the server sends it: a SMALLINT (500) or undescribed 2 bytes.
    const std::string boolean("\x00\x10", 2);
    for (const auto& c : cells) {
        const CellSpec* spec = c.table->Find(c.tag);
        ASSERT_NE(spec, nullptr) << c.table->className << " " << c.tag;
        for (int db2Type : {500, 0}) {
            drda::iresult::IResult value(drda::iresult::IResult::resultInteger);
            value.assign(boolean.data(), boolean.size());
            SqlData data(SQL_SMALLINT);
            DeliverCatalogCell(*spec, &value, db2Type, 0, 0, &data, 0, 0);
            ASSERT_FALSE(data.IsNull()) << c.table->className << " " << c.tag;
            EXPECT_EQ(data.GetValue<simba_int16>(), SQL_BIT) << c.table->className << " " << c.tag << " " << db2Type;
        }
    }
}

// A procedure result of (name, type code) rows; a null code where the
// code is absent.
class ListedTypes : public CatalogRows {
public:
    explicit ListedTypes(std::vector<std::pair<std::string, const char*>> rows) : m_rows(std::move(rows))
    {
        m_name.reset(new drda::iresult::IResult(drda::iresult::IResult::resultString));
        m_code.reset(new drda::iresult::IResult(drda::iresult::IResult::resultInteger));
    }
    bool Next() override
    {
        if (m_at >= m_rows.size())
            return false;
        const auto& row = m_rows[m_at++];
        m_name->assign(row.first.data(), row.first.size());
        if (row.second)
            m_code->assign(row.second, 2);
        else
            m_code->setNull(true);
        return true;
    }
    drda::iresult::IResult* Column(int i) override { return i == 0 ? m_name.get() : i == 1 ? m_code.get() : nullptr; }
    int Type(int i) override { return i == 0 ? 449 : i == 1 ? 501 : 0; }
    int Precision(int) override { return 0; }
    int Scale(int) override { return 0; }

private:
    std::vector<std::pair<std::string, const char*>> m_rows;
    size_t m_at = 0;
    std::unique_ptr<drda::iresult::IResult> m_name, m_code;
};

TEST(CatalogTypeCodes, TypeListIsOrderedByOdbcCode)
{
    // The server orders by its own codes: BOOLEAN (16) after VARCHAR (12),
    // BLOB and CLOB last.
    std::unique_ptr<CatalogRows> rows = TypeInfoMetadataSource::OrderByType(
        std::unique_ptr<CatalogRows>(new ListedTypes({{"BIGINT", "\xff\xfb"},
                                                      {"LONG VARCHAR FOR BIT DATA", "\xff\xfc"},
                                                      {"LONG VARCHAR", "\xff\xff"},
                                                      {"VARCHAR", "\x00\x0c"},
                                                      {"BOOLEAN", "\x00\x10"},
                                                      {"UNTYPED", nullptr},
                                                      {"DATE", "\x00\x5b"},
                                                      {"BLOB", "\x07\xd4"},
                                                      {"CLOB", "\x07\xd5"}})));
    std::string order, codes;
    while (rows->Next()) {
        drda::iresult::IResult* name = rows->Column(0);
        order += std::string(static_cast<const char*>(name->getBuffer()), name->getLength()) + ",";
        const CellSpec* spec = TypeInfoMetadataSource::Table().Find(DSI_DATA_TYPE_COLUMN_TAG);
        SqlData data(SQL_SMALLINT);
        DeliverCatalogCell(*spec, rows->Column(1), rows->Type(1), 0, 0, &data, 0, 0);
        codes += (data.IsNull() ? std::string("NULL") : std::to_string(data.GetValue<simba_int16>())) + ",";
    }
    EXPECT_EQ(order, "BOOLEAN,BIGINT,LONG VARCHAR FOR BIT DATA,BLOB,LONG VARCHAR,CLOB,VARCHAR,DATE,UNTYPED,");
    EXPECT_EQ(codes, "-7,-5,-4,-4,-1,-1,12,91,NULL,");
    EXPECT_EQ(rows->Column(0), nullptr) << "no current row past the end";
}

} // namespace
