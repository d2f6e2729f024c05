// One DDM parameter: a code point and a payload. Request commands are
// assembled from parameters and reply frames are split into them.
#pragma once

#include <string>
#include <vector>

#include "drdalib/dbuffer.h"
#include "drdalib/dtypes.h"

namespace drda {
namespace types {

// Largest payload a parameter with a 16-bit length field can carry: the
// length field counts the 4-byte header, and its top bit would announce an
// extended length.
static const size_t c_maxShortPayload = 0x7FFF - 4; // 32763

class Parameter {
public:
    explicit Parameter(USHORT cp);
    Parameter(const Parameter& parm);
    Parameter(Parameter&& parm) noexcept;
    Parameter& operator=(const Parameter& parm);
    Parameter& operator=(Parameter&& parm) noexcept;
    virtual ~Parameter();

    virtual USHORT codepoint();

    // Writers: append to the payload, big-endian; always true.
    virtual bool addOption(UCHAR opt);
    virtual bool addOption(USHORT opt);
    virtual bool addOption(UINT32 opt);
    virtual bool addOption(ULONGLONG opt);
    // DRDA_EBCDIC: converted up to the first 00 byte; 1 to 3: bytes
    // unchanged; any other encoding: nothing appended.
    virtual bool addOption(std::string opt, UCHAR encode);
    // Appends all held bytes of `opt` from its first byte.
    virtual bool addOption(const buffer& opt);

    // The parameter's length on the wire: payload + 4.
    virtual size_t size();
    // Appends USHORT size(), USHORT code point and the payload to `buf`.
    // False, appending nothing, when the payload exceeds 32763 bytes.
    virtual bool build(buffer& buf);

    // Readers walking the payload from its cursor: false, the value
    // untouched, unless the full width remains.
    virtual bool getOption(UCHAR& uc);
    virtual bool getOption(USHORT& us);
    virtual bool getOption(UINT32& ul);
    virtual bool getOption(ULONGLONG& ull);
    // The whole payload, regardless of the cursor: DRDA_EBCDIC replaces
    // `opt` with the converted text (up to the first 00 byte); 1 to 3 append
    // the bytes unchanged; any other encoding leaves `opt` untouched.
    virtual bool getOption(std::string& opt, UCHAR encode);
    // Appends the whole payload to `buf`.
    virtual bool getOption(buffer& buf);

    buffer& payload() { return __payload; }

protected:
    USHORT __codepoint;
    buffer __payload;
};

// Parameters are held by value: a derived parameter enters the list as its
// code point and payload, which is all that building uses.
typedef std::vector<Parameter> Parameters;

} // namespace types
} // namespace drda
