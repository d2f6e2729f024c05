/*
 * Loads message texts per component from XML files on disk and from built-in texts held in memory,
 * then formats them with parameters or produces fallback text. RegisterMessages links component
 * ids to shared File records under m_lock. The first FindMessage for a component parses each of
 * its files once, into a key map where the first definition of a key wins. LoadMessage uses
 * FallbackText when no file holds the key. Built-in texts live in one process-wide map with its
 * own lock, separate from each MessageSource's m_lock.
 */
#include "kit/support/MessageSource.h"

#include "kit/support/SimbaSettingReader.h"

#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Simba {
namespace Support {

// One registered file name. It is shared by every component registered with that name, and it is
// filled the first time any of those components is searched.
struct MessageSource::File {
    std::string name;   // as registered
    // Set after the first load attempt even when nothing was found, so a lookup never retries the
    // disk or the built-in text.
    bool loaded = false;
    std::map<std::u16string, std::u16string> messages;
};

namespace {

const char kKitFile[] = "KitMessages";

// File name without folder and ".xml": the name built-in texts are kept under.
std::string BuiltInName(const std::string& fileName)
{
    // Example: "dir/Msgs.xml" and "Msgs" both give "Msgs", so registration and lookup agree
    // whichever form each uses.
    std::string n = fileName.substr(fileName.rfind('/') == std::string::npos ? 0 : fileName.rfind('/') + 1);
    if (n.size() >= 4 && n.compare(n.size() - 4, 4, ".xml") == 0)
        n.resize(n.size() - 4);
    return n;
}

// These are function-local statics, created on first use, so they are ready even when registration
// runs during another file's static initialization.
std::mutex& BuiltInLock()
{
    static std::mutex m;
    return m;
}

std::map<std::string, const char*>& BuiltInTexts()
{
    static std::map<std::string, const char*> texts;
    return texts;
}

const char* FindBuiltIn(const std::string& fileName)
{
    std::lock_guard<std::mutex> g(BuiltInLock());
    auto it = BuiltInTexts().find(BuiltInName(fileName));
    return it == BuiltInTexts().end() ? nullptr : it->second;
}

bool Readable(const std::string& path)
{
    struct stat st;
    // Requires a regular file the process may read. A directory or an unreadable file counts as
    // absent, so the search moves on to the next folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool EndsWith(const std::string& s, const char* suffix)
{
    std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// Expat callbacks: collect the character data of every <Message Key="..."> element.
struct ParseState {
    // The map being filled; ParseMessages points it at a local map, not at the caller's.
    std::map<std::u16string, std::u16string>* out;
    int depth = 0;
    int messageDepth = -1;   // depth of the open <Message>, -1 when none
    std::string key;
    std::string text;
    bool hasKey = false;
    // Cleared when the root element is not <Messages>; ParseMessages then rejects the whole
    // document even when it is well-formed.
    bool rootOk = true;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    ParseState* st = static_cast<ParseState*>(data);
    ++st->depth;
    std::string n(name);
    // Depth 1 is the root. Only direct children of a <Messages> root are collected; a <Message>
    // nested any deeper is ignored.
    if (st->depth == 1) {
        st->rootOk = n == "Messages";
        return;
    }
    if (st->depth == 2 && n == "Message" && st->rootOk) {
        st->messageDepth = st->depth;
        st->hasKey = false;
        st->key.clear();
        st->text.clear();
        // Expat passes the attributes as a null-terminated array of alternating names and values.
        for (int i = 0; attrs[i] && attrs[i + 1]; i += 2) {
            if (std::string(attrs[i]) == "Key") {
                st->key = attrs[i + 1];
                st->hasKey = true;
            }
        }
    }
}

void XMLCALL OnEnd(void* data, const XML_Char*)
{
    ParseState* st = static_cast<ParseState*>(data);
    // Only the end tag at the open <Message> depth stores the message; a <Message> without a Key
    // attribute is dropped.
    if (st->messageDepth == st->depth) {
        if (st->hasKey) {
            simba_wstring k(st->key.data(), static_cast<simba_int32>(st->key.size()), ENC_UTF8);
            simba_wstring t(st->text.data(), static_cast<simba_int32>(st->text.size()), ENC_UTF8);
            st->out->emplace(k.GetUTF16(), t.GetUTF16()); // first definition wins
        }
        st->messageDepth = -1;
    }
    --st->depth;
}

void XMLCALL OnText(void* data, const XML_Char* s, int len)
{
    ParseState* st = static_cast<ParseState*>(data);
    // Expat may deliver one text in several calls, so text is appended. Text inside child elements
    // of a <Message> is appended as well, because messageDepth stays set until the message's own
    // end tag.
    if (st->messageDepth >= 0 && len > 0)
        st->text.append(s, static_cast<size_t>(len));
}

bool IsBlankKeyChar(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// A space, tab, CR or LF makes the key a literal text rather than a message id. FallbackText
// passes the trimmed key, so only inner blanks count.
bool IsTextKey(const std::u16string& key)
{
    for (char16_t c : key)
        if (IsBlankKeyChar(c))
            return true;
    return false;
}

} // namespace

// The kit's own message file content, registered under "KitMessages" by each MessageSource
// constructor.
extern const char kKitMessagesText[];

void RegisterBuiltInMessages(const std::string& fileName, const char* xmlText)
{
    std::lock_guard<std::mutex> g(BuiltInLock());
    // Registering the same base name again replaces the earlier text. Files already loaded keep
    // what they parsed.
    BuiltInTexts()[BuiltInName(fileName)] = xmlText;
}

MessageSource::MessageSource()
{
    RegisterBuiltInMessages(kKitFile, kKitMessagesText);
    // All three kit components share one File record, so the kit file is parsed at most once per
    // MessageSource.
    RegisterMessages(kKitFile, KIT_SUPPORT_COMPONENT_ID);
    RegisterMessages(kKitFile, KIT_DSI_COMPONENT_ID);
    RegisterMessages(kKitFile, KIT_ODBC_COMPONENT_ID);
}

MessageSource::~MessageSource() = default;

void MessageSource::RegisterMessages(const simba_wstring& fileName, simba_int32 componentId)
{
    // Names are compared as given, so "X" and "X.xml" make two File records, even though both
    // resolve to the same disk file and built-in text.
    std::string name = fileName.GetAsAnsiString(ENC_UTF8);
    std::lock_guard<std::mutex> g(m_lock);
    File* file = nullptr;
    for (auto& f : m_files)
        if (f->name == name)
            file = f.get();
    if (!file) {
        m_files.emplace_back(new File);
        file = m_files.back().get();
        file->name = name;
    }
    // A repeated (component, file) pair is ignored, so re-registering never makes a file searched
    // twice for that component.
    auto range = m_byComponent.equal_range(componentId);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == file)
            return;
    m_byComponent.emplace(componentId, file);
}

void MessageSource::SetVendorName(const simba_wstring& vendorName)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_vendor = vendorName;
}

simba_wstring MessageSource::GetVendorName() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_vendor;
}

simba_wstring MessageSource::LoadMessage(simba_int32 componentId, const simba_wstring& key,
                                         const std::vector<simba_wstring>& params) const
{
    // Any exception from FallbackText or from copying is caught here, and an empty string is
    // returned as the last resort. LoadMessage passes no SQLSTATE, so its fallback never includes
    // one.
    try {
        simba_wstring text;
        return FindMessage(componentId, key, params, text) ? text : FallbackText(key, params);
    } catch (...) {
        return simba_wstring();
    }
}

bool MessageSource::FindMessage(simba_int32 componentId, const simba_wstring& key,
                                const std::vector<simba_wstring>& params, simba_wstring& out) const
{
    try {
        simba_wstring text;
        bool found = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto range = m_byComponent.equal_range(componentId);
            // Files are searched in registration order, and the loop stops at the first file
            // holding the key. An earlier file therefore shadows later ones, and a later file is
            // loaded only after the earlier ones miss.
            for (auto it = range.first; it != range.second && !found; ++it) {
                File* f = it->second;
                if (!f->loaded) {
                    // The file on disk first: its texts win over the built-in ones.
                    std::string path = ResolveMessageFile(f->name);
                    if (!path.empty())
                        ParseMessageFile(path, f->messages);
                    // The built-in text is parsed into the same map, and ParseMessages uses
                    // emplace, which never overwrites a key. BuiltInLock is taken here while
                    // m_lock is held; RegisterBuiltInMessages takes only BuiltInLock.
                    if (const char* builtIn = FindBuiltIn(f->name))
                        ParseMessageText(builtIn, std::strlen(builtIn), f->messages);
                    f->loaded = true; // a missing file is not searched again
                }
                auto m = f->messages.find(key.GetUTF16());
                if (m != f->messages.end()) {
                    text = simba_wstring(m->second);
                    found = true;
                }
            }
        }
        // Parameters are filled after the lock is released, working on a copy of the text.
        if (found)
            out = FillParameters(text, params);
        return found;
    } catch (...) {
        return false;
    }
}

simba_wstring MessageSource::FillParameters(const simba_wstring& text, const std::vector<simba_wstring>& params)
{
    const std::u16string& in = text.GetUTF16();
    std::u16string out;
    out.reserve(in.size());
    size_t i = 0;
    while (i < in.size()) {
        char16_t c = in[i];
        // A '%' that ends the text is copied as is.
        if (c != u'%' || i + 1 >= in.size()) {
            out += c;
            ++i;
            continue;
        }
        if (in[i + 1] == u'%') {
            out += u'%';
            i += 2;
            continue;
        }
        size_t j = i + 1;
        size_t n = 0;
        // Digits are read greedily, with growth stopped once n reaches 100000 so a long digit run
        // cannot overflow. For example, "%12" with two parameters stays "%12" rather than becoming
        // "%1" followed by "2".
        while (j < in.size() && in[j] >= u'0' && in[j] <= u'9' && n < 100000)
            n = n * 10 + static_cast<size_t>(in[j++] - u'0');
        // "%0", a '%' followed by a non-digit, and a number beyond params.size() are all copied
        // unchanged. For example, "%1 of %2" with {"a"} gives "a of %2".
        if (j == i + 1 || n == 0 || n > params.size()) {
            out.append(in, i, j - i); // no such parameter: leave the reference visible
        } else {
            out += params[n - 1].GetUTF16();
        }
        i = j;
    }
    return simba_wstring(out);
}

simba_wstring MessageSource::FallbackText(const simba_wstring& key, const std::vector<simba_wstring>& params,
                                          const std::string& sqlState)
{
    std::u16string k = key.GetUTF16();
    size_t b = 0, e = k.size();
    while (b < e && IsBlankKeyChar(k[b]))
        ++b;
    while (e > b && IsBlankKeyChar(k[e - 1]))
        --e;
    std::u16string id = k.substr(b, e - b);
    size_t shown = params.size();
    // Only the last parameter is compared, and it is compared with the trimmed key. For example,
    // key "42X05" with parameters {"APP.T","42X05"} shows only "APP.T".
    if (shown > 0 && params.back().GetUTF16() == id)
        --shown;

    // Example: key " Bad value here " with parameters {"x"} gives "Bad value here (x)".
    if (IsTextKey(id)) {
        // A literal text used as key: the text, then its parameters.
        std::u16string out = id;
        if (shown > 0) {
            out += u" (";
            for (size_t i = 0; i < shown; ++i) {
                if (i)
                    out += u", ";
                out += params[i].GetUTF16();
            }
            out += u')';
        }
        return simba_wstring(out);
    }

    // A message id without a text (a server message the message files do not know):
    // Message 42X05 (SQLSTATE 42X05) with the arguments "APP.T"
    std::u16string out = u"Message " + id;
    if (!sqlState.empty())
        out += u" (SQLSTATE " + simba_wstring(sqlState).GetUTF16() + u")";
    if (shown > 0) {
        out += shown == 1 ? u" with the argument " : u" with the arguments ";
        for (size_t i = 0; i < shown; ++i) {
            if (i)
                out += u", ";
            out += u'"';
            out += params[i].GetUTF16();
            out += u'"';
        }
    }
    return simba_wstring(out);
}

std::string MessageSource::ResolveMessageFile(const std::string& fileName)
{
    // An empty name yields no path, so only a built-in text can supply that file.
    if (fileName.empty())
        return std::string();
    std::string name = EndsWith(fileName, ".xml") ? fileName : fileName + ".xml";
    // An absolute name is checked directly and skips the folder search.
    if (name[0] == '/')
        return Readable(name) ? name : std::string();
    std::string configured = SimbaSettingReader::GetErrorMessagesPath();
    std::string beside = SimbaSettingReader::GetDriverLibraryDirectory();
    // The configured folder is tried first, then the driver library's folder; the first readable
    // file wins, and an empty setting is skipped.
    for (const std::string& dir : {configured, beside}) {
        if (dir.empty())
            continue;
        // Avoids a doubled slash when the folder is the root.
        std::string path = dir + (dir == "/" ? "" : "/") + name;
        if (Readable(path))
            return path;
    }
    return std::string();
}

namespace {

// Feeds one document to Expat in pieces from `read`; false when it is not a well-formed
// <Messages> document (then `out` receives nothing).
template <typename Read>
bool ParseMessages(Read&& read, std::map<std::u16string, std::u16string>& out)
{
    // Parses into a local map and copies it only on success, so a document that fails partway adds
    // nothing.
    std::map<std::u16string, std::u16string> messages;
    ParseState st;
    st.out = &messages;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser)
        return false;
    XML_SetUserData(parser, &st);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool ok = true;
    for (;;) {
        const char* data = nullptr;
        size_t n = 0;
        bool last = false;
        // read supplies the next chunk and sets last on the final one. A read failure aborts the
        // parse as a failure.
        if (!read(data, n, last)) {
            ok = false;
            break;
        }
        if (XML_Parse(parser, data, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
        if (last)
            break;
    }
    XML_ParserFree(parser);
    if (!ok || !st.rootOk)
        return false;
    // emplace keeps any key already in out, which is how a text parsed earlier wins over one
    // parsed later.
    for (auto& m : messages)
        out.emplace(m.first, m.second);
    return true;
}

} // namespace

bool MessageSource::ParseMessageFile(const std::string& path, std::map<std::u16string, std::u16string>& out)
{
    // The "e" mode flag, a glibc extension, opens the file with close-on-exec.
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return false;
    char buf[8192];
    bool ok = ParseMessages(
        [&](const char*& data, size_t& n, bool& last) {
            n = std::fread(buf, 1, sizeof buf, f);
            data = buf;
            // A short read marks the last chunk. A file whose size is an exact multiple of 8192
            // ends with an empty final chunk, which Expat takes as the end of input.
            last = n < sizeof buf;
            return !std::ferror(f);
        },
        out);
    std::fclose(f);
    return ok;
}

bool MessageSource::ParseMessageText(const char* text, size_t length, std::map<std::u16string, std::u16string>& out)
{
    size_t at = 0;
    return ParseMessages(
        [&](const char*& data, size_t& n, bool& last) {
            // 1 MiB chunks keep each length within XML_Parse's int parameter. An empty text makes
            // one zero-byte call with the final flag set.
            const size_t chunk = 1 << 20;
            data = text + at;
            n = std::min(chunk, length - at);
            at += n;
            last = at == length;
            return true;
        },
        out);
}

} // namespace Support
} // namespace Simba
