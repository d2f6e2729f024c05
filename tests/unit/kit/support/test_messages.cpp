// The message source: files found through ErrorMessagesPath, %n filling,
// the fallback text for keys without a message, and the shipped files.
#include "KitTestUtil.h"

#include "kit/support/MessageSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

using Simba::Support::MessageSource;
using Simba::Support::simba_wstring;
using kittest::ScopedSettings;
using kittest::TempDir;

namespace {

// The parameters are taken by value, so each case's vector is passed without the caller sharing
// it.
std::string Fill(const char* text, std::vector<simba_wstring> params)
{
    return MessageSource::FillParameters(text, params).GetAsUTF8();
}

std::string Fallback(const char* key, std::vector<simba_wstring> params, const char* state = "")
{
    return MessageSource::FallbackText(key, params, state).GetAsUTF8();
}

// The repository's messages/ folder, found from this source file's path.
std::string ShippedMessagesDir()
{
    // Cutting __FILE__ at its last "/tests/unit/" leaves the repository root. If that segment is
    // absent, rfind gives npos and the whole path is kept.
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/tests/unit/")) + "/messages";
}

} // namespace

TEST(Messages, FillParameters)
{
    struct Case {
        const char* text;
        std::vector<simba_wstring> params;
        const char* expected;
    } cases[] = {
        {"Missing settings: %1.", {"PWD"}, "Missing settings: PWD."},
        {"%2 before %1, %1 again", {"a", "b"}, "b before a, a again"},
        {"100%% sure", {}, "100% sure"},
        {"%3 is absent", {"a"}, "%3 is absent"},       // visible, not silently empty
        {"%0 and % and end %", {"a"}, "%0 and % and end %"},
        {"ten: %10", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "X"}, "ten: X"},
        {"param holding %1: %1", {"%2"}, "param holding %2: %2"}, // parameters are not re-expanded
        {"caf\xC3\xA9 %1", {"\xF0\x9F\x98\x80"}, "caf\xC3\xA9 \xF0\x9F\x98\x80"},
    };
    // %n counts from one and "%%" is one "%". An index with no parameter stays visible, as do "%0"
    // and a lone "%". Two digits read as one index, so "%10" is the tenth parameter. Filling is a
    // single pass, so a parameter's own "%2" stays.
    for (const Case& c : cases)
        EXPECT_EQ(Fill(c.text, c.params), c.expected) << c.text;
}

TEST(Messages, FallbackShowsKeyAndParameters)
{
    struct Case {
        const char* key;
        std::vector<simba_wstring> params;
        const char* state;
        const char* expected;
    } cases[] = {
        {"UnknownKey", {}, "", "Message UnknownKey"},
        {"UnknownKey", {"a", "b"}, "", "Message UnknownKey with the arguments \"a\", \"b\""},
        // A server error: its message id is the key and the last token; the SQLSTATE comes with the record.
        {"42X05", {"APP.NOPE", "42X05"}, "42X05", "Message 42X05 (SQLSTATE 42X05) with the argument \"APP.NOPE\""},
        {"42X05", {"42X05"}, "42X05", "Message 42X05 (SQLSTATE 42X05)"},
        {"22001", {"VARCHAR", "abc, def", "5", "22001"}, "22001",
         "Message 22001 (SQLSTATE 22001) with the arguments \"VARCHAR\", \"abc, def\", \"5\""},
        {"08004.C.1", {"", "08004.C.1"}, "08004", "Message 08004.C.1 (SQLSTATE 08004) with the argument \"\""},
        // Literal keys with blanks read as text.
        {" Illegal transaction state change(Commit). ", {}, "HY000", "Illegal transaction state change(Commit)."},
        {"Illegal transaction state change(BeginTransaction).", {}, "", "Illegal transaction state change(BeginTransaction)."},
        {"Some text key", {"p"}, "", "Some text key (p)"},
    };
    // "argument" is singular for one parameter, and a state adds "(SQLSTATE …)". A last parameter
    // equal to the key is dropped, so {"APP.NOPE", "42X05"} shows one argument. An empty argument
    // still shows as "". A text key is trimmed, its state left out and its parameters put in
    // parentheses.
    for (const Case& c : cases)
        EXPECT_EQ(Fallback(c.key, c.params, c.state), c.expected) << "'" << c.key << "'";
}

TEST(Messages, LoadFromConfiguredFolderPerComponent)
{
    TempDir dir;
    // In this file, entities are decoded, only the first "Hello" counts, and the message without a
    // key is skipped.
    dir.Write("Mine.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<Messages>\n"
                          "  <Message Key=\"Hello\">Hello, %1 &amp; %2 &lt;ok&gt;.</Message>\n"
                          "  <Message Key=\"Hello\">second definition is ignored</Message>\n"
                          "  <Message Key=\"Wide\">Gr\xC3\xBC\xC3\x9F %1</Message>\n"
                          "  <Message>no key</Message>\n"
                          "</Messages>\n");
    dir.Write("Other.xml", "<Messages><Message Key=\"Hello\">other file</Message></Messages>");
    std::string ini = dir.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + dir.Path() + "\n");
    ScopedSettings s(ini);

    MessageSource src;
    // A component name resolves against ErrorMessagesPath whether or not it carries the ".xml"
    // suffix.
    src.RegisterMessages("Mine", 101);
    src.RegisterMessages("Other.xml", 102);
    src.SetVendorName("Corvane");
    EXPECT_EQ(src.GetVendorName().GetAsUTF8(), "Corvane");
    EXPECT_EQ(src.LoadMessage(101, "Hello", {"a", "b"}).GetAsUTF8(), "Hello, a & b <ok>.");
    EXPECT_EQ(src.LoadMessage(101, "Wide", {"x"}).GetAsUTF8(), "Gr\xC3\xBC\xC3\x9F x");
    EXPECT_EQ(src.LoadMessage(102, "Hello").GetAsUTF8(), "other file");
    // Keys are case-sensitive and bound to their component.
    EXPECT_EQ(src.LoadMessage(101, "hello").GetAsUTF8(), "Message hello");
    // Component 103 has no file registered, so its lookup gets the fallback text with its
    // argument.
    EXPECT_EQ(src.LoadMessage(103, "Hello", {"p"}).GetAsUTF8(), "Message Hello with the argument \"p\"");
}

TEST(Messages, BrokenOrMissingFilesFallBack)
{
    TempDir dir;
    dir.Write("Broken.xml", "<Messages><Message Key=\"A\">unterminated</Messages>");
    dir.Write("WrongRoot.xml", "<Texts><Message Key=\"A\">wrong root</Message></Texts>");
    std::string ini = dir.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + dir.Path() + "\n");
    ScopedSettings s(ini);

    std::map<std::u16string, std::u16string> out;
    // Every failed parse leaves out empty, so a broken file adds no partial keys.
    EXPECT_FALSE(MessageSource::ParseMessageFile(dir.File("Broken.xml"), out));
    EXPECT_FALSE(MessageSource::ParseMessageFile(dir.File("WrongRoot.xml"), out));
    EXPECT_FALSE(MessageSource::ParseMessageFile(dir.File("Absent.xml"), out));
    EXPECT_TRUE(out.empty());

    MessageSource src;
    // All four registrations share id 101, one by full path, and none supplies "A", so the lookup
    // falls back.
    src.RegisterMessages("Broken", 101);
    src.RegisterMessages("WrongRoot", 101);
    src.RegisterMessages("Absent", 101);
    src.RegisterMessages(dir.File("Absent.xml").c_str(), 101);
    EXPECT_EQ(src.LoadMessage(101, "A", {"p"}).GetAsUTF8(), "Message A with the argument \"p\"");
}

TEST(Messages, ShippedFilesHoldTheKeysInUse)
{
    std::map<std::u16string, std::u16string> driver, kit;
    // The shipped files must parse. Keys are compared as UTF-16, the form the parsed maps use.
    ASSERT_TRUE(MessageSource::ParseMessageFile(ShippedMessagesDir() + "/TavlorMessages.xml", driver));
    ASSERT_TRUE(MessageSource::ParseMessageFile(ShippedMessagesDir() + "/KitMessages.xml", kit));
    for (const char* key : {"UnableToEstConn", "AuthorizationFailed", "ResultSetTraverseDirNotSupported",
                            "ReturnValueCallNotSupported", "EscapeRepeatsParameter", "ConvertTypeNotSupported",
                            "EscapeFunctionNotSupported"})
        EXPECT_TRUE(driver.count(simba_wstring(key).GetUTF16())) << key;
    for (const char* key : {"DSIReqSettingNotFound", "InvalidColumnNum", "GenErr1", "VariantNotANumber",
                            "VariantOutOfRange", "AttributeTypeMismatch", "InvalidPropertyKey", "InvalidTxnCapable"})
        EXPECT_TRUE(kit.count(simba_wstring(key).GetUTF16())) << key;

    // Through the source, the way the driver registers its file.
    TempDir dir;
    // The settings point ErrorMessagesPath at the shipped folder, so the source reads the real
    // files.
    std::string ini = dir.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + ShippedMessagesDir() + "\n");
    ScopedSettings s(ini);
    MessageSource src;
    src.RegisterMessages("TavlorMessages", 101);
    std::string text = src.LoadMessage(101, "UnableToEstConn", {"PWD"}).GetAsUTF8();
    EXPECT_NE(text.find("PWD"), std::string::npos) << text;
    // No unfilled "%1" may remain once the parameter is given.
    EXPECT_EQ(text.find("%1"), std::string::npos) << text;
    EXPECT_EQ(src.LoadMessage(Simba::Support::KIT_DSI_COMPONENT_ID, "DSIReqSettingNotFound", {"URL"}).GetAsUTF8(),
              "The required connection setting URL is missing.");
}

// Built-in texts answer when no file is found, and a file found on disk wins key by key.
TEST(Messages, BuiltInTextsUnderTheFileOnDisk)
{
    static const char builtIn[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Messages>\n"
                                  "  <Message Key=\"Both\">built-in both %1</Message>\n"
                                  "  <Message Key=\"OnlyBuiltIn\">built-in only</Message>\n</Messages>\n";
    // The text is registered under a name with no file behind it, so it can be found even when no
    // file exists on disk.
    Simba::Support::RegisterBuiltInMessages("BuiltInProbe", builtIn);

    TempDir empty;
    {
        // The folder is empty, so every answer must come from the built-in text.
        ScopedSettings s(empty.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + empty.Path() + "\n"));
        MessageSource src;
        src.RegisterMessages("BuiltInProbe", 120);
        EXPECT_EQ(src.LoadMessage(120, "Both", {"x"}).GetAsUTF8(), "built-in both x");
        EXPECT_EQ(src.LoadMessage(120, "OnlyBuiltIn").GetAsUTF8(), "built-in only");
        simba_wstring out;
        // FindMessage reports false rather than producing the fallback text when neither source
        // has the key.
        EXPECT_FALSE(src.FindMessage(120, "Neither", {}, out));
    }
    TempDir disk;
    disk.Write("BuiltInProbe.xml", "<Messages><Message Key=\"Both\">from disk %1</Message>"
                                   "<Message Key=\"OnlyDisk\">disk only</Message></Messages>");
    ScopedSettings s(disk.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + disk.Path() + "\n"));
    MessageSource src;
    // Registering the name with ".xml" still reaches the built-in texts, since "OnlyBuiltIn"
    // answers below.
    src.RegisterMessages("BuiltInProbe.xml", 120);
    EXPECT_EQ(src.LoadMessage(120, "Both", {"x"}).GetAsUTF8(), "from disk x");
    EXPECT_EQ(src.LoadMessage(120, "OnlyDisk").GetAsUTF8(), "disk only");
    // The file on disk wins for "Both" only, so the built-in key it lacks still answers.
    EXPECT_EQ(src.LoadMessage(120, "OnlyBuiltIn").GetAsUTF8(), "built-in only");
    // The kit's own texts are built in too.
    EXPECT_EQ(src.LoadMessage(Simba::Support::KIT_DSI_COMPONENT_ID, "DSIReqSettingNotFound", {"URL"}).GetAsUTF8(),
              "The required connection setting URL is missing.");
}

TEST(Messages, ConcurrentFirstLookupsLoadOnce)
{
    TempDir dir;
    dir.Write("Race.xml", "<Messages><Message Key=\"K\">text %1</Message></Messages>");
    std::string ini = dir.Write("kit.ini", "[Driver]\nErrorMessagesPath=" + dir.Path() + "\n");
    ScopedSettings s(ini);
    MessageSource src;
    // The file has not been read yet, so the eight threads below make their first lookups
    // together.
    src.RegisterMessages("Race", 101);
    std::vector<std::thread> threads;
    std::atomic<int> good(0);
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&src, &good, t] {
            for (int i = 0; i < 50; ++i) {
                // One thread changes the vendor name partway through, racing the other threads'
                // lookups and name reads.
                if (i == 10 && t == 0)
                    src.SetVendorName("Corvane");
                std::string p = std::to_string(t);
                // Each thread passes its own index, so getting text filled with another thread's
                // parameter counts as a failure.
                if (src.LoadMessage(101, "K", {p}).GetAsUTF8() == "text " + p)
                    ++good;
                src.GetVendorName();
            }
        });
    for (std::thread& th : threads)
        th.join();
    // All 400 lookups, eight threads of fifty, must get their own filled text.
    EXPECT_EQ(good.load(), 8 * 50);
}
