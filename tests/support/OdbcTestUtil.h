// Small helpers for the tests that go through the unixODBC driver manager:
// reading a handle's first diagnostic record and passing literal SQL text.
// Header-only on purpose: those tests link libodbc and nothing of the kit.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace tavlor_test {

// The first diagnostic record of a handle; `found` is false (and the texts
// empty) when it has none.
struct OdbcDiag {
    bool found = false;
    std::string state;
    std::string message;
};

inline OdbcDiag FirstDiag(SQLSMALLINT type, SQLHANDLE h)
{
    SQLCHAR state[6] = {0};
    SQLCHAR msg[1024] = {0};
    SQLINTEGER native = 0;
    SQLSMALLINT len = 0;
    OdbcDiag d;
    if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len))) {
        d.found = true;
        d.state = reinterpret_cast<char*>(state);
        d.message = reinterpret_cast<char*>(msg);
    }
    return d;
}

// "SQLSTATE message" of the first record, for failure messages.
inline std::string DiagText(SQLSMALLINT type, SQLHANDLE h)
{
    const OdbcDiag d = FirstDiag(type, h);
    return d.state + " " + d.message;
}

// A literal SQL text as the narrow ODBC functions take it.
inline SQLCHAR* SqlText(const char* s)
{
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(s));
}

} // namespace tavlor_test
