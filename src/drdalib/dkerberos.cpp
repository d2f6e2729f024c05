// Kerberos security check over GSS-API: the run-time loader of the GSS-API
// library and the token exchange of the login. Each token the mechanism
// produces travels to the server in a SECCHK (security mechanism 11); the
// server's answer comes back as the SECTKN of its SECCHKRM and is the next
// call's input token.
//
// The tokens carry tickets and session keys: they never reach the log (frame
// dumps mask SECTKN, and the flow's own records give sizes only), and every
// GSS-API object made here is released on every path, the security context
// included.
#include "drdalib/dkerberos.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <openssl/crypto.h>

#include "drdalib/dcommand.h"
#include "drdalib/dconnection.h"
#include "drdalib/dexcept.h"
#include "drdalib/dreply.h"

namespace drda {
namespace krb {

const unsigned char KRB5_MECH_OID[9] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x12, 0x01, 0x02, 0x02};

std::vector<std::string> defaultLibraryNames() { return {"libgssapi_krb5.so.2", "libgssapi_krb5.so"}; }

// The OID descriptor points at the static KRB5_MECH_OID bytes, so it stays valid for as long as
// the object does. clear() then leaves every entry point null until a load or setGssEntryPoints
// fills them.
GssApi::GssApi() : libraryNames(defaultLibraryNames())
{
    __gss_krb5_mech_oid_desc.length = sizeof(KRB5_MECH_OID);
    __gss_krb5_mech_oid_desc.elements = const_cast<unsigned char*>(KRB5_MECH_OID);
    clear();
}

void GssApi::clear()
{
    loadedName.clear();
    __sym_GSS_C_NT_HOSTBASED_SERVICE = nullptr;
    __func_gss_import_name = nullptr;
    __func_gss_init_sec_context = nullptr;
    __func_gss_release_buffer = nullptr;
    __func_gss_release_name = nullptr;
    __func_gss_display_status = nullptr;
    __func_gss_delete_sec_context = nullptr;
}

// The name type is checked at two levels: the symbol's address must resolve, and the gss_OID
// stored there must be non-null. flowKerberosConnect dereferences it when it imports the service
// name.
bool GssApi::complete() const
{
    return __sym_GSS_C_NT_HOSTBASED_SERVICE && *__sym_GSS_C_NT_HOSTBASED_SERVICE && __func_gss_import_name && __func_gss_init_sec_context &&
           __func_gss_release_buffer && __func_gss_release_name && __func_gss_display_status &&
           __func_gss_delete_sec_context;
}

// Example: "svc/db1@R" has its '@' at index 7, so substr gives "svc/db1", and the '/' at index 3
// becomes '@', giving "svc@db1". Without an '@', find returns npos and the whole principal is
// kept. Only the first '/' changes: "a/b/c" gives "a@b/c".
std::string hostBasedServiceName(const std::string& principal)
{
    std::string name = principal.substr(0, principal.find('@'));
    size_t slash = name.find('/');
    if (slash != std::string::npos)
        name[slash] = '@';
    return name;
}

namespace {

// The imported service name, released when the flow ends.
class NameGuard {
public:
    explicit NameGuard(const GssApi& api) : m_api(api) {}
    // Only a name other than GSS_C_NO_NAME is released, so a guard whose import never stored a
    // name does nothing.
    ~NameGuard()
    {
        if (name != GSS_C_NO_NAME) {
            OM_uint32 minor = 0;
            m_api.__func_gss_release_name(&minor, &name);
        }
    }
    NameGuard(const NameGuard&) = delete;
    NameGuard& operator=(const NameGuard&) = delete;

    gss_name_t name = GSS_C_NO_NAME;

private:
    const GssApi& m_api;
};

// A buffer the library allocated (an output token, a status text).
class BufferGuard {
public:
    explicit BufferGuard(const GssApi& api) : m_api(api)
    {
        buf.length = 0;
        buf.value = nullptr;
    }
    ~BufferGuard() { release(); }
    BufferGuard(const BufferGuard&) = delete;
    BufferGuard& operator=(const BufferGuard&) = delete;

    // Only a buffer with a value or a length is released. The descriptor is then emptied, so the
    // destructor's later call finds nothing to release. flowKerberosConnect calls this early to
    // free each output token before the next round.
    void release()
    {
        if (buf.value != nullptr || buf.length != 0) {
            OM_uint32 minor = 0;
            m_api.__func_gss_release_buffer(&minor, &buf);
        }
        buf.length = 0;
        buf.value = nullptr;
    }

    gss_buffer_desc buf;

private:
    const GssApi& m_api;
};

// The security context: it holds session keys, and nothing uses it after
// the login, so it is deleted on every exit, a partly built one included.
class ContextGuard {
public:
    explicit ContextGuard(const GssApi& api) : m_api(api) {}
    ~ContextGuard()
    {
        if (ctx != GSS_C_NO_CONTEXT) {
            OM_uint32 minor = 0;
            m_api.__func_gss_delete_sec_context(&minor, &ctx, GSS_C_NO_BUFFER);
        }
    }
    ContextGuard(const ContextGuard&) = delete;
    ContextGuard& operator=(const ContextGuard&) = delete;

    gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;

private:
    const GssApi& m_api;
};

// A received buffer that held a security token is wiped before it is freed
// or reused.
class WipeGuard {
public:
    // The guard holds a reference, not a copy. It therefore wipes whatever the buffer holds when
    // the guard ends, including data put there after the guard was made.
    explicit WipeGuard(types::buffer& b) : m_buf(b) {}
    ~WipeGuard() { wipe(); }
    WipeGuard(const WipeGuard&) = delete;
    WipeGuard& operator=(const WipeGuard&) = delete;
    void wipe()
    {
        // An empty buffer is skipped, so data() is never cleansed with a size of zero.
        if (m_buf.size() > 0)
            OPENSSL_cleanse(m_buf.data(), m_buf.size());
    }

private:
    types::buffer& m_buf;
};

// Every SECCHK of this flow goes out with correlator 1 and the request format byte.
const USHORT CORRELATOR_SECCHK_KERBEROS = 1;
const UCHAR FORMAT_REQUEST = 0x01;
// Status texts of one code: a library that never ends its message context
// cannot keep the login here.
const int MAX_STATUS_TEXTS = 16;

} // namespace
} // namespace krb

// The GssApi is created on first use and the same object is kept afterwards. Library names set on
// it before the first login are therefore the ones the loader tries.
krb::GssApi& DRDA_Interface::gssApi()
{
    if (!__gss)
        __gss.reset(new krb::GssApi());
    return *__gss;
}

// The connection's own library is closed first, then the given entry points and names are copied
// over its GssApi. The login counts as ready only if that copy is complete(); in that case
// __initialize_gss returns at once and loads nothing.
void DRDA_Interface::setGssEntryPoints(const krb::GssApi& api)
{
    unloadGss();
    gssApi() = api;
    __gss_initialized = __gss->complete();
}

// Under the address sanitizer the library stays mapped after dlclose: what the
// Kerberos libraries keep in their globals for the life of the process would
// otherwise be reported as leaked once their code is gone.
#if defined(__SANITIZE_ADDRESS__)
static const int kGssOpenFlags = RTLD_LAZY | RTLD_NODELETE;
#else
static const int kGssOpenFlags = RTLD_LAZY;
#endif

// Only the entry points and the loaded name are forgotten; libraryNames stays, so a later login
// tries the same names again.
void DRDA_Interface::unloadGss()
{
    __gss_initialized = false;
    if (__gss)
        __gss->clear();
    if (__h_gssapi) {
        dlclose(__h_gssapi);
        __h_gssapi = nullptr;
    }
}

// Tries the names of libraryNames in order and keeps the first one dlopen accepts, logging
// dlerror's text for each failure. With an empty list nothing is opened and the load fails.
bool DRDA_Interface::__initialize_gss()
{
    if (__gss_initialized)
        return true;
    krb::GssApi& api = gssApi();
    api.clear();
    std::string loaded;
    for (const std::string& name : api.libraryNames) {
        __h_gssapi = dlopen(name.c_str(), kGssOpenFlags);
        if (__h_gssapi) {
            loaded = name;
            break;
        }
        const char* why = dlerror();
        DRDA_LOG_DEBUG(__logger, "%s: %s", name.c_str(), why ? why : "not loaded");
    }
    if (!__h_gssapi) {
        DRDA_LOG_DEBUG(__logger, "could not load libgssapi_krb5.so");
        return false;
    }

    // Every symbol is looked up even when an earlier one is missing; complete() judges the whole
    // table afterwards.
    api.__sym_GSS_C_NT_HOSTBASED_SERVICE = reinterpret_cast<gss_OID*>(dlsym(__h_gssapi, "GSS_C_NT_HOSTBASED_SERVICE"));
    api.__func_gss_import_name =
        reinterpret_cast<decltype(api.__func_gss_import_name)>(dlsym(__h_gssapi, "gss_import_name"));
    api.__func_gss_init_sec_context =
        reinterpret_cast<decltype(api.__func_gss_init_sec_context)>(dlsym(__h_gssapi, "gss_init_sec_context"));
    api.__func_gss_release_buffer =
        reinterpret_cast<decltype(api.__func_gss_release_buffer)>(dlsym(__h_gssapi, "gss_release_buffer"));
    api.__func_gss_release_name =
        reinterpret_cast<decltype(api.__func_gss_release_name)>(dlsym(__h_gssapi, "gss_release_name"));
    api.__func_gss_display_status =
        reinterpret_cast<decltype(api.__func_gss_display_status)>(dlsym(__h_gssapi, "gss_display_status"));
    api.__func_gss_delete_sec_context =
        reinterpret_cast<decltype(api.__func_gss_delete_sec_context)>(dlsym(__h_gssapi, "gss_delete_sec_context"));

    // A partial table is never kept: unloadGss clears every entry point and closes the library, so
    // the next login starts the load over.
    if (!api.complete()) {
        DRDA_LOG_DEBUG(__logger, "could not find one or more symbolic links in libgssapi_krb5.so");
        DRDA_LOG_DEBUG(__logger, "(loaded as %s)", loaded.c_str());
        unloadGss();
        return false;
    }
    api.loadedName = loaded;
    __gss_initialized = true;
    DRDA_LOG_DEBUG(__logger, "loaded %s", loaded.c_str());
    return true;
}

// Logs each text gss_display_status gives for one status code. messageContext carries the position
// between calls and is back at 0 after the last text.
void DRDA_Interface::__display_status_min(const char* m, UINT32 code, int type)
{
    krb::GssApi& api = *__gss;
    OM_uint32 messageContext = 0;
    // At most MAX_STATUS_TEXTS calls are made. Each text's buffer is released by its BufferGuard
    // at the end of its own iteration.
    for (int i = 0; i < krb::MAX_STATUS_TEXTS; ++i) {
        krb::BufferGuard text(api);
        OM_uint32 minor = 0;
        OM_uint32 major = api.__func_gss_display_status(&minor, code, type, &api.__gss_krb5_mech_oid_desc,
                                                        &messageContext, &text.buf);
        if (major != GSS_S_COMPLETE) {
            DRDA_LOG_DEBUG(__logger, "error in gss_display_status called from <%s>", m);
            return;
        }
        // A null value gives an empty string. The length is used rather than a terminator, since
        // GSS-API buffers are counted, not NUL-ended.
        std::string s(static_cast<const char*>(text.buf.value ? text.buf.value : ""),
                      text.buf.value ? text.buf.length : 0);
        DRDA_LOG_DEBUG(__logger, "GSS-API error %s: %s\n", m, s.c_str());
        if (messageContext == 0)
            return;
    }
}

// Builds one SECCHK around the mechanism's token, makes the round trip, and leaves the SECTKN of
// the reply in serverToken. The token copy is wiped at the close of the inner block and the built
// frame on return.
bool DRDA_Interface::sendSecurityToken(const void* token, size_t length, types::buffer& serverToken)
{
    types::buffer buf;
    krb::WipeGuard wipeFrame(buf);
    {
        types::buffer tkn;
        krb::WipeGuard wipeToken(tkn);
        // The SECCHK takes the token as a types::buffer, so it is copied here; that copy is what
        // wipeToken covers.
        tkn.append(token, length);
        try {
            DRDA_SECCHK secchk(krb::FORMAT_REQUEST, krb::CORRELATOR_SECCHK_KERBEROS, SECMEC_KERSEC, "", "", tkn,
                               types::buffer());
            secchk.build(buf);
        } catch (const DRDAException&) {
            // The lengths of a SECCHK have no extended form: nothing goes out.
            DRDA_LOG_DEBUG(__logger, "security token of %zu bytes is too large for a security check", length);
            recordError(SQLSTATE_AUTH_FAILED, "Kerberos login failed: the security token is too large to send");
            return false;
        }
    }
    // buf is handed to both steps, so whatever they leave in it is wiped with the frame on return.
    // A false from either step ends the round with false.
    if (!loginRoundTrip(buf, true))
        return false;
    if (!readSecurityCheckReply(buf, true, &serverToken))
        return false;
    DRDA_LOG_DEBUG(__logger, "received security token (size=%zu)", serverToken.size());
    return true;
}

// Drives the context loop. Each round feeds the server's last token to gss_init_sec_context (none
// in the first round) and sends any token the call yields. The loop ends when the mechanism
// reports completion with mutual authentication. Every failure records SQLSTATE_AUTH_FAILED and
// returns false.
bool DRDA_Interface::flowKerberosConnect(std::string serviceName)
{
    const std::string failed = "Kerberos login failed: ";
    if (serviceName.empty()) {
        DRDA_LOG_DEBUG(__logger, "no Kerberos principal from server");
        recordError(SQLSTATE_AUTH_FAILED, failed + "the server named no Kerberos principal");
        return false;
    }
    // The library is loaded once per connection; later logins reuse the entry points already
    // found.
    if (!__gss_initialized && !__initialize_gss()) {
        recordError(SQLSTATE_AUTH_FAILED, failed + "the GSS-API library (libgssapi_krb5) could not be loaded");
        return false;
    }
    const krb::GssApi& api = *__gss;

    std::string service = krb::hostBasedServiceName(serviceName);
    DRDA_LOG_DEBUG(__logger, "Service Principal: %s", service.c_str());
    // An empty result or one starting with '@' has no service part. Examples: "@REALM" gives "",
    // and "/host" gives "@host".
    if (service.empty() || service[0] == '@') {
        DRDA_LOG_DEBUG(__logger, "Kerberos principal \"%s\" names no service", serviceName.c_str());
        recordError(SQLSTATE_AUTH_FAILED, failed + "the server's Kerberos principal names no service");
        return false;
    }

    OM_uint32 major;
    OM_uint32 minor = 0;
    krb::NameGuard name(api);
    {
        // The length counts the terminating NUL; MIT reads up to it.
        gss_buffer_desc nameBuf;
        // nameBuf points into `service`, which stays alive and unchanged across the call; only the
        // descriptor goes out of scope afterwards.
        nameBuf.length = service.size() + 1;
        nameBuf.value = &service[0];
        major = api.__func_gss_import_name(&minor, &nameBuf, *api.__sym_GSS_C_NT_HOSTBASED_SERVICE, &name.name);
    }
    if (major != GSS_S_COMPLETE) {
        __display_status_min("gss_import_name issued error", major, GSS_C_GSS_CODE);
        __display_status_min("gss_import_name issued error", minor, GSS_C_MECH_CODE);
        recordError(SQLSTATE_AUTH_FAILED, failed + "the service name could not be imported");
        return false;
    }

    krb::ContextGuard context(api);
    types::buffer serverToken;
    krb::WipeGuard wipeServerToken(serverToken);
    bool haveServerToken = false;
    // round counts gss_init_sec_context calls, and the check at the top allows MAX_ROUNDS of them.
    // With MAX_ROUNDS 8, the ninth round fails before any call is made.
    for (int round = 1;; ++round) {
        if (round > krb::MAX_ROUNDS) {
            DRDA_LOG_DEBUG(__logger, "security context not complete after %d rounds", krb::MAX_ROUNDS);
            recordError(SQLSTATE_AUTH_FAILED, failed + "the security context exchange did not complete");
            return false;
        }
        gss_buffer_desc input;
        input.length = serverToken.size();
        // The input descriptor is passed only once a server token has come back (haveServerToken);
        // the first call gets GSS_C_NO_BUFFER instead.
        input.value = serverToken.size() ? serverToken.data() : nullptr;
        krb::BufferGuard output(api);
        OM_uint32 retFlags = 0;
        minor = 0;
        major = api.__func_gss_init_sec_context(
            &minor, GSS_C_NO_CREDENTIAL, &context.ctx, name.name, const_cast<gss_OID>(&api.__gss_krb5_mech_oid_desc),
            krb::REQUESTED_FLAGS, 0, GSS_C_NO_CHANNEL_BINDINGS, haveServerToken ? &input : GSS_C_NO_BUFFER, nullptr,
            &output.buf, &retFlags, nullptr);
        // The context handle is checked before the status, because with no context there is
        // nothing a later round could continue, whatever major says.
        if (context.ctx == GSS_C_NO_CONTEXT) {
            __display_status_min("could not create gss context", major, GSS_C_GSS_CODE);
            __display_status_min("could not create gss context", minor, GSS_C_MECH_CODE);
            recordError(SQLSTATE_AUTH_FAILED, failed + "no security context could be created");
            return false;
        }
        // Any major status other than COMPLETE or CONTINUE_NEEDED ends the login, after both the
        // GSS and the mechanism codes are logged.
        if (major != GSS_S_COMPLETE && major != GSS_S_CONTINUE_NEEDED) {
            __display_status_min("initializing context", major, GSS_C_GSS_CODE);
            __display_status_min("initializing context", minor, GSS_C_MECH_CODE);
            recordError(SQLSTATE_AUTH_FAILED, failed + "the security context could not be established");
            return false;
        }

        bool sent = false;
        // A zero-length output sends nothing. A length with a null value is refused rather than
        // wrapped in a SECCHK.
        if (output.buf.length > 0) {
            if (output.buf.value == nullptr) {
                DRDA_LOG_DEBUG(__logger, "init_sec_context gave a token of %zu bytes without data",
                               static_cast<size_t>(output.buf.length));
                recordError(SQLSTATE_AUTH_FAILED, failed + "the security mechanism gave an invalid token");
                return false;
            }
            DRDA_LOG_DEBUG(__logger, "Sending init_sec_context token (size=%ld)...",
                           static_cast<long>(output.buf.length));
            // sendSecurityToken overwrites serverToken with the reply's SECTKN, which becomes the
            // next round's input.
            if (!sendSecurityToken(output.buf.value, output.buf.length, serverToken))
                return false;
            haveServerToken = true;
            sent = true;
        }
        // The output token is released before the next round, so at most one output token is held
        // at a time.
        output.release();

        // Continuing needs both a token just sent and a non-empty reply token. Without them the
        // next call would get the same input again, or none.
        if (major == GSS_S_CONTINUE_NEEDED) {
            if (!sent) {
                // The same call with the same input would answer the same.
                DRDA_LOG_DEBUG(__logger, "continue needed without a token to send");
                recordError(SQLSTATE_AUTH_FAILED, failed + "the security context exchange stalled");
                return false;
            }
            if (serverToken.size() == 0) {
                DRDA_LOG_DEBUG(__logger, "continue needed, but the server sent no security token");
                recordError(SQLSTATE_AUTH_FAILED, failed + "the server sent no security token");
                return false;
            }
            DRDA_LOG_DEBUG(__logger, "continue needed...");
            continue;
        }

        // Completion alone is not enough: REQUESTED_FLAGS asks for mutual authentication, and a
        // context without GSS_C_MUTUAL_FLAG in retFlags fails the login. A COMPLETE that also
        // produced a token has already sent it earlier in the same round.
        if ((retFlags & GSS_C_MUTUAL_FLAG) == 0) {
            DRDA_LOG_DEBUG(__logger, "security context complete without mutual authentication");
            recordError(SQLSTATE_AUTH_FAILED, failed + "the server did not authenticate itself");
            return false;
        }
        DRDA_LOG_DEBUG(__logger, "security context complete after %d round(s)", round);
        return true;
    }
}

} // namespace drda
