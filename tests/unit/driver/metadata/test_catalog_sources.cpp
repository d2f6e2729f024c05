// The catalog sources without a server: the procedure calls and their
// argument bytes, the cells of a scripted result row by kind, the tag
// tables, and the patterns and type filters the sources apply to the rows.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "drdalib/dparser.h"
#include "driver/DataEngine/Metadata/CatalogOnlyMetadataSource.h"
#include "driver/DataEngine/Metadata/CatalogSources.h"
#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"
#include "driver/DataEngine/Metadata/TablesMetadataSource.h"
#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"
#include "kit/support/ErrorException.h"

using namespace Simba::DSI;
using Simba::Support::ErrorException;
using Simba::Support::simba_wstring;
using Simba::Support::SqlData;
using namespace Tavlor;

namespace {

// Stands for NULL in expected strings, so a NULL cell or argument stays distinct from an empty
// string.
const char* const NUL = "<NULL>";

// The value's bytes in the order they sit in memory; the small-integer arguments of a catalog call
// are compared against exactly this form.
std::string Short(simba_int16 v)
{
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

// The arguments as pushed: their bytes, or NUL for those sent as NULL.
std::vector<std::string> Pushed(const CatalogCall& call)
{
    std::vector<std::string> out;
    // A NULL argument is replaced by the marker, whatever its bytes hold.
    for (const CatalogArg& a : call.GetArgs())
        out.push_back(a.isNull ? std::string(NUL) : a.bytes);
    return out;
}

// Builds restrictions from tag and text pairs; the text converts to simba_wstring from narrow or
// wide literals.
DSIMetadataRestrictions R(std::initializer_list<std::pair<const DSIOutputMetadataColumnTag, simba_wstring>> l)
{
    return DSIMetadataRestrictions(l);
}

// Name arguments start from the driver's catalog tavlordb, whatever the catalog restriction says.
// Most calls end with an options string built on DATATYPE='ODBC';ODBCVER=3. Schemas put
// GETSCHEMAS=1 in front of it, and foreign keys add EXPORTEDKEY=1 or IMPORTEDKEY=1 depending on
// which table is named. Statistics send DATATYPE='JDBC' alone, and special columns lead with their
// identifier type number.
TEST(CatalogCalls, TextsAndArgumentsInMarkerOrder)
{
    const std::string odbc = "DATATYPE='ODBC';ODBCVER=3";
    struct Case {
        const char* what;
        CatalogCall call;
        const char* text;
        std::vector<std::string> args;
    } cases[] = {
        {"tables, nothing restricted; a catalog restriction is never sent",
         TablesMetadataSource::MakeCall(R({{DSI_CATALOG_NAME_COLUMN_TAG, "elsewhere"}})),
         "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
         {"tavlordb", NUL, NUL, NUL, odbc}},
        {"tables with a type list, passed whole; an empty restriction is NULL",
         TablesMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, ""},
                                           {DSI_TABLE_NAME_COLUMN_TAG, "T%"},
                                           {DSI_TABLE_TYPE_COLUMN_TAG, "'TABLE','VIEW'"}})),
         "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
         {"tavlordb", NUL, "T%", "'TABLE','VIEW'", odbc}},
        {"tables: blanks around the types taken out, those inside quotes kept",
         TablesMetadataSource::MakeCall(R({{DSI_TABLE_TYPE_COLUMN_TAG, " TABLE , 'SYSTEM TABLE',\tVIEW "}})),
         "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
         {"tavlordb", NUL, NUL, "TABLE,'SYSTEM TABLE',VIEW", odbc}},
        {"schemas: table and type restrictions not read",
         SchemaOnlyMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, "S%"}, {DSI_TABLE_NAME_COLUMN_TAG, "T"}})),
         "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
         {"tavlordb", "S%", NUL, NUL, "GETSCHEMAS=1;" + odbc}},
        {"columns: escapes taken out of every pattern, which the server cannot escape",
         ColumnsMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, "S\\_X"},
                                            {DSI_TABLE_NAME_COLUMN_TAG, "A\\_B\\\\C"},
                                            {DSI_COLUMN_NAME_COLUMN_TAG, "C\\%"}})),
         "CALL SYSIBM.SQLCOLUMNS(?,?,?,?,?)",
         {"tavlordb", "S_X", "A_B\\C", "C%", odbc}},
        {"tables and procedures unescape their patterns too",
         TablesMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, "S\\_1"}, {DSI_TABLE_NAME_COLUMN_TAG, "A\\_B"}})),
         "CALL SYSIBM.SQLTABLES(?,?,?,?,?)",
         {"tavlordb", "S_1", "A_B", NUL, odbc}},
        {"procedure columns",
         ProcedureColsMetadataSource::MakeCall(R({{DSI_PROCEDURE_NAME_COLUMN_TAG, "P\\_1"}})),
         "CALL SYSIBM.SQLPROCEDURECOLS(?,?,?,?,?)",
         {"tavlordb", NUL, "P_1", NUL, odbc}},
        {"column privileges: the table is an ordinary name, its backslash kept; the column a pattern",
         ColumnPrivilegesMetadataSource::MakeCall(
             R({{DSI_TABLE_NAME_COLUMN_TAG, "A\\_B"}, {DSI_COLUMN_NAME_COLUMN_TAG, "N%"}})),
         "CALL SYSIBM.SQLCOLPRIVILEGES(?,?,?,?,?)",
         {"tavlordb", NUL, "A\\_B", "N%", odbc}},
        {"table privileges",
         TablePrivilegesMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, "S"}})),
         "CALL SYSIBM.SQLTABLEPRIVILEGES(?,?,?,?)",
         {"tavlordb", "S", NUL, odbc}},
        {"text outside ASCII goes as UTF-8",
         PrimaryKeysMetadataSource::MakeCall(R({{DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, L"Gr\u00fc\u00dfe"}})),
         "CALL SYSIBM.SQLPRIMARYKEYS(?,?,?,?)",
         {"tavlordb", NUL,
          "Gr\xc3\xbc\xc3\x9f"
          "e",
          odbc}},
        {"primary keys also take the plain schema and table tags",
         PrimaryKeysMetadataSource::MakeCall(R({{DSI_SCHEMA_NAME_COLUMN_TAG, "S"}, {DSI_TABLE_NAME_COLUMN_TAG, "T"}})),
         "CALL SYSIBM.SQLPRIMARYKEYS(?,?,?,?)",
         {"tavlordb", "S", "T", odbc}},
        {"foreign keys exported by a primary-key table",
         ForeignKeysMetadataSource::MakeCall(
             R({{DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, "S"}, {DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, "P"}})),
         "CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)",
         {"tavlordb", "S", "P", "tavlordb", NUL, NUL, odbc + ";EXPORTEDKEY=1"}},
        {"foreign keys between two tables: neither option, the server answers exactly",
         ForeignKeysMetadataSource::MakeCall(
             R({{DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, "P"}, {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, "F"}})),
         "CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)",
         {"tavlordb", NUL, "P", "tavlordb", NUL, "F", odbc}},
        {"foreign keys imported by a foreign-key table; an empty primary-key table counts as none",
         ForeignKeysMetadataSource::MakeCall(R({{DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, ""},
                                                {DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, "S"},
                                                {DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, "F"}})),
         "CALL SYSIBM.SQLFOREIGNKEYS(?,?,?,?,?,?,?)",
         {"tavlordb", NUL, NUL, "tavlordb", "S", "F", odbc + ";IMPORTEDKEY=1"}},
        {"special columns: numbers from their restrictions, none when the text holds none",
         SpecialColumnsMetadataSource::MakeCall(R({{DSI_IDENTIFIER_TYPE_TAG, "1"},
                                                   {DSI_TABLE_NAME_COLUMN_TAG, "T"},
                                                   {DSI_SCOPE_COLUMN_TAG, "2"},
                                                   {DSI_NULLABLE_TAG, "yes"}})),
         "CALL SYSIBM.SQLSPECIALCOLUMNS(?,?,?,?,?,?,?)",
         {Short(1), "tavlordb", NUL, "T", Short(2), Short(0), odbc}},
        {"statistics ask for JDBC types",
         StatisticsMetadataSource::MakeCall(
             R({{DSI_TABLE_NAME_COLUMN_TAG, "T"}, {DSI_UNIQUE_TAG, "1"}, {DSI_RESERVED_TAG, "0"}})),
         "CALL SYSIBM.SQLSTATISTICS(?,?,?,?,?,?)",
         {"tavlordb", NUL, "T", Short(1), Short(0), "DATATYPE='JDBC'"}},
        {"procedures",
         ProceduresMetadataSource::MakeCall(R({})),
         "CALL SYSIBM.SQLPROCEDURES(?,?,?,?)",
         {"tavlordb", NUL, NUL, odbc}},
        {"procedure columns in order schema, procedure, column",
         ProcedureColsMetadataSource::MakeCall(R({{DSI_COLUMN_NAME_COLUMN_TAG, "C"},
                                                  {DSI_PROCEDURE_NAME_COLUMN_TAG, "P"},
                                                  {DSI_SCHEMA_NAME_COLUMN_TAG, "S"}})),
         "CALL SYSIBM.SQLPROCEDURECOLS(?,?,?,?,?)",
         {"tavlordb", "S", "P", "C", odbc}},
        {"type information always asks for every type",
         TypeInfoMetadataSource::MakeCall(R({{DSI_DATA_TYPE_COLUMN_TAG, "12"}})),
         "CALL SYSIBM.SQLGETTYPEINFO(?,?)",
         {Short(0), odbc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call.GetText(), c.text);
        EXPECT_EQ(Pushed(c.call), c.args);
        // Counts the '?' markers in the text so the argument list can be checked against it one
        // for one.
        size_t markers = 0;
        for (char ch : c.call.GetText())
            markers += ch == '?';
        EXPECT_EQ(markers, c.call.GetArgs().size()) << "one argument per marker";
    }
}

// Leading blanks are skipped, a sign must touch its digits, anything after the digits is ignored,
// and text without digits gives 0. The result wraps to 16 bits, so 70000 gives 70000 - 65536 =
// 4464 and 65535 gives -1. An absent restriction is 0 too.
TEST(CatalogCalls, RestrictionNumbers)
{
    const struct {
        const char* text;
        simba_int16 value;
    } cases[] = {{"1", 1}, {"  42abc", 42}, {"-2", -2},      {"+7", 7},    {"abc", 0},
                 {"", 0},  {"- 3", 0},      {"70000", 4464}, {"65535", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(RestrictionNumber(R({{DSI_SCOPE_COLUMN_TAG, c.text}}), DSI_SCOPE_COLUMN_TAG), c.value) << c.text;
    EXPECT_EQ(RestrictionNumber(R({}), DSI_SCOPE_COLUMN_TAG), 0);
}

// A backslash makes the next _, % or backslash literal. An unescaped _ matches one character, even
// the two-byte UTF-8 ü, and % matches any run including none. The whole name must match, so AB
// does not match ABC. UnescapePattern removes the escapes and drops a lone trailing backslash.
TEST(CatalogCalls, EscapedPatterns)
{
    const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"A\\_B", "A_B", true},  {"A\\_B", "AXB", false},     {"A_B", "AXB", true},        {"A\\%", "A%", true},
        {"A\\%", "AB", false},   {"%\\_%", "MY_TABLE", true}, {"%\\_%", "MYTABLE", false}, {"T%", "T", true},
        {"_", "\xc3\xbc", true}, {"A\\\\B", "A\\B", true},    {"AB", "ABC", false},        {"%", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MatchesEscapedPattern(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
    EXPECT_EQ(UnescapePattern("A\\_B\\\\C\\"), "A_B\\C");
}

// A request of 0 keeps every row, and an equal code keeps its row. Requests 9 and 11 also keep
// rows of 91 and 93, while 10 does not keep 91.
TEST(CatalogCalls, TypeInfoRowsForTheRequestedType)
{
    const struct {
        simba_int16 requested;
        long long row;
        bool keep;
    } cases[] = {{0, 12, true},  {12, 12, true}, {12, -9, false}, {9, 91, true},
                 {93, 93, true}, {11, 93, true}, {10, 91, false}};
    for (const auto& c : cases)
        EXPECT_EQ(TypeInfoMetadataSource::TypeMatches(c.requested, c.row), c.keep) << c.requested << "/" << c.row;
}

// A scripted procedure result: rows of optional byte strings.
typedef std::vector<std::vector<const std::string*>> Script;

// Plays a procedure result from a script: one value holder per described column type, so the
// column count follows the types, not the script rows, and each Next fills the holders from the
// next script row.
class FakeRows : public CatalogRows {
public:
    FakeRows(const Script& script, std::vector<int> types) : m_script(script), m_types(std::move(types))
    {
        for (size_t i = 0; i < m_types.size(); ++i)
            m_values.emplace_back(new drda::iresult::IResult(1));
    }
    bool Next() override
    {
        // Once Next has reported the end, another call is a test failure; this shows whether a
        // source asks again past the end.
        EXPECT_FALSE(m_ended) << "no fetch after the end";
        if (m_row >= m_script.size()) {
            m_ended = true;
            return false;
        }
        // m_row advances before the cells are copied, so each script row is given out once.
        const auto& row = m_script[m_row++];
        for (size_t i = 0; i < m_values.size(); ++i) {
            // A null script cell, or a row shorter than the column list, clears that column's
            // value.
            if (i < row.size() && row[i])
                m_values[i]->assign(row[i]->data(), row[i]->size());
            else
                m_values[i]->clear();
        }
        return true;
    }
    // Out-of-range indexes give nullptr here, and Type gives 0 for them, the same 0 the tests use
    // for an undescribed column.
    drda::iresult::IResult* Column(int i) override
    {
        return i >= 0 && static_cast<size_t>(i) < m_values.size() ? m_values[static_cast<size_t>(i)].get() : nullptr;
    }
    int Type(int i) override
    {
        return i >= 0 && static_cast<size_t>(i) < m_types.size() ? m_types[static_cast<size_t>(i)] : 0;
    }
    int Precision(int) override { return 0; }
    int Scale(int) override { return 0; }

private:
    // Held by reference, so the caller's script must stay alive while rows are read.
    const Script& m_script;
    std::vector<int> m_types;
    std::vector<std::unique_ptr<drda::iresult::IResult>> m_values;
    size_t m_row = 0;
    bool m_ended = false;
};

// Reads the cell as UTF-16 code units, its byte length halved, and returns it as UTF-8, or the
// NULL marker.
std::string Text(SqlData& d)
{
    if (d.IsNull())
        return NUL;
    const std::u16string units(static_cast<const char16_t*>(d.GetBuffer()), d.GetLength() / 2);
    return simba_wstring(units).GetAsUTF8();
}

// Fetches the whole cell in one call, so GetMetadata must report no more data; SQL_INTEGER cells
// are read as 32-bit values and all others as 16-bit.
std::string Number(DSIMetadataSource& src, DSIOutputMetadataColumnTag tag, simba_int16 sqlType)
{
    SqlData d(sqlType);
    EXPECT_FALSE(src.GetMetadata(tag, &d, 0, -1));
    if (d.IsNull())
        return NUL;
    return std::to_string(sqlType == SQL_INTEGER ? d.GetValue<simba_int32>() : d.GetValue<simba_int16>());
}

// Offset 0 and length -1 ask for the whole text at once.
std::string TextCell(DSIMetadataSource& src, DSIOutputMetadataColumnTag tag)
{
    SqlData d(SQL_WVARCHAR);
    src.GetMetadata(tag, &d, 0, -1);
    return Text(d);
}

// Server numbers are big-endian: 00 0C gives type 12 and 00 01 00 00 gives 65536. Only the
// catalog's empty text becomes NULL; an empty default stays empty. The nullable cell's FF FE is -2
// and stays -2 when widened to 32 bits.
TEST(CatalogCells, ColumnsRowByKind)
{
    const std::string cat = "", name = "NAME", type = std::string("\x00\x0c", 2),
                      size = std::string("\x00\x01\x00\x00", 4), neg = std::string("\xff\xfe", 2);
    // Columns 0..17 of SQLCOLUMNS; SMALLINT 500, INTEGER 496, VARCHAR 448.
    std::vector<int> types = {448, 448, 448, 448, 500, 448, 496, 496, 500, 500, 500, 448, 448, 500, 500, 496, 496, 448};
    Script script = {{&cat, nullptr, &name, &name, &type, &name, &size, &size, nullptr, &neg, &neg, nullptr, &cat,
                      &type, nullptr, &size, &size, &name}};
    DSIMetadataRestrictions none;
    // Table() supplies the tag-to-column table of the columns call, and the source takes ownership
    // of the rows through the unique_ptr.
    ServerMetadataSource src(none, ColumnsMetadataSource::Table(),
                             std::unique_ptr<CatalogRows>(new FakeRows(script, types)));
    ASSERT_TRUE(src.Move(DSI_DIR_NEXT, 5)) << "moves one row whatever the offset";
    EXPECT_EQ(TextCell(src, DSI_CATALOG_NAME_COLUMN_TAG), NUL) << "the server's empty catalog: none";
    EXPECT_EQ(TextCell(src, DSI_SCHEMA_NAME_COLUMN_TAG), NUL);
    EXPECT_EQ(TextCell(src, DSI_COLUMN_DEF_COLUMN_TAG), "");
    EXPECT_EQ(Number(src, DSI_DATA_TYPE_COLUMN_TAG, SQL_SMALLINT), "12");
    EXPECT_EQ(Number(src, DSI_COLUMN_SIZE_COLUMN_TAG, SQL_INTEGER), "65536");
    EXPECT_EQ(Number(src, DSI_NUM_PREC_RADIX_COLUMN_TAG, SQL_SMALLINT), NUL) << "a VARCHAR row has no radix";
    EXPECT_EQ(Number(src, DSI_DECIMAL_DIGITS_COLUMN_TAG, SQL_SMALLINT), NUL);
    EXPECT_EQ(Number(src, DSI_USER_DATA_TYPE_COLUMN_TAG, SQL_SMALLINT), "0");
    // A number asked in another width than the column's is written in the asked one.
    EXPECT_EQ(Number(src, DSI_ORDINAL_POSITION_COLUMN_TAG, SQL_SMALLINT), "0") << "65536 cut to 16 bits";
    EXPECT_EQ(Number(src, DSI_NULLABLE_COLUMN_TAG, SQL_INTEGER), "-2");
    // Only forward moves are allowed; moving back throws an ErrorException.
    EXPECT_THROW(src.Move(DSI_DIR_PRIOR, 0), ErrorException);
    // The script has one row, so this move reaches the end; FakeRows fails the test if the next
    // move fetches again.
    EXPECT_FALSE(src.Move(DSI_DIR_NEXT, 0));
    EXPECT_FALSE(src.Move(DSI_DIR_NEXT, 0)) << "the end stays the end without asking again";
    EXPECT_EQ(TextCell(src, DSI_TABLE_NAME_COLUMN_TAG), NUL) << "no current row";
}

TEST(CatalogCells, NumbersByDescribedTypeOrLength)
{
    // A 16-bit cell over an INTEGER column reads the whole value; a 32-bit
    // one over a SMALLINT column reads only its two bytes.
    const std::string four = std::string("\x00\x00\x00\x05", 4), two = std::string("\xff\xfe", 2);
    Script script = {{&four, &two, &two, &four}};
    // Columns 0 and 1 are described as 497 and 501, columns 2 and 3 as 0. So 00 00 00 05 read as a
    // whole INTEGER gives 5 even in a SmallInt cell, and FF FE read as a SMALLINT gives -2 widened
    // to 32 bits. The undescribed cells take their width from their byte length.
    const CellSpec cells[] = {{DSI_KEY_SEQ_COLUMN_TAG, CellKind::SmallInt, 0},
                              {DSI_COLUMN_SIZE_COLUMN_TAG, CellKind::Integer, 1},
                              {DSI_BUFFER_LENGTH_COLUMN_TAG, CellKind::Integer, 2},
                              {DSI_NULLABLE_COLUMN_TAG, CellKind::SmallInt, 3}};
    const CatalogTable table = MakeCatalogTable("Test", cells);
    DSIMetadataRestrictions none;
    ServerMetadataSource src(none, table, std::unique_ptr<CatalogRows>(new FakeRows(script, {497, 501, 0, 0})));
    ASSERT_TRUE(src.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(Number(src, DSI_KEY_SEQ_COLUMN_TAG, SQL_SMALLINT), "5");
    EXPECT_EQ(Number(src, DSI_COLUMN_SIZE_COLUMN_TAG, SQL_INTEGER), "-2");
    EXPECT_EQ(Number(src, DSI_BUFFER_LENGTH_COLUMN_TAG, SQL_INTEGER), "-2") << "undescribed: by length";
    EXPECT_EQ(Number(src, DSI_NULLABLE_COLUMN_TAG, SQL_SMALLINT), "5");
}

// The flag in column 3 arrives as one byte, 01 or 00, and column 6 as index type text. CLUSTERED
// gives 1, HASHED gives 2, and any other text, lower case and empty included, gives 3. NULL stays
// NULL.
TEST(CatalogCells, StatisticsFlagsAndIndexTypes)
{
    const std::string one("\x01", 1), zero("\x00", 1), btree = "BTREE", clustered = "CLUSTERED", hashed = "HASHED",
                                                       lower = "btree", empty = "", three = std::string("\x00\x03", 2);
    Script script = {{&one, &btree},  {&zero, &clustered}, {nullptr, &hashed},
                     {&zero, &lower}, {&zero, &empty},     {&zero, nullptr}};
    // Server columns 3 and 6 of SQLSTATISTICS; the rest of the row absent.
    Script wide;
    // Places each pair in server columns 3 and 6 of a seven-column row.
    for (const auto& row : script)
        wide.push_back({nullptr, nullptr, nullptr, row[0], nullptr, nullptr, row[1]});
    DSIMetadataRestrictions none;
    ServerMetadataSource src(none, StatisticsMetadataSource::Table(),
                             std::unique_ptr<CatalogRows>(new FakeRows(wide, {0, 0, 0, 0, 0, 0, 448})));
    std::string flags, kinds;
    while (src.Move(DSI_DIR_NEXT, 0)) {
        flags += Number(src, DSI_NON_UNIQUE_INDEX_COLUMN_TAG, SQL_SMALLINT) + " ";
        kinds += Number(src, DSI_INDEX_TYPE_COLUMN_TAG, SQL_SMALLINT) + " ";
    }
    EXPECT_EQ(flags, "1 0 <NULL> 0 0 0 ");
    EXPECT_EQ(kinds, "3 1 2 3 3 <NULL> ") << "a B-tree is SQL_INDEX_OTHER, never SQL_TABLE_STAT";

    // Described as numbers, the values are taken as numbers.
    Script numeric = {{nullptr, nullptr, nullptr, &three, nullptr, nullptr, &three}};
    // With both columns described as 501, 00 03 reads as 3: the nonzero flag becomes 1, and the
    // index type is taken as the number itself.
    ServerMetadataSource num(none, StatisticsMetadataSource::Table(),
                             std::unique_ptr<CatalogRows>(new FakeRows(numeric, {0, 0, 0, 501, 0, 0, 501})));
    ASSERT_TRUE(num.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(Number(num, DSI_NON_UNIQUE_INDEX_COLUMN_TAG, SQL_SMALLINT), "1");
    EXPECT_EQ(Number(num, DSI_INDEX_TYPE_COLUMN_TAG, SQL_SMALLINT), "3");
}

// Table(true) answers with the driver's catalog name in place of the server's. The remark is read
// through repeated calls of at most 10 bytes, each moving the byte offset on by the length
// returned, until GetMetadata reports nothing more.
TEST(CatalogCells, LongTextInPiecesAndTheCatalogName)
{
    const std::string remark = "a remark that is longer than one piece \xc3\xbc";
    const std::string other = "OTHER";
    Script script = {{&other, nullptr, nullptr, nullptr, &remark}};
    DSIMetadataRestrictions none;
    ServerMetadataSource src(none, TablesMetadataSource::Table(true),
                             std::unique_ptr<CatalogRows>(new FakeRows(script, {448, 448, 448, 448, 448})));
    ASSERT_TRUE(src.Move(DSI_DIR_NEXT, 0));
    EXPECT_EQ(TextCell(src, DSI_CATALOG_NAME_COLUMN_TAG), "tavlordb") << "the driver's catalog, not the server's";
    std::u16string joined;
    simba_signed_native offset = 0;
    bool more = true;
    int pieces = 0;
    while (more) {
        SqlData d(SQL_WVARCHAR);
        more = src.GetMetadata(DSI_REMARKS_COLUMN_TAG, &d, offset, 10);
        // GetLength counts bytes, so it is halved to count UTF-16 units and added unchanged to the
        // byte offset.
        joined.append(static_cast<const char16_t*>(d.GetBuffer()), d.GetLength() / 2);
        offset += d.GetLength();
        // Bounds the loop in case the source never reports the end.
        ASSERT_LT(++pieces, 20);
    }
    EXPECT_GT(pieces, 1);
    EXPECT_EQ(simba_wstring(joined).GetAsUTF8(), remark);
}

TEST(CatalogCells, RowsMatchTheNamesAsODBCMeansThem)
{
    // The server compares every name with LIKE and no escape: the source
    // keeps the rows an ordinary name or an escaped pattern really names.
    const std::string s1 = "S_1", sx1 = "SX1", lower = "s_1", ab = "A_B", axb = "AXB";
    Script script = {{&s1, &ab}, {&sx1, &ab}, {&lower, &ab}, {&s1, &axb}, {nullptr, &ab}};
    const CellSpec cells[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, CellKind::Text, 0},
                              {DSI_TABLE_NAME_COLUMN_TAG, CellKind::Text, 1}};
    const CatalogTable table = MakeCatalogTable("Test", cells);
    // Ordinary names match exactly and by case, so SX1, s_1, AXB and the NULL schema are dropped.
    // An escaped pattern keeps the same single row, an unescaped one keeps all five rows, and an
    // ordinary name holding a backslash matches none.
    struct Case {
        const char* what;
        NameMatch schema, tableName;
        const char* schemaText;
        const char* tableText;
        const char* rows; // "schema.table" of the rows kept
    } cases[] = {
        {"ordinary names: exactly, '_' no wildcard", NameMatch::Ordinary, NameMatch::Ordinary, "S_1", "A_B", "S_1.A_B "},
        {"an escaped pattern: '_' literal", NameMatch::Pattern, NameMatch::Pattern, "S\\_1", "A\\_B", "S_1.A_B "},
        {"a pattern without escapes: what the server matched stands, nothing is left out", NameMatch::Pattern,
         NameMatch::Pattern, "S_1", "A_B", "S_1.A_B SX1.A_B s_1.A_B S_1.AXB <NULL>.A_B "},
        {"an ordinary name with a backslash is that name", NameMatch::Ordinary, NameMatch::Pattern, "S\\_1", "%",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each NameArg gives two tags, the server column, how the name is matched, and whether an
        // empty name counts as no restriction; with these the source drops rows whose cells do not
        // match.
        const NameArg names[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 0, c.schema, false},
                                 {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 1, c.tableName, false}};
        DSIMetadataRestrictions r = R({{DSI_SCHEMA_NAME_COLUMN_TAG, c.schemaText}, {DSI_TABLE_NAME_COLUMN_TAG, c.tableText}});
        ServerMetadataSource src(r, table, std::unique_ptr<CatalogRows>(new FakeRows(script, {448, 448})), nullptr,
                                 names, 2);
        std::string kept;
        while (src.Move(DSI_DIR_NEXT, 0))
            kept += TextCell(src, DSI_SCHEMA_NAME_COLUMN_TAG) + "." + TextCell(src, DSI_TABLE_NAME_COLUMN_TAG) + " ";
        EXPECT_EQ(kept, c.rows);
    }
    // An empty name matches no row; an empty table of a foreign-key call is
    // no table at all.
    const NameArg names[] = {{DSI_SCHEMA_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG, 0, NameMatch::Ordinary, false},
                             {DSI_TABLE_NAME_COLUMN_TAG, DSI_TABLE_NAME_COLUMN_TAG, 1, NameMatch::Ordinary, true}};
    // An ordinary empty schema asks for an empty name, which no row can match; the table's true
    // flag makes its empty name no restriction at all.
    EXPECT_TRUE(AsksForEmptyName(R({{DSI_SCHEMA_NAME_COLUMN_TAG, ""}}), names, 2));
    EXPECT_FALSE(AsksForEmptyName(R({{DSI_TABLE_NAME_COLUMN_TAG, ""}}), names, 2));
    EXPECT_FALSE(AsksForEmptyName(R({}), names, 2)) << "absent is no restriction";
}

// DATE' and TIMESTAMP' come back as a bare quote, X' and ' come back as they are, and NULL stays
// NULL.
TEST(CatalogCells, LiteralPrefixesTheServerTakes)
{
    const std::string date = "DATE'", ts = "TIMESTAMP'", bin = "X'", quote = "'";
    Script script = {{&date}, {&ts}, {&bin}, {&quote}, {nullptr}};
    const CellSpec cells[] = {{DSI_LITERAL_PREFIX_COLUMN_TAG, CellKind::LiteralPrefix, 0}};
    const CatalogTable table = MakeCatalogTable("Test", cells);
    DSIMetadataRestrictions none;
    ServerMetadataSource src(none, table, std::unique_ptr<CatalogRows>(new FakeRows(script, {448})));
    std::string prefixes;
    while (src.Move(DSI_DIR_NEXT, 0))
        prefixes += TextCell(src, DSI_LITERAL_PREFIX_COLUMN_TAG) + " ";
    EXPECT_EQ(prefixes, "' ' X' ' <NULL> ");
}

// Constant cells must repeat on every row, so two rows are read. Procedure columns give NULL for
// IS_RESULT_SET and 0 for the user data type, and foreign keys give NULL deferrability.
TEST(CatalogCells, ConstantAndNullColumns)
{
    const std::string name = "P";
    Script script = {{&name}, {&name}};
    DSIMetadataRestrictions none;
    ServerMetadataSource pc(none, ProcedureColsMetadataSource::Table(),
                            std::unique_ptr<CatalogRows>(new FakeRows(script, {448})));
    ServerMetadataSource fk(none, ForeignKeysMetadataSource::Table(),
                            std::unique_ptr<CatalogRows>(new FakeRows(script, {448})));
    for (int row = 0; row < 2; ++row) {
        ASSERT_TRUE(pc.Move(DSI_DIR_NEXT, 0));
        ASSERT_TRUE(fk.Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ(Number(pc, DSI_IS_RESULT_SET_COLUMN_TAG, SQL_SMALLINT), NUL);
        EXPECT_EQ(Number(pc, DSI_USER_DATA_TYPE_COLUMN_TAG, SQL_SMALLINT), "0");
        EXPECT_EQ(Number(fk, DSI_DEFERRABILITY_COLUMN_TAG, SQL_SMALLINT), NUL);
        EXPECT_EQ(TextCell(fk, DSI_FOREIGN_KEY_NAME_COLUMN_TAG), NUL) << "beyond the row's columns: NULL";
    }
}

// Each tag lies outside its source's table, so GetMetadata throws BadColumnException even before
// any row is read; the catalog-only source does the same for a column name.
TEST(CatalogCells, TagsOutsideASourceTable)
{
    const struct {
        const char* what;
        const CatalogTable& table;
        DSIOutputMetadataColumnTag tag;
    } cases[] = {
        {"table privileges: column name", TablePrivilegesMetadataSource::Table(), DSI_COLUMN_NAME_COLUMN_TAG},
        {"primary keys: foreign-key table", PrimaryKeysMetadataSource::Table(), DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG},
        {"statistics: table type", StatisticsMetadataSource::Table(), DSI_TABLE_TYPE_COLUMN_TAG},
        {"procedures: table name", ProceduresMetadataSource::Table(), DSI_TABLE_NAME_COLUMN_TAG},
        {"type information: catalog", TypeInfoMetadataSource::Table(), DSI_CATALOG_NAME_COLUMN_TAG},
        {"schemas: column name", SchemaOnlyMetadataSource::Table(), DSI_COLUMN_NAME_COLUMN_TAG},
        {"tables: grantor", TablesMetadataSource::Table(false), DSI_GRANTOR_COLUMN_TAG},
        {"special columns: a restriction-only tag", SpecialColumnsMetadataSource::Table(), DSI_IDENTIFIER_TYPE_TAG},
    };
    const Script script;
    for (const auto& c : cases) {
        DSIMetadataRestrictions none;
        ServerMetadataSource src(none, c.table, std::unique_ptr<CatalogRows>(new FakeRows(script, {})));
        SqlData d(SQL_WVARCHAR);
        EXPECT_THROW(src.GetMetadata(c.tag, &d, 0, -1), BadColumnException) << c.what;
    }
    DSIMetadataRestrictions none;
    CatalogOnlyMetadataSource cat(none);
    SqlData d(SQL_WVARCHAR);
    EXPECT_THROW(cat.GetMetadata(DSI_COLUMN_NAME_COLUMN_TAG, &d, 0, -1), BadColumnException);
}

TEST(CatalogCells, TagTablesReadEachServerColumnOnce)
{
    // Every server-backed table reads columns 0..n-1 without gaps or
    // repeats, so no cell of the procedure's row is lost or doubled.
    const CatalogTable* tables[] = {&TablesMetadataSource::Table(false),      &SchemaOnlyMetadataSource::Table(),
                                    &TablePrivilegesMetadataSource::Table(),  &ColumnsMetadataSource::Table(),
                                    &ColumnPrivilegesMetadataSource::Table(), &ForeignKeysMetadataSource::Table(),
                                    &PrimaryKeysMetadataSource::Table(),      &SpecialColumnsMetadataSource::Table(),
                                    &StatisticsMetadataSource::Table(),       &ProceduresMetadataSource::Table(),
                                    &ProcedureColsMetadataSource::Table(),    &TypeInfoMetadataSource::Table()};
    for (const CatalogTable* t : tables) {
        // Sized by the highest server column any cell reads, so a column that no cell reads stays
        // 0 and fails the check.
        std::vector<int> seen(static_cast<size_t>(t->HighestColumn() + 1), 0);
        for (size_t i = 0; i < t->count; ++i) {
            const CellSpec& c = t->cells[i];
            // In the primary-keys table, cells whose tag is at or below DSI_COLUMN_NAME_COLUMN_TAG
            // are left out of the count, since that table also takes the plain schema and table
            // tags.
            const bool alias = t == &PrimaryKeysMetadataSource::Table() && c.tag <= DSI_COLUMN_NAME_COLUMN_TAG;
            // A negative column marks a cell not read from the server, and such cells are not
            // counted.
            if (c.column >= 0 && !alias)
                ++seen[static_cast<size_t>(c.column)];
        }
        for (size_t c = 0; c < seen.size(); ++c)
            EXPECT_EQ(seen[c], 1) << t->className << " column " << c;
    }
}

// Moving first throws. Each cursor gives one row, the driver's catalog with the other columns
// NULL, and then the end. CloseCursor starts a new cursor that gives the row again.
TEST(CatalogCells, CatalogOnlySourceYieldsOneRowPerCursor)
{
    DSIMetadataRestrictions none;
    CatalogOnlyMetadataSource cat(none);
    EXPECT_THROW(cat.Move(DSI_DIR_FIRST, 0), ErrorException);
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(cat.Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ(TextCell(cat, DSI_CATALOG_NAME_COLUMN_TAG), "tavlordb");
        EXPECT_EQ(TextCell(cat, DSI_SCHEMA_NAME_COLUMN_TAG), NUL) << "the other columns of SQLTables";
        EXPECT_FALSE(cat.Move(DSI_DIR_NEXT, 0));
        cat.CloseCursor();
    }
}

} // namespace
