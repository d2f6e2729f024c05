/*
 * Implements the DDM parameter declared in dparam.h. The writers append big-endian values or text
 * to the payload buffer, build() puts a 4-byte header of length and code point in front of it, and
 * the readers either consume the payload from its cursor or hand back all of it. Copies and moves
 * carry both the code point and the payload, so a parameter stored in a Parameters vector keeps
 * all that building needs.
 */
#include "drdalib/dparam.h"

#include <utility>

#include "drdalib/dutil.h"

namespace drda {
namespace types {

Parameter::Parameter(USHORT cp) : __codepoint(cp) {}

Parameter::Parameter(const Parameter& parm) : __codepoint(parm.__codepoint), __payload(parm.__payload) {}

Parameter::Parameter(Parameter&& parm) noexcept
    : __codepoint(parm.__codepoint), __payload(std::move(parm.__payload))
{
}

Parameter& Parameter::operator=(Parameter&& parm) noexcept
{
    __codepoint = parm.__codepoint;
    __payload = std::move(parm.__payload);
    return *this;
}

Parameter& Parameter::operator=(const Parameter& parm)
{
    if (&parm != this) {
        __codepoint = parm.__codepoint;
        __payload = parm.__payload;
    }
    return *this;
}

Parameter::~Parameter() = default;

USHORT Parameter::codepoint()
{
    return __codepoint;
}

bool Parameter::addOption(UCHAR opt)
{
    __payload.putUCHAR(opt);
    return true;
}

bool Parameter::addOption(USHORT opt)
{
    __payload.putUSHORT(opt);
    return true;
}

bool Parameter::addOption(UINT32 opt)
{
    __payload.putULONG(opt);
    return true;
}

bool Parameter::addOption(ULONGLONG opt)
{
    __payload.putULONGLONG(opt);
    return true;
}

bool Parameter::addOption(std::string opt, UCHAR encode)
{
    // EBCDIC text is converted into a temporary and then appended. Encodings up to DRDA_UTF8
    // append the raw bytes. Any other encoding appends nothing but still answers true.
    if (encode == DRDA_EBCDIC) {
        std::string e;
        util::DRDAUtil::ASCII_To_EBCDIC(opt, e);
        __payload.append(e.data(), e.size());
    } else if (encode <= DRDA_UTF8) {
        __payload.append(opt.data(), opt.size());
    }
    return true;
}

bool Parameter::addOption(const buffer& opt)
{
    __payload.append(opt);
    return true;
}

size_t Parameter::size()
{
    return __payload.size() + 4;
}

bool Parameter::build(buffer& buf)
{
    // Example: a 10-byte payload is framed as length 0x000E (payload + 4), the code point, then
    // the 10 bytes. A 32764-byte payload would need a length above 0x7FFF, so the parameter is
    // refused and `buf` is left as it was.
    size_t n = __payload.size();
    if (n > c_maxShortPayload)
        return false;
    buf.putUSHORT(static_cast<USHORT>(n + 4));
    buf.putUSHORT(__codepoint);
    buf.append(__payload);
    return true;
}

bool Parameter::getOption(UCHAR& uc)
{
    // Each reader checks the bytes left after the cursor before it reads. A payload too short for
    // the width answers false and leaves the cursor where it was.
    if (__payload.remaining() < 1)
        return false;
    uc = __payload.getUCHAR();
    return true;
}

bool Parameter::getOption(USHORT& us)
{
    if (__payload.remaining() < 2)
        return false;
    us = __payload.getUSHORT();
    return true;
}

bool Parameter::getOption(UINT32& ul)
{
    if (__payload.remaining() < 4)
        return false;
    ul = __payload.getULONG();
    return true;
}

bool Parameter::getOption(ULONGLONG& ull)
{
    if (__payload.remaining() < 8)
        return false;
    ull = __payload.getULONGLONG();
    return true;
}

bool Parameter::getOption(std::string& opt, UCHAR encode)
{
    // An encoding the reader cannot handle answers true with `opt` untouched. The numeric readers
    // differ: they answer false when a read is impossible.
    if (encode > DRDA_UTF8)
        return true;
    std::string bytes = __payload.asString();
    if (encode == DRDA_EBCDIC)
        util::DRDAUtil::EBCDIC_To_ASCII(bytes, opt);
    else
        opt.append(bytes);
    return true;
}

bool Parameter::getOption(buffer& buf)
{
    // Copies the whole payload, as addOption(const buffer&) does for its argument.
    buf.append(__payload);
    return true;
}

} // namespace types
} // namespace drda
