// Connection strings and DSN settings.
//
// A connection string is a list of key=value pairs separated by ';'. Keys are
// trimmed and compared without regard to case; the first occurrence of a key
// wins. A value may be written in braces, {...}, to hold ';', '=' or blanks;
// inside braces "}}" stands for one '}'. Empty pairs (";;") are skipped.
#pragma once

#include "kit/support/simba_wstring.h"

#include <vector>

namespace Simba {
namespace ODBC {

using Simba::Support::simba_wstring;

struct ConnStringEntry {
    simba_wstring key;
    simba_wstring value;
};

class ConnectionString {
public:
    // The pairs in order, later repeats of a key dropped. Malformed text (a pair
    // without '=', an empty key, an unterminated brace, text after a closing
    // brace) raises HY000 naming the fault.
    static std::vector<ConnStringEntry> Parse(const simba_wstring& text);
    // "key=value;" for each entry, values braced when they need it.
    static simba_wstring Build(const std::vector<ConnStringEntry>& entries);
    // A value as written in a connection string.
    static simba_wstring QuoteValue(const simba_wstring& value);
};

// Every key of the DSN's section of odbc.ini (user, then system, as the
// installer library finds it), in file order. Empty when there is no such DSN.
std::vector<ConnStringEntry> ReadDsnSettings(const simba_wstring& dsn);

// The library path of a driver named in odbcinst.ini; `driver` itself when it
// holds a '/' or no such driver is registered.
simba_wstring ResolveDriverPath(const simba_wstring& driver);

} // namespace ODBC
} // namespace Simba
