// Converting an application's parameter value (a C buffer) to the bytes the
// query executor pushes for the parameter's described SQL type: the work
// behind SQLBindParameter / SQLExecute and SQLPutData. The output SqlData's
// metadata is the described type (from the IPD); after a conversion its
// buffer holds exactly the bytes to push and IsNull() tells a NULL apart from
// an empty value. See docs/KIT-CONVERSIONS.md for the byte layouts.
#pragma once

#include "kit/conv/ConversionResult.h"
#include "kit/support/SqlData.h"

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace Simba {
namespace Support {

// One application value (an APD record with its length/indicator).
struct CValue {
    simba_int16 cType = SQL_C_CHAR; // SQL_C_DEFAULT must be resolved by the caller (ResolveDefaultCType)
    const void* data = nullptr;
    // Character and binary C types: bytes at data, or SQL_NTS for
    // null-terminated text; SQL_NULL_DATA gives NULL. Ignored for fixed-size
    // C types unless it is SQL_NULL_DATA.
    SQLLEN length = SQL_NTS;
    simba_int16 precision = 0; // SQL_C_NUMERIC: the APD's precision (not read)
    simba_int16 scale = 0;     // SQL_C_NUMERIC: the APD's scale of the struct's value
};

class CToSqlConverter {
public:
    // The C type SQL_C_DEFAULT stands for with a parameter declared as `sqlType`.
    static simba_int16 ResolveDefaultCType(simba_int16 declaredSqlType);
    // Whether ODBC allows converting `cType` to `sqlType` (else 07006).
    static bool IsSupported(simba_int16 cType, simba_int16 sqlType);
    // Whether SQLPutData may send a value of `cType` in several pieces.
    static bool AcceptsPieces(simba_int16 cType);

    // Converts one whole value into `out` (bytes, length and NULL flag).
    // On an error `out` is left NULL.
    static ConversionResult Convert(const CValue& value, SqlData& out);
};

// Collects a data-at-execution value from SQLPutData pieces. Text goes
// straight into the output as it arrives; a UTF-16 character or surrogate
// pair split between two pieces is carried over, never broken. Values that
// need the whole input (numbers from text, hex text for binary targets) are
// converted at Finish.
class PutDataAccumulator {
public:
    // Starts a value of `cType` for `out` (whose metadata is the described
    // type); `out` becomes NULL until the first piece arrives.
    void Begin(simba_int16 cType, SqlData* out, simba_int16 numericScale = 0);
    // One SQLPutData call: `length` bytes (SQL_NTS, SQL_NULL_DATA allowed).
    // A zero-length piece makes the value empty rather than NULL.
    ConversionResult Append(const void* data, SQLLEN length);
    // Ends the value; a value that got no piece stays NULL.
    ConversionResult Finish();
    bool HasPieces() const { return m_pieces > 0; }

private:
    simba_int16 m_cType = SQL_C_CHAR;
    simba_int16 m_scale = 0;
    SqlData* m_out = nullptr;
    int m_pieces = 0;
    bool m_isNull = false;
    bool m_streaming = false; // pieces go straight to the output
    unsigned char m_carry[4] = {}; // the bytes of a split UTF-16 unit or pair
    size_t m_carryLength = 0;
    std::string m_collected;   // the raw pieces when converted at Finish
};

// Appends UTF-16LE text (`bytes`, an even count) to `out` as UTF-8; an
// unpaired surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(const unsigned char* bytes, size_t count, SqlData& out);
// The same for UCS-4 code points, and for the application's wide form (AppWideUnit).
void AppendUcs4AsUtf8(const unsigned char* bytes, size_t count, SqlData& out);
void AppendAppWideAsUtf8(const unsigned char* bytes, size_t count, SqlData& out);

} // namespace Support
} // namespace Simba
