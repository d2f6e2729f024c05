// SQL translation: the driver's replacer for ODBC escape clauses, and the
// preprocessor that turns an application's SQL text into the statements the
// server runs.
#pragma once

#include "drdalib/dstatement.h"
#include "kit/support/ODBCEscaper.h"
#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <string>
#include <vector>

namespace Tavlor {

// Message keys of the errors raised by the SQL translation (component 101).
// "{?= call ...}": the return value of a procedure call is not supported.
extern const char* const TAVLOR_MSG_RESULT_CALL_NOT_SUPPORTED;     // "ReturnValueCallNotSupported"
// A function whose rewrite would repeat a parameter marker (%1: the function).
extern const char* const TAVLOR_MSG_ESCAPE_REPEATS_PARAM;          // "EscapeRepeatsParameter"
// {fn CONVERT(x, type)} with a type the server cannot cast to (%1: the type).
extern const char* const TAVLOR_MSG_CONVERT_TYPE_NOT_SUPPORTED;    // "ConvertTypeNotSupported"
// {fn f(...)} with one of ODBC's scalar functions the driver does not offer (%1: the function).
extern const char* const TAVLOR_MSG_ESCAPE_FUNCTION_NOT_SUPPORTED; // "EscapeFunctionNotSupported"

// Turns each ODBC escape clause into the server's dialect: typed date and time
// literals, parenthesised outer joins, CALL statements and the server's own
// scalar functions. Markers stay "?". A clause it cannot translate safely
// either passes through as "name(args)" for the server to judge or raises
// Simba::Support::ErrorException; it never drops or repeats a parameter
// marker, which would silently renumber the application's parameters.
class ODBCReplacer : public Simba::Support::ODBCEscaper::IReplacer {
public:
    ODBCReplacer();
    virtual ~ODBCReplacer();

    virtual Simba::Support::simba_wstring operator()(Simba::Support::ODBCEscaper::ESC_TYPE in_etype,
                                                     std::vector<Simba::Support::simba_wstring>& args) override;

    simba_uint16 GetNumParams() { return m_numParams; }

private:
    Simba::Support::simba_wstring ReplaceFunction(std::vector<Simba::Support::simba_wstring>& args);

    simba_uint16 m_numParams;
};

// One statement of a preprocessed text: its text (UTF-8) and what the lexer
// found in it, read in the same pass.
struct SqlStatement {
    std::string text;
    drda::StatementFacts facts;
};

// Splits an SQL text into statements at ";" (outside literals, delimited
// identifiers and comments), upper-cases the ASCII letters of every word that
// is not quoted, and copies literals, delimited identifiers and comments
// byte for byte; the text is read once, by the driver's lexer (SqlLexer.h),
// which also gives each statement its facts.
//
// With `in_filter` set (the native-SQL pass) it first rewrites the ODBC escape
// clauses through ODBCReplacer, then turns "LIMIT n" and "LIMIT n OFFSET m"
// (unsigned integers behind white space, outside braces) into the server's
// limit clause "{LIMIT n}" / "{LIMIT n OFFSET m}"; any other use of the word
// LIMIT stays as written. With `in_stripCatalog` set too, the catalog
// qualifier "tavlordb." is removed from names of three or more parts
// ("tavlordb.app.t" -> "APP.T"); a two-part name keeps it.
//
// Pieces holding only white space and comments are no statements: "a;;b"
// gives two statements and "select 1; -- done" one.
//
// Escape rewriting may raise Simba::Support::ErrorException (see ODBCReplacer);
// nothing else here raises.
class SQLPreprocess {
public:
    SQLPreprocess(const Simba::Support::simba_wstring& in_wsql, bool in_filter, bool in_stripCatalog);

    // The next statement in text order; false once every statement has been handed out.
    bool GetNextStatement(Simba::Support::simba_wstring& out_statement);

    // Number of statements found.
    size_t GetStatementCount() const { return __statements.size(); }

    // The statements joined with ";": the native text of the whole input.
    Simba::Support::simba_wstring GetNativeSQL() const;

    // The statements with their facts.
    const std::vector<SqlStatement>& GetStatements() const { return __statements; }
    // Hands the statements over; the preprocessor holds none afterwards.
    std::vector<SqlStatement> TakeStatements() { return std::move(__statements); }

private:
    void split(const std::string& in_sql, bool in_filter, bool in_stripCatalog);

    simba_int32 __idx;
    std::vector<SqlStatement> __statements;
};

// True when both texts have the same length and equal bytes, ignoring the case
// of ASCII letters.
bool ci_compare(const std::string& str1, const std::string& str2);

} // namespace Tavlor
