// The GSS-API entry points of the Kerberos login. The library is never linked:
// the connection loads it at run time on its first Kerberos login (the
// run-time package's versioned name first, so that a machine without the
// development package can log in) and keeps the handle until it is destroyed.
// Tests replace the library names, or the entry points themselves.
#pragma once

#include <gssapi/gssapi.h>

#include <string>
#include <vector>

namespace drda {
namespace krb {

// Names tried by the loader, in order.
std::vector<std::string> defaultLibraryNames();

// Most gss_init_sec_context calls in one login; a mechanism still asking to
// continue after that many rounds fails the login.
static const int MAX_ROUNDS = 8;

// Mutual authentication and replay detection.
static const OM_uint32 REQUESTED_FLAGS = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG;

// The Kerberos V5 mechanism, 1.2.840.113554.1.2.2.
extern const unsigned char KRB5_MECH_OID[9];

struct GssApi {
    GssApi();

    // Forgets every entry point (the handle is the connection's to close).
    void clear();
    // Every entry point is set, and the name type is there.
    bool complete() const;

    std::vector<std::string> libraryNames;
    // The name that loaded; empty while nothing is loaded.
    std::string loadedName;

    gss_OID_desc __gss_krb5_mech_oid_desc;
    // Address of the library's GSS_C_NT_HOSTBASED_SERVICE; the name type is
    // the value stored there.
    gss_OID* __sym_GSS_C_NT_HOSTBASED_SERVICE;
    decltype(&::gss_import_name) __func_gss_import_name;
    decltype(&::gss_init_sec_context) __func_gss_init_sec_context;
    decltype(&::gss_release_buffer) __func_gss_release_buffer;
    decltype(&::gss_release_name) __func_gss_release_name;
    decltype(&::gss_display_status) __func_gss_display_status;
    decltype(&::gss_delete_sec_context) __func_gss_delete_sec_context;
};

// The host-based service name of a Kerberos principal: cut before the first
// '@' (the realm; the client's domain_realm mapping picks it), then the first
// '/' becomes '@'. "svc/host@REALM" -> "svc@host", "svc@REALM" -> "svc",
// "svc/host" -> "svc@host".
std::string hostBasedServiceName(const std::string& principal);

} // namespace krb
} // namespace drda
