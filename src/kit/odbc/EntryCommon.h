// The shape of every exported function: validate the handle, lock it, clear
// its diagnostics, run one internal operation, and turn every exception into
// a diagnostic record. Only the return code leaves the kit.
#pragma once

#include "kit/odbc/Handles.h"
#include "kit/odbc/KitError.h"

#include <new>

namespace Simba {
namespace ODBC {

// Posts the exception in flight on `h`; call only inside a catch block.
inline void PostCurrentException(Handle& h)
{
    using namespace Simba::Support;
    try {
        throw;
    } catch (const ErrorException& e) {
        h.PostError(e);
    } catch (const std::bad_alloc&) {
        h.PostError(ErrorException(DIAG_MEM_ALLOC_ERR, KIT_ODBC_COMPONENT, simba_wstring("MemAllocErr")));
    } catch (const std::exception& e) {
        h.PostError(ErrorException(DIAG_GENERAL_ERROR, KIT_ODBC_COMPONENT, simba_wstring("GenErr1"),
                                   {simba_wstring(e.what())}));
    } catch (...) {
        h.PostError(ErrorException(DIAG_GENERAL_ERROR, KIT_ODBC_COMPONENT, simba_wstring("GenErr1"),
                                   {simba_wstring("unknown exception")}));
    }
}

// Runs `op(handle)` on the handle of type H behind `raw`.
template <typename H, typename Op>
SQLRETURN Guarded(SQLHANDLE raw, Op&& op)
{
    H* h = H::Validate(raw);
    if (!h)
        return SQL_INVALID_HANDLE;
    std::lock_guard<std::recursive_mutex> lock(h->GetLock());
    Diagnostics& diag = h->GetDiagnostics();
    diag.Clear();
    SQLRETURN rc;
    try {
        rc = op(*h);
    } catch (...) {
        try {
            PostCurrentException(*h);
        } catch (...) {
            // Out of memory while recording: the return code still tells the failure.
        }
        rc = SQL_ERROR;
    }
    if (rc == SQL_SUCCESS && diag.HasRecords())
        rc = SQL_SUCCESS_WITH_INFO;
    diag.SetReturnCode(rc);
    return rc;
}

// Stores `value` in an optional length argument of type T.
template <typename T>
inline void StoreLength(T* out, SQLLEN value)
{
    if (out)
        *out = static_cast<T>(value);
}

// SQLGetFunctions: answers from the list of exported functions.
SQLRETURN GetFunctions(SQLUSMALLINT functionId, SQLUSMALLINT* supported);

// Writes text to an output argument and posts 01004 when it was cut.
SQLLEN WriteOutText(Handle& h, const simba_wstring& text, const TextOut& out);

} // namespace ODBC
} // namespace Simba
