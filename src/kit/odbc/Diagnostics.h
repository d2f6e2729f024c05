// The diagnostic area of one handle: the header (return code of the last call,
// record count) and the records that call posted. Every call on a handle except
// SQLGetDiagRec / SQLGetDiagField clears it first.
#pragma once

#include "kit/odbc/TextIO.h"
#include "kit/support/ErrorException.h"
#include "kit/support/simba_wstring.h"

#include <string>
#include <vector>

namespace Simba {
namespace ODBC {

struct DiagRecord {
    std::string sqlState; // five characters
    SQLINTEGER nativeError = 0;
    simba_wstring message; // the full text, prefix included
    SQLLEN rowNumber = SQL_NO_ROW_NUMBER;
    SQLINTEGER columnNumber = SQL_NO_COLUMN_NUMBER;
    simba_wstring serverName; // the data source name of the connection, when any
};

// The text of an ErrorException as applications see it: "[vendor][driver] message",
// the message looked up by component and key with its parameters filled in.
simba_wstring FormatDiagMessage(const Simba::Support::ErrorException& e);

class Diagnostics {
public:
    void Clear()
    {
        m_records.clear();
        m_returnCode = SQL_SUCCESS;
        m_rowCount = 0;
    }

    // One record from an exception: its SQLSTATE, native error, row and column.
    void Post(const Simba::Support::ErrorException& e, const simba_wstring& serverName = simba_wstring());
    // One record with a ready message (the prefix is added).
    void Post(const std::string& sqlState, const simba_wstring& message, SQLINTEGER nativeError = 0,
              const simba_wstring& serverName = simba_wstring());

    bool HasRecords() const { return !m_records.empty(); }
    const std::vector<DiagRecord>& Records() const { return m_records; }
    SQLRETURN GetReturnCode() const { return m_returnCode; }
    void SetReturnCode(SQLRETURN rc) { m_returnCode = rc; }
    // SQL_DIAG_ROW_COUNT: the row count of the execution this call made
    // (as SQLRowCount answers it); 0 after any other call.
    void SetRowCount(SQLLEN n) { m_rowCount = n; }

    // SQLGetDiagRec on this area. Never posts a record.
    SQLRETURN GetRec(SQLSMALLINT recNumber, SQLPOINTER sqlState, SQLINTEGER* nativeError, const TextOut& message,
                     SQLSMALLINT* textLength) const;
    // SQLGetDiagField on this area; `isStatement` allows the statement-only header fields.
    SQLRETURN GetField(SQLSMALLINT recNumber, SQLSMALLINT diagId, SQLPOINTER value, SQLSMALLINT bufferLength,
                       SQLSMALLINT* stringLength, bool wide, bool isStatement) const;

    // Text of SQL_DIAG_CLASS_ORIGIN and SQL_DIAG_SUBCLASS_ORIGIN for a SQLSTATE.
    static const char* ClassOrigin(const std::string& sqlState);
    static const char* SubclassOrigin(const std::string& sqlState);

private:
    void Add(DiagRecord&& record);

    std::vector<DiagRecord> m_records;
    SQLRETURN m_returnCode = SQL_SUCCESS;
    SQLLEN m_rowCount = 0;
};

} // namespace ODBC
} // namespace Simba
