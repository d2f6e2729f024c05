// Wire buffer, string readers and DDM parameters.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dparam.h"
#include "support/HexBytes.h"

using drda::DRDAException;
using drda::types::buffer;
using drda::types::fstring;
using drda::types::Parameter;
using tavlor_test::H;

namespace {

// Builds a buffer over the bytes of a test string, usually made with H from hex text, so each case
// can state its input and expected output as hex.
buffer B(const std::string& bytes)
{
    return buffer(reinterpret_cast<const drda::types::bufferCls*>(bytes.data()), bytes.size());
}

} // namespace

TEST(Buffer, NewBufferIsEmpty)
{
    buffer b;
    EXPECT_TRUE(b.eof());
    EXPECT_EQ(b.size(), 0u);
    EXPECT_EQ(b.capacity(), 0u);
    // A reader on an empty buffer throws DRDAException instead of returning a value.
    EXPECT_THROW(b.getUCHAR(), DRDAException);
}

TEST(Buffer, BigEndianWritersAndReaders)
{
    buffer b;
    b.putUCHAR(0xAB);
    b.putUSHORT(0x1041);
    b.putULONG(1);
    b.putULONGLONG(0x0102030405060708ULL);
    // Every writer is big-endian: USHORT 0x1041 becomes 10 41 and ULONG 1 becomes 00 00 00 01,
    // giving 1+2+4+8 = 15 bytes in write order.
    EXPECT_EQ(b.asString(), H("AB 10 41 00 00 00 01 01 02 03 04 05 06 07 08"));
    EXPECT_EQ(b.getUCHAR(), 0xAB);
    EXPECT_EQ(b.getUSHORT(), 0x1041);
    EXPECT_EQ(b.getULONG(), 1u);
    EXPECT_EQ(b.getULONGLONG(), 0x0102030405060708ULL);
    EXPECT_TRUE(b.eof());

    // The same values across the end of the storage, where a write grows it,
    // in a plain and a shared buffer.
    for (bool isShared : {false, true}) {
        // Leads from 505 to 512 place the seven written bytes so that, for some lead, each write
        // crosses offset 512. At lead 510, for example, the USHORT takes bytes 511 and 512.
        for (size_t lead = 505; lead <= 512; ++lead) {
            std::unique_ptr<buffer> made(isShared ? new buffer(buffer::shared) : new buffer());
            buffer& s = *made;
            s.resize(lead);
            s.putUCHAR(0xAB);
            s.putUSHORT(0x1041);
            s.putULONG(0x01020304);
            // resize left the bytes before lead as zero filler, so the cursor jumps straight to
            // the first written byte.
            s.seek(lead);
            EXPECT_EQ(s.getUCHAR(), 0xAB) << lead;
            EXPECT_EQ(s.getUSHORT(), 0x1041) << lead;
            EXPECT_EQ(s.getULONG(), 0x01020304u) << lead;
            EXPECT_THROW(s.getUCHAR(), DRDAException) << lead;
            // Size lead + 7 shows that the writes were appended after the resized content, not
            // placed at the cursor.
            EXPECT_EQ(s.size(), lead + 7) << lead;
        }
    }
}

// Every reader refuses to pass the held bytes and leaves the cursor alone.
TEST(Buffer, ReadsPastTheEndThrowAndKeepTheCursor)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(buffer&)> read;
    };
    // Each case asks for more bytes than are held. For getVarString, "00" is half of the 2-byte
    // length, "00 05 41 42" promises 5 body bytes but holds 2, and "FF FF" promises 65535. For
    // readVCM_VCS, the empty mixed string reads, then the single string claims 2 bytes where 1
    // remains.
    std::vector<Case> cases = {
        {"getUCHAR on empty", "", [](buffer& b) { b.getUCHAR(); }},
        {"getUSHORT on 1", H("01"), [](buffer& b) { b.getUSHORT(); }},
        {"getULONG on 3", H("01 02 03"), [](buffer& b) { b.getULONG(); }},
        {"getULONGLONG on 7", H("01 02 03 04 05 06 07"), [](buffer& b) { b.getULONGLONG(); }},
        {"getVarString length only", H("00"), [](buffer& b) { b.getVarString(); }},
        {"getVarString short body", H("00 05 41 42"), [](buffer& b) { b.getVarString(); }},
        {"getVarString max length", H("FF FF 41"), [](buffer& b) { b.getVarString(); }},
        {"wrap", H("01 02"), [](buffer& b) { b.wrap(3); }},
        {"compare", H("01 02"), [](buffer& b) { b.compare(B(H("01 02 03")), 3); }},
        {"compare short pattern", H("01 02 03"), [](buffer& b) { b.compare(B(H("01 02")), 3); }},
        {"readStrN", H("30 32 30"), [](buffer& b) { drda::types::readStrN(b, 5); }},
        {"readVCM_VCS second string", H("00 00 00 02 41"), [](buffer& b) { drda::types::readVCM_VCS(b); }},
        {"getBytes", H("01"), [](buffer& b) { char x[2]; b.getBytes(x, 2); }},
        {"skip", H("01"), [](buffer& b) { b.skip(2); }},
        {"operator[]", H("01"), [](buffer& b) { b[1]; }},
    };
    for (auto& c : cases) {
        buffer b = B(c.bytes);
        EXPECT_THROW(c.read(b), DRDAException) << c.name;
        // After the partial readVCM_VCS read, the test makes no claim about where the cursor
        // stands.
        if (std::string(c.name) != "readVCM_VCS second string") {
            EXPECT_EQ(b.seek(), 0u) << c.name;
        }
    }
    // A cursor already past the end (seek is not checked) still refuses.
    buffer b = B(H("01 02"));
    // seek accepts 5 on a two-byte buffer. remaining then reports 0 rather than a wrapped-around
    // count, and eof is true.
    b.seek(5);
    EXPECT_THROW(b.getUCHAR(), DRDAException);
    EXPECT_TRUE(b.eof());
    EXPECT_EQ(b.remaining(), 0u);
}

TEST(Buffer, StringReaders)
{
    struct Case {
        std::string bytes;
        // cursor is the position expected after the chosen reader returns.
        int which; // 0 getVarString, 1 readStrN(5), 2 readVCM_VCS
        std::string expect;
        size_t cursor;
    };
    // readStrN(5) always advances five bytes and drops the 00 padding, so "41 42 00 00 00" gives
    // "AB". readVCM_VCS reads two length-prefixed strings and returns the second only when the
    // first is empty.
    const Case cases[] = {
        {H("00 03 41 42 43"), 0, "ABC", 5},
        {H("00 00"), 0, "", 2},
        {H("30 32 30 30 30"), 1, "02000", 5},
        {H("41 42 00 00 00"), 1, "AB", 5},
        {H("00 02 4D 4D 00 01 53"), 2, "MM", 7}, // mixed wins
        {H("00 00 00 01 53"), 2, "S", 5},        // empty mixed: single
        {H("00 00 00 00"), 2, "", 4},
    };
    for (const auto& c : cases) {
        buffer b = B(c.bytes);
        std::string got = c.which == 0 ? b.getVarString()
                          : c.which == 1 ? drda::types::readStrN(b, 5)
                                         : drda::types::readVCM_VCS(b);
        EXPECT_EQ(got, c.expect);
        EXPECT_EQ(b.seek(), c.cursor);
    }
}

TEST(Buffer, Compact)
{
    struct Case {
        size_t size, cursor, wantSize;
    };
    // compact drops the bytes before the cursor and moves the rest to the front. For {10, 3, 7},
    // bytes 3..9 remain and the cursor returns to 0.
    const Case cases[] = {
        {10, 3, 7}, {10, 0, 10}, {10, 10, 0}, {10, 25, 0}, // a cursor past the end empties the buffer
        {0, 0, 0},
    };
    for (const auto& c : cases) {
        buffer b;
        for (size_t i = 0; i < c.size; ++i)
            b.putUCHAR(static_cast<UCHAR>(i));
        b.seek(c.cursor);
        b.compact();
        EXPECT_EQ(b.size(), c.wantSize) << c.size << "/" << c.cursor;
        EXPECT_EQ(b.seek(), 0u);
        if (c.wantSize > 0) {
            // Byte i was written with value i, so after dropping size - wantSize bytes the first
            // one holds that count: 10 - 7 = 3.
            EXPECT_EQ(b[0], c.size - c.wantSize);
        }
    }
}

TEST(Buffer, CompareWithWildcards)
{
    buffer b = B(H("00 41 42 43 44"));
    b.seek(1);
    // 3F in the pattern matches any byte. compare returns 0 only when all four positions match.
    EXPECT_EQ(b.compare(B(H("41 3F 43 44")), 4), 0);
    EXPECT_NE(b.compare(B(H("41 3F 43 45")), 4), 0);
    // The wildcards cover three bytes, but the final 41 meets 44 in the buffer, so the compare
    // fails.
    EXPECT_NE(b.compare(B(H("3F 3F 3F 41")), 4), 0);
    // compare reads from the cursor and never moves it.
    EXPECT_EQ(b.seek(), 1u);
}

// Growth: at least 512 bytes a step, and geometric so large streams copy
// each byte a bounded number of times.
TEST(Buffer, GrowthRule)
{
    buffer one;
    one.putUCHAR(1);
    // The first byte grows an empty buffer to the 512-byte minimum step.
    EXPECT_EQ(one.capacity(), 512u);

    buffer big;
    std::string bytes600(600, 'x');
    big.append(bytes600.data(), bytes600.size());
    // A single 600-byte append grows straight to the size needed, because 600 exceeds the minimum
    // step.
    EXPECT_EQ(big.capacity(), 600u);

    buffer full;
    std::string b512(512, 'y');
    full.append(b512.data(), 512);
    ASSERT_EQ(full.capacity(), 512u);
    full.putUCHAR(1);
    // One byte past a full 512 takes the capacity to 1024.
    EXPECT_EQ(full.capacity(), 1024u);

    buffer stream;
    size_t grows = 0, last = 0;
    for (int i = 0; i < (1 << 20); ++i) {
        stream.putUCHAR(static_cast<UCHAR>(i));
        if (stream.capacity() != last) {
            ++grows;
            last = stream.capacity();
        }
    }
    // Reaching 2^20 bytes by doubling from 512 takes 11 grows. Fixed 512-byte steps would take
    // 2048, so fewer than 20 confirms geometric growth.
    EXPECT_LT(grows, 20u);
    // The last i is 2^20 - 1, and its low byte as a UCHAR is 0xFF.
    EXPECT_EQ(stream[(1 << 20) - 1], 0xFF);
}

TEST(Buffer, ResizeZeroFillsOnlyNewBytes)
{
    buffer b = B(H("AA BB CC"));
    b.resize(1);
    EXPECT_EQ(b.size(), 1u);
    b.resize(4);
    // BB and CC, cut by the shrink, come back as 00 and not as stale bytes.
    EXPECT_EQ(b.asString(), H("AA 00 00 00"));
}

TEST(Buffer, CopiesPutAndWrap)
{
    buffer src = B(H("01 02 03 04 05"));
    src.seek(1);

    // The copy carries the cursor as well as the bytes.
    buffer copy(src);
    EXPECT_EQ(copy.asString(), src.asString());
    EXPECT_EQ(copy.seek(), 1u);

    // wrap(2) takes two bytes starting at the cursor into a new buffer and leaves src's cursor at
    // 1.
    buffer w = src.wrap(2);
    EXPECT_EQ(w.asString(), H("02 03"));
    EXPECT_EQ(src.seek(), 1u);

    buffer dst;
    // put copies three bytes from src's cursor, 02 03 04, and advances src from 1 to 4.
    dst.put(src, 0, 3);
    EXPECT_EQ(dst.asString(), H("02 03 04"));
    EXPECT_EQ(src.seek(), 4u);
    // A refused put leaves dst exactly as it was.
    EXPECT_THROW(dst.put(src, 0, 2), DRDAException); // only one byte left
    EXPECT_EQ(dst.size(), 3u);

    buffer app = B(H("AA"));
    app.append(src); // all of src, cursor ignored
    EXPECT_EQ(app.asString(), H("AA 01 02 03 04 05"));
    // Appending a buffer to itself doubles it from 6 to 12 bytes.
    app.append(app);
    EXPECT_EQ(app.size(), 12u);

    buffer assigned;
    assigned = src;
    EXPECT_EQ(assigned.seek(), 4u);
    EXPECT_EQ(assigned.asString(), src.asString());

    buffer moved(std::move(assigned));
    EXPECT_EQ(moved.asString(), H("01 02 03 04 05"));
    EXPECT_EQ(moved.seek(), 4u);
    // A moved-from buffer is left empty.
    EXPECT_EQ(assigned.size(), 0u);
    assigned = std::move(moved);
    // The cursor of 4 survived both moves, so the next byte is 05.
    EXPECT_EQ(assigned.getUCHAR(), 0x05);
    EXPECT_EQ(moved.size(), 0u);
}

// A parser may hold the lock for a whole row and use the lock-held readers.
TEST(Buffer, LockHeldReaders)
{
    buffer b = B(H("01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F"));
    // The double-underscore readers are for use while the lock is held, between __lock and
    // __unlock.
    b.__lock();
    EXPECT_EQ(b.__getUCHAR(), 0x01);
    EXPECT_EQ(b.__getUSHORT(), 0x0203);
    EXPECT_EQ(b.__getULONG(), 0x04050607u);
    EXPECT_EQ(b.__remaining(), 8u);
    // Only 8 bytes remain, so skipping 9 throws. The next read still starts at 08, which shows the
    // cursor did not move.
    EXPECT_THROW(b.__skip(9), DRDAException);
    EXPECT_EQ(b.__getULONGLONG(), 0x08090A0B0C0D0E0FULL);
    EXPECT_THROW(b.__getUCHAR(), DRDAException);
    // 1 + 2 + 4 + 8 bytes were read, leaving the cursor at 15.
    EXPECT_EQ(b.__cursor(), 15u);
    b.__unlock();
    EXPECT_TRUE(b.eof());
}

TEST(Buffer, Fstring)
{
    // fstring pads with spaces or cuts to the given width: 8 letters plus 10 spaces make 18.
    EXPECT_EQ(std::string(fstring("tavlordb", 18)), "tavlordb          ");
    EXPECT_EQ(std::string(fstring("abcdefghijklmnopqrst", 18)), "abcdefghijklmnopqr");
    EXPECT_EQ(std::string(fstring("", 3)), "   ");
}

// One thread appends numbered records to a shared buffer while another reads
// and compacts: no byte is lost, duplicated or torn. Meant for the thread
// sanitizer.
TEST(Buffer, ConcurrentAppendAndCompact)
{
    // A buffer made with buffer::shared is the kind this test uses while two threads touch it at
    // once.
    buffer shared(buffer::shared);
    const UINT32 n = 20000;
    std::thread producer([&] {
        for (UINT32 i = 0; i < n; ++i)
            shared.putULONG(i);
    });
    UINT32 expect = 0;
    while (expect < n) {
        // Reading only when four bytes are present keeps a ULONG from being taken while the
        // producer is still writing it.
        if (shared.remaining() >= 4) {
            ASSERT_EQ(shared.getULONG(), expect);
            ++expect;
            // Compacting every 64 records shifts the held bytes while the producer may be
            // appending, which is the interleaving under test.
            if (expect % 64 == 0)
                shared.compact();
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_TRUE(shared.eof());
}

// ---------------------------------------------------------------------------
// DDM parameters

TEST(Parameter, BuildsLengthCodePointAndPayload)
{
    Parameter p(0x2110);
    p.addOption(std::string("ABC"), drda::types::DRDA_UTF8);
    // size counts a 2-byte length and a 2-byte code point before the payload: 4 + 3 = 7.
    EXPECT_EQ(p.size(), 7u);
    buffer out = B(H("EE"));
    // build appends after the EE already in out and returns true on success.
    EXPECT_TRUE(p.build(out));
    EXPECT_EQ(out.asString(), H("EE 00 07 21 10 41 42 43"));

    Parameter nums(0x1404);
    nums.addOption(static_cast<UCHAR>(1));
    nums.addOption(static_cast<USHORT>(0x0203));
    nums.addOption(static_cast<UINT32>(0x04050607));
    nums.addOption(static_cast<ULONGLONG>(0x08090A0B0C0D0E0FULL));
    nums.addOption(B(H("10 11")));
    buffer b;
    nums.build(b);
    // The length 0x15 is 4 + 1 + 2 + 4 + 8 + 2 = 21, covering the header plus every option in the
    // order it was added.
    EXPECT_EQ(b.asString(), H("00 15 14 04 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11"));
}

// The 16-bit length cannot hold more than 32763 payload bytes.
TEST(Parameter, OversizedPayloadIsRefused)
{
    // 32763 payload bytes plus the 4-byte header make 32767, or 7F FF, the largest value the test
    // accepts.
    for (size_t n : {size_t(32763), size_t(32764), size_t(70000)}) {
        Parameter p(0x11DC);
        std::string payload(n, 'z');
        p.addOption(payload, drda::types::DRDA_UTF8);
        buffer out;
        bool ok = p.build(out);
        EXPECT_EQ(ok, n <= 32763) << n;
        // A refused build returns false and writes nothing to out.
        EXPECT_EQ(out.size(), ok ? n + 4 : 0u) << n;
        if (ok) {
            EXPECT_EQ(out[0], 0x7F);
        }
    }
}

TEST(Parameter, StringOptionsByEncoding)
{
    struct Case {
        UCHAR encode;
        std::string expect;
    };
    // EBCDIC converts "abc" to 81 82 83, and the two ASCII code pages and UTF-8 pass the bytes
    // through. Code 4 is accepted by addOption but adds nothing.
    const Case cases[] = {
        {drda::types::DRDA_EBCDIC, H("81 82 83")},
        {drda::types::DRDA_ASCII819, "abc"},
        {drda::types::DRDA_ASCII850, "abc"},
        {drda::types::DRDA_UTF8, "abc"},
        {4, ""},
    };
    for (const auto& c : cases) {
        Parameter p(0x115E);
        EXPECT_TRUE(p.addOption(std::string("abc"), c.encode));
        EXPECT_EQ(p.payload().asString(), c.expect) << int(c.encode);

        // Reading back: EBCDIC replaces the target, raw encodings append, others leave it.
        Parameter back(0x115E);
        back.addOption(B(c.encode == drda::types::DRDA_EBCDIC ? H("81 82 83") : std::string("abc")));
        std::string got = "x";
        EXPECT_TRUE(back.getOption(got, c.encode));
        // EBCDIC replaces "x" with the decoded text, codes up to 3 otherwise append "abc", and
        // code 4 leaves "x" unchanged.
        std::string want = c.encode == drda::types::DRDA_EBCDIC ? "abc" : c.encode <= 3 ? "xabc" : "x";
        EXPECT_EQ(got, want) << int(c.encode);
    }
    // The EBCDIC conversion stops at a 00 byte.
    Parameter z(0x115E);
    // Conversion stops at the embedded 00, so only "a" is stored, as 81.
    z.addOption(std::string("a\0b", 3), drda::types::DRDA_EBCDIC);
    EXPECT_EQ(z.payload().asString(), H("81"));
}

// Numeric readers walk the payload and stop, value untouched, unless the
// whole width remains.
TEST(Parameter, NumericReadersStopAtTheEnd)
{
    Parameter p(0x1404);
    p.addOption(B(H("14 03 00 07 24")));
    USHORT us = 0xBEEF;
    // Each numeric read takes the next bytes of the payload big-endian: 14 03 gives 0x1403.
    EXPECT_TRUE(p.getOption(us));
    EXPECT_EQ(us, 0x1403);
    EXPECT_TRUE(p.getOption(us));
    EXPECT_EQ(us, 0x0007);
    // With one byte left, the USHORT read fails and us keeps 0x0007.
    EXPECT_FALSE(p.getOption(us)); // one byte left
    EXPECT_EQ(us, 0x0007);
    UINT32 ul = 9;
    EXPECT_FALSE(p.getOption(ul));
    ULONGLONG ull = 9;
    EXPECT_FALSE(p.getOption(ull));
    // Both failed reads left their value at 9, so the sum is 18.
    EXPECT_EQ(ul + ull, 18u);
    UCHAR uc = 0;
    EXPECT_TRUE(p.getOption(uc));
    EXPECT_EQ(uc, 0x24);
    EXPECT_FALSE(p.getOption(uc));

    Parameter empty(0x1404);
    us = 0x1234;
    EXPECT_FALSE(empty.getOption(us));
    EXPECT_EQ(us, 0x1234);

    // The whole payload, regardless of the cursor.
    buffer all;
    // getOption into a buffer returns the whole payload, even though the numeric reads have
    // already reached its end.
    EXPECT_TRUE(p.getOption(all));
    EXPECT_EQ(all.asString(), H("14 03 00 07 24"));

    // A copied Parameter keeps its code point and the same payload bytes.
    Parameter copy(p);
    EXPECT_EQ(copy.codepoint(), 0x1404);
    EXPECT_EQ(copy.payload().asString(), p.payload().asString());
}
