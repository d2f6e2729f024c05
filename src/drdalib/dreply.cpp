/*
 * Parses the server's reply frames into typed objects. readHeader checks and reads each frame's
 * 10-byte header; IReply then splits a reply message into its parameters, and IObject copies an
 * object's payload into __objdta. Each reply class calls expect() with its code point before
 * scanning its parameters, so a frame of the wrong kind throws before any field is set. Objects
 * read their payload in wire order through the one cursor: an SQLCA group first, then column
 * descriptions. Any malformed length throws DRDAException through malformed().
 */
#include "drdalib/dreply.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "drdalib/dcommand.h"

namespace drda {

namespace {

// Length (2), DDM id (1), format (1) and correlation id (2), then the DDM length (2) and code
// point (2).
const size_t FRAME_HEADER = 10; // DSS header (6) and DDM header (4)
// Marks a null group in the SQLCA and in column descriptions.
const UCHAR NULL_INDICATOR = 0xFF;

// Each length and indicator check ends here, so callers never see a partly checked frame.
[[noreturn]] void malformed(const char* what)
{
    throw DRDAException(what);
}

// Reads the 10 header bytes of a frame; the cursor ends at 10.
void readHeader(types::buffer& frame, USHORT& ll, UCHAR& ddmid, UCHAR& format, USHORT& rqscrr, USHORT& ddmLen,
                USHORT& codepoint)
{
    // Checked before any read, so the getters below never run past a short frame.
    if (frame.size() < FRAME_HEADER)
        malformed("reply frame shorter than its headers");
    frame.seek(0);
    ll = frame.getUSHORT();
    ddmid = frame.getUCHAR();
    format = frame.getUCHAR();
    rqscrr = frame.getUSHORT();
    ddmLen = frame.getUSHORT();
    codepoint = frame.getUSHORT();
}

// Rewinds the payload so a parameter already read is read again from its start; v starts at 0.
USHORT ushortOf(types::Parameter& p)
{
    USHORT v = 0;
    p.payload().seek(0);
    p.getOption(v);
    return v;
}

UCHAR ucharOf(types::Parameter& p)
{
    UCHAR v = 0;
    p.payload().seek(0);
    p.getOption(v);
    return v;
}

std::string textOf(types::Parameter& p, UCHAR encode)
{
    std::string s;
    p.getOption(s, encode);
    return s;
}

// Walks parameters nested in a payload (USHORT length >= 4, USHORT code
// point, value), calling f(codepoint, value buffer) for each.
template <typename F> void forEachNested(types::buffer& payload, F f)
{
    // For example, a 6-byte payload "00 06 cp cp v v" gives one call with a 2-byte value, and the
    // loop ends at offset 6.
    payload.seek(0);
    while (payload.remaining() > 0) {
        if (payload.remaining() < 4)
            malformed("nested parameter header runs past its parameter");
        USHORT len = payload.getUSHORT();
        USHORT cp = payload.getUSHORT();
        // A length below 4 cannot hold its own header; a length past the payload's remaining bytes
        // is refused rather than truncated.
        if (len < 4 || size_t(len - 4) > payload.remaining())
            malformed("nested parameter length out of range");
        // The value gets its own buffer, and the outer cursor moves past it however much f reads.
        types::buffer value = payload.wrap(len - 4);
        payload.skip(len - 4);
        f(cp, value);
    }
}

} // namespace

// Splits at each 0x14 byte up to the first NUL and drops empty tokens. For "A\x14\x14B": end 4;
// cut 1 gives "A"; at start 2 cut is 2, giving nothing; at start 3 no separator is left, so cut
// becomes 4 and gives "B". An empty string gives no tokens.
std::vector<std::string> splitMessageTokens(const std::string& sqlerrmc)
{
    std::vector<std::string> tokens;
    size_t end = sqlerrmc.find('\0');
    if (end == std::string::npos)
        end = sqlerrmc.size();
    size_t start = 0;
    // The condition is <= so the last token, which has no separator after it, is still taken.
    while (start <= end) {
        size_t cut = sqlerrmc.find('\x14', start);
        if (cut == std::string::npos || cut > end)
            cut = end;
        if (cut > start)
            tokens.push_back(sqlerrmc.substr(start, cut - start));
        start = cut + 1;
    }
    return tokens;
}

// ---- IReply / IObject ----

IReply::IReply(types::buffer& reply, UCHAR encode) : __encode(encode)
{
    USHORT ddmLen;
    readHeader(reply, __ll, __ddmid, __format, __rqscrr, ddmLen, __codepoint);
    size_t size = reply.size();
    size_t pos = FRAME_HEADER;
    const UCHAR* data = reply.data();
    // Checked and counted first, so that the list is sized once.
    size_t count = 0;
    // Each parameter's 2-byte big-endian length counts its own 4-byte header. For example, 00 08
    // is a parameter with a 4-byte payload.
    while (pos < size) {
        if (size - pos < 4)
            malformed("reply parameter header runs past the frame");
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        if (len < 4 || len > size - pos)
            malformed("reply parameter length out of range");
        ++count;
        pos += len;
    }
    __parameters.reserve(count);
    // The first pass has proved every length, so this pass reads without checks.
    for (pos = FRAME_HEADER; pos < size;) {
        size_t len = (size_t(data[pos]) << 8) | data[pos + 1];
        USHORT cp = static_cast<USHORT>((data[pos + 2] << 8) | data[pos + 3]);
        __parameters.emplace_back(cp);
        __parameters.back().payload().append(data + pos + 4, len - 4);
        pos += len;
    }
    // The cursor is left at the first parameter, after the headers.
    reply.seek(FRAME_HEADER);
}

void IReply::expect(USHORT cp) const
{
    // snprintf bounds the message to the 96-byte buffer.
    if (__codepoint != cp) {
        char text[96];
        std::snprintf(text, sizeof(text), "unexpected reply: code point 0x%04X where 0x%04X was expected",
                      __codepoint, cp);
        throw DRDAException(text);
    }
}

// The DDM length field selects how long the payload is. 0x8004 takes every byte after the headers,
// 0x8008 reads a 4-byte count that follows them, any other value with the high bit set is refused,
// and a plain value counts its own 4-byte header: for example, 20 gives 16 payload bytes.
IObject::IObject(types::buffer& object, UCHAR encode) : __encode(encode)
{
    USHORT ddmLen;
    readHeader(object, __ll, __ddmid, __format, __rqscrr, ddmLen, __codepoint);
    size_t size = object.size();
    size_t start;
    size_t n;
    if (ddmLen == 0x8004) {
        start = FRAME_HEADER;
        n = size - FRAME_HEADER;
    } else if (ddmLen == 0x8008) {
        if (size < FRAME_HEADER + 4)
            malformed("object length field runs past the frame");
        // The cursor stands at 10 after readHeader, so this reads the 4 bytes right after the
        // headers.
        n = object.getULONG();
        start = FRAME_HEADER + 4;
        if (n > size - start)
            malformed("object length runs past the frame");
    } else if (ddmLen & 0x8000) {
        malformed("unsupported extended object length");
    } else {
        if (ddmLen < 4)
            malformed("object length below its header");
        n = ddmLen - 4u;
        start = FRAME_HEADER;
        if (n > size - start)
            malformed("object length runs past the frame");
    }
    // The caller's buffer is left at the payload's start.
    object.seek(start);
    // The payload is copied into the object's own buffer and rewound, so the SQLCA and column
    // readers start at its first byte.
    __objdta.append(object.data() + start, n);
    __objdta.seek(0);
}

// ---- SQLCA ----

DRDA_SQLCAGRP::DRDA_SQLCAGRP()
    : __sqlcode(0), __sqlerrd1(0), __sqlerrd2(0), __sqlerrd3(0), __sqlerrd4(0), __sqlerrd5(0), __sqlerrd6(0),
      __isNull(true)
{
}

// A null first indicator leaves the defaults, with __isNull true and every number 0.
DRDA_SQLCAGRP::DRDA_SQLCAGRP(types::buffer& dta) : DRDA_SQLCAGRP()
{
    if (dta.getUCHAR() == NULL_INDICATOR)
        return;
    __isNull = false;
    __sqlcode = dta.getULONG();
    __sqlstate = types::readStrN(dta, 5);
    __sqlerrproc = types::readStrN(dta, 8);
    // The second indicator guards the errd, warning, database name and message tokens; when it is
    // null they keep their defaults.
    if (dta.getUCHAR() != NULL_INDICATOR) {
        __sqlerrd1 = dta.getULONG();
        __sqlerrd2 = dta.getULONG();
        __sqlerrd3 = dta.getULONG();
        __sqlerrd4 = dta.getULONG();
        __sqlerrd5 = dta.getULONG();
        __sqlerrd6 = dta.getULONG();
        __sqlwarn = types::readStrN(dta, 11);
        __rdbnam = dta.getVarString();
        __sqlerrmc = types::readVCM_VCS(dta);
    }
    // The diagnostics group: this reader knows only its null form.
    if (dta.getUCHAR() != NULL_INDICATOR)
        malformed("SQLCA with a diagnostics group");
}

// Indexes run from 1 to 6; any other value gives 0.
UINT32 DRDA_SQLCAGRP::sqlErrd(int i) const
{
    switch (i) {
    case 1: return __sqlerrd1;
    case 2: return __sqlerrd2;
    case 3: return __sqlerrd3;
    case 4: return __sqlerrd4;
    case 5: return __sqlerrd5;
    case 6: return __sqlerrd6;
    default: return 0;
    }
}

// ---- column descriptions ----

DRDA_Column::DRDA_Column()
    : __precision(0), __scale(0), __length(0), __type(0), __ccsid(0), __arrayext(0), __unnamed(0), __dx_keymem(0),
      __dx_updateable(0), __dx_generated(0), __dx_parmmode(0)
{
}

// Fields are read in their wire order through the one cursor, so moving any line breaks every
// field after it.
DRDA_Column::DRDA_Column(types::buffer& coldta) : DRDA_Column()
{
    __precision = coldta.getUSHORT();
    __scale = coldta.getUSHORT();
    __length = coldta.getULONGLONG();
    __type = coldta.getUSHORT();
    __ccsid = coldta.getUSHORT();
    // The option group's indicator byte is kept as __arrayext; a null group is refused.
    __arrayext = coldta.getUCHAR();
    if (__arrayext == NULL_INDICATOR)
        malformed("column description with a null option group");
    __unnamed = coldta.getUSHORT();
    __name = types::readVCM_VCS(coldta);
    __label = types::readVCM_VCS(coldta);
    __comment = types::readVCM_VCS(coldta);
    // The user-defined type group has no indicator of its own: 0xFF stands
    // for the null group, anything else begins the type name.
    if (coldta[coldta.seek()] == NULL_INDICATOR) {
        // operator[] peeked without moving the cursor, so the indicator byte is passed over here.
        coldta.skip(1);
    } else {
        __type_name = types::readVCM_VCS(coldta);
        __class_name = types::readVCM_VCS(coldta);
    }
    getDXGRP(coldta);
}

// Reads from the cursor right after the type group, so it must run last in the constructor.
void DRDA_Column::getDXGRP(types::buffer& coldta)
{
    if (coldta.getUCHAR() == NULL_INDICATOR)
        malformed("column description with a null extended group");
    __dx_keymem = coldta.getUSHORT();
    __dx_updateable = coldta.getUSHORT();
    __dx_generated = coldta.getUSHORT();
    __dx_parmmode = coldta.getUSHORT();
    __dx_rdbnam = coldta.getVarString();
    __dx_corename = types::readVCM_VCS(coldta);
    __dx_basename = types::readVCM_VCS(coldta);
    __dx_schema = types::readVCM_VCS(coldta);
    __dx_name = types::readVCM_VCS(coldta);
}

DRDA_Parameter::DRDA_Parameter() {}

DRDA_Parameter::DRDA_Parameter(const DRDA_Column& col) : DRDA_Column(col) {}

// ---- reply messages ----

USHORT severityParameter(IReply& reply)
{
    // When SVRCOD appears more than once, the last one wins; without one the result is 0.
    USHORT svrcod = 0;
    for (types::Parameter& p : reply.parameters())
        if (p.codepoint() == reply_cp::SVRCOD)
            svrcod = ushortOf(p);
    return svrcod;
}

// The size check makes byte 3, the format byte, readable; its low four bits give the frame's kind.
bool isReplyMessage(types::buffer& frame) { return frame.size() > 3 && (frame.data()[3] & 0x0F) == DSSFMT_REPLY; }

void replyOutcome(types::buffer& frame, USHORT& svrcod, UCHAR& secchkcd)
{
    // Both outputs are reset first, so a parameter that is absent leaves 0. The frame is decoded
    // as UTF-8, whatever the connection's encoding.
    svrcod = 0;
    secchkcd = 0;
    IReply r(frame, types::DRDA_UTF8);
    for (types::Parameter& p : r.parameters()) {
        if (p.codepoint() == reply_cp::SVRCOD)
            svrcod = ushortOf(p);
        else if (p.codepoint() == reply_cp::SECCHKCD)
            secchkcd = ucharOf(p);
    }
}

DRDA_SeverityReply::DRDA_SeverityReply(types::buffer& response, UCHAR encode, USHORT cp)
    : IReply(response, encode), __svrcod(0)
{
    // A wrong code point throws before the severity is read.
    expect(cp);
    __svrcod = severityParameter(*this);
}

DRDA_EXCSATRD::DRDA_EXCSATRD(types::buffer& response, UCHAR encode)
    : IReply(response, encode), __usAGENT(0), __usSQLAM(0), __usSECMGR(0), __usRDB(0), __usUNICODEMGR(0)
{
    expect(reply_cp::EXCSATRD);
    for (types::Parameter& p : __parameters) {
        switch (p.codepoint()) {
        case reply_cp::SRVCLSNM: __srvClassName = textOf(p, __encode); break;
        case reply_cp::SRVRLSLV: __srvReleaseLevel = textOf(p, __encode); break;
        case reply_cp::SRVNAM: __srvName = textOf(p, __encode); break;
        case reply_cp::MGRLVLLS: {
            p.payload().seek(0);
            USHORT mgr, level;
            // The loop stops when either half of a pair cannot be read, so a trailing manager
            // without a level is ignored; managers not listed keep level 0.
            while (p.getOption(mgr) && p.getOption(level)) {
                switch (mgr) {
                case reply_cp::AGENT: __usAGENT = level; break;
                case reply_cp::SQLAM: __usSQLAM = level; break;
                case reply_cp::SECMGR: __usSECMGR = level; break;
                case reply_cp::RDB: __usRDB = level; break;
                case reply_cp::UNICODEMGR: __usUNICODEMGR = level; break;
                default: break;
                }
            }
            break;
        }
        default: break;
        }
    }
}

DRDA_ACCSECRD::DRDA_ACCSECRD(types::buffer& response, UCHAR encode)
    : IReply(response, encode), __usSECMEC(0), __ucSecurityCheckCode(0)
{
    expect(reply_cp::ACCSECRD);
    for (types::Parameter& p : __parameters) {
        switch (p.codepoint()) {
        case reply_cp::SECMEC: {
            // One mechanism when accepted; the list of supported ones when not.
            p.payload().seek(0);
            USHORT m;
            while (p.getOption(m))
                __secmecs.push_back(m);
            if (!__secmecs.empty())
                __usSECMEC = __secmecs.front();
            break;
        }
        case reply_cp::SECCHKCD: __ucSecurityCheckCode = ucharOf(p); break;
        case reply_cp::KERSECPPL: __kerseCPPL = textOf(p, __encode); break;
        default: break;
        }
    }
}

bool DRDA_ACCSECRD::offers(USHORT secmec) const
{
    // A linear search over the mechanisms read from SECMEC.
    for (USHORT m : __secmecs)
        if (m == secmec)
            return true;
    return false;
}

DRDA_SECCHKRM::DRDA_SECCHKRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, reply_cp::SECCHKRM), __ucSecurityCode(0)
{
    for (types::Parameter& p : __parameters) {
        switch (p.codepoint()) {
        case reply_cp::SECCHKCD: __ucSecurityCode = ucharOf(p); break;
        case reply_cp::SECTKN: p.getOption(__secToken); break;
        default: break;
        }
    }
    // A severity above a warning throws, so no object exists for a refused check.
    if (svrcod() > SVRCOD_WARNING)
        throw DRDAException("security check refused");
}

void DRDA_SECCHKRM::getSecurityToken(types::buffer& token) { token.append(__secToken); }

DRDA_ACCRDBRM::DRDA_ACCRDBRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, reply_cp::ACCRDBRM), __usCCSIDSBC(0), __usCCSIDMBC(0)
{
    for (types::Parameter& p : __parameters) {
        switch (p.codepoint()) {
        case reply_cp::TYPDEFNAM: __typeDefinition = textOf(p, __encode); break;
        case reply_cp::TYPDEFOVR:
            forEachNested(p.payload(), [this](USHORT cp, types::buffer& value) {
                // Values shorter than 2 bytes cannot hold a CCSID and are ignored.
                if (value.size() < 2)
                    return;
                if (cp == reply_cp::CCSIDSBC)
                    __usCCSIDSBC = value.getUSHORT();
                else if (cp == reply_cp::CCSIDMBC)
                    __usCCSIDMBC = value.getUSHORT();
            });
            break;
        case reply_cp::PRDID: __prodId = textOf(p, __encode); break;
        default: break;
        }
    }
    if (svrcod() > SVRCOD_WARNING)
        throw DRDAException("access to the database refused");
}

DRDA_PBSD::DRDA_PBSD(types::buffer& response, UCHAR encode) : IReply(response, encode), __ucIsoLevel(0)
{
    expect(reply_cp::PBSD);
    for (types::Parameter& p : __parameters) {
        if (p.codepoint() == reply_cp::PBSD_ISO)
            __ucIsoLevel = ucharOf(p);
        else if (p.codepoint() == reply_cp::PBSD_SCHEMA)
            __curSchema = textOf(p, __encode);
    }
}

DRDA_SYNTAXRM::DRDA_SYNTAXRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, reply_cp::SYNTAXRM), __ucSyntaxError(0)
{
    for (types::Parameter& p : __parameters)
        if (p.codepoint() == reply_cp::SYNERRCD)
            __ucSyntaxError = ucharOf(p);
    // The SQLSTATE is fixed; the message shows the code in two hex digits, for example 0x0E as
    // "(SYNERRCD = 0e)".
    __sqlState = "42X01";
    char text[32];
    std::snprintf(text, sizeof(text), "(SYNERRCD = %02x)", __ucSyntaxError);
    __sqlMessage = text;
}

DRDA_RSLSETRM::DRDA_RSLSETRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, reply_cp::RSLSETRM), __usQryProtocol(0), __ullQryIId(0),
      __fHoldCursor(false), __ucQryAUp(0)
{
    for (types::Parameter& p : __parameters) {
        switch (p.codepoint()) {
        case reply_cp::QRYPRCTYP: __usQryProtocol = ushortOf(p); break;
        // Only 0xF1 means a held cursor; any other byte gives false.
        case reply_cp::SQLCSRHLD: __fHoldCursor = ucharOf(p) == 0xF1; break;
        case reply_cp::QRYATTUPD: __ucQryAUp = ucharOf(p); break;
        case reply_cp::QRYINSID: {
            p.payload().seek(0);
            ULONGLONG id = 0;
            p.getOption(id);
            __ullQryIId = id;
            break;
        }
        case reply_cp::PKGSNLST:
            forEachNested(p.payload(), [this](USHORT cp, types::buffer& value) {
                if (cp != reply_cp::PKGNAMCSN)
                    return;
                // The raw bytes are kept as they stand, without decoding with __encode.
                std::string name(value.remaining(), '\0');
                value.getBytes(&name[0], name.size());
                __resultSetNames.push_back(std::move(name));
            });
            break;
        default: break;
        }
    }
}

DRDA_ENDUOWRM::DRDA_ENDUOWRM(types::buffer& response, UCHAR encode)
    : DRDA_SeverityReply(response, encode, reply_cp::ENDUOWRM), __ucOpType(0)
{
    for (types::Parameter& p : __parameters)
        if (p.codepoint() == reply_cp::UOWDSP)
            __ucOpType = ucharOf(p);
}

// ---- objects ----

DRDA_SQLCARD::DRDA_SQLCARD(types::buffer& response, UCHAR encode) : IObject(response, encode), __sqlcagrp(__objdta)
{
}

DRDA_SQLDARD::DRDA_SQLDARD(types::buffer& response, DRDA_Columns& cols, UCHAR encode)
    : IObject(response, encode), __sqlCAGRP(__objdta), __holdability(0)
{
    // An optional group: when present, only the holdability is kept and the rest is read past.
    if (__objdta.getUCHAR() != NULL_INDICATOR) {
        __holdability = __objdta.getUSHORT();
        __objdta.skip(5 * 2); // SQLDRETURN, SQLDSCROLL, SQLDSENSITIVE, SQLDFCODE, SQLDKEYTYPE
        __objdta.getVarString(); // SQLDRDBNAM
        types::readVCM_VCS(__objdta); // SQLDSCHEMA
    }
    USHORT n = __objdta.getUSHORT();
    // Columns are read into a local list first, so a throw partway through leaves cols unchanged.
    DRDA_Columns described;
    for (USHORT i = 0; i < n; ++i)
        described.emplace_back(__objdta);
    // Appended, so columns from earlier descriptions stay in front.
    cols.insert(cols.end(), described.begin(), described.end());
}

// ---- replies of the statements' chains ----

DRDA_OPNQRYRM::DRDA_OPNQRYRM(types::buffer& response, UCHAR encode)
    : IReply(response, encode), __svrcod(0), __qryInsId(0)
{
    expect(reply_cp::OPNQRYRM);
    for (types::Parameter& p : __parameters) {
        // Each payload is rewound before reading, whatever read it before.
        p.payload().seek(0);
        if (p.codepoint() == reply_cp::SVRCOD)
            p.getOption(__svrcod);
        else if (p.codepoint() == reply_cp::QRYINSID)
            p.getOption(__qryInsId);
    }
}

USHORT unnamedSeverity(types::buffer& frame)
{
    // A frame that is not a reply message, or is shorter than its headers, counts as an error.
    if (!isReplyMessage(frame) || frame.size() < 10)
        return SVRCOD_ERROR;
    IReply r(frame, types::DRDA_UTF8);
    // A reply whose SVRCOD is lower than SVRCOD_ERROR, or that has none, is raised to
    // SVRCOD_ERROR.
    return std::max<USHORT>(SVRCOD_ERROR, severityParameter(r));
}

} // namespace drda
