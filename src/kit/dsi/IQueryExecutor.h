// The executor of one prepared SQL text. The kit describes its parameters
// after the prepare, collects data-at-execution values through it, executes
// it once per call (all parameter sets at once) and reads its results.
#pragma once

#include "kit/dsi/IConnection.h"
#include "kit/dsi/IParameters.h"
#include "kit/dsi/IResult.h"

namespace Simba {
namespace DSI {

class IQueryExecutor {
public:
    virtual ~IQueryExecutor() = default;

    // May be called from another thread while Execute runs (SQLCancel).
    virtual void CancelExecute() = 0;
    virtual void ClearCancel() = 0;
    // The query timeout of the executions that follow, in seconds (0: none),
    // given before every Execute.
    virtual void SetQueryTimeout(simba_uint32 /*seconds*/) {}
    // Registers and describes every parameter (called after every prepare).
    virtual void PopulateParameters(IParameterManager* manager) = 0;
    // The data-at-execution value of one parameter of parameter set `paramSet`
    // (0-based): the kit gathers the application's SQLPutData pieces and hands
    // the whole value over once, converted to the described type.
    virtual void PushParamData(simba_unsigned_native paramSet, IParameterSource* source) = 0;
    virtual void FinalizePushedParamData() = 0;
    // Executes every parameter set of `inputs`. A failure raises ErrorException
    // whose row number is the failing set (1-based).
    virtual void Execute(IWarningListener* warnings, IParameterSetIter* inputs, IParameterSetIter* outputs,
                         IParameterSetStatusSet* statuses) = 0;
    // Owned by the executor.
    virtual IResults* GetResults() = 0;
    virtual simba_uint16 GetNumParams() = 0;
};

} // namespace DSI
} // namespace Simba
