// Readers of the frames the server sends: IReply for reply messages made of
// DDM parameters, IObject for objects whose content is a byte stream, the
// reply classes the connection and the statements use, the SQL communication
// area (DRDA_SQLCAGRP) and the column descriptions (DRDA_Column).
//
// Every length that comes from the server is checked against the frame or the
// object content before it is used; a reply that does not fit throws
// drda::DRDAException and nothing outside the frame is ever read.
#pragma once

#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dexcept.h"
#include "drdalib/dparam.h"
#include "drdalib/dtypes.h"

namespace drda {

// Code points of the replies and of the reply parameters read here.
namespace reply_cp {
static const USHORT EXCSATRD = 0x1443;
static const USHORT ACCSECRD = 0x14AC;
static const USHORT SECCHKRM = 0x1219;
static const USHORT ACCRDBRM = 0x2201;
static const USHORT RDBNFNRM = 0x2211;
static const USHORT PBSD = 0xC000;
static const USHORT CMDCHKRM = 0x1254;
static const USHORT SYNTAXRM = 0x124C;
static const USHORT RSLSETRM = 0x2219;
static const USHORT SQLERRRM = 0x2213;
static const USHORT ENDUOWRM = 0x220C;
static const USHORT SQLCARD = 0x2408;
static const USHORT SQLDARD = 0x2411;
static const USHORT OPNQRYRM = 0x2205;
static const USHORT ENDQRYRM = 0x220B;
static const USHORT OPNQFLRM = 0x2212;
static const USHORT QRYNOPRM = 0x2202;
static const USHORT ABNUOWRM = 0x220D;
static const USHORT RDBUPDRM = 0x2218;
static const USHORT SQLCINRD = 0x240B;
static const USHORT SQLRSLRD = 0x240E;
static const USHORT QRYDSC = 0x241A;
static const USHORT QRYDTA = 0x241B;

static const USHORT SRVCLSNM = 0x1147;
static const USHORT SRVRLSLV = 0x115A;
static const USHORT SRVNAM = 0x116D;
static const USHORT MGRLVLLS = 0x1404;
static const USHORT AGENT = 0x1403;
static const USHORT SQLAM = 0x2407;
static const USHORT SECMGR = 0x1440;
static const USHORT RDB = 0x240F;
static const USHORT UNICODEMGR = 0x1C08;
static const USHORT SECMEC = 0x11A2;
static const USHORT SECCHKCD = 0x11A4;
static const USHORT KERSECPPL = 0x1C02;
static const USHORT SECTKN = 0x11DC;
static const USHORT SVRCOD = 0x1149;
static const USHORT TYPDEFNAM = 0x002F;
static const USHORT TYPDEFOVR = 0x0035;
static const USHORT CCSIDSBC = 0x119C;
static const USHORT CCSIDMBC = 0x119E;
static const USHORT PRDID = 0x112E;
static const USHORT PBSD_ISO = 0xC001;
static const USHORT PBSD_SCHEMA = 0xC002;
static const USHORT SYNERRCD = 0x114A;
static const USHORT QRYPRCTYP = 0x2102;
static const USHORT SQLCSRHLD = 0x211F;
static const USHORT QRYATTUPD = 0x2150;
static const USHORT QRYINSID = 0x215B;
static const USHORT UOWDSP = 0x2115;
static const USHORT PKGSNLST = 0x2139;
static const USHORT PKGNAMCSN = 0x2113;
} // namespace reply_cp

// Severity codes (SVRCOD): above SVRCOD_WARNING the request failed.
static const USHORT SVRCOD_INFO = 0;
static const USHORT SVRCOD_WARNING = 4;
static const USHORT SVRCOD_ERROR = 8;

// The message tokens of an SQLERRMC text: the text up to its first 00 byte,
// cut at every 0x14, empty pieces dropped.
std::vector<std::string> splitMessageTokens(const std::string& sqlerrmc);

// Header and parameters of a reply frame. Parameters are read to the end of
// the frame; each must have a length of at least 4 that stays within the
// frame, else the constructor throws.
class IReply {
public:
    IReply(types::buffer& reply, UCHAR encode);

    UCHAR format() const { return __format; }
    USHORT codepoint() const { return __codepoint; }
    USHORT rqscrr() const { return __rqscrr; }
    types::Parameters& parameters() { return __parameters; }

protected:
    // Throws unless the frame's code point is `cp`.
    void expect(USHORT cp) const;

    UCHAR __ddmid;
    UCHAR __format;
    USHORT __ll;
    USHORT __rqscrr;
    UCHAR __encode;
    USHORT __codepoint;
    types::Parameters __parameters;
};

// Header and content of an object frame. The DDM length is plain (content
// D - 4 bytes), 0x8004 (content runs to the frame end) or 0x8008 (a UINT32
// content length follows the code point); other extended forms, and lengths
// that do not fit the frame, throw.
class IObject {
public:
    IObject(types::buffer& object, UCHAR encode);

    UCHAR format() const { return __format; }
    USHORT codepoint() const { return __codepoint; }
    types::buffer& content() { return __objdta; }

protected:
    UCHAR __ddmid;
    UCHAR __format;
    USHORT __ll;
    USHORT __rqscrr;
    UCHAR __encode;
    USHORT __codepoint;
    types::buffer __objdta;
};

// The SQL communication area.
class DRDA_SQLCAGRP {
public:
    DRDA_SQLCAGRP();
    // Reads one group at the cursor of `dta`. Throws when it runs past the
    // content or carries a diagnostics group (not part of this dialect).
    explicit DRDA_SQLCAGRP(types::buffer& dta);

    // SQLCODE as the signed value it is (negative: an error).
    INT32 sqlCode() const { return static_cast<INT32>(__sqlcode); }
    const std::string& sqlState() const { return __sqlstate; }
    const std::string& sqlErrProc() const { return __sqlerrproc; }
    const std::string& sqlMessage() const { return __sqlerrmc; }
    const std::string& sqlWarn() const { return __sqlwarn; }
    const std::string& rdbName() const { return __rdbnam; }
    UINT32 sqlErrd(int i) const; // 1 to 6; 0 otherwise
    UINT32 updateCount() const { return __sqlerrd3; }
    bool isNull() const { return __isNull; }

private:
    UINT32 __sqlcode;
    std::string __sqlstate;
    std::string __sqlerrproc;
    UINT32 __sqlerrd1, __sqlerrd2, __sqlerrd3, __sqlerrd4, __sqlerrd5, __sqlerrd6;
    std::string __sqlwarn;
    std::string __rdbnam;
    std::string __sqlerrmc;
    bool __isNull;
};

// The description of one result column or parameter.
class DRDA_Column {
public:
    DRDA_Column();
    // Reads one description at the cursor of `coldta`. Throws on a null
    // option or extended group and on any string running past the content.
    explicit DRDA_Column(types::buffer& coldta);

    USHORT __precision;
    USHORT __scale;
    ULONGLONG __length;
    USHORT __type;
    USHORT __ccsid;
    UCHAR __arrayext;
    USHORT __unnamed;
    std::string __name;
    std::string __label;
    std::string __comment;
    USHORT __dx_keymem;
    USHORT __dx_updateable;
    USHORT __dx_generated;
    USHORT __dx_parmmode;
    std::string __dx_rdbnam;
    std::string __dx_corename;
    std::string __dx_basename;
    std::string __dx_schema;
    std::string __dx_name;
    std::string __type_name;
    std::string __class_name;

private:
    void getDXGRP(types::buffer& coldta);
};

typedef std::vector<DRDA_Column> DRDA_Columns;

// A parameter description with the value bytes pushed for it.
class DRDA_Parameter : public DRDA_Column {
public:
    DRDA_Parameter();
    explicit DRDA_Parameter(const DRDA_Column& col);
    DRDA_Parameter(const DRDA_Parameter& other) = default;
    DRDA_Parameter& operator=(const DRDA_Parameter& other) = default;

    types::buffer __paramValue;
};

// ---- reply messages ----

// The SVRCOD of a reply message, 0 when it carries none.
USHORT severityParameter(IReply& reply);
// Whether `frame` is a reply message (not an object or a request).
bool isReplyMessage(types::buffer& frame);
// Severity and security check code (SECCHKCD) of the reply message in
// `frame`, each 0 when absent, read without the refusal that the dedicated
// classes raise for a high severity.
void replyOutcome(types::buffer& frame, USHORT& svrcod, UCHAR& secchkcd);

// A reply message with a severity code: the base of those read here, and
// the reader of those (ENDQRYRM, OPNQFLRM) whose only use is their severity;
// DRDA_SeverityOnlyReply names the ones the library reads often.
class DRDA_SeverityReply : public IReply {
public:
    // Throws unless the frame's code point is `cp`.
    DRDA_SeverityReply(types::buffer& response, UCHAR encode, USHORT cp);
    // SVRCOD, 0 when the reply has none.
    USHORT svrcod() const { return __svrcod; }

private:
    USHORT __svrcod;
};

// A reply message read for its severity alone; throws unless the frame's
// code point is CP.
template <USHORT CP> class DRDA_SeverityOnlyReply : public DRDA_SeverityReply {
public:
    DRDA_SeverityOnlyReply(types::buffer& response, UCHAR encode) : DRDA_SeverityReply(response, encode, CP) {}
};

typedef DRDA_SeverityOnlyReply<reply_cp::CMDCHKRM> DRDA_CMDCHKRM;
typedef DRDA_SeverityOnlyReply<reply_cp::SQLERRRM> DRDA_SQLERRRM;
typedef DRDA_SeverityOnlyReply<reply_cp::RDBUPDRM> DRDA_RDBUPDRM;
typedef DRDA_SeverityOnlyReply<reply_cp::ABNUOWRM> DRDA_ABNUOWRM;

class DRDA_EXCSATRD : public IReply {
public:
    DRDA_EXCSATRD(types::buffer& response, UCHAR encode);

    std::string __srvClassName;
    std::string __srvName;
    std::string __srvReleaseLevel;
    USHORT __usAGENT;
    USHORT __usSQLAM;
    USHORT __usSECMGR;
    USHORT __usRDB;
    USHORT __usUNICODEMGR;
};

class DRDA_ACCSECRD : public IReply {
public:
    DRDA_ACCSECRD(types::buffer& response, UCHAR encode);

    // The first mechanism the server named (0 when none).
    USHORT secmec() const { return __usSECMEC; }
    // Whether the server named `secmec` among its mechanisms.
    bool offers(USHORT secmec) const;
    // SECCHKCD: non-zero when the server refuses the security request.
    UCHAR securityCheckCode() const { return __ucSecurityCheckCode; }
    const std::string& getPrincipal() const { return __kerseCPPL; }

private:
    USHORT __usSECMEC;
    std::vector<USHORT> __secmecs;
    UCHAR __ucSecurityCheckCode;
    std::string __kerseCPPL;
};

// Throws for a severity above 4.
class DRDA_SECCHKRM : public DRDA_SeverityReply {
public:
    DRDA_SECCHKRM(types::buffer& response, UCHAR encode);

    UCHAR securityCheckCode() const { return __ucSecurityCode; }
    // Appends the SECTKN bytes to `token`.
    void getSecurityToken(types::buffer& token);

private:
    UCHAR __ucSecurityCode;
    types::buffer __secToken;
};

// Throws for a severity above 4.
class DRDA_ACCRDBRM : public DRDA_SeverityReply {
public:
    DRDA_ACCRDBRM(types::buffer& response, UCHAR encode);

    USHORT __usCCSIDSBC;
    USHORT __usCCSIDMBC;
    std::string __prodId;
    std::string __typeDefinition;
};

class DRDA_PBSD : public IReply {
public:
    DRDA_PBSD(types::buffer& response, UCHAR encode);

    UCHAR __ucIsoLevel;
    std::string __curSchema;
};

class DRDA_SYNTAXRM : public DRDA_SeverityReply {
public:
    DRDA_SYNTAXRM(types::buffer& response, UCHAR encode);

    UCHAR syntaxError() const { return __ucSyntaxError; }
    // "42X01" and "(SYNERRCD = xx)" with the code in lower-case hex.
    const std::string& sqlState() const { return __sqlState; }
    const std::string& sqlMessage() const { return __sqlMessage; }

private:
    UCHAR __ucSyntaxError;
    std::string __sqlState;
    std::string __sqlMessage;
};

class DRDA_RSLSETRM : public DRDA_SeverityReply {
public:
    DRDA_RSLSETRM(types::buffer& response, UCHAR encode);

    bool holdCursor() const { return __fHoldCursor; }
    // PKGSNLST: the PKGNAMCSN of each result set as the server sent it (its
    // payload bytes), in the order of the result sets. The server finds a
    // result set of a CALL by that name, so a command on the query of a
    // further result set must carry it.
    const std::vector<std::string>& resultSetNames() const { return __resultSetNames; }

    USHORT __usQryProtocol;
    ULONGLONG __ullQryIId;
    bool __fHoldCursor;
    UCHAR __ucQryAUp;

private:
    std::vector<std::string> __resultSetNames;
};

class DRDA_ENDUOWRM : public DRDA_SeverityReply {
public:
    DRDA_ENDUOWRM(types::buffer& response, UCHAR encode);
    UCHAR opType() const { return __ucOpType; }

private:
    UCHAR __ucOpType;
};

class DRDA_OPNQRYRM : public IReply {
public:
    // Throws unless the frame is an OPNQRYRM (0x2205).
    DRDA_OPNQRYRM(types::buffer& response, UCHAR encode);
    USHORT svrcod() const { return __svrcod; }
    // QRYINSID, 0 when the reply has none.
    ULONGLONG qryInsId() const { return __qryInsId; }

private:
    USHORT __svrcod;
    ULONGLONG __qryInsId;
};

// The severity of a frame no chain expects: the SVRCOD of a reply message
// but at least SVRCOD_ERROR, and SVRCOD_ERROR for anything else (an object,
// a frame too short to classify).
USHORT unnamedSeverity(types::buffer& frame);

// ---- objects (the caller classifies the frame first: no code point check) ----

class DRDA_SQLCARD : public IObject {
public:
    DRDA_SQLCARD(types::buffer& response, UCHAR encode);

    const DRDA_SQLCAGRP& sqlca() const { return __sqlcagrp; }
    INT32 sqlCode() const { return __sqlcagrp.sqlCode(); }
    const std::string& sqlState() const { return __sqlcagrp.sqlState(); }
    const std::string& sqlMessage() const { return __sqlcagrp.sqlMessage(); }
    UINT32 updateCount() const { return __sqlcagrp.updateCount(); }

private:
    DRDA_SQLCAGRP __sqlcagrp;
};

// Appends the described columns to `cols`; on a malformed descriptor it
// throws and `cols` is left as it was.
class DRDA_SQLDARD : public IObject {
public:
    DRDA_SQLDARD(types::buffer& response, DRDA_Columns& cols, UCHAR encode);

    const DRDA_SQLCAGRP& sqlca() const { return __sqlCAGRP; }
    INT32 sqlCode() const { return __sqlCAGRP.sqlCode(); }
    USHORT holdability() const { return __holdability; }

private:
    DRDA_SQLCAGRP __sqlCAGRP;
    USHORT __holdability;
};

} // namespace drda
