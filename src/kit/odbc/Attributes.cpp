// Connection attributes (SQLSetConnectAttr / SQLGetConnectAttr).
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/DriverManager.h"
#include "kit/support/AppWideText.h"

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

namespace {

#ifndef SQL_ATTR_ANSI_APP
#define SQL_ATTR_ANSI_APP 115
#endif
#ifndef SQL_ATTR_RESET_CONNECTION
#define SQL_ATTR_RESET_CONNECTION 116
#endif
#ifndef SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE
#define SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE 117
#endif

// Raises the invalid-attribute-value diagnostic, naming the attribute and the rejected value in
// decimal. It never returns, so a switch case that ends in it needs no break or return.
[[noreturn]] void BadValue(const char* attribute, SQLULEN value)
{
    RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                  {simba_wstring(attribute), simba_wstring(std::to_string(value))});
}

// Raises optional-feature-not-implemented with a description of the refused feature. Like BadValue
// it never returns, which lets the switch cases below end in it.
[[noreturn]] void NotSupported(const char* what)
{
    RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl", {simba_wstring(what)});
}

// iODBC's connection attribute naming the application (SQL_APPLICATION_NAME).
const SQLINTEGER kApplicationName = 1051;

// A string attribute value: narrow bytes, or wide text whose length is in bytes.
simba_wstring AttrText(SQLPOINTER value, SQLINTEGER length, bool wide)
{
    // Narrow text: the length goes to TextIn unchanged.
    if (!wide)
        return TextIn(static_cast<const SQLCHAR*>(value), length);
    // A negative length, such as SQL_NTS, passes through as it is. Only a byte count is divided by
    // the width of the application's wide character: 12 bytes become 6 characters with a 2-byte
    // unit, or 3 with a 4-byte unit.
    if (length >= 0)
        length /= static_cast<SQLINTEGER>(AppWideUnit());
    return TextIn(static_cast<const SQLWCHAR*>(value), length);
}

} // namespace

// Integer attributes arrive in the pointer itself, so v is the pointer reinterpreted as an
// unsigned integer. String attributes are read through value, length and wide by AttrText. Invalid
// or unsupported requests raise a kit error rather than returning one.
SQLRETURN ODBCConnection::SetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length, bool wide)
{
    const SQLULEN v = reinterpret_cast<SQLULEN>(value);
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        if (v != SQL_AUTOCOMMIT_ON && v != SQL_AUTOCOMMIT_OFF)
            BadValue("SQL_ATTR_AUTOCOMMIT", v);
        // Turning auto-commit off is refused only when the driver reports SQL_TC_NONE. A missing
        // or string-valued capability property counts as transaction-capable.
        if (v == SQL_AUTOCOMMIT_OFF) {
            const AttributeData* txn = m_conn->GetProperty(Simba::DSI::DSI_CONN_TXN_CAPABLE);
            if (txn && !txn->IsString() && txn->GetAsUInt64() == SQL_TC_NONE)
                RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "NoTxnSupport");
            m_autoCommit = false;
        } else if (!m_autoCommit) {
            // Switching auto-commit on commits the transaction in progress.
            if (m_connected && m_transactionOpen) {
                // The open flag is cleared before Commit runs. If Commit throws, m_autoCommit is
                // still false.
                m_transactionOpen = false;
                m_conn->Commit();
            }
            m_autoCommit = true;
        }
        return SQL_SUCCESS;
    case SQL_ATTR_LOGIN_TIMEOUT:
        // The login timeout may change only before connecting. It is kept in m_loginTimeout for
        // GetAttr and also handed to the DSI connection as a 32-bit property, so values above 32
        // bits are truncated.
        if (m_connected)
            RaiseKitError(DIAG_ATTR_CANT_BE_SET_NOW, "FuncSeqErr",
                          {simba_wstring("SQL_ATTR_LOGIN_TIMEOUT cannot change on an open connection")});
        m_loginTimeout = static_cast<SQLUINTEGER>(v);
        m_conn->SetProperty(Simba::DSI::DSI_CONN_LOGIN_TIMEOUT,
                            AttributeData::MakeNewUInt32AttributeData(m_loginTimeout));
        return SQL_SUCCESS;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        // Unlike the login timeout, this one may change at any time, with the same two copies
        // kept.
        m_connectionTimeout = static_cast<SQLUINTEGER>(v);
        m_conn->SetProperty(Simba::DSI::DSI_CONN_CONNECTION_TIMEOUT,
                            AttributeData::MakeNewUInt32AttributeData(m_connectionTimeout));
        return SQL_SUCCESS;
    case SQL_ATTR_ACCESS_MODE:
        if (v != SQL_MODE_READ_ONLY && v != SQL_MODE_READ_WRITE)
            BadValue("SQL_ATTR_ACCESS_MODE", v);
        if (v == SQL_MODE_READ_ONLY) {
            // The server has no read-only sessions: the value is changed to
            // the one the connection keeps, as ODBC has it for a value a
            // driver does not support.
            GetDiagnostics().Post(ErrorException(
                DIAG_OPT_VAL_CHANGED, KIT_ODBC_COMPONENT, simba_wstring("OptionValueChanged"),
                {simba_wstring("SQL_ATTR_ACCESS_MODE stays SQL_MODE_READ_WRITE, the server has no read-only sessions")}));
            return SQL_SUCCESS_WITH_INFO;
        }
        // Only SQL_MODE_READ_WRITE reaches this line, so m_accessMode never holds the read-only
        // value.
        m_accessMode = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_METADATA_ID:
        if (v != SQL_TRUE && v != SQL_FALSE)
            BadValue("SQL_ATTR_METADATA_ID", v);
        m_metadataId = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    case SQL_ATTR_QUIET_MODE:
        // The handle is stored as the raw pointer and returned unchanged by GetAttr.
        m_quietMode = value;
        return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: {
        // One catalog: naming it again is accepted, any other is not available.
        const simba_wstring catalog = AttrText(value, length, wide);
        // If the driver has no current-catalog property, or it is not a string, every name falls
        // through to NotSupported.
        const AttributeData* current = m_conn->GetProperty(Simba::DSI::DSI_CONN_CURRENT_CATALOG);
        if (current && current->IsString() && current->GetWStringValue().IsEqual(catalog, false))
            return SQL_SUCCESS;
        NotSupported("switching to another catalog");
    }
    case SQL_ATTR_TXN_ISOLATION: {
        // The level must first be one of the four ODBC levels, then a bit of the driver's offered
        // mask. Without that property only READ_COMMITTED is allowed. Example: offered = 2|8 = 10
        // and v = REPEATABLE_READ (4) gives 10 & 4 = 0, so it is refused.
        if (v != SQL_TXN_READ_UNCOMMITTED && v != SQL_TXN_READ_COMMITTED && v != SQL_TXN_REPEATABLE_READ &&
            v != SQL_TXN_SERIALIZABLE)
            BadValue("SQL_ATTR_TXN_ISOLATION", v);
        const AttributeData* levels = m_conn->GetProperty(Simba::DSI::DSI_CONN_TXN_ISOLATION_OPTION);
        const SQLULEN offered = levels && !levels->IsString() ? levels->GetAsUInt64() : SQL_TXN_READ_COMMITTED;
        if ((offered & v) == 0)
            NotSupported(("transaction isolation level " + std::to_string(v)).c_str());
        if (m_connected) {
            // The level changes between transactions only.
            if (m_transactionOpen)
                RaiseKitError(DIAG_ATTR_CANT_BE_SET_NOW, "FuncSeqErr",
                              {simba_wstring("a transaction is open: end it with SQLEndTran before changing "
                                             "SQL_ATTR_TXN_ISOLATION")});
            m_conn->SetTransactionIsolation(static_cast<simba_uint32>(v));
        }
        // Before a connection exists the level is only stored here, and GetAttr reports it from
        // this field.
        m_txnIsolation = static_cast<SQLUINTEGER>(v);
        return SQL_SUCCESS;
    }
    case SQL_ATTR_ASYNC_ENABLE:
        // Statement-level asynchronous execution: statements allocated from now on start with this value.
        if (v != SQL_ASYNC_ENABLE_OFF && v != SQL_ASYNC_ENABLE_ON)
            BadValue("SQL_ATTR_ASYNC_ENABLE", v);
        m_asyncEnable = v == SQL_ASYNC_ENABLE_ON;
        return SQL_SUCCESS;
    case SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE:
        // unixODBC does not poll the connection functions, so they always run synchronously.
        if (v == SQL_ASYNC_DBC_ENABLE_OFF)
            return SQL_SUCCESS;
        // Any value other than OFF or ON reaches BadValue.
        if (v == SQL_ASYNC_DBC_ENABLE_ON)
            NotSupported("asynchronous connection functions");
        BadValue("SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE", v);
    case SQL_ATTR_ANSI_APP:
        // The driver behaves the same for narrow and wide applications.
        return SQL_SUCCESS;
    case SQL_ATTR_RESET_CONNECTION:
        if (v != SQL_RESET_CONNECTION_YES)
            BadValue("SQL_ATTR_RESET_CONNECTION", v);
        // The reset restores only these attributes. Login timeout, isolation level, async enable
        // and quiet mode keep their values. The DSI connection is then reset as well.
        m_autoCommit = true;
        m_accessMode = SQL_MODE_READ_WRITE;
        m_metadataId = SQL_FALSE;
        m_connectionTimeout = 0;
        m_conn->SetProperty(Simba::DSI::DSI_CONN_CONNECTION_TIMEOUT, AttributeData::MakeNewUInt32AttributeData(0));
        m_conn->Reset();
        return SQL_SUCCESS;
    // Each case from here on raises, so none falls into the next.
    case SQL_ATTR_PACKET_SIZE:
        NotSupported("SQL_ATTR_PACKET_SIZE");
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
        NotSupported("translation libraries");
    case SQL_ATTR_ENLIST_IN_DTC:
        NotSupported("distributed transactions");
    // These two are read-only: GetAttr reports them, while SetAttr refuses them as an invalid
    // identifier marked "(read-only)".
    case SQL_ATTR_AUTO_IPD:
    case SQL_ATTR_CONNECTION_DEAD:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent",
                      {simba_wstring(std::to_string(attribute) + " (read-only)")});
    case kApplicationName:
        // iODBC hands on the application's name; the driver has no use for it.
        NoteIodbcAttribute();
        return SQL_SUCCESS;
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
}

// Numeric attributes set v and break to the shared tail, which writes a SQLUINTEGER and reports
// its size. Pointer and string attributes write and return inside their own case. A null value
// pointer skips the write, but the length is still reported.
SQLRETURN ODBCConnection::GetAttr(SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER bufferLength,
                                  SQLINTEGER* stringLength, bool wide)
{
    SQLUINTEGER v;
    switch (attribute) {
    case SQL_ATTR_AUTOCOMMIT:
        v = m_autoCommit ? SQL_AUTOCOMMIT_ON : SQL_AUTOCOMMIT_OFF;
        break;
    case SQL_ATTR_LOGIN_TIMEOUT:
        v = m_loginTimeout;
        break;
    case SQL_ATTR_CONNECTION_TIMEOUT:
        v = m_connectionTimeout;
        break;
    case SQL_ATTR_ACCESS_MODE:
        v = m_accessMode;
        break;
    case SQL_ATTR_METADATA_ID:
        v = m_metadataId;
        break;
    case SQL_ATTR_TXN_ISOLATION:
        // The level in force on the server, whichever way it was set.
        v = m_connected ? static_cast<SQLUINTEGER>(m_conn->GetTransactionIsolation())
                        : (m_txnIsolation ? m_txnIsolation : SQL_TXN_READ_COMMITTED);
        break;
    case SQL_ATTR_ASYNC_ENABLE:
        v = m_asyncEnable ? SQL_ASYNC_ENABLE_ON : SQL_ASYNC_ENABLE_OFF;
        break;
    case SQL_ATTR_ASYNC_DBC_FUNCTIONS_ENABLE:
        // Always OFF, matching SetAttr, which accepts only OFF.
        v = SQL_ASYNC_DBC_ENABLE_OFF;
        break;
    case SQL_ATTR_AUTO_IPD:
        v = SQL_FALSE;
        break;
    case SQL_ATTR_CONNECTION_DEAD:
        // This reflects m_connected alone; the server is not probed.
        v = m_connected ? SQL_CD_FALSE : SQL_CD_TRUE;
        break;
    case SQL_ATTR_QUIET_MODE:
        if (value)
            *static_cast<SQLPOINTER*>(value) = m_quietMode;
        StoreLength(stringLength, sizeof(SQLPOINTER));
        return SQL_SUCCESS;
    case SQL_ATTR_CURRENT_CATALOG: {
        // A negative buffer length is refused before anything is written. A missing catalog
        // property yields empty text, and the length is counted in bytes for narrow and wide text
        // alike.
        if (bufferLength < 0)
            RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
        const AttributeData* current = m_conn->GetProperty(Simba::DSI::DSI_CONN_CURRENT_CATALOG);
        const simba_wstring catalog = current && current->IsString() ? current->GetWStringValue() : simba_wstring();
        StoreLength(stringLength,
                    WriteOutText(*this, catalog, TextOut{value, bufferLength, wide, LengthUnit::Bytes}));
        return SQL_SUCCESS;
    }
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_TRANSLATE_LIB:
    case SQL_ATTR_TRANSLATE_OPTION:
    case SQL_ATTR_ENLIST_IN_DTC:
        NotSupported("this attribute");
    default:
        RaiseKitError(DIAG_INVALID_ATTR_OPT_IDENT, "InvalidAttrIdent", {simba_wstring(std::to_string(attribute))});
    }
    if (value)
        *static_cast<SQLUINTEGER*>(value) = v;
    StoreLength(stringLength, sizeof(SQLUINTEGER));
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
