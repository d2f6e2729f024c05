// Text crossing the ODBC boundary, in one place: the application's narrow text
// (UTF-8, the kit's "ANSI" encoding) and wide text (SQLWCHAR: 2-byte UTF-16 under
// unixODBC, 4-byte UCS-4 wchar_t under iODBC, as kit/support/AppWideText.h says) in
// both directions, with the ODBC length conventions and the
// truncation rule of every output string.
#pragma once

#include "kit/support/simba_wstring.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace ODBC {

using Simba::Support::simba_wstring;

// The headers are unixODBC's (2-byte SQLWCHAR); under iODBC a SQLWCHAR* argument
// points at 4-byte units, which TextIn and WriteText read and write as such.
static_assert(sizeof(SQLWCHAR) == 2, "the kit is built with 2-byte SQLWCHAR (unixODBC headers)");

// Reads an input string argument. `length` is SQL_NTS or a count (bytes for narrow,
// units of the application's wide form for wide). A null pointer gives the empty text. Throws HY090 for any
// other negative length and HY009 for a null pointer with a positive length.
simba_wstring TextIn(const SQLCHAR* text, SQLINTEGER length);
simba_wstring TextIn(const SQLWCHAR* text, SQLINTEGER length);
// Narrow SQL text (SQLPrepare, SQLExecDirect): as TextIn, but text that is not
// valid UTF-8 (the application's narrow encoding) is refused with 22018 naming
// the first bad byte, rather than changed.
simba_wstring SqlTextIn(const SQLCHAR* text, SQLINTEGER length);

// The unit of an output buffer's length argument: ODBC counts bytes in some wide
// functions (SQLGetInfoW, SQLGetConnectAttrW, SQLGetDiagFieldW) and characters in
// others (SQLGetDiagRecW, SQLDriverConnectW).
enum class LengthUnit { Bytes, Chars };

// Where a text goes: the application buffer, its capacity and its encoding.
struct TextOut {
    void* buffer;           // may be null: only the length is returned
    SQLLEN capacity;        // in `unit`, terminator included; negative is HY090
    bool wide;              // SQLWCHAR (UTF-16) or narrow UTF-8
    LengthUnit unit;        // narrow text always counts bytes
};

// Writes `text` NUL-terminated into the buffer, cut at a whole character when it
// does not fit. Returns the full length of the text (in the buffer's unit, no
// terminator), whatever was written; `truncated` tells whether it was cut.
// Throws HY090 for a negative capacity.
SQLLEN WriteText(const simba_wstring& text, const TextOut& out, bool& truncated);

// Narrow UTF-8 bytes of a text and wide code units, the representation WriteText uses.
std::string ToAppNarrow(const simba_wstring& text);

} // namespace ODBC
} // namespace Simba
