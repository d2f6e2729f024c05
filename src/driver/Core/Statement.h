// The driver's object behind one ODBC statement handle. Its one job is to
// create a data engine for every prepare, direct execution and catalog call.
#pragma once

#include "kit/dsi/DSIStatement.h"

namespace drda {
class DRDA_Interface;
}

namespace Tavlor {

class Connection;

class Statement : public Simba::DSI::DSIStatement {
public:
    // `connection` is the parent; `di` its DRDA connection; `includeCatalog`
    // the connection's INCLUDE_CATALOG flag when the statement was made.
    Statement(Connection* connection, drda::DRDA_Interface& di, bool includeCatalog);
    ~Statement() override;

    Simba::DSI::IDataEngine* CreateDataEngine() override;

private:
    Connection* m_connection;
    drda::DRDA_Interface& m_di;
    bool m_includeCatalogInTableName;
};

} // namespace Tavlor
