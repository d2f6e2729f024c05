/*
 * Implements the lexer's token step and the gathering of statement facts. Next looks at the byte
 * at the current position: SkipSqlOpaque finds where a literal, delimited identifier or comment
 * ends, and otherwise the token is a run of spaces, a run of word bytes, or one single byte.
 * StatementFactsBuilder is fed words and markers in text order. It records where the first letter
 * falls and whether an UPDATE or DELETE carries WHERE CURRENT OF. DescribeStatement runs both over
 * one whole text.
 */
#include "driver/SQL/SqlLexer.h"

#include "kit/support/SqlLexing.h"

namespace Tavlor {

namespace {

bool IsLetter(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The word equals the upper-case ASCII keyword `kw`, in any case.
bool WordIs(const char* word, size_t length, const char* kw)
{
    size_t i = 0;
    // The loop stops at the end of either text, so the final check needs both to end together:
    // "UPDATES" against "UPDATE" stops at i 6 with length 7 and fails.
    for (; i < length && kw[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(word[i]);
        if (c >= 'a' && c <= 'z')
            c = static_cast<unsigned char>(c - 32);
        if (c != static_cast<unsigned char>(kw[i]))
            return false;
    }
    return i == length && kw[i] == '\0';
}

} // namespace

bool SqlLexer::Next(SqlToken& out)
{
    const std::string& s = m_text;
    const size_t n = s.size();
    if (m_pos >= n)
        return false;
    const size_t b = m_pos;
    const unsigned char c = static_cast<unsigned char>(s[b]);
    size_t e = Simba::Support::SkipSqlOpaque(s, b);
    SqlTokenKind kind;
    if (e != b) {
        kind = c == '\'' ? SqlTokenKind::Literal : c == '"' ? SqlTokenKind::QuotedName : SqlTokenKind::Comment;
    } else if (IsSqlSpace(c)) {
        e = b + 1;
        while (e < n && IsSqlSpace(static_cast<unsigned char>(s[e])))
            ++e;
        kind = SqlTokenKind::Space;
    } else if (IsSqlWordByte(c)) {
        e = b + 1;
        while (e < n && IsSqlWordByte(static_cast<unsigned char>(s[e])))
            ++e;
        kind = SqlTokenKind::Word;
    } else {
        e = b + 1;
        // "?" and ";" are always single-byte tokens.
        kind = c == '?' ? SqlTokenKind::Marker : c == ';' ? SqlTokenKind::Semicolon : SqlTokenKind::Other;
    }
    out.kind = kind;
    out.begin = b;
    out.end = e;
    m_pos = e;
    return true;
}

void StatementFactsBuilder::Word(const char* word, size_t length, size_t at)
{
    // verbAt is the statement index of the first letter in the first word that holds one. For
    // example, the word "1_x" at index 5 gives 7. Digits-only words do not set it, yet they still
    // count as the first word below.
    if (m_facts.verbAt == drda::StatementFacts::NO_VERB) {
        for (size_t i = 0; i < length; ++i) {
            if (IsLetter(static_cast<unsigned char>(word[i]))) {
                m_facts.verbAt = at + i;
                break;
            }
        }
    }
    if (!m_sawWord) {
        m_sawWord = true;
        m_changeVerb = WordIs(word, length, "UPDATE") || WordIs(word, length, "DELETE");
        return;
    }
    if (!m_changeVerb || m_positioned)
        return;
    // Three-state walk over consecutive words: WHERE gives 1, CURRENT after it gives 2, and OF
    // after that marks the statement positioned. Any other word resets it to 0. Only words reach
    // here, so spaces and comments between them do not break the sequence.
    if (m_whereCurrentOf == 1 && WordIs(word, length, "CURRENT"))
        m_whereCurrentOf = 2;
    else if (m_whereCurrentOf == 2 && WordIs(word, length, "OF"))
        m_positioned = true;
    else
        m_whereCurrentOf = WordIs(word, length, "WHERE") ? 1 : 0;
}

drda::StatementFacts StatementFactsBuilder::Facts() const
{
    drda::StatementFacts f = m_facts;
    // A searched change is an UPDATE or DELETE whose words never went through WHERE CURRENT OF.
    f.searchedChange = m_changeVerb && !m_positioned;
    return f;
}

drda::StatementFacts DescribeStatement(const std::string& in_statement)
{
    StatementFactsBuilder facts;
    SqlLexer lexer(in_statement);
    SqlToken t;
    while (lexer.Next(t)) {
        // The statement is lexed unchanged, so token offsets are already statement indexes.
        if (t.kind == SqlTokenKind::Word)
            facts.Word(in_statement.data() + t.begin, t.end - t.begin, t.begin);
        else if (t.kind == SqlTokenKind::Marker)
            facts.Marker();
    }
    return facts.Facts();
}

} // namespace Tavlor
