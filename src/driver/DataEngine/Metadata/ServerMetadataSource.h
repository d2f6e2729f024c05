// The common frame of the catalog sources that answer from a server catalog
// procedure: forward-only movement over the procedure's rows and the cells
// of the current row by output column tag, as the source's table says.
#pragma once

#include "driver/DataEngine/Metadata/CatalogCall.h"
#include "driver/DataEngine/Metadata/CatalogCells.h"
#include "driver/DataEngine/Metadata/CatalogRows.h"
#include "kit/dsi/DSIMetadata.h"

#include <memory>
#include <string>
#include <vector>

namespace drda {
class DRDA_Interface;
}

namespace Tavlor {

class ServerMetadataSource : public Simba::DSI::DSIMetadataSource {
public:
    // Serves `rows` by `table`. With `queryLog`, every GetMetadata first
    // traces "Query metadata %d" with the tag under the table's class name.
    // Rows whose names do not match the name arguments `names` exactly as
    // ODBC means them are left out (the server's LIKE matches more).
    // NUM_PREC_RADIX is NULL on a row whose DATA_TYPE is no number.
    ServerMetadataSource(Simba::DSI::DSIMetadataRestrictions& restrictions, const CatalogTable& table,
                         std::unique_ptr<CatalogRows> rows, Simba::Support::ILogger* queryLog = nullptr,
                         const NameArg* names = nullptr, size_t nameCount = 0);

    // Nothing to do: the rows go forward only.
    void CloseCursor() override {}
    bool GetMetadata(Simba::DSI::DSIOutputMetadataColumnTag columnTag, Simba::Support::SqlData* data,
                     simba_signed_native offset, simba_signed_native maxSize) override;
    // DSI_DIR_NEXT only; moves one row whatever the offset.
    bool Move(Simba::DSI::DSIDirection direction, simba_signed_native offset) override;

    // Runs `call` on a new statement of `di` and hands its rows over.
    static std::unique_ptr<CatalogRows> Run(drda::DRDA_Interface& di, const CatalogCall& call, bool autoCommit);
    // As above, but no call and no rows when one of `names` asks for an
    // empty name.
    static std::unique_ptr<CatalogRows> Run(drda::DRDA_Interface& di, const CatalogCall& call, bool autoCommit,
                                            const Simba::DSI::DSIMetadataRestrictions& restrictions,
                                            const NameArg* names, size_t nameCount);

protected:
    // Whether the current row belongs to the answer: by default, whether
    // it matches the name arguments.
    virtual bool KeepRow();
    CatalogRows& Rows() { return *m_rows; }
    // Whether a row is current (after a Move that found one).
    bool OnRow() const { return m_onRow; }
    // The number in server column `column` of the current row; false when
    // there is no row, the value is NULL or holds no number.
    bool RowNumber(int column, long long& out);

private:
    // A name the rows are checked against.
    struct NameFilter {
        int column;
        std::string name; // UTF-8
        NameMatch match;
    };

    const CatalogTable& m_table;
    std::vector<NameFilter> m_filters;
    std::unique_ptr<CatalogRows> m_rows;
    Simba::Support::ILogger* m_queryLog;
    bool m_onRow;
    bool m_exhausted;
};

// Raises "ResultSetTraverseDirNotSupported" for a direction other than
// DSI_DIR_NEXT.
void RequireMoveNext(Simba::DSI::DSIDirection direction);

} // namespace Tavlor
