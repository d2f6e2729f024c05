// The executor of one prepared SQL text: describes the parameters of all its
// statements as one sequence, collects data-at-execution values, runs every
// statement once per parameter set in one chain of requests, keeps the row
// counts, and cancels.
#pragma once

#include "drdalib/dstatement.h"
#include "kit/dsi/IQueryExecutor.h"
#include "kit/support/ILogger.h"

#include <atomic>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace drda {
class DRDA_Interface;
}

namespace Tavlor {

class Connection;
class ResultSet;

// The row count of a result after one more execution that changed `count`
// rows: the counts of all parameter sets add up; a CALL that reports 0 rows
// changed has no count (Simba::DSI::DSI_NO_ROW_COUNT) rather than 0.
simba_unsigned_native AccumulateRowCount(simba_unsigned_native previous, simba_unsigned_native count, bool isCall);

// One statement of the text as it was prepared.
struct PreparedText {
    std::string text;           // UTF-8
    drda::StatementFacts facts; // as the lexer found them
    bool direct;                // deferred to execute-immediate
};

class QueryExecutor : public Simba::DSI::IQueryExecutor {
public:
    // `statements` and `texts` run in parallel, in text order; the statements
    // are borrowed from the data engine. `autoCommit` is the commit mode they
    // were prepared in.
    QueryExecutor(Simba::Support::ILogger* log, drda::DRDA_Statements statements, std::vector<PreparedText> texts,
                  bool autoCommit, Connection& connection, drda::DRDA_Interface& di);
    ~QueryExecutor() override;

    // True when this executor runs exactly `texts` over the first of
    // `statements`, one each, as it was made: it may serve them again.
    bool Runs(const drda::DRDA_Statements& statements, const std::vector<PreparedText>& texts) const;
    // Its statements were prepared again (in `autoCommit` mode): takes up
    // their descriptions as a new executor would, keeping each result's
    // column list while the columns stay as they were.
    void PreparedAgain(bool autoCommit);

    // Marks the execution in progress as cancelled: it stops at its next
    // step, a read it started is stopped, and Execute raises HY008. Safe from
    // any thread.
    void CancelExecute() override;
    // Forgets a cancel of an earlier execution.
    void ClearCancel() override;
    // Handed to each DRDA statement before it executes.
    void SetQueryTimeout(simba_uint32 seconds) override { m_queryTimeout = seconds; }
    void PopulateParameters(Simba::DSI::IParameterManager* manager) override;
    void PushParamData(simba_unsigned_native paramSet, Simba::DSI::IParameterSource* source) override;
    void FinalizePushedParamData() override {}
    void Execute(Simba::DSI::IWarningListener* warnings, Simba::DSI::IParameterSetIter* inputs,
                 Simba::DSI::IParameterSetIter* outputs, Simba::DSI::IParameterSetStatusSet* statuses) override;
    Simba::DSI::IResults* GetResults() override { return &m_results; }
    simba_uint16 GetNumParams() override { return m_numParams; }

private:
    // The parameter count and offsets and whether rows come, from the statements.
    void TakeDescriptions();
    // Prepares every statement again in the connection's current commit mode.
    void Reprepare(bool autoCommit);
    // Pushes the values of statement `k` for the current parameter set.
    void PushValues(size_t k, simba_unsigned_native setIndex,
                    const std::vector<Simba::DSI::IParameterSource*>& sources);
    // Ends a chain cut short in auto-commit mode: the statements already run
    // are committed, so the unit of work is never left open.
    void EndCutChain(bool autoCommit);
    // A parameter array of a single statement that can chain its sets: the
    // sets go to the server in chained flows (see DRDA_Statement::addSet).
    void ExecuteChained(Simba::DSI::IWarningListener* warnings, Simba::DSI::IParameterSetIter* inputs,
                        Simba::DSI::IParameterSetStatusSet* statuses, bool autoCommit);

    Simba::Support::ILogger* m_log;
    Simba::DSI::DSIResults m_results;
    std::vector<ResultSet*> m_resultSets; // owned by m_results
    drda::DRDA_Statements m_statements;
    std::vector<PreparedText> m_texts;
    std::vector<simba_uint16> m_firstParam; // number of each statement's first parameter minus 1
    simba_uint16 m_numParams;
    bool m_returnsRows; // a statement was described with result columns when prepared
    bool m_preparedAutoCommit;
    Connection& m_connection;
    drda::DRDA_Interface& m_di;
    // Data-at-execution values by (parameter set, parameter number), each
    // pushed whole; consumed and dropped by Execute.
    std::map<std::pair<simba_unsigned_native, simba_uint16>, std::string> m_pushed;
    std::atomic<bool> m_canceled;
    simba_uint32 m_queryTimeout = 0;
};

} // namespace Tavlor
