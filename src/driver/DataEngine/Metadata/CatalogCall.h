// The text and arguments of one call of a server catalog procedure, built
// from the kit's restriction map, and running it on a DRDA statement of its
// own.
#pragma once

#include "kit/dsi/DSIMetadata.h"
#include "kit/support/ILogger.h"

#include <memory>
#include <string>
#include <vector>

namespace drda {
class DRDA_Interface;
class DRDA_Statement;
} // namespace drda

namespace Tavlor {

// The options texts the catalog procedures take as their last argument.
extern const char* const CATALOG_OPTIONS_ODBC;     // "DATATYPE='ODBC';ODBCVER=3"
extern const char* const CATALOG_OPTIONS_SCHEMAS;  // "GETSCHEMAS=1;DATATYPE='ODBC';ODBCVER=3"
extern const char* const CATALOG_OPTIONS_EXPORTED; // "DATATYPE='ODBC';ODBCVER=3;EXPORTEDKEY=1"
extern const char* const CATALOG_OPTIONS_IMPORTED; // "DATATYPE='ODBC';ODBCVER=3;IMPORTEDKEY=1"
extern const char* const CATALOG_OPTIONS_JDBC;     // "DATATYPE='JDBC'"

// A restriction as narrow text in the application's encoding; empty when
// the map has no entry for the tag.
std::string RestrictionText(const Simba::DSI::DSIMetadataRestrictions& restrictions,
                            Simba::DSI::DSIOutputMetadataColumnTag tag);

// A restriction read as a decimal number the way strtol does (leading blanks,
// an optional sign, the digits that follow; the rest ignored), cut to its low
// 16 bits. No digits, an absent and an empty restriction give 0.
simba_int16 RestrictionNumber(const Simba::DSI::DSIMetadataRestrictions& restrictions,
                              Simba::DSI::DSIOutputMetadataColumnTag tag);

// A search pattern with its backslash escapes taken out: "\x" becomes "x"
// (a trailing lone backslash is dropped). The server's patterns have no
// escape character, so an escaped wildcard can only be sent bare.
std::string UnescapePattern(const std::string& pattern);

// Whether `name` (UTF-8) matches the search pattern `pattern` (UTF-8) in
// which '%' stands for any run of characters, '_' for one character and a
// backslash makes the next character literal.
bool MatchesEscapedPattern(const std::string& pattern, const std::string& name);

// A list of table types with the blanks around its elements taken out
// ("TABLE, VIEW" becomes "TABLE,VIEW"): the server compares each element
// whole, blanks included. Commas and blanks inside quotes stay.
std::string TrimTableTypeList(const std::string& list);

// How the rows must match a name argument. The server's procedures compare
// every name with LIKE and know no escape character.
enum class NameMatch {
    Ordinary, // the name exactly, '%' and '_' included; sent as it is
    Pattern,  // a search pattern in which a backslash makes the next character
              // literal; sent without its escapes
    Listed    // a pattern the procedure does not apply (it lists every name):
              // the rows are matched here
};

// A name argument of a catalog call: the restriction it comes from (or
// `fallback` when the map has no entry for `tag`), the server column of the
// result row that holds the name (-1 when the rows hold none) and how it
// matches. An empty name matches only an empty name, so that no row comes
// back, unless `emptyIsAbsent`.
struct NameArg {
    Simba::DSI::DSIOutputMetadataColumnTag tag;
    Simba::DSI::DSIOutputMetadataColumnTag fallback;
    int column;
    NameMatch match;
    bool emptyIsAbsent;
};

// The restriction text of `name` (narrow, the application's encoding).
std::string NameText(const Simba::DSI::DSIMetadataRestrictions& restrictions, const NameArg& name);

// Whether one of the names is given as an empty text that cannot match any
// row: the call need not reach the server.
bool AsksForEmptyName(const Simba::DSI::DSIMetadataRestrictions& restrictions, const NameArg* names, size_t count);

// One argument of a procedure call, in marker order.
struct CatalogArg {
    bool isNull;       // sent as NULL: nothing is pushed for it
    std::string bytes; // the bytes pushed otherwise
};

class CatalogCall {
public:
    explicit CatalogCall(std::string text) : m_text(std::move(text)) {}

    // The driver's catalog name, "tavlordb".
    CatalogCall& Catalog();
    // Narrow text; an empty text is sent as NULL, so that the procedure
    // takes it as "no restriction".
    CatalogCall& Text(const std::string& text);
    // A name argument: a pattern without its escapes, an ordinary name as
    // it is; an empty or absent name is sent as NULL.
    CatalogCall& Name(const Simba::DSI::DSIMetadataRestrictions& restrictions, const NameArg& name);
    // A signed 16-bit number, 2 bytes in host order (the DRDA layer writes
    // it in the type the server described for the parameter).
    CatalogCall& SmallInt(simba_int16 value);
    // The options text.
    CatalogCall& Options(const char* options);

    const std::string& GetText() const { return m_text; }
    const std::vector<CatalogArg>& GetArgs() const { return m_args; }

    // Logger and class name for the trace line "statement failed with SQL
    // state %s" written before a failed execution is raised; none by default.
    void TraceFailureTo(Simba::Support::ILogger* log, const char* className)
    {
        m_failureLog = log;
        m_failureClass = className;
    }
    Simba::Support::ILogger* FailureLog() const { return m_failureLog; }
    const char* FailureClass() const { return m_failureClass; }

private:
    std::string m_text;
    std::vector<CatalogArg> m_args;
    Simba::Support::ILogger* m_failureLog = nullptr;
    const char* m_failureClass = "";
};

// Writes one trace line "Restriction %d, %s" per entry of the map, in tag
// order, under `className` (class and function alike). Nothing without a
// logger.
void TraceRestrictions(Simba::Support::ILogger* log, const char* className,
                       const Simba::DSI::DSIMetadataRestrictions& restrictions);

// Allocates a statement of `di`, prepares the call in the connection's
// commit mode (`autoCommit`: the end of the call's query commits; otherwise
// it stays in the application's transaction, which a commit of its own would
// end behind the application's back), pushes its arguments and executes it
// as the end of its chain. Answers the
// statement, whose result then holds the procedure's rows. A failure raises
// the server's error (Simba::Support::ErrorException) after closing the
// statement; a DRDAException passes through, the statement closed as well.
drda::DRDA_Statement& RunCatalogCall(drda::DRDA_Interface& di, const CatalogCall& call, bool autoCommit);

} // namespace Tavlor
