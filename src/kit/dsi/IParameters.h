// Parameters as the driver sees them: the manager it describes them to after
// a prepare, the value sources of one parameter set at execution, the
// iterator over the sets and the status of each set.
//
// Values reach the driver already converted by the kit to the type the driver
// described for the parameter, in the bytes the driver sends:
//   SQL_NUMERIC, SQL_DECIMAL      exact decimal text ("-12.50"), never a double
//   SQL_TYPE_DATE                 "YYYY-MM-DD" (10 characters)
//   SQL_TYPE_TIME                 "HH:MM:SS" (8 characters)
//   SQL_TYPE_TIMESTAMP            "YYYY-MM-DD-HH.MM.SS.FFFFFFFFF" (29 characters)
//   character types (narrow or wide)  UTF-8 bytes
//   SQL_BIT / SQL_BOOLEAN         one byte 0 or 1
//   SMALLINT, INTEGER, BIGINT, REAL, DOUBLE  the host-order binary value of that width
//   binary types                  the bytes
// A null value has IsNull() true; an empty value is non-null with length 0.
#pragma once

#include "kit/dsi/DSITypes.h"
#include "kit/support/TypeDefs.h"

#include <vector>

namespace Simba {
namespace DSI {

// The description of one parameter, filled by the driver.
class IParameterMetadata {
public:
    virtual ~IParameterMetadata() = default;
    virtual void SetSQLType(simba_int16 sqlType) = 0;
    virtual simba_int16 GetSqlType() const = 0;
    virtual void SetParameterType(DSIParameterType type) = 0;
    virtual void SetLength(simba_uint32 length) = 0;
    virtual void SetScale(simba_int16 scale) = 0;
    virtual void SetPrecision(simba_int32 precision) = 0;
    virtual void SetNullable(bool nullable) = 0;
};

class IParameterManager {
public:
    virtual ~IParameterManager() = default;
    // Parameter numbers start at 1. The kit owns the returned description.
    virtual IParameterMetadata* RegisterParameter(simba_uint16 paramNumber) = 0;
};

// The value of one parameter in the current parameter set, or one chunk of a
// data-at-execution value.
class IParameterSource {
public:
    virtual ~IParameterSource() = default;
    virtual simba_uint16 GetParameterNumber() const = 0;
    // The SQL type the value was converted to.
    virtual simba_int16 GetSqlType() const = 0;
    virtual bool IsNull() const = 0;
    // The value was supplied at execution time (SQLPutData); its bytes came
    // through PushParamData and GetInputData says nothing.
    virtual bool IsPushedValue() const = 0;
    // The converted bytes (see the header comment); null data with length 0 for none.
    virtual void GetInputData(const void*& data, simba_uint32& length) const = 0;
};

class IParameterSet {
public:
    virtual ~IParameterSet() = default;
    // Indexed by parameter number minus 1.
    virtual const std::vector<IParameterSource*>& GetParamSources() const = 0;
};

class IParameterSetIter {
public:
    virtual ~IParameterSetIter() = default;
    // Advances to the next set to execute; false when none is left. Sets the
    // application marked to be ignored are skipped.
    virtual bool Next() = 0;
    virtual IParameterSet* GetParameterSet() = 0;
    // 1-based position of the current set among the sets executed by this call.
    virtual simba_unsigned_native GetParameterSetIndex() const = 0;
    // Number of sets this call executes.
    virtual simba_unsigned_native GetParameterSetCount() const = 0;
};

class IParameterSetStatusSet {
public:
    virtual ~IParameterSetStatusSet() = default;
    virtual void SetStatus(simba_unsigned_native paramSetIndex, DSIParamSetStatus status) = 0;
};

} // namespace DSI
} // namespace Simba
