// Kerberos login against the scripted fake server, with GSS-API entry points
// replaced by stubs that play a scripted mechanism: the token loop, the
// releases on every path, the size limit of a token, and what reaches the log.
// The loader runs against the real libraries of the machine.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dkerberos.h"
#include "support/DssFrames.h"
#include "support/DssReplies.h"
#include "support/FakeDrdaServer.h"
#include "support/LastError.h"
#include "support/RecordingLogger.h"

using drda::DRDA_Interface;
using drda::net::SSL_Config;
using tavlor_test::Bytes;
using tavlor_test::Chain;
using tavlor_test::FakeDrdaServer;
using tavlor_test::RecordingLogger;
using tavlor_test::Script;
using tavlor_test::requestsOfKind;
namespace frames = tavlor_test::frames;
using frames::be16;
using frames::cat;
using frames::ddm;
using frames::dss;
using frames::excsatrd;
using frames::requestParameter;
using tavlor_test::LastState;

namespace {

// The principal the fake server announces in its reply; the login is expected to turn it into the
// host-based name "drda@localhost", which the importedName check below compares byte for byte.
const char* const PRINCIPAL = "drda/localhost@TEST.REALM";

// Builds the fake server's reply to the 0x106D request, with correlator 1. It always carries
// 0x11A2 set to 11, the value later expected as SECMEC in every SECCHK. It carries the principal
// as 0x1C02 only when the principal is not empty, so accsecrd("") yields a reply with no principal
// at all.
Bytes accsecrd(const std::string& principal)
{
    Bytes body = ddm(0x11A2, be16(11));
    if (!principal.empty())
        body = cat({body, ddm(0x1C02, frames::text(principal))});
    return dss(0x02, 1, ddm(0x14AC, body));
}
// Builds one reply to a SECCHK: status svrcod under 0x1149, a 0x11A4 byte that is 0x19 for any
// nonzero svrcod and 0 otherwise, and the server token under 0x11DC. An empty token leaves that
// parameter out, which is how the "server sends no token back" case is scripted.
Bytes secchkrm(uint16_t svrcod, const Bytes& token)
{
    Bytes body = cat({ddm(0x1149, be16(svrcod)), ddm(0x11A4, {svrcod ? uint8_t(0x19) : uint8_t(0)})});
    if (!token.empty())
        body = cat({body, ddm(0x11DC, token)});
    return dss(0x02, 1, ddm(0x1219, body));
}
// Correlator 2 here matches the check that the ACCRDB request itself carries correlator 2.
Bytes accrdbrm() { return dss(0x52, 2, ddm(0x2201, ddm(0x1149, be16(0)))); }
// Sent together with accrdbrm as the answer to ACCRDB, and also used alone as the out-of-place
// answer to a SECCHK in the foreignReply case.
Bytes pbsd() { return dss(0x02, 2, ddm(0xC000, ddm(0xC001, {0x02}))); }

// A token whose bytes are easy to find in a log, as text or as hex.
Bytes token(const std::string& tag, size_t size = 0)
{
    // The tag keeps tokens apart: token("c1") is "TKN:c1:SECRET", 13 bytes, which is the "size=13"
    // the last-token case expects in the log. A size pads the token with 'x' (or cuts it) to
    // exactly that many bytes.
    Bytes b = frames::text("TKN:" + tag + ":SECRET");
    if (size)
        b.resize(size, 'x');
    return b;
}

// Formats at most n bytes as lowercase two-digit hex, each followed by a space; the log check
// below searches for this form of a token's first 6 bytes.
std::string hex(const Bytes& b, size_t n)
{
    std::string s;
    char tmp[4];
    for (size_t i = 0; i < n && i < b.size(); ++i) {
        // tmp holds two hex digits, a space and the terminating NUL.
        std::snprintf(tmp, sizeof tmp, "%02x ", b[i]);
        s += tmp;
    }
    return s;
}

// ---- the scripted mechanism ----

struct Step {
    // One scripted result of gss_init_sec_context: the major status to return, the output token to
    // hand back, and whether to create a context when none exists yet. The flags are reported
    // through the returned-flags pointer; the defaults give mutual and replay protection.
    OM_uint32 major;
    Bytes out;
    bool makeContext = true;
    OM_uint32 flags = GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG;
};

// Holds both the script for one login and a record of what the stubs saw. The made/released
// counters are compared at the end of each case to prove that every name, buffer and context was
// given back.
struct Mechanism {
    std::vector<Step> steps; // the last one repeats
    OM_uint32 importMajor = GSS_S_COMPLETE;

    // Counts gss_init_sec_context calls; before each increment it also selects which Step plays.
    size_t calls = 0;
    std::vector<bool> noInput;  // per call: GSS_C_NO_BUFFER was passed
    std::vector<Bytes> inputs;  // per call: the input token
    Bytes importedName;         // with the length as given
    OM_uint32 requestedFlags = 0;
    bool mechIsKrb5 = true;
    int imports = 0, namesMade = 0, namesReleased = 0;
    int buffersMade = 0, buffersReleased = 0;
    int contextsMade = 0, contextsDeleted = 0;
};
// The stubs are plain functions with GSS-API signatures, so they reach the current case's
// Mechanism only through this pointer. Each test must set it before the login can call a stub, and
// clears it afterwards.
Mechanism* g_mech = nullptr;

// Handed out as GSS_C_NT_HOSTBASED_SERVICE. stubImportName compares the pointer g_hostBased rather
// than the bytes, so the login must pass exactly the symbol it was given.
gss_OID_desc g_hostBasedDesc = {10, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x04")};
gss_OID g_hostBased = &g_hostBasedDesc;

// Copies bytes into malloc'd memory and counts it as made. An empty result leaves value null and
// is not counted, just as stubReleaseBuffer counts only non-null values, so the two counters stay
// comparable.
void giveBuffer(gss_buffer_t b, const Bytes& bytes)
{
    b->length = bytes.size();
    b->value = nullptr;
    if (!bytes.empty()) {
        b->value = std::malloc(bytes.size());
        std::memcpy(b->value, bytes.data(), bytes.size());
        ++g_mech->buffersMade;
    }
}

// Records every call and the name bytes at the length the caller gave. It then either fails with
// importMajor without creating a name, or returns a one-byte heap object as the name.
OM_uint32 stubImportName(OM_uint32* minor, gss_buffer_t name, gss_OID type, gss_name_t* out)
{
    *minor = 0;
    ++g_mech->imports;
    const uint8_t* p = static_cast<const uint8_t*>(name->value);
    g_mech->importedName.assign(p, p + name->length);
    EXPECT_EQ(type, g_hostBased);
    if (g_mech->importMajor != GSS_S_COMPLETE)
        return g_mech->importMajor;
    *out = reinterpret_cast<gss_name_t>(new char('n'));
    ++g_mech->namesMade;
    return GSS_S_COMPLETE;
}

// Plays one Step per call. It records the requested flags and whether the mechanism OID is the
// 9-byte KRB5_MECH_OID. It also records whether the input was absent and a copy of its bytes,
// which is left empty when there is no buffer or its length is 0.
OM_uint32 stubInitSecContext(OM_uint32* minor, gss_cred_id_t, gss_ctx_id_t* ctx, gss_name_t, gss_OID mech,
                             OM_uint32 reqFlags, OM_uint32, gss_channel_bindings_t, gss_buffer_t input, gss_OID*,
                             gss_buffer_t output, OM_uint32* retFlags, OM_uint32*)
{
    Mechanism& m = *g_mech;
    *minor = 0;
    // Past the end of the script the last step repeats: with steps {CONT, "c"} every call returns
    // CONT with token "c", which is how "continue for ever" runs into the round limit.
    const Step& s = m.steps[std::min(m.calls, m.steps.size() - 1)];
    ++m.calls;
    m.requestedFlags = reqFlags;
    m.mechIsKrb5 = mech && mech->length == 9 && std::memcmp(mech->elements, drda::krb::KRB5_MECH_OID, 9) == 0;
    m.noInput.push_back(input == GSS_C_NO_BUFFER);
    Bytes in;
    if (input != GSS_C_NO_BUFFER && input->length)
        in.assign(static_cast<uint8_t*>(input->value), static_cast<uint8_t*>(input->value) + input->length);
    m.inputs.push_back(in);
    // A context is created only on a call that has none yet and only if the step allows it;
    // makeNoContext fails without creating one.
    if (*ctx == GSS_C_NO_CONTEXT && s.makeContext) {
        *ctx = reinterpret_cast<gss_ctx_id_t>(new char('c'));
        ++m.contextsMade;
    }
    giveBuffer(output, s.out);
    // The returned-flags pointer is optional, so it is written only when given.
    if (retFlags)
        *retFlags = s.flags;
    return s.major;
}

// Counts only buffers that hold memory, then empties the descriptor so a second release of the
// same buffer frees and counts nothing.
OM_uint32 stubReleaseBuffer(OM_uint32* minor, gss_buffer_t b)
{
    *minor = 0;
    if (b->value) {
        std::free(b->value);
        ++g_mech->buffersReleased;
    }
    b->value = nullptr;
    b->length = 0;
    return GSS_S_COMPLETE;
}

// Counts every call, including one made with GSS_C_NO_NAME. The final namesReleased == namesMade
// check therefore also fails if the login releases a name it never obtained.
OM_uint32 stubReleaseName(OM_uint32* minor, gss_name_t* name)
{
    *minor = 0;
    delete reinterpret_cast<char*>(*name);
    *name = GSS_C_NO_NAME;
    ++g_mech->namesReleased;
    return GSS_S_COMPLETE;
}

// Like stubReleaseName, this counts every call, so deleting a context that was never created would
// unbalance contextsDeleted against contextsMade.
OM_uint32 stubDeleteSecContext(OM_uint32* minor, gss_ctx_id_t* ctx, gss_buffer_t)
{
    *minor = 0;
    delete reinterpret_cast<char*>(*ctx);
    *ctx = GSS_C_NO_CONTEXT;
    ++g_mech->contextsDeleted;
    return GSS_S_COMPLETE;
}

// Returns "major status N" or "minor status N" in a counted buffer and sets the message context to
// 0, so a caller looping over messages stops after one. The "error status" case looks for this
// text in the log.
OM_uint32 stubDisplayStatus(OM_uint32* minor, OM_uint32 code, int type, gss_OID, OM_uint32* msgCtx,
                            gss_buffer_t text)
{
    *minor = 0;
    std::string s = std::string(type == GSS_C_GSS_CODE ? "major" : "minor") + " status " + std::to_string(code);
    giveBuffer(text, Bytes(s.begin(), s.end()));
    *msgCtx = 0;
    return GSS_S_COMPLETE;
}

// Fills a GssApi table with the stubs only; after setGssEntryPoints the interface reports
// gssLoaded() without opening any library.
drda::krb::GssApi stubs()
{
    drda::krb::GssApi api;
    api.__sym_GSS_C_NT_HOSTBASED_SERVICE = &g_hostBased;
    api.__func_gss_import_name = stubImportName;
    api.__func_gss_init_sec_context = stubInitSecContext;
    api.__func_gss_release_buffer = stubReleaseBuffer;
    api.__func_gss_release_name = stubReleaseName;
    api.__func_gss_display_status = stubDisplayStatus;
    api.__func_gss_delete_sec_context = stubDeleteSecContext;
    return api;
}

// Returns false without attempting a login when the connection fails; otherwise it returns login's
// result, using the argument set every Kerberos login in this file uses.
bool kerberosLogin(DRDA_Interface& di, FakeDrdaServer& server)
{
    SSL_Config cfg;
    if (!di.connect(server.hostAndPort().c_str(), cfg))
        return false;
    return di.login("", "", true, "MIT", false);
}

// Under the address sanitizer the loader keeps the libraries it opened mapped,
// so their unloading cannot be observed there.
#if defined(__SANITIZE_ADDRESS__)
const bool kLoaderUnloads = false;
#else
const bool kLoaderUnloads = true;
#endif

// RTLD_NOLOAD returns a handle only for a library already in the process and never loads it. The
// handle adds a reference, so it is closed at once to leave the count as it was.
bool dlLoaded(const char* name)
{
    void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

} // namespace

// Going by these cases, the text before the first '/' is the service and the text after it, up to
// the first '@', is the host, joined with '@'. The realm is dropped, and an '@' before any '/'
// ends the name, so "drda@REALM/x" gives "drda".
TEST(KerberosServiceName, PrincipalToHostBasedName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"drda/db.example.com@EXAMPLE.COM", "drda@db.example.com"},
        {"drda@EXAMPLE.COM", "drda"},
        {"drda/db.example.com", "drda@db.example.com"},
        {"drda", "drda"},
        {"", ""},
        {"drda/host@REALM@OTHER", "drda@host"},
        {"drda/host/extra@REALM", "drda@host/extra"},
        {"@REALM", ""},
        {"drda@REALM/x", "drda"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drda::krb::hostBasedServiceName(c.first), c.second) << c.first;
}

// Largest token a SECCHK carries: 32763 parameter bytes, less SECMEC (6),
// the SECTKN header (4) and RDBNAM (22).
static const size_t MAX_TOKEN = 32763 - 6 - 4 - 22;

// Each case scripts both the mechanism and the server, runs a full Kerberos login, then checks
// four things: the SECCHK frames on the wire, the inputs the mechanism received, that everything
// made was released, and the log.
TEST(KerberosFlow, TokenLoop)
{
    const OM_uint32 CONT = GSS_S_CONTINUE_NEEDED, DONE = GSS_S_COMPLETE;
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::vector<Bytes> serverTokens; // one SECCHKRM per token; empty: none
        bool ok;
        size_t secchks;                   // SECCHK frames expected on the wire
        const char* logged;               // a text the log must hold
        OM_uint32 importMajor = GSS_S_COMPLETE;
        uint16_t refuseWith = 0;          // SVRCOD of the last SECCHKRM
        bool foreignReply = false;        // the last SECCHK is answered by another reply
    };
    // Fails on the first call without creating a context, for the "context not created" case.
    const Step makeNoContext{GSS_S_FAILURE, {}, false};
    // Example, "three rounds": calls 1 and 2 return CONT with c1 and c2, which go out in two
    // SECCHKs answered with s1 and s2; call 3 returns DONE with no token, so no third SECCHK is
    // sent. The mechanism sees no input, then s1, then s2.
    const Case cases[] = {
        {"complete at once, no token", {{DONE, {}}}, {}, true, 0, "Service Principal: drda@localhost"},
        {"one round", {{CONT, token("c1")}, {DONE, {}}}, {token("s1")}, true, 1, "continue needed..."},
        {"three rounds", {{CONT, token("c1")}, {CONT, token("c2")}, {DONE, {}}}, {token("s1"), token("s2")}, true, 2,
         "continue needed..."},
        {"final call gives a last token", {{CONT, token("c1")}, {DONE, token("c2")}}, {token("s1"), {}}, true, 2,
         "Sending init_sec_context token (size=13)..."},
        {"largest token that fits", {{CONT, token("big", MAX_TOKEN)}, {DONE, {}}}, {token("s1")}, true, 1,
         "Sending init_sec_context token"},
        {"token one byte too large", {{CONT, token("big", MAX_TOKEN + 1)}}, {}, false, 0, "too large"},
        {"token far too large", {{CONT, token("big", 70000)}}, {}, false, 0, "too large"},
        {"continue without a token", {{CONT, {}}}, {}, false, 0, "continue needed without a token"},
        {"continue for ever", {{CONT, token("c")}}, std::vector<Bytes>(drda::krb::MAX_ROUNDS, token("s")), false,
         drda::krb::MAX_ROUNDS, "not complete after 8 rounds"},
        {"server sends no token back", {{CONT, token("c1")}, {DONE, {}}}, {{}}, false, 1, "server sent no security"},
        {"no mutual authentication",
         {{CONT, token("c1")}, {DONE, {}, true, GSS_C_REPLAY_FLAG}},
         {token("s1")},
         false,
         1,
         "without mutual authentication"},
        {"error status", {{CONT, token("c1")}, {GSS_S_DEFECTIVE_TOKEN, {}}}, {token("s1")}, false, 1,
         "GSS-API error initializing context: major status"},
        {"context not created", {makeNoContext}, {}, false, 0, "GSS-API error could not create gss context"},
        {"name not imported", {{DONE, {}}}, {}, false, 0, "GSS-API error gss_import_name issued error", GSS_S_BAD_NAME},
        {"server refuses the token", {{CONT, token("c1")}}, {token("s1")}, false, 1, "SVRCOD 8", GSS_S_COMPLETE, 8},
        {"server answers with another reply", {{CONT, token("c1")}}, {token("s1")}, false, 1,
         "login failed on an unexpected reply", GSS_S_COMPLETE, 0, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mechanism mech;
        mech.steps = c.steps;
        mech.importMajor = c.importMajor;
        // Set before any stub can run; the login below is the first caller.
        g_mech = &mech;

        // The fake server answers 0x1041 and 0x106D once each, then one 0x106E request per server
        // token in order.
        Script script = Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(PRINCIPAL));
        for (size_t i = 0; i < c.serverTokens.size(); ++i) {
            bool last = i + 1 == c.serverTokens.size();
            // The last SECCHK gets a pbsd reply instead of a SECCHKRM, to exercise "login failed
            // on an unexpected reply".
            if (last && c.foreignReply)
                script.reply(0x106E, pbsd());
            else
                script.reply(0x106E, secchkrm(last ? c.refuseWith : 0, c.serverTokens[i]));
        }
        // ACCRDB is answered only when the login should succeed; in failing cases no ACCRDB may
        // reach the wire, as checked further down.
        if (c.ok)
            script.reply(0x2001, cat({accrdbrm(), pbsd()}));
        FakeDrdaServer server;
        server.addConnection(script);

        RecordingLogger log;
        {
            // The interface lives only inside this block, so it is destroyed before the server is
            // waited on and its requests are read.
            DRDA_Interface di(&log);
            di.setGssEntryPoints(stubs());
            ASSERT_TRUE(di.gssLoaded());
            EXPECT_EQ(kerberosLogin(di, server), c.ok);
            // A failed login must leave a state that is neither empty nor "00000".
            if (!c.ok) {
                EXPECT_FALSE(LastState(di).empty());
                EXPECT_NE(LastState(di), "00000");
            }
            di.disconnect();
        }
        ASSERT_TRUE(server.waitFinished(0));
        EXPECT_TRUE(server.failures().empty()) << ::testing::PrintToString(server.failures());

        // The wire: each client token in a SECCHK of its own, then ACCRDB.
        std::vector<Chain> all = server.requests(0);
        std::vector<Chain> secchks = requestsOfKind(all, 0x106E);
        ASSERT_EQ(secchks.size(), c.secchks);
        size_t step = 0;
        for (const Chain& s : secchks) {
            // Steps with no output token send no SECCHK, so they are skipped, but never past the
            // last step. For "final call gives a last token" SECCHK 1 carries c1 (step 0) and
            // SECCHK 2 carries c2 (step 1). In "continue for ever" step keeps growing and the min
            // below keeps using the last step.
            while (step + 1 < c.steps.size() && c.steps[step].out.empty())
                ++step;
            const frames::Frame& f = s.frames.at(0);
            // Every SECCHK carries correlator 1, the same as the ACCSEC exchange; ACCRDB uses 2.
            EXPECT_EQ(f.correlator(), 1);
            Bytes secmec, tkn;
            ASSERT_TRUE(requestParameter(f, 0x11A2, secmec));
            EXPECT_EQ(secmec, be16(11));
            ASSERT_TRUE(requestParameter(f, 0x11DC, tkn));
            EXPECT_EQ(tkn, c.steps[std::min(step, c.steps.size() - 1)].out);
            // secmec is reused only as scratch space; this line checks that an RDBNAM is present.
            EXPECT_TRUE(requestParameter(f, 0x2110, secmec)) << "RDBNAM";
            ++step;
        }
        std::vector<Chain> accrdb = requestsOfKind(all, 0x2001);
        ASSERT_EQ(accrdb.size(), c.ok ? 1u : 0u);
        if (c.ok) {
            EXPECT_EQ(accrdb[0].frames.at(0).correlator(), 2);
        }

        // The mechanism's inputs: nothing first, then the latest server token alone.
        if (c.importMajor == GSS_S_COMPLETE) {
            ASSERT_GE(mech.calls, 1u);
            EXPECT_TRUE(mech.noInput[0]);
            for (size_t i = 1; i < mech.calls; ++i) {
                EXPECT_FALSE(mech.noInput[i]);
                // Call i gets server token i-1 only: the latest reply's token, never an
                // accumulation of earlier ones.
                EXPECT_EQ(mech.inputs[i], c.serverTokens.at(i - 1)) << "call " << i;
            }
            EXPECT_EQ(mech.requestedFlags, OM_uint32(GSS_C_MUTUAL_FLAG | GSS_C_REPLAY_FLAG));
            EXPECT_TRUE(mech.mechIsKrb5);
        } else {
            EXPECT_EQ(mech.calls, 0u);
        }
        // The imported name counts its terminating NUL.
        EXPECT_EQ(mech.importedName, cat({frames::text("drda@localhost"), {0}}));

        // Everything made was released.
        EXPECT_EQ(mech.namesReleased, mech.namesMade);
        EXPECT_EQ(mech.buffersReleased, mech.buffersMade);
        EXPECT_EQ(mech.contextsDeleted, mech.contextsMade);

        // The log: the expected record, and no token byte.
        std::string text = log.text();
        EXPECT_NE(text.find(c.logged), std::string::npos) << text.substr(0, 4000);
        std::vector<Bytes> tokens = c.serverTokens;
        for (const Step& s : c.steps)
            tokens.push_back(s.out);
        for (const Bytes& t : tokens) {
            if (t.empty())
                continue;
            // Every token here is at least 13 bytes, so its first 8 bytes, such as "TKN:c1:S", are
            // a safe text probe; the hex probe catches a dump of the raw bytes.
            EXPECT_EQ(text.find(std::string(t.begin(), t.begin() + 8)), std::string::npos) << "token text in log";
            EXPECT_EQ(text.find(hex(t, 6)), std::string::npos) << "token bytes in log";
        }
        // Cleared so no later test reaches this case's Mechanism, which goes out of scope at the
        // end of the iteration.
        g_mech = nullptr;
    }
}

// With no principal in the ACCSEC reply, the login must fail with 08004 before importing a name or
// calling the mechanism. The server must see only its two scripted requests.
TEST(KerberosFlow, NoPrincipalFromServerStopsBeforeGssApi)
{
    Mechanism mech;
    mech.steps = {{GSS_S_COMPLETE, {}}};
    g_mech = &mech;
    FakeDrdaServer server;
    server.addConnection(Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd("")));
    RecordingLogger log;
    DRDA_Interface di(&log);
    di.setGssEntryPoints(stubs());
    EXPECT_FALSE(kerberosLogin(di, server));
    EXPECT_EQ(LastState(di), "08004");
    EXPECT_EQ(mech.imports, 0);
    EXPECT_EQ(mech.calls, 0u);
    EXPECT_NE(log.text().find("no Kerberos principal from server"), std::string::npos);
    di.disconnect();
    ASSERT_TRUE(server.waitFinished(0));
    EXPECT_EQ(server.requests(0).size(), 2u);
    g_mech = nullptr;
}

// Runs against real dlopen. Each attempt names the libraries through libraryNames, and the same
// interface is reused to show that it can retry after failures.
TEST(KerberosLoader, LibraryNamesAndSymbols)
{
    RecordingLogger log;
    DRDA_Interface di(&log);

    // No such library: the login fails with the loader's record.
    di.gssApi().libraryNames = {"libtavlor-no-such-gssapi.so.9"};
    EXPECT_FALSE(di.__initialize_gss());
    EXPECT_FALSE(di.gssLoaded());
    // The logged text names libgssapi_krb5.so even though a different file name was configured.
    EXPECT_NE(log.text().find("could not load libgssapi_krb5.so"), std::string::npos);

    // A library without the entry points is closed again.
    const char* other = "libpanel.so.6";
    // Checked in advance: if the library was already in the process, closing the loader's handle
    // leaves it mapped, so the "handle left open" check would prove nothing.
    bool otherWasLoaded = dlLoaded(other);
    di.gssApi().libraryNames = {other};
    EXPECT_FALSE(di.__initialize_gss());
    EXPECT_FALSE(di.gssLoaded());
    EXPECT_NE(log.text().find("could not find one or more symbolic links in libgssapi_krb5.so"), std::string::npos);
    if (!otherWasLoaded && kLoaderUnloads) {
        EXPECT_FALSE(dlLoaded(other)) << "handle left open";
    }
    // The failed attempt leaves the entry points null rather than keeping some symbols from the
    // library that was closed.
    EXPECT_EQ(di.gssApi().__func_gss_import_name, nullptr);

    // The same object tries again, and a later name serves when an earlier one is missing.
    di.gssApi().libraryNames = {"libtavlor-no-such-gssapi.so.9", "libgssapi_krb5.so.2"};
    EXPECT_TRUE(di.__initialize_gss());
    EXPECT_TRUE(di.gssLoaded());
    EXPECT_EQ(di.gssApi().loadedName, "libgssapi_krb5.so.2");
    EXPECT_TRUE(di.gssApi().complete());
}

// The default list holds exactly two names, versioned first. The library must be unmapped when the
// interface that loaded it is destroyed, which can only be observed if it was not loaded
// beforehand and the loader unloads.
TEST(KerberosLoader, VersionedNameFirstAndUnloadedWithTheConnection)
{
    std::vector<std::string> names = drda::krb::defaultLibraryNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "libgssapi_krb5.so.2");
    EXPECT_EQ(names[1], "libgssapi_krb5.so");

    bool wasLoaded = dlLoaded("libgssapi_krb5.so.2");
    {
        DRDA_Interface di(nullptr);
        ASSERT_TRUE(di.__initialize_gss());
        EXPECT_EQ(di.gssApi().loadedName, "libgssapi_krb5.so.2");
        EXPECT_TRUE(dlLoaded("libgssapi_krb5.so.2"));
    }
    if (!wasLoaded && kLoaderUnloads) {
        EXPECT_FALSE(dlLoaded("libgssapi_krb5.so.2")) << "the library outlived its connection";
    }
}

// The library is looked for only after the ACCSEC reply: two requests reach the server, no
// failures are recorded there, and the login fails with 08004.
TEST(KerberosLoader, MissingLibraryFailsTheLoginAfterAccsec)
{
    FakeDrdaServer server;
    server.addConnection(Script().reply(0x1041, excsatrd()).reply(0x106D, accsecrd(PRINCIPAL)));
    RecordingLogger log;
    DRDA_Interface di(&log);
    di.gssApi().libraryNames = {"libtavlor-no-such-gssapi.so.9"};
    EXPECT_FALSE(kerberosLogin(di, server));
    EXPECT_EQ(LastState(di), "08004");
    EXPECT_NE(log.text().find("could not load libgssapi_krb5.so"), std::string::npos);
    di.disconnect();
    ASSERT_TRUE(server.waitFinished(0));
    EXPECT_EQ(server.requests(0).size(), 2u);
    EXPECT_TRUE(server.failures().empty());
}

TEST(KerberosLoader, UnloadAfterUseOnAThreadThatEndsLater)
{
    // The library keeps per-thread state once used; unloading it must not
    // leave that state's clean-up pointing into unmapped code when the
    // thread ends afterwards.
    bool wasLoaded = dlLoaded("libgssapi_krb5.so.2");
    // The interface is created and destroyed inside the thread, so the library is unloaded before
    // the thread ends and runs any per-thread clean-up; join makes that happen before the check
    // below.
    std::thread t([] {
        DRDA_Interface di(nullptr);
        ASSERT_TRUE(di.__initialize_gss());
        drda::krb::GssApi& api = di.gssApi();
        OM_uint32 minor = 0;
        std::string text = "drda@localhost";
        // The length counts the terminating NUL, as the login does for the name it imports.
        gss_buffer_desc name{text.size() + 1, &text[0]};
        gss_name_t imported = GSS_C_NO_NAME;
        OM_uint32 major =
            api.__func_gss_import_name(&minor, &name, *api.__sym_GSS_C_NT_HOSTBASED_SERVICE, &imported);
        EXPECT_EQ(major, OM_uint32(GSS_S_COMPLETE));
        // Released only if the import produced a name.
        if (imported != GSS_C_NO_NAME)
            api.__func_gss_release_name(&minor, &imported);
        OM_uint32 ctx = 0;
        gss_buffer_desc out{0, nullptr};
        // ctx starts the message context at 0; the text returned is released right after through
        // the library's own release function.
        api.__func_gss_display_status(&minor, GSS_S_BAD_NAME, GSS_C_GSS_CODE, GSS_C_NO_OID, &ctx, &out);
        api.__func_gss_release_buffer(&minor, &out);
    });
    t.join();
    if (!wasLoaded && kLoaderUnloads) {
        EXPECT_FALSE(dlLoaded("libgssapi_krb5.so.2"));
    }
}
