// Diagnostic records: text with the vendor and driver prefix, message lookup
// and its fallback, native errors, truncation, header and record fields.
#include "KitOdbcFixture.h"

#include "kit/odbc/KitRuntime.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace KitTest;

namespace {

// Checks the diagnostic records the kit keeps on the fixture's connection handle. Each test makes
// a call fail with a known SQLSTATE, then reads the record back through the fixture's Message,
// State and DbcState helpers or directly through SQLGetDiagRec and SQLGetDiagField. Messages
// raised for the driver must begin with kPrefix. States the kit raises for optional features
// report an ODBC 3.0 subclass origin but still carry the prefix. Reading a record leaves it in
// place, and a later ordinary call on the handle clears it.
const char* kPrefix = "[Corvane][Tavlor] ";

} // namespace

TEST_F(KitOdbc, DriverErrorsReadFromTheMessageFileWithPrefix)
{
    char path[] = "/tmp/kitodbc_msgXXXXXX.xml";
    // mkstemps keeps the last 4 characters, ".xml", as a fixed suffix and replaces the X's. The
    // descriptor is closed at once because only the unique name is needed; the content is then
    // written through an ofstream.
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>\n"
                           "<Message Key=\"AuthorizationFailed\">Authorization failed.</Message>\n</Messages>\n";
    // Registration must come before the connects below, because the first case expects its text
    // from this file rather than from the fallback.
    Simba::ODBC::KitRuntime::GetDriver().GetMessageSource()->RegisterMessages(Simba::Support::simba_wstring(path),
                                                                              101);

    struct Case {
        const char* in;
        const char* state;
        const char* text; // after the prefix
        SQLINTEGER native;
    } cases[] = {
        {"URL=refuse;PWD=p", "28000", "Authorization failed.", -4499},
        {"URL=u", "28000", "UnableToEstConn", 0},  // not in the file: the key and its parameter
        {"PWD=p", "28000", "URL", 0},              // the kit's missing-setting error names the setting
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SQL_ERROR, DriverConnect(c.in)) << c.in;
        // native starts at 12345, so a case that expects 0 proves that Message wrote the native
        // error instead of leaving the variable untouched.
        SQLINTEGER native = 12345;
        const std::string text = Message(SQL_HANDLE_DBC, dbc, 1, &native);
        EXPECT_EQ(c.state, DbcState()) << c.in;
        EXPECT_EQ(0u, text.find(kPrefix)) << text;
        // The expected text is searched for only after the prefix, so a match inside the prefix
        // itself does not count.
        EXPECT_NE(std::string::npos, text.find(c.text, std::strlen(kPrefix))) << text;
        EXPECT_EQ(c.native, native) << c.in;
    }
    // After the loop the connection still holds the last case's record, the missing-setting error,
    // so its message names URL.
    EXPECT_NE(std::string::npos, Message(SQL_HANDLE_DBC, dbc).find("URL"));
    std::remove(path);
}

TEST_F(KitOdbc, UnexpectedExceptionBecomesGeneralError)
{
    // The toy driver's control flag makes the connect throw a standard exception. The kit must
    // turn it into SQL_ERROR with HY000 and keep the exception's text in the message.
    Toy::Control().throwStdOnConnect = true;
    EXPECT_EQ(SQL_ERROR, DriverConnect("URL=u;PWD=p"));
    EXPECT_EQ("HY000", DbcState());
    EXPECT_NE(std::string::npos, Message(SQL_HANDLE_DBC, dbc).find("toy failure"));
}

TEST_F(KitOdbc, DiagRecAndFieldReadWithoutClearing)
{
    EXPECT_EQ(SQL_ERROR, SQLDisconnect(dbc)); // 08003
    const std::string full = Message(SQL_HANDLE_DBC, dbc);
    ASSERT_GT(full.size(), 10u);

    // Truncated message: SQL_SUCCESS_WITH_INFO, full length in characters.
    SQLCHAR state[6];
    SQLCHAR small[10];
    SQLSMALLINT len = 0;
    SQLINTEGER native;
    // A buffer of 10 characters keeps 9 plus the terminator and the call warns. len still reports
    // the full length, for example 40 for a 40-character message.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, small, 10, &len));
    EXPECT_EQ((SQLSMALLINT)full.size(), len);
    EXPECT_EQ(full.substr(0, 9), reinterpret_cast<char*>(small));
    SQLWCHAR wsmall[10];
    SQLWCHAR wstate[6];
    // The wide form also counts its buffer in characters, so the same 10 keeps 9 UTF-16 units and
    // reports the same full length.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, wstate, &native, wsmall, 10, &len));
    EXPECT_EQ((SQLSMALLINT)full.size(), len);
    EXPECT_EQ(U16("08003"), std::u16string(reinterpret_cast<char16_t*>(wstate)));
    EXPECT_EQ(U16(full.substr(0, 9)), std::u16string(reinterpret_cast<char16_t*>(wsmall)));

    struct RecCase {
        SQLSMALLINT rec;
        SQLSMALLINT bufferLength;
        SQLRETURN rc;
    } recs[] = {{0, 10, SQL_ERROR}, {-1, 10, SQL_ERROR}, {2, 10, SQL_NO_DATA}, {1, -1, SQL_ERROR}};
    for (const RecCase& r : recs)
        EXPECT_EQ(r.rc, SQLGetDiagRec(SQL_HANDLE_DBC, dbc, r.rec, state, &native, small, r.bufferLength, &len))
            << r.rec;

    SQLINTEGER number = 0;
    SQLRETURN returnCode = 0;
    char text[64];
    // Header fields are read with record 0. There is exactly one record, and it came from a call
    // that returned SQL_ERROR.
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &number, 0, nullptr));
    EXPECT_EQ(1, number);
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_RETURNCODE, &returnCode, 0, nullptr));
    EXPECT_EQ(SQL_ERROR, returnCode);
    struct FieldCase {
        SQLSMALLINT id;
        const char* text;
    } fields[] = {
        {SQL_DIAG_SQLSTATE, "08003"},
        {SQL_DIAG_CLASS_ORIGIN, "ISO 9075"},
        {SQL_DIAG_SUBCLASS_ORIGIN, "ISO 9075"},
        {SQL_DIAG_MESSAGE_TEXT, full.c_str()},
    };
    for (const FieldCase& f : fields) {
        std::fill(text, text + sizeof text, 0);
        const SQLRETURN rc = SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, f.id, text, sizeof text, &len);
        EXPECT_EQ((SQLSMALLINT)std::strlen(f.text), len) << f.id;
        EXPECT_EQ(std::string(f.text).substr(0, sizeof text - 1), text) << f.id;
        // Only text of 64 characters or more would be cut and warn, because the 64-byte buffer
        // fits at most 63 characters before the terminator.
        EXPECT_EQ(std::strlen(f.text) < sizeof text ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO, rc) << f.id;
    }
    // Wide fields count bytes.
    SQLWCHAR wtext[8];
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SQLSTATE, wtext, sizeof wtext, &len));
    // SQLSTATE has 5 characters, so the wide length is 5 × 2 = 10 bytes. The 16-byte buffer holds
    // them plus the terminator.
    EXPECT_EQ(10, len);
    SQLLEN rows;
    // Row count is a statement header field, so asking a connection handle for it is an error.
    EXPECT_EQ(SQL_ERROR, SQLGetDiagField(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_ROW_COUNT, &rows, 0, nullptr));
    EXPECT_EQ(SQL_NO_DATA, SQLGetDiagField(SQL_HANDLE_DBC, dbc, 2, SQL_DIAG_SQLSTATE, text, sizeof text, &len));

    // The records survive the reads above; the next call clears them.
    EXPECT_EQ("08003", DbcState());
    SQLUINTEGER v;
    // A successful attribute read is still an ordinary call, so it clears the diagnostics and
    // DbcState then returns an empty string.
    EXPECT_EQ(SQL_SUCCESS, SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &v, 0, nullptr));
    EXPECT_EQ("", DbcState());
}

TEST_F(KitOdbc, OptionalFeatureStatesComeFromOdbc)
{
    // Packet size is refused as an unsupported optional feature. Its record reports ODBC 3.0 as
    // subclass origin rather than ISO 9075, yet the message still starts with the prefix.
    EXPECT_EQ(SQL_ERROR, SQLSetConnectAttr(dbc, SQL_ATTR_PACKET_SIZE, (SQLPOINTER)4096, 0));
    char origin[32];
    SQLSMALLINT len;
    EXPECT_EQ(SQL_SUCCESS, SQLGetDiagField(SQL_HANDLE_DBC, dbc, 1, SQL_DIAG_SUBCLASS_ORIGIN, origin, sizeof origin, &len));
    EXPECT_STREQ("ODBC 3.0", origin);
    EXPECT_EQ(0u, Message(SQL_HANDLE_DBC, dbc).find(kPrefix));
}

TEST_F(KitOdbc, RecordsGoToTheDriverLogAtTheirLevel)
{
    // The cast reaches the toy driver's recording log; clear() drops whatever earlier tests left
    // in it.
    auto& log = static_cast<Toy::ToyDriver&>(Simba::ODBC::KitRuntime::GetDriver()).GetRecordingLog();
    log.clear();
    EXPECT_EQ(SQL_ERROR, DriverConnect("URL=refuse;PWD=secret123"));
    Connect();
    char small[3];
    // A 3-byte buffer cuts the DBMS name, and the resulting 01004 warning becomes the second log
    // record.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(dbc, SQL_DBMS_NAME, small, sizeof small, nullptr));
    const auto records = log.records();
    // Exactly two records are expected: the failed connect's 28000 error and the truncation
    // warning. The successful Connect adds none.
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(Simba::Support::LOG_ERROR, records[0].level);
    EXPECT_EQ(0u, records[0].message.find("28000 [Corvane][Tavlor]"));
    EXPECT_EQ(Simba::Support::LOG_WARNING, records[1].level);
    EXPECT_EQ(0u, records[1].message.find("01004"));
    // The password from the connection string must not appear anywhere in the logged text.
    EXPECT_EQ(std::string::npos, log.text().find("secret123"));

    log.SetLogLevel(Simba::Support::LOG_OFF);
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLGetInfo(dbc, SQL_DBMS_NAME, small, sizeof small, nullptr));
    // With the level at LOG_OFF the same warning is not recorded, so the count stays at two.
    EXPECT_EQ(2u, log.records().size());
}
