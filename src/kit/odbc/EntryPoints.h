// Helpers shared by the narrow and wide entry points.
#pragma once

#include "kit/odbc/Handles.h"

namespace Simba {
namespace ODBC {

// The live handle of `handleType` behind `handle`, or null.
Handle* ValidateAny(SQLSMALLINT handleType, SQLHANDLE handle);

// SQLGetDiagRec(W) and SQLGetDiagField(W): they read a handle's diagnostics
// without clearing them and never post records of their own.
SQLRETURN GetDiagRecImpl(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber, SQLPOINTER sqlState,
                         SQLINTEGER* nativeError, SQLPOINTER messageText, SQLSMALLINT bufferLength,
                         SQLSMALLINT* textLength, bool wide);
SQLRETURN GetDiagFieldImpl(SQLSMALLINT handleType, SQLHANDLE handle, SQLSMALLINT recNumber, SQLSMALLINT diagId,
                           SQLPOINTER value, SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, bool wide);

// SQLDriverConnect(W) and SQLNativeSql(W): `in` is SQLWCHAR text when
// `wide`, else SQLCHAR text.
SQLRETURN DriverConnectImpl(SQLHDBC connectionHandle, SQLHWND windowHandle, const void* in, SQLSMALLINT inLength,
                            SQLPOINTER out, SQLSMALLINT bufferLength, SQLSMALLINT* outLength,
                            SQLUSMALLINT driverCompletion, bool wide);
SQLRETURN NativeSqlImpl(SQLHDBC connectionHandle, const void* in, SQLINTEGER inLength, SQLPOINTER out,
                        SQLINTEGER bufferLength, SQLINTEGER* outLength, bool wide);

} // namespace ODBC
} // namespace Simba
