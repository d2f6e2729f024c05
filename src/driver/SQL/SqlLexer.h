// The driver's SQL lexer: reads SQL text (UTF-8) token by token, and gathers
// from the tokens of one statement the facts the DRDA statement acts on
// (drda::StatementFacts). Every reader of SQL text in the driver goes through
// it: the preprocessor that splits and rewrites an application's text, the
// escape replacer's check for markers, and the texts the driver writes itself.
//
// Where a literal, a delimited identifier or a comment ends follows the
// server's grammar (kit/support/SqlLexing.h, shared with the kit's escape
// reader): '...' and "..." with a doubled quote standing for one, "--" to the
// end of the line (a line feed, a carriage return, or both), "/* */" nested.
// Each runs to the end of the text when it is never closed.
#pragma once

#include "drdalib/dstatement.h"
#include "kit/support/SqlLexing.h"

#include <cstddef>
#include <string>

namespace Tavlor {

// White space between tokens, and a byte of a word (kit/support/SqlLexing.h).
inline bool IsSqlSpace(unsigned char c)
{
    return Simba::Support::IsSqlSpace(c);
}

inline bool IsSqlWordByte(unsigned char c)
{
    return Simba::Support::IsSqlWordChar(c);
}

enum class SqlTokenKind {
    Space,      // a run of white space
    Word,       // a run of ASCII letters and digits, "_" and bytes of multi-byte characters
    Literal,    // a string literal '...'
    QuotedName, // a delimited identifier "..."
    Comment,    // "--" through the end of its line, or a "/* */" comment
    Marker,     // "?"
    Semicolon,  // ";"
    Other,      // any other single byte
};

struct SqlToken {
    SqlTokenKind kind;
    size_t begin; // index of the first byte
    size_t end;   // index behind the last byte
};

class SqlLexer {
public:
    // `text` must outlive the lexer.
    explicit SqlLexer(const std::string& text) : m_text(text), m_pos(0) {}

    // The token at the current position, and moves behind it; false at the
    // end of the text.
    bool Next(SqlToken& out_token);
    // Goes on from `pos` (behind text the caller has read ahead itself).
    void Seek(size_t pos) { m_pos = pos; }

private:
    const std::string& m_text;
    size_t m_pos;
};

// Collects the facts of one statement from its tokens in text order, each
// given at its index in the statement's text (which may differ from the
// source's when the preprocessor rewrites it).
class StatementFactsBuilder {
public:
    void Word(const char* word, size_t length, size_t at);
    void Marker() { ++m_facts.markers; }
    drda::StatementFacts Facts() const;
    void Reset() { *this = StatementFactsBuilder(); }

private:
    drda::StatementFacts m_facts;
    bool m_sawWord = false;    // the first word has been seen
    bool m_changeVerb = false; // it is UPDATE or DELETE
    int m_whereCurrentOf = 0;  // how many words of WHERE CURRENT OF just went by
    bool m_positioned = false; // WHERE CURRENT OF went by
};

// The facts of one statement text, lexed whole (no splitting, no rewriting).
drda::StatementFacts DescribeStatement(const std::string& in_statement);

} // namespace Tavlor
