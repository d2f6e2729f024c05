// The parameters of one statement handle: the descriptions the driver gives
// after every prepare, and one execution's values, converted from the
// application's buffers (APD) to the described types before the executor
// sees them. Values supplied at execution time are collected in the order
// they are asked for: parameter set by set, parameter by parameter within a
// set, and handed to the executor as each one is complete.
#pragma once

#include "kit/conv/CToSqlConverter.h"
#include "kit/dsi/IParameters.h"
#include "kit/dsi/IQueryExecutor.h"
#include "kit/odbc/Descriptor.h"
#include "kit/support/SqlData.h"

#include <memory>
#include <vector>

namespace Simba {
namespace ODBC {

class ODBCStatement;

// One parameter as the driver described it.
class ParamDescription : public Simba::DSI::IParameterMetadata {
public:
    void SetSQLType(simba_int16 sqlType) override { m_sqlType = sqlType; }
    simba_int16 GetSqlType() const override { return m_sqlType; }
    void SetParameterType(Simba::DSI::DSIParameterType type) override { m_ioType = type; }
    void SetLength(simba_uint32 length) override { m_length = length; }
    void SetScale(simba_int16 scale) override { m_scale = scale; }
    void SetPrecision(simba_int32 precision) override { m_precision = precision; }
    void SetNullable(bool nullable) override { m_nullable = nullable; }

    // The type metadata values of this parameter are converted to.
    Simba::Support::SqlTypeMetadata TypeMetadata() const;

    simba_int16 m_sqlType = SQL_VARCHAR;
    Simba::DSI::DSIParameterType m_ioType = Simba::DSI::DSI_PARAM_INPUT;
    simba_uint32 m_length = 0;
    simba_int16 m_scale = 0;
    simba_int32 m_precision = 0;
    bool m_nullable = true;
    bool m_registered = false;
};

class StatementParams : public Simba::DSI::IParameterManager {
public:
    explicit StatementParams(ODBCStatement& statement) : m_stmt(statement) {}
    ~StatementParams() override;

    Simba::DSI::IParameterMetadata* RegisterParameter(simba_uint16 paramNumber) override;

    // Forgets the descriptions (a new prepare follows).
    void ClearDescriptions() { m_described.clear(); }
    size_t DescribedCount() const { return m_described.size(); }
    const ParamDescription* Described(simba_uint16 number) const
    {
        return number >= 1 && number <= m_described.size() ? m_described[number - 1].get() : nullptr;
    }

    // Converts the bound values of every parameter set for `count`
    // parameters. Raises 07002 when fewer are bound; a value that does not
    // convert raises its error with the set's row number.
    void Begin(simba_uint16 count, Simba::DSI::IQueryExecutor& executor);
    // The next value to supply at execution time: its token (the
    // application's data pointer) and true, or false when none is left.
    bool NextNeeded(SQLPOINTER& token);
    // SQLPutData for the current value.
    void Put(SQLPOINTER data, SQLLEN length);
    // Runs the executor over the sets; marks the status array.
    void Execute(Simba::DSI::IQueryExecutor& executor, Simba::DSI::IWarningListener* warnings);
    // Drops the execution in progress (after an error or SQLCancel).
    void End();
    bool HasPendingPut() const { return m_putStarted; }
    // Whether any value of the execution in progress is supplied at execution time.
    bool AnyAtExec() const;

private:
    struct Value;
    class Source;
    class Set;
    class Iter;
    class Statuses;

    const void* ValueAddress(const DescRecord& r, SQLULEN row, SQLLEN elementSize) const;
    void MarkStatuses(simba_unsigned_native failedIndex);

    ODBCStatement& m_stmt;
    std::vector<std::unique_ptr<ParamDescription>> m_described;

    // The execution in progress.
    simba_uint16 m_count = 0;
    std::vector<SQLULEN> m_rows;        // application rows executed, in order
    std::vector<Simba::Support::SqlData> m_values; // m_rows.size() x m_count, set-major
    // The cells of the last execution, kept for the next one of the same
    // shape (sets, types) so that their buffers are converted into again.
    std::vector<Simba::Support::SqlData> m_spare;
    std::vector<char> m_atExec;         // same layout: supplied at execution time
    std::vector<char> m_pushed;         // same layout: supplied and pushed (not NULL)
    size_t m_nextNeeded = 0;            // next index of m_values to look at
    size_t m_current = static_cast<size_t>(-1); // the value SQLPutData fills
    bool m_putStarted = false;
    std::unique_ptr<Simba::Support::PutDataAccumulator> m_accumulator;
    Simba::DSI::IQueryExecutor* m_executor = nullptr;
};

} // namespace ODBC
} // namespace Simba
