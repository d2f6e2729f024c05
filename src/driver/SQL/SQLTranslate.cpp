#include "driver/SQL/SQLTranslate.h"

#include "driver/SQL/SqlLexer.h"

#include "kit/support/ErrorException.h"
#include "kit/support/SqlLexing.h"

#include <cstring>

using Simba::Support::DiagState;
using Simba::Support::ErrorException;
using Simba::Support::ODBCEscaper;
using Simba::Support::SkipSqlOpaque;
using Simba::Support::StartsSqlBlockComment;
using Simba::Support::StartsSqlLineComment;
using Simba::Support::simba_wstring;

namespace Tavlor {

const char* const TAVLOR_MSG_RESULT_CALL_NOT_SUPPORTED = "ReturnValueCallNotSupported";
const char* const TAVLOR_MSG_ESCAPE_REPEATS_PARAM = "EscapeRepeatsParameter";
const char* const TAVLOR_MSG_CONVERT_TYPE_NOT_SUPPORTED = "ConvertTypeNotSupported";
const char* const TAVLOR_MSG_ESCAPE_FUNCTION_NOT_SUPPORTED = "EscapeFunctionNotSupported";

namespace {

// The driver's message component. Kept here until the driver's constants
// header provides it.
const simba_int32 TAVLOR_ERROR = 101;

// The catalog name the driver reports for every table ("INCLUDE_CATALOG").
const char* const TAVLORDB_STR = "tavlordb";
const char* const LIMIT_STR = "LIMIT";
const char* const OFFSET_STR = "OFFSET";

// ---------------------------------------------------------------------------
// Look-ahead over UTF-8 SQL text (the LIMIT and catalog rewrites).

bool IsDigitByte(unsigned char c)
{
    return c >= '0' && c <= '9';
}

size_t WordEnd(const std::string& s, size_t i)
{
    while (i < s.size() && IsSqlWordByte(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

size_t SpaceEnd(const std::string& s, size_t i)
{
    while (i < s.size() && IsSqlSpace(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

bool HoldsMarker(const simba_wstring& text)
{
    return DescribeStatement(text.GetAsAnsiString(Simba::Support::ENC_UTF8)).markers > 0;
}

// ---------------------------------------------------------------------------
// Escape replacement helpers.

// Whole-text comparison with an ASCII keyword, ignoring the case of ASCII letters only.
bool NameIs(const simba_wstring& name, const char* keyword)
{
    const std::u16string& s = name.GetUTF16();
    if (s.size() != std::strlen(keyword))
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        char16_t c = s[i];
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
        char16_t k = static_cast<char16_t>(static_cast<unsigned char>(keyword[i]));
        if (k >= u'a' && k <= u'z')
            k = static_cast<char16_t>(k - 32);
        if (c != k)
            return false;
    }
    return true;
}

simba_wstring JoinFrom(const std::vector<simba_wstring>& args, size_t first, const char* separator)
{
    if (first >= args.size())
        return simba_wstring();
    std::vector<simba_wstring> tail(args.begin() + static_cast<std::ptrdiff_t>(first), args.end());
    return simba_wstring::Join(tail, simba_wstring(separator));
}

// name(a1, a2, ...): the function as written, for the server to judge.
simba_wstring PassThrough(const std::vector<simba_wstring>& args)
{
    simba_wstring out = args[0];
    out += simba_wstring("(");
    out += JoinFrom(args, 1, ", ");
    out += simba_wstring(")");
    return out;
}

// A template names an argument more than once: a marker inside it would be
// duplicated and every later parameter renumbered, so such a rewrite is refused.
void RefuseRepeatedMarker(const simba_wstring& function, const simba_wstring& arg)
{
    if (HoldsMarker(arg))
        throw ErrorException(Simba::Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, TAVLOR_ERROR,
                             simba_wstring(TAVLOR_MSG_ESCAPE_REPEATS_PARAM), std::vector<simba_wstring>{function});
}

// The server type for an ODBC type name of {fn CONVERT(value, SQL_type)};
// null for types the server cannot cast to.
const char* ConvertTarget(const simba_wstring& odbcType)
{
    static const struct {
        const char* odbc;
        const char* server;
    } types[] = {
        {"SQL_CHAR", "CHAR(254)"},
        {"SQL_VARCHAR", "VARCHAR(32672)"},
        {"SQL_LONGVARCHAR", "LONG VARCHAR"},
        {"SQL_WCHAR", "CHAR(254)"},
        {"SQL_WVARCHAR", "VARCHAR(32672)"},
        {"SQL_WLONGVARCHAR", "LONG VARCHAR"},
        {"SQL_BINARY", "CHAR(254) FOR BIT DATA"},
        {"SQL_VARBINARY", "VARCHAR(32672) FOR BIT DATA"},
        {"SQL_LONGVARBINARY", "LONG VARCHAR FOR BIT DATA"},
        {"SQL_BIT", "BOOLEAN"},
        {"SQL_TINYINT", "SMALLINT"},
        {"SQL_SMALLINT", "SMALLINT"},
        {"SQL_INTEGER", "INTEGER"},
        {"SQL_BIGINT", "BIGINT"},
        {"SQL_REAL", "REAL"},
        {"SQL_FLOAT", "DOUBLE"},
        {"SQL_DOUBLE", "DOUBLE"},
        // The server's widest decimal: 20 integer digits (every BIGINT fits)
        // and 11 fraction digits, so a fraction is kept rather than cut off.
        {"SQL_DECIMAL", "DECIMAL(31,11)"},
        {"SQL_NUMERIC", "DECIMAL(31,11)"},
        {"SQL_DATE", "DATE"},
        {"SQL_TYPE_DATE", "DATE"},
        {"SQL_TIME", "TIME"},
        {"SQL_TYPE_TIME", "TIME"},
        {"SQL_TIMESTAMP", "TIMESTAMP"},
        {"SQL_TYPE_TIMESTAMP", "TIMESTAMP"},
    };
    for (const auto& t : types) {
        if (NameIs(odbcType, t.odbc))
            return t.server;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------------------
// ODBCReplacer

ODBCReplacer::ODBCReplacer() : m_numParams(0) {}

ODBCReplacer::~ODBCReplacer() {}

simba_wstring ODBCReplacer::operator()(ODBCEscaper::ESC_TYPE in_etype, std::vector<simba_wstring>& args)
{
    // The kit always supplies args[0] for a clause; an empty list is treated as an empty text.
    if (in_etype != ODBCEscaper::ESC_TYPE_PARAM && args.empty())
        args.push_back(simba_wstring());

    switch (in_etype) {
    case ODBCEscaper::ESC_TYPE_PARAM:
        return simba_wstring("?");
    case ODBCEscaper::ESC_TYPE_DATE:
        return simba_wstring("DATE (") + args[0] + simba_wstring(")");
    case ODBCEscaper::ESC_TYPE_ESCAPE:
        return simba_wstring("ESCAPE (") + args[0] + simba_wstring(")");
    case ODBCEscaper::ESC_TYPE_TIME:
        return simba_wstring("TIME (") + args[0] + simba_wstring(")");
    case ODBCEscaper::ESC_TYPE_TIMESTAMP:
        return simba_wstring("TIMESTAMP (") + args[0] + simba_wstring(")");
    case ODBCEscaper::ESC_TYPE_OUTERJOIN:
        return simba_wstring("(") + simba_wstring::Join(args, simba_wstring(" ")) + simba_wstring(")");
    case ODBCEscaper::ESC_TYPE_CALL:
        return simba_wstring("CALL ") + PassThrough(args);
    case ODBCEscaper::ESC_TYPE_RESULT:
        // "CALL f(...)" without the return marker would shift every bound
        // parameter by one and feed the return buffer into f's first input.
        throw ErrorException(Simba::Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, TAVLOR_ERROR,
                             simba_wstring(TAVLOR_MSG_RESULT_CALL_NOT_SUPPORTED));
    case ODBCEscaper::ESC_TYPE_FN:
        return ReplaceFunction(args);
    case ODBCEscaper::ESC_TYPE_GUID:
    case ODBCEscaper::ESC_TYPE_INTERVAL:
        // No translation: the server rejects the text with a syntax error.
        return simba_wstring("TODO: ") + simba_wstring(ODBCEscaper::type_name[in_etype]);
    case ODBCEscaper::ESC_TYPE_UNKNOWN:
    default:
        return simba_wstring("TODO: ") + simba_wstring(ODBCEscaper::type_name[ODBCEscaper::ESC_TYPE_UNKNOWN]);
    }
}

simba_wstring ODBCReplacer::ReplaceFunction(std::vector<simba_wstring>& args)
{
    const simba_wstring& name = args[0];
    const size_t count = args.size(); // the name included

    // ODBC's CHAR(code) has a namesake in the server that turns a number into
    // its digits: passed through, {fn CHAR(65)} would give '65' where the
    // application asked for 'A'. Any other function the driver does not
    // rewrite passes through, and the server judges it.
    if (NameIs(name, "CHAR"))
        throw ErrorException(Simba::Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, TAVLOR_ERROR,
                             simba_wstring(TAVLOR_MSG_ESCAPE_FUNCTION_NOT_SUPPORTED),
                             std::vector<simba_wstring>{simba_wstring("CHAR")});

    if (NameIs(name, "BIT_LENGTH")) {
        // Eight times the octet length, which LENGTH gives exactly for binary and ASCII text.
        if (count == 2)
            return simba_wstring("(8 * LENGTH(") + args[1] + simba_wstring("))");
        return PassThrough(args);
    }
    if (NameIs(name, "CHAR_LENGTH") || NameIs(name, "CHARACTER_LENGTH") || NameIs(name, "OCTET_LENGTH")) {
        // OCTET_LENGTH counts characters: exact for binary values and ASCII text.
        args[0] = simba_wstring("LENGTH");
        return PassThrough(args);
    }
    if (NameIs(name, "CONCAT")) {
        if (count >= 3)
            return simba_wstring("(") + JoinFrom(args, 1, " || ") + simba_wstring(")");
        return PassThrough(args);
    }
    if (NameIs(name, "CONVERT")) {
        if (count != 3)
            return PassThrough(args);
        simba_wstring type = args[2];
        type.Trim();
        const char* target = ConvertTarget(type);
        if (!target)
            throw ErrorException(Simba::Support::DIAG_OPTIONAL_FEATURE_NOT_IMPLD, TAVLOR_ERROR,
                                 simba_wstring(TAVLOR_MSG_CONVERT_TYPE_NOT_SUPPORTED), std::vector<simba_wstring>{type});
        return simba_wstring("CAST(") + args[1] + simba_wstring(" AS ") + simba_wstring(target) + simba_wstring(")");
    }

    // Niladic functions; with arguments they pass through, so that no argument
    // (and no marker in it) is dropped.
    static const struct {
        const char* odbc;
        const char* server;
    } constants[] = {
        {"CURDATE", "CURRENT_DATE"},       {"CURRENT_DATE", "CURRENT_DATE"},
        {"CURRENT_TIME", "CURRENT_TIME"},  {"CURRENT_TIMESTAMP", "CURRENT_TIMESTAMP"},
        {"CURTIME", "CURRENT_TIME"},       {"USER", "CURRENT_USER"},
    };
    for (const auto& c : constants) {
        if (NameIs(name, c.odbc))
            return count == 1 ? simba_wstring(c.server) : PassThrough(args);
    }

    if (NameIs(name, "DAYOFMONTH")) {
        if (count == 2)
            return simba_wstring("DAY(") + args[1] + simba_wstring(")");
        return PassThrough(args);
    }
    if (NameIs(name, "INSERT")) {
        if (count != 5)
            return PassThrough(args);
        const simba_wstring &a1 = args[1], &a2 = args[2], &a3 = args[3], &a4 = args[4];
        RefuseRepeatedMarker(name, a1);
        RefuseRepeatedMarker(name, a2);
        return simba_wstring("SUBSTR(") + a1 + simba_wstring(",1,") + a2 + simba_wstring("-1) || ") + a4 +
               simba_wstring(" || SUBSTR(") + a1 + simba_wstring(", (") + a2 + simba_wstring(" + ") + a3 +
               simba_wstring("))");
    }
    if (NameIs(name, "LENGTH")) {
        // ODBC's LENGTH leaves trailing blanks out; the server's counts them.
        if (count == 2)
            return simba_wstring("LENGTH(RTRIM(") + args[1] + simba_wstring("))");
        return PassThrough(args);
    }
    if (NameIs(name, "LEFT")) {
        if (count != 3)
            return PassThrough(args);
        const simba_wstring &a1 = args[1], &a2 = args[2];
        // SUBSTR fails when the count exceeds the length; LEFT gives the whole
        // text then. The clamp names both arguments twice, so with a marker in
        // either the plain form is used.
        if (HoldsMarker(a1) || HoldsMarker(a2))
            return simba_wstring("SUBSTR(") + a1 + simba_wstring(", 1, ") + a2 + simba_wstring(")");
        return simba_wstring("SUBSTR(") + a1 + simba_wstring(", 1, CASE WHEN (") + a2 + simba_wstring(") > LENGTH(") +
               a1 + simba_wstring(") THEN LENGTH(") + a1 + simba_wstring(") ELSE (") + a2 + simba_wstring(") END)");
    }
    if (NameIs(name, "POWER")) {
        args[0] = simba_wstring("POW");
        return PassThrough(args);
    }
    if (NameIs(name, "RIGHT")) {
        if (count != 3)
            return PassThrough(args);
        const simba_wstring &a1 = args[1], &a2 = args[2];
        RefuseRepeatedMarker(name, a1); // every form needs the text and its length
        if (HoldsMarker(a2))
            return simba_wstring("SUBSTR(") + a1 + simba_wstring(", LENGTH(") + a1 + simba_wstring(") - (") + a2 +
                   simba_wstring(") + 1)");
        return simba_wstring("SUBSTR(") + a1 + simba_wstring(", CASE WHEN (") + a2 + simba_wstring(") > LENGTH(") + a1 +
               simba_wstring(") THEN 1 ELSE LENGTH(") + a1 + simba_wstring(") - (") + a2 + simba_wstring(") + 1 END)");
    }
    if (NameIs(name, "SUBSTRING")) {
        if (count == 3)
            return simba_wstring("SUBSTR(") + args[1] + simba_wstring(",") + args[2] + simba_wstring(")");
        if (count == 4)
            return simba_wstring("SUBSTR(") + args[1] + simba_wstring(",") + args[2] + simba_wstring(", ") + args[3] +
                   simba_wstring(")");
        return PassThrough(args);
    }
    if (NameIs(name, "TIMESTAMPADD") || NameIs(name, "TIMESTAMPDIFF")) {
        // The server knows these only inside the escape clause: keep it.
        return simba_wstring("{fn ") + PassThrough(args) + simba_wstring("}");
    }
    return PassThrough(args);
}

// ---------------------------------------------------------------------------
// SQLPreprocess

namespace {

// A count may be followed only by the end, white space, ";", ")" or a comment.
bool EndsCount(const std::string& s, size_t p)
{
    return p >= s.size() || IsSqlSpace(static_cast<unsigned char>(s[p])) || s[p] == ';' || s[p] == ')' ||
           StartsSqlLineComment(s, p) || StartsSqlBlockComment(s, p);
}

// Reads "<white space><digits>" at `p`: the digits' range, or false.
bool ReadCount(const std::string& s, size_t p, size_t& digits, size_t& end)
{
    if (p >= s.size() || !IsSqlSpace(static_cast<unsigned char>(s[p])))
        return false;
    p = SpaceEnd(s, p);
    size_t d = p;
    while (p < s.size() && IsDigitByte(static_cast<unsigned char>(s[p])))
        ++p;
    if (p == d || !EndsCount(s, p))
        return false;
    digits = d;
    end = p;
    return true;
}

// The word LIMIT ends at `p`. When "<ws> n" follows, optionally with
// "<ws> OFFSET <ws> m", appends the server's limit clause to `out` and gives
// the index behind the last count. Anything else (LIMIT used as a name, a
// marker, a sign, an expression) is left as written.
bool RewriteLimit(const std::string& s, size_t p, std::string& out, size_t& next)
{
    size_t d, e;
    if (!ReadCount(s, p, d, e))
        return false;
    std::string clause = "{LIMIT ";
    clause.append(s, d, e - d);
    next = e;

    size_t w = SpaceEnd(s, e);
    if (w > e && w < s.size()) {
        size_t we = WordEnd(s, w);
        if (ci_compare(s.substr(w, we - w), OFFSET_STR)) {
            size_t d2, e2;
            if (!ReadCount(s, we, d2, e2))
                return false;
            clause += " OFFSET ";
            clause.append(s, d2, e2 - d2);
            next = e2;
        }
    }
    clause += "}";
    out += clause;
    return true;
}

// One part of a name at `p` (a word or a delimited identifier): the index behind it, or `p`.
size_t NamePartEnd(const std::string& s, size_t p)
{
    if (p >= s.size())
        return p;
    if (s[p] == '"') {
        size_t k = SkipSqlOpaque(s, p);
        return (k > p + 1 && s[k - 1] == '"') ? k : p;
    }
    return WordEnd(s, p);
}

// The word TAVLORDB stands at [b, e): true when it is the catalog part of a
// name of three or more parts ("tavlordb.schema.table").
bool IsCatalogQualifier(const std::string& s, size_t b, size_t e)
{
    if (b > 0 && s[b - 1] == '.')
        return false;
    if (e >= s.size() || s[e] != '.')
        return false;
    size_t schemaEnd = NamePartEnd(s, e + 1);
    if (schemaEnd == e + 1 || schemaEnd >= s.size() || s[schemaEnd] != '.')
        return false;
    return NamePartEnd(s, schemaEnd + 1) != schemaEnd + 1;
}

void AppendUpper(std::string& out, const std::string& s, size_t b, size_t e)
{
    for (size_t i = b; i < e; ++i) {
        char c = s[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
        out += c;
    }
}

} // namespace

SQLPreprocess::SQLPreprocess(const simba_wstring& in_wsql, bool in_filter, bool in_stripCatalog) : __idx(0)
{
    // A text without "{" holds no escape clause (markers stay "?"), so the
    // escape reader is spared.
    const std::u16string& wide = in_wsql.GetUTF16();
    if (in_filter && wide.find(u'{') != std::u16string::npos) {
        ODBCEscaper esc;
        ODBCReplacer odbcReplacer;
        split(esc.Apply(odbcReplacer, in_wsql).GetAsAnsiString(Simba::Support::ENC_UTF8), true, in_stripCatalog);
    } else {
        split(in_wsql.GetAsAnsiString(Simba::Support::ENC_UTF8), in_filter, in_filter && in_stripCatalog);
    }
}

void SQLPreprocess::split(const std::string& s, bool in_filter, bool in_stripCatalog)
{
    std::string stmt;
    stmt.reserve(s.size());
    StatementFactsBuilder facts;
    bool hasContent = false; // anything but white space and comments
    size_t depth = 0;        // open braces, outside which LIMIT is rewritten

    auto endStatement = [&]() {
        if (hasContent)
            __statements.push_back(SqlStatement{stmt, facts.Facts()});
        stmt.clear();
        facts.Reset();
        hasContent = false;
    };

    SqlLexer lexer(s);
    SqlToken t;
    while (lexer.Next(t)) {
        const size_t len = t.end - t.begin;
        switch (t.kind) {
        case SqlTokenKind::Semicolon:
            endStatement();
            break;
        case SqlTokenKind::Space:
        case SqlTokenKind::Comment:
            // Comments are copied byte for byte.
            stmt.append(s, t.begin, len);
            break;
        case SqlTokenKind::QuotedName:
            hasContent = true;
            // The catalog qualifier also as a delimited identifier: applications
            // quote the catalog name SQLTables reports ("tavlordb"."S"."T").
            if (in_stripCatalog && len == 10 && s.compare(t.begin + 1, 8, TAVLORDB_STR) == 0 &&
                IsCatalogQualifier(s, t.begin, t.end)) {
                lexer.Seek(t.end + 1); // the qualifier and its "."
                break;
            }
            stmt.append(s, t.begin, len);
            break;
        case SqlTokenKind::Literal:
            hasContent = true;
            stmt.append(s, t.begin, len);
            break;
        case SqlTokenKind::Marker:
            hasContent = true;
            facts.Marker();
            stmt += '?';
            break;
        case SqlTokenKind::Word:
            hasContent = true;
            if (in_filter) {
                if (depth == 0 && len == 5 && ci_compare(s.substr(t.begin, 5), LIMIT_STR)) {
                    size_t next;
                    const size_t at = stmt.size();
                    if (RewriteLimit(s, t.end, stmt, next)) {
                        facts.Word(LIMIT_STR, 5, at + 1); // behind the "{"
                        lexer.Seek(next);
                        break;
                    }
                }
                if (in_stripCatalog && len == 8 && ci_compare(s.substr(t.begin, 8), TAVLORDB_STR) &&
                    IsCatalogQualifier(s, t.begin, t.end)) {
                    lexer.Seek(t.end + 1); // the qualifier and its "."
                    break;
                }
            }
            facts.Word(s.data() + t.begin, len, stmt.size());
            AppendUpper(stmt, s, t.begin, t.end);
            break;
        case SqlTokenKind::Other: {
            hasContent = true;
            const char c = s[t.begin];
            if (in_filter) {
                if (c == '{')
                    ++depth;
                else if (c == '}' && depth > 0)
                    --depth;
            }
            stmt += c;
            break;
        }
        }
    }
    endStatement();
}

bool SQLPreprocess::GetNextStatement(simba_wstring& out_statement)
{
    if (__idx < 0 || static_cast<size_t>(__idx) >= __statements.size())
        return false;
    const std::string& s = __statements[static_cast<size_t>(__idx)].text;
    out_statement = simba_wstring(s.data(), static_cast<simba_int32>(s.size()), Simba::Support::ENC_UTF8);
    ++__idx;
    return true;
}

simba_wstring SQLPreprocess::GetNativeSQL() const
{
    std::string joined;
    for (size_t i = 0; i < __statements.size(); ++i) {
        if (i)
            joined += ';';
        joined += __statements[i].text;
    }
    return simba_wstring(joined.data(), static_cast<simba_int32>(joined.size()), Simba::Support::ENC_UTF8);
}

bool ci_compare(const std::string& str1, const std::string& str2)
{
    if (str1.size() != str2.size())
        return false;
    for (size_t i = 0; i < str1.size(); ++i) {
        unsigned char a = static_cast<unsigned char>(str1[i]);
        unsigned char b = static_cast<unsigned char>(str2[i]);
        if (a >= 'A' && a <= 'Z')
            a = static_cast<unsigned char>(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = static_cast<unsigned char>(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

} // namespace Tavlor
