// The statement and descriptor entry points, narrow and wide. Each validates
// its handle, takes the statement's lock (SQLCancel excepted) and runs one
// operation of the statement handle; text arguments cross in the narrow
// (UTF-8) or wide (UTF-16) form of the entry point.
#include "kit/odbc/CatalogFunctions.h"
#include "kit/odbc/EntryCommon.h"

#include <sqlucode.h>

#include <array>
#include <memory>

using namespace Simba::ODBC;
using namespace Simba::Support;
using namespace Simba::DSI;

namespace {

// A call that never runs asynchronously: HY010 while an asynchronous call is pending.
template <typename Op>
SQLRETURN Stmt(SQLHSTMT h, Op&& op)
{
    // Validation comes first so an invalid handle never reaches the asynchronous check; Guarded
    // validates it again before locking.
    ODBCStatement* s = ODBCStatement::Validate(h);
    if (!s)
        return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    // Function 0 with no outputs: 0 names no ODBC function, so a pending call is never collected
    // through here and the call is answered with rc instead; true ends the call before any lock or
    // diagnostics clear.
    if (s->AnswerWhileAsync(0, nullptr, 0, rc))
        return rc;
    // Only reached with no asynchronous call to answer; op runs synchronously under the
    // statement's lock.
    return Guarded<ODBCStatement>(h, std::forward<Op>(op));
}

// A call that runs asynchronously when the statement asks for it. `outs`
// are its output arguments. `make(s)` runs on the caller's thread under the
// statement's lock: it checks the arguments, copies the inputs and returns
// the work, a callable (ODBCStatement&, void* const* outs) that writes to the
// outputs it is given; `sizes(s)` gives the bytes each output may receive.
// While a call is pending, the same function collects it (the arguments
// other than the handle are then not looked at) and any other answers HY010.
template <size_t N, typename Make, typename Sizes>
SQLRETURN StmtCall(SQLHSTMT h, SQLSMALLINT function, const std::array<void*, N>& outs, Make&& make, Sizes&& sizes)
{
    // Validated before the asynchronous check so AnswerWhileAsync is never called on a dead
    // handle.
    ODBCStatement* s = ODBCStatement::Validate(h);
    if (!s)
        return SQL_INVALID_HANDLE;
    SQLRETURN rc;
    // True means a pending call was collected into outs or refused; rc holds the result and this
    // call's own arguments are not used.
    if (s->AnswerWhileAsync(function, outs.data(), N, rc))
        return rc;
    // Stays null when the call runs synchronously or when make, sizes or StartAsync throws; then
    // nothing is published.
    std::shared_ptr<AsyncCall> started;
    rc = Guarded<ODBCStatement>(h, [&](ODBCStatement& st) -> SQLRETURN {
        // Argument errors raised by make are posted by Guarded at once, on the caller's thread,
        // even on a statement set for asynchronous execution.
        auto work = make(st);
        // The synchronous path runs the work now and writes straight into the application's
        // outputs.
        if (!st.IsAsyncEnabled())
            return work(st, outs.data());
        // Sizes are taken under the lock from the statement's current state, since some depend on
        // it (the row status array length, for example).
        const std::array<size_t, N> bytes = sizes(st);
        // The work, the output addresses and their byte sizes pass to StartAsync, and the caller
        // sees SQL_STILL_EXECUTING.
        started = st.StartAsync(function, AsyncCall::Work(std::move(work)), outs.data(), bytes.data(), N);
        return SQL_STILL_EXECUTING;
    });
    // Published once this call's diagnostics are final: polls from then on only touch them under the call's lock.
    if (started)
        s->PublishAsync(started);
    return rc;
}

// The same for a call without output arguments.
template <typename Make>
SQLRETURN StmtCall(SQLHSTMT h, SQLSMALLINT function, Make&& make)
{
    // N is 0, so both arrays are empty and no output is sized or copied.
    return StmtCall<0>(h, function, std::array<void*, 0>{}, std::forward<Make>(make),
                       [](ODBCStatement&) { return std::array<size_t, 0>{}; });
}

// A catalog function: its checked arguments, the source and the result columns.
struct CatalogRequest {
    // columnSet arrives as int and is cast back to CatalogKind; every caller here casts a
    // CatalogKind, so the round trip keeps its value.
    CatalogRequest(DSIMetadataTableID id, DSIMetadataRestrictions r, int columnSet)
        : id(id), restrictions(std::move(r)), kind(static_cast<CatalogKind>(columnSet))
    {
    }
    // The metadata source, chosen per function (Tables can switch it to a list-only source).
    DSIMetadataTableID id;
    // Tags mapped to the given texts, or to decimal numbers for option arguments; a tag is present
    // only when its argument was supplied.
    DSIMetadataRestrictions restrictions;
    CatalogKind kind;
};

// The SQL_API code each kind runs under, used by ThreePart as the asynchronous function id; it
// must match what the same function passes when it is polled.
SQLSMALLINT CatalogFunctionId(CatalogKind kind)
{
    switch (kind) {
    case CatalogKind::Tables: return SQL_API_SQLTABLES;
    case CatalogKind::Columns: return SQL_API_SQLCOLUMNS;
    case CatalogKind::PrimaryKeys: return SQL_API_SQLPRIMARYKEYS;
    case CatalogKind::ForeignKeys: return SQL_API_SQLFOREIGNKEYS;
    case CatalogKind::Statistics: return SQL_API_SQLSTATISTICS;
    case CatalogKind::SpecialColumns: return SQL_API_SQLSPECIALCOLUMNS;
    case CatalogKind::Procedures: return SQL_API_SQLPROCEDURES;
    case CatalogKind::ProcedureColumns: return SQL_API_SQLPROCEDURECOLUMNS;
    case CatalogKind::TablePrivileges: return SQL_API_SQLTABLEPRIVILEGES;
    case CatalogKind::ColumnPrivileges: return SQL_API_SQLCOLUMNPRIVILEGES;
    case CatalogKind::TypeInfo: return SQL_API_SQLGETTYPEINFO;
    }
    // Reached only for a value outside the listed kinds.
    return 0;
}

// `request()` builds the CatalogRequest from the arguments on the caller's thread.
template <typename Request>
SQLRETURN CatalogCall(SQLHSTMT h, SQLSMALLINT function, Request&& request)
{
    // request() runs inside make, so its checks happen under the lock on the caller's thread and
    // throw before any work exists.
    return StmtCall(h, function, [&](ODBCStatement&) {
        // Shared ownership lets the returned work be copied without copying the restrictions.
        auto r = std::make_shared<CatalogRequest>(request());
        return [r](ODBCStatement& s, void* const*) {
            // The restrictions are moved into Catalog, and the kind crosses back as int.
            return s.Catalog(r->id, std::move(r->restrictions), static_cast<int>(r->kind));
        };
    });
}

// A statement's own descriptor is read and changed under the statement's lock
// too; while the statement has an asynchronous call pending, HY010.
template <typename Op>
SQLRETURN Desc(SQLHDESC h, Op&& op)
{
    // Guarded locks and clears the descriptor, so errors, including the busy refusal, land on the
    // descriptor's diagnostics. The owner's lock is taken after the descriptor's.
    return Guarded<ODBCDescriptor>(h, [&](ODBCDescriptor& d) {
        if (ODBCStatement* owner = d.GetOwner()) {
            // Checked before the owner's lock is taken, so a pending call is refused instead of
            // waited for.
            if (owner->IsAsyncPending())
                RaiseKitError(DIAG_FUNC_SEQ_ERR, "AsyncBusy");
            std::lock_guard<std::recursive_mutex> lock(owner->GetLock());
            return op(d);
        }
        // Explicit descriptors have no owner and need only their own lock.
        return op(d);
    });
}

// A catalog argument: absent (null pointer) or a text. A length below 0
// other than SQL_NTS is refused before anything else happens.
template <typename C>
void Arg(DSIMetadataRestrictions& r, DSIOutputMetadataColumnTag tag, const C* text, SQLSMALLINT length)
{
    // A null pointer is never length-checked. Length -5 with text raises, while SQL_NTS with text
    // is accepted.
    if (text && length < 0 && length != SQL_NTS)
        RaiseKitError(DIAG_INVALID_STR_OR_BUF_LEN, "InvalidBufferLength");
    // A null pointer adds no key at all, which lets Tables tell an absent argument from an empty
    // string.
    if (text)
        r[tag] = TextIn(text, length);
}

simba_wstring Number(long n)
{
    // Decimal text, so that, for example, 5 becomes "5"; used both for numeric restrictions and
    // for message parameters.
    return simba_wstring(std::to_string(n));
}

template <typename C>
SQLRETURN Tables(SQLHSTMT h, const C* cat, SQLSMALLINT catLen, const C* schem, SQLSMALLINT schemLen, const C* table,
                 SQLSMALLINT tableLen, const C* type, SQLSMALLINT typeLen)
{
    // Every Arg call precedes the classification, so a bad length on any argument is refused
    // first.
    return CatalogCall(h, SQL_API_SQLTABLES, [&] {
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, DSI_TABLE_NAME_COLUMN_TAG, table, tableLen);
        Arg(r, DSI_TABLE_TYPE_COLUMN_TAG, type, typeLen);
        // Exact match on the UTF-8 form, so "%" matches only a lone percent sign.
        auto is = [&](DSIOutputMetadataColumnTag t, const char* v) {
            auto it = r.find(t);
            return it != r.end() && it->second.GetAsUTF8() == v;
        };
        // Empty strings (not null pointers) ask for the lists of catalogs,
        // schemas or table types. The catalog may also be a null pointer:
        // applications pass none to a driver without catalogs.
        auto empty = [&](DSIOutputMetadataColumnTag t) {
            auto it = r.find(t);
            return it != r.end() && it->second.IsEmpty();
        };
        // A catalog given as a null pointer counts the same as an empty one for the schema and
        // table-type lists.
        auto noCatalog = [&] { return !cat || empty(DSI_CATALOG_NAME_COLUMN_TAG); };
        // Stays the table list unless a list pattern matches in full. For example, type "%" with a
        // null schema pointer stays here, because the schema is absent, not empty.
        DSIMetadataTableID id = DSI_TABLES_METADATA;
        // Catalog list: SQLTables(h, "%", SQL_NTS, "", 0, "", 0, NULL, 0) selects it. The schema
        // and table must be empty strings, not null pointers.
        if (is(DSI_CATALOG_NAME_COLUMN_TAG, "%") && empty(DSI_SCHEMA_NAME_COLUMN_TAG) &&
            empty(DSI_TABLE_NAME_COLUMN_TAG))
            id = DSI_CATALOGONLY_METADATA;
        else if (is(DSI_SCHEMA_NAME_COLUMN_TAG, "%") && noCatalog() && empty(DSI_TABLE_NAME_COLUMN_TAG))
            id = DSI_SCHEMAONLY_METADATA;
        else if (is(DSI_TABLE_TYPE_COLUMN_TAG, "%") && noCatalog() && empty(DSI_SCHEMA_NAME_COLUMN_TAG) &&
                 empty(DSI_TABLE_NAME_COLUMN_TAG))
            id = DSI_TABLETYPEONLY_METADATA;
        return CatalogRequest(id, std::move(r), static_cast<int>(CatalogKind::Tables));
    });
}

template <typename C>
SQLRETURN Columns(SQLHSTMT h, const C* cat, SQLSMALLINT catLen, const C* schem, SQLSMALLINT schemLen, const C* table,
                  SQLSMALLINT tableLen, const C* column, SQLSMALLINT columnLen, bool privileges)
{
    // One body serves SQLColumns and SQLColumnPrivileges; the flag picks the function id, the
    // metadata source and whether the table name is required.
    return CatalogCall(h, privileges ? SQL_API_SQLCOLUMNPRIVILEGES : SQL_API_SQLCOLUMNS, [&] {
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, DSI_TABLE_NAME_COLUMN_TAG, table, tableLen);
        Arg(r, DSI_COLUMN_NAME_COLUMN_TAG, column, columnLen);
        // Checked after the arguments are read, so a bad length is reported before a missing table
        // name; ThreePart checks in the other order.
        if (privileges && !table)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("TableName")});
        return privileges ? CatalogRequest(DSI_COLUMN_PRIVILEGES_METADATA, std::move(r),
                                      static_cast<int>(CatalogKind::ColumnPrivileges))
                          : CatalogRequest(DSI_COLUMNS_METADATA, std::move(r), static_cast<int>(CatalogKind::Columns));
    });
}

// SQLPrimaryKeys and SQLTablePrivileges: catalog, schema, table.
template <typename C>
SQLRETURN ThreePart(SQLHSTMT h, const C* cat, SQLSMALLINT catLen, const C* schem, SQLSMALLINT schemLen,
                    const C* table, SQLSMALLINT tableLen, DSIMetadataTableID id, CatalogKind kind,
                    DSIOutputMetadataColumnTag nameTag = DSI_TABLE_NAME_COLUMN_TAG, bool tableRequired = true)
{
    // The function id comes from kind; nameTag lets SQLProcedures file its third argument as the
    // procedure name.
    return CatalogCall(h, CatalogFunctionId(kind), [&] {
        // tableRequired is true only for SQLPrimaryKeys among this file's callers.
        if (tableRequired && !table)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("TableName")});
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, nameTag, table, tableLen);
        return CatalogRequest(id, std::move(r), static_cast<int>(kind));
    });
}

template <typename C>
SQLRETURN ForeignKeys(SQLHSTMT h, const C* pkCat, SQLSMALLINT pkCatLen, const C* pkSchem, SQLSMALLINT pkSchemLen,
                      const C* pkTable, SQLSMALLINT pkTableLen, const C* fkCat, SQLSMALLINT fkCatLen,
                      const C* fkSchem, SQLSMALLINT fkSchemLen, const C* fkTable, SQLSMALLINT fkTableLen)
{
    return CatalogCall(h, SQL_API_SQLFOREIGNKEYS, [&] {
        // Either table name alone is enough; only both null is refused.
        if (!pkTable && !fkTable)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("PKTableName or FKTableName")});
        DSIMetadataRestrictions r;
        Arg(r, DSI_PRIMARY_KEY_CATALOG_NAME_COLUMN_TAG, pkCat, pkCatLen);
        Arg(r, DSI_PRIMARY_KEY_SCHEMA_NAME_COLUMN_TAG, pkSchem, pkSchemLen);
        Arg(r, DSI_PRIMARY_KEY_TABLE_NAME_COLUMN_TAG, pkTable, pkTableLen);
        Arg(r, DSI_FOREIGN_KEY_CATALOG_NAME_COLUMN_TAG, fkCat, fkCatLen);
        Arg(r, DSI_FOREIGN_KEY_SCHEMA_NAME_COLUMN_TAG, fkSchem, fkSchemLen);
        Arg(r, DSI_FOREIGN_KEY_TABLE_NAME_COLUMN_TAG, fkTable, fkTableLen);
        return CatalogRequest(DSI_FOREIGN_KEYS_METADATA, std::move(r), static_cast<int>(CatalogKind::ForeignKeys));
    });
}

template <typename C>
SQLRETURN Statistics(SQLHSTMT h, const C* cat, SQLSMALLINT catLen, const C* schem, SQLSMALLINT schemLen,
                     const C* table, SQLSMALLINT tableLen, SQLUSMALLINT unique, SQLUSMALLINT reserved)
{
    return CatalogCall(h, SQL_API_SQLSTATISTICS, [&] {
        // Checks run in order (table, unique, reserved, then lengths), so only the first failure
        // is reported. For example, Unique 7 posts "7" as the option.
        if (!table)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("TableName")});
        if (unique != SQL_INDEX_UNIQUE && unique != SQL_INDEX_ALL)
            RaiseKitError(DIAG_UNIQUENESS_OPT_TYPE_OUT_OF_RANGE, "OptionOutOfRange", {Number(unique)});
        if (reserved != SQL_ENSURE && reserved != SQL_QUICK)
            RaiseKitError(DIAG_ACCURACY_OPT_TYPE_OUT_OF_RANGE, "OptionOutOfRange", {Number(reserved)});
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, DSI_TABLE_NAME_COLUMN_TAG, table, tableLen);
        // Both options are stored as decimal text restrictions, after checking.
        r[DSI_UNIQUE_TAG] = Number(unique);
        r[DSI_RESERVED_TAG] = Number(reserved);
        return CatalogRequest(DSI_STATISTICS_METADATA, std::move(r), static_cast<int>(CatalogKind::Statistics));
    });
}

template <typename C>
SQLRETURN SpecialColumns(SQLHSTMT h, SQLUSMALLINT idType, const C* cat, SQLSMALLINT catLen, const C* schem,
                         SQLSMALLINT schemLen, const C* table, SQLSMALLINT tableLen, SQLUSMALLINT scope,
                         SQLUSMALLINT nullable)
{
    return CatalogCall(h, SQL_API_SQLSPECIALCOLUMNS, [&] {
        // Table name first, then the identifier type, scope and nullable options; only the first
        // failing check raises.
        if (!table)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("TableName")});
        if (idType != SQL_BEST_ROWID && idType != SQL_ROWVER)
            RaiseKitError(DIAG_COLUMN_TYPE_OUT_OF_RANGE, "OptionOutOfRange", {Number(idType)});
        if (scope != SQL_SCOPE_CURROW && scope != SQL_SCOPE_TRANSACTION && scope != SQL_SCOPE_SESSION)
            RaiseKitError(DIAG_SCOPE_TYPE_OUT_OF_RANGE, "OptionOutOfRange", {Number(scope)});
        if (nullable != SQL_NO_NULLS && nullable != SQL_NULLABLE)
            RaiseKitError(DIAG_NULLABLE_TYPE_OUT_OF_RANGE, "OptionOutOfRange", {Number(nullable)});
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, DSI_TABLE_NAME_COLUMN_TAG, table, tableLen);
        // The three checked options are stored as decimal text next to the name restrictions.
        r[DSI_IDENTIFIER_TYPE_TAG] = Number(idType);
        r[DSI_SCOPE_COLUMN_TAG] = Number(scope);
        r[DSI_NULLABLE_TAG] = Number(nullable);
        return CatalogRequest(DSI_SPECIAL_COLUMNS_METADATA, std::move(r), static_cast<int>(CatalogKind::SpecialColumns));
    });
}

template <typename C>
SQLRETURN ProcedureColumns(SQLHSTMT h, const C* cat, SQLSMALLINT catLen, const C* schem, SQLSMALLINT schemLen,
                           const C* proc, SQLSMALLINT procLen, const C* column, SQLSMALLINT columnLen)
{
    // No argument is required; each null pointer just leaves its restriction out.
    return CatalogCall(h, SQL_API_SQLPROCEDURECOLUMNS, [&] {
        DSIMetadataRestrictions r;
        Arg(r, DSI_CATALOG_NAME_COLUMN_TAG, cat, catLen);
        Arg(r, DSI_SCHEMA_NAME_COLUMN_TAG, schem, schemLen);
        Arg(r, DSI_PROCEDURE_NAME_COLUMN_TAG, proc, procLen);
        Arg(r, DSI_COLUMN_NAME_COLUMN_TAG, column, columnLen);
        return CatalogRequest(DSI_PROCEDURES_COLUMNS_METADATA, std::move(r),
                         static_cast<int>(CatalogKind::ProcedureColumns));
    });
}

// The types SQLGetTypeInfo may be asked for: SQL_ALL_TYPES, ODBC's SQL
// types, and the date and time codes of ODBC 2.
bool IsTypeInfoType(SQLSMALLINT type)
{
    // Exact codes are matched one by one; the interval types are matched by range below.
    static const SQLSMALLINT kTypes[] = {
        SQL_ALL_TYPES,   SQL_CHAR,           SQL_NUMERIC,   SQL_DECIMAL,       SQL_INTEGER,  SQL_SMALLINT, SQL_FLOAT,
        SQL_REAL,        SQL_DOUBLE,         SQL_DATE,      SQL_TIME,          SQL_TIMESTAMP, SQL_VARCHAR, SQL_TYPE_DATE,
        SQL_TYPE_TIME,   SQL_TYPE_TIMESTAMP, SQL_LONGVARCHAR, SQL_BINARY,      SQL_VARBINARY, SQL_LONGVARBINARY,
        SQL_BIGINT,      SQL_TINYINT,        SQL_BIT,       SQL_WCHAR,         SQL_WVARCHAR, SQL_WLONGVARCHAR, SQL_GUID};
    for (SQLSMALLINT t : kTypes)
        if (t == type)
            return true;
    // The interval codes from SQL_INTERVAL_YEAR to SQL_INTERVAL_MINUTE_TO_SECOND are contiguous,
    // so one range test accepts them all.
    return type >= SQL_INTERVAL_YEAR && type <= SQL_INTERVAL_MINUTE_TO_SECOND;
}

SQLRETURN TypeInfo(SQLHSTMT h, SQLSMALLINT type)
{
    // An unknown type is refused under the lock before any work starts. The type is stored as
    // decimal text, so SQL_ALL_TYPES becomes "0".
    return CatalogCall(h, SQL_API_SQLGETTYPEINFO, [&] {
        if (!IsTypeInfoType(type))
            RaiseKitError(DIAG_INVALID_SQL_DATA_TYPE, "InvalidSqlType", {Number(type)});
        DSIMetadataRestrictions r;
        r[DSI_DATA_TYPE_COLUMN_TAG] = Number(type);
        return CatalogRequest(DSI_TYPE_INFO_METADATA, std::move(r), static_cast<int>(CatalogKind::TypeInfo));
    });
}

TextOut Out(SQLPOINTER buffer, SQLLEN capacity, bool wide, LengthUnit unit = LengthUnit::Chars)
{
    // Lengths count characters unless Bytes is asked for.
    return TextOut{buffer, capacity, wide, unit};
}

SQLRETURN DescribeColImpl(SQLHSTMT h, SQLUSMALLINT col, SQLPOINTER name, SQLSMALLINT nameMax, SQLSMALLINT* nameLen,
                          SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable, bool wide)
{
    // Runs synchronously via Stmt; the name buffer and its length are counted in characters.
    return Stmt(h, [&](ODBCStatement& s) {
        return s.DescribeCol(col, Out(name, nameMax, wide), nameLen, type, size, digits, nullable);
    });
}

SQLRETURN ColAttributeImpl(SQLHSTMT h, SQLUSMALLINT col, SQLUSMALLINT field, SQLPOINTER text, SQLSMALLINT textMax,
                           SQLSMALLINT* textLen, SQLLEN* number, bool wide)
{
    return Stmt(h, [&](ODBCStatement& s) {
        // The character attribute buffer is measured in bytes here, unlike the character counts
        // used for column and descriptor names.
        return s.ColAttribute(col, field, Out(text, textMax, wide, LengthUnit::Bytes), textLen, number);
    });
}

SQLRETURN GetDescRecImpl(SQLHDESC h, SQLSMALLINT rec, SQLPOINTER name, SQLSMALLINT nameMax, SQLSMALLINT* nameLen,
                         SQLSMALLINT* type, SQLSMALLINT* sub, SQLLEN* length, SQLSMALLINT* precision,
                         SQLSMALLINT* scale, SQLSMALLINT* nullable, bool wide)
{
    // Goes through Desc, so a statement's own descriptor is refused while that statement has a
    // call pending.
    return Desc(h, [&](ODBCDescriptor& d) {
        return d.GetRec(rec, Out(name, nameMax, wide), nameLen, type, sub, length, precision, scale, nullable);
    });
}

} // namespace

extern "C" {

// ---- prepare and execute -------------------------------------------------------------

SQLRETURN SQL_API SQLPrepare(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    return StmtCall(StatementHandle, SQL_API_SQLPREPARE, [&](ODBCStatement&) {
        // The null check runs in make under the lock, so it is reported at once, even for
        // asynchronous execution.
        if (!StatementText)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("StatementText")});
        // The SQL text is converted now and captured by value, so work that runs later never reads
        // the application's buffer.
        return [sql = SqlTextIn(StatementText, TextLength)](ODBCStatement& s, void* const*) {
            return s.Prepare(sql);
        };
    });
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    return StmtCall(hstmt, SQL_API_SQLPREPARE, [&](ODBCStatement&) {
        if (!szSqlStr)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("StatementText")});
        // The wide form converts with TextIn rather than SqlTextIn.
        return [sql = TextIn(szSqlStr, cbSqlStr)](ODBCStatement& s, void* const*) { return s.Prepare(sql); };
    });
}

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT StatementHandle, SQLCHAR* StatementText, SQLINTEGER TextLength)
{
    return StmtCall(StatementHandle, SQL_API_SQLEXECDIRECT, [&](ODBCStatement&) {
        if (!StatementText)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("StatementText")});
        // As in SQLPrepare, the SQL is copied before the work can run on another thread.
        return [sql = SqlTextIn(StatementText, TextLength)](ODBCStatement& s, void* const*) {
            return s.ExecDirect(sql);
        };
    });
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT hstmt, SQLWCHAR* szSqlStr, SQLINTEGER cbSqlStr)
{
    return StmtCall(hstmt, SQL_API_SQLEXECDIRECT, [&](ODBCStatement&) {
        if (!szSqlStr)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("StatementText")});
        // Wide text is captured already converted.
        return [sql = TextIn(szSqlStr, cbSqlStr)](ODBCStatement& s, void* const*) { return s.ExecDirect(sql); };
    });
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle)
{
    // No arguments or outputs, so the work captures nothing.
    return StmtCall(StatementHandle, SQL_API_SQLEXECUTE,
                    [](ODBCStatement&) { return [](ODBCStatement& s, void* const*) { return s.Execute(); }; });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* Value)
{
    // One output: the work writes only through out[0], whose size StartAsync is given as one
    // pointer.
    return StmtCall<1>(
        StatementHandle, SQL_API_SQLPARAMDATA, {Value},
        [](ODBCStatement&) {
            return [](ODBCStatement& s, void* const* out) { return s.ParamData(static_cast<SQLPOINTER*>(out[0])); };
        },
        [](ODBCStatement&) { return std::array<size_t, 1>{sizeof(SQLPOINTER)}; });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER Data, SQLLEN StrLen_or_Ind)
{
    // Synchronous only; Data is read during this call.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.PutData(Data, StrLen_or_Ind); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle)
{
    // Never waits for the statement's lock: the call to cancel may hold it.
    ODBCStatement* s = ODBCStatement::Validate(StatementHandle);
    // Exceptions become SQL_ERROR without a record, since no diagnostics are cleared or posted
    // here.
    if (!s)
        return SQL_INVALID_HANDLE;
    try {
        return s->Cancel();
    } catch (...) {
        return SQL_ERROR;
    }
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT hstmt, SQLSMALLINT* pcpar)
{
    // Synchronous; refused with HY010 while a call is pending, as every Stmt call is.
    return Stmt(hstmt, [&](ODBCStatement& s) { return s.NumParams(pcpar); });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT* pfSqlType, SQLULEN* pcbParamDef,
                                   SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable)
{
    // Parameter description runs synchronously under the statement's lock.
    return Stmt(hstmt, [&](ODBCStatement& s) { return s.DescribeParam(ipar, pfSqlType, pcbParamDef, pibScale, pfNullable); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType, SQLSMALLINT fCType,
                                   SQLSMALLINT fSqlType, SQLULEN cbColDef, SQLSMALLINT ibScale, SQLPOINTER rgbValue,
                                   SQLLEN cbValueMax, SQLLEN* pcbValue)
{
    return Stmt(hstmt, [&](ODBCStatement& s) {
        // The binding stores the application's pointers; nothing is read from them here.
        return s.BindParameter(ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax, pcbValue);
    });
}

// ---- results -------------------------------------------------------------------------

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCount)
{
    // Synchronous under the statement's lock.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.NumResultCols(ColumnCount); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLCHAR* ColumnName,
                                 SQLSMALLINT BufferLength, SQLSMALLINT* NameLength, SQLSMALLINT* DataType,
                                 SQLULEN* ColumnSize, SQLSMALLINT* DecimalDigits, SQLSMALLINT* Nullable)
{
    // Narrow form: the column name is written as SQLCHAR text.
    return DescribeColImpl(StatementHandle, ColumnNumber, ColumnName, BufferLength, NameLength, DataType, ColumnSize,
                           DecimalDigits, Nullable, false);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT hstmt, SQLUSMALLINT icol, SQLWCHAR* szColName, SQLSMALLINT cbColNameMax,
                                  SQLSMALLINT* pcbColName, SQLSMALLINT* pfSqlType, SQLULEN* pcbColDef,
                                  SQLSMALLINT* pibScale, SQLSMALLINT* pfNullable)
{
    // Wide form of the same implementation.
    return DescribeColImpl(hstmt, icol, szColName, cbColNameMax, pcbColName, pfSqlType, pcbColDef, pibScale,
                           pfNullable, true);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLUSMALLINT FieldIdentifier,
                                  SQLPOINTER CharacterAttribute, SQLSMALLINT BufferLength, SQLSMALLINT* StringLength,
                                  SQLLEN* NumericAttribute)
{
    // Narrow form of ColAttributeImpl.
    return ColAttributeImpl(StatementHandle, ColumnNumber, FieldIdentifier, CharacterAttribute, BufferLength,
                            StringLength, NumericAttribute, false);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT hstmt, SQLUSMALLINT iCol, SQLUSMALLINT iField, SQLPOINTER pCharAttr,
                                   SQLSMALLINT cbCharAttrMax, SQLSMALLINT* pcbCharAttr, SQLLEN* pNumAttr)
{
    // Wide form; the buffer length is still counted in bytes.
    return ColAttributeImpl(hstmt, iCol, iField, pCharAttr, cbCharAttrMax, pcbCharAttr, pNumAttr, true);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    // Binding is synchronous and refused while a call is pending.
    return Stmt(StatementHandle,
                [&](ODBCStatement& s) { return s.BindCol(ColumnNumber, TargetType, TargetValue, BufferLength, StrLen_or_Ind); });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle)
{
    // Fetching can run asynchronously; its work has no inputs to copy.
    return StmtCall(StatementHandle, SQL_API_SQLFETCH,
                    [](ODBCStatement&) { return [](ODBCStatement& s, void* const*) { return s.Fetch(); }; });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation, SQLLEN FetchOffset)
{
    return StmtCall(StatementHandle, SQL_API_SQLFETCHSCROLL, [&](ODBCStatement&) {
        // Orientation and offset are captured by value, since the work may run after this function
        // returns.
        return [FetchOrientation, FetchOffset](ODBCStatement& s, void* const*) {
            return s.FetchScroll(FetchOrientation, FetchOffset);
        };
    });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT hstmt, SQLUSMALLINT fFetchType, SQLLEN irow, SQLULEN* pcrow,
                                   SQLUSMALLINT* rgfRowStatus)
{
    // Two outputs: the row count and the row status array.
    return StmtCall<2>(
        hstmt, SQL_API_SQLEXTENDEDFETCH, {pcrow, rgfRowStatus},
        [&](ODBCStatement&) {
            return [fFetchType, irow](ODBCStatement& s, void* const* out) {
                return s.ExtendedFetch(fFetchType, irow, static_cast<SQLULEN*>(out[0]),
                                       static_cast<SQLUSMALLINT*>(out[1]));
            };
        },
        [](ODBCStatement& s) { return std::array<size_t, 2>{sizeof(SQLULEN), s.RowStatusExtent()}; });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                             SQLPOINTER TargetValue, SQLLEN BufferLength, SQLLEN* StrLen_or_Ind)
{
    // Outputs are the target buffer and the length or indicator; the inner lambda captures column,
    // type and buffer length by value for a later run.
    return StmtCall<2>(
        StatementHandle, SQL_API_SQLGETDATA, {TargetValue, StrLen_or_Ind},
        [&](ODBCStatement&) {
            return [ColumnNumber, TargetType, BufferLength](ODBCStatement& s, void* const* out) {
                return s.GetData(ColumnNumber, TargetType, out[0], BufferLength, static_cast<SQLLEN*>(out[1]));
            };
        },
        [&](ODBCStatement& s) {
            // The target's byte extent comes from the statement for this column, type and buffer
            // length, cast to size_t for StartAsync.
            return std::array<size_t, 2>{static_cast<size_t>(s.GetDataExtent(ColumnNumber, TargetType, BufferLength)),
                                         sizeof(SQLLEN)};
        });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCount)
{
    // Synchronous; reads the row count of the statement's last execution.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.RowCount(RowCount); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT hstmt)
{
    // Moving to the next result set can run asynchronously.
    return StmtCall(hstmt, SQL_API_SQLMORERESULTS,
                    [](ODBCStatement&) { return [](ODBCStatement& s, void* const*) { return s.MoreResults(); }; });
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle)
{
    // Synchronous, and refused while a call is pending, unlike SQLFreeStmt with SQL_CLOSE.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.CloseCursor(); });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option)
{
    // SQL_DROP frees the handle through SQLFreeHandle, which abandons any pending call itself.
    if (Option == SQL_DROP)
        return SQLFreeHandle(SQL_HANDLE_STMT, StatementHandle);
    // Abandoning first matters: with a call still pending, Stmt would answer HY010. Other options
    // go through Stmt as they are and are refused while a call is pending.
    if (Option == SQL_CLOSE) {
        // Closing stops an asynchronous call in flight first; its result is dropped.
        if (ODBCStatement* s = ODBCStatement::Validate(StatementHandle))
            s->AbandonAsync();
    }
    // An invalid handle reaches this line too; Stmt then answers SQL_INVALID_HANDLE.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.FreeStmt(Option); });
}

// ---- attributes and cursor names -------------------------------------------------------

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER StringLength)
{
    // Statement attributes take no narrow or wide flag, so both forms share the same call.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.SetAttr(Attribute, Value, StringLength); });
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax)
{
    // Identical to the narrow form.
    return Stmt(hstmt, [&](ODBCStatement& s) { return s.SetAttr(fAttribute, rgbValue, cbValueMax); });
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER Value,
                                 SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    // Same call for both forms.
    return Stmt(StatementHandle, [&](ODBCStatement& s) { return s.GetAttr(Attribute, Value, BufferLength, StringLength); });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT hstmt, SQLINTEGER fAttribute, SQLPOINTER rgbValue, SQLINTEGER cbValueMax,
                                  SQLINTEGER* pcbValue)
{
    // Identical to the narrow form.
    return Stmt(hstmt, [&](ODBCStatement& s) { return s.GetAttr(fAttribute, rgbValue, cbValueMax, pcbValue); });
}

SQLRETURN SQL_API SQLSetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT NameLength)
{
    return Stmt(StatementHandle, [&](ODBCStatement& s) {
        // A null name is refused; its length is passed to TextIn as given.
        if (!CursorName)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("CursorName")});
        return s.SetCursorName(TextIn(CursorName, NameLength));
    });
}

SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursor)
{
    return Stmt(hstmt, [&](ODBCStatement& s) {
        if (!szCursor)
            RaiseKitError(DIAG_INVALID_USE_OF_NULL_PTR, "InvalidNullPointer", {simba_wstring("CursorName")});
        // The wide name goes through the SQLWCHAR overload of TextIn.
        return s.SetCursorName(TextIn(szCursor, cbCursor));
    });
}

SQLRETURN SQL_API SQLGetCursorName(SQLHSTMT StatementHandle, SQLCHAR* CursorName, SQLSMALLINT BufferLength,
                                   SQLSMALLINT* NameLength)
{
    // The name buffer is narrow and counted in characters.
    return Stmt(StatementHandle,
                [&](ODBCStatement& s) { return s.GetCursorName(Out(CursorName, BufferLength, false), NameLength); });
}

SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT hstmt, SQLWCHAR* szCursor, SQLSMALLINT cbCursorMax, SQLSMALLINT* pcbCursor)
{
    // Wide buffer, counted in characters.
    return Stmt(hstmt, [&](ODBCStatement& s) { return s.GetCursorName(Out(szCursor, cbCursorMax, true), pcbCursor); });
}

// ---- catalog functions -----------------------------------------------------------------

SQLRETURN SQL_API SQLTables(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                            SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                            SQLCHAR* TableType, SQLSMALLINT NameLength4)
{
    // The Tables template instantiated for SQLCHAR arguments.
    return Tables(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3, TableType,
                  NameLength4);
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName,
                             SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName, SQLSMALLINT cbTableName,
                             SQLWCHAR* szTableType, SQLSMALLINT cbTableType)
{
    // The same template for SQLWCHAR, so both forms classify list requests alike.
    return Tables(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                  szTableType, cbTableType);
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                             SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName, SQLSMALLINT NameLength3,
                             SQLCHAR* ColumnName, SQLSMALLINT NameLength4)
{
    // false selects the plain column list.
    return Columns(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                   ColumnName, NameLength4, false);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                              SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                              SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    return Columns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                   szColumnName, cbColumnName, false);
}

SQLRETURN SQL_API SQLColumnPrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                      SQLSMALLINT cbTableName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    // true requires a table name and selects column privileges.
    return Columns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                   szColumnName, cbColumnName, true);
}

SQLRETURN SQL_API SQLColumnPrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                       SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                       SQLSMALLINT cbTableName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    return Columns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                   szColumnName, cbColumnName, true);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                 SQLSMALLINT cbTableName)
{
    // Defaults apply: the third name goes under the table tag, and a null table is refused.
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                     DSI_PRIMARY_KEYS_METADATA, CatalogKind::PrimaryKeys);
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                  SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                  SQLSMALLINT cbTableName)
{
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                     DSI_PRIMARY_KEYS_METADATA, CatalogKind::PrimaryKeys);
}

SQLRETURN SQL_API SQLTablePrivileges(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                     SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szTableName,
                                     SQLSMALLINT cbTableName)
{
    // The table name is optional here, so a null pointer leaves it out of the restrictions.
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                     DSI_TABLE_PRIVILEGES_METADATA, CatalogKind::TablePrivileges, DSI_TABLE_NAME_COLUMN_TAG, false);
}

SQLRETURN SQL_API SQLTablePrivilegesW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                      SQLSMALLINT cbTableName)
{
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                     DSI_TABLE_PRIVILEGES_METADATA, CatalogKind::TablePrivileges, DSI_TABLE_NAME_COLUMN_TAG, false);
}

SQLRETURN SQL_API SQLProcedures(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                SQLSMALLINT cbProcName)
{
    // The third name is the procedure name, filed under its own tag and optional.
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName,
                     DSI_PROCEDURES_METADATA, CatalogKind::Procedures, DSI_PROCEDURE_NAME_COLUMN_TAG, false);
}

SQLRETURN SQL_API SQLProceduresW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                 SQLSMALLINT cbProcName)
{
    return ThreePart(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName,
                     DSI_PROCEDURES_METADATA, CatalogKind::Procedures, DSI_PROCEDURE_NAME_COLUMN_TAG, false);
}

SQLRETURN SQL_API SQLProcedureColumns(SQLHSTMT hstmt, SQLCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                      SQLCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLCHAR* szProcName,
                                      SQLSMALLINT cbProcName, SQLCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    // Both forms share ProcedureColumns, with the element type differing.
    return ProcedureColumns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName,
                            szColumnName, cbColumnName);
}

SQLRETURN SQL_API SQLProcedureColumnsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                       SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szProcName,
                                       SQLSMALLINT cbProcName, SQLWCHAR* szColumnName, SQLSMALLINT cbColumnName)
{
    return ProcedureColumns(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szProcName, cbProcName,
                            szColumnName, cbColumnName);
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT hstmt, SQLCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                 SQLCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLCHAR* szPkTableName,
                                 SQLSMALLINT cbPkTableName, SQLCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                 SQLCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLCHAR* szFkTableName,
                                 SQLSMALLINT cbFkTableName)
{
    // Narrow form of ForeignKeys.
    return ForeignKeys(hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName,
                       cbPkTableName, szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName,
                       cbFkTableName);
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT hstmt, SQLWCHAR* szPkCatalogName, SQLSMALLINT cbPkCatalogName,
                                  SQLWCHAR* szPkSchemaName, SQLSMALLINT cbPkSchemaName, SQLWCHAR* szPkTableName,
                                  SQLSMALLINT cbPkTableName, SQLWCHAR* szFkCatalogName, SQLSMALLINT cbFkCatalogName,
                                  SQLWCHAR* szFkSchemaName, SQLSMALLINT cbFkSchemaName, SQLWCHAR* szFkTableName,
                                  SQLSMALLINT cbFkTableName)
{
    return ForeignKeys(hstmt, szPkCatalogName, cbPkCatalogName, szPkSchemaName, cbPkSchemaName, szPkTableName,
                       cbPkTableName, szFkCatalogName, cbFkCatalogName, szFkSchemaName, cbFkSchemaName, szFkTableName,
                       cbFkTableName);
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT StatementHandle, SQLCHAR* CatalogName, SQLSMALLINT NameLength1,
                                SQLCHAR* SchemaName, SQLSMALLINT NameLength2, SQLCHAR* TableName,
                                SQLSMALLINT NameLength3, SQLUSMALLINT Unique, SQLUSMALLINT Reserved)
{
    // Narrow form; the option arguments are checked inside Statistics.
    return Statistics(StatementHandle, CatalogName, NameLength1, SchemaName, NameLength2, TableName, NameLength3,
                      Unique, Reserved);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT hstmt, SQLWCHAR* szCatalogName, SQLSMALLINT cbCatalogName,
                                 SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName, SQLWCHAR* szTableName,
                                 SQLSMALLINT cbTableName, SQLUSMALLINT fUnique, SQLUSMALLINT fAccuracy)
{
    return Statistics(hstmt, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName, cbTableName,
                      fUnique, fAccuracy);
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType, SQLCHAR* CatalogName,
                                    SQLSMALLINT NameLength1, SQLCHAR* SchemaName, SQLSMALLINT NameLength2,
                                    SQLCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Scope,
                                    SQLUSMALLINT Nullable)
{
    // Narrow form; option checks live in SpecialColumns.
    return SpecialColumns(StatementHandle, IdentifierType, CatalogName, NameLength1, SchemaName, NameLength2,
                          TableName, NameLength3, Scope, Nullable);
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT hstmt, SQLUSMALLINT fColType, SQLWCHAR* szCatalogName,
                                     SQLSMALLINT cbCatalogName, SQLWCHAR* szSchemaName, SQLSMALLINT cbSchemaName,
                                     SQLWCHAR* szTableName, SQLSMALLINT cbTableName, SQLUSMALLINT fScope,
                                     SQLUSMALLINT fNullable)
{
    return SpecialColumns(hstmt, fColType, szCatalogName, cbCatalogName, szSchemaName, cbSchemaName, szTableName,
                          cbTableName, fScope, fNullable);
}

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    // No text argument, so both forms call the same function.
    return TypeInfo(StatementHandle, DataType);
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType)
{
    return TypeInfo(StatementHandle, DataType);
}

// ---- descriptors -----------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                  SQLPOINTER Value, SQLINTEGER BufferLength, SQLINTEGER* StringLength)
{
    // false: string fields are returned narrow.
    return Desc(DescriptorHandle, [&](ODBCDescriptor& d) {
        return d.GetField(RecNumber, FieldIdentifier, Value, BufferLength, StringLength, false);
    });
}

SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLSMALLINT iField, SQLPOINTER rgbValue,
                                   SQLINTEGER cbValueMax, SQLINTEGER* pcbValue)
{
    // Wide string fields.
    return Desc(hdesc, [&](ODBCDescriptor& d) { return d.GetField(iRecord, iField, rgbValue, cbValueMax, pcbValue, true); });
}

SQLRETURN SQL_API SQLSetDescField(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                  SQLPOINTER Value, SQLINTEGER BufferLength)
{
    // false: string values given are narrow.
    return Desc(DescriptorHandle,
                [&](ODBCDescriptor& d) { return d.SetField(RecNumber, FieldIdentifier, Value, BufferLength, false); });
}

SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT FieldIdentifier,
                                   SQLPOINTER Value, SQLINTEGER BufferLength)
{
    // Wide string values.
    return Desc(DescriptorHandle,
                [&](ODBCDescriptor& d) { return d.SetField(RecNumber, FieldIdentifier, Value, BufferLength, true); });
}

SQLRETURN SQL_API SQLGetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLCHAR* Name,
                                SQLSMALLINT BufferLength, SQLSMALLINT* StringLength, SQLSMALLINT* Type,
                                SQLSMALLINT* SubType, SQLLEN* Length, SQLSMALLINT* Precision, SQLSMALLINT* Scale,
                                SQLSMALLINT* Nullable)
{
    // Narrow name, counted in characters.
    return GetDescRecImpl(DescriptorHandle, RecNumber, Name, BufferLength, StringLength, Type, SubType, Length,
                          Precision, Scale, Nullable, false);
}

SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC hdesc, SQLSMALLINT iRecord, SQLWCHAR* szName, SQLSMALLINT cbNameMax,
                                 SQLSMALLINT* pcbName, SQLSMALLINT* pfType, SQLSMALLINT* pfSubType, SQLLEN* pLength,
                                 SQLSMALLINT* pPrecision, SQLSMALLINT* pScale, SQLSMALLINT* pNullable)
{
    // Wide name, counted in characters.
    return GetDescRecImpl(hdesc, iRecord, szName, cbNameMax, pcbName, pfType, pfSubType, pLength, pPrecision, pScale,
                          pNullable, true);
}

SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision, SQLSMALLINT Scale,
                                SQLPOINTER Data, SQLLEN* StringLength, SQLLEN* Indicator)
{
    // No text argument, so there is only one form.
    return Desc(DescriptorHandle, [&](ODBCDescriptor& d) {
        return d.SetRec(RecNumber, Type, SubType, Length, Precision, Scale, Data, StringLength, Indicator);
    });
}

SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle)
{
    // The source is only validated: its diagnostics are not cleared, and errors go to the target's
    // diagnostics.
    ODBCDescriptor* source = ODBCDescriptor::Validate(SourceDescHandle);
    if (!source)
        return SQL_INVALID_HANDLE;
    return Desc(TargetDescHandle, [&](ODBCDescriptor& target) -> SQLRETURN {
        // Refused before the source is locked; an implicit IRD cannot be a copy target.
        if (target.GetKind() == DescKind::IRD && target.IsImplicit())
            RaiseKitError(DIAG_CANT_MODIFY_IRD, "CantModifyIrd");
        // Copying a descriptor onto itself succeeds without touching it.
        if (source == &target)
            return SQL_SUCCESS;
        // Locks are taken as target, target's owner, source, then source's owner.
        std::lock_guard<std::recursive_mutex> lock(source->GetLock());
        // Left empty when the source is an explicit descriptor with no owner.
        std::unique_lock<std::recursive_mutex> ownerLock;
        if (source->GetOwner())
            ownerLock = std::unique_lock<std::recursive_mutex>(source->GetOwner()->GetLock());
        // An owned IRD can be copied only after its statement has described a result.
        if (source->GetKind() == DescKind::IRD && source->GetOwner() && !source->GetOwner()->HasDescribedResult())
            RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has no result description")});
        // Runs with both descriptors and both owners locked.
        target.CopyFrom(*source);
        return SQL_SUCCESS;
    });
}

} // extern "C"
