/*
 * Each statement keeps its connection, that connection's DRDA interface and the INCLUDE_CATALOG
 * flag as they were at construction, and passes all three to every data engine that
 * CreateDataEngine makes.
 */
#include "driver/Core/Statement.h"

#include "driver/Core/Connection.h"
#include "driver/Core/TraceEntrance.h"
#include "driver/DataEngine/DataEngine.h"

namespace Tavlor {

Statement::Statement(Connection* connection, drda::DRDA_Interface& di, bool includeCatalog)
    : Simba::DSI::DSIStatement(connection, true), m_connection(connection), m_di(di),
      m_includeCatalogInTableName(includeCatalog)
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "Statement", "Statement");
}

Statement::~Statement() = default;

Simba::DSI::IDataEngine* Statement::CreateDataEngine()
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "Statement", "CreateDataEngine");
    return new DataEngine(this, *m_connection, m_di, m_includeCatalogInTableName);
}

} // namespace Tavlor
