#include "driver/DataEngine/DataEngine.h"

#include "driver/Core/Connection.h"
#include "driver/DataEngine/Metadata/MetadataSources.h"
#include "driver/Core/TraceEntrance.h"
#include "driver/DataEngine/QueryExecutor.h"
#include "driver/DataEngine/ServerError.h"
#include "driver/SQL/SQLTranslate.h"
#include "drdalib/dconnection.h"

#include <memory>

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

DataEngine::DataEngine(IStatement* parent, Connection& connection, drda::DRDA_Interface& di, bool includeCatalog)
    : DSIDataEngine(parent), m_connection(connection), m_di(di), m_executeDirect(false),
      m_includeCatalogInTableName(includeCatalog)
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "DataEngine", "DataEngine");
}

DataEngine::~DataEngine()
{
    m_spare.reset();
    for (drda::DRDA_Statement* s : m_statements)
        s->close();
    m_statements.clear();
}

IQueryExecutor* DataEngine::Prepare(const simba_wstring& nativeSql)
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "DataEngine", "Prepare");
    // The kit has already translated the text (escapes, LIMIT, catalog
    // names) with the connection, which kept its statements and their
    // facts; a text from elsewhere is only split into statements here.
    std::vector<SqlStatement> statements;
    if (!m_connection.TakeNativeStatements(nativeSql, statements))
        statements = SQLPreprocess(nativeSql, false, false).TakeStatements();
    // The previous executor is reused only for the same text; it leaves
    // m_spare now, so a failed prepare drops it.
    std::unique_ptr<QueryExecutor> spare = std::move(m_spare);
    std::vector<PreparedText> texts;
    texts.reserve(statements.size());
    const bool autoCommit = m_connection.IsAutoCommit();
    // The DRDA statements of the previous text are prepared again in turn
    // (the kit has dropped its executor); more are allocated when this text
    // has more statements, and those left over are closed. A statement
    // stays in m_statements from its allocation on, so a failed prepare
    // leaves none behind.
    size_t used = 0;
    for (SqlStatement& statement : statements) {
        const std::string& text = statement.text;
        if (used == m_statements.size())
            m_statements.push_back(&m_di.allocStatement());
        drda::DRDA_Statement& stmt = *m_statements[used++];

        if (simba_trace_mode.load(std::memory_order_relaxed))
            simba_trace(1, "Prepare", __FILE__, __LINE__, "Preparing statement: \"%s\"", text.c_str());
        ILogger* log = GetLog();
        if (log && log->GetLogLevel() == LOG_TRACE)
            log->LogTrace("Tavlor", "DataEngine", "Prepare", "Preparing statement: \"%s\"", text.c_str());

        // A direct statement with parameter markers is prepared: deferring it
        // to execute-immediate would drop the application's values.
        const bool direct = m_executeDirect && statement.facts.markers == 0;
        std::string wire = text;
        if (!stmt.prepare(wire, statement.facts, direct, autoCommit))
            RaiseStatementError(stmt, "HY000");
        texts.push_back(PreparedText{std::move(statement.text), statement.facts, direct});
    }
    if (spare && spare->Runs(m_statements, texts)) {
        spare->PreparedAgain(autoCommit);
        return spare.release();
    }
    spare.reset();
    while (m_statements.size() > used) {
        m_statements.back()->close();
        m_statements.pop_back();
    }
    return new QueryExecutor(GetLog(), m_statements, std::move(texts), autoCommit, m_connection, m_di);
}

void DataEngine::TakeBack(IQueryExecutor* executor)
{
    std::unique_ptr<IQueryExecutor> owned(executor);
    if (QueryExecutor* q = dynamic_cast<QueryExecutor*>(executor)) {
        owned.release();
        m_spare.reset(q);
    }
}

DSIMetadataSource* DataEngine::MakeNewMetadataTable(DSIMetadataTableID tableId, DSIMetadataRestrictions& restrictions,
                                                   const simba_wstring&, const simba_wstring&, bool)
{
    TAVLOR_LOG_ENTRANCE(GetLog(), "DataEngine", "MakeNewMetadataTable");
    if (DSIMetadataSource* source = MakeCatalogSource(tableId, GetLog(), restrictions, m_di, m_includeCatalogInTableName,
                                                         m_connection.IsAutoCommit()))
        return source;
    switch (tableId) {
    case DSI_TABLETYPEONLY_METADATA:
        return new DSITableTypeOnlyMetadataSource(restrictions);
    default:
        return new DSIEmptyMetadataSource(restrictions);
    }
}

} // namespace Tavlor
