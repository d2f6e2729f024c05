// Request commands and the DSS frame they travel in.
//
// Request frame: USHORT DSS length, 0xD0, format byte, USHORT request
// correlator, USHORT DDM length (4 + parameters), USHORT code point, then the
// parameters (USHORT length, USHORT code point, payload each). Commands have
// no extended-length form: their parameters total at most 32763 bytes, and
// build() throws DRDAException for anything larger.
#pragma once

#include <string>

#include "drdalib/dbuffer.h"
#include "drdalib/dparam.h"
#include "drdalib/dtypes.h"

namespace drda {

// DDM code points of the requests, their parameters and the objects the
// client sends.
namespace ddm {
static const USHORT EXCSAT = 0x1041;
static const USHORT ACCSEC = 0x106D;
static const USHORT SECCHK = 0x106E;
static const USHORT ACCRDB = 0x2001;
static const USHORT CLSQRY = 0x2005;
static const USHORT CNTQRY = 0x2006;
static const USHORT DSCSQLSTT = 0x2008;
static const USHORT EXCSQLIMM = 0x200A;
static const USHORT EXCSQLSTT = 0x200B;
static const USHORT EXCSQLSET = 0x2014;
static const USHORT OPNQRY = 0x200C;
static const USHORT PRPSQLSTT = 0x200D;
static const USHORT RDBCMM = 0x200E;
static const USHORT RDBRLLBCK = 0x200F;
static const USHORT SQLDTA = 0x2412;
static const USHORT SQLSTT = 0x2414;
static const USHORT EXTDTA = 0x146C;
static const USHORT FDODSC = 0x0010;
static const USHORT FDODTA = 0x147A;

static const USHORT EXTNAM = 0x115E;
static const USHORT MGRLVLLS = 0x1404;
static const USHORT SRVCLSNM = 0x1147;
static const USHORT SRVNAM = 0x116D;
static const USHORT SRVRLSLV = 0x115A;
static const USHORT AGENT = 0x1403;
static const USHORT SQLAM = 0x2407;
static const USHORT RDB = 0x240F;
static const USHORT SECMGR = 0x1440;
static const USHORT UNICODEMGR = 0x1C08;
static const USHORT SECMEC = 0x11A2;
static const USHORT PASSWORD = 0x11A1;
static const USHORT USRID = 0x11A0;
static const USHORT SECTKN = 0x11DC;
static const USHORT RDBNAM = 0x2110;
static const USHORT RDBACCCL = 0x210F;
static const USHORT PRDID = 0x112E;
static const USHORT TYPDEFNAM = 0x002F;
static const USHORT PRDDTA = 0x2104;
static const USHORT CRRTKN = 0x2135;
static const USHORT TYPDEFOVR = 0x0035;
static const USHORT CCSIDSBC = 0x119C;
static const USHORT CCSIDDBC = 0x119D;
static const USHORT CCSIDMBC = 0x119E;
static const USHORT PKGNAMCSN = 0x2113;
static const USHORT QRYBLKSZ = 0x2114;
static const USHORT MAXBLKEXT = 0x2141;
static const USHORT QRYINSID = 0x215B;
static const USHORT QRYCLSIMP = 0x215D;
static const USHORT RTNSQLDA = 0x2116;
static const USHORT TYPSQLDA = 0x2146;
static const USHORT RDBCMTOK = 0x2105;
} // namespace ddm

// Format byte: flags in the high nibble, DSS type in the low one.
static const UCHAR DSSFMT_CHAINED = 0x40;
static const UCHAR DSSFMT_SAME_CORRELATOR = 0x10;
static const UCHAR DSSFMT_REQUEST = 0x01;
static const UCHAR DSSFMT_REPLY = 0x02;
static const UCHAR DSSFMT_OBJECT = 0x03;

// Security mechanisms.
static const USHORT SECMEC_USRIDPWD = 3;
static const USHORT SECMEC_KERSEC = 11;
// Longest user id and password the server accepts.
static const size_t MAX_USRID_PASSWORD = 255;

// Peeks into a built or received frame without moving its cursor.
class DSS_Peek {
public:
    // The first DDM code point (bytes 8-9); 0 for a frame under 10 bytes.
    static USHORT codePoint(const types::buffer& header);
    // Byte 3 with its low nibble cleared; 0 for a frame of 3 bytes or fewer.
    // Non-zero means another DSS of the chain follows.
    static UCHAR format(const types::buffer& header);
};

class DSS_Poke {
public:
    // Stores `fmt` into byte 3 of a frame of more than 3 bytes.
    static void format(types::buffer& header, UCHAR fmt);
};

class ICommand {
public:
    ICommand(USHORT cp, UCHAR format, USHORT rqscrr, UCHAR encode);
    virtual ~ICommand();

    // 10 + the sizes of the parameters.
    virtual size_t size();
    // Empties `buf` and writes the frame. Throws DRDAException when a
    // parameter or the parameters together exceed 32763 bytes.
    virtual bool build(types::buffer& buf);
    virtual bool addOption(const types::Parameter& cmdparm);
    // The same, taking the payload of `cmdparm`.
    bool addOption(types::Parameter&& cmdparm);
    virtual bool addOption(USHORT cp, UCHAR parm);
    virtual bool addOption(USHORT cp, USHORT parm);
    virtual bool addOption(USHORT cp, UINT32 parm);
    virtual bool addOption(USHORT cp, ULONGLONG parm);
    // The text under the command's encoding.
    virtual bool addOption(USHORT cp, std::string parm);

    USHORT codepoint() const { return __codepoint; }
    UCHAR format() const { return __format; }
    USHORT rqscrr() const { return __rqscrr; }
    const types::Parameters& parameters() const { return __parameters; }

protected:
    UCHAR __format;
    USHORT __rqscrr;
    UCHAR __encode;
    USHORT __codepoint;
    types::Parameters __parameters;
};

// ---- parameters with a layout of their own ----

// The manager levels the client asks for in EXCSAT.
class DRDA_CMD_MGRLVLLS : public types::Parameter {
public:
    DRDA_CMD_MGRLVLLS();
};

// CCSID overrides: single-, double- and mixed-byte text all in UTF-8 (1208).
class DRDA_CMD_TYPDEFOVR : public types::Parameter {
public:
    DRDA_CMD_TYPDEFOVR();
};

// Package name, consistency token and section number (64 bytes).
class DRDA_CMD_PKGNAMCSN : public types::Parameter {
public:
    DRDA_CMD_PKGNAMCSN(USHORT pkgsn, UCHAR encode);
};

// ---- connection-level commands ----

class DRDA_EXCSAT : public ICommand {
public:
    DRDA_EXCSAT(UCHAR in_format, USHORT in_rqscrr);
};

class DRDA_ACCSEC : public ICommand {
public:
    DRDA_ACCSEC(UCHAR format, USHORT rqscrr, USHORT secmec);
};

// Security check. Mechanism 3 carries `pwd` and `uid` (each at most 255
// bytes, else the constructor throws DRDAException); mechanism 11 carries
// the security token `euid`. `epwd` is not used.
class DRDA_SECCHK : public ICommand {
public:
    DRDA_SECCHK(UCHAR format, USHORT rqscrr, USHORT secmec, const std::string& uid, const std::string& pwd,
                const types::buffer& euid, const types::buffer& epwd);
};

// The 19-byte correlation token: the local IPv4 address (host order, first
// octet most significant) printed octet by octet from the last, '.', the
// local port low byte then high byte, USHORT 0, and a 32-bit thread id.
std::string makeCRRTKN(ULONG addr, USHORT port, UINT32 threadId);

// Where ACCRDB takes its thread id from: the low 32 bits of the calling
// thread's id unless replaced (tests replace it to make frames
// deterministic). Returns the previous source; nullptr restores the default.
typedef UINT32 (*ThreadIdSource)();
ThreadIdSource setThreadIdSource(ThreadIdSource source);
UINT32 currentThreadIdLow32();

// Access to the relational database; the two identities differ only in the
// product id.
class DRDA_ACCRDB : public ICommand {
protected:
    DRDA_ACCRDB(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port, bool disableCompression, const char* prdid);
};

class DRDA_ACCRDB_Tavlor : public DRDA_ACCRDB {
public:
    DRDA_ACCRDB_Tavlor(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port, bool disableCompression);
};

class DRDA_ACCRDB_Derby : public DRDA_ACCRDB {
public:
    DRDA_ACCRDB_Derby(UCHAR format, USHORT rqscrr, ULONG addr, USHORT port, bool disableCompression);
};

class DRDA_RDBCMM : public ICommand {
public:
    DRDA_RDBCMM(UCHAR format, USHORT rqscrr);
};

class DRDA_RDBRLLBCK : public ICommand {
public:
    DRDA_RDBRLLBCK(UCHAR format, USHORT rqscrr);
};

// ---- statement-level commands (all begin with PKGNAMCSN) ----

class DRDA_PRPSQLSTT : public ICommand {
public:
    DRDA_PRPSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn);
};

class DRDA_DSCSQLSTT : public ICommand {
public:
    DRDA_DSCSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn);
};

class DRDA_EXCSQLIMM : public ICommand {
public:
    DRDA_EXCSQLIMM(UCHAR format, USHORT rqscrr, USHORT pkgsn);
};

// Runs SET statements (SQLSTT objects follow); the server takes
// "SET STATEMENT_TIMEOUT n" as the timeout of the next execution.
class DRDA_EXCSQLSET : public ICommand {
public:
    DRDA_EXCSQLSET(UCHAR format, USHORT rqscrr, USHORT pkgsn);
};

class DRDA_EXCSQLSTT : public ICommand {
public:
    DRDA_EXCSQLSTT(UCHAR format, USHORT rqscrr, USHORT pkgsn, UINT32 qryBlkSz);
};

// Opens a prepared query. The server takes every LOB value of the request in
// before it runs the query, so the values are still there while the rows are
// produced (EXCSQLSTT may leave the last LOB value unread until it runs).
class DRDA_OPNQRY : public ICommand {
public:
    // `closeImplicitly` asks the server to close the query itself once its
    // last row is sent (QRYCLSIMP 0x01).
    DRDA_OPNQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, UINT32 qryBlkSz, bool closeImplicitly = false);
};

class DRDA_CNTQRY : public ICommand {
public:
    DRDA_CNTQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, ULONGLONG qryInsId, UINT32 qryBlkSz);
};

class DRDA_CLSQRY : public ICommand {
public:
    DRDA_CLSQRY(UCHAR format, USHORT rqscrr, USHORT pkgsn, ULONGLONG qryInsId);
    // Closes a query under the PKGNAMCSN the server named it with (the
    // payload bytes of an RSLSETRM's PKGSNLST entry): a further result set
    // of a CALL is found by that name, not by the statement's own.
    DRDA_CLSQRY(UCHAR format, USHORT rqscrr, const std::string& pkgnamcsn, ULONGLONG qryInsId);
};

} // namespace drda
