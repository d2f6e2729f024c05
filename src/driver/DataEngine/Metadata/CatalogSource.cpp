/*
 * Builds and starts a catalog source from a declarative spec. ParsedCatalogTable turns a compact
 * text of cell entries into the CellSpec table the cell code reads. MakeCatalogCall walks the
 * spec's argument list in marker order and pushes each argument from the restrictions.
 * StartCatalogSource writes the traces the spec asks for, runs the call through
 * ServerMetadataSource::Run with the spec's name arguments, and lets the spec rearrange the rows
 * it gets back.
 */
#include "driver/DataEngine/Metadata/CatalogSource.h"

#include "kit/support/SimbaTrace.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

using namespace Simba::DSI;
using Simba::Support::ILogger;

namespace Tavlor {

namespace {

CellKind KindOf(char c)
{
    switch (c) {
    case 't': return CellKind::Text;
    case 'c': return CellKind::CatalogText;
    case 'p': return CellKind::LiteralPrefix;
    case 's': return CellKind::SmallInt;
    case 'd': return CellKind::DataType;
    case 'i': return CellKind::Integer;
    case 'n': return CellKind::NonUniqueFlag;
    case 'x': return CellKind::IndexType;
    case '0': return CellKind::ZeroSmallInt;
    case '-': return CellKind::Null;
    case '*': return CellKind::CatalogName;
    default: throw std::logic_error(std::string("unknown catalog cell kind ") + c);
    }
}

bool ReadsColumn(CellKind kind)
{
    return kind != CellKind::ZeroSmallInt && kind != CellKind::Null && kind != CellKind::CatalogName;
}

const char* OptionsOf(const CatalogSourceSpec& spec, const DSIMetadataRestrictions& restrictions)
{
    return spec.chooseOptions ? spec.chooseOptions(restrictions) : spec.options;
}

} // namespace

// Entries are "tag[@column]:kind", separated by blanks; a kind that reads a column but names none
// takes the column after the last one used. For example, "3:t 4@6:s 5:- 7:i" gives tag 3 column 0,
// tag 4 column 6, tag 5 column -1 and tag 7 column 7.
ParsedCatalogTable::ParsedCatalogTable(const char* className, const char* cells)
{
    int next = 0;
    for (const char* p = cells; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        char* end = nullptr;
        const long tag = std::strtol(p, &end, 10);
        int column = -1;
        if (*end == '@') {
            column = static_cast<int>(std::strtol(end + 1, &end, 10));
            // An explicit column also moves the running count, even for a kind that reads no
            // column.
            next = column + 1;
        }
        // Anything after the number other than ':' plus a kind letter raises logic_error; an
        // unknown letter raises it in KindOf.
        if (*end != ':' || !end[1])
            throw std::logic_error(std::string("bad catalog cell entry in ") + className);
        const CellKind kind = KindOf(end[1]);
        if (ReadsColumn(kind) && column < 0)
            column = next++;
        m_cells.push_back(CellSpec{static_cast<DSIOutputMetadataColumnTag>(tag), kind, column});
        p = end + 2;
    }
    // The table points into m_cells, so m_cells must not change once the table is built.
    m_table = CatalogTable{className, m_cells.data(), m_cells.size()};
}

CatalogCall MakeCatalogCall(const CatalogSourceSpec& spec, const DSIMetadataRestrictions& restrictions)
{
    CatalogCall call(spec.callText);
    for (const ArgSpec& a : spec.args) {
        switch (a.kind) {
        case ArgKind::Catalog: call.Catalog(); break;
        case ArgKind::Name:
            // The spec's NameArg with this tag supplies the argument, which Name sends as an
            // unescaped pattern, an ordinary name or NULL.
            for (const NameArg& n : spec.names)
                if (n.tag == a.tag)
                    call.Name(restrictions, n);
            break;
        case ArgKind::Empty: call.Text(std::string()); break;
        // Blanks around the elements of the type list are removed before it is sent; an empty list
        // goes as NULL.
        case ArgKind::TypeList: call.Text(TrimTableTypeList(RestrictionText(restrictions, a.tag))); break;
        case ArgKind::Number: call.SmallInt(RestrictionNumber(restrictions, a.tag)); break;
        case ArgKind::Zero: call.SmallInt(0); break;
        case ArgKind::Options: call.Options(OptionsOf(spec, restrictions)); break;
        }
    }
    return call;
}

std::unique_ptr<CatalogRows> StartCatalogSource(const CatalogSourceSpec& spec, DSIMetadataRestrictions& restrictions,
                                                drda::DRDA_Interface& di, ILogger* log, bool autoCommit)
{
    const char* cls = spec.className;
    if (spec.traces & TRACE_ENTRANCE) {
        if (simba_trace_mode.load(std::memory_order_relaxed)) {
            const std::string file = std::string("DataEngine/Metadata/") + cls;
            simba_trace(1, cls, file.c_str(), __LINE__, "Entering function");
        }
        // The function entrance goes to the logger only above debug level, while the kit trace
        // follows its own trace mode.
        if (log && log->GetLogLevel() > Simba::Support::LOG_DEBUG)
            log->LogFunctionEntrance("Tavlor", cls, cls);
    }
    if (spec.traces & TRACE_RESTRICTIONS)
        TraceRestrictions(log, cls, restrictions);
    // Options come from chooseOptions when the spec has one, and it is called again for the
    // options trace below.
    CatalogCall call = MakeCatalogCall(spec, restrictions);
    if ((spec.traces & TRACE_OPTIONS) && log)
        log->LogTrace("Tavlor", cls, cls, "%s", OptionsOf(spec, restrictions));
    if (spec.traces & TRACE_FAILURE)
        call.TraceFailureTo(log, cls);
    // Run also gets the spec's name arguments, which carry the row column and the match mode of
    // each name.
    std::unique_ptr<CatalogRows> rows =
        ServerMetadataSource::Run(di, call, autoCommit, restrictions, spec.names.data(), spec.names.size());
    // Without arrangeRows, the rows are read as the server returns them.
    return spec.arrangeRows ? spec.arrangeRows(std::move(rows)) : std::move(rows);
}

} // namespace Tavlor
