// The exported ODBC entry points for environment and connection handles and
// diagnostics: the narrow (ANSI, UTF-8) forms and the functions without text.
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/EntryPoints.h"
#include "kit/odbc/DriverManager.h"

using namespace Simba::ODBC;
using namespace Simba::Support;

namespace Simba {
namespace ODBC {

// Only the four standard handle types reach Handle::Check, which is given the expected type to
// compare against; any other handleType yields null, which every caller here turns into
// SQL_INVALID_HANDLE.
Handle* ValidateAny(SQLSMALLINT handleType, SQLHANDLE handle)
{
    switch (handleType) {
    case SQL_HANDLE_ENV:
    case SQL_HANDLE_DBC:
    case SQL_HANDLE_STMT:
    case SQL_HANDLE_DESC:
        return Handle::Check(handle, handleType);
    default:
        return nullptr;
    }
}

// Unlike the other entry points, this does not go through Guarded, so the handle's diagnostic area
// is read as the previous call left it and is never cleared.
SQLRETURN GetDiagRecImpl(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber, SQLPOINTER sqlState,
                         SQLINTEGER* nativeError, SQLPOINTER messageText, SQLSMALLINT bufferLength,
                         SQLSMALLINT* textLength, bool wide)
{
    Handle* h = ValidateAny(handleType, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    // Stays SQL_ERROR if the read lambda never runs.
    SQLRETURN rc = SQL_ERROR;
    // The lambda writes rc by reference, so the same read serves both paths below: the one
    // ReadBusyDiagnostics takes and the locked one.
    auto read = [&](Diagnostics& d) {
        rc = d.GetRec(recNumber, sqlState, nativeError, TextOut{messageText, bufferLength, wide, LengthUnit::Chars},
                      textLength);
    };
    try {
        // A true return ends the call with whatever rc the lambda set. On false, the area is read
        // under the handle's own lock.
        if (h->ReadBusyDiagnostics(read))
            return rc;
        std::lock_guard<std::recursive_mutex> lock(h->GetLock());
        read(h->GetDiagnostics());
        return rc;
    } catch (...) {
        // No record is posted for a failure here, since posting would change the area being read;
        // only the return code reports it.
        return SQL_ERROR;
    }
}

SQLRETURN GetDiagFieldImpl(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber, SQLSMALLINT diagId,
                           SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, bool wide)
{
    Handle* h = ValidateAny(handleType, handle);
    if (!h)
        return SQL_INVALID_HANDLE;
    SQLRETURN rc = SQL_ERROR;
    auto read = [&](Diagnostics& d) {
        // isStatement is true only for statement handles, so the statement-only header fields are
        // refused on environment, connection and descriptor handles.
        rc = d.GetField(recNumber, diagId, value, bufferLength, stringLength, wide, handleType == SQL_HANDLE_STMT);
    };
    try {
        if (h->ReadBusyDiagnostics(read))
            return rc;
        std::lock_guard<std::recursive_mutex> lock(h->GetLock());
        read(h->GetDiagnostics());
        return rc;
    } catch (...) {
        return SQL_ERROR;
    }
}

namespace {
// Picks the SQLWCHAR or SQLCHAR overload of TextIn from the entry point's form; length follows the
// same rules in both (for example SQL_NTS for terminated text).
simba_wstring TextInOf(const void* text, SQLINTEGER length, bool wide)
{
    return wide ? TextIn(static_cast<const SQLWCHAR*>(text), length) : TextIn(static_cast<const SQLCHAR*>(text), length);
}
} // namespace

SQLRETURN DriverConnectImpl(SQLHDBC connectionHandle, SQLHWND windowHandle, const void* in, SQLSMALLINT inLength,
                            SQLPOINTER out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                            SQLUSMALLINT driverCompletion, bool wide)
{
    return Guarded<ODBCConnection>(connectionHandle, [&](ODBCConnection& conn) {
        // Raised inside Guarded, so a negative buffer length becomes a diagnostic record on the
        // connection and SQL_ERROR, before any connection attempt.
        if (bufferLength < 0)
            RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
        // Receives the full length of the completed connection string, which can exceed
        // bufferLength when the output was cut.
        SQLLEN full = 0;
        const SQLRETURN rc =
            conn.DriverConnect(windowHandle, TextInOf(in, inLength, wide),
                               TextOut{out, bufferLength, wide, LengthUnit::Chars}, full, driverCompletion);
        // On SQL_NO_DATA the application's length argument is left as it was; on any other result,
        // even SQL_ERROR, the length held in full is stored.
        if (rc != SQL_NO_DATA)
            StoreLength(outLength, full);
        return rc;
    });
}

SQLRETURN NativeSqlImpl(SQLHDBC connectionHandle, const void* in, SQLINTEGER inLength, SQLPOINTER out,
                        SQLINTEGER bufferLength, SQLINTEGER* outLength, bool wide)
{
    return Guarded<ODBCConnection>(connectionHandle, [&](ODBCConnection& conn) {
        // Only the input is required. A null output buffer or length pointer is passed on to
        // NativeSql and StoreLength, which skips a null length pointer.
        if (!in)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("InStatementText")});
        SQLLEN full = 0;
        const SQLRETURN rc = conn.NativeSql(TextInOf(in, inLength, wide),
                                            TextOut{out, bufferLength, wide, LengthUnit::Chars}, full);
        StoreLength(outLength, full);
        return rc;
    });
}

} // namespace ODBC
} // namespace Simba

extern "C" {

// Allocation is guarded on the parent handle, so a failure to make a connection, statement or
// descriptor is posted on the environment or connection it was asked of.
SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandle)
{
    switch (HandleType) {
    case SQL_HANDLE_ENV: {
        // Runs before the null check, so even a failing first allocation records which code called
        // this export; the return address belongs to that caller, the driver manager or the
        // application.
        NoteDriverManager(__builtin_return_address(0));
        if (!OutputHandle)
            return SQL_ERROR;
        *OutputHandle = SQL_NULL_HENV;
        try {
            *OutputHandle = (new ODBCEnvironment())->ToRaw();
            return SQL_SUCCESS;
        } catch (...) {
            // No handle exists yet to hold a diagnostic.
            return SQL_ERROR;
        }
    }
    case SQL_HANDLE_DBC:
        return Guarded<ODBCEnvironment>(InputHandle, [&](ODBCEnvironment& env) {
            if (!OutputHandle)
                RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("OutputHandle")});
            *OutputHandle = SQL_NULL_HDBC;
            *OutputHandle = env.AllocConnection()->ToRaw();
            return SQL_SUCCESS;
        });
    case SQL_HANDLE_STMT:
        return Guarded<ODBCConnection>(InputHandle, [&](ODBCConnection& conn) {
            if (!OutputHandle)
                RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("OutputHandle")});
            *OutputHandle = SQL_NULL_HSTMT;
            *OutputHandle = conn.AllocStatement()->ToRaw();
            return SQL_SUCCESS;
        });
    case SQL_HANDLE_DESC:
        return Guarded<ODBCConnection>(InputHandle, [&](ODBCConnection& conn) -> SQLRETURN {
            if (!OutputHandle)
                RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("OutputHandle")});
            *OutputHandle = SQL_NULL_HDESC;
            // Explicit descriptors need an open connection; the output has already been set to
            // SQL_NULL_HDESC when this is refused.
            if (!conn.IsConnected())
                RaiseKitError(DIAG_CONN_DOES_NOT_EXIST, "ConnNotOpen");
            *OutputHandle = AllocExplicitDescriptor(conn)->ToRaw();
            return SQL_SUCCESS;
        });
    default:
        // An unknown handle type answers SQL_ERROR here, whereas SQLFreeHandle answers
        // SQL_INVALID_HANDLE for the same case.
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle_)
{
    switch (HandleType) {
    case SQL_HANDLE_ENV: {
        // Set only when the lambda succeeds; deleting after Guarded returns keeps the object alive
        // while Guarded still holds its mutex. On refusal or an invalid handle it stays null, and
        // deleting null does nothing.
        ODBCEnvironment* env = nullptr;
        const SQLRETURN rc = Guarded<ODBCEnvironment>(Handle_, [&](ODBCEnvironment& e) {
            // The environment survives a refusal, so the error posted here can still be read from
            // it.
            if (e.HasConnections())
                RaiseKitError(DIAG_FUNC_SEQ_ERR, "EnvHasConnections");
            env = &e;
            return SQL_SUCCESS;
        });
        delete env;
        return rc;
    }
    case SQL_HANDLE_DBC: {
        ODBCConnection* conn = nullptr;
        const SQLRETURN rc = Guarded<ODBCConnection>(Handle_, [&](ODBCConnection& c) {
            // The connection must be disconnected before it can be freed.
            if (c.IsConnected())
                RaiseKitError(DIAG_FUNC_SEQ_ERR, "ConnStillOpen");
            conn = &c;
            return SQL_SUCCESS;
        });
        if (conn) {
            // Removed from its environment's list before it is deleted.
            conn->GetEnvironment().Forget(conn);
            delete conn;
        }
        return rc;
    }
    case SQL_HANDLE_STMT: {
        // Not guarded: no lock is taken and no diagnostics are cleared, and once the handle
        // validates the answer is SQL_SUCCESS.
        ODBCStatement* stmt = ODBCStatement::Validate(Handle_);
        if (!stmt)
            return SQL_INVALID_HANDLE;
        // An asynchronous call in flight is cancelled and waited for before anything is freed.
        stmt->AbandonAsync();
        // Detached from its connection before deletion, after any asynchronous work has ended.
        stmt->GetConnection().Forget(stmt);
        delete stmt;
        return SQL_SUCCESS;
    }
    case SQL_HANDLE_DESC:
        // Descriptors are validated and freed entirely by FreeExplicitDescriptor.
        return FreeExplicitDescriptor(Handle_);
    default:
        return SQL_INVALID_HANDLE;
    }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER StringLength)
{
    // Process-wide pooling is set without an environment; the driver manager pools.
    if (!EnvironmentHandle && Attribute == SQL_ATTR_CONNECTION_POOLING)
        return SQL_SUCCESS;
    // Any other attribute, or pooling set on a real environment, goes to the environment's own
    // SetAttr.
    return Guarded<ODBCEnvironment>(EnvironmentHandle, [&](ODBCEnvironment& env) {
        return env.SetAttr(Attribute, Value, StringLength);
    });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return Guarded<ODBCEnvironment>(EnvironmentHandle, [&](ODBCEnvironment& env) {
        return env.GetAttr(Attribute, Value, BufferLength, StringLength);
    });
}

SQLRETURN SQL_API SQLConnect(SQLHDBC ConnectionHandle, SQLCHAR* ServerName, SQLSMALLINT NameLength1,
                             SQLCHAR* UserName, SQLSMALLINT NameLength2, SQLCHAR* Authentication,
                             SQLSMALLINT NameLength3)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        // All three texts are narrow and converted with their own lengths.
        return conn.Connect(TextIn(ServerName, NameLength1), TextIn(UserName, NameLength2),
                            TextIn(Authentication, NameLength3));
    });
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLCHAR* InConnectionString,
                                   SQLSMALLINT StringLength1, SQLCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion)
{
    // The final false selects narrow text for the input and output connection strings.
    return DriverConnectImpl(ConnectionHandle, WindowHandle, InConnectionString, StringLength1, OutConnectionString,
                             BufferLength, StringLength2Ptr, DriverCompletion, false);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) { return conn.Disconnect(); });
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                             SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        // false asks for string values in the narrow form.
        return conn.GetInfo(InfoType, InfoValue, BufferLength, StringLength, false);
    });
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC ConnectionHandle, SQLUSMALLINT FunctionId, SQLUSMALLINT* Supported)
{
    // The answer does not depend on the connection, but the handle is still validated, locked and
    // its diagnostics cleared.
    return Guarded<ODBCConnection>(ConnectionHandle,
                                   [&](ODBCConnection&) { return GetFunctions(FunctionId, Supported); });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER StringLength)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        // false: string attribute values are narrow.
        return conn.SetAttr(Attribute, Value, StringLength, false);
    });
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                    SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        return conn.GetAttr(Attribute, Value, BufferLength, StringLength, false);
    });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle_, SQLSMALLINT CompletionType)
{
    // Ending a transaction on an environment handle goes to the environment; on a connection
    // handle, to that connection alone. Any other handle type gets SQL_INVALID_HANDLE.
    if (HandleType == SQL_HANDLE_ENV)
        return Guarded<ODBCEnvironment>(Handle_,
                                        [&](ODBCEnvironment& env) { return env.EndTran(CompletionType); });
    if (HandleType == SQL_HANDLE_DBC)
        return Guarded<ODBCConnection>(Handle_,
                                       [&](ODBCConnection& conn) { return conn.EndTran(CompletionType); });
    return SQL_INVALID_HANDLE;
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC ConnectionHandle, SQLCHAR* InStatementText, SQLINTEGER TextLength1,
                               SQLCHAR* OutStatementText, SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr)
{
    // Narrow form; the wide entry point shares NativeSqlImpl with wide set to true.
    return NativeSqlImpl(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                         TextLength2Ptr, false);
}

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT HandleType, SQLHANDLE Handle_, SQLSMALLINT RecNumber, SQLCHAR* Sqlstate,
                                SQLINTEGER* NativeError, SQLCHAR* MessageText, SQLSMALLINT BufferLength,
                                SQLSMALLINT* TextLength)
{
    // The narrow form writes SQLSTATE and message as SQLCHAR text.
    return GetDiagRecImpl(HandleType, Handle_, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                          TextLength, false);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT HandleType, SQLHANDLE Handle_, SQLSMALLINT RecNumber,
                                  SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                  SQLSMALLINT* StringLength)
{
    // false: string diagnostic fields are returned narrow.
    return GetDiagFieldImpl(HandleType, Handle_, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength,
                            false);
}

} // extern "C"
