/*
 * Builds and runs the server's catalog procedure calls. Helpers read the kit's metadata
 * restrictions as text or as a 16-bit number, remove pattern escapes and tidy table-type lists.
 * MatchesEscapedPattern tests a name against an escaped LIKE pattern, one UTF-8 character at a
 * time. CatalogCall collects the arguments in call order. RunCatalogCall prepares the call's text
 * on a newly allocated DRDA statement, checks the parameter count and text lengths, binds the
 * arguments that are not null and executes it. It returns the statement still open for its result
 * and closes the statement if anything throws first.
 */
#include "driver/DataEngine/Metadata/CatalogCall.h"

#include "drdalib/dconnection.h"
#include "drdalib/dstatement.h"
#include "driver/Core/SettingKeys.h"
#include "driver/DataEngine/ServerError.h"
#include "driver/SQL/SqlLexer.h"
#include "kit/support/ErrorException.h"
#include "kit/support/NumberConverter.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

using namespace Simba::Support;
using namespace Simba::DSI;

namespace Tavlor {

const char* const CATALOG_OPTIONS_ODBC = "DATATYPE='ODBC';ODBCVER=3";
const char* const CATALOG_OPTIONS_SCHEMAS = "GETSCHEMAS=1;DATATYPE='ODBC';ODBCVER=3";
const char* const CATALOG_OPTIONS_EXPORTED = "DATATYPE='ODBC';ODBCVER=3;EXPORTEDKEY=1";
const char* const CATALOG_OPTIONS_IMPORTED = "DATATYPE='ODBC';ODBCVER=3;IMPORTEDKEY=1";
const char* const CATALOG_OPTIONS_JDBC = "DATATYPE='JDBC'";

// An absent tag gives an empty string, the same as an empty value; AsksForEmptyName is the one
// that tells the two apart.
std::string RestrictionText(const DSIMetadataRestrictions& restrictions, DSIOutputMetadataColumnTag tag)
{
    auto it = restrictions.find(tag);
    if (it == restrictions.end())
        return std::string();
    return it->second.GetAsAnsiString(simba_wstring::s_appCharEncoding);
}

// Skips leading white space, takes an optional sign and reads digits up to the first non-digit, so
// no digits gives 0. For example, "-1" becomes 0xFFFFFFFF, whose low 16 bits give -1, and "70000"
// gives 4464.
simba_int16 RestrictionNumber(const DSIMetadataRestrictions& restrictions, DSIOutputMetadataColumnTag tag)
{
    const std::string text = RestrictionText(restrictions, tag);
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // Accumulated modulo 2^32: only the low 16 bits are sent, and those of a
    // value beyond any integer type are as good as any.
    unsigned long value = 0;
    // The mask keeps the value within 32 bits even where unsigned long is wider.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = (value * 10u + static_cast<unsigned long>(text[i] - '0')) & 0xFFFFFFFFu;
    if (negative)
        value = (0u - value) & 0xFFFFFFFFu;
    return static_cast<simba_int16>(static_cast<uint16_t>(value & 0xFFFFu));
}

// A backslash makes the next character literal: "A\_B" becomes "A_B", and a backslash at the very
// end is dropped.
std::string UnescapePattern(const std::string& pattern)
{
    std::string out;
    out.reserve(pattern.size());
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\') {
            if (++i < pattern.size())
                out += pattern[i];
            continue;
        }
        out += pattern[i];
    }
    return out;
}

// Splits at commas outside quotes, trims spaces and tabs from each item and keeps the quotes. For
// example, " 'TABLE' , VIEW " becomes "'TABLE',VIEW", and empty items remain as empty slots
// between commas. An unclosed quote keeps every later comma inside its item.
std::string TrimTableTypeList(const std::string& list)
{
    std::vector<std::string> items(1);
    char quote = 0;
    for (char c : list) {
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            items.emplace_back();
            continue;
        }
        items.back() += c;
    }
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& item = items[i];
        const size_t first = item.find_first_not_of(" \t");
        const size_t last = item.find_last_not_of(" \t");
        if (i)
            out += ',';
        if (first != std::string::npos)
            out += item.substr(first, last - first + 1);
    }
    return out;
}

namespace {

// Length of the UTF-8 character starting at s[i] (1 for a stray byte).
size_t CharLength(const std::string& s, size_t i)
{
    size_t n = 1;
    while (i + n < s.size() && (static_cast<unsigned char>(s[i + n]) & 0xC0) == 0x80)
        ++n;
    return n;
}

// Walks the pattern and the name together. '_' consumes one UTF-8 character of the name, and a
// backslash makes the next pattern character literal. The pattern "T\_%" matches "T_1" but not
// "TA1".
bool Match(const std::string& p, size_t pi, const std::string& s, size_t si)
{
    while (pi < p.size()) {
        const char c = p[pi];
        if (c == '%') {
            // A run of '%' counts as one. A trailing run matches any rest; otherwise each
            // character boundary of the name, including its end, is tried recursively.
            while (pi < p.size() && p[pi] == '%')
                ++pi;
            if (pi == p.size())
                return true;
            for (size_t k = si; k <= s.size(); k += (k < s.size() ? CharLength(s, k) : 1))
                if (Match(p, pi, s, k))
                    return true;
            return false;
        }
        if (si >= s.size())
            return false;
        if (c == '_') {
            ++pi;
            si += CharLength(s, si);
            continue;
        }
        // A backslash that is the last pattern byte is compared as itself.
        if (c == '\\' && pi + 1 < p.size())
            ++pi;
        const size_t n = CharLength(p, pi);
        if (p.compare(pi, n, s, si, n) != 0)
            return false;
        pi += n;
        si += n;
    }
    // The match holds only when the whole name has been consumed.
    return si == s.size();
}

} // namespace

bool MatchesEscapedPattern(const std::string& pattern, const std::string& name)
{
    return Match(pattern, 0, name, 0);
}

CatalogCall& CatalogCall::Catalog()
{
    // The driver's catalog name is never sent as null.
    m_args.push_back(CatalogArg{false, TAVLOR_CATALOG.GetAsUTF8()});
    return *this;
}

CatalogCall& CatalogCall::Text(const std::string& text)
{
    // An empty text becomes a null argument, which RunCatalogCall leaves unbound.
    m_args.push_back(CatalogArg{text.empty(), text});
    return *this;
}

std::string NameText(const DSIMetadataRestrictions& restrictions, const NameArg& name)
{
    // The primary tag is used when present, otherwise the fallback tag.
    return RestrictionText(restrictions, restrictions.count(name.tag) ? name.tag : name.fallback);
}

// True when any name not marked emptyIsAbsent has a restriction that is present but empty, looked
// up by its tag and then by its fallback.
bool AsksForEmptyName(const DSIMetadataRestrictions& restrictions, const NameArg* names, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (names[i].emptyIsAbsent)
            continue;
        auto it = restrictions.find(names[i].tag);
        if (it == restrictions.end())
            it = restrictions.find(names[i].fallback);
        if (it != restrictions.end() && it->second.IsEmpty())
            return true;
    }
    return false;
}

CatalogCall& CatalogCall::Name(const DSIMetadataRestrictions& restrictions, const NameArg& name)
{
    const std::string text = NameText(restrictions, name);
    // Ordinary names are sent as given; the other names have their backslash escapes removed
    // first. An empty result is sent as null either way.
    return Text(name.match == NameMatch::Ordinary ? text : UnescapePattern(text));
}

CatalogCall& CatalogCall::SmallInt(simba_int16 value)
{
    // The two bytes are in host order, and a zero is still sent as a value, not as null.
    std::string bytes(sizeof value, '\0');
    std::memcpy(&bytes[0], &value, sizeof value);
    m_args.push_back(CatalogArg{false, bytes});
    return *this;
}

CatalogCall& CatalogCall::Options(const char* options)
{
    m_args.push_back(CatalogArg{false, options});
    return *this;
}

// The class name fills both the class and function fields of each trace line.
void TraceRestrictions(ILogger* log, const char* className, const DSIMetadataRestrictions& restrictions)
{
    if (!log)
        return;
    for (const auto& entry : restrictions) {
        const std::string text = entry.second.GetAsAnsiString(simba_wstring::s_appCharEncoding);
        log->LogTrace("Tavlor", className, className, "Restriction %d, %s", static_cast<int>(entry.first),
                      text.c_str());
    }
}

namespace {

// Closes the statement unless released: a failed construction leaves no
// statement behind.
class StatementGuard {
public:
    explicit StatementGuard(drda::DRDA_Statement& stmt) : m_stmt(&stmt) {}
    ~StatementGuard()
    {
        if (m_stmt)
            m_stmt->close();
    }
    // After Release, the caller owns the statement and must close it.
    drda::DRDA_Statement& Release()
    {
        drda::DRDA_Statement& s = *m_stmt;
        m_stmt = nullptr;
        return s;
    }

private:
    drda::DRDA_Statement* m_stmt;
};

} // namespace

namespace {

// The number of characters of UTF-8 text.
size_t CharCount(const std::string& utf8)
{
    size_t n = 0;
    // Counts every byte that is not a UTF-8 continuation byte, so a stray byte counts as one
    // character.
    for (unsigned char c : utf8)
        n += (c & 0xC0) != 0x80;
    return n;
}

// Refuses a text argument longer than its parameter. The server would
// refuse it too (22001), but before the procedure runs, and it keeps that
// failed call's half-built context: the next procedure that runs SQL of its
// own on the connection fails with a NullPointerException (38000), and so
// does every DROP SCHEMA of the session. No name that long exists, so
// nothing is lost by not asking.
void RequireArgumentsFit(drda::DRDA_Statement& stmt, const std::vector<CatalogArg>& args)
{
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].isNull)
            continue;
        const drda::DRDA_Parameter& p = stmt.getParam(static_cast<int>(i));
        // The lowest bit of the type is cleared before it is compared with the text types. Lengths
        // are compared in characters, and a length of 0 or less skips the check.
        const int type = p.__type & ~1;
        const bool text = type == 448 || type == 452 || type == 456;
        if (text && p.__length > 0 && CharCount(args[i].bytes) > p.__length)
            throw ErrorException(DIAG_INVALID_STR_OR_BUF_LEN, TAVLOR_ERROR, simba_wstring(L"CatalogArgumentTooLong"),
                                 {simba_wstring(args[i].bytes),
                                  NumberConverter::ConvertInt32ToWString(static_cast<simba_int32>(p.__length))});
    }
}

} // namespace

drda::DRDA_Statement& RunCatalogCall(drda::DRDA_Interface& di, const CatalogCall& call, bool autoCommit)
{
    drda::DRDA_Statement& stmt = di.allocStatement();
    StatementGuard guard(stmt);

    std::string text = call.GetText();
    // Never prepared as direct, because the arguments are bound afterwards.
    if (!stmt.prepare(text, DescribeStatement(text), false, autoCommit))
        RaiseStatementError(stmt, "HY000");

    const std::vector<CatalogArg>& args = call.GetArgs();
    // A procedure of the server that takes fewer parameters than the call
    // has arguments is not the one this driver knows: refuse rather than
    // send a shortened call.
    if (stmt.getNumParams() < static_cast<int>(args.size()))
        throw ErrorException(DIAG_GENERAL_ERROR, TAVLOR_ERROR, simba_wstring(L"CatalogProcedureMismatch"),
                             {simba_wstring(text), NumberConverter::ConvertInt32ToWString(stmt.getNumParams()),
                              NumberConverter::ConvertInt32ToWString(static_cast<int>(args.size()))});
    RequireArgumentsFit(stmt, args);
    // Null arguments are skipped here and stay unbound.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i].isNull)
            continue;
        stmt.pushParamData(static_cast<int>(i), args[i].bytes.data(), static_cast<unsigned int>(args[i].bytes.size()));
    }

    if (!stmt.execute(true)) {
        std::string state;
        std::vector<std::string> tokens;
        stmt.getLastError(state, tokens);
        // The SQLSTATE is traced only when the call carries a failure log, and the error is raised
        // in either case.
        if (call.FailureLog())
            call.FailureLog()->LogTrace("Tavlor", call.FailureClass(), call.FailureClass(),
                                        "statement failed with SQL state %s", state.c_str());
        RaiseStatementError(stmt, "HY000");
    }
    return guard.Release();
}

} // namespace Tavlor
