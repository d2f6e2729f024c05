// The catalog sources against the live Derby server: each source built over
// a DRDA connection of the test's own, reading the rows the server's catalog
// procedures return for a small schema with keys, indexes and a procedure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sql.h>
#include <sqlext.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"
#include "driver/DataEngine/Metadata/CatalogOnlyMetadataSource.h"
#include "driver/DataEngine/Metadata/CatalogSources.h"
#include "driver/DataEngine/Metadata/ForeignKeysMetadataSource.h"
#include "driver/DataEngine/Metadata/MetadataSources.h"
#include "driver/DataEngine/Metadata/TablesMetadataSource.h"
#include "driver/DataEngine/Metadata/TypeInfoMetadataSource.h"
#include "kit/support/ErrorException.h"
#include "support/LiveConnect.h"
#include "support/LiveServer.h"
#include "support/RecordingLogger.h"
#include "driver/SQL/SqlLexer.h"

using namespace Simba::DSI;
using Simba::Support::ErrorException;
using Simba::Support::simba_wstring;
using Simba::Support::SqlData;
using namespace Tavlor;

using tavlor_test::ConnectLive;

namespace {

// Runs one statement in auto-commit mode: empty when it succeeded, else the
// statement's own SQLSTATE and message tokens.
std::string run(drda::DRDA_Interface& di, std::string sql)
{
    // The statement is allocated from the interface and closed below whether or not it ran;
    // execute is reached only when prepare succeeded, and either failure is read back from this
    // same statement.
    drda::DRDA_Statement& st = di.allocStatement();
    std::string failure;
    if (!(st.prepare(sql, Tavlor::DescribeStatement(sql), true, true) && st.execute(true))) {
        std::string state;
        std::vector<std::string> tokens;
        st.getLastError(state, tokens);
        // An empty SQLSTATE still yields a non-empty text, because callers treat the empty string
        // as success and must never mistake a failure for one.
        failure = state.empty() ? std::string("failed without SQLSTATE") : state;
        for (const std::string& t : tokens)
            failure += " " + t;
    }
    // Closing on both paths keeps each call from leaving a statement open on the shared
    // connection.
    st.close();
    return failure;
}

// Drops what an earlier run may have left, children first. A drop may fail
// only because its object (or its schema) does not exist; any other failure
// is returned, one line per statement.
std::string dropSchema(drda::DRDA_Interface& di)
{
    // The order matters: the procedure and CHILD_T go before PARENT, which CHILD_T references, and
    // the schema goes last because RESTRICT refuses a schema that still holds objects.
    std::string failures;
    for (const char* sql : {"DROP PROCEDURE CATSCH.ADDONE", "DROP TABLE CATSCH.CHILD_T", "DROP TABLE CATSCH.PARENT",
                            "DROP TABLE CATSCH.AXB", "DROP TABLE CATSCH.A_B", "DROP SCHEMA CATSCH RESTRICT"}) {
        // Each drop runs even after an earlier one failed, so one run reports every statement that
        // could not be dropped.
        const std::string failure = run(di, sql);
        // run puts the SQLSTATE first, so comparing the first five characters checks the state
        // alone; the two tolerated states mean "not there", and a "failed without SQLSTATE" text
        // matches neither and is reported.
        if (!failure.empty() && failure.compare(0, 5, "42Y07") != 0 && failure.compare(0, 5, "42Y55") != 0)
            failures += std::string(sql) + ": " + failure + "\n";
    }
    // Empty when every object was dropped or was already absent.
    return failures;
}

// The schema is the server's, shared by every process testing against it:
// one process at a time owns it, from set-up to tear-down. The lock file
// lives in the servers' folder when the environment names it. A process
// that keeps the lock for over two minutes (stopped, or hung) makes this
// one give up rather than wait for ever.
int lockSchema(const tavlor_test::LiveServer& srv)
{
    // A null or empty variable both fall back to /tmp.
    const char* root = std::getenv("TAVLOR_TEST_ROOT");
    // For example, with TAVLOR_TEST_ROOT=/srv and port 1527 the path is
    // "/srv/catalog-live-1527.lock"; the port in the name lets suites against different servers
    // run side by side.
    const std::string path = (root && *root ? std::string(root) : std::string("/tmp")) + "/catalog-live-" +
                             std::to_string(srv.port) + ".lock";
    // O_CREAT lets the first process create the file, and O_CLOEXEC keeps the descriptor, and so
    // the lock, out of any child process.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    // 1200 non-blocking tries 100 ms apart give the two-minute limit; the lock stays held for as
    // long as the returned descriptor is open.
    for (int tries = 0; tries < 1200; ++tries) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return fd;
        ::usleep(100000);
    }
    ::close(fd);
    // The caller gets -1 both when the file cannot be opened and when the wait runs out.
    return -1;
}

// One cell as text: "NULL", the text, or the number in decimal.
std::string cell(DSIMetadataSource& src, const CellSpec& spec)
{
    // Text kinds are read as wide strings; a Null cell is read as text too, except for the
    // deferrability and is-result-set columns, which are numeric and are read as SMALLINT.
    const bool text = spec.kind == CellKind::Text || spec.kind == CellKind::CatalogName ||
                      spec.kind == CellKind::CatalogText || spec.kind == CellKind::LiteralPrefix ||
                      (spec.kind == CellKind::Null && spec.tag != DSI_DEFERRABILITY_COLUMN_TAG &&
                       spec.tag != DSI_IS_RESULT_SET_COLUMN_TAG);
    // The buffer type follows the kind: SQL_WVARCHAR for text, SQL_INTEGER for Integer, and
    // SQL_SMALLINT for every other numeric kind.
    SqlData d(text ? SQL_WVARCHAR : (spec.kind == CellKind::Integer ? SQL_INTEGER : SQL_SMALLINT));
    src.GetMetadata(spec.tag, &d, 0, -1);
    if (d.IsNull())
        return "NULL";
    if (text) {
        // The length is in bytes and the buffer holds UTF-16 code units, so "CATSCH" comes back as
        // 12 bytes, that is 6 units, before it is converted to UTF-8.
        const std::u16string units(static_cast<const char16_t*>(d.GetBuffer()), d.GetLength() / 2);
        return simba_wstring(units).GetAsUTF8();
    }
    // The getter matches the SqlData type chosen above, so Integer cells read 32 bits and all
    // other numbers read 16.
    return std::to_string(spec.kind == CellKind::Integer ? d.GetValue<simba_int32>() : d.GetValue<simba_int16>());
}

// Rows are keyed by column tag so that tests can pick cells by name; at() throws for a tag the
// table does not list.
typedef std::map<DSIOutputMetadataColumnTag, std::string> Row;

// Reads every row the source has left, taking each cell the table lists, so the source's cursor is
// at its end on return.
std::vector<Row> rows(DSIMetadataSource& src, const CatalogTable& table)
{
    std::vector<Row> out;
    while (src.Move(DSI_DIR_NEXT, 0)) {
        Row r;
        for (size_t i = 0; i < table.count; ++i)
            r[table.cells[i].tag] = cell(src, table.cells[i]);
        out.push_back(r);
    }
    // Once Move has answered false, a further Move must also answer false rather than restart or
    // fail.
    EXPECT_FALSE(src.Move(DSI_DIR_NEXT, 0)) << "the end stays the end";
    return out;
}

// The values of `tag` in every row, joined with ','.
std::string column(const std::vector<Row>& rs, DSIOutputMetadataColumnTag tag)
{
    // For example, two rows holding "A" and "B" give "A,B", and no rows give the empty string.
    std::string out;
    for (size_t i = 0; i < rs.size(); ++i)
        out += (i ? "," : "") + rs[i].at(tag);
    return out;
}

// The connection, the lock and the schema are shared by every test of the suite, while each test
// gets its own restrictions r.
class CatalogLive : public ::testing::Test {
protected:
    // A set-up failure is kept in s_setupError and fails every test (a
    // failure inside SetUpTestSuite would only have them skipped).
    static void SetUpTestSuite()
    {
        // With no server named in the environment, set-up stops without recording an error and
        // leaves s_di null.
        auto srv = tavlor_test::LiveServer::fromEnvironment();
        if (!srv)
            return;
        // The lock is taken before anything touches the schema and is held until TearDownTestSuite
        // closes its descriptor.
        s_lock = lockSchema(*srv);
        if (s_lock < 0) {
            s_setupError = "another process kept the test schema locked";
            return;
        }
        // The fixture takes ownership of the raw pointer here and deletes it in TearDownTestSuite.
        s_di = ConnectLive(*srv).release();
        if (!s_di) {
            s_setupError = "could not connect";
            return;
        }
        // Leftovers from an earlier run are dropped first, so the CREATEs below never meet
        // existing objects; any unexpected drop failure becomes the set-up error.
        s_setupError = dropSchema(*s_di);
        if (!s_setupError.empty())
            return;
        // The creation order mirrors the dependencies: the schema comes first, PARENT before the
        // CHILD_T that references it, and the index after its table; AXB and A_B exist for the
        // underscore-pattern test.
        for (const char* sql :
             {"CREATE SCHEMA CATSCH",
              "CREATE TABLE CATSCH.PARENT (ID INT NOT NULL CONSTRAINT PARENT_PK PRIMARY KEY, "
              "NAME VARCHAR(20), CODE CHAR(3) NOT NULL CONSTRAINT PARENT_CODE UNIQUE, PRICE DECIMAL(9,2) DEFAULT 1.5)",
              "CREATE TABLE CATSCH.CHILD_T (CID INT NOT NULL, SEQ SMALLINT NOT NULL, PID INT CONSTRAINT CHILD_PARENT "
              "REFERENCES CATSCH.PARENT(ID) ON DELETE CASCADE, NOTE VARCHAR(20), "
              "CONSTRAINT CHILD_PK PRIMARY KEY (CID, SEQ))",
              "CREATE INDEX CATSCH.CHILD_NOTE ON CATSCH.CHILD_T (NOTE DESC)", "CREATE TABLE CATSCH.AXB (X INT)",
              "CREATE TABLE CATSCH.A_B (Y INT)",
              "CREATE PROCEDURE CATSCH.ADDONE(IN A INT, OUT B VARCHAR(10)) LANGUAGE JAVA PARAMETER STYLE JAVA "
              "EXTERNAL NAME 'java.lang.Math.abs'"}) {
            // The first CREATE that fails is recorded with its statement and ends set-up, so the
            // later objects are never created.
            const std::string failure = run(*s_di, sql);
            if (!failure.empty()) {
                s_setupError = std::string(sql) + ": " + failure;
                return;
            }
        }
    }
    // The schema is dropped even when a test failed, so the next run starts from nothing.
    static void TearDownTestSuite()
    {
        if (s_di) {
            // What the tests left open must not keep the schema: the next
            // run starts from nothing.
            const std::string failures = dropSchema(*s_di);
            // A drop failure is checked only after a good set-up, since a failed set-up has
            // already failed every test.
            if (s_setupError.empty()) {
                EXPECT_EQ(failures, "") << "the schema could not be dropped";
            }
            delete s_di;
            s_di = nullptr;
        }
        // Closing the descriptor releases the flock for the next waiting process.
        if (s_lock >= 0)
            ::close(s_lock);
        // The statics are reset so that a later run of the suite in the same process starts
        // afresh.
        s_lock = -1;
        s_setupError.clear();
    }
    // This runs before each test, so a single set-up failure fails every test with its message.
    void SetUp() override
    {
        TAVLOR_LIVE_SERVER(srv);
        (void)srv;
        ASSERT_EQ(s_setupError, "") << "set-up failed";
        ASSERT_NE(s_di, nullptr);
    }

    static drda::DRDA_Interface* s_di;
    static int s_lock;
    static std::string s_setupError;
    // Each test gets a fresh fixture, so r starts empty in every test.
    DSIMetadataRestrictions r;
};

// The statics start in the "not set up" state that TearDownTestSuite checks for.
drda::DRDA_Interface* CatalogLive::s_di = nullptr;
int CatalogLive::s_lock = -1;
std::string CatalogLive::s_setupError;

TEST_F(CatalogLive, TablesBySchemaAndPatternWithAndWithoutTheCatalog)
{
    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    // With the fourth argument false, the catalog restriction does not narrow the rows, and every
    // catalog cell reads NULL.
    r[DSI_CATALOG_NAME_COLUMN_TAG] = simba_wstring("othercat"); // never sent
    {
        TablesMetadataSource src(nullptr, r, *s_di, false);
        auto rs = rows(src, TablesMetadataSource::Table(false));
        // Names come sorted, and AXB precedes A_B because 'X' sorts before '_'.
        EXPECT_EQ(column(rs, DSI_TABLE_NAME_COLUMN_TAG), "AXB,A_B,CHILD_T,PARENT");
        EXPECT_EQ(column(rs, DSI_TABLE_TYPE_COLUMN_TAG), "TABLE,TABLE,TABLE,TABLE");
        EXPECT_EQ(column(rs, DSI_CATALOG_NAME_COLUMN_TAG), "NULL,NULL,NULL,NULL") << "no catalogs: NULL, not empty";
    }
    // P% matches PARENT alone among the schema's tables.
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("P%");
    r[DSI_TABLE_TYPE_COLUMN_TAG] = simba_wstring("'TABLE','VIEW'");
    {
        // With true both here and in Table(true), the catalog column carries the name "tavlordb".
        TablesMetadataSource src(nullptr, r, *s_di, true);
        auto rs = rows(src, TablesMetadataSource::Table(true));
        EXPECT_EQ(column(rs, DSI_TABLE_NAME_COLUMN_TAG), "PARENT");
        EXPECT_EQ(column(rs, DSI_CATALOG_NAME_COLUMN_TAG), "tavlordb");
    }
    // The schema holds no views, so restricting the type to 'VIEW' leaves no rows.
    r[DSI_TABLE_TYPE_COLUMN_TAG] = simba_wstring("'VIEW'");
    TablesMetadataSource none(nullptr, r, *s_di, false);
    EXPECT_FALSE(none.Move(DSI_DIR_NEXT, 0));
}

TEST_F(CatalogLive, SchemasAndTheCatalog)
{
    SchemaOnlyMetadataSource src(r, *s_di);
    // The match is by substring, so "SYS" needs only one schema name that contains it.
    const std::string schemas = column(rows(src, SchemaOnlyMetadataSource::Table()), DSI_SCHEMA_NAME_COLUMN_TAG);
    EXPECT_NE(schemas.find("CATSCH"), std::string::npos) << schemas;
    EXPECT_NE(schemas.find("SYS"), std::string::npos) << schemas;

    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATS%");
    SchemaOnlyMetadataSource one(r, *s_di);
    EXPECT_EQ(column(rows(one, SchemaOnlyMetadataSource::Table()), DSI_SCHEMA_NAME_COLUMN_TAG), "CATSCH");

    CatalogOnlyMetadataSource cat(r);
    // The -1 fills the third CellSpec field, which cell() does not read.
    CellSpec spec{DSI_CATALOG_NAME_COLUMN_TAG, CellKind::CatalogName, -1};
    // The second pass shows that CloseCursor rewinds the source, so the single catalog row can be
    // read again.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(cat.Move(DSI_DIR_NEXT, 0));
        EXPECT_EQ(cell(cat, spec), "tavlordb");
        EXPECT_FALSE(cat.Move(DSI_DIR_NEXT, 0));
        cat.CloseCursor();
    }
}

TEST_F(CatalogLive, ColumnsWithTheirNumbersAndAnEscapedUnderscore)
{
    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("PARENT");
    ColumnsMetadataSource src(nullptr, r, *s_di);
    auto rs = rows(src, ColumnsMetadataSource::Table());
    // PARENT has four columns, so each comparison below lists them in the order ID, NAME, CODE,
    // PRICE.
    ASSERT_EQ(rs.size(), 4u);
    EXPECT_EQ(column(rs, DSI_COLUMN_NAME_COLUMN_TAG), "ID,NAME,CODE,PRICE");
    // These are the ODBC codes SQL_INTEGER, SQL_VARCHAR, SQL_CHAR and SQL_DECIMAL.
    EXPECT_EQ(column(rs, DSI_DATA_TYPE_COLUMN_TAG), "4,12,1,3");
    EXPECT_EQ(column(rs, DSI_DATA_TYPE_NAME_COLUMN_TAG), "INTEGER,VARCHAR,CHAR,DECIMAL");
    // INTEGER reports its 10 decimal digits, the character types their declared length, and
    // DECIMAL(9,2) its precision.
    EXPECT_EQ(column(rs, DSI_COLUMN_SIZE_COLUMN_TAG), "10,20,3,9");
    EXPECT_EQ(column(rs, DSI_DECIMAL_DIGITS_COLUMN_TAG), "0,NULL,NULL,2");
    EXPECT_EQ(column(rs, DSI_NULLABLE_COLUMN_TAG), "0,1,0,1");
    EXPECT_EQ(column(rs, DSI_IS_NULLABLE_COLUMN_TAG), "NO,YES,NO,YES");
    EXPECT_EQ(column(rs, DSI_ORDINAL_POSITION_COLUMN_TAG), "1,2,3,4");
    // The octet lengths are two bytes per character, 40 for VARCHAR(20) and 6 for CHAR(3), and
    // NULL for the numeric types.
    EXPECT_EQ(column(rs, DSI_CHAR_OCTET_LENGTH_COLUMN_TAG), "NULL,40,6,NULL");
    EXPECT_EQ(column(rs, DSI_USER_DATA_TYPE_COLUMN_TAG), "0,0,0,0");
    // rs[3] is PRICE, whose DEFAULT 1.5 comes back as text.
    EXPECT_EQ(rs[3].at(DSI_COLUMN_DEF_COLUMN_TAG), "1.5");

    // "A\_B" asks for A_B alone; the server, which knows no escape, sees
    // "A_B" and also answers AXB, which the source leaves out.
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("A\\_B");
    ColumnsMetadataSource escaped(nullptr, r, *s_di);
    EXPECT_EQ(column(rows(escaped, ColumnsMetadataSource::Table()), DSI_COLUMN_NAME_COLUMN_TAG), "Y");
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("A_B");
    ColumnsMetadataSource wild(nullptr, r, *s_di);
    // Unescaped, the pattern matches both tables, and X from AXB comes first, following the table
    // order.
    EXPECT_EQ(column(rows(wild, ColumnsMetadataSource::Table()), DSI_COLUMN_NAME_COLUMN_TAG), "X,Y");
}

TEST_F(CatalogLive, PrimaryAndForeignKeys)
{
    r[DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    r[DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG] = simba_wstring("CHILD_T");
    PrimaryKeysMetadataSource pk(nullptr, r, *s_di);
    auto pks = rows(pk, PrimaryKeysMetadataSource::Table());
    EXPECT_EQ(column(pks, DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG), "CID,SEQ");
    // The key sequence follows the order of the columns in PRIMARY KEY (CID, SEQ).
    EXPECT_EQ(column(pks, DSI_KEY_SEQ_COLUMN_TAG), "1,2");
    EXPECT_EQ(column(pks, DSI_PRIMARY_KEY_NAME_COLUMN_TAG), "CHILD_PK,CHILD_PK");

    // Exported by PARENT, imported by CHILD_T: the same one key.
    DSIMetadataRestrictions exported;
    exported[DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    exported[DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG] = simba_wstring("PARENT");
    DSIMetadataRestrictions imported;
    // With the primary-key table given as empty, the foreign-key schema and table are what select
    // the row.
    imported[DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG] = simba_wstring("");
    imported[DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    imported[DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG] = simba_wstring("CHILD_T");
    // Both restriction sets must yield the same single key, seen from either end.
    for (DSIMetadataRestrictions* q : {&exported, &imported}) {
        ForeignKeysMetadataSource fk(nullptr, *q, *s_di);
        auto fks = rows(fk, ForeignKeysMetadataSource::Table());
        ASSERT_EQ(fks.size(), 1u);
        const Row& k = fks[0];
        EXPECT_EQ(k.at(DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG), "PARENT");
        EXPECT_EQ(k.at(DSI_PRIMARY_KEY_COLUMN_NAME_COLUMN_TAG), "ID");
        EXPECT_EQ(k.at(DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG), "CHILD_T");
        EXPECT_EQ(k.at(DSI_FOREIGN_KEY_COLUMN_NAME_COLUMN_TAG), "PID");
        EXPECT_EQ(k.at(DSI_KEY_SEQ_COLUMN_TAG), "1");
        // ON DELETE CASCADE maps to SQL_CASCADE, and the missing ON UPDATE clause maps to
        // SQL_NO_ACTION.
        EXPECT_EQ(k.at(DSI_FOREIGN_KEY_DELETE_RULE_COLUMN_TAG), std::to_string(SQL_CASCADE));
        EXPECT_EQ(k.at(DSI_FOREIGN_KEY_UPDATE_RULE_COLUMN_TAG), std::to_string(SQL_NO_ACTION));
        EXPECT_EQ(k.at(DSI_FOREIGN_KEY_NAME_COLUMN_TAG), "CHILD_PARENT");
        EXPECT_EQ(k.at(DSI_PRIMARY_KEY_NAME_COLUMN_TAG), "PARENT_PK");
        // cell() reads this Null-kind column as SMALLINT, so "NULL" here means the SqlData itself
        // was null.
        EXPECT_EQ(k.at(DSI_DEFERRABILITY_COLUMN_TAG), "NULL");
    }
}

TEST_F(CatalogLive, StatisticsAndSpecialColumns)
{
    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("PARENT");
    r[DSI_UNIQUE_TAG] = simba_wstring("1"); // SQL_INDEX_ALL
    r[DSI_RESERVED_TAG] = simba_wstring("0");
    StatisticsMetadataSource st(r, *s_di);
    auto ss = rows(st, StatisticsMetadataSource::Table());
    std::map<std::string, std::string> nonUnique;
    // Rows without an index name, such as the table's own statistics row, are left out, so only
    // index columns fill the map.
    for (const Row& row : ss)
        if (row.at(DSI_INDEX_NAME_COLUMN_TAG) != "NULL")
            nonUnique[row.at(DSI_COLUMN_NAME_COLUMN_TAG)] = row.at(DSI_NON_UNIQUE_INDEX_COLUMN_TAG);
    // The primary key on ID and the UNIQUE constraint on CODE both report NON_UNIQUE 0.
    EXPECT_EQ(nonUnique["ID"], "0");
    EXPECT_EQ(nonUnique["CODE"], "0");

    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("CHILD_T");
    StatisticsMetadataSource child(r, *s_di);
    std::string noteIndex;
    for (const Row& row : rows(child, StatisticsMetadataSource::Table()))
        if (row.at(DSI_COLUMN_NAME_COLUMN_TAG) == "NOTE")
            noteIndex = row.at(DSI_INDEX_NAME_COLUMN_TAG) + "|" + row.at(DSI_NON_UNIQUE_INDEX_COLUMN_TAG) + "|" +
                        row.at(DSI_INDEX_SORT_SEQUENCE_COLUMN_TAG) + "|" + row.at(DSI_ORDINAL_POSITION_COLUMN_TAG);
    // CHILD_NOTE is a plain index, so it is non-unique (1); its DESC order gives "D", and NOTE is
    // its first and only column.
    EXPECT_EQ(noteIndex, "CHILD_NOTE|1|D|1");

    DSIMetadataRestrictions sc;
    sc[DSI_IDENTIFIER_TYPE_TAG] = simba_wstring("1"); // SQL_BEST_ROWID
    sc[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    sc[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("CHILD_T");
    // Scope and nullability are given as text, like every other restriction.
    sc[DSI_SCOPE_COLUMN_TAG] = simba_wstring("2");
    sc[DSI_NULLABLE_TAG] = simba_wstring("1");
    SpecialColumnsMetadataSource sp(sc, *s_di);
    auto sps = rows(sp, SpecialColumnsMetadataSource::Table());
    // CHILD_T's best row identifier is its primary key, CID then SEQ, of types SQL_INTEGER and
    // SQL_SMALLINT.
    EXPECT_EQ(column(sps, DSI_COLUMN_NAME_COLUMN_TAG), "CID,SEQ");
    EXPECT_EQ(column(sps, DSI_DATA_TYPE_COLUMN_TAG), "4,5");
}

TEST_F(CatalogLive, ProceduresAndTheirParameters)
{
    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    ProceduresMetadataSource pr(r, *s_di);
    auto ps = rows(pr, ProceduresMetadataSource::Table());
    // ADDONE is the only procedure in the schema.
    ASSERT_EQ(ps.size(), 1u);
    EXPECT_EQ(ps[0].at(DSI_PROCEDURE_NAME_COLUMN_TAG), "ADDONE");
    EXPECT_EQ(ps[0].at(DSI_PROCEDURE_TYPE_COLUMN_TAG), std::to_string(SQL_PT_PROCEDURE));

    r[DSI_PROCEDURE_NAME_COLUMN_TAG] = simba_wstring("ADDONE");
    // % lets every parameter of ADDONE through.
    r[DSI_COLUMN_NAME_COLUMN_TAG] = simba_wstring("%");
    ProcedureColsMetadataSource pc(r, *s_di);
    auto cs = rows(pc, ProcedureColsMetadataSource::Table());
    EXPECT_EQ(column(cs, DSI_COLUMN_NAME_COLUMN_TAG), "A,B");
    EXPECT_EQ(column(cs, DSI_PROCEDURE_COLUMN_TYPE_COLUMN_TAG),
              std::to_string(SQL_PARAM_INPUT) + "," + std::to_string(SQL_PARAM_OUTPUT));
    EXPECT_EQ(column(cs, DSI_DATA_TYPE_COLUMN_TAG), "4,12");
    EXPECT_EQ(column(cs, DSI_ORDINAL_POSITION_COLUMN_TAG), "1,2");
    // Like deferrability, this Null-kind column is read as SMALLINT.
    EXPECT_EQ(column(cs, DSI_IS_RESULT_SET_COLUMN_TAG), "NULL,NULL");
    EXPECT_EQ(column(cs, DSI_USER_DATA_TYPE_COLUMN_TAG), "0,0");
}

TEST_F(CatalogLive, TypeInfoForEveryTypeAndForOne)
{
    // With no restrictions the source lists every type the server reports.
    TypeInfoMetadataSource all(r, *s_di);
    auto ts = rows(all, TypeInfoMetadataSource::Table());
    EXPECT_GT(ts.size(), 15u);
    std::map<std::string, Row> byName;
    // The table is keyed by type name, and a later row with the same name replaces the earlier
    // one.
    for (const Row& row : ts)
        byName[row.at(DSI_DATA_TYPE_NAME_COLUMN_TAG)] = row;
    EXPECT_EQ(byName["VARCHAR"].at(DSI_DATA_TYPE_COLUMN_TAG), "12");
    EXPECT_EQ(byName["VARCHAR"].at(DSI_COLUMN_SIZE_COLUMN_TAG), "32672");
    EXPECT_EQ(byName["VARCHAR"].at(DSI_LITERAL_PREFIX_COLUMN_TAG), "'");
    // INTEGER literals take no prefix, so the cell is NULL rather than empty.
    EXPECT_EQ(byName["INTEGER"].at(DSI_LITERAL_PREFIX_COLUMN_TAG), "NULL");
    EXPECT_EQ(byName["INTEGER"].at(DSI_NUM_PREC_RADIX_COLUMN_TAG), "10");

    // Restricting the data type to 12 leaves only VARCHAR.
    r[DSI_DATA_TYPE_COLUMN_TAG] = simba_wstring("12");
    TypeInfoMetadataSource one(r, *s_di);
    EXPECT_EQ(column(rows(one, TypeInfoMetadataSource::Table()), DSI_DATA_TYPE_NAME_COLUMN_TAG), "VARCHAR");
}

TEST_F(CatalogLive, PrivilegesOfTablesAndColumns)
{
    // The test server runs without SQL authorization: owners' rights are
    // implied and no grant is listed, so both calls answer no rows.
    r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("PARENT");
    // The rows() helper still checks that the end of an empty result stays the end.
    TablePrivilegesMetadataSource tp(r, *s_di);
    EXPECT_TRUE(rows(tp, TablePrivilegesMetadataSource::Table()).empty());
    r[DSI_COLUMN_NAME_COLUMN_TAG] = simba_wstring("NAME");
    ColumnPrivilegesMetadataSource cp(r, *s_di);
    EXPECT_TRUE(rows(cp, ColumnPrivilegesMetadataSource::Table()).empty());
}

TEST_F(CatalogLive, BadUseAndAnAbandonedResult)
{
    DSIMetadataRestrictions none;
    // The server's procedure refuses a primary-key call without a table:
    // its SQLSTATE and message id come back, and the connection goes on.
    try {
        // The constructor already runs the catalog call, so the refusal surfaces here and no
        // source is built.
        PrimaryKeysMetadataSource pk(nullptr, none, *s_di);
        ADD_FAILURE() << "no error";
    } catch (const ErrorException& e) {
        EXPECT_EQ(e.GetSQLState().ToString(), "38000") << e.what();
        EXPECT_EQ(e.GetMessageKey().GetAsUTF8().substr(0, 5), "XJ103") << e.what();
    }
    // Every column of the database in the smallest blocks the server sends:
    // the source is dropped after its first row while the rest is still
    // being read, which ends its statement, and the connection serves the
    // next call.
    TAVLOR_LIVE_SERVER(srv);
    // The second connection is owned by this test, so its small blocks and the abandoned read do
    // not touch s_di.
    std::unique_ptr<drda::DRDA_Interface> small = ConnectLive(srv, 512);
    ASSERT_NE(small, nullptr);
    std::unique_ptr<DSIMetadataSource> src(MakeCatalogSource(DSI_COLUMNS_METADATA, nullptr, none, *small, false));
    // Asking for the first row is refused with an ErrorException, and the source remains usable.
    EXPECT_THROW(src->Move(DSI_DIR_FIRST, 0), ErrorException);
    // A tag that the columns table does not list throws BadColumnException.
    EXPECT_THROW(src->GetMetadata(DSI_GRANTOR_COLUMN_TAG, nullptr, 0, -1), BadColumnException);
    // Asks for the next row, with 5 as the second argument; a row must be there.
    ASSERT_TRUE(src->Move(DSI_DIR_NEXT, 5));
    // Destroying the source mid-read must end its statement, so that the next call below finds the
    // connection free.
    src.reset();
    std::unique_ptr<DSIMetadataSource> next(MakeCatalogSource(DSI_TYPE_INFO_METADATA, nullptr, none, *small, false));
    ASSERT_TRUE(next->Move(DSI_DIR_NEXT, 0));
    next.reset();
    // The factory answers null for table-type-only metadata, with no error.
    EXPECT_EQ(MakeCatalogSource(DSI_TABLETYPEONLY_METADATA, nullptr, none, *small, false), nullptr);
}

TEST_F(CatalogLive, AnArgumentTheProcedureRefusesLeavesTheNextCallsWorking)
{
    // A name longer than the procedure's parameter is refused before it
    // reaches the server, which would fail the call (22001) and keep its
    // half-built context: the next procedure that runs SQL would fail
    // (38000), and every DROP SCHEMA of the session (the suite's tear-down
    // drops its schema). Each call after it answers.
    for (DSIOutputMetadataColumnTag tag : {DSI_TABLE_NAME_COLUMN_TAG, DSI_SCHEMA_NAME_COLUMN_TAG}) {
        DSIMetadataRestrictions tooLong;
        // 200 characters exceed the procedure's parameter for both the table name and the schema
        // name.
        tooLong[tag] = simba_wstring(std::string(200, 'X'));
        try {
            TablesMetadataSource src(nullptr, tooLong, *s_di, false);
            ADD_FAILURE() << "no error";
        } catch (const ErrorException& e) {
            // HY090 with the driver's own message key shows that the argument was refused locally,
            // not by the server.
            EXPECT_EQ(e.GetSQLState().ToString(), "HY090") << e.what();
            EXPECT_EQ(e.GetMessageKey().GetAsUTF8(), "CatalogArgumentTooLong");
        }
        // After each refusal the same connection must still answer a tables call, a columns call
        // and a plain CALL.
        r[DSI_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
        r[DSI_TABLE_NAME_COLUMN_TAG] = simba_wstring("PARENT");
        TablesMetadataSource tables(nullptr, r, *s_di, false);
        EXPECT_EQ(column(rows(tables, TablesMetadataSource::Table(false)), DSI_TABLE_NAME_COLUMN_TAG), "PARENT");
        ColumnsMetadataSource columns(nullptr, r, *s_di);
        EXPECT_EQ(rows(columns, ColumnsMetadataSource::Table()).size(), 4u);
        // A procedure that runs SQL would be the first thing to fail if the server had kept a
        // half-built context.
        EXPECT_EQ(run(*s_di, "CALL SYSCS_UTIL.SYSCS_SET_RUNTIMESTATISTICS(0)"), "");
    }
}

TEST_F(CatalogLive, TraceLinesOfTheKeySources)
{
    // Handing the logger to a source makes it record that source's trace lines, which
    // log.messages() returns in order.
    tavlor_test::RecordingLogger log;
    r[DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    r[DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG] = simba_wstring("CHILD_T");
    {
        ForeignKeysMetadataSource fk(&log, r, *s_di);
        ASSERT_TRUE(fk.Move(DSI_DIR_NEXT, 0));
        SqlData d(SQL_SMALLINT);
        // Each GetMetadata call, including the failing one below, leaves one "Query metadata"
        // line, in call order.
        fk.GetMetadata(DSI_DEFERRABILITY_COLUMN_TAG, &d, 0, -1);
        EXPECT_THROW(fk.GetMetadata(DSI_TABLE_TYPE_COLUMN_TAG, &d, 0, -1), BadColumnException);
    }
    // The expected lines run from entry through each restriction and the query string built from
    // them to the two metadata reads.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "Entering function", "Restriction 35, CATSCH", "Restriction 36, CHILD_T",
                                  "DATATYPE='ODBC';ODBCVER=3;IMPORTEDKEY=1", "Query metadata 42", "Query metadata 3"}));
    // Clearing the log leaves only the failing primary-key source's lines for the next check.
    log.clear();
    DSIMetadataRestrictions noTable;
    noTable[DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG] = simba_wstring("CATSCH");
    // A constructor that fails on the server still logs its restriction, followed by the failing
    // SQLSTATE.
    EXPECT_THROW(PrimaryKeysMetadataSource(&log, noTable, *s_di), ErrorException);
    EXPECT_EQ(log.messages(),
              (std::vector<std::string>{"Restriction 30, CATSCH", "statement failed with SQL state 38000"}));
}

} // namespace
