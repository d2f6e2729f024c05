// Converting a value from its SQL form (a SqlData of the column's type) into
// an application buffer of an ODBC C type: the work behind SQLBindCol /
// SQLFetch and SQLGetData. See docs/KIT-CONVERSIONS.md.
#pragma once

#include "kit/conv/ConversionResult.h"
#include "kit/support/SqlData.h"

#include <sql.h>
#include <sqlext.h>

namespace Simba {
namespace Support {

// One application buffer (an ARD record, or SQLGetData's arguments).
struct CBuffer {
    simba_int16 cType = SQL_C_CHAR; // SQL_C_* after NormalizeCType
    void* data = nullptr;           // null: nothing is written, the length is still reported
    SQLLEN bufferLength = 0;        // bytes at data (character and binary C types)
    simba_int16 precision = 0;      // SQL_C_NUMERIC: precision put in the struct (0: the value's own)
    simba_int16 scale = 0;          // SQL_C_NUMERIC: scale of the struct's value
};

struct SqlToCResult {
    ConversionResult result = CONV_SUCCESS;
    // The value for the length/indicator buffer: SQL_NULL_DATA for NULL;
    // bytes of the whole remaining value (before truncation, without the
    // terminator); SQL_NO_TOTAL when the source holds more than this piece
    // and its size is not known; the struct size for fixed-size C types.
    SQLLEN length = 0;
    // Source bytes this call delivered (character and binary sources read in
    // pieces); the caller adds them to its offset for the next piece.
    simba_signed_native consumed = 0;
    // Split mode only: the low half of a surrogate pair whose high half ended
    // this piece; pass it to the next call of the same value.
    char16_t carryUnit = 0;
};

class SqlToCConverter {
public:
    // Maps legacy and shorthand codes to the canonical ones (SQL_C_LONG ->
    // SQL_C_SLONG, SQL_C_DATE -> SQL_C_TYPE_DATE, ...) and SQL_C_DEFAULT to
    // the default C type of `sourceType`.
    static simba_int16 NormalizeCType(simba_int16 cType, const SqlTypeMetadata& sourceType);
    // Whether the kit knows `cType` at all (else HY003).
    static bool IsKnownCType(simba_int16 cType);
    // Whether ODBC allows converting `sqlType` to (normalized) `cType` (else 07006).
    static bool IsSupported(simba_int16 sqlType, simba_int16 cType);
    // Whether SQLGetData delivers this pair in pieces: character or binary
    // sources into SQL_C_CHAR, SQL_C_WCHAR or SQL_C_BINARY. Other pairs are
    // delivered by one call; the next SQLGetData gets SQL_NO_DATA.
    static bool IsPiecewise(simba_int16 sqlType, simba_int16 cType);
    // Source bytes worth retrieving (IResult::RetrieveData's maxSize) to fill
    // a buffer of `bufferLength` bytes of `cType` from a piecewise source;
    // -1 (everything) for pairs that are not piecewise.
    static simba_signed_native PieceSourceBytes(simba_int16 sqlType, simba_int16 cType, SQLLEN bufferLength);

    // Converts `source` into `target`. For a piecewise pair `source` holds
    // the value from the caller's current offset (a piece or the rest of it)
    // and `moreAfter` tells whether the column holds bytes beyond it; the
    // result's `consumed` says how many of them this call delivered.
    //
    // Text is cut only between whole characters (a UTF-8 sequence or a
    // surrogate pair is never split). With `splitCharacters` the buffer is
    // filled as ODBC describes instead: SQL_C_CHAR from UTF-8 text and
    // SQL_C_WCHAR from UTF-8 or UTF-16 text may end inside a character (for
    // UTF-8 into SQL_C_WCHAR the low half of a split pair comes back in
    // `carryUnit` and must be passed to the next call). A UTF-8 character
    // larger than a whole SQL_C_CHAR buffer is split in either mode, so a
    // loop with a tiny buffer progresses. Character output is
    // null-terminated whenever the buffer has room for the terminator.
    static SqlToCResult Convert(const SqlData& source, const CBuffer& target, bool moreAfter = false,
                                bool splitCharacters = false, char16_t carryUnit = 0);
};

// The SQLGetData state of one column of the current row: where the next piece
// starts and whether the value has been delivered in full. Reset it when the
// row or the column changes.
class GetDataCursor {
public:
    void Reset()
    {
        m_offset = 0;
        m_done = false;
        m_carry = 0;
    }
    // True once the whole value (or its NULL) has been delivered: the next
    // SQLGetData answers SQL_NO_DATA.
    bool IsDone() const { return m_done; }
    simba_signed_native GetOffset() const { return m_offset; }

    // One SQLGetData call. `scratch` is a SqlData of the column's type (kept
    // by the caller and reused, so no call allocates once it is sized);
    // `retrieve(SqlData*, offset, maxSize)` fetches source bytes and answers
    // whether more remain after them, as IResult::RetrieveData does. Long
    // character and binary columns are fetched in pieces (SQL_NO_TOTAL until
    // the last one); other columns are fetched whole, so the length is exact.
    template <class Retrieve>
    SqlToCResult Next(SqlData& scratch, const CBuffer& target, Retrieve retrieve, bool splitCharacters = false)
    {
        const SqlTypeMetadata& meta = scratch.GetMetadata();
        simba_int16 cType = SqlToCConverter::NormalizeCType(target.cType, meta);
        SqlToCResult r;
        if (SqlToCConverter::IsPiecewise(meta.GetSqlType(), cType)) {
            simba_signed_native maxSize =
                meta.IsLongType() ? SqlToCConverter::PieceSourceBytes(meta.GetSqlType(), cType, target.bufferLength)
                                  : -1;
            scratch.SetNull(false);
            bool more = retrieve(&scratch, m_offset, maxSize);
            r = SqlToCConverter::Convert(scratch, target, more, splitCharacters, m_carry);
            m_offset += r.consumed;
            m_carry = r.carryUnit;
            if (!IsConversionError(r.result) && r.result != CONV_STRING_TRUNCATED)
                m_done = true;
        } else {
            scratch.SetNull(false);
            retrieve(&scratch, 0, -1);
            r = SqlToCConverter::Convert(scratch, target);
            if (!IsConversionError(r.result))
                m_done = true;
        }
        return r;
    }

private:
    simba_signed_native m_offset = 0;
    bool m_done = false;
    char16_t m_carry = 0;
};

} // namespace Support
} // namespace Simba
