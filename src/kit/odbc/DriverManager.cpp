#include "kit/odbc/DriverManager.h"

#include "kit/support/AppWideText.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

namespace Simba {
namespace ODBC {

namespace {

std::mutex g_lock;
DriverManagerKind g_kind = DriverManagerKind::Unknown;
std::atomic<bool> g_settled(false); // a manager is known or the wide form was judged
bool g_installerTried = false;
ProfileStringFunction g_profileString = nullptr;

// Whether the loaded object `path` (or any loaded object, for null) exports `symbol`.
bool LoadedObjectHas(const char* path, const char* symbol)
{
    void* h = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
    if (!h)
        return false;
    const bool has = ::dlsym(h, symbol) != nullptr;
    ::dlclose(h);
    return has;
}

DriverManagerKind KindOfObject(const char* path)
{
    // iODBC's manager exports its version string; unixODBC's its statistics calls.
    if (LoadedObjectHas(path, "iodbc_version"))
        return DriverManagerKind::IOdbc;
    if (LoadedObjectHas(path, "uodbc_open_stats"))
        return DriverManagerKind::UnixOdbc;
    return DriverManagerKind::Unknown;
}

} // namespace

void NoteDriverManager(const void* callerAddress)
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_kind != DriverManagerKind::Unknown)
        return;
    DriverManagerKind kind = DriverManagerKind::Unknown;
    Dl_info info;
    if (callerAddress && ::dladdr(callerAddress, &info) != 0 && info.dli_fname)
        kind = KindOfObject(info.dli_fname);
    if (kind == DriverManagerKind::Unknown) {
        // Called by the application itself: judge by the managers the process holds.
        const bool iodbc = LoadedObjectHas("libiodbc.so.2", "iodbc_version");
        const bool unixodbc = LoadedObjectHas("libodbc.so.2", "uodbc_open_stats");
        if (iodbc && !unixodbc)
            kind = DriverManagerKind::IOdbc;
        else if (unixodbc && !iodbc)
            kind = DriverManagerKind::UnixOdbc;
    }
    g_kind = kind;
    Simba::Support::SetAppWideUnit(kind == DriverManagerKind::IOdbc ? 4 : 2);
    if (kind != DriverManagerKind::Unknown)
        g_settled = true;
}

void NoteWideArgument(const void* text, long length)
{
    if (g_settled.load(std::memory_order_relaxed) || !text)
        return;
    // Counted (length >= 2) or terminated (SQL_NTS, -3) text; a one-unit count says nothing.
    if (length == 1 || length == 0 || (length < 0 && length != -3))
        return;
    const unsigned char* p = static_cast<const unsigned char*>(text);
    const bool first = p[0] != 0 || p[1] != 0;
    // Read only past a first unit that is not a terminator.
    const bool secondZero = first && p[2] == 0 && p[3] == 0;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_settled)
        return;
    g_settled = true;
    if (secondZero) {
        g_kind = DriverManagerKind::IOdbc;
        Simba::Support::SetAppWideUnit(4);
    }
}

void NoteIodbcAttribute()
{
    if (g_settled.load(std::memory_order_relaxed))
        return;
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_settled)
        return;
    g_settled = true;
    g_kind = DriverManagerKind::IOdbc;
    Simba::Support::SetAppWideUnit(4);
}

DriverManagerKind LoadingDriverManager()
{
    std::lock_guard<std::mutex> lock(g_lock);
    return g_kind;
}

ProfileStringFunction InstallerProfileString()
{
    std::lock_guard<std::mutex> lock(g_lock);
    if (g_profileString)
        return g_profileString;
    if (g_installerTried && g_kind == DriverManagerKind::Unknown)
        return nullptr;
    g_installerTried = true;
    const char* unixodbc = "libodbcinst.so.2";
    const char* iodbc = "libiodbcinst.so.2";
    const char* order[2] = {unixodbc, iodbc};
    if (g_kind == DriverManagerKind::IOdbc) {
        order[0] = iodbc;
        order[1] = nullptr;
    } else if (g_kind == DriverManagerKind::UnixOdbc) {
        order[1] = nullptr;
    }
    for (const char* lib : order) {
        if (!lib)
            continue;
        // Kept loaded for the life of the process, like the manager itself.
        if (void* h = ::dlopen(lib, RTLD_LAZY | RTLD_LOCAL)) {
            if (void* f = ::dlsym(h, "SQLGetPrivateProfileString")) {
                g_profileString = reinterpret_cast<ProfileStringFunction>(f);
                break;
            }
            ::dlclose(h);
        }
    }
    return g_profileString;
}

} // namespace ODBC
} // namespace Simba
