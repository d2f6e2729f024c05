// Binding columns, fetching rows and rowsets, and SQLGetData. This is the hot
// path: each cell is retrieved into the column's reusable value buffer and
// converted straight into the application's buffer.
#include "kit/conv/SqlToCConverter.h"
#include "kit/odbc/AppBuffers.h"
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/Statement.h"

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using namespace Simba::DSI;

// Binds or unbinds a column in the ARD. Column 0 is refused because bookmarks are off, and
// anything above 32767 would not fit the SQLSMALLINT record index. A null value together with a
// null indicator unbinds the column: all three pointers are cleared and TrimUnbound may shrink the
// record count. Unbinding a column that has no record does nothing and still succeeds.
SQLRETURN ODBCStatement::BindCol(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                 SQLLEN* ind)
{
    RequireNotNeedingData();
    if (column == 0)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring("0 (bookmarks are off)")});
    if (column > 32767)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(column))});
    if (!value && !ind) {
        if (DescRecord* r = m_ard->Find(static_cast<SQLSMALLINT>(column))) {
            r->dataPtr = nullptr;
            r->indicatorPtr = nullptr;
            r->octetLengthPtr = nullptr;
            m_ard->TrimUnbound();
        }
        return SQL_SUCCESS;
    }
    // SQL_C_DEFAULT is accepted without a check. FetchRow later resolves it against the column's
    // metadata through NormalizeCType.
    if (cType != SQL_C_DEFAULT && !SqlToCConverter::IsKnownCType(cType))
        RaiseKitError(DIAG_INVALID_APP_BUFFER_TYPE, "InvalidCType", {simba_wstring(std::to_string(cType))});
    if (bufferLength < 0)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
    DescRecord& r = m_ard->Record(static_cast<SQLSMALLINT>(column));
    ODBCDescriptor::SetCType(r, cType);
    // For C types with no fixed size, octetLength also serves as the distance between rows in
    // column-wise binding (see FetchRow). Precision and scale restart at 0 on every bind.
    r.octetLength = bufferLength;
    r.precision = 0;
    r.scale = 0;
    r.dataPtr = value;
    r.indicatorPtr = ind;
    // The indicator and the length share one pointer. FetchRow sees ind == len and writes the
    // length only once, instead of overwriting it with 0.
    r.octetLengthPtr = ind;
    return SQL_SUCCESS;
}

// Converts the current row's cells into the bound buffers at position row of the rowset. Returns
// the worst result across the columns: an error replaces a warning, and once one error or warning
// is held, later ones of the same rank do not replace it. Only columns up to both the ARD count
// and the result's column count are visited. Columns with no pointers are skipped without reading
// their data.
ConversionResult ODBCStatement::FetchRow(SQLULEN row)
{
    IResult* result = m_cursor;
    ODBCDescriptor& ard = *m_ard;
    const SQLSMALLINT bound = std::min<SQLSMALLINT>(ard.Count(), static_cast<SQLSMALLINT>(m_cells.size()));
    // The bind offset is added to every data, indicator and length address of the row.
    const SQLLEN offset = ard.bindOffsetPtr ? *ard.bindOffsetPtr : 0;
    const bool rowWise = ard.bindType != SQL_BIND_BY_COLUMN;
    ConversionResult worst = CONV_SUCCESS;
    for (SQLSMALLINT col = 1; col <= bound; ++col) {
        const DescRecord& rec = *ard.Find(col);
        if (!rec.dataPtr && !rec.indicatorPtr && !rec.octetLengthPtr)
            continue;
        SqlData& cell = m_cells[static_cast<size_t>(col - 1)];
        // Each visit reads the cell anew into the column's reusable SqlData, starting at offset 0.
        result->RetrieveData(static_cast<simba_uint16>(col - 1), &cell, 0, -1);

        BoundType& bt = m_boundTypes[static_cast<size_t>(col - 1)];
        // The normalised C type, its fixed size and whether the SQL-to-C pair is supported are
        // cached per column. They are recomputed only when the bound concise type changes, so a
        // rowset with unchanged bindings pays for these checks once.
        if (bt.bound != rec.conciseType) {
            bt.bound = rec.conciseType;
            bt.cType = SqlToCConverter::NormalizeCType(rec.conciseType, cell.GetMetadata());
            bt.fixedSize = FixedCTypeSize(bt.cType);
            bt.supported = SqlToCConverter::IsSupported(cell.GetSqlType(), bt.cType);
        }
        CBuffer target;
        target.cType = bt.cType;
        target.bufferLength = rec.octetLength;
        target.precision = rec.precision;
        target.scale = rec.scale;
        const SQLLEN fixed = bt.fixedSize;
        // Row-wise, bindType is the size of one row's structure for data and indicators alike:
        // with bindType 48, row 3 is at offset + 144 for both. Column-wise, data rows sit
        // fixedSize apart, or octetLength apart for types with no fixed size, and indicators sit
        // sizeof(SQLLEN) apart. For example, with bufferLength 21 and no fixed size, row 2's data
        // starts at dataPtr + offset + 42.
        const SQLLEN stride = rowWise ? ard.bindType : (fixed ? fixed : rec.octetLength);
        const SQLLEN indStride = rowWise ? ard.bindType : static_cast<SQLLEN>(sizeof(SQLLEN));
        const SQLLEN rowOffset = offset + static_cast<SQLLEN>(row) * stride;
        const SQLLEN indOffset = offset + static_cast<SQLLEN>(row) * indStride;
        target.data = rec.dataPtr ? static_cast<char*>(rec.dataPtr) + rowOffset : nullptr;
        SQLLEN* ind = rec.indicatorPtr
                          ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(rec.indicatorPtr) + indOffset)
                          : nullptr;
        SQLLEN* len = rec.octetLengthPtr
                          ? reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(rec.octetLengthPtr) + indOffset)
                          : nullptr;

        ConversionResult cr;
        // A NULL needs an indicator. Without one, a diagnostic names the 1-based row and the
        // column, nothing is written, and the loop moves on to the next column.
        if (cell.IsNull()) {
            if (ind) {
                StoreLen(ind, SQL_NULL_DATA);
                cr = CONV_SUCCESS;
            } else {
                GetDiagnostics().Post(ErrorException(DIAG_INDICATOR_VAR_REQ, KIT_ODBC_COMPONENT,
                                                     simba_wstring("IndicatorRequired"), {},
                                                     static_cast<simba_signed_native>(row + 1), col));
                worst = CONV_RESTRICTED_TYPE;
                continue;
            }
        } else if (!bt.supported) {
            // An unsupported pair writes nothing; it is reported through MakeConversionError
            // below.
            cr = CONV_RESTRICTED_TYPE;
        } else {
            const SqlToCResult out = SqlToCConverter::ConvertChecked(cell, target);
            cr = out.result;
            // Lengths are stored only when the conversion did not fail. A non-error result still
            // stores out.length.
            if (!IsConversionError(cr)) {
                if (len)
                    StoreLen(len, out.length);
                if (ind && ind != len)
                    StoreLen(ind, 0);
            }
        }
        // Every result other than success posts a diagnostic. Only the rank rules of the next
        // lines decide which result the row returns.
        if (cr != CONV_SUCCESS) {
            GetDiagnostics().Post(MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), col));
            if (IsConversionError(cr) || worst == CONV_SUCCESS)
                worst = IsConversionError(worst) ? worst : cr;
        }
    }
    return worst;
}

// Moves the cursor forward up to rowsetSize rows, converts each row into its position in the bound
// buffers, and fills rowStatus and rowsFetched. Statements not yet executed get a sequence error,
// and a statement still in the Executed state has no cursor. The call returns SQL_NO_DATA when no
// row moved. It returns SQL_ERROR when a row failed and singleRowErrors is set, or when every
// fetched row failed. Otherwise it returns SQL_SUCCESS, and row problems show only in rowStatus
// and the diagnostics.
SQLRETURN ODBCStatement::FetchRowset(SQLULEN rowsetSize, SQLUSMALLINT* rowStatus, SQLULEN* rowsFetched,
                                     bool singleRowErrors)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated || m_state == StmtState::Prepared)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has not been executed")});
    if (m_state == StmtState::Executed)
        RaiseKitError(DIAG_INVALID_CURSOR_STATE, "NoCursor");
    // A column bound past the result's last one (bound for another result,
    // or the statement's result has fewer columns since it was executed
    // again) fails the fetch before the cursor moves: it would get nothing.
    if (m_ard->Count() > static_cast<SQLSMALLINT>(m_cells.size()))
        for (SQLSMALLINT col = static_cast<SQLSMALLINT>(m_cells.size() + 1); col <= m_ard->Count(); ++col) {
            const DescRecord* rec = m_ard->Find(col);
            if (rec && (rec->dataPtr || rec->indicatorPtr || rec->octetLengthPtr))
                RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex",
                              {simba_wstring(std::to_string(col) + " (bound; the result has " +
                                             std::to_string(m_cells.size()) + " columns)")});
        }
    IResult* result = m_cursor;
    ResetGetData();
    // These state changes come before the cursor moves, so even a fetch that throws leaves the
    // statement Fetched, with no current row unless the handler below sets one.
    m_state = StmtState::Fetched;
    m_hasRow = false;
    SQLULEN fetched = 0;
    SQLULEN errors = 0;
    // A cursor that failed earlier throws the same error on every later fetch. It reports zero
    // rows and leaves rowStatus untouched.
    if (m_cursorError) {
        // The cursor failed earlier: it stays failed, it does not pretend to have ended.
        if (rowsFetched)
            *rowsFetched = 0;
        throw *m_cursorError;
    }
    bool moving = false;
    try {
        for (SQLULEN row = 0; row < rowsetSize; ++row) {
            // The cursor never moves again once the result said it has no more rows.
            if (m_endOfData || !result)
                break;
            // m_maxRows 0 means no limit. Otherwise the result counts as ended once the limit is
            // reached. For example, with limit 10 and rowsetSize 4, the third fetch returns 2 rows
            // and the fourth returns SQL_NO_DATA.
            if (m_maxRows && m_rowsInResult >= m_maxRows) {
                m_endOfData = true;
                break;
            }
            // moving tells the handler whether the exception came from Move or from converting a
            // row.
            moving = true;
            if (!result->Move(DSI_DIR_NEXT, 0)) {
                m_endOfData = true;
                break;
            }
            moving = false;
            ++m_rowsInResult;
            ++fetched;
            const ConversionResult cr = FetchRow(row);
            if (IsConversionError(cr))
                ++errors;
            if (rowStatus)
                rowStatus[row] = IsConversionError(cr) ? SQL_ROW_ERROR
                                 : cr != CONV_SUCCESS  ? SQL_ROW_SUCCESS_WITH_INFO
                                                       : SQL_ROW_SUCCESS;
        }
    } catch (const ErrorException& e) {
        // A failing row ends the rowset; the rows before it stay delivered. A
        // failed move fails the cursor for good; a cell that could not be read
        // fails its row only.
        const SQLULEN failedRow = moving ? fetched : fetched - 1;
        // If Move threw, fetched counts only the rows before it, so the failed row is at index
        // fetched. If a conversion threw, fetched already includes that row, so the index is
        // fetched - 1; an error in the third row gives fetched 3 and failedRow 2. A row failure
        // keeps m_hasRow set, so SQLGetData stays allowed on the current row.
        if (moving)
            m_cursorError.reset(new ErrorException(e));
        else
            m_hasRow = true;
        if (rowStatus) {
            if (failedRow < rowsetSize)
                rowStatus[failedRow] = SQL_ROW_ERROR;
            for (SQLULEN row = failedRow + 1; row < rowsetSize; ++row)
                rowStatus[row] = SQL_ROW_NOROW;
        }
        if (rowsFetched)
            *rowsFetched = fetched;
        throw;
    }
    if (rowStatus)
        for (SQLULEN row = fetched; row < rowsetSize; ++row)
            rowStatus[row] = SQL_ROW_NOROW;
    if (rowsFetched)
        *rowsFetched = fetched;
    // When no row moved, m_hasRow stays false, so SQLGetData reports that there is no row.
    if (fetched == 0)
        return SQL_NO_DATA;
    m_hasRow = true;
    // m_rowNumber is the 1-based position in the result of the rowset's first row. For example,
    // with 7 rows so far and 3 of them fetched in this call, it is 5.
    m_rowNumber = m_rowsInResult - fetched + 1;
    // With singleRowErrors false, a rowset of 5 rows with 2 failures returns SQL_SUCCESS; only
    // when all 5 fail does it return SQL_ERROR.
    if (errors && (singleRowErrors || errors == fetched))
        return SQL_ERROR;
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::Fetch()
{
    // The rowset size comes from the ARD's array size, and the status and rows-processed pointers
    // come from the IRD. A single row's error fails the call only when the rowset has one row.
    return FetchRowset(m_ard->arraySize, m_ird.arrayStatusPtr, m_ird.rowsProcessedPtr, m_ard->arraySize == 1);
}

SQLRETURN ODBCStatement::FetchScroll(SQLSMALLINT orientation, SQLLEN)
{
    // Only SQL_FETCH_NEXT is accepted, so the offset argument is never used.
    if (orientation != SQL_FETCH_NEXT)
        RaiseKitError(DIAG_FETCH_TYPE_OUT_OF_RANGE, "FetchTypeOutOfRange", {simba_wstring(std::to_string(orientation))});
    return Fetch();
}

SQLRETURN ODBCStatement::ExtendedFetch(SQLUSMALLINT orientation, SQLLEN, SQLULEN* rowCount, SQLUSMALLINT* rowStatus)
{
    if (orientation != SQL_FETCH_NEXT)
        RaiseKitError(DIAG_FETCH_TYPE_OUT_OF_RANGE, "FetchTypeOutOfRange", {simba_wstring(std::to_string(orientation))});
    // This path takes m_rowsetSize and the caller's own status and count pointers instead of the
    // descriptors, and a single row's error never fails the call.
    const SQLRETURN rc = FetchRowset(m_rowsetSize, rowStatus, rowCount, false);
    // After a successful multi-row fetch, each row marked SQL_ROW_ERROR gets one more diagnostic
    // carrying its 1-based row number.
    if (rc == SQL_SUCCESS && m_rowsetSize > 1 && rowStatus)
        for (SQLULEN i = 0; i < m_rowsetSize; ++i)
            if (rowStatus[i] == SQL_ROW_ERROR)
                GetDiagnostics().Post(ErrorException(DIAG_ERROR_IN_ROW, KIT_ODBC_COMPONENT,
                                                     simba_wstring("ErrorInRow"), {},
                                                     static_cast<simba_signed_native>(i + 1)));
    return rc;
}

// Reads one column of the current row into value, piece by piece over repeated calls. It needs a
// fetched current row, a column within the result and a rowset of one row. With SQL_ARD_TYPE, the
// C type, precision and scale come from the column's ARD record; without a record, the type falls
// back to SQL_C_DEFAULT with precision and scale 0.
SQLRETURN ODBCStatement::GetData(SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER value, SQLLEN bufferLength,
                                 SQLLEN* ind)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated || m_state == StmtState::Prepared)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has not been executed")});
    if (m_state != StmtState::Fetched || !m_hasRow)
        RaiseKitError(DIAG_INVALID_CURSOR_STATE, "NoRow");
    if (column < 1 || column > m_cells.size())
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(column))});
    if (m_ard->arraySize > 1)
        RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl",
                      {simba_wstring("SQLGetData with a rowset of more than one row")});
    if (bufferLength < 0)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
    SqlData& cell = m_cells[column - 1];
    const simba_int16 sqlType = cell.GetSqlType();
    SQLSMALLINT asked = cType;
    if (cType == SQL_ARD_TYPE) {
        const DescRecord* r = m_ard->Find(static_cast<SQLSMALLINT>(column));
        asked = r ? r->conciseType : SQL_C_DEFAULT;
    }
    // The pair's checks are remembered per column: the same C type is usually asked row after row.
    BoundType& bt = m_boundTypes[column - 1];
    // The type check, normalisation and support check run only when the asked type differs from
    // the one cached for this column.
    if (bt.asked != asked) {
        if (asked != SQL_C_DEFAULT && !SqlToCConverter::IsKnownCType(asked))
            RaiseKitError(DIAG_INVALID_APP_BUFFER_TYPE, "InvalidCType", {simba_wstring(std::to_string(cType))});
        bt.askedCType = SqlToCConverter::NormalizeCType(asked, cell.GetMetadata());
        bt.askedSupported = SqlToCConverter::IsSupported(sqlType, bt.askedCType);
        bt.asked = asked;
    }
    const SQLSMALLINT target = bt.askedCType;
    // An unsupported pair fails before any data is read.
    if (!bt.askedSupported)
        throw MakeConversionError(CONV_RESTRICTED_TYPE, -1, column);

    // Moving to another column releases the previous column's large cell and restarts the reader,
    // so coming back to a column reads it from the start. Calls on the same column continue where
    // the last one stopped, and return SQL_NO_DATA once the reader is done.
    if (column != m_gdColumn) {
        ReleaseLargeCell(m_gdColumn);
        m_gdColumn = column;
        m_gd.Reset();
    }
    if (m_gd.IsDone())
        return SQL_NO_DATA;

    CBuffer buffer;
    buffer.cType = target;
    buffer.data = value;
    buffer.bufferLength = bufferLength;
    if (cType == SQL_ARD_TYPE) {
        const DescRecord* r = m_ard->Find(static_cast<SQLSMALLINT>(column));
        buffer.precision = r ? r->precision : 0;
        buffer.scale = r ? r->scale : 0;
    }
    IResult* result = m_cursor;
    const simba_uint16 index = static_cast<simba_uint16>(column - 1);
    // Next pulls further parts of the cell through the lambda as it needs them. The lambda passes
    // an offset and a maximum to RetrieveData for this column's index.
    const SqlToCResult out =
        m_gd.Next(
            cell, buffer,
            [result, index](SqlData* data, simba_signed_native offset, simba_signed_native max) {
                return result->RetrieveData(index, data, offset, max);
            },
            true);
    if (IsConversionError(out.result))
        throw MakeConversionError(out.result, -1, column);
    if (out.length == SQL_NULL_DATA && !ind) {
        m_gd.Reset(); // a call with an indicator may still read the NULL
        RaiseKitError(DIAG_INDICATOR_VAR_REQ, "IndicatorRequired");
    }
    if (ind)
        *ind = out.length;
    // A non-error result such as a warning is posted to the diagnostics, but the call still
    // returns SQL_SUCCESS.
    if (out.result != CONV_SUCCESS)
        GetDiagnostics().Post(MakeConversionError(out.result, -1, column));
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
