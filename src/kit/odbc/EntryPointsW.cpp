// The wide (UTF-16) forms of the exported entry points. Lengths count
// characters where ODBC says so (connection strings, diagnostic messages,
// native SQL) and bytes where it says so (SQLGetInfoW, attribute values,
// SQLGetDiagFieldW).
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/EntryPoints.h"

#include <sqlucode.h>

using namespace Simba::ODBC;
using namespace Simba::Support;

extern "C" {

// The three names go to Connect as separate TextIn values, each with its own length, so one may
// end with a terminator while another gives an explicit count.
SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName, SQLSMALLINT NameLength1,
                              SQLWCHAR* UserName, SQLSMALLINT NameLength2, SQLWCHAR* Authentication,
                              SQLSMALLINT NameLength3)
{
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        return conn.Connect(TextIn(ServerName, NameLength1), TextIn(UserName, NameLength2),
                            TextIn(Authentication, NameLength3));
    });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLWCHAR* InConnectionString,
                                    SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString,
                                    SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr,
                                    SQLUSMALLINT DriverCompletion)
{
    // DriverConnectImpl is shared with the other form of the call. The trailing true selects wide
    // text. StringLength2Ptr receives the completed string's full length, even when
    // OutConnectionString is too short to hold it.
    return DriverConnectImpl(ConnectionHandle, WindowHandle, InConnectionString, StringLength1, OutConnectionString,
                             BufferLength, StringLength2Ptr, DriverCompletion, true);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValue,
                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLength)
{
    // The true here is GetInfo's wide flag, so any string answer is written into InfoValue as
    // SQLWCHAR text.
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        return conn.GetInfo(InfoType, InfoValue, BufferLength, StringLength, true);
    });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                     SQLINTEGER StringLength)
{
    // StringLength is passed on unchanged. For string attributes, the wide flag tells SetAttr to
    // read Value as SQLWCHAR text.
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        return conn.SetAttr(Attribute, Value, StringLength, true);
    });
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                     SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    // GetAttr receives the same wide flag, so string attribute values come back as SQLWCHAR text
    // in Value.
    return Guarded<ODBCConnection>(ConnectionHandle, [&](ODBCConnection& conn) {
        return conn.GetAttr(Attribute, Value, BufferLength, StringLength, true);
    });
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* InStatementText, SQLINTEGER TextLength1,
                                SQLWCHAR* OutStatementText, SQLINTEGER BufferLength, SQLINTEGER* TextLength2Ptr)
{
    // The shared implementation receives the wide flag as its last argument. Unlike
    // SQLDriverConnectW, the lengths here are SQLINTEGER.
    return NativeSqlImpl(ConnectionHandle, InStatementText, TextLength1, OutStatementText, BufferLength,
                         TextLength2Ptr, true);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle_, SQLSMALLINT RecNumber,
                                 SQLWCHAR* Sqlstate, SQLINTEGER* NativeError, SQLWCHAR* MessageText,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* TextLength)
{
    // No handle check is made here. HandleType is passed on with Handle_, so the implementation
    // knows which kind of handle to expect.
    return GetDiagRecImpl(HandleType, Handle_, RecNumber, Sqlstate, NativeError, MessageText, BufferLength,
                          TextLength, true);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle_, SQLSMALLINT RecNumber,
                                   SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfo, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* StringLength)
{
    // This has the same shape as SQLGetDiagRecW, with true as the last argument. DiagInfo may hold
    // text or an integer, depending on DiagIdentifier.
    return GetDiagFieldImpl(HandleType, Handle_, RecNumber, DiagIdentifier, DiagInfo, BufferLength, StringLength,
                            true);
}

} // extern "C"
