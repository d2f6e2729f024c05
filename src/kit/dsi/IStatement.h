// The kit's view of a driver statement (one per statement handle). Its one
// job is to create a data engine for every prepare, direct execution and
// catalog call.
#pragma once

#include "kit/support/ILogger.h"
#include "kit/support/MessageSource.h"

namespace Simba {
namespace DSI {

class IConnection;
class IDataEngine;
class IWarningListener;

class IStatement {
public:
    virtual ~IStatement() = default;

    // A new data engine; the kit owns it and deletes the previous one first.
    virtual IDataEngine* CreateDataEngine() = 0;
    virtual IConnection* GetParentConnection() = 0;
    virtual Simba::Support::ILogger* GetLog() = 0;
    virtual Simba::Support::IMessageSource* GetMessageSource() = 0;
    virtual IWarningListener* GetWarningListener() = 0;
    virtual void RegisterWarningListener(IWarningListener* listener) = 0;
    // The application asked SQLCancel; ClearCancel when the next call starts.
    virtual void OnCancel() = 0;
    virtual void ClearCancel() = 0;
    // The environment asked for ODBC 3 behaviour (SQL_ATTR_ODBC_VERSION).
    virtual bool IsODBCVersion3() const = 0;
    virtual void SetODBCVersion3(bool isVersion3) = 0;
};

} // namespace DSI
} // namespace Simba
