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
    // The value for the length/indicator buffer: SQL_NULL_DATA for NULL; for
    // character and binary targets the bytes of the value that remained
    // before this piece, in the target's encoding, without the terminator;
    // the struct size for fixed-size C types.
    SQLLEN length = 0;
};

// How far SQLGetData has delivered a character or binary value: the source
// bytes read, the target bytes delivered of the whole value's `total`, and
// the bytes of a character the last piece cut (they open the next piece).
struct PiecePosition {
    simba_unsigned_native source = 0;
    SQLLEN delivered = 0;
    SQLLEN total = -1; // -1 until the first piece
    unsigned char split[4] = {0, 0, 0, 0};
    unsigned char splitCount = 0;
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

    // Converts the whole value `source` into `target` (a bound column): the
    // first piece of ConvertPiece.
    static SqlToCResult Convert(const SqlData& source, const CBuffer& target);
    // Convert for a pair the caller has already checked: `target.cType` is a
    // result of NormalizeCType for the source's type and IsSupported holds for
    // the pair (a bound column checks its pair once, not per cell).
    static SqlToCResult ConvertChecked(const SqlData& source, const CBuffer& target);
    // ConvertPiece for a pair the caller has already checked, as ConvertChecked.
    static SqlToCResult ConvertPieceChecked(const SqlData& source, const CBuffer& target, PiecePosition& pos);

    // Converts `source`, the whole value, into `target`; for a piecewise pair
    // the next piece from `pos`, which it moves on. As ODBC prescribes, a
    // truncated piece fills the buffer (less the terminator of a character
    // target) even inside a UTF-8 sequence or between the halves of a
    // surrogate pair; the application joins the pieces as bytes or units.
    // A target without room (no pointer, or no byte beyond the terminator)
    // only reports the length. Character output is null-terminated whenever
    // the buffer has room for the terminator.
    static SqlToCResult ConvertPiece(const SqlData& source, const CBuffer& target, PiecePosition& pos);

private:
    static SqlToCResult ConvertPieceAs(const SqlData& source, const CBuffer& target, PiecePosition& pos,
                                       bool checked);
};

// The SQLGetData state of one column of the current row. Reset it when the
// row or the column changes.
class GetDataCursor {
public:
    void Reset()
    {
        m_pos = PiecePosition();
        m_started = false;
        m_done = false;
    }
    // True once the whole value (or its NULL) has been delivered: the next
    // SQLGetData answers SQL_NO_DATA.
    bool IsDone() const { return m_done; }

    // One SQLGetData call. `cell` is a SqlData of the column's type (kept by
    // the caller and reused, so no call allocates once it is sized);
    // `retrieve(SqlData*, offset, maxSize)` fetches the value as
    // IResult::RetrieveData does: it is called once per cell, for the whole
    // value, so every piece knows the length that remains. A call without a
    // buffer (no pointer, or a length of 0) reports the length and changes
    // nothing; so does a failed conversion. A piece in another C type than
    // the one before starts the value again. `checked`: the caller has
    // normalized the target's C type and checked the pair (ConvertPieceChecked).
    template <class Retrieve>
    SqlToCResult Next(SqlData& cell, const CBuffer& target, Retrieve retrieve, bool checked = false)
    {
        if (!m_started || target.cType != m_cType) {
            if (!m_started) {
                cell.SetNull(false);
                retrieve(&cell, 0, -1);
            }
            m_pos = PiecePosition();
            m_started = true;
            m_cType = target.cType;
        }
        const SqlToCResult r = checked ? SqlToCConverter::ConvertPieceChecked(cell, target, m_pos)
                                       : SqlToCConverter::ConvertPiece(cell, target, m_pos);
        const bool lengthOnly = target.data == nullptr || (target.bufferLength == 0 && m_pos.total >= 0);
        if (!IsConversionError(r.result) && r.result != CONV_STRING_TRUNCATED && !lengthOnly)
            m_done = true;
        return r;
    }

private:
    PiecePosition m_pos;
    simba_int16 m_cType = 0;
    bool m_started = false;
    bool m_done = false;
};

} // namespace Support
} // namespace Simba
