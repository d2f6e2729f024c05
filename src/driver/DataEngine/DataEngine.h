// The data engine of a statement handle: splits each (already native) text
// into statements, prepares one DRDA statement for each and hands them to a
// query executor; it serves the handle's catalog calls too. The engine owns
// the DRDA statements: a text prepared after another reuses them (their
// package sections and reader threads), and they are closed when the kit
// deletes the engine.
#pragma once

#include "drdalib/dstatement.h"
#include "driver/DataEngine/QueryExecutor.h"
#include "kit/dsi/DSIDataEngine.h"

#include <memory>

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

    void SetDirectExecute(bool direct) override { m_executeDirect = direct; }
    Simba::DSI::IQueryExecutor* Prepare(const Simba::Support::simba_wstring& nativeSql) override;
    // Kept for the next Prepare: the same text gets it again.
    void TakeBack(Simba::DSI::IQueryExecutor* executor) override;
    Simba::DSI::DSIMetadataSource* MakeNewMetadataTable(Simba::DSI::DSIMetadataTableID tableId,
                                                        Simba::DSI::DSIMetadataRestrictions& restrictions,
                                                        const Simba::Support::simba_wstring& escapeChar,
                                                        const Simba::Support::simba_wstring& identifierQuoteChar,
                                                        bool filterAsIdentifier) override;

private:
    Connection& m_connection;
    drda::DRDA_Interface& m_di;
    drda::DRDA_Statements m_statements;
    // The executor of the previous text, over the first of m_statements.
    std::unique_ptr<QueryExecutor> m_spare;
    bool m_executeDirect;
    bool m_includeCatalogInTableName;
};

} // namespace Tavlor
