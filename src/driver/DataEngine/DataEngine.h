// The data engine of one prepared SQL text or one catalog call: splits the
// (already native) text into statements, allocates and prepares one DRDA
// statement for each and hands them to a query executor. The engine owns the
// DRDA statements and closes them when the kit deletes it.
#pragma once

#include "drdalib/dstatement.h"
#include "kit/dsi/DSIDataEngine.h"

namespace drda {
class DRDA_Interface;
}

namespace Tavlor {

class Connection;

class DataEngine : public Simba::DSI::DSIDataEngine {
public:
    DataEngine(Simba::DSI::IStatement* parent, Connection& connection, drda::DRDA_Interface& di,
               bool includeCatalog);
    // Closes every DRDA statement in text order; closing stops a read still
    // running instead of draining it.
    ~DataEngine() override;

    void SetDirectExecute() override { m_executeDirect = true; }
    Simba::DSI::IQueryExecutor* Prepare(const Simba::Support::simba_wstring& nativeSql) override;
    Simba::DSI::DSIMetadataSource* MakeNewMetadataTable(Simba::DSI::DSIMetadataTableID tableId,
                                                        Simba::DSI::DSIMetadataRestrictions& restrictions,
                                                        const Simba::Support::simba_wstring& escapeChar,
                                                        const Simba::Support::simba_wstring& identifierQuoteChar,
                                                        bool filterAsIdentifier) override;

private:
    Connection& m_connection;
    drda::DRDA_Interface& m_di;
    drda::DRDA_Statements m_statements;
    bool m_executeDirect;
    bool m_includeCatalogInTableName;
};

} // namespace Tavlor
