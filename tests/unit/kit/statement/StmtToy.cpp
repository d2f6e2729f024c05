/*
 * Implements a scripted statement engine for the kit. Install puts the toy driver in place with a
 * factory that creates Statement objects, and resets the shared Log. Each Statement creates an
 * Engine; its Prepare looks up the prepared text in Log::scripts (an unknown text gets an empty
 * Script) and returns a ToyExecutor, which builds one ToyResult per scripted result and restarts
 * them when Execute succeeds. Catalog calls go through MakeNewMetadataTable to a ToySource that
 * serves Log::catalogRows. Every object writes into the one Log that TheLog returns, and the tests
 * read it after each call; blocking steps wait on its mutex and condition variable until a cancel
 * or OpenGate.
 */
#include "StmtToy.h"
#include "support/OdbcTestUtil.h"

#include "kit/dsi/DSITypeUtilities.h"

#include <algorithm>
#include <cstring>

using namespace Simba::Support;
using namespace Simba::DSI;

namespace StmtToy {

// A default Cell, whose null flag is true, so RetrieveData and GetMetadata answer SQL NULL for it.
Cell Null()
{
    return Cell{};
}

// The UTF-8 bytes are stored unchanged; RetrieveData hands them out piecewise for character,
// binary and wide columns.
Cell Text(const std::string& utf8)
{
    return Cell{false, utf8};
}

// Copies the 4 bytes of v in host byte order, the form RetrieveData passes whole to SetBytes for a
// non-text column.
Cell I32(simba_int32 v)
{
    return Cell{false, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}

// Same as I32 with the 2 bytes of a 16-bit value.
Cell I16(simba_int16 v)
{
    return Cell{false, std::string(reinterpret_cast<const char*>(&v), sizeof v)};
}

// Counts exact matches only: a log of "Execute", "Prepare:X", "Execute" gives 2 for "Execute" and
// 0 for "Prepare".
int Log::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

int Log::IndexOf(const std::string& call) const
{
    auto it = std::find(calls.begin(), calls.end(), call);
    // The position counts from the first recorded call, so 0 means the call came first.
    return it == calls.end() ? -1 : static_cast<int>(it - calls.begin());
}

// A function-local static: one Log for the whole process, built on first use; Install resets its
// fields in place instead of replacing it.
Log& TheLog()
{
    static Log log;
    return log;
}

namespace {

// Uses a mutex of its own, distinct from Log::lock, so a record is never held up by a Move or
// Execute waiting on that lock.
void Record(const std::string& call)
{
    // Pool threads of asynchronous calls record too.
    static std::mutex lock;
    std::lock_guard<std::mutex> guard(lock);
    TheLog().calls.push_back(call);
}

// Only the three narrow character types; callers test SQL_WVARCHAR separately where wide text
// takes the same path.
bool IsText(simba_int16 t)
{
    return t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR;
}

bool IsBinary(simba_int16 t)
{
    return t == SQL_BINARY || t == SQL_VARBINARY || t == SQL_LONGVARBINARY;
}

// Serves one scripted Result. The constructor and destructor keep Log::liveResults equal to the
// number of live results, which TearDown expects to be 0.
class ToyResult : public IResult {
public:
    explicit ToyResult(const Result& def) : m_def(def) { ++TheLog().liveResults; }
    ~ToyResult() override { --TheLog().liveResults; }

    // m_executed, once true, stays true. The cursor rewinds to before the first row. A count shows
    // only after an execution and only for rowCount >= 0: rowCount 3 gives 3 after Restart(true),
    // while Restart(false) or rowCount -1 gives DSI_NO_ROW_COUNT.
    void Restart(bool executed)
    {
        m_executed = m_executed || executed;
        m_row = -1;
        m_ended = false;
        m_count = executed && m_def.rowCount >= 0 ? static_cast<simba_unsigned_native>(m_def.rowCount)
                                                   : DSI_NO_ROW_COUNT;
    }

    simba_unsigned_native BulkFetch(simba_unsigned_native, void*) override { return 0; }
    // Marking the result ended makes any later Move answer false and be flagged as a move after
    // false.
    void CloseCursor() override
    {
        Record("CloseCursor");
        m_ended = true;
    }
    void SetDataNeeded(simba_uint16, bool) override {}
    bool GetDataNeeded(simba_uint16) override { return false; }
    void* MarkCell(simba_uint16) override { return nullptr; }
    // A result without columns is a row count. One described at execution reports ROW_COUNT until
    // its first execution and RESULT_SET after it.
    ResultType GetResultType() override
    {
        return m_def.columns.empty() || (m_def.describedAtExecution && !m_executed) ? ROW_COUNT : RESULT_SET;
    }
    bool HasRowCount() override { return true; }
    simba_unsigned_native GetRowCount() override { return m_count; }
    bool IsSearchedChange() override { return m_def.searchedChange; }
    // Builds the column set once, on the first call after the columns are known, and returns the
    // same set after that. For a result described at execution it returns the empty set until the
    // first execution, so nothing is cached early.
    IColumns* GetSelectColumns() override
    {
        if (m_def.describedAtExecution && !m_executed)
            return &m_columns; // nothing described yet
        if (m_columns.GetColumnCount() == 0)
            for (const Column& c : m_def.columns) {
                // The length is applied only to character, binary and wide types; other types keep
                // the factory's default.
                SqlTypeMetadata* t = SqlTypeMetadataFactory::CreateNewSqlTypeMetadata(c.sqlType, false);
                if (IsText(c.sqlType) || IsBinary(c.sqlType) || c.sqlType == SQL_WVARCHAR)
                    t->SetLengthOrIntervalPrecision(c.length);
                // m_charOrBinarySize takes the scripted length for every column, so it stays 0 for
                // a numeric column left at its default.
                DSIColumnMetadata* m = new DSIColumnMetadata();
                m->m_name = simba_wstring(c.name);
                m->m_label = simba_wstring(c.name);
                m->m_nullable = DSI_NULLABLE;
                m->m_charOrBinarySize = c.length;
                m_columns.AddColumn(new DSIResultSetColumn(t, m));
            }
        return &m_columns;
    }
    bool IsBulkFetchSupported(void*) override { return false; }
    void SetCursorType(int) override {}
    void SetFetchRowsetSize(simba_unsigned_native) override {}
    // The direction and offset are ignored: each successful call steps forward exactly one row.
    bool Move(DSIDirection, simba_signed_native) override
    {
        // A Move after a false answer is recorded, and TearDown then fails the test.
        if (m_ended) {
            TheLog().moveAfterFalse = true;
            return false;
        }
        ++TheLog().moves;
        // Example with failMoveAt 1: the first Move (m_row -1, -1+1 = 0) passes; the second (m_row
        // 0, 0+1 >= 1) throws 08S01. m_row does not advance on a throw, so every later Move throws
        // as well. moves counts each Move that gets here, the failing ones included.
        if (m_def.failMoveAt >= 0 && m_row + 1 >= m_def.failMoveAt)
            throw ErrorException(SQLState("08S01"), 101, simba_wstring("LinkFailure"));
        // The wait holds Log::lock only while it checks and ends once CancelExecute sets
        // cancelled. It always ends in the cancel exception and leaves m_row where it was.
        if (m_def.blockMoveAt >= 0 && m_row + 1 == m_def.blockMoveAt) {
            Log& log = TheLog();
            std::unique_lock<std::mutex> lock(log.lock);
            log.moveBlocked = true;
            log.wake.wait(lock, [&] { return log.cancelled; });
            log.moveBlocked = false;
            throw ErrorException(DIAG_OPERATION_CANCELED, 101, simba_wstring("Cancelled"));
        }
        ++m_row;
        // With two rows, the first two Moves answer true and the third sets m_ended and answers
        // false.
        if (m_row >= static_cast<int>(m_def.rows.size())) {
            m_ended = true;
            return false;
        }
        return true;
    }
    bool RetrieveData(simba_uint16 column, SqlData* data, simba_signed_native offset,
                      simba_signed_native maxSize) override
    {
        // Checks that the kit reads only after a successful Move and asks for the column's
        // declared SQL type.
        EXPECT_GE(m_row, 0);
        EXPECT_EQ(data->GetSqlType(), m_columns.GetColumn(column)->GetMetadata()->GetSqlType());
        // Compared with the current row only, so reading any column of that row throws.
        if (m_row == m_def.failCellAt)
            throw ErrorException(SQLState("22007"), 101, simba_wstring("BadDate"));
        // at() throws std::out_of_range when the scripted row has fewer cells than the column
        // index needs.
        const Cell& c = m_def.rows.at(static_cast<size_t>(m_row)).at(column);
        if (c.null) {
            data->SetNull(true);
            return false;
        }
        const simba_int16 t = data->GetSqlType();
        // Text, binary and wide values go through OutputVarBinaryData, which applies offset and
        // maxSize so SQLGetData can read them in pieces; its return value passes back unchanged.
        if (IsText(t) || IsBinary(t) || t == SQL_WVARCHAR)
            return DSITypeUtilities::OutputVarBinaryData(c.bytes.data(), static_cast<simba_signed_native>(c.bytes.size()),
                                                         data, offset, maxSize);
        // A fixed-size value is copied whole, such as the 4 bytes of an I32 cell, and the call
        // reports no more data.
        data->SetBytes(c.bytes.data(), static_cast<simba_uint32>(c.bytes.size()));
        return false;
    }

private:
    Result m_def;
    DSIResultSetColumns m_columns;
    // -1 means before the first row, so the first Move lands on row 0.
    int m_row = -1;
    bool m_ended = false;
    bool m_executed = false;
    simba_unsigned_native m_count = DSI_NO_ROW_COUNT;
};

class ToyExecutor : public IQueryExecutor {
public:
    // Each result goes into m_results for the kit and into m_toyResults so Execute can restart it.
    // Restart(false) leaves it unexecuted, so its row count and any columns described at execution
    // stay hidden until then.
    explicit ToyExecutor(const Script& script) : m_script(script)
    {
        for (const Result& r : script.results) {
            ToyResult* t = new ToyResult(r);
            t->Restart(false);
            m_toyResults.push_back(t);
            m_results.AddResult(t);
        }
    }
    ~ToyExecutor() override { Record("~Executor"); }

    // Sets the shared cancelled flag under Log::lock and wakes every waiter, so a gate, a
    // blockUntilCancel wait or a blocked Move all stop waiting. Unlike most members it records
    // nothing in calls.
    void CancelExecute() override
    {
        std::lock_guard<std::mutex> lock(TheLog().lock);
        TheLog().cancelled = true;
        TheLog().wake.notify_all();
    }
    void ClearCancel() override
    {
        Record("ClearCancel");
        std::lock_guard<std::mutex> lock(TheLog().lock);
        // An earlier cancel that nothing has consumed would otherwise stop the next Execute at its
        // first check.
        TheLog().cancelled = false; // a cancel applies to the execution that follows only
    }
    void PopulateParameters(IParameterManager* manager) override
    {
        Record("PopulateParameters");
        simba_uint16 n = 0;
        for (const Param& p : m_script.params) {
            // Parameters are numbered from 1 in script order, so the first Param becomes parameter
            // 1.
            IParameterMetadata* m = manager->RegisterParameter(++n);
            m->SetSQLType(p.sqlType);
            m->SetParameterType(DSI_PARAM_INPUT);
            m->SetLength(p.length);
            m->SetScale(p.scale);
            m->SetPrecision(p.precision);
        }
    }
    // Each piece is logged as "set:param:bytes", for instance "1:1:41", and queued in m_pushed,
    // where Execute takes the pieces in arrival order.
    void PushParamData(simba_unsigned_native set, IParameterSource* source) override
    {
        const void* data;
        simba_uint32 length;
        source->GetInputData(data, length);
        const std::string bytes(static_cast<const char*>(data), length);
        TheLog().pushes.push_back(std::to_string(set) + ":" + std::to_string(source->GetParameterNumber()) + ":" +
                                  bytes);
        m_pushed.push_back(bytes);
    }
    void FinalizePushedParamData() override { Record("FinalizePushedParamData"); }
    void Execute(IWarningListener* warnings, IParameterSetIter* inputs, IParameterSetIter*,
                 IParameterSetStatusSet* statuses) override
    {
        Record("Execute");
        Log& log = TheLog();
        {
            // Like the driver: a cancel that came before the execution stops it at once.
            std::lock_guard<std::mutex> lock(log.lock);
            // Checked before any gate or block, so a cancel that arrived first ends the call
            // without waiting.
            if (log.cancelled)
                throw ErrorException(DIAG_OPERATION_CANCELED, 101, simba_wstring("Cancelled"));
        }
        // The wait ends on OpenGate or a cancel. When both are set, gateOpen wins and the
        // execution goes on.
        if (m_script.gate) {
            std::unique_lock<std::mutex> lock(log.lock);
            log.executing = true;
            log.wake.wait(lock, [&] { return log.gateOpen || log.cancelled; });
            log.executing = false;
            if (!log.gateOpen)
                throw ErrorException(DIAG_OPERATION_CANCELED, 101, simba_wstring("Cancelled"));
        }
        // This wait can end only by a cancel, so such a script never completes.
        if (m_script.blockUntilCancel) {
            std::unique_lock<std::mutex> lock(log.lock);
            log.executing = true;
            log.wake.wait(lock, [&] { return log.cancelled; });
            log.executing = false;
            throw ErrorException(DIAG_OPERATION_CANCELED, 101, simba_wstring("Cancelled"));
        }
        // The source list is read once; the iterator's Next changes which values the same sources
        // hold for each set.
        const std::vector<IParameterSource*>& sources = inputs->GetParameterSet()->GetParamSources();
        size_t pushed = 0;
        // pushed runs across all sets: with two sets and one pushed parameter each, the first set
        // takes m_pushed[0] and the second m_pushed[1]. A set that finds no piece left records
        // "<missing>". A null value that was not pushed keeps empty bytes.
        while (inputs->Next()) {
            std::vector<Seen> set;
            for (IParameterSource* s : sources) {
                Seen v;
                v.null = s->IsNull();
                v.pushed = s->IsPushedValue();
                v.sqlType = s->GetSqlType();
                if (v.pushed) {
                    v.bytes = pushed < m_pushed.size() ? m_pushed[pushed++] : "<missing>";
                } else if (!v.null) {
                    const void* data;
                    simba_uint32 length;
                    s->GetInputData(data, length);
                    v.bytes.assign(static_cast<const char*>(data), length);
                }
                set.push_back(v);
            }
            log.executedSets.push_back(set);
            // The set is logged before this check, so the failing set shows in executedSets. It
            // gets no success status, and no later set runs. The exception carries the set's
            // index.
            if (inputs->GetParameterSetIndex() == m_script.failSet) {
                // Clears the pieces before throwing so a retry does not reuse the failed run's
                // data.
                m_pushed.clear();
                throw ErrorException(SQLState("23505"), 101, simba_wstring("Duplicate"), {},
                                     static_cast<simba_signed_native>(inputs->GetParameterSetIndex()));
            }
            statuses->SetStatus(inputs->GetParameterSetIndex(), DSI_PARAMSET_SUCCESS);
        }
        // Reached only when every set succeeded. Clearing the pieces and restarting each result as
        // executed makes row counts and columns described at execution visible. The warning is
        // posted only on this path.
        m_pushed.clear();
        for (ToyResult* r : m_toyResults)
            r->Restart(true);
        m_results.Reset();
        if (!m_script.warning.empty())
            warnings->PostWarning(SQLState(m_script.warning), 101, simba_wstring("Warned"), {});
        // Incremented last, so a test that sees the counter change knows this Execute has returned
        // normally.
        ++log.executionsDone;
    }
    IResults* GetResults() override { return &m_results; }
    simba_uint16 GetNumParams() override { return static_cast<simba_uint16>(m_script.params.size()); }

private:
    Script m_script;
    DSIResults m_results;
    std::vector<ToyResult*> m_toyResults;
    std::vector<std::string> m_pushed;
};

// Serves Log::catalogRows, the one table shared by every catalog call, keeping its own cursor.
class ToySource : public DSIMetadataSource {
public:
    explicit ToySource(DSIMetadataRestrictions& r) : DSIMetadataSource(r) {}
    void CloseCursor() override { Record("CatalogCloseCursor"); }
    // Same end rule as ToyResult::Move: a Move after a false answer is flagged, and the cursor
    // stays ended.
    bool Move(DSIDirection, simba_signed_native) override
    {
        if (m_ended) {
            TheLog().moveAfterFalse = true;
            return false;
        }
        if (++m_row >= TheLog().catalogRows.size()) {
            m_ended = true;
            return false;
        }
        return true;
    }
    // A missing tag or a null cell answers SQL NULL. A wide request is built from the bytes as a
    // NUL-terminated string and output in pieces by offset and maxSize. Any other type receives
    // the raw bytes whole.
    bool GetMetadata(DSIOutputMetadataColumnTag tag, SqlData* data, simba_signed_native offset,
                     simba_signed_native maxSize) override
    {
        const auto& row = TheLog().catalogRows.at(m_row);
        auto it = row.find(tag);
        if (it == row.end() || it->second.null) {
            data->SetNull(true);
            return false;
        }
        if (data->GetSqlType() == SQL_WVARCHAR) {
            const simba_wstring text(it->second.bytes.c_str());
            return Simba::DSI::DSITypeUtilities::OutputWVarCharStringData(&text, data, offset, maxSize);
        }
        data->SetBytes(it->second.bytes.data(), static_cast<simba_uint32>(it->second.bytes.size()));
        return false;
    }

private:
    // Starts at the largest size_t, so the first ++m_row wraps it to 0, the first row.
    size_t m_row = static_cast<size_t>(-1);
    bool m_ended = false;
};

class Engine : public DSIDataEngine {
public:
    explicit Engine(IStatement* parent) : DSIDataEngine(parent) {}
    ~Engine() override { Record("~Engine"); }
    // Only records which mode the kit chose; the engine behaves the same either way.
    void SetDirectExecute(bool direct) override { Record(direct ? "SetDirectExecute:direct" : "SetDirectExecute:prepared"); }
    // The lookup uses the text exactly as the kit passes it, while Fixture::On stores keys
    // upper-cased, so a script matches only upper-cased text. The Script is copied, so later
    // changes to the log leave this executor as it was. A prepareError throws before any executor
    // exists.
    IQueryExecutor* Prepare(const simba_wstring& sql) override
    {
        const std::string text = sql.GetAsUTF8();
        Record("Prepare:" + text);
        auto it = TheLog().scripts.find(text);
        const Script script = it == TheLog().scripts.end() ? Script() : it->second;
        if (!script.prepareError.empty())
            throw ErrorException(SQLState(script.prepareError), 101, simba_wstring("Syntax"));
        return new ToyExecutor(script);
    }
    // Overwrites the table id and restrictions of the previous catalog call, so tests see the
    // latest one only.
    DSIMetadataSource* MakeNewMetadataTable(DSIMetadataTableID id, DSIMetadataRestrictions& restrictions,
                                            const simba_wstring&, const simba_wstring&, bool) override
    {
        Record("MakeNewMetadataTable");
        TheLog().lastTableId = id;
        TheLog().lastRestrictions.clear();
        for (const auto& kv : restrictions)
            TheLog().lastRestrictions[kv.first] = kv.second.GetAsUTF8();
        return new ToySource(restrictions);
    }
};

} // namespace

// Each Statement gets a new Engine, and the call is recorded.
IDataEngine* Statement::CreateDataEngine()
{
    Record("CreateDataEngine");
    return new Engine(this);
}

// The statement factory is set after the toy driver is installed, and then the log fields are
// reset for the next test.
void Install()
{
    Toy::ToyDriver::Install();
    Toy::Control().statementFactory = [](IConnection* c) { return new Statement(c); };
    Log& log = TheLog();
    log.calls.clear();
    log.scripts.clear();
    log.executedSets.clear();
    log.pushes.clear();
    log.moveAfterFalse = false;
    log.moves = 0;
    log.catalogRows.clear();
    log.lastRestrictions.clear();
    log.cancelled = false;
    log.gateOpen = false;
    log.executing = false;
    log.executionsDone = 0;
}

// The gate stays open until Install resets it, so every later gated Execute runs without waiting.
void Log::OpenGate()
{
    std::lock_guard<std::mutex> guard(lock);
    gateOpen = true;
    wake.notify_all();
}

// Install runs before any handle exists so the driver and a fresh log are in place. The ODBC
// version is set before the connection is allocated, as ODBC requires.
void Fixture::SetUp()
{
    Install();
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env));
    ASSERT_EQ(SQL_SUCCESS, SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)SQL_OV_ODBC3, 0));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc));
    SQLCHAR out[256];
    SQLSMALLINT len;
    ASSERT_EQ(SQL_SUCCESS, SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"URL=u;UID=me;PWD=p", SQL_NTS, out, sizeof out,
                                            &len, SQL_DRIVER_NOPROMPT));
    ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
}

void Fixture::TearDown()
{
    // stmt is null when a test has freed the statement itself.
    if (stmt) {
        EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_STMT, stmt));
    }
    // The rollback's result is ignored; it ends any open transaction so the disconnect that
    // follows is not refused.
    SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
    EXPECT_EQ(SQL_SUCCESS, SQLDisconnect(dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_DBC, dbc));
    EXPECT_EQ(SQL_SUCCESS, SQLFreeHandle(SQL_HANDLE_ENV, env));
    // Checked after every handle is freed, when each result should already be destroyed.
    EXPECT_FALSE(TheLog().moveAfterFalse) << "a result was moved again after it answered false";
    EXPECT_EQ(0, TheLog().liveResults);
}

// Upper-cases ASCII letters only, so "select a" becomes "SELECT A". operator[] creates an empty
// Script for a new text and returns a reference into the map, so repeated On calls for one text
// add to the same script.
Script& Fixture::On(const std::string& sql)
{
    std::string upper = sql;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return TheLog().scripts[upper];
}

// Reads the SQLSTATE of diagnostic record rec on the fixture's statement.
std::string Fixture::StmtState(SQLSMALLINT rec)
{
    return tavlor_test::DiagRecord(SQL_HANDLE_STMT, stmt, rec).state;
}

} // namespace StmtToy
