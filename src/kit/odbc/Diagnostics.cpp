/*
 * Builds diagnostic records from thrown ErrorExceptions or from a raw SQL state and message, and
 * answers record and field queries on them. Message text is found first in the layer's own table,
 * then among statement messages, then in the driver's message source, and last from a fallback
 * built from the key. Every text gets a "[vendor][driver] " prefix, and each record is logged
 * before it is stored. Add keeps all errors ahead of all warnings, so record 1 gives the reason a
 * call failed. When KitRuntime::PeekDriver returns null, there is no prefix, no driver lookup and
 * no logging.
 */
#include "kit/odbc/Diagnostics.h"

#include "kit/odbc/KitError.h"
#include "kit/odbc/KitRuntime.h"
#include "kit/support/MessageSource.h"

#include <cstring>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

namespace {

// Texts may hold %1 and %2, which MessageSource::FillParameters replaces with the exception's
// parameters in order.
struct KitMessage {
    const char* key;
    const char* text;
};

// The ODBC layer's own messages; the layer owns these texts.
const KitMessage kKitMessages[] = {
    {"GenErr1", "General error: %1"},
    {"MemAllocErr", "Memory allocation error."},
    {"NoDriverFactory", "The driver could not be created: no driver factory is available."},
    {"FuncSeqErr", "Function sequence error: %1"},
    {"ConnNotOpen", "The connection is not open."},
    {"ConnAlreadyOpen", "The connection is already open."},
    {"NullPointerWithLength", "A null pointer was given with a non-zero length."},
    {"InvalidNullPointer", "Invalid use of a null pointer: %1 is required."},
    {"InvalidStringLength", "Invalid string or buffer length."},
    {"InvalidBufferLength", "Invalid string or buffer length."},
    {"InvalidAttrIdent", "Invalid attribute identifier: %1."},
    {"InvalidAttrValue", "Invalid attribute value %2 for attribute %1."},
    {"OptionalFeatureNotImpl", "Optional feature not implemented: %1."},
    {"NotYetSupported", "%1 is not yet supported by this driver."},
    {"InvalidInfoType", "Invalid information type: %1."},
    {"InvalidFunctionId", "Invalid function identifier: %1."},
    {"InvalidHandleType", "Invalid handle type: %1."},
    {"InvalidTxnOpCode", "Invalid transaction operation code: %1."},
    {"InvalidDriverCompletion", "Invalid driver completion: %1."},
    {"TxnOpenAtDisconnect",
     "A transaction is open in manual-commit mode; commit or roll it back with SQLEndTran before disconnecting."},
    {"StrRightTrunc", "String data, right truncated."},
    {"BadConnString", "Invalid connection string: %1"},
    {"DsnNotFound", "Data source name not found: %1."},
    {"ConnStillOpen", "The connection is still open; disconnect before freeing it."},
    {"EnvHasConnections", "The environment still has connections; free them first."},
    {"OdbcVersionNotSet", "SQL_ATTR_ODBC_VERSION must be set on the environment before allocating a connection."},
    {"NoTxnSupport", "The data source does not support transactions."},
    {"OptionValueChanged", "Option value changed: %1."},
    {"PromptDeclined", "The connection dialog was declined."},
};

// Only class "01" counts as a warning: "01004" is one, "HY000" is not, and an empty or
// one-character state compares unequal, so it is treated as an error.
bool IsWarningState(const std::string& state)
{
    return state.compare(0, 2, "01") == 0;
}

} // namespace

// Searches the table linearly on the UTF-8 form of the key. A key not in the table is passed to
// StatementMessageText, whose result may be null; FormatDiagMessage checks for that.
const char* KitMessageText(const simba_wstring& key)
{
    const std::string k = key.GetAsUTF8();
    for (const KitMessage& m : kKitMessages)
        if (k == m.key)
            return m.text;
    return StatementMessageText(k.c_str());
}

// Never returns. The KIT_ODBC_COMPONENT id is what later sends FormatDiagMessage to this layer's
// own texts for the key.
void RaiseKitError(DiagState state, const char* key, const std::vector<simba_wstring>& params)
{
    throw ErrorException(state, KIT_ODBC_COMPONENT, simba_wstring(key), params);
}

namespace {

// With vendor "V" and driver name "D" this yields "[V][D] ". A missing part is left out, and the
// trailing space is added only when some bracket was written, so without a driver the result is
// empty.
simba_wstring Prefix()
{
    simba_wstring vendor;
    simba_wstring driverName;
    if (Simba::DSI::IDriver* driver = KitRuntime::PeekDriver()) {
        vendor = driver->GetMessageSource()->GetVendorName();
        if (const AttributeData* name = driver->GetProperty(Simba::DSI::DSI_DRIVER_DRIVER_NAME))
            if (name->IsString())
                driverName = name->GetWStringValue();
    }
    simba_wstring prefix;
    if (!vendor.IsEmpty())
        prefix += simba_wstring("[") + vendor + simba_wstring("]");
    if (!driverName.IsEmpty())
        prefix += simba_wstring("[") + driverName + simba_wstring("]");
    if (!prefix.IsEmpty())
        prefix += u' ';
    return prefix;
}

} // namespace

simba_wstring FormatDiagMessage(const ErrorException& e)
{
    simba_wstring body;
    // Only errors from this layer consult the local table; errors from other components go
    // straight to the driver's message source.
    const char* own = e.GetComponentId() == KIT_ODBC_COMPONENT ? KitMessageText(e.GetMessageKey()) : nullptr;
    if (own) {
        body = MessageSource::FillParameters(simba_wstring(own), e.GetMessageParams());
    } else {
        Simba::DSI::IDriver* driver = KitRuntime::PeekDriver();
        // Falls back when there is no driver or its source has no message for the component and
        // key; the fallback text is built from the key, the parameters and the SQL state.
        if (!driver ||
            !driver->GetMessageSource()->FindMessage(e.GetComponentId(), e.GetMessageKey(), e.GetMessageParams(), body))
            body = MessageSource::FallbackText(e.GetMessageKey(), e.GetMessageParams(), e.GetSQLState().ToString());
    }
    return Prefix() + body;
}

void Diagnostics::Post(const ErrorException& e, const simba_wstring& serverName)
{
    DiagRecord r;
    r.sqlState = e.GetSQLState().ToString();
    r.nativeError = e.GetNativeErrorCode();
    r.message = FormatDiagMessage(e);
    // A negative row or column from the exception becomes the ODBC "no number" constant.
    r.rowNumber = e.GetRowNumber() < 0 ? SQL_NO_ROW_NUMBER : e.GetRowNumber();
    r.columnNumber = e.GetColumnNumber() < 0 ? SQL_NO_COLUMN_NUMBER : e.GetColumnNumber();
    r.serverName = serverName;
    Add(std::move(r));
}

void Diagnostics::Post(const std::string& sqlState, const simba_wstring& message, SQLINTEGER nativeError,
                       const simba_wstring& serverName)
{
    DiagRecord r;
    // A state longer than five characters is clipped to five; a shorter one is kept as given.
    r.sqlState = sqlState.substr(0, 5);
    r.nativeError = nativeError;
    // The message is used as given, with the prefix but no table lookup.
    r.message = Prefix() + message;
    r.serverName = serverName;
    Add(std::move(r));
}

namespace {

// Errors and warnings given to the application also go to the driver's log.
void LogRecord(const DiagRecord& record)
{
    Simba::DSI::IDriver* driver = KitRuntime::PeekDriver();
    ILogger* log = driver ? driver->GetDriverLog() : nullptr;
    if (!log)
        return;
    // The level follows the same "01" test that Add uses for ordering.
    const LogLevel level = IsWarningState(record.sqlState) ? LOG_WARNING : LOG_ERROR;
    if (log->IsEnabled(level))
        log->LogMessage(level, "Simba", "ODBC", "Diagnostics", record.sqlState + " " + record.message.GetAsUTF8());
}

} // namespace

// Logging happens before insertion, whatever the record's position. An error is inserted after the
// run of errors at the front: with [E1, W1], adding E2 gives [E1, E2, W1]. Errors keep their
// arrival order, and warnings are appended. The order holds only while every record is added here.
void Diagnostics::Add(DiagRecord&& record)
{
    LogRecord(record);
    // Errors come before warnings: the first record tells why the call failed.
    if (!IsWarningState(record.sqlState)) {
        auto it = m_records.begin();
        while (it != m_records.end() && !IsWarningState(it->sqlState))
            ++it;
        m_records.insert(it, std::move(record));
    } else {
        m_records.push_back(std::move(record));
    }
}

const char* Diagnostics::ClassOrigin(const std::string& sqlState)
{
    // Only states of class "IM" are ODBC-defined; every other class reports ISO 9075.
    return sqlState.compare(0, 2, "IM") == 0 ? "ODBC 3.0" : "ISO 9075";
}

const char* Diagnostics::SubclassOrigin(const std::string& sqlState)
{
    static const char* const kOdbcStates[] = {"HY095", "HY097", "HY098", "HY099", "HY100", "HY101", "HY105",
                                              "HY107", "HY109", "HY110", "HY111", "HYT00", "HYT01", "HYC00"};
    // A third character 'S', as in "01S00" or "42S02", marks an ODBC-defined subclass.
    if (sqlState.compare(0, 2, "IM") == 0 || (sqlState.size() >= 3 && sqlState[2] == 'S'))
        return "ODBC 3.0";
    for (const char* s : kOdbcStates)
        if (sqlState == s)
            return "ODBC 3.0";
    return "ISO 9075";
}

// recNumber is 1-based. Zero or a negative number, or a negative message capacity, yields
// SQL_ERROR before anything is written; a number past the last record yields SQL_NO_DATA.
SQLRETURN Diagnostics::GetRec(SQLSMALLINT recNumber, SQLPOINTER sqlState, SQLINTEGER* nativeError,
                              const TextOut& message, SQLSMALLINT* textLength) const
{
    if (recNumber <= 0 || message.capacity < 0)
        return SQL_ERROR;
    if (static_cast<size_t>(recNumber) > m_records.size())
        return SQL_NO_DATA;
    const DiagRecord& r = m_records[static_cast<size_t>(recNumber - 1)];
    if (sqlState) {
        bool cut;
        // The state buffer is taken to hold six characters, five plus a terminator, in the width
        // the message buffer uses.
        WriteText(simba_wstring(r.sqlState), TextOut{sqlState, 6, message.wide, LengthUnit::Chars}, cut);
    }
    if (nativeError)
        *nativeError = r.nativeError;
    bool truncated = false;
    // full is the untruncated length, so the caller can learn the size it needs. Only truncation
    // of the message decides SQL_SUCCESS_WITH_INFO.
    const SQLLEN full = WriteText(r.message, message, truncated);
    if (textLength)
        *textLength = static_cast<SQLSMALLINT>(full);
    return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// Header fields are answered before recNumber is checked, so any recNumber works for them. Record
// fields need a record that exists. Each numeric output is written only when value is non-null.
SQLRETURN Diagnostics::GetField(SQLSMALLINT recNumber, SQLSMALLINT diagId, SQLPOINTER value,
                                SQLSMALLINT bufferLength, SQLSMALLINT* stringLength, bool wide,
                                bool isStatement) const
{
    // Header fields.
    switch (diagId) {
    case SQL_DIAG_NUMBER:
        if (value)
            *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(m_records.size());
        return SQL_SUCCESS;
    case SQL_DIAG_RETURNCODE:
        if (value)
            *static_cast<SQLRETURN*>(value) = m_returnCode;
        return SQL_SUCCESS;
    case SQL_DIAG_CURSOR_ROW_COUNT:
    case SQL_DIAG_ROW_COUNT:
        if (!isStatement)
            return SQL_ERROR;
        if (value)
            *static_cast<SQLLEN*>(value) = diagId == SQL_DIAG_ROW_COUNT ? m_rowCount : 0;
        return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION_CODE:
        if (!isStatement)
            return SQL_ERROR;
        if (value)
            *static_cast<SQLINTEGER*>(value) = SQL_DIAG_UNKNOWN_STATEMENT;
        return SQL_SUCCESS;
    case SQL_DIAG_DYNAMIC_FUNCTION: {
        if (!isStatement)
            return SQL_ERROR;
        if (bufferLength < 0)
            return SQL_ERROR;
        bool truncated = false;
        // The dynamic function is always written as empty text, yet it still goes through
        // WriteText so the terminator and the length are set.
        const SQLLEN full =
            WriteText(simba_wstring(), TextOut{value, bufferLength, wide, LengthUnit::Bytes}, truncated);
        if (stringLength)
            *stringLength = static_cast<SQLSMALLINT>(full);
        return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
    }
    default:
        break;
    }

    // Record fields.
    if (recNumber <= 0)
        return SQL_ERROR;
    // Past the last record, the record fields handled below give SQL_NO_DATA, and unknown
    // identifiers give SQL_ERROR.
    if (static_cast<size_t>(recNumber) > m_records.size()) {
        switch (diagId) {
        case SQL_DIAG_CLASS_ORIGIN: case SQL_DIAG_SUBCLASS_ORIGIN: case SQL_DIAG_CONNECTION_NAME:
        case SQL_DIAG_SERVER_NAME: case SQL_DIAG_MESSAGE_TEXT: case SQL_DIAG_SQLSTATE: case SQL_DIAG_NATIVE:
        case SQL_DIAG_ROW_NUMBER: case SQL_DIAG_COLUMN_NUMBER:
            return SQL_NO_DATA;
        default:
            return SQL_ERROR;
        }
    }
    const DiagRecord& r = m_records[static_cast<size_t>(recNumber - 1)];

    simba_wstring text;
    switch (diagId) {
    case SQL_DIAG_NATIVE:
        if (value)
            *static_cast<SQLINTEGER*>(value) = r.nativeError;
        return SQL_SUCCESS;
    case SQL_DIAG_ROW_NUMBER:
        if (value)
            *static_cast<SQLLEN*>(value) = r.rowNumber;
        return SQL_SUCCESS;
    case SQL_DIAG_COLUMN_NUMBER:
        if (value)
            *static_cast<SQLINTEGER*>(value) = r.columnNumber;
        return SQL_SUCCESS;
    case SQL_DIAG_CLASS_ORIGIN:
        text = simba_wstring(ClassOrigin(r.sqlState));
        break;
    case SQL_DIAG_SUBCLASS_ORIGIN:
        text = simba_wstring(SubclassOrigin(r.sqlState));
        break;
    case SQL_DIAG_CONNECTION_NAME:
    // The connection name and the server name both read the record's serverName.
    case SQL_DIAG_SERVER_NAME:
        text = r.serverName;
        break;
    case SQL_DIAG_MESSAGE_TEXT:
        text = r.message;
        break;
    case SQL_DIAG_SQLSTATE:
        text = simba_wstring(r.sqlState);
        break;
    default:
        return SQL_ERROR;
    }
    // The check sits after the switch because numeric fields have already returned and ignore
    // bufferLength. Text lengths here are in bytes, unlike GetRec, which uses the message buffer's
    // own unit.
    if (bufferLength < 0)
        return SQL_ERROR;
    bool truncated = false;
    const SQLLEN full = WriteText(text, TextOut{value, bufferLength, wide, LengthUnit::Bytes}, truncated);
    if (stringLength)
        *stringLength = static_cast<SQLSMALLINT>(full);
    return truncated ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
