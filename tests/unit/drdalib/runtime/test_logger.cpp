/*
 * Checks the logger against a recording sink. printLine writes two records per call, the message
 * and an empty one, with the function name split into namespace, class and "name(line)". dumpBuf
 * writes trace records: a header naming the direction and byte count, an empty record, then
 * hex-and-character lines of 16 bytes, shortened by LogLimit and with login secrets masked through
 * secretBytes. loadLogLimit reads LogLimit from the [Driver] section of a settings file found from
 * a library path. The sink's level and a null sink gate all output.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "support/RecordingLogger.h"
#include "drdalib/dbuffer.h"
#include "drdalib/dlogger.h"

using drda::logger::Logger;
using drda::types::buffer;
using Simba::Support::LOG_DEBUG;
using Simba::Support::LOG_INFO;
using Simba::Support::LOG_TRACE;
using tavlor_test::LogRecord;
using tavlor_test::RecordingLogger;

namespace {

// Wraps a byte vector in the library's buffer type, which dumpBuf takes.
buffer makeBuffer(const std::vector<UCHAR>& bytes)
{
    return buffer(bytes.data(), bytes.size());
}

// A dump line written out independently: two blanks, "xx " per byte, blanks
// up to column 53, then the characters.
std::string dumpLine(const std::vector<UCHAR>& bytes, size_t from, size_t to)
{
    // Worked example: 16 bytes give 2 + 48 hex columns, padded to 53, so three blanks come before
    // the 16 characters; the last 8 bytes of a 40-byte dump give 26 columns padded to 53.
    std::string hexPart = "  ", chars;
    for (size_t i = from; i < to; ++i) {
        char h[4];
        std::snprintf(h, sizeof h, "%02x ", bytes[i]);
        hexPart += h;
        chars += (bytes[i] >= 32 && bytes[i] < 127) ? static_cast<char>(bytes[i]) : '.';
    }
    // 2 + 3 * 17 = 53, one byte slot wider than a full line of 16, so at least three blanks always
    // separate the hex from the characters.
    hexPart.resize(2 + 3 * 17, ' ');
    return hexPart + chars;
}

void appendParam(std::vector<UCHAR>& f, USHORT cp, const std::vector<UCHAR>& payload)
{
    // The length counts the four header bytes (two of length, two of code point) plus the payload,
    // written big-endian.
    size_t len = payload.size() + 4;
    f.insert(f.end(), {UCHAR(len >> 8), UCHAR(len), UCHAR(cp >> 8), UCHAR(cp)});
    f.insert(f.end(), payload.begin(), payload.end());
}

// One DSS frame holding one DDM object with the given parameters.
std::vector<UCHAR> frame(UCHAR format, USHORT codepoint, const std::vector<std::pair<USHORT, std::vector<UCHAR>>>& params)
{
    std::vector<UCHAR> ddm;
    for (const auto& p : params)
        appendParam(ddm, p.first, p.second);
    // The DDM length adds its own four header bytes, and the DSS length adds the six bytes written
    // ahead of it: two of length, 0xD0, the format byte and 0x00 0x01.
    size_t ddmLen = ddm.size() + 4, dssLen = ddmLen + 6;
    std::vector<UCHAR> f = {UCHAR(dssLen >> 8), UCHAR(dssLen), 0xD0, format, 0x00, 0x01,
                            UCHAR(ddmLen >> 8), UCHAR(ddmLen), UCHAR(codepoint >> 8), UCHAR(codepoint)};
    f.insert(f.end(), ddm.begin(), ddm.end());
    return f;
}

// Fills the fourth parameter of secchkFrame; the masking test searches the log for it, both as a
// hex pair and as a raw character.
const UCHAR kPwByte = 0x5A;   // 'Z'; appears nowhere else in the frames below
const UCHAR kTokenByte = 0x7E; // '~'

// Four parameters, the last being nine kPwByte bytes, which is the nine masked bytes the SECCHK
// case expects.
std::vector<UCHAR> secchkFrame()
{
    return frame(0x41, 0x106E,
                 {{0x11A2, {0x00, 0x03}},
                  {0x2110, std::vector<UCHAR>(18, 0x40)},
                  {0x11A0, {0x81, 0x82, 0x83}},
                  {0x11A1, std::vector<UCHAR>(9, kPwByte)}});
}

// The third parameter holds 20 kTokenByte bytes, matching the 20 masked bytes expected.
std::vector<UCHAR> secchkrmFrame()
{
    return frame(0x02, 0x1219,
                 {{0x1149, {0x00, 0x00}}, {0x11A4, {0x00}}, {0x11DC, std::vector<UCHAR>(20, kTokenByte)}});
}

// mkdtemp creates a new directory from the template; the destructor removes only the files written
// through write, then the directory itself.
class TempDir {
public:
    TempDir()
    {
        char tmpl[] = "/tmp/tavlor_logger_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir()
    {
        for (const std::string& f : files)
            std::remove(f.c_str());
        rmdir(path.c_str());
    }
    std::string write(const std::string& name, const std::string& content)
    {
        std::string p = path + "/" + name;
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is handed back.
        std::ofstream(p) << content;
        files.push_back(p);
        return p;
    }
    std::string path;
    std::vector<std::string> files;
};

} // namespace

TEST(Logger, TwoRecordsPerCallWithSplitNames)
{
    // Expected split: the text before the first "::" is the namespace, the next part is the class,
    // and the rest plus "(line)" is the name; "a::b::c::d" gives "a", "b" and "c::d(4)", and a
    // name with no "::" leaves both empty.
    struct Case {
        const char* function;
        int line;
        const char* ns;
        const char* cls;
        const char* fn;
    } cases[] = {
        {"connect", 14, "", "", "connect(14)"},
        {"Tavlor::Connect", 2, "Tavlor", "", "Connect(2)"},
        {"Tavlor::Connection::Connect", 3, "Tavlor", "Connection", "Connect(3)"},
        {"a::b::c::d", 4, "a", "b", "c::d(4)"},
    };
    for (const Case& c : cases) {
        RecordingLogger kit;
        Logger log(&kit);
        // "%n%s" travels as a %s argument; the expected message shows it literally.
        log.printLine(LOG_DEBUG, c.function, "file.cpp", c.line, "value %d%s", 7, "%n%s");
        std::vector<LogRecord> recs = kit.records();
        ASSERT_EQ(recs.size(), 2u) << c.function;
        for (const LogRecord& r : recs) {
            EXPECT_EQ(r.level, LOG_DEBUG);
            EXPECT_EQ(r.ns, c.ns);
            EXPECT_EQ(r.cls, c.cls);
            EXPECT_EQ(r.fn, c.fn);
        }
        EXPECT_EQ(recs[0].message, "value 7%n%s");  // a '%' in data is never interpreted
        EXPECT_EQ(recs[1].message, "");
    }
}

TEST(Logger, LongNamesAndMessagesAreCut)
{
    RecordingLogger kit;
    Logger log(&kit);
    // The 600 'f' characters plus "::tail" are cut to 511 characters, all 'f', so no "::" remains
    // to split on; the 2000-character message is cut to 511 as well.
    std::string longName(600, 'f');
    longName += "::tail";  // beyond the 511 characters kept: no split
    std::string longText(2000, 'x');
    log.printLine(LOG_TRACE, longName.c_str(), "", 1, "%s", longText.c_str());
    std::vector<LogRecord> recs = kit.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].ns, "");
    EXPECT_EQ(recs[0].fn, std::string(511, 'f') + "(1)");
    EXPECT_EQ(recs[0].message, std::string(511, 'x'));

    kit.clear();
    // The wide-character overload yields the same records as the narrow one.
    log.printLine(LOG_DEBUG, L"wideName", L"file", 9, "%s", "w");
    recs = kit.records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].fn, "wideName(9)");
    EXPECT_EQ(recs[0].message, "w");
}

TEST(Logger, LevelGate)
{
    RecordingLogger kit(LOG_TRACE);
    Logger log(&kit);
    log.printLine(LOG_INFO, "f", "", 1, "info");  // the library writes only debug and trace records
    EXPECT_TRUE(kit.records().empty());
    log.printLine(LOG_DEBUG, "f", "", 2, "next");
    // The INFO call left nothing behind: the next call yields exactly its own two records.
    ASSERT_EQ(kit.messages(), (std::vector<std::string>{"next", ""}));  // nothing left behind

    kit.clear();
    // At LOG_DEBUG the sink drops trace records, and dumpBuf writes only trace records (see
    // DumpLineFormat), so neither call records anything.
    kit.SetLogLevel(LOG_DEBUG);
    log.printLine(LOG_TRACE, "f", "", 3, "trace");
    buffer b = makeBuffer({0x00, 0x05, 0xD0, 0x01, 0x00});
    log.dumpBuf("f", "", 4, "WRITE", b);
    EXPECT_TRUE(kit.records().empty());

    // A logger without a sink must take every call without failing; there is no result to check.
    Logger silent(nullptr);
    silent.printLine(LOG_DEBUG, "f", "", 5, "x");
    silent.dumpBuf("f", "", 6, "READ", b);
    silent.loadLogLimit("/nonexistent/lib.so");
}

TEST(Logger, DumpLineFormat)
{
    RecordingLogger kit;
    Logger log(&kit);
    buffer b = makeBuffer({0x00, 0x05, 0xD0, 0x01, 0x00});
    log.dumpBuf("connect", "net.cpp", 14, "READ", b);
    std::vector<LogRecord> recs = kit.records();
    ASSERT_EQ(recs.size(), 3u);
    // The header is "Network_" plus the direction and the byte count, followed by an empty record
    // and then one line per 16 bytes.
    EXPECT_EQ(recs[0].message, "Network_READ(5 bytes)...");
    EXPECT_EQ(recs[1].message, "");
    // Five bytes take 2 + 15 = 17 columns; 36 blanks pad them to 53.
    EXPECT_EQ(recs[2].message, "  00 05 d0 01 00 " + std::string(36, ' ') + ".....");
    for (const LogRecord& r : recs) {
        EXPECT_EQ(r.level, LOG_TRACE);
        EXPECT_EQ(r.fn, "connect(14)");
    }

    kit.clear();
    std::vector<UCHAR> mixed = {'A', ' ', '~', 0x7F, 0x80, 0xFF, 0x1F, 'z', '0', '1', '2', '3', '4', '5', '6', '7'};
    buffer m = makeBuffer(mixed);
    log.dumpBuf("f", "", 1, "WRITE", m);
    recs = kit.records();
    ASSERT_EQ(recs.size(), 3u);
    // Only bytes 32 to 126 are shown as characters, so 0x7F, 0x80, 0xFF and 0x1F print as '.'.
    EXPECT_EQ(recs[2].message, "  41 20 7e 7f 80 ff 1f 7a 30 31 32 33 34 35 36 37    A ~....z01234567");
    EXPECT_EQ(recs[2].message.size(), 2u + 48 + 3 + 16);
}

TEST(Logger, LogLimitShortensDumps)
{
    // Forty bytes with the values 0 to 39.
    std::vector<UCHAR> bytes(40);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<UCHAR>(i);
    // The cases show the rule: with -1, or a limit of at least 40, the dump is whole; 0 prints
    // only "...suppressed..."; any other limit keeps limit/2 bytes from each end, rounded down. So
    // 16 keeps 8 + 8, 1 keeps none of either, and 39 keeps bytes 0-18 and 21-39, with the tail
    // broken into 16-byte lines from its own start.
    struct Case {
        INT32 limit;
        std::vector<std::string> lines;
    } cases[] = {
        {-1, {dumpLine(bytes, 0, 16), dumpLine(bytes, 16, 32), dumpLine(bytes, 32, 40)}},
        {40, {dumpLine(bytes, 0, 16), dumpLine(bytes, 16, 32), dumpLine(bytes, 32, 40)}},
        {41, {dumpLine(bytes, 0, 16), dumpLine(bytes, 16, 32), dumpLine(bytes, 32, 40)}},
        {0, {"...suppressed..."}},
        {1, {"...skipping..."}},
        {16, {dumpLine(bytes, 0, 8), "...skipping...", dumpLine(bytes, 32, 40)}},
        {39, {dumpLine(bytes, 0, 16), dumpLine(bytes, 16, 19), "...skipping...", dumpLine(bytes, 21, 37),
              dumpLine(bytes, 37, 40)}},
    };
    for (const Case& c : cases) {
        RecordingLogger kit;
        Logger log(&kit);
        log.setLogLimit(c.limit);
        buffer b = makeBuffer(bytes);
        // Reading a byte moves the cursor, yet the header still counts 40 bytes and the dump
        // starts at byte 0.
        b.getUCHAR();  // the cursor does not matter
        log.dumpBuf("f", "", 1, "READ", b);
        std::vector<std::string> expected = {"Network_READ(40 bytes)...", ""};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(kit.messages(), expected) << "LogLimit " << c.limit;
    }
}

// Passwords and tokens never reach the log, whatever LogLimit says and wherever
// the login frame sits in the dumped chain.
TEST(Logger, LoginSecretsAreMasked)
{
    // EXCSAT holds no secret; placing it first in the chain means the login frame does not start
    // the dump.
    std::vector<UCHAR> excsat = frame(0x41, 0x1041, {{0x115E, {0xC4, 0x85}}});
    std::vector<UCHAR> secchk = secchkFrame();
    std::vector<UCHAR> chain = excsat;
    chain.insert(chain.end(), secchk.begin(), secchk.end());
    // Dropping the last three bytes leaves the password parameter running past the end; ten masked
    // bytes are its four header bytes plus the six payload bytes left (4 + 9 - 3).
    std::vector<UCHAR> truncated(secchk.begin(), secchk.end() - 3);  // partial read of the frame
    // A SECCHKRM that arrived compressed, as the network hands it on: 0xD1
    // kept, the (shorter) compressed length in its header.
    std::vector<UCHAR> decompressed = secchkrmFrame();
    // The header length becomes 12 and byte 2 becomes 0xD1, so the length no longer matches the
    // bytes that follow.
    decompressed[0] = 0x00;
    decompressed[1] = 0x0C;
    decompressed[2] = 0xD1;
    // The compressed length may say anything, even less than a header.
    std::vector<UCHAR> compressedShort = decompressed;
    // The header length becomes 0, less than the header itself.
    compressedShort[0] = 0x00;
    compressedShort[1] = 0x00;
    // A DDM length that ends before the token: the readers still take the token (they read parameters to
    // the frame's end).
    std::vector<UCHAR> shortDdm = secchkrmFrame();
    // Bytes 6-7 (the DDM length) become 10, which ends the DDM before the token parameter.
    shortDdm[6] = 0x00;
    shortDdm[7] = 0x0A;
    // A frame joined from segments keeps its first segment's header (here a segment of 6 bytes) in bytes
    // 0-1; the token lies past the 32774 bytes that header would count.
    std::vector<UCHAR> joined = frame(0x02, 0x1219,
                                      {{0x1149, {0x00, 0x00}}, {0x1234, std::vector<UCHAR>(32760, 0x00)},
                                       {0x11DC, std::vector<UCHAR>(20, kTokenByte)}});
    // The 32760-byte filler parameter places the token beyond the length these two bytes give.
    joined[0] = 0x80;
    joined[1] = 0x06;

    struct Case {
        const char* what;
        std::vector<UCHAR> bytes;
        UCHAR secret;
        // Counted as occurrences of "** " in the log text.
        size_t maskedFull;  // masked bytes shown when nothing is cut
    } cases[] = {
        {"SECCHK", secchk, kPwByte, 9},
        {"SECCHKRM", secchkrmFrame(), kTokenByte, 20},
        {"chain", chain, kPwByte, 9},
        {"truncated", truncated, kPwByte, 10},  // hidden from the parameter that runs past the end
        {"SECCHKRM arrived compressed", decompressed, kTokenByte, 20},
        {"SECCHKRM compressed, length 0", compressedShort, kTokenByte, 20},
        {"SECCHKRM token past the DDM length", shortDdm, kTokenByte, 20},
        {"SECCHKRM joined from segments", joined, kTokenByte, 20},
    };
    for (const Case& c : cases) {
        // 1000 exceeds every frame but the joined one, so that frame is cut even there; the secret
        // must stay absent at every limit, while the masked count is checked only when nothing is
        // cut.
        for (INT32 limit : {-1, 1000, 8, 20}) {
            SCOPED_TRACE(std::string(c.what) + " LogLimit " + std::to_string(limit));
            RecordingLogger kit;
            Logger log(&kit);
            log.setLogLimit(limit);
            buffer b = makeBuffer(c.bytes);
            log.dumpBuf("f", "", 1, "WRITE", b);
            std::string text = kit.text();
            char hexByte[3];
            std::snprintf(hexByte, sizeof hexByte, "%02x", c.secret);
            EXPECT_EQ(text.find(hexByte), std::string::npos) << text;
            EXPECT_EQ(text.find(static_cast<char>(c.secret)), std::string::npos) << text;
            size_t stars = 0;
            for (size_t p = text.find("** "); p != std::string::npos; p = text.find("** ", p + 3))
                ++stars;
            if (limit < 0 || limit >= static_cast<INT32>(c.bytes.size())) {
                EXPECT_EQ(stars, c.maskedFull) << text;
            }
            // Whatever is cut, the header reports the frame's full size.
            EXPECT_NE(text.find(std::to_string(c.bytes.size()) + " bytes"), std::string::npos);
        }
    }
}

TEST(Logger, MalformedLoginFrameIsHiddenFromTheBadParameterOn)
{
    std::vector<UCHAR> f = secchkFrame();
    // USRID (the third parameter) claims more bytes than its frame holds.
    size_t usrid = 10 + 6 + 22;
    f[usrid] = 0x7F;
    // secretBytes returns one flag per frame byte; every byte from the bad parameter to the end
    // must be flagged and none before it.
    std::vector<bool> mask = Logger::secretBytes(f.data(), f.size());
    ASSERT_EQ(mask.size(), f.size());
    for (size_t i = 0; i < f.size(); ++i)
        EXPECT_EQ(mask[i], i >= usrid) << "byte " << i;

    // The same code point outside a login frame is data, not a secret.
    std::vector<UCHAR> other = frame(0x41, 0x2010, {{0x11A1, {0x01, 0x02}}});
    // An empty vector means there is nothing to mask.
    EXPECT_TRUE(Logger::secretBytes(other.data(), other.size()).empty());
}

TEST(Logger, LoadLogLimit)
{
    TempDir dir;
    // The limit is preset to 5 before each load, so 5 means unchanged. A missing file or a leading
    // ';' line keeps 5 and writes a debug record; "abc" gives 0, also with a debug record;
    // out-of-range numbers are clamped to the INT32 bounds.
    struct Case {
        const char* content;  // nullptr: no file
        INT32 expected;
        bool debugRecord;
    } cases[] = {
        {nullptr, 5, true},
        {"[Driver]\nLogLimit=16\n", 16, false},
        {"[Driver]\nLogLimit = 40\nOther=1\n", 40, false},
        {"[Driver]\nOther=1\n", 5, false},
        {"[Other]\nLogLimit=16\n", 5, false},
        {"[Driver]\nLogLimit=abc\n", 0, true},
        {"[Driver]\nLogLimit=-1\n", -1, false},
        {"[Driver]\nLogLimit=99999999999999\n", INT32_MAX, false},
        {"[Driver]\nLogLimit=-99999999999999\n", INT32_MIN, false},
        {"; not a GLib comment\n[Driver]\nLogLimit=16\n", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(missing)");
        // The settings file sits in the directory of the library path handed to loadLogLimit.
        std::string ini = dir.path + "/tavlor.odbcdriver.ini";
        // Removed before every case, so a case without a file does not find the previous case's
        // file.
        std::remove(ini.c_str());
        if (c.content)
            dir.write("tavlor.odbcdriver.ini", c.content);
        RecordingLogger kit;
        Logger log(&kit);
        log.setLogLimit(5);
        log.loadLogLimit(dir.path + "/libtavlor_odbc.so");
        EXPECT_EQ(log.getLogLimit(), c.expected);
        bool debug = false;
        // Only non-empty debug records count, because every printLine also writes an empty one.
        for (const LogRecord& r : kit.records())
            debug |= r.level == LOG_DEBUG && !r.message.empty();
        EXPECT_EQ(debug, c.debugRecord);
    }
}

TEST(Logger, LoadLogLimitPaths)
{
    TempDir dir;
    dir.write("bare.ini", "[Driver]\nLogLimit=7\n");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The working directory is changed so the bare name resolves there, and restored before the
    // limit is checked.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    RecordingLogger kit;
    Logger log(&kit);
    log.loadLogLimit("bare.ini");  // no '/': the name itself is the settings file
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(log.getLogLimit(), 7);

    // Over-long paths are ignored with a debug record, never copied into a fixed buffer.
    dir.write("tavlor.odbcdriver.ini", "[Driver]\nLogLimit=9\n");
    // The folder path comes to 4086 characters, and 4093 with "/lib.so" added.
    const std::string longFolder = dir.path + "/" + std::string(4085 - dir.path.size(), 'd');
    // Four over-long inputs: a long bare name, only slashes, a long folder, and a long file name
    // in a real folder that does hold a settings file; each leaves the limit at 5 and begins with
    // a "too long" debug record.
    for (const std::string& path :
         {std::string(5000, 'x'), std::string(5000, '/'), longFolder + "/lib.so", dir.path + "/" + std::string(5000, 'l')}) {
        kit.clear();
        log.setLogLimit(5);
        log.loadLogLimit(path);
        EXPECT_EQ(log.getLogLimit(), 5) << path.size();
        std::vector<LogRecord> recs = kit.records();
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(recs[0].level, LOG_DEBUG);
        EXPECT_NE(recs[0].message.find("too long"), std::string::npos) << recs[0].message;
    }
}

// Records are built per call: two threads sharing one logger never mix their
// names and messages.
TEST(Logger, ConcurrentRecordsStayWhole)
{
    RecordingLogger kit;
    Logger log(&kit);
    // Each writer makes 500 calls of two records each, 2000 records in all for both threads.
    auto writer = [&log](const char* fn, char tag) {
        std::string msg(100, tag);
        for (int i = 0; i < 500; ++i)
            log.printLine(LOG_DEBUG, fn, "", i, "%s", msg.c_str());
    };
    std::thread a(writer, "alpha", 'a');
    std::thread b(writer, "Beta::beta", 'b');
    a.join();
    b.join();
    std::vector<LogRecord> recs = kit.records();
    ASSERT_EQ(recs.size(), 2000u);
    for (const LogRecord& r : recs) {
        // A record must match exactly one writer by its name prefix (and namespace for "beta"),
        // and its message, when not empty, must be all of that writer's tag.
        bool isA = r.fn.compare(0, 6, "alpha(") == 0;
        bool isB = r.fn.compare(0, 5, "beta(") == 0 && r.ns == "Beta";
        ASSERT_TRUE(isA != isB) << r.ns << "::" << r.fn;
        if (!r.message.empty()) {
            EXPECT_EQ(r.message, std::string(100, isA ? 'a' : 'b'));
        }
    }
}
