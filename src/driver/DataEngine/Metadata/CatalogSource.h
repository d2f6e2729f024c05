// The one engine of the catalog sources that answer from a server catalog
// procedure. A source is data: its procedure call, its arguments in marker
// order, its name arguments, its options text, what it logs and its table of
// cells; the engine builds the call, logs, runs it, leaves out the rows that
// do not match the names and serves the cells.
#pragma once

#include "driver/DataEngine/Metadata/ServerMetadataSource.h"

#include <memory>
#include <string>
#include <vector>

namespace Tavlor {

// One argument of the call, in marker order.
enum class ArgKind {
    Catalog,  // the driver's catalog name
    Name,     // the name argument of `tag`, as the source's names say
    Empty,    // nothing: sent as NULL
    TypeList, // the table types of the restriction `tag`, blanks around each taken out
    Number,   // the restriction `tag` as a 16-bit number
    Zero,     // the 16-bit number 0
    Options   // the options text
};

struct ArgSpec {
    // `tag`: the restriction the argument reads, for the kinds that read one.
    ArgSpec(ArgKind in_kind, Simba::DSI::DSIOutputMetadataColumnTag in_tag = Simba::DSI::DSI_CATALOG_NAME_COLUMN_TAG)
        : kind(in_kind), tag(in_tag)
    {
    }
    ArgKind kind;
    Simba::DSI::DSIOutputMetadataColumnTag tag;
};

// What a source writes to the log besides its rows.
enum CatalogTrace : unsigned {
    TRACE_ENTRANCE = 1,     // the constructor's entrance
    TRACE_RESTRICTIONS = 2, // "Restriction %d, %s" per entry of the restriction map
    TRACE_OPTIONS = 4,      // the options text, before the call
    TRACE_FAILURE = 8,      // "statement failed with SQL state %s" before a failed call is raised
    TRACE_QUERIES = 16      // "Query metadata %d" at every GetMetadata
};

struct CatalogSourceSpec {
    const char* className; // names the source in the log
    const char* callText;  // "CALL SYSIBM....(?,...)"
    std::vector<ArgSpec> args;
    std::vector<NameArg> names;
    const char* options;
    // Chooses the options text from the restrictions instead of `options`.
    const char* (*chooseOptions)(const Simba::DSI::DSIMetadataRestrictions& restrictions);
    unsigned traces; // CatalogTrace bits
    // The cells, in the order of the procedure's result columns: entries
    // "TAG:KIND" apart by blanks, TAG the output column tag's number. An
    // entry of a kind that reads a server column reads the next one (or
    // column N with "TAG@N:KIND"). Kinds reading a column: t text, c catalog
    // text, p literal prefix, s 16-bit, d 16-bit type code, i 32-bit,
    // n non-unique flag, x index type. Reading none: 0 the 16-bit zero,
    // - NULL, * the driver's catalog name.
    const char* cells;
    // Rearranges the procedure's rows before they are served; none when null.
    std::unique_ptr<CatalogRows> (*arrangeRows)(std::unique_ptr<CatalogRows> rows);
};

// A source's cell table, read from its text once.
class ParsedCatalogTable {
public:
    ParsedCatalogTable(const char* className, const char* cells);
    const CatalogTable& Table() const { return m_table; }

private:
    std::vector<CellSpec> m_cells;
    CatalogTable m_table;
};

// The call `spec` makes for `restrictions`, arguments in marker order.
CatalogCall MakeCatalogCall(const CatalogSourceSpec& spec, const Simba::DSI::DSIMetadataRestrictions& restrictions);

// Logs, runs the call on a new statement of `di` in the connection's commit
// mode and hands the rows over (none when a name asks for an empty name).
std::unique_ptr<CatalogRows> StartCatalogSource(const CatalogSourceSpec& spec,
                                                Simba::DSI::DSIMetadataRestrictions& restrictions,
                                                drda::DRDA_Interface& di, Simba::Support::ILogger* log,
                                                bool autoCommit);

// The base of each source: `Source::kSpec`, its row in the table of
// CatalogSourceTable.cpp, is its data.
template <class Source>
class CatalogSource : public ServerMetadataSource {
public:
    // The procedure call for `restrictions`, arguments in marker order.
    static CatalogCall MakeCall(const Simba::DSI::DSIMetadataRestrictions& restrictions)
    {
        return MakeCatalogCall(Source::kSpec, restrictions);
    }
    // Output column tag to cell.
    static const CatalogTable& Table()
    {
        static const ParsedCatalogTable table(Source::kSpec.className, Source::kSpec.cells);
        return table.Table();
    }

    // Runs the source's call on a new statement of `in_di`. `in_log`, when
    // given, receives what the source logs. `in_autoCommit`: the
    // connection's commit mode; in manual-commit mode the call joins the
    // application's transaction instead of committing it.
    CatalogSource(Simba::DSI::DSIMetadataRestrictions& in_restrictions, drda::DRDA_Interface& in_di,
                  bool in_autoCommit = true)
        : CatalogSource(in_restrictions, in_di, nullptr, in_autoCommit)
    {
    }
    CatalogSource(Simba::Support::ILogger* in_log, Simba::DSI::DSIMetadataRestrictions& in_restrictions,
                  drda::DRDA_Interface& in_di, bool in_autoCommit = true)
        : CatalogSource(in_restrictions, in_di, in_log, in_autoCommit)
    {
    }

protected:
    // As above, served by `table`.
    CatalogSource(Simba::DSI::DSIMetadataRestrictions& restrictions, drda::DRDA_Interface& di,
                  Simba::Support::ILogger* log, bool autoCommit, const CatalogTable& table = Table())
        : ServerMetadataSource(restrictions, table,
                               StartCatalogSource(Source::kSpec, restrictions, di, log, autoCommit),
                               (Source::kSpec.traces & TRACE_QUERIES) ? log : nullptr, Source::kSpec.names.data(),
                               Source::kSpec.names.size())
    {
    }
};

} // namespace Tavlor
