/*
 * Turns the values of one server catalog row into the cells the kit asks for. A CatalogTable maps
 * each output tag to a CellSpec, and DeliverCatalogCell writes that cell, reading the server
 * column only for kinds that need one. Numbers are decoded from the column's described DB2 type
 * or, failing that, from the value's length. They are then written in the width of the target
 * SqlData, and server type codes are mapped to ODBC codes on the way. Text cells go out as wide
 * strings and may be delivered in pieces across calls with growing offsets.
 */
#include "driver/DataEngine/Metadata/CatalogCells.h"

#include "drdalib/dparser.h"
#include "drdalib/dutil.h"
#include "driver/Core/SettingKeys.h"
#include "kit/dsi/DSITypeUtilities.h"
#include "kit/support/SimbaTrace.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

using namespace Simba::Support;
using namespace Simba::DSI;

namespace Tavlor {

// A linear search over the cells; when a tag is listed twice, the first entry wins.
const CellSpec* CatalogTable::Find(DSIOutputMetadataColumnTag tag) const
{
    for (size_t i = 0; i < count; ++i)
        if (cells[i].tag == tag)
            return &cells[i];
    return nullptr;
}

// Cells that read no server column carry -1, so a table made only of such cells answers -1.
int CatalogTable::HighestColumn() const
{
    int highest = -1;
    for (size_t i = 0; i < count; ++i)
        if (cells[i].column > highest)
            highest = cells[i].column;
    return highest;
}

namespace {

// Integer DB2 types (either nullability) and the decimal ones.
bool IsType(int db2Type, int code)
{
    // Clearing the low bit lets the other nullability form match too: both 485 and 484 match 484.
    return (db2Type & ~1) == code;
}

} // namespace

// The listed ODBC codes and those in the interval range come back unchanged, so the cast to 16
// bits cannot alter them.
simba_int16 OdbcTypeOfCatalogCode(long long code)
{
    switch (code) {
    case SQL_UNKNOWN_TYPE:
    case SQL_CHAR:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
    case SQL_DATETIME: // also SQL_DATE of ODBC 2
    case SQL_INTERVAL: // also SQL_TIME of ODBC 2
    case SQL_TIMESTAMP:
    case SQL_VARCHAR:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
    case SQL_LONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
    case SQL_BIGINT:
    case SQL_TINYINT:
    case SQL_BIT:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_GUID: return static_cast<simba_int16>(code);
    case 16: return SQL_BIT;            // BOOLEAN
    case 2005: return SQL_LONGVARCHAR; // CLOB
    default:
        if (code >= SQL_INTERVAL_YEAR && code <= SQL_INTERVAL_MINUTE_TO_SECOND)
            return static_cast<simba_int16>(code);
        // BLOB (2004), Java objects (2000), XML (2009) and any other code
        // ODBC does not know: the result set describes these as long binary.
        return SQL_LONGVARBINARY;
    }
}

bool HasOdbcCounterpart(long long code)
{
    // A code has a counterpart when the mapping leaves it unchanged; BOOLEAN, BLOB and CLOB are
    // mapped to other codes, so they are listed by hand. For example, 2000 maps to
    // SQL_LONGVARBINARY, which differs from 2000, so the answer is false.
    return code == 16 || code == 2004 || code == 2005 || OdbcTypeOfCatalogCode(code) == code;
}

bool IsNumericOdbcType(simba_int16 type)
{
    switch (type) {
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER:
    case SQL_BIGINT:
    case SQL_DECIMAL:
    case SQL_NUMERIC:
    case SQL_REAL:
    case SQL_FLOAT:
    case SQL_DOUBLE: return true;
    default: return false;
    }
}

bool DecodeCatalogNumber(const drda::iresult::IResult& value, int db2Type, int precision, int scale, long long& out)
{
    const UCHAR* p = static_cast<const UCHAR*>(const_cast<drda::iresult::IResult&>(value).getBuffer());
    const size_t n = const_cast<drda::iresult::IResult&>(value).getLength();
    // An absent buffer or a zero length means no number, and the caller then writes NULL.
    if (!p || n == 0)
        return false;
    // The decimal codes with a known precision go through their text form, and strtoll stops at
    // the decimal point: 123.45 at scale 2 gives 123.
    if ((IsType(db2Type, 484) || IsType(db2Type, 504)) && precision > 0) {
        // Packed decimal: its integer part.
        if (n < static_cast<size_t>(precision / 2 + 1))
            return false;
        // A packed value of precision p takes p/2+1 bytes (precision 5 needs 3), so a shorter
        // buffer is refused before conversion.
        const std::string text =
            drda::util::DRDAUtil::ConvertDecimalToString(reinterpret_cast<const char*>(p), precision, scale);
        out = std::strtoll(text.c_str(), nullptr, 10);
        return true;
    }
    // For any other type the width is the value's own length, so an undescribed 4-byte value reads
    // as a 32-bit number; the three integer codes fix the width at 2, 4 or 8 instead.
    size_t width = n;
    if (IsType(db2Type, 500))
        width = 2;
    else if (IsType(db2Type, 496))
        width = 4;
    else if (IsType(db2Type, 492))
        width = 8;
    // A buffer shorter than the described width holds no number; a width other than 1, 2, 4 or 8
    // (say a 3-byte undescribed value) fails in the switch below.
    if (width > n)
        return false;
    switch (width) {
    // A single byte is read as signed, so 0xFF gives -1.
    case 1: out = static_cast<signed char>(p[0]); return true;
    case 2: out = drda::util::DRDAUtil::MakeShort(p); return true;
    case 4: out = drda::util::DRDAUtil::MakeInt(p); return true;
    case 8: out = drda::util::DRDAUtil::MakeLong(p); return true;
    default: return false;
    }
}

void WriteCatalogNumber(long long value, bool wide, SqlData* data)
{
    // The target's SQL type takes precedence over `wide`; SQL_BIT is written through the 8-bit
    // setter, like SQL_TINYINT.
    switch (data->GetSqlType()) {
    case SQL_TINYINT:
    case SQL_BIT: data->SetValue(static_cast<simba_int8>(value)); return;
    case SQL_SMALLINT: data->SetValue(static_cast<simba_int16>(value)); return;
    case SQL_INTEGER: data->SetValue(static_cast<simba_int32>(value)); return;
    case SQL_BIGINT: data->SetValue(static_cast<simba_int64>(value)); return;
    default:
        // Any other target type gets 32 bits for Integer cells and 16 otherwise; for example,
        // 70000 written narrow becomes 4464.
        if (wide)
            data->SetValue(static_cast<simba_int32>(value));
        else
            data->SetValue(static_cast<simba_int16>(value));
    }
}

bool DeliverCatalogCell(const CellSpec& cell, drda::iresult::IResult* value, int db2Type, int precision, int scale,
                        SqlData* data, simba_signed_native offset, simba_signed_native maxSize)
{
    // Kinds that read no server column are served first, so they work with a null `value`, which
    // is what the catalog-only source passes.
    switch (cell.kind) {
    case CellKind::CatalogName:
        return DSITypeUtilities::OutputWVarCharStringData(&TAVLOR_CATALOG, data, offset, maxSize);
    case CellKind::ZeroSmallInt: WriteCatalogNumber(0, false, data); return false;
    case CellKind::Null: data->SetNull(true); return false;
    default: break;
    }

    // A missing column or a server NULL gives NULL for every kind that reads a column.
    if (!value || value->isNull()) {
        data->SetNull(true);
        return false;
    }
    const char* bytes = static_cast<const char*>(value->getBuffer());
    const size_t length = value->getLength();

    switch (cell.kind) {
    case CellKind::Text: {
        // The bytes are taken as UTF-8; the wide output helper applies offset and maxSize and
        // answers whether more text remains.
        const simba_wstring text(bytes, static_cast<simba_int32>(length), ENC_UTF8);
        return DSITypeUtilities::OutputWVarCharStringData(&text, data, offset, maxSize);
    }
    case CellKind::CatalogText: {
        if (length == 0) {
            data->SetNull(true);
            return false;
        }
        const simba_wstring text(bytes, static_cast<simba_int32>(length), ENC_UTF8);
        return DSITypeUtilities::OutputWVarCharStringData(&text, data, offset, maxSize);
    }
    case CellKind::LiteralPrefix: {
        // "DATE'" ends in a quote and is longer than one character, so it becomes "'"; "X'", a
        // lone "'" and any prefix not ending in a quote pass unchanged.
        std::string text(bytes, length);
        // "X'" starts a binary literal the server takes; a keyword before
        // the quote ("DATE'", "TIMESTAMP'") does not, while the quoted text
        // alone converts to the column's date or time type.
        if (text.size() > 1 && text.back() == '\'' && text != "X'")
            text = "'";
        const simba_wstring out(text.data(), static_cast<simba_int32>(text.size()), ENC_UTF8);
        return DSITypeUtilities::OutputWVarCharStringData(&out, data, offset, maxSize);
    }
    case CellKind::SmallInt:
    case CellKind::DataType:
    case CellKind::Integer: {
        long long number = 0;
        // A value that decodes to no number gives NULL rather than 0.
        if (!DecodeCatalogNumber(*value, db2Type, precision, scale, number)) {
            data->SetNull(true);
            return false;
        }
        // Only DataType cells are mapped; SmallInt and Integer cells keep the server's number.
        if (cell.kind == CellKind::DataType)
            number = OdbcTypeOfCatalogCode(number);
        // `wide` is true only for Integer cells, so for a target type outside the four integer
        // ones, SmallInt and DataType values are cut to 16 bits.
        WriteCatalogNumber(number, cell.kind == CellKind::Integer, data);
        return false;
    }
    case CellKind::NonUniqueFlag:
    case CellKind::IndexType:
        // A server that describes the column as a number is taken at its word.
        if (IsType(db2Type, 500) || IsType(db2Type, 496) || IsType(db2Type, 492)) {
            // Here the number decides: any nonzero value makes a non-unique flag of 1, and an
            // index type is written as the server gave it.
            long long number = 0;
            if (!DecodeCatalogNumber(*value, db2Type, precision, scale, number)) {
                data->SetNull(true);
                return false;
            }
            if (cell.kind == CellKind::NonUniqueFlag)
                number = number != 0 ? 1 : 0;
            WriteCatalogNumber(number, false, data);
            return false;
        }
        // Any other description, the decimal ones included, falls through to the byte-level
        // reading in the next switch.
        break;
    default: break;
    }

    switch (cell.kind) {
    // Only a first byte of exactly 1 gives 1; an empty value or any other byte gives 0, so the
    // character '1' gives 0.
    case CellKind::NonUniqueFlag: WriteCatalogNumber(length > 0 && bytes[0] == 1 ? 1 : 0, false, data); return false;
    case CellKind::IndexType: {
        // The comparison is exact and case-sensitive, so "clustered" or a padded "CLUSTERED "
        // becomes SQL_INDEX_OTHER.
        const std::string text(bytes ? bytes : "", length);
        // SQL_INDEX_OTHER for B-trees and anything unknown: 0 would be
        // SQL_TABLE_STAT, the row of the table's own statistics.
        long long type = SQL_INDEX_OTHER;
        if (text == "CLUSTERED")
            type = SQL_INDEX_CLUSTERED;
        else if (text == "HASHED")
            type = SQL_INDEX_HASHED;
        WriteCatalogNumber(type, false, data);
        return false;
    }
    default: data->SetNull(true); return false;
    }
}

void ThrowBadColumn(const CatalogTable& table, DSIOutputMetadataColumnTag tag)
{
    // The trace line, and the file name built for it, are made only while tracing is on; the
    // exception is raised either way.
    if (simba_trace_mode.load(std::memory_order_relaxed)) {
        const std::string file = std::string("DataEngine/Metadata/") + table.className;
        simba_trace(1, "GetMetadata", file.c_str(), __LINE__,
                    "Throwing: BadColumnException(L\"InvalidColumnNum\", msgParams) for tag %d", static_cast<int>(tag));
    }
    throw BadColumnException(tag);
}

} // namespace Tavlor
