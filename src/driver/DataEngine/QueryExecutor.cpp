#include "driver/DataEngine/QueryExecutor.h"

#include "driver/Core/Connection.h"
#include "driver/Core/SettingKeys.h"
#include "driver/Core/TraceEntrance.h"
#include "driver/DataEngine/ResultSet.h"
#include "driver/DataEngine/ServerError.h"
#include "driver/DataEngine/ValueDecoding.h"
#include "drdalib/dconnection.h"
#include "kit/support/ErrorException.h"

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

namespace {

const simba_int16 SQL_TYPE_TIMESTAMP_CODE = 93;

[[noreturn]] void RaiseCanceled()
{
    throw ErrorException(DIAG_OPERATION_CANCELED, TAVLOR_ERROR, simba_wstring(L"OperationCanceled"));
}

} // namespace

simba_unsigned_native AccumulateRowCount(simba_unsigned_native previous, simba_unsigned_native count, bool isCall)
{
    if (isCall && count == 0)
        return previous;
    return previous == DSI_NO_ROW_COUNT ? count : previous + count;
}

QueryExecutor::QueryExecutor(ILogger* log, drda::DRDA_Statements statements, std::vector<PreparedText> texts,
                             bool autoCommit, Connection& connection, drda::DRDA_Interface& di)
    : m_log(log), m_statements(std::move(statements)), m_texts(std::move(texts)), m_numParams(0),
      m_returnsRows(false), m_preparedAutoCommit(autoCommit), m_connection(connection), m_di(di), m_canceled(false)
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "QueryExecutor");
    for (drda::DRDA_Statement* s : m_statements) {
        ResultSet* rs = new ResultSet(m_log, *s);
        m_results.AddResult(rs);
        m_resultSets.push_back(rs);
    }
    TakeDescriptions();
}

QueryExecutor::~QueryExecutor() = default;

void QueryExecutor::TakeDescriptions()
{
    m_firstParam.clear();
    m_numParams = 0;
    m_returnsRows = false;
    for (drda::DRDA_Statement* s : m_statements) {
        m_firstParam.push_back(m_numParams);
        m_numParams = static_cast<simba_uint16>(m_numParams + s->getNumParams());
        if (s->getResultSet().getNumColumns() > 0 || s->preparesAtOpen())
            m_returnsRows = true;
    }
}

bool QueryExecutor::Runs(const drda::DRDA_Statements& statements, const std::vector<PreparedText>& texts) const
{
    if (statements.size() != m_statements.size() || texts.size() != m_texts.size())
        return false;
    for (size_t k = 0; k < texts.size(); ++k) {
        if (statements[k] != m_statements[k] || texts[k].direct != m_texts[k].direct || texts[k].text != m_texts[k].text)
            return false;
    }
    return true;
}

void QueryExecutor::PreparedAgain(bool autoCommit)
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "PreparedAgain");
    m_preparedAutoCommit = autoCommit;
    m_pushed.clear();
    m_canceled = false;
    TakeDescriptions();
    // Each result starts as before an execution: no row count, no cursor,
    // its columns checked against the new description when next asked for.
    for (ResultSet* rs : m_resultSets)
        rs->OnExecuteStart();
    m_results.Reset();
}

void QueryExecutor::CancelExecute()
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "CancelExecute");
    m_canceled = true;
    for (drda::DRDA_Statement* s : m_statements)
        s->cancel();
}

void QueryExecutor::ClearCancel()
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "ClearCancel");
    m_canceled = false;
}

void QueryExecutor::PopulateParameters(IParameterManager* manager)
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "PopulateParameters");
    simba_uint16 n = 0;
    for (drda::DRDA_Statement* s : m_statements) {
        for (int i = 0; i < s->getNumParams(); ++i) {
            const drda::DRDA_Parameter& p = s->getParam(i);
            IParameterMetadata* md = manager->RegisterParameter(++n);
            // The same mapping as result columns: FOR BIT DATA is binary, a
            // 4-byte float is REAL (so the value reaches the server as a float).
            const ColumnShape shape = ShapeOfServerType(p.__type, p.__ccsid, p.__length);
            md->SetSQLType(shape.sqlType);
            md->SetParameterType(DSI_PARAM_INPUT);
            md->SetLength(static_cast<simba_uint32>(p.__length > 0xFFFFFFFFull ? 0xFFFFFFFFull : p.__length));
            md->SetScale(static_cast<simba_int16>(p.__scale));
            if (md->GetSqlType() == SQL_TYPE_TIMESTAMP_CODE) {
                // The description counts the whole text; the fraction digits
                // are what follows "yyyy-mm-dd-hh.mm.ss.".
                int digits = static_cast<int>(p.__precision) - 20;
                md->SetPrecision(digits < 0 || digits > 9 ? 9 : digits);
            } else {
                md->SetPrecision(static_cast<simba_int32>(p.__precision));
            }
            md->SetNullable(IsNullableServerType(p.__type));
        }
    }
}

void QueryExecutor::PushParamData(simba_unsigned_native paramSet, IParameterSource* source)
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "PushParamData");
    // The kit hands each data-at-execution value over whole, once its pieces
    // are complete and converted, so a push replaces what the same parameter
    // held: values of a sequence the application abandoned never leak into
    // the next one. An empty value still creates the entry: it is not NULL.
    std::string& value = m_pushed[std::make_pair(paramSet, source->GetParameterNumber())];
    const void* data = nullptr;
    simba_uint32 length = 0;
    source->GetInputData(data, length);
    value.assign(data ? static_cast<const char*>(data) : "", data ? length : 0);
}

void QueryExecutor::PushValues(size_t k, simba_unsigned_native setIndex, const std::vector<IParameterSource*>& sources)
{
    drda::DRDA_Statement& stmt = *m_statements[k];
    const int count = stmt.getNumParams();
    // Every source is checked before the first push: bytes pushed for an
    // execution that never happens would be sent with the next one.
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(m_firstParam[k]) + static_cast<size_t>(i) + 1;
        if (n > sources.size() || !sources[n - 1])
            throw ErrorException(DIAG_WRONG_NUM_PARAMS, TAVLOR_ERROR, simba_wstring(L"ParameterNotBound"),
                                 std::vector<simba_wstring>{simba_wstring(std::to_string(n))});
    }
    for (int i = 0; i < count; ++i) {
        const size_t n = static_cast<size_t>(m_firstParam[k]) + static_cast<size_t>(i) + 1;
        IParameterSource* src = sources[n - 1];
        if (src->IsPushedValue()) {
            auto it = m_pushed.find(std::make_pair(setIndex - 1, static_cast<simba_uint16>(n)));
            if (it != m_pushed.end())
                stmt.pushParamData(i, it->second.data(), static_cast<unsigned int>(it->second.size()));
            continue;
        }
        if (src->IsNull())
            continue; // nothing pushed: the parameter travels as NULL
        const void* data = nullptr;
        simba_uint32 length = 0;
        src->GetInputData(data, length);
        // Zero bytes are pushed too: an empty value.
        stmt.pushParamData(i, length ? static_cast<const char*>(data) : "", length);
    }
}

void QueryExecutor::Reprepare(bool autoCommit)
{
    for (size_t k = 0; k < m_statements.size(); ++k) {
        std::string text = m_texts[k].text;
        if (!m_statements[k]->prepare(text, m_texts[k].facts, m_texts[k].direct, autoCommit))
            RaiseStatementError(*m_statements[k], "HY000");
    }
    m_preparedAutoCommit = autoCommit;
}

void QueryExecutor::EndCutChain(bool autoCommit)
{
    if (!autoCommit)
        return; // the transaction stays open for the application to end
    try {
        m_di.commit();
    } catch (...) {
        // The error being raised matters more than a failed commit.
    }
}

void QueryExecutor::Execute(IWarningListener* warnings, IParameterSetIter* inputs, IParameterSetIter*,
                            IParameterSetStatusSet* statuses)
{
    TAVLOR_LOG_ENTRANCE(m_log, "QueryExecutor", "Execute");
    struct Cleanup {
        QueryExecutor& self;
        ~Cleanup()
        {
            self.m_pushed.clear();
            self.m_canceled = false;
        }
    } cleanup{*this};
    // A text of nothing but blanks, comments and ";" holds no statement:
    // there is nothing to run and no result.
    if (m_statements.empty())
        return;

    const simba_unsigned_native setCount = inputs ? inputs->GetParameterSetCount() : 1;
    // Only the rows of the last set would stay reachable.
    if (setCount > 1 && m_returnsRows)
        throw ErrorException(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, TAVLOR_ERROR,
                             simba_wstring(L"ParameterArrayOverQuery"));

    // Each execution runs in the connection's current commit mode.
    const bool autoCommit = m_connection.IsAutoCommit();
    if (autoCommit != m_preparedAutoCommit)
        Reprepare(autoCommit);

    for (ResultSet* rs : m_resultSets)
        rs->OnExecuteStart();
    m_results.Reset();

    static const std::vector<IParameterSource*> kNoSources;
    IParameterSet* set = inputs ? inputs->GetParameterSet() : nullptr;
    const std::vector<IParameterSource*>& sources = set ? set->GetParamSources() : kNoSources;
    const size_t last = m_statements.size();

    m_statements[0]->setQueryTimeout(m_queryTimeout);
    if (setCount > 1 && last == 1 && m_statements[0]->canChainSets()) {
        ExecuteChained(warnings, inputs, statuses, autoCommit);
        m_results.Reset();
        return;
    }

    bool more = inputs ? inputs->Next() : true;
    bool first = true;
    std::vector<bool> warned(last, false);
    while (more) {
        const simba_unsigned_native setIndex = inputs ? inputs->GetParameterSetIndex() : 1;
        // Errors name the failing set when there are several.
        const simba_signed_native row = setCount > 1 ? static_cast<simba_signed_native>(setIndex) : -1;
        for (size_t k = 0; k < last; ++k) {
            drda::DRDA_Statement& stmt = *m_statements[k];
            if (m_canceled.load()) {
                EndCutChain(autoCommit && !first);
                RaiseCanceled();
            }
            if (m_log && m_log->GetLogLevel() == LOG_TRACE)
                m_log->LogTrace("Tavlor", "QueryExecutor", "Execute", "Executing statement %d of %d",
                                static_cast<int>(k + 1), static_cast<int>(last));
            try {
                PushValues(k, setIndex, sources);
            } catch (ErrorException& e) {
                EndCutChain(autoCommit && !first);
                if (row > 0)
                    e.SetRowNumber(row);
                throw;
            } catch (...) {
                EndCutChain(autoCommit && !first);
                throw;
            }
            const bool endOfChain = k + 1 == last && setIndex == setCount;
            first = false;
            stmt.setQueryTimeout(m_queryTimeout);
            stmt.setSoleStatement(last == 1 && setCount == 1);
            if (!stmt.execute(endOfChain)) {
                std::string sqlState;
                std::vector<std::string> tokens;
                stmt.getLastError(sqlState, tokens);
                EndCutChain(autoCommit);
                RaiseServerError(sqlState, tokens, "HY000", row, stmt.getLastSqlCode());
            }
            if (m_canceled.load() && stmt.getResultSet().getNumColumns() > 0) {
                // The statement ran, but a read it started was stopped: its
                // rows would look complete when they are not. A statement
                // without rows that the server has run (and, at the end of
                // the chain in auto-commit mode, committed) was not stopped
                // by the cancel: its outcome stands, and the check before
                // the next statement ends the text.
                if (!endOfChain)
                    EndCutChain(autoCommit);
                RaiseCanceled();
            }
            // A statement's warning is passed on once per execution: a
            // parameter array would repeat it set after set.
            if (!warned[k])
                warned[k] = PostStatementWarning(stmt, warnings);
            ResultSet* rs = m_resultSets[k];
            rs->OnExecuted();
            if (rs->GetResultType() == ROW_COUNT)
                rs->SetRowCount(AccumulateRowCount(rs->GetRowCount(), stmt.getUpdateCount(), stmt.isCall()));
        }
        if (statuses)
            statuses->SetStatus(setIndex, DSI_PARAMSET_SUCCESS);
        more = inputs ? inputs->Next() : false;
    }
    m_results.Reset();
}

void QueryExecutor::ExecuteChained(IWarningListener* warnings, IParameterSetIter* inputs,
                                   IParameterSetStatusSet* statuses, bool autoCommit)
{
    // The sets go to the server in flows of many, and each set's outcome is
    // that of running them one by one: a failing set fails the execution as
    // its own execution would, the sets before it stand, none after it runs.
    drda::DRDA_Statement& stmt = *m_statements[0];
    ResultSet* rs = m_resultSets[0];
    const simba_unsigned_native setCount = inputs->GetParameterSetCount();
    IParameterSet* set = inputs->GetParameterSet();
    static const std::vector<IParameterSource*> kNoSources;
    const std::vector<IParameterSource*>& sources = set ? set->GetParamSources() : kNoSources;
    bool warned = false;
    bool anyRun = false;
    std::vector<simba_unsigned_native> pending; // the set indexes of the flow being built

    // Runs the kept sets; a failing set is raised with its number.
    auto flush = [&](bool endOfChain) {
        if (pending.empty())
            return;
        const size_t good = stmt.executeSets(endOfChain);
        anyRun = true;
        if (statuses)
            for (size_t i = 0; i < good; ++i)
                statuses->SetStatus(pending[i], DSI_PARAMSET_SUCCESS);
        if (!warned)
            warned = PostStatementWarning(stmt, warnings);
        rs->OnExecuted();
        if (rs->GetResultType() == ROW_COUNT && good > 0)
            rs->SetRowCount(AccumulateRowCount(rs->GetRowCount(), stmt.getUpdateCount(), false));
        if (good < pending.size()) {
            const simba_signed_native row = static_cast<simba_signed_native>(pending[good]);
            std::string sqlState;
            std::vector<std::string> tokens;
            stmt.getLastError(sqlState, tokens);
            EndCutChain(autoCommit);
            RaiseServerError(sqlState, tokens, "HY000", row, stmt.getLastSqlCode());
        }
        pending.clear();
    };

    // Sets kept but not run when the execution ends early are dropped (the
    // statement runs those of a flow already under way, so its chain ends).
    struct KeptSets {
        drda::DRDA_Statement& stmt;
        ~KeptSets()
        {
            try {
                stmt.dropSets();
            } catch (...) {
                // The connection is lost; the error under way is reported.
            }
        }
    } keptSets{stmt};

    bool more = inputs->Next();
    while (more) {
        const simba_unsigned_native setIndex = inputs->GetParameterSetIndex();
        if (m_canceled.load()) {
            // Kept sets not sent yet never run; a flow already on its way
            // to the server runs to its end, and what ran stands.
            if (stmt.setsUnderWay())
                flush(false);
            stmt.dropSets();
            EndCutChain(autoCommit && anyRun);
            RaiseCanceled();
        }
        try {
            PushValues(0, setIndex, sources);
        } catch (ErrorException& e) {
            flush(false);
            EndCutChain(autoCommit && anyRun);
            e.SetRowNumber(static_cast<simba_signed_native>(setIndex));
            throw;
        } catch (...) {
            flush(false);
            EndCutChain(autoCommit && anyRun);
            throw;
        }
        if (!stmt.addSet()) {
            // A value the server could not take: the sets before it run,
            // then this one fails as its own execution would have.
            flush(false);
            std::string sqlState;
            std::vector<std::string> tokens;
            stmt.getLastError(sqlState, tokens);
            EndCutChain(autoCommit);
            RaiseServerError(sqlState, tokens, "HY000", static_cast<simba_signed_native>(setIndex),
                             stmt.getLastSqlCode());
        }
        pending.push_back(setIndex);
        more = inputs->Next();
        if (!more || pending.size() >= drda::DRDA_Statement::MAX_SETS_PER_FLOW ||
            stmt.pendingSetBytes() >= drda::DRDA_Statement::MAX_FLOW_BYTES)
            flush(!more && setIndex == setCount);
    }
}

} // namespace Tavlor
