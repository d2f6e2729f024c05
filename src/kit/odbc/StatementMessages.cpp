// Texts of the statement side's own message keys.
#include "kit/odbc/KitError.h"

#include <cstring>

namespace Simba {
namespace ODBC {

namespace {

// One key/text pair; a text may carry %1 and %2 placeholders that the caller fills in.
struct StatementMessage {
    const char* key;
    const char* text;
};

// Searched in order, so if a key appeared twice the first entry would win.
const StatementMessage kMessages[] = {
    {"CursorOpen", "Invalid cursor state: a cursor is open; close it first."},
    {"NoCursor", "Invalid cursor state: no cursor is open."},
    {"NoRow", "Invalid cursor state: no row is current."},
    {"NoResultSet", "The prepared statement returns no result set."},
    {"InvalidDescIndex", "Invalid descriptor index: %1."},
    {"InvalidDescField", "Invalid descriptor field identifier: %1."},
    {"CantModifyIrd", "An implementation row descriptor cannot be modified."},
    {"AutoDescriptor", "Invalid use of an automatically allocated descriptor handle."},
    {"WrongNumParams", "The statement has %1 parameter markers but only %2 parameters are bound."},
    {"FetchTypeOutOfRange", "Fetch type out of range: %1; the cursor is forward-only."},
    {"InvalidCursorName", "Invalid cursor name: %1."},
    {"IndicatorRequired", "Indicator variable required but not supplied: the value is NULL."},
    {"InvalidCType", "Invalid application buffer type: %1."},
    {"InvalidSqlType", "Invalid SQL data type: %1."},
    {"InvalidParamType", "Invalid parameter type: %1."},
    {"OptionOutOfRange", "Option value out of range: %1."},
    {"NameTooLong", "Invalid string or buffer length: the name %1 is longer than %2 characters."},
    {"ErrorInRow", "Error in row."},
    {"InvalidUtf8Text", "The SQL text is not valid UTF-8: byte %1 (0x%2) does not begin or continue a character."},
    {"QueryTimeout", "Timeout expired: the statement ran longer than SQL_ATTR_QUERY_TIMEOUT and was cancelled."},
    {"AsyncCanceled", "Operation canceled: SQLCancel stopped the asynchronous call before it ran."},
    {"AsyncBusy", "Function sequence error: an asynchronous call is still running on the statement; only that function, SQLCancel and the diagnostic functions may be called until it completes."},
    {"AsyncOnConnection", "Function sequence error: a statement of this connection has an asynchronous call in flight."},
};

} // namespace

// Finds a message by a linear strcmp scan over the table; key must not be null, since strcmp
// dereferences it.
const char* StatementMessageText(const char* key)
{
    for (const StatementMessage& m : kMessages)
        if (std::strcmp(key, m.key) == 0)
            return m.text;
    // An unknown key gives nullptr rather than a default text, so the caller can tell the key was
    // not found.
    return nullptr;
}

} // namespace ODBC
} // namespace Simba
