// Parameters: binding (APD and IPD), the driver's descriptions, converting
// every parameter set before execution, values supplied at execution time,
// and the status of each set.
#include "kit/conv/SqlToCConverter.h"
#include "kit/odbc/AppBuffers.h"
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/Statement.h"
#include "kit/odbc/StatementParams.h"

namespace Simba {
namespace ODBC {

using namespace Simba::Support;
using namespace Simba::DSI;

namespace {

// Marks that no data-at-execution value is being supplied. m_current holds either this or the
// index of a cell in m_values, and the all-ones size_t can never be a cell index.
const size_t kNone = static_cast<size_t>(-1);

// A length or indicator asks for data at execution time in two cases: when it is SQL_DATA_AT_EXEC,
// or when it is a value made by SQL_LEN_DATA_AT_EXEC(n), all of which lie at or below
// SQL_LEN_DATA_AT_EXEC_OFFSET. SQL_NULL_DATA and ordinary lengths never match.
bool IsAtExec(SQLLEN ind)
{
    return ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET;
}

// The most bytes of parameter cells an idle statement keeps for its next execution.
const size_t kMaxKeptCellBytes = size_t(16) << 20;

// Decides whether a kept cell can take a new value of a parameter without being rebuilt. Every
// part of the metadata that shapes a cell must match, so a change of only the scale, say from 2 to
// 3, still forces new cells.
bool SameType(const SqlTypeMetadata& a, const SqlTypeMetadata& b)
{
    return a.GetSqlType() == b.GetSqlType() && a.IsUnsigned() == b.IsUnsigned() && a.GetScale() == b.GetScale() &&
           a.GetPrecision() == b.GetPrecision() && a.GetLengthOrIntervalPrecision() == b.GetLengthOrIntervalPrecision();
}

// The SQL types BindParameter accepts, both the ODBC 3 date and time codes and the older SQL_DATE,
// SQL_TIME and SQL_TIMESTAMP. Any other code, such as an interval type, is refused there with an
// invalid SQL data type error.
bool IsKnownSqlType(SQLSMALLINT t)
{
    switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_WCHAR: case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: case SQL_BIT:
    case SQL_TINYINT: case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_REAL: case SQL_FLOAT:
    case SQL_DOUBLE: case SQL_DECIMAL: case SQL_NUMERIC: case SQL_TYPE_DATE: case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: case SQL_GUID:
        return true;
    default:
        return false;
    }
}

} // namespace

// Turns the driver's description into the type that values are converted to. Character and binary
// types take the length. Exact numerics take the scale, and take the precision only when it is
// positive, so a description with precision 0 keeps the constructor's default.
SqlTypeMetadata ParamDescription::TypeMetadata() const
{
    SqlTypeMetadata m(m_sqlType, false);
    if (m.IsCharacterType() || m.IsBinaryType()) {
        m.SetLengthOrIntervalPrecision(m_length);
    } else if (m.IsExactNumericType()) {
        if (m_precision > 0)
            m.SetPrecision(static_cast<simba_int16>(m_precision));
        m.SetScale(m_scale);
    } else if (m.IsDateTimeType() && m_precision >= 0 && m_precision <= 9 && m.GetSqlType() == SQL_TYPE_TIMESTAMP) {
        m.SetPrecision(static_cast<simba_int16>(m_precision));
    }
    return m;
}

// ---- the driver's view of one execution ------------------------------------------------

// The value of one parameter in the current set, or one value pushed.
class StatementParams::Source : public IParameterSource {
public:
    // One source stands for one parameter number for the whole execution; Point moves it from cell
    // to cell instead of a new source being made per value.
    Source(simba_uint16 number, simba_int16 sqlType) : m_number(number), m_sqlType(sqlType) {}
    // Takes the cell by address, so the cell must stay in place while the driver reads it. pushed
    // says the value already reached the driver through PushParamData. exposeBytes lets such a
    // value still show its bytes, which only NextNeeded asks for while pushing it.
    void Point(const SqlData* value, bool pushed, bool exposeBytes)
    {
        m_value = value;
        m_pushed = pushed;
        m_expose = exposeBytes;
    }
    simba_uint16 GetParameterNumber() const override { return m_number; }
    simba_int16 GetSqlType() const override { return m_sqlType; }
    // A pushed value never reports null; an unpushed one is null when there is no cell or the cell
    // holds null.
    bool IsNull() const override { return !m_pushed && (!m_value || m_value->IsNull()); }
    bool IsPushedValue() const override { return m_pushed; }
    void GetInputData(const void*& data, simba_uint32& length) const override
    {
        // During execution a pushed value is pointed at with exposeBytes false, so it shows no
        // bytes and the driver must use what it received when the value was pushed.
        if (m_value && (m_expose || !m_pushed) && !m_value->IsNull()) {
            data = m_value->GetBuffer();
            length = m_value->GetLength();
        } else {
            data = nullptr;
            length = 0;
        }
    }

private:
    simba_uint16 m_number;
    simba_int16 m_sqlType;
    const SqlData* m_value = nullptr;
    bool m_pushed = false;
    bool m_expose = false;
};

// m_sources owns one source per parameter, and m_pointers holds the same objects in the same order
// as the interface type GetParamSources returns, so entry p is parameter p + 1 in both.
class StatementParams::Set : public IParameterSet {
public:
    const std::vector<IParameterSource*>& GetParamSources() const override { return m_pointers; }
    std::vector<std::unique_ptr<Source>> m_sources;
    std::vector<IParameterSource*> m_pointers;
};

// Walks the executed sets; the one parameter set object always shows the current set.
class StatementParams::Iter : public IParameterSetIter {
public:
    // With a null owner, as Execute passes when there are no parameters and for the empty output
    // iterator, the set is never retargeted. Otherwise the set shows the first executed set even
    // before the first Next.
    Iter(StatementParams* owner, Set* set, simba_unsigned_native count) : m_owner(owner), m_set(set), m_count(count)
    {
        if (m_owner && m_count)
            Point(0);
    }
    // Shows set m_pos and then counts it, so after a successful Next GetParameterSetIndex is the
    // 1-based number of the set shown. With three sets the first Next shows set 0 and leaves the
    // index at 1, and the fourth Next returns false. Execute relies on this 1-based index to find
    // a failing set.
    bool Next() override
    {
        if (m_pos >= m_count)
            return false;
        if (m_owner)
            Point(m_pos);
        ++m_pos;
        return true;
    }
    IParameterSet* GetParameterSet() override { return m_set; }
    simba_unsigned_native GetParameterSetIndex() const override { return m_pos; }
    simba_unsigned_native GetParameterSetCount() const override { return m_count; }

private:
    // Cells lie set after set, each set holding m_count cells in parameter order. With three
    // parameters, set 2 starts at cell 6 and its second parameter is cell 7.
    void Point(simba_unsigned_native index)
    {
        const size_t base = static_cast<size_t>(index) * m_owner->m_count;
        for (size_t p = 0; p < m_set->m_sources.size(); ++p)
            m_set->m_sources[p]->Point(&m_owner->m_values[base + p], m_owner->m_pushed[base + p] != 0, false);
    }

    StatementParams* m_owner;
    Set* m_set;
    simba_unsigned_native m_count;
    simba_unsigned_native m_pos = 0;
};

// Writes the driver's per-set statuses into the application's status array. The driver counts only
// executed sets, from 1, so each index goes through m_rows to the application's row. A missing
// array, or an index outside 1 to the number of executed sets, is ignored.
class StatementParams::Statuses : public IParameterSetStatusSet {
public:
    Statuses(StatementParams& owner, SQLUSMALLINT* array) : m_owner(owner), m_array(array) {}
    void SetStatus(simba_unsigned_native index, DSIParamSetStatus status) override
    {
        if (!m_array || index < 1 || index > m_owner.m_rows.size())
            return;
        // Any status not handled below is written as success.
        SQLUSMALLINT s = SQL_PARAM_SUCCESS;
        switch (status) {
        case DSI_PARAMSET_SUCCESS: s = SQL_PARAM_SUCCESS; break;
        case DSI_PARAMSET_ERROR: s = SQL_PARAM_ERROR; break;
        case DSI_PARAMSET_UNUSED: s = SQL_PARAM_UNUSED; break;
        case DSI_PARAMSET_SUCCESS_WITH_INFO: s = SQL_PARAM_SUCCESS_WITH_INFO; break;
        }
        // With rows 0, 2 and 3 executed because row 1 was ignored, index 2 maps to m_rows[1], so
        // status slot 2 is written.
        m_array[m_owner.m_rows[static_cast<size_t>(index - 1)]] = s;
    }

private:
    StatementParams& m_owner;
    SQLUSMALLINT* m_array;
};

// ---- the parameter manager -------------------------------------------------------------

StatementParams::~StatementParams() = default;

// Called by the driver for each parameter while it describes a prepared text. The list grows to
// hold the number, and registering the same number again replaces the earlier description with a
// fresh one. The returned description stays owned by m_described.
IParameterMetadata* StatementParams::RegisterParameter(simba_uint16 paramNumber)
{
    if (paramNumber == 0)
        RaiseKitError(DIAG_GENERAL_ERROR, "GenErr1", {simba_wstring("parameter number 0 registered")});
    if (m_described.size() < paramNumber)
        m_described.resize(paramNumber);
    std::unique_ptr<ParamDescription>& d = m_described[paramNumber - 1];
    d.reset(new ParamDescription());
    d->m_registered = true;
    return d.get();
}

// The address of one row's value is the data pointer plus the bind offset plus row times the
// stride. The stride is the bind type (the row size) for row-wise binding and elementSize for
// column-wise binding. For a column-wise 4-byte integer with no offset, row 2 is at dataPtr + 8. A
// parameter bound with no data pointer has no address.
const void* StatementParams::ValueAddress(const DescRecord& r, SQLULEN row, SQLLEN elementSize) const
{
    const ODBCDescriptor& apd = *m_stmt.m_apd;
    if (!r.dataPtr)
        return nullptr;
    const SQLLEN offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
    const SQLLEN stride = apd.bindType != SQL_PARAM_BIND_BY_COLUMN ? apd.bindType : elementSize;
    return static_cast<const char*>(r.dataPtr) + offset + static_cast<SQLLEN>(row) * stride;
}

// True when any cell of the current execution waits for data at execution time. StartExecution
// uses it to answer SQL_NEED_DATA, and Execute uses it to finalize pushed values.
bool StatementParams::AnyAtExec() const
{
    for (char c : m_atExec)
        if (c)
            return true;
    return false;
}

// Prepares one execution: it checks the bindings, picks the sets to run, chooses each parameter's
// target type and converts every value bound in place into m_values. Data-at-execution cells stay
// null for NextNeeded and Put. End runs first, so the previous execution's state is dropped and
// its cells may be kept as spares.
void StatementParams::Begin(simba_uint16 count, IQueryExecutor& executor)
{
    End();
    m_executor = &executor;
    m_count = count;
    ODBCDescriptor& apd = *m_stmt.m_apd;
    ODBCDescriptor& ipd = m_stmt.m_ipd;
    // Every parameter up to the count must have a record bound with at least one pointer. The
    // error names the expected count and how many were bound before the first gap; for example,
    // three parameters with the second unbound give expected 3, bound 1.
    for (simba_uint16 p = 1; p <= count; ++p) {
        const DescRecord* r = apd.Find(static_cast<SQLSMALLINT>(p));
        if (!r || (!r->dataPtr && !r->indicatorPtr && !r->octetLengthPtr))
            RaiseKitError(DIAG_WRONG_NUM_PARAMS, "WrongNumParams",
                          {simba_wstring(std::to_string(count)), simba_wstring(std::to_string(p - 1))});
    }

    // The sets to execute: every set the application did not mark to be ignored.
    const SQLULEN setCount = count ? apd.arraySize : 1;
    // Every status slot starts as unused, ignored rows included, so rows never reached keep that
    // status. With no parameters the loop runs once, as a single set.
    for (SQLULEN s = 0; s < setCount; ++s) {
        if (ipd.arrayStatusPtr)
            ipd.arrayStatusPtr[s] = SQL_PARAM_UNUSED;
        if (apd.arrayStatusPtr && apd.arrayStatusPtr[s] == SQL_PARAM_IGNORE)
            continue;
        m_rows.push_back(s);
    }
    // Nothing is counted as processed until a conversion fails or the execution ends.
    if (ipd.rowsProcessedPtr)
        *ipd.rowsProcessedPtr = 0;

    // The type each value becomes: the driver's description, else the declared type.
    std::vector<SqlTypeMetadata> types;
    std::vector<SQLSMALLINT> cTypes;
    types.reserve(count);
    for (simba_uint16 p = 1; p <= count; ++p) {
        const ParamDescription* d = Described(p);
        const DescRecord* declared = ipd.Find(static_cast<SQLSMALLINT>(p));
        if (d && d->m_registered) {
            types.push_back(d->TypeMetadata());
            // An exact parameter declared with fewer decimal digits than the server's description is cut to
            // the declared scale (01S07) on its way to the server's type.
            SqlTypeMetadata& m = types.back();
            // For example, a server scale of 4 with a declared NUMERIC scale of 2 gives a target
            // scale of 2; a declared scale of 4 or more keeps the server's.
            if (declared && m.IsExactNumericType() &&
                (declared->conciseType == SQL_DECIMAL || declared->conciseType == SQL_NUMERIC) &&
                declared->scale >= 0 && declared->scale < m.GetScale())
                m.SetScale(declared->scale);
        } else {
            // Without a registered description the declared IPD type is used, or SQL_VARCHAR when
            // the parameter has no IPD record. An exact numeric declared with length 0 gets
            // precision 31.
            SqlTypeMetadata m(declared ? declared->conciseType : SQL_VARCHAR, false);
            if (declared && (m.IsCharacterType() || m.IsBinaryType()))
                m.SetLengthOrIntervalPrecision(static_cast<simba_uint32>(declared->length));
            if (declared && m.IsExactNumericType()) {
                m.SetPrecision(static_cast<simba_int16>(declared->length ? declared->length : 31));
                m.SetScale(declared->scale);
            }
            types.push_back(m);
        }
        // The APD record exists, as checked at the top. SQL_C_DEFAULT resolves from the declared
        // SQL type, or from the chosen target type when nothing is declared.
        SQLSMALLINT c = apd.Find(static_cast<SQLSMALLINT>(p))->conciseType;
        if (c == SQL_C_DEFAULT)
            c = CToSqlConverter::ResolveDefaultCType(declared ? declared->conciseType : types.back().GetSqlType());
        // An unsupported pair of C type and target type fails before any value is converted; the
        // row -1 names no row.
        if (!CToSqlConverter::IsSupported(c, types.back().GetSqlType()))
            throw MakeConversionError(CONV_RESTRICTED_TYPE, -1, p);
        cTypes.push_back(c);
    }

    // One cell for each parameter of each executed set; when all sets are ignored there are zero
    // cells and no reuse.
    const size_t total = m_rows.size() * count;
    // The cells of the last execution serve again when the shape is the same.
    bool reuse = m_spare.size() == total && total > 0;
    // Cell k holds parameter k % count. With two parameters and six cells, cells 0, 2 and 4 are
    // checked against the first parameter's type.
    for (size_t k = 0; k < total && reuse; ++k)
        reuse = SameType(m_spare[k].GetMetadata(), types[k % count]);
    if (reuse)
        m_values.swap(m_spare);
    // After this the spares are always empty: reused cells have moved into m_values, and cells of
    // another shape are freed.
    m_spare.clear();
    if (!reuse)
        m_values.reserve(total);
    m_atExec.assign(total, 0);
    m_pushed.assign(total, 0);
    const SQLLEN offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
    const bool rowWise = apd.bindType != SQL_PARAM_BIND_BY_COLUMN;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const SQLULEN row = m_rows[i];
        for (simba_uint16 p = 0; p < count; ++p) {
            if (!reuse)
                m_values.emplace_back(types[p]);
            SqlData& cell = m_values[i * count + p];
            const DescRecord& r = *apd.Find(static_cast<SQLSMALLINT>(p + 1));
            const SQLLEN fixed = FixedCTypeSize(cTypes[p]);
            // With column-wise binding, indicator and length arrays step by one SQLLEN per row;
            // with row-wise binding they step by the row size. Both take the same bind offset as
            // the values. BindParameter points both at the same array.
            const SQLLEN indOffset = offset + static_cast<SQLLEN>(row) * (rowWise ? apd.bindType : sizeof(SQLLEN));
            const SQLLEN* ind =
                r.indicatorPtr ? reinterpret_cast<const SQLLEN*>(reinterpret_cast<const char*>(r.indicatorPtr) + indOffset)
                               : nullptr;
            const SQLLEN* len = r.octetLengthPtr ? reinterpret_cast<const SQLLEN*>(
                                                       reinterpret_cast<const char*>(r.octetLengthPtr) + indOffset)
                                                 : nullptr;
            // A data-at-execution cell is not converted now: it is marked and held null until
            // SQLPutData fills it.
            if ((ind && IsAtExec(LoadLen(ind))) || (len && IsAtExec(LoadLen(len)))) {
                m_atExec[i * count + p] = 1;
                cell.SetNull(true);
                continue;
            }
            CValue v;
            v.cType = cTypes[p];
            // Fixed-size C types step by their own size, others by the bound buffer length.
            v.data = ValueAddress(r, row, fixed ? fixed : r.octetLength);
            v.precision = r.precision;
            v.scale = r.scale;
            // A null indicator wins. Otherwise the length array gives the length; without one,
            // binary data fills the whole buffer and other data is read as null-terminated.
            if (ind && LoadLen(ind) == SQL_NULL_DATA)
                v.length = SQL_NULL_DATA;
            else if (len)
                v.length = LoadLen(len);
            else
                v.length = (v.cType == SQL_C_BINARY) ? r.octetLength : SQL_NTS;
            // Only a null value may come without a data pointer.
            if (!v.data && v.length != SQL_NULL_DATA)
                RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer",
                              {simba_wstring("the value of parameter " + std::to_string(p + 1))});
            const ConversionResult cr = CToSqlConverter::Convert(v, cell);
            // A failed conversion marks its application row as an error and counts the sets up to
            // and including it before raising. With rows 0 and 2 executed, a failure in row 2 sets
            // the processed count to 2 and reports row 3 with the 1-based parameter number.
            if (IsConversionError(cr)) {
                if (ipd.arrayStatusPtr)
                    ipd.arrayStatusPtr[row] = SQL_PARAM_ERROR;
                if (ipd.rowsProcessedPtr)
                    *ipd.rowsProcessedPtr = i + 1;
                throw MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), p + 1);
            }
            // Warnings such as truncation are posted, and conversion goes on.
            if (cr != CONV_SUCCESS)
                m_stmt.GetDiagnostics().Post(MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), p + 1));
        }
    }
    // The data-at-execution walk starts over from the first cell, with no value being supplied.
    m_nextNeeded = 0;
    m_current = kNone;
}

// Called for each SQLParamData. It first completes the value SQLPutData was filling, if any, then
// finds the next data-at-execution cell and returns its token. It returns false when no cell is
// left, after which the caller executes.
bool StatementParams::NextNeeded(SQLPOINTER& token)
{
    if (m_current != kNone) {
        // The value SQLPutData filled is complete: convert what needs the whole input, then push it.
        const size_t index = m_current;
        m_current = kNone;
        // With three parameters, cell 7 belongs to the third executed set (7 / 3 = 2) and is
        // parameter 2 (7 % 3 + 1).
        const SQLULEN row = m_rows[index / m_count];
        const simba_uint16 number = static_cast<simba_uint16>(index % m_count + 1);
        // m_current is cleared and the accumulator dropped before any error is raised, so a failed
        // value is never finished twice.
        const ConversionResult cr = m_accumulator->Finish();
        m_accumulator.reset();
        m_putStarted = false;
        if (IsConversionError(cr))
            throw MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), number);
        SqlData& value = m_values[index];
        // A value left null, by a null piece or by no SQLPutData call, is not pushed, and the
        // driver sees it as null through the iterator. A pushed value is exposed while it is
        // pushed, and marked so that later it shows no bytes.
        if (!value.IsNull()) {
            Source source(number, value.GetSqlType());
            source.Point(&value, true, true);
            // The driver gets the 0-based position among executed sets, not the application's row.
            m_executor->PushParamData(index / m_count, &source);
            m_pushed[index] = 1;
        }
    }
    while (m_nextNeeded < m_atExec.size() && !m_atExec[m_nextNeeded])
        ++m_nextNeeded;
    if (m_nextNeeded >= m_atExec.size())
        return false;
    // m_nextNeeded moves past the cell returned, so the next call finishes this one and searches
    // onward from there.
    m_current = m_nextNeeded++;
    const SQLULEN row = m_rows[m_current / m_count];
    const simba_uint16 p = static_cast<simba_uint16>(m_current % m_count);
    const DescRecord& r = *m_stmt.m_apd->Find(static_cast<SQLSMALLINT>(p + 1));
    SQLSMALLINT c = r.conciseType;
    if (c == SQL_C_DEFAULT) {
        const DescRecord* declared = m_stmt.m_ipd.Find(static_cast<SQLSMALLINT>(p + 1));
        c = CToSqlConverter::ResolveDefaultCType(declared ? declared->conciseType : m_values[m_current].GetSqlType());
    }
    const SQLLEN fixed = FixedCTypeSize(c);
    // The token is the value's address in the application's buffer, found as in Begin, which lets
    // the application tell which parameter is asked for.
    token = const_cast<void*>(ValueAddress(r, row, fixed ? fixed : r.octetLength));
    // A fresh accumulator collects the pieces into the cell, using the same resolved C type as
    // Begin.
    m_accumulator.reset(new PutDataAccumulator());
    m_accumulator->Begin(c, &m_values[m_current], r.scale);
    m_putStarted = false;
    return true;
}

// Appends one SQLPutData piece to the value being supplied, and fails when NextNeeded has not
// started a value. A null pointer is accepted only with SQL_NULL_DATA or length 0. Errors and
// warnings name the application row and the parameter.
void StatementParams::Put(SQLPOINTER data, SQLLEN length)
{
    if (m_current == kNone || !m_accumulator)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no parameter value is being supplied")});
    if (!data && length != SQL_NULL_DATA && length != 0)
        RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("DataPtr")});
    const SQLULEN row = m_rows[m_current / m_count];
    const simba_int32 number = static_cast<simba_int32>(m_current % m_count + 1);
    const ConversionResult cr = m_accumulator->Append(data, length);
    if (IsConversionError(cr))
        throw MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), number);
    if (cr != CONV_SUCCESS)
        m_stmt.GetDiagnostics().Post(MakeConversionError(cr, static_cast<simba_signed_native>(row + 1), number));
    m_putStarted = true;
}

// Runs the converted sets through the driver with one reusable parameter set object, then fills in
// the processed count and the statuses the driver left unused.
void StatementParams::Execute(IQueryExecutor& executor, IWarningListener* warnings)
{
    ODBCDescriptor& ipd = m_stmt.m_ipd;
    // Values pushed before execution are closed off only when some value was supplied at execution
    // time.
    if (AnyAtExec())
        executor.FinalizePushedParamData();
    Set set;
    // Source types come from the first set's cells. With no cells, as when every set was ignored,
    // each source claims SQL_VARCHAR.
    for (simba_uint16 p = 0; p < m_count; ++p) {
        set.m_sources.emplace_back(new Source(static_cast<simba_uint16>(p + 1),
                                              m_values.empty() ? SQL_VARCHAR : m_values[p].GetSqlType()));
        set.m_pointers.push_back(set.m_sources.back().get());
    }
    // With parameters, only the executed sets run, possibly none; without parameters, one set
    // runs.
    const simba_unsigned_native sets = m_count ? m_rows.size() : 1;
    // A statement without parameters whose one row was ignored still gets row 0, so the status and
    // count code below has a row to name.
    if (!m_count && m_rows.empty())
        m_rows.push_back(0);
    Iter inputs(m_count ? this : nullptr, &set, sets);
    // The output iterator has no sets, since BindParameter refuses output parameters.
    Iter outputs(nullptr, &set, 0);
    Statuses statuses(*this, ipd.arrayStatusPtr);
    try {
        executor.Execute(warnings, &inputs, &outputs, &statuses);
    } catch (ErrorException& e) {
        // The failing set is marked, the later ones stay unused.
        simba_unsigned_native failed = e.GetRowNumber() > 0 ? static_cast<simba_unsigned_native>(e.GetRowNumber())
                                                             : inputs.GetParameterSetIndex();
        // The failing set is the exception's row number when it gives one, else the 1-based index
        // of the set the iterator last showed, kept within 1 and the number of executed sets. With
        // five sets and a failure while the third is shown, set 3 maps to m_rows[2].
        if (failed < 1)
            failed = 1;
        if (failed > m_rows.size())
            failed = m_rows.size();
        if (!m_rows.empty()) {
            const SQLULEN row = m_rows[static_cast<size_t>(failed - 1)];
            if (ipd.arrayStatusPtr)
                ipd.arrayStatusPtr[row] = SQL_PARAM_ERROR;
            if (ipd.rowsProcessedPtr)
                *ipd.rowsProcessedPtr = static_cast<SQLULEN>(failed);
            // With parameter arrays the exception is renumbered to the 1-based application row; a
            // single set keeps the driver's number.
            if (m_stmt.m_apd->arraySize > 1)
                e.SetRowNumber(static_cast<simba_signed_native>(row + 1));
        }
        throw;
    }
    // On success every executed set counts as processed, and statuses the driver left unused
    // become success; rows the driver marked keep their status. With no parameters the status
    // array is left as it is.
    if (ipd.rowsProcessedPtr)
        *ipd.rowsProcessedPtr = m_count ? m_rows.size() : 1;
    if (ipd.arrayStatusPtr && m_count)
        for (SQLULEN row : m_rows)
            if (ipd.arrayStatusPtr[row] == SQL_PARAM_UNUSED)
                ipd.arrayStatusPtr[row] = SQL_PARAM_SUCCESS;
}

// Ends the current execution or data-at-execution sequence: the row list, flags, walk position and
// accumulator are cleared, so Begin, the destructor and Cancel can all call it whatever state it
// is in.
void StatementParams::End()
{
    m_rows.clear();
    // The cells stay for the next execution unless they hold much memory
    // (an End with no execution in progress keeps those kept before).
    if (!m_values.empty()) {
        size_t bytes = 0;
        for (const SqlData& v : m_values)
            bytes += v.GetCapacity();
        // Older spares go first, so at most one execution's cells are kept.
        m_spare.clear();
        // The limit counts capacity, not content. 1000 sets of four parameters each holding 8 KiB
        // reach about 32 MB, so those cells are freed instead of kept.
        if (bytes <= kMaxKeptCellBytes)
            m_spare.swap(m_values);
        m_values.clear();
    }
    m_atExec.clear();
    m_pushed.clear();
    m_nextNeeded = 0;
    m_current = kNone;
    m_putStarted = false;
    m_accumulator.reset();
}

// ---- binding and describing -------------------------------------------------------------

SQLRETURN ODBCStatement::BindParameter(SQLUSMALLINT number, SQLSMALLINT ioType, SQLSMALLINT cType,
                                       SQLSMALLINT sqlType, SQLULEN columnSize, SQLSMALLINT digits, SQLPOINTER value,
                                       SQLLEN bufferLength, SQLLEN* ind)
{
    // None of these calls is allowed while the statement waits for data at execution time.
    RequireNotNeedingData();
    // Parameter numbers must fit the SQLSMALLINT record numbers of the descriptors.
    if (number == 0 || number > 32767)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(number))});
    if (ioType == SQL_PARAM_INPUT_OUTPUT || ioType == SQL_PARAM_OUTPUT)
        RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl", {simba_wstring("output parameters")});
    if (ioType != SQL_PARAM_INPUT)
        RaiseKitError(DIAG_INVALID_PARAM_TYPE, "InvalidParamType", {simba_wstring(std::to_string(ioType))});
    if (cType != SQL_C_DEFAULT && !SqlToCConverter::IsKnownCType(cType))
        RaiseKitError(DIAG_INVALID_APP_BUFFER_TYPE, "InvalidCType", {simba_wstring(std::to_string(cType))});
    if (!IsKnownSqlType(sqlType))
        RaiseKitError(DIAG_INVALID_SQL_DATA_TYPE, "InvalidSqlType", {simba_wstring(std::to_string(sqlType))});
    if (bufferLength < 0)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
    // The APD record holds where and how to read the value: its C type, buffer, buffer length and
    // indicator.
    DescRecord& a = m_apd->Record(static_cast<SQLSMALLINT>(number));
    ODBCDescriptor::SetCType(a, cType);
    a.octetLength = bufferLength;
    a.dataPtr = value;
    a.indicatorPtr = ind;
    // One application pointer serves as both indicator and octet length, as SQLBindParameter's
    // StrLen_or_IndPtr does.
    a.octetLengthPtr = ind;
    // The column size is also kept as the APD precision, cut to SQLSMALLINT; the IPD length keeps
    // it whole.
    a.precision = static_cast<SQLSMALLINT>(columnSize);
    a.scale = digits;
    // The IPD holds the declared SQL type, which Begin falls back on when the driver described
    // nothing.
    DescRecord& i = m_ipd.Record(static_cast<SQLSMALLINT>(number));
    ODBCDescriptor::SetSqlType(i, sqlType);
    i.length = columnSize;
    i.precision = static_cast<SQLSMALLINT>(columnSize);
    i.scale = digits;
    i.parameterType = ioType;
    return SQL_SUCCESS;
}

// The count comes from the executor, so a statement must be prepared or executed first.
SQLRETURN ODBCStatement::NumParams(SQLSMALLINT* count)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated || !m_executor)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no statement is prepared")});
    StoreLength(count, m_executor->GetNumParams());
    return SQL_SUCCESS;
}

SQLRETURN ODBCStatement::DescribeParam(SQLUSMALLINT number, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                       SQLSMALLINT* nullable)
{
    RequireNotNeedingData();
    if (m_state == StmtState::Allocated || !m_executor)
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("no statement is prepared")});
    const ParamDescription* d = m_params->Described(number);
    // Only numbers the driver registered can be described. Size and digits are computed from the
    // metadata, not read from the IPD.
    if (number < 1 || number > m_executor->GetNumParams() || !d || !d->m_registered)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(number))});
    const SqlTypeMetadata m = d->TypeMetadata();
    StoreLength(type, m.GetSqlType());
    StoreLength(size, static_cast<SQLLEN>(m.GetColumnSize()));
    StoreLength(digits, m.GetDecimalDigits());
    StoreLength(nullable, d->m_nullable ? SQL_NULLABLE : SQL_NO_NULLS);
    return SQL_SUCCESS;
}

} // namespace ODBC
} // namespace Simba
