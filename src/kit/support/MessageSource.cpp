#include "kit/support/MessageSource.h"

#include "kit/support/SimbaSettingReader.h"

#include <expat.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace Simba {
namespace Support {

struct MessageSource::File {
    std::string name;   // as registered
    bool loaded = false;
    std::map<std::u16string, std::u16string> messages;
};

namespace {

const char kKitFile[] = "KitMessages";

bool Readable(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

bool EndsWith(const std::string& s, const char* suffix)
{
    std::string x(suffix);
    return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

// Expat callbacks: collect the character data of every <Message Key="..."> element.
struct ParseState {
    std::map<std::u16string, std::u16string>* out;
    int depth = 0;
    int messageDepth = -1;   // depth of the open <Message>, -1 when none
    std::string key;
    std::string text;
    bool hasKey = false;
    bool rootOk = true;
};

void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** attrs)
{
    ParseState* st = static_cast<ParseState*>(data);
    ++st->depth;
    std::string n(name);
    if (st->depth == 1) {
        st->rootOk = n == "Messages";
        return;
    }
    if (st->depth == 2 && n == "Message" && st->rootOk) {
        st->messageDepth = st->depth;
        st->hasKey = false;
        st->key.clear();
        st->text.clear();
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
    if (st->messageDepth >= 0 && len > 0)
        st->text.append(s, static_cast<size_t>(len));
}

bool IsBlankKeyChar(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

MessageSource::MessageSource()
{
    RegisterMessages(kKitFile, KIT_SUPPORT_COMPONENT_ID);
    RegisterMessages(kKitFile, KIT_DSI_COMPONENT_ID);
    RegisterMessages(kKitFile, KIT_ODBC_COMPONENT_ID);
}

MessageSource::~MessageSource() = default;

void MessageSource::RegisterMessages(const simba_wstring& fileName, simba_int32 componentId)
{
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
    try {
        simba_wstring text;
        bool found = false;
        {
            std::lock_guard<std::mutex> g(m_lock);
            auto range = m_byComponent.equal_range(componentId);
            for (auto it = range.first; it != range.second && !found; ++it) {
                File* f = it->second;
                if (!f->loaded) {
                    std::string path = ResolveMessageFile(f->name);
                    if (!path.empty())
                        ParseMessageFile(path, f->messages);
                    f->loaded = true; // a missing file is not searched again
                }
                auto m = f->messages.find(key.GetUTF16());
                if (m != f->messages.end()) {
                    text = simba_wstring(m->second);
                    found = true;
                }
            }
        }
        return found ? FillParameters(text, params) : FallbackText(key, params);
    } catch (...) {
        return simba_wstring();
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
        while (j < in.size() && in[j] >= u'0' && in[j] <= u'9' && n < 100000)
            n = n * 10 + static_cast<size_t>(in[j++] - u'0');
        if (j == i + 1 || n == 0 || n > params.size()) {
            out.append(in, i, j - i); // no such parameter: leave the reference visible
        } else {
            out += params[n - 1].GetUTF16();
        }
        i = j;
    }
    return simba_wstring(out);
}

simba_wstring MessageSource::FallbackText(const simba_wstring& key, const std::vector<simba_wstring>& params)
{
    std::u16string k = key.GetUTF16();
    size_t b = 0, e = k.size();
    while (b < e && IsBlankKeyChar(k[b]))
        ++b;
    while (e > b && IsBlankKeyChar(k[e - 1]))
        --e;
    std::u16string out = k.substr(b, e - b);
    size_t shown = params.size();
    if (shown > 0 && params.back().GetUTF16() == out)
        --shown;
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

std::string MessageSource::ResolveMessageFile(const std::string& fileName)
{
    if (fileName.empty())
        return std::string();
    std::string name = EndsWith(fileName, ".xml") ? fileName : fileName + ".xml";
    if (name[0] == '/')
        return Readable(name) ? name : std::string();
    std::string configured = SimbaSettingReader::GetErrorMessagesPath();
    std::string beside = SimbaSettingReader::GetDriverLibraryDirectory();
    for (const std::string& dir : {configured, beside}) {
        if (dir.empty())
            continue;
        std::string path = dir + (dir == "/" ? "" : "/") + name;
        if (Readable(path))
            return path;
    }
    return std::string();
}

bool MessageSource::ParseMessageFile(const std::string& path, std::map<std::u16string, std::u16string>& out)
{
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f)
        return false;
    std::map<std::u16string, std::u16string> messages;
    ParseState st;
    st.out = &messages;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (!parser) {
        std::fclose(f);
        return false;
    }
    XML_SetUserData(parser, &st);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser, OnText);
    bool ok = true;
    char buf[8192];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f);
        bool last = n < sizeof buf;
        if (XML_Parse(parser, buf, static_cast<int>(n), last ? 1 : 0) == XML_STATUS_ERROR) {
            ok = false;
            break;
        }
        if (last)
            break;
    }
    if (std::ferror(f))
        ok = false;
    XML_ParserFree(parser);
    std::fclose(f);
    if (!ok || !st.rootOk)
        return false;
    for (auto& m : messages)
        out.emplace(m.first, m.second);
    return true;
}

} // namespace Support
} // namespace Simba
