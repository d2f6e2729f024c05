// The kit's error type: raised by the driver and the kit, turned into an ODBC
// diagnostic record on the handle by the entry point that catches it. The
// message is looked up by (component, key) in the registered message files,
// with the parameters filling %1, %2, ...
#pragma once

#include "kit/support/simba_wstring.h"

#include <exception>
#include <string>
#include <vector>

namespace Simba {
namespace Support {

// Diagnostic states with their ODBC 3.x SQLSTATEs.
enum DiagState {
    DIAG_GENERAL_WARNING,                   // 01000
    DIAG_STR_RIGHT_TRUNC_WARNING,           // 01004
    DIAG_OPT_VAL_CHANGED,                   // 01S02
    DIAG_FRACTIONAL_TRUNC,                  // 01S07
    DIAG_ERROR_IN_ROW,                      // 01S01
    DIAG_WRONG_NUM_PARAMS,                  // 07002
    DIAG_PREPARED_STMT_NOT_CURSOR_SPEC,     // 07005
    DIAG_RESTRICTED_DATA_TYPE_ATTR_VIOLATION, // 07006
    DIAG_INVALID_DESC_INDEX,                // 07009
    DIAG_UNABLE_TO_ESTABLISH_CONN,          // 08001
    DIAG_CONN_NAME_IN_USE,                  // 08002
    DIAG_CONN_DOES_NOT_EXIST,               // 08003
    DIAG_COMM_LINK_FAILURE,                 // 08S01
    DIAG_STR_RIGHT_TRUNC_ERR,               // 22001
    DIAG_INDICATOR_VAR_REQ,                 // 22002
    DIAG_NUMERIC_VAL_OUT_OF_RANGE,          // 22003
    DIAG_INVALID_DATETIME_FORMAT,           // 22007
    DIAG_DATETIME_FIELD_OVERFLOW,           // 22008
    DIAG_DIVISION_BY_ZERO,                  // 22012
    DIAG_INVALID_CHAR_VAL_FOR_CAST,         // 22018
    DIAG_INTEGRITY_CONSTRAINT_VIOLATION,    // 23000
    DIAG_INVALID_CURSOR_STATE,              // 24000
    DIAG_INVALID_TXN_STATE,                 // 25000
    DIAG_INVALID_AUTH_SPEC,                 // 28000
    DIAG_INVALID_CURSOR_NAME,               // 34000
    DIAG_SYNTAX_ERR_OR_ACCESS_VIOLATION,    // 42000
    DIAG_GENERAL_ERROR,                     // HY000
    DIAG_MEM_ALLOC_ERR,                     // HY001
    DIAG_INVALID_APP_BUFFER_TYPE,           // HY003
    DIAG_INVALID_SQL_DATA_TYPE,             // HY004
    DIAG_OPERATION_CANCELED,                // HY008
    DIAG_INVALID_USE_OF_NULL_PTR,           // HY009
    DIAG_FUNC_SEQ_ERR,                      // HY010
    DIAG_ATTR_CANT_BE_SET_NOW,              // HY011
    DIAG_INVALID_TXN_OP_CODE,               // HY012
    DIAG_MEM_MGMT_ERR,                      // HY013
    DIAG_CANT_MODIFY_IRD,                   // HY016
    DIAG_INVALID_USE_OF_AUTO_DESC,          // HY017
    DIAG_INCONSISTENT_DESC_INFO,            // HY021
    DIAG_INVALID_ATTR_VAL,                  // HY024
    DIAG_INVALID_STR_OR_BUF_LEN,            // HY090
    DIAG_INVALID_DESC_FIELD_ID,             // HY091
    DIAG_INVALID_ATTR_OPT_IDENT,            // HY092
    DIAG_INVALID_INFO_TYPE,                 // HY096
    DIAG_COLUMN_TYPE_OUT_OF_RANGE,          // HY097
    DIAG_SCOPE_TYPE_OUT_OF_RANGE,           // HY098
    DIAG_NULLABLE_TYPE_OUT_OF_RANGE,        // HY099
    DIAG_UNIQUENESS_OPT_TYPE_OUT_OF_RANGE,  // HY100
    DIAG_ACCURACY_OPT_TYPE_OUT_OF_RANGE,    // HY101
    DIAG_INVALID_PRECISION_OR_SCALE,        // HY104
    DIAG_INVALID_PARAM_TYPE,                // HY105
    DIAG_FETCH_TYPE_OUT_OF_RANGE,           // HY106
    DIAG_ROW_VAL_OUT_OF_RANGE,              // HY107
    DIAG_INVALID_CURSOR_POS,                // HY109
    DIAG_INVALID_DRIVER_COMPLETION,         // HY110
    DIAG_INVALID_BOOKMARK_VAL,              // HY111
    DIAG_OPTIONAL_FEATURE_NOT_IMPLD,        // HYC00
    DIAG_TIMEOUT_EXPIRED,                   // HYT00
    DIAG_CONN_TIMEOUT_EXPIRED,              // HYT01
    DIAG_DRIVER_DOES_NOT_SUPPORT_FUNC,      // IM001
    DIAG_STATE_COUNT
};

// The five-character SQLSTATE of a diagnostic state.
const char* DiagStateToSqlState(DiagState state);

class SQLState {
public:
    SQLState() : m_state("HY000") {}
    // The first five characters of `state`; shorter text is used as it is.
    explicit SQLState(const std::string& state) : m_state(state.substr(0, 5)) {}
    explicit SQLState(const char* state) : SQLState(std::string(state ? state : "")) {}
    explicit SQLState(DiagState state) : m_state(DiagStateToSqlState(state)) {}
    const std::string& ToString() const { return m_state; }
    bool IsWarning() const { return m_state.compare(0, 2, "01") == 0; }
    bool IsNoData() const { return m_state.compare(0, 2, "02") == 0; }
    bool operator==(const SQLState& o) const { return m_state == o.m_state; }

private:
    std::string m_state;
};

class ErrorException : public std::exception {
public:
    ErrorException(DiagState state, simba_int32 componentId, const simba_wstring& msgKey,
                   const std::vector<simba_wstring>& msgParams = std::vector<simba_wstring>(),
                   simba_signed_native rowNumber = -1, simba_int32 columnNumber = -1);
    ErrorException(const SQLState& state, simba_int32 componentId, const simba_wstring& msgKey,
                   const std::vector<simba_wstring>& msgParams = std::vector<simba_wstring>(),
                   simba_signed_native rowNumber = -1, simba_int32 columnNumber = -1);

    const SQLState& GetSQLState() const { return m_state; }
    simba_int32 GetComponentId() const { return m_componentId; }
    const simba_wstring& GetMessageKey() const { return m_msgKey; }
    const std::vector<simba_wstring>& GetMessageParams() const { return m_msgParams; }
    simba_signed_native GetRowNumber() const { return m_rowNumber; }
    simba_int32 GetColumnNumber() const { return m_columnNumber; }
    // Server or component native error code; 0 when none.
    simba_int32 GetNativeErrorCode() const { return m_nativeError; }
    void SetNativeErrorCode(simba_int32 code) { m_nativeError = code; }
    void SetRowNumber(simba_signed_native row) { m_rowNumber = row; }

    // The message key and its parameters, for logs and last-resort reporting.
    const char* what() const noexcept override { return m_what.c_str(); }

private:
    void BuildWhat();

    SQLState m_state;
    simba_int32 m_componentId;
    simba_wstring m_msgKey;
    std::vector<simba_wstring> m_msgParams;
    simba_signed_native m_rowNumber;
    simba_int32 m_columnNumber;
    simba_int32 m_nativeError = 0;
    std::string m_what;
};

} // namespace Support
} // namespace Simba
