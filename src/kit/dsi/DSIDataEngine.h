// The data engine of a statement handle. The kit creates it at the handle's
// first SQLPrepare, SQLExecDirect or catalog function and keeps it for the
// next ones (after dropping the executor of the previous text), until the
// handle is freed or a prepare or catalog call fails. Texts reach Prepare
// through the connection's ToNativeSQL.
#pragma once

#include "kit/dsi/DSIMetadata.h"
#include "kit/dsi/IQueryExecutor.h"
#include "kit/dsi/IStatement.h"

namespace Simba {
namespace DSI {

class IDataEngine {
public:
    virtual ~IDataEngine() = default;

    // Called before every Prepare: true for SQLExecDirect.
    virtual void SetDirectExecute(bool direct) = 0;
    // The kit owns the executor. Raises the server's error when a statement fails to prepare.
    virtual IQueryExecutor* Prepare(const Simba::Support::simba_wstring& nativeSql) = 0;
    // The executor of the previous text, handed back by the kit before the
    // next Prepare or catalog call: the engine may return it from Prepare
    // again (its results and their column lists with it) when the same text
    // comes, or delete it.
    virtual void TakeBack(IQueryExecutor* executor) { delete executor; }
    // A source for the catalog function `tableId`; the kit owns it.
    virtual DSIMetadataSource* MakeNewMetadataTable(DSIMetadataTableID tableId, DSIMetadataRestrictions& restrictions,
                                                    const Simba::Support::simba_wstring& escapeChar,
                                                    const Simba::Support::simba_wstring& identifierQuoteChar,
                                                    bool filterAsIdentifier) = 0;
    virtual bool IsODBCVersion3() = 0;
    virtual Simba::Support::ILogger* GetLog() = 0;
    virtual IStatement* GetParentStatement() = 0;
};

class DSIDataEngine : public IDataEngine {
public:
    explicit DSIDataEngine(IStatement* parent) : m_parent(parent) {}
    ~DSIDataEngine() override = default;
    DSIDataEngine(const DSIDataEngine&) = delete;
    DSIDataEngine& operator=(const DSIDataEngine&) = delete;

    void SetDirectExecute(bool) override {}
    // The table types come from the kit; every other catalog call answers no rows.
    DSIMetadataSource* MakeNewMetadataTable(DSIMetadataTableID tableId, DSIMetadataRestrictions& restrictions,
                                            const Simba::Support::simba_wstring&, const Simba::Support::simba_wstring&,
                                            bool) override
    {
        if (tableId == DSI_TABLETYPEONLY_METADATA)
            return new DSITableTypeOnlyMetadataSource(restrictions);
        return new DSIEmptyMetadataSource(restrictions);
    }
    bool IsODBCVersion3() override { return m_parent->IsODBCVersion3(); }
    Simba::Support::ILogger* GetLog() override { return m_parent->GetLog(); }
    IStatement* GetParentStatement() override { return m_parent; }

private:
    IStatement* m_parent;
};

} // namespace DSI
} // namespace Simba
