// The kit's ODBC escape rewriter. It finds the escape clauses an ODBC
// application may write in its SQL ({d ...}, {t ...}, {ts ...}, {escape ...},
// {oj ...}, {call ...}, {?= call ...}, {fn ...}, {guid ...}, {interval ...})
// and every "?" parameter marker, and asks a replacer for the text that takes
// the place of each one.
//
// The scan never looks inside string literals, delimited identifiers or
// comments ("--" to the end of the line, "/* */" nested). Clauses nest; an
// inner clause is replaced before the clause that holds it, so the replacer
// always sees the final text of its arguments. Brace clauses that are no ODBC
// escape ({limit 10}) and braces without a partner are copied as ordinary
// text (their contents are still scanned for markers and escapes), and so is
// a clause whose call syntax does not parse ({fn f(x}). The work is one pass
// over the text plus one pass over each clause's body when the clause closes.
#pragma once

#include "kit/support/simba_wstring.h"

#include <vector>

namespace Simba {
namespace Support {

class ODBCEscaper {
public:
    enum ESC_TYPE {
        ESC_TYPE_UNKNOWN = 0,
        ESC_TYPE_PARAM = 1,
        ESC_TYPE_DATE = 2,
        ESC_TYPE_ESCAPE = 3,
        ESC_TYPE_GUID = 4,
        ESC_TYPE_INTERVAL = 5,
        ESC_TYPE_TIME = 6,
        ESC_TYPE_TIMESTAMP = 7,
        ESC_TYPE_OUTERJOIN = 8,
        ESC_TYPE_CALL = 9,
        ESC_TYPE_RESULT = 10,
        ESC_TYPE_FN = 11
    };

    // "UNKNOWN", "PARAM", "DATE", ... indexed by ESC_TYPE.
    static const char* const type_name[12];

    // Supplies the text that replaces one clause (braces included) or marker.
    //
    // What `args` holds:
    // - PARAM: nothing.
    // - DATE, TIME, TIMESTAMP, ESCAPE, GUID, INTERVAL: args[0] is the clause's
    //   body as written, quotes included (for {d '2015-06-30'}: '2015-06-30').
    // - OUTERJOIN: args[0] is the whole body ("t1 left outer join t2 on ...").
    // - CALL, RESULT, FN: args[0] is the procedure or function name, args[1..]
    //   the arguments split at top-level commas. Empty parentheses or none give
    //   no arguments; the return marker of {?= call ...} is not among them.
    // Every entry has its surrounding white space removed; args[0] is always
    // present for a clause. The replacer may change the entries.
    //
    // An exception thrown by the replacer passes to Apply's caller.
    class IReplacer {
    public:
        virtual ~IReplacer() = default;
        virtual simba_wstring operator()(ESC_TYPE in_type, std::vector<simba_wstring>& args) = 0;
    };

    ODBCEscaper() = default;

    // The text with every escape clause and marker replaced.
    simba_wstring Apply(IReplacer& in_replacer, const simba_wstring& in_sql) const;
};

} // namespace Support
} // namespace Simba
