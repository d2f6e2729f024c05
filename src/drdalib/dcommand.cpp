/*
 * Builds DRDA request frames: each ICommand subclass fills a list of DDM parameters in its
 * constructor, and build() writes the 10-byte DSS/DDM header followed by every parameter in the
 * order it was added. Parameters with a fixed inner layout (manager levels, CCSID overrides,
 * package name) are Parameter subclasses that the command constructors add like any other option.
 * DSS_Peek and DSS_Poke read and patch header bytes 3 and 8-9 of a frame in place. The thread id
 * placed in the ACCRDB correlation token comes from a process-wide replaceable function pointer.
 */
#include "drdalib/dcommand.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <pthread.h>

namespace drda {

using types::buffer;
using types::fstring;
using types::Parameter;

namespace {

// Database name sent in ACCSEC, SECCHK, ACCRDB and every PKGNAMCSN; it is always passed through
// fstring with RDB_NAME_LEN as the width.
const char* const RDB_NAME = "tavlordb";
const size_t RDB_NAME_LEN = 18;

// The low 32 bits of pthread_self(), reached through uint64_t so the narrowing is the same
// whatever width pthread_t has.
UINT32 defaultThreadId()
{
    return static_cast<UINT32>(static_cast<uint64_t>(pthread_self()));
}

// Atomic so that setThreadIdSource and currentThreadIdLow32 can run on different threads; it is
// never null, because setThreadIdSource puts the default back in place of nullptr.
std::atomic<ThreadIdSource> g_threadIdSource{&defaultThreadId};

// A parameter holding one number.
template <class T>
Parameter scalarParameter(USHORT cp, T value)
{
    Parameter p(cp);
    p.addOption(value);
    return p;
}

// The text is encoded under `encode`, which is the command's own encoding when called from
// ICommand::addOption.
Parameter textParameter(USHORT cp, const std::string& text, UCHAR encode)
{
    Parameter p(cp);
    p.addOption(text, encode);
    return p;
}

} // namespace

// ---------------------------------------------------------------------------
// Frame functions

USHORT DSS_Peek::codePoint(const buffer& header)
{
    // Bytes 8-9 hold the first DDM code point, big-endian, after the 2-byte DSS length, 0xD0, the
    // format, the 2-byte correlator and the 2-byte DDM length.
    header.__lock();
    USHORT cp = 0;
    if (header.__held() >= 10) {
        const types::bufferCls* p = header.data();
        cp = static_cast<USHORT>((p[8] << 8) | p[9]);
    }
    header.__unlock();
    return cp;
}

// Only the flag nibble is kept: 0x52 gives 0x50, which is non-zero, so the chain goes on; 0x02
// gives 0, which ends it. Callers loop on this to read a whole chain.
UCHAR DSS_Peek::format(const buffer& header)
{
    header.__lock();
    UCHAR fmt = 0;
    size_t n = header.__held();
    if (n > 3)
        fmt = header.data()[3] & 0xF0;
    header.__unlock();
    return fmt;
}

// The whole byte is replaced, so `fmt` must carry the DSS type nibble as well as the flags.
void DSS_Poke::format(buffer& header, UCHAR fmt)
{
    header.__lock();
    if (header.__held() > 3)
        header.data()[3] = fmt;
    header.__unlock();
}

// ---------------------------------------------------------------------------
// ICommand

ICommand::ICommand(USHORT cp, UCHAR format, USHORT rqscrr, UCHAR encode)
    : __format(format), __rqscrr(rqscrr), __encode(encode), __codepoint(cp)
{
}

ICommand::~ICommand() = default;

// 10 header bytes (6 for DSS, 4 for DDM) plus each parameter's full size, which is the same sum
// build() writes as the DSS length.
size_t ICommand::size()
{
    size_t n = 10;
    for (Parameter& p : __parameters)
        n += p.size();
    return n;
}

// Both limits are checked before `buf` is touched, so a throw leaves the buffer as it was.
// Example: one 8-byte parameter gives DSS length 18 and DDM length 12; the largest legal total of
// 32763 gives 32773, which still fits the USHORT length field.
bool ICommand::build(buffer& buf)
{
    size_t params = 0;
    for (Parameter& p : __parameters) {
        // Each parameter's payload (its size minus its 4-byte length and code point) must fit the
        // short form on its own.
        if (p.size() - 4 > types::c_maxShortPayload)
            throw DRDAException("DDM parameter longer than 32763 bytes");
        params += p.size();
    }
    if (params > types::c_maxShortPayload)
        throw DRDAException("DDM command parameters longer than 32763 bytes");

    // Space for the whole frame is reserved once, so the puts and the parameters' build calls
    // append without growing the buffer.
    buf.clear();
    buf.__lock();
    buf.__reserve(10 + params);
    buf.__unlock();
    buf.putUSHORT(static_cast<USHORT>(10 + params));
    // Fixed byte at offset 2 of every request frame the header describes.
    buf.putUCHAR(0xD0);
    buf.putUCHAR(__format);
    buf.putUSHORT(__rqscrr);
    // The DDM length counts its own 4 bytes (length and code point) plus the parameters, but not
    // the 6 DSS bytes.
    buf.putUSHORT(static_cast<USHORT>(4 + params));
    buf.putUSHORT(__codepoint);
    for (Parameter& p : __parameters)
        p.build(buf);
    return true;
}

namespace {

// A command has a handful of parameters: its list is sized once for them.
const size_t USUAL_PARAMETERS = 8;

} // namespace

// Copies the parameter and hands the copy to the rvalue overload, so both overloads share one
// path.
bool ICommand::addOption(const Parameter& cmdparm)
{
    return addOption(Parameter(cmdparm));
}

bool ICommand::addOption(Parameter&& cmdparm)
{
    // The first option reserves room for USUAL_PARAMETERS entries; later ones grow the list only
    // past that.
    if (__parameters.capacity() == 0)
        __parameters.reserve(USUAL_PARAMETERS);
    __parameters.push_back(std::move(cmdparm));
    return true;
}

bool ICommand::addOption(USHORT cp, UCHAR parm)
{
    return addOption(scalarParameter(cp, parm));
}

bool ICommand::addOption(USHORT cp, USHORT parm)
{
    return addOption(scalarParameter(cp, parm));
}

bool ICommand::addOption(USHORT cp, UINT32 parm)
{
    return addOption(scalarParameter(cp, parm));
}

bool ICommand::addOption(USHORT cp, ULONGLONG parm)
{
    return addOption(scalarParameter(cp, parm));
}

// Uses the command's encoding (EBCDIC for EXCSAT and ACCSEC, UTF-8 for the rest), so one command
// never mixes encodings in its text parameters.
bool ICommand::addOption(USHORT cp, std::string parm)
{
    return addOption(textParameter(cp, parm, __encode));
}

// ---------------------------------------------------------------------------
// Parameters with a layout of their own

DRDA_CMD_MGRLVLLS::DRDA_CMD_MGRLVLLS() : Parameter(ddm::MGRLVLLS)
{
    // Each row is a manager code point followed by its level; both are added as USHORT options, 5
    // pairs giving a 20-byte payload.
    static const USHORT levels[][2] = {
        {ddm::AGENT, 7}, {ddm::SQLAM, 7}, {ddm::RDB, 7}, {ddm::SECMGR, 7}, {ddm::UNICODEMGR, 1208},
    };
    for (const auto& l : levels) {
        addOption(l[0]);
        addOption(l[1]);
    }
}

DRDA_CMD_TYPDEFOVR::DRDA_CMD_TYPDEFOVR() : Parameter(ddm::TYPDEFOVR)
{
    static const USHORT ccsids[] = {ddm::CCSIDSBC, ddm::CCSIDDBC, ddm::CCSIDMBC};
    for (USHORT c : ccsids) {
        // Each triple is an inner item: a length of 6 (2-byte length, 2-byte code point, 2-byte
        // value), the CCSID code point, then 1208. Three triples make an 18-byte payload.
        addOption(static_cast<USHORT>(6));
        addOption(c);
        addOption(static_cast<USHORT>(1208));
    }
}

namespace {

// The names of a PKGNAMCSN, the same in every statement: RDB name, collection,
// package and consistency token, in the given encoding.
void addPackageNames(Parameter& p, UCHAR encode)
{
    // Order matters: RDB name, collection, package, then the 8-byte token. With the 18-byte widths
    // and the 2-byte section number that DRDA_CMD_PKGNAMCSN appends, the payload comes to the 64
    // bytes the header states.
    p.addOption(std::string(fstring(RDB_NAME, RDB_NAME_LEN)), encode);
    p.addOption(std::string(fstring("NULLID", 18)), encode);
    p.addOption(std::string(fstring("SYSLH000", 18)), encode);
    p.addOption(std::string("SYSLVL01"), encode);
}

} // namespace

// Every statement-level command builds one of these, so the fixed names are encoded once and
// copied afterwards, and only the section number differs between instances.
DRDA_CMD_PKGNAMCSN::DRDA_CMD_PKGNAMCSN(USHORT pkgsn, UCHAR encode) : Parameter(ddm::PKGNAMCSN)
{
    // Every statement sends one: the names are encoded once per encoding.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        // The cache is a function-local static, so it is filled once, and thread-safely, on the
        // first construction; it has one entry per encoding from DRDA_EBCDIC to DRDA_UTF8 and is
        // looked up by the encoding's value.
        for (UCHAR e = types::DRDA_EBCDIC; e <= types::DRDA_UTF8; ++e) {
            Parameter p(ddm::PKGNAMCSN);
            addPackageNames(p, e);
            all.push_back(p.payload().asString());
        }
        return all;
    }();
    // An encoding past the cache is encoded on the spot, which gives the same bytes, only without
    // reuse.
    if (encode < names.size())
        __payload.append(names[encode].data(), names[encode].size());
    else
        addPackageNames(*this, encode);
    // The section number always comes last, after the cached names.
    addOption(pkgsn);
}

// ---------------------------------------------------------------------------
// Connection-level commands

DRDA_EXCSAT::DRDA_EXCSAT(UCHAR in_format, USHORT in_rqscrr)
    : ICommand(ddm::EXCSAT, in_format, in_rqscrr, types::DRDA_EBCDIC)
{
    // All of these texts go out in EBCDIC, the encoding this command was given.
    addOption(ddm::EXTNAM, std::string("derbydncmain"));
    addOption(DRDA_CMD_MGRLVLLS());
    addOption(ddm::SRVCLSNM, std::string("QV/WIN32"));
    addOption(ddm::SRVNAM, std::string("Derby"));
    addOption(ddm::SRVRLSLV, std::string("QRV1009-/10.9.1.0 - (1344872)"));
}

DRDA_ACCSEC::DRDA_ACCSEC(UCHAR format, USHORT rqscrr, USHORT secmec)
    : ICommand(ddm::ACCSEC, format, rqscrr, types::DRDA_EBCDIC)
{
    // ACCSEC offers exactly one mechanism; login() then checks that the reply lists it.
    addOption(ddm::RDBNAM, std::string(fstring(RDB_NAME, RDB_NAME_LEN)));
    addOption(ddm::SECMEC, secmec);
}

DRDA_SECCHK::DRDA_SECCHK(UCHAR format, USHORT rqscrr, USHORT secmec, const std::string& uid, const std::string& pwd,
                         const buffer& euid, const buffer& epwd)
    : ICommand(ddm::SECCHK, format, rqscrr, types::DRDA_UTF8)
{
    (void)epwd;
    // The length limits are checked again here, so a caller that skipped login()'s check still
    // gets an exception instead of an oversized field. The order SECMEC, PASSWORD, USRID is the
    // order written to the frame.
    if (secmec == SECMEC_USRIDPWD) {
        if (uid.size() > MAX_USRID_PASSWORD)
            throw DRDAException("user id longer than 255 bytes");
        if (pwd.size() > MAX_USRID_PASSWORD)
            throw DRDAException("password longer than 255 bytes");
        addOption(ddm::SECMEC, secmec);
        addOption(ddm::PASSWORD, pwd);
        addOption(ddm::USRID, uid);
    } else if (secmec == SECMEC_KERSEC) {
        addOption(ddm::SECMEC, secmec);
        Parameter tkn(ddm::SECTKN);
        tkn.addOption(euid);
        if (tkn.size() - 4 > types::c_maxShortPayload)
            throw DRDAException("security token longer than 32763 bytes");
        addOption(tkn);
    }
    // Every mechanism ends with RDBNAM; a mechanism other than 3 or 11 sends RDBNAM alone.
    addOption(ddm::RDBNAM, std::string(fstring(RDB_NAME, RDB_NAME_LEN)));
}

std::string makeCRRTKN(ULONG addr, USHORT port, UINT32 threadId)
{
    // 13 characters plus snprintf's terminating NUL; the string is built from the first 13 only.
    char text[14];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x.%02x%02x", static_cast<unsigned>(addr & 0xFF),
                  static_cast<unsigned>((addr >> 8) & 0xFF), static_cast<unsigned>((addr >> 16) & 0xFF),
                  static_cast<unsigned>((addr >> 24) & 0xFF), static_cast<unsigned>(port & 0xFF),
                  static_cast<unsigned>((port >> 8) & 0xFF));
    std::string tkn(text, 13);
    tkn.push_back('\0');
    tkn.push_back('\0');
    // The thread id is stored most significant byte first.
    tkn.push_back(static_cast<char>(threadId >> 24));
    tkn.push_back(static_cast<char>(threadId >> 16));
    tkn.push_back(static_cast<char>(threadId >> 8));
    tkn.push_back(static_cast<char>(threadId));
    return tkn;
}

ThreadIdSource setThreadIdSource(ThreadIdSource source)
{
    // Returns the previous source, so a caller can restore it later by passing it back.
    return g_threadIdSource.exchange(source ? source : &defaultThreadId);
}

UINT32 currentThreadIdLow32()
{
    return g_threadIdSource.load()();
}

// Every ACCRDB is built in UTF-8, and the correlation token uses whatever thread id source is
// current when the constructor runs.
DRDA_ACCRDB::DRDA_ACCRDB(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port, bool disableCompression,
                         const char* prdid)
    : ICommand(ddm::ACCRDB, format, rqscrr, types::DRDA_UTF8)
{
    addOption(ddm::RDBNAM, std::string(fstring(RDB_NAME, RDB_NAME_LEN)));
    addOption(ddm::RDBACCCL, ddm::SQLAM);
    addOption(ddm::PRDID, std::string(prdid));
    addOption(ddm::TYPDEFNAM, std::string("QTDSQLASC"));
    // disableCompression changes only the product data text; nothing else in the frame depends on
    // it.
    addOption(ddm::PRDDTA,
              std::string(disableCompression ? "Tavlor ODBC Driver" : "Tavlor Enhanced ODBC Driver"));
    addOption(ddm::CRRTKN, makeCRRTKN(addr, port, currentThreadIdLow32()));
    addOption(DRDA_CMD_TYPDEFOVR());
}

DRDA_ACCRDB_Tavlor::DRDA_ACCRDB_Tavlor(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port,
                                       bool disableCompression)
    : DRDA_ACCRDB(format, rqscrr, addr, port, disableCompression, "QRV10090")
{
}

DRDA_ACCRDB_Derby::DRDA_ACCRDB_Derby(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port,
                                     bool disableCompression)
    : DRDA_ACCRDB(format, rqscrr, addr, port, disableCompression, "DNC10090")
{
}

DRDA_RDBCMM::DRDA_RDBCMM(UCHAR format, USHORT rqscrr) : ICommand(ddm::RDBCMM, format, rqscrr, types::DRDA_UTF8) {}

DRDA_RDBRLLBCK::DRDA_RDBRLLBCK(UCHAR format, USHORT rqscrr)
    : ICommand(ddm::RDBRLLBCK, format, rqscrr, types::DRDA_UTF8)
{
}

// ---------------------------------------------------------------------------
// Statement-level commands

DRDA_PRPSQLSTT::DRDA_PRPSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn)
    : ICommand(ddm::PRPSQLSTT, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::RTNSQLDA, static_cast<UCHAR>(0xF1));
    addOption(ddm::TYPSQLDA, static_cast<UCHAR>(4));
}

DRDA_DSCSQLSTT::DRDA_DSCSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn)
    : ICommand(ddm::DSCSQLSTT, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::TYPSQLDA, static_cast<UCHAR>(5));
}

DRDA_EXCSQLIMM::DRDA_EXCSQLIMM(UCHAR format, USHORT rqscrr, USHORT pkgsn)
    : ICommand(ddm::EXCSQLIMM, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::RDBCMTOK, static_cast<UCHAR>(0xF1));
}

DRDA_EXCSQLSET::DRDA_EXCSQLSET(UCHAR format, USHORT rqscrr, USHORT pkgsn)
    : ICommand(ddm::EXCSQLSET, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
}

DRDA_EXCSQLSTT::DRDA_EXCSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn, UINT32 qryBlkSz)
    : ICommand(ddm::EXCSQLSTT, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::RDBCMTOK, static_cast<UCHAR>(0xF1));
    addOption(ddm::QRYBLKSZ, qryBlkSz);
    addOption(ddm::MAXBLKEXT, static_cast<USHORT>(0xFFFF));
}

DRDA_OPNQRY::DRDA_OPNQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, UINT32 qryBlkSz, bool closeImplicitly)
    : ICommand(ddm::OPNQRY, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::QRYBLKSZ, qryBlkSz);
    addOption(ddm::MAXBLKEXT, static_cast<USHORT>(0xFFFF));
    // QRYCLSIMP is sent only when asked for; leaving it out lets the server use its own default.
    if (closeImplicitly)
        addOption(ddm::QRYCLSIMP, static_cast<UCHAR>(0x01));
}

DRDA_CNTQRY::DRDA_CNTQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, ULONGLONG qryInsId, UINT32 qryBlkSz)
    : ICommand(ddm::CNTQRY, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::QRYBLKSZ, qryBlkSz);
    addOption(ddm::MAXBLKEXT, static_cast<USHORT>(0xFFFF));
    addOption(ddm::QRYINSID, qryInsId);
}

DRDA_CLSQRY::DRDA_CLSQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, ULONGLONG qryInsId)
    : ICommand(ddm::CLSQRY, format, rqscrr, types::DRDA_UTF8)
{
    addOption(DRDA_CMD_PKGNAMCSN(pkgsn, types::DRDA_UTF8));
    addOption(ddm::QRYINSID, qryInsId);
}

// The given bytes become the whole PKGNAMCSN payload as they stand, section number included;
// nothing is appended to them.
DRDA_CLSQRY::DRDA_CLSQRY(UCHAR format, USHORT rqscrr, const std::string& pkgnamcsn, ULONGLONG qryInsId)
    : ICommand(ddm::CLSQRY, format, rqscrr, types::DRDA_UTF8)
{
    types::Parameter name(ddm::PKGNAMCSN);
    name.payload().append(pkgnamcsn.data(), pkgnamcsn.size());
    addOption(name);
    addOption(ddm::QRYINSID, qryInsId);
}

} // namespace drda
