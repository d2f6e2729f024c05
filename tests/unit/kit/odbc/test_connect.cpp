// Connection strings, DSN settings, SQLDriverConnect completion and the
// completed connection string, in narrow and wide forms.
#include "KitOdbcFixture.h"

#include "kit/odbc/ConnectionString.h"
#include "kit/support/ErrorException.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

using namespace KitTest;
using Simba::ODBC::ConnectionString;

namespace {

// Renders entries in order as <key>=<value>, so empty values show as <> and spaces inside values
// stay visible.
std::string Flatten(const std::vector<Simba::ODBC::ConnStringEntry>& entries)
{
    std::string out;
    for (const auto& e : entries)
        out += "<" + e.key.GetAsUTF8() + ">=<" + e.value.GetAsUTF8() + ">";
    return out;
}

} // namespace

// The accepted cases cover the parsing rules. Spaces around unbraced keys and values are trimmed,
// and empty segments are skipped. Braces keep ';', '=' and spaces literally, and a doubled '}'
// inside them is one '}'. Repeated keys, in any letter case, keep the first value, and an empty
// string gives no entries. The rejected cases are a pair without '=', an empty key, an unclosed
// brace and text after a closing brace.
TEST(ConnectionStringParse, PairsQuotingCaseAndRepeats)
{
    struct Case {
        const char* in;
        const char* parsed; // null: rejected
    } cases[] = {
        {"URL=host;PORT=1527", "<URL>=<host><PORT>=<1527>"},
        {" url = host ; ;Port=1527;", "<url>=<host><Port>=<1527>"},
        {"PWD={a;b=c}", "<PWD>=<a;b=c>"},
        {"PWD={x}}y};UID=u", "<PWD>=<x}y><UID>=<u>"},
        {"PWD={ padded } ;UID=u", "<PWD>=< padded ><UID>=<u>"},
        {"UID=first;uid=second;UID=third", "<UID>=<first>"},
        {"EMPTY=;X=1", "<EMPTY>=<><X>=<1>"},
        {"DRIVER={Tavlor Driver};URL=h", "<DRIVER>=<Tavlor Driver><URL>=<h>"},
        {"", ""},
        {"NOVALUE", nullptr},
        {"=x", nullptr},
        {"PWD={unterminated", nullptr},
        {"PWD={a}b;UID=u", nullptr},
    };
    for (const Case& c : cases) {
        if (c.parsed) {
            EXPECT_EQ(c.parsed, Flatten(ConnectionString::Parse(Simba::Support::simba_wstring(c.in)))) << c.in;
        } else {
            EXPECT_THROW(ConnectionString::Parse(Simba::Support::simba_wstring(c.in)),
                         Simba::Support::ErrorException)
                << c.in;
        }
    }
}

// Each value is chosen to need quoting (';', '}', edge spaces, braces) or to be empty. Build must
// encode each so that Parse returns it unchanged.
TEST(ConnectionStringBuild, ValuesRoundTrip)
{
    for (const char* value : {"plain", "a;b", "x}y", " lead", "trail ", "{braced}", ""}) {
        const std::vector<Simba::ODBC::ConnStringEntry> in = {{Simba::Support::simba_wstring("K"), Simba::Support::simba_wstring(value)}};
        EXPECT_EQ(Flatten(in), Flatten(ConnectionString::Parse(ConnectionString::Build(in)))) << value;
    }
}

// toy.calls records the driver's calls in order, and promptResult decides whether the dialog is
// accepted. NOPROMPT never prompts, and PROMPT prompts even when nothing is missing. COMPLETE and
// COMPLETE_REQUIRED try Connect first and prompt only when the required URL is missing. A missing
// PWD alone fails without a prompt.
TEST_F(KitOdbc, CompletionModes)
{
    struct Case {
        const char* what;
        SQLUSMALLINT completion;
        const char* in;
        bool promptAnswers;
        SQLRETURN rc;
        std::vector<std::string> calls;
    } cases[] = {
        {"no prompt, complete", SQL_DRIVER_NOPROMPT, "URL=u;PWD=p", true, SQL_SUCCESS, {"Connect"}},
        {"no prompt, URL missing", SQL_DRIVER_NOPROMPT, "PWD=p", true, SQL_ERROR, {"Connect"}},
        {"prompt always, declined", SQL_DRIVER_PROMPT, "URL=u;PWD=p", false, SQL_NO_DATA, {"PromptDialog"}},
        {"prompt always, completed", SQL_DRIVER_PROMPT, "URL=u;PWD=p", true, SQL_SUCCESS, {"PromptDialog", "Connect"}},
        {"complete, nothing missing", SQL_DRIVER_COMPLETE, "URL=u;PWD=p", true, SQL_SUCCESS, {"Connect"}},
        {"complete, URL missing, declined", SQL_DRIVER_COMPLETE, "PWD=p", false, SQL_NO_DATA, {"Connect", "PromptDialog"}},
        {"complete, URL missing, completed", SQL_DRIVER_COMPLETE, "PWD=p", true, SQL_SUCCESS,
         {"Connect", "PromptDialog", "Connect"}},
        {"complete required, URL missing", SQL_DRIVER_COMPLETE_REQUIRED, "PWD=p", true, SQL_SUCCESS,
         {"Connect", "PromptDialog", "Connect"}},
        {"complete, optional PWD missing: no prompt", SQL_DRIVER_COMPLETE, "URL=u", true, SQL_ERROR, {"Connect"}},
    };
    for (const Case& c : cases) {
        Toy::ToyControl& toy = Toy::Control();
        toy.calls.clear();
        toy.promptResult = c.promptAnswers;
        // When the dialog is accepted it supplies URL=filled, which lets the retried Connect
        // succeed.
        toy.promptFill = {{"URL", "filled"}};
        std::string out;
        EXPECT_EQ(c.rc, DriverConnect(c.in, c.completion, &out)) << c.what;
        EXPECT_EQ(c.calls, toy.calls) << c.what;
        if (c.rc == SQL_SUCCESS) {
            EXPECT_NE(std::string::npos, out.find("URL=")) << c.what;
            // Disconnects so the next case can connect again on the same handle.
            SQLDisconnect(dbc);
        }
        if (c.rc == SQL_NO_DATA) {
            // A declined prompt returns SQL_NO_DATA without posting a diagnostic record.
            EXPECT_EQ("", DbcState()) << c.what;
        }
    }
    // The last case that prompts is the COMPLETE_REQUIRED one, so the toy still holds its prompt
    // kind and its missing keys.
    EXPECT_EQ(Simba::DSI::PROMPT_COMPLETE_REQUIRED, Toy::Control().promptKind);
    EXPECT_EQ(std::vector<std::string>{"URL"}, Toy::Control().promptMissing);

    // 77 is not a valid driver completion value, so the call fails with HY110.
    EXPECT_EQ(SQL_ERROR, DriverConnect("URL=u;PWD=p", 77));
    EXPECT_EQ("HY110", DbcState());
}

// Uses its own handles because the toy reads updateSettingsRequired when the driver is created.
// With it set, COMPLETE asks the driver through UpdateConnectionSettings and then prompts instead
// of calling Connect, while NOPROMPT still calls Connect and fails.
TEST(KitOdbcSettingsCheck, DriverIsAskedForMissingSettingsOnlyWhenItWantsTo)
{
    Toy::ToyDriver::Install();
    Toy::Control().updateSettingsRequired = true; // read when the driver is created below
    SQLHENV env;
    SQLHDBC dbc;
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    struct Case {
        SQLUSMALLINT completion;
        SQLRETURN rc;
        std::vector<std::string> calls;
    } cases[] = {
        {SQL_DRIVER_COMPLETE, SQL_NO_DATA, {"UpdateConnectionSettings", "PromptDialog"}},
        {SQL_DRIVER_NOPROMPT, SQL_ERROR, {"Connect"}},
    };
    for (const Case& c : cases) {
        Toy::Control().calls.clear();
        EXPECT_EQ(c.rc, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"PWD=p", SQL_NTS, nullptr, 0, nullptr, c.completion));
        EXPECT_EQ(c.calls, Toy::Control().calls);
    }
    // The missing URL reported to the prompt comes from the COMPLETE case.
    EXPECT_EQ(std::vector<std::string>{"URL"}, Toy::Control().promptMissing);
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env));
}

// The completed string keeps the application's key order and spelling and ends with ';'. A value
// holding '}' is rebraced with the '}' doubled, so p}q becomes {p}}q}. The driver receives the
// values unquoted.
TEST_F(KitOdbc, CompletedStringKeepsKeysOrderAndQuoting)
{
    std::string out;
    ASSERT_EQ(SQL_SUCCESS, DriverConnect("URL={a;b};PWD=p}q;uid=me;Extra=1", SQL_DRIVER_NOPROMPT, &out));
    EXPECT_EQ("URL={a;b};PWD={p}}q};uid=me;Extra=1;", out);
    EXPECT_EQ("a;b", Toy::Control().lastSettings["URL"]);
    EXPECT_EQ("p}q", Toy::Control().lastSettings["PWD"]);
    SQLDisconnect(dbc);

    // Truncated: 01004, the buffer holds what fits, the full length is returned.
    SQLCHAR small[8];
    // len receives the full length of "URL=u;PWD=p;", 12, while the 8-byte buffer holds 7
    // characters and the NUL.
    SQLSMALLINT len = 0;
    const std::string in = "URL=u;PWD=p";
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, small,
                                                      sizeof small, &len, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ("01004", DbcState());
    EXPECT_EQ(12, len);
    EXPECT_STREQ("URL=u;P", reinterpret_cast<char*>(small));
    SQLDisconnect(dbc);

    // Wide form: lengths in characters, text outside ASCII intact.
    std::u16string win = u"URL=h\u00f8st;PWD=\u20ac";
    SQLWCHAR wout[64];
    SQLWCHAR wsmall[5];
    // The input length and the buffer size are in characters, not bytes.
    EXPECT_EQ(SQL_SUCCESS, SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)win.c_str(), (SQLSMALLINT)win.size(), wout,
                                             64, &len, SQL_DRIVER_NOPROMPT));
    // The output length in characters is the input plus the trailing ';'.
    EXPECT_EQ(win.size() + 1, (size_t)len);
    EXPECT_EQ(win + u";", std::u16string(reinterpret_cast<char16_t*>(wout), len));
    // The settings handed to the driver are UTF-8.
    EXPECT_EQ("h\xc3\xb8st", Toy::Control().lastSettings["URL"]);
    SQLDisconnect(dbc);
    // Five characters of buffer hold four plus the terminator, so only "URL=" is written.
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, SQLDriverConnectW(dbc, nullptr, (SQLWCHAR*)win.c_str(), SQL_NTS, wsmall, 5,
                                                       &len, SQL_DRIVER_NOPROMPT));
    EXPECT_EQ(win.size() + 1, (size_t)len);
    EXPECT_EQ(u"URL=", std::u16string(reinterpret_cast<char16_t*>(wsmall)));
}

TEST_F(KitOdbc, MalformedConnectionStringIsRefusedBeforeTheDriverIsCalled)
{
    // The unclosed brace fails at parsing with HY000, and the message names the offending key,
    // before any driver call is recorded.
    EXPECT_EQ(SQL_ERROR, DriverConnect("URL=u;PWD={oops"));
    EXPECT_EQ("HY000", DbcState());
    EXPECT_NE(std::string::npos, Message(SQL_HANDLE_DBC, dbc).find("PWD"));
    EXPECT_TRUE(Toy::Control().calls.empty());
}

// DSN settings come from private ini files named by ODBCINI / ODBCSYSINI.
class KitOdbcDsn : public KitOdbc {
protected:
    // Creates a temporary directory with an odbc.ini defining toydsn and an odbcinst.ini mapping
    // ToyDrv to a library path. It then points ODBCINI and ODBCSYSINI at them for the whole suite.
    static void SetUpTestSuite()
    {
        char dirTemplate[] = "/tmp/kitodbc_dsnXXXXXX";
        dir = mkdtemp(dirTemplate);
        std::ofstream(dir + "/odbc.ini") << "[toydsn]\nDriver = ToyDrv\nURL = fromdsn\nUID = dsnuser\n"
                                             "PWD = dsnpwd\nExtra = 1\n";
        std::ofstream(dir + "/odbcinst.ini") << "[ToyDrv]\nDriver = /opt/toy/libtoy.so\n";
        setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
        setenv("ODBCSYSINI", dir.c_str(), 1);
    }
    // The files are removed before the directory because rmdir only removes an empty one; the
    // environment variables stay set.
    static void TearDownTestSuite()
    {
        std::remove((dir + "/odbc.ini").c_str());
        std::remove((dir + "/odbcinst.ini").c_str());
        rmdir(dir.c_str());
    }
    static std::string dir;
};
std::string KitOdbcDsn::dir;

// The UID argument overrides the DSN's, while the null password with length 0 keeps the DSN's. The
// Driver setting is resolved through odbcinst.ini to the library path, and SQL_DATA_SOURCE_NAME
// reports the DSN.
TEST_F(KitOdbcDsn, SqlConnectReadsTheDsnAndArgumentsWin)
{
    ASSERT_EQ(SQL_SUCCESS, SQLConnect(dbc, (SQLCHAR*)"toydsn", SQL_NTS, (SQLCHAR*)"arguser", SQL_NTS, nullptr, 0))
        << Message(SQL_HANDLE_DBC, dbc);
    auto& s = Toy::Control().lastSettings;
    EXPECT_EQ("toydsn", s["DSN"]);
    EXPECT_EQ("arguser", s["UID"]);
    EXPECT_EQ("dsnpwd", s["PWD"]);
    EXPECT_EQ("fromdsn", s["URL"]);
    EXPECT_EQ("1", s["Extra"]);
    EXPECT_EQ("/opt/toy/libtoy.so", s["Driver"]);
    SQLCHAR name[32];
    EXPECT_EQ(SQL_SUCCESS, SQLGetInfo(dbc, SQL_DATA_SOURCE_NAME, name, sizeof name, nullptr));
    EXPECT_STREQ("toydsn", reinterpret_cast<char*>(name));
    SQLDisconnect(dbc);

    // An unknown DSN fails with IM002.
    EXPECT_EQ(SQL_ERROR, SQLConnect(dbc, (SQLCHAR*)"nosuchdsn", SQL_NTS, nullptr, 0, nullptr, 0));
    EXPECT_EQ("IM002", DbcState());

    // Wide form: lengths in characters; an empty password argument leaves the DSN's.
    const std::u16string dsn = u"toydsnXX", user = u"w\u00fcser";
    // The length 6 takes "toydsn" out of "toydsnXX", and the empty password string behaves like an
    // absent one.
    ASSERT_EQ(SQL_SUCCESS, SQLConnectW(dbc, (SQLWCHAR*)dsn.c_str(), 6, (SQLWCHAR*)user.c_str(), SQL_NTS,
                                       (SQLWCHAR*)u"", SQL_NTS))
        << Message(SQL_HANDLE_DBC, dbc);
    EXPECT_EQ("w\xc3\xbcser", Toy::Control().lastSettings["UID"]);
    EXPECT_EQ("dsnpwd", Toy::Control().lastSettings["PWD"]);
}

TEST_F(KitOdbcDsn, ConnectionStringWinsOverTheDsn)
{
    std::string out;
    // The connection string's url overrides the DSN's URL and keeps the application's spelling,
    // while keys it omits, such as UID and Driver, still come from the DSN.
    ASSERT_EQ(SQL_SUCCESS, DriverConnect("dsn=toydsn;url=mine", SQL_DRIVER_NOPROMPT, &out))
        << Message(SQL_HANDLE_DBC, dbc);
    auto& s = Toy::Control().lastSettings;
    EXPECT_EQ("mine", s["url"]); // the spelling the application used
    EXPECT_EQ("dsnuser", s["UID"]);
    EXPECT_EQ("/opt/toy/libtoy.so", s["Driver"]);
    // The completed string names the driver as the DSN did, not by its path.
    EXPECT_EQ(0u, out.find("dsn=toydsn;url=mine;"));
    EXPECT_NE(std::string::npos, out.find("Driver=ToyDrv;"));
    EXPECT_EQ(std::string::npos, out.find("libtoy"));
}
