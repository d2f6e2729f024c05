/*
 * Keeps the records and header fields of a descriptor of one of four kinds (ARD, APD, IRD, IPD)
 * and serves the get/set field and record calls on it. Records are 1-based: Record grows the list
 * on write, and Find answers reads without growing it. Implementation records are filled from type
 * metadata by Describe and DescribeColumn, application records from C types by SetCType. Every
 * read goes through Lookup, which yields a tagged FieldValue that GetField writes out by width.
 * Explicit descriptors are kept in a process-wide registry, so that they can be freed one at a
 * time or all of a connection's together.
 */
#include "kit/odbc/Descriptor.h"
#include "kit/support/AppWideText.h"

#include "kit/dsi/DSIColumns.h"
#include "kit/odbc/EntryCommon.h"
#include "kit/odbc/Statement.h"

#include <sqlucode.h>

#include <cstring>
#include <map>
#include <set>

namespace Simba {
namespace ODBC {

using namespace Simba::Support;

// Byte size of a fixed-length C type. It is 0 for variable-length types such as character and
// binary, so SetCType then leaves octetLength as it was. The interval C types are taken as the
// codes from SQL_C_INTERVAL_YEAR to SQL_C_INTERVAL_MINUTE_TO_SECOND.
SQLLEN FixedCTypeSize(SQLSMALLINT cType)
{
    switch (cType) {
    case SQL_C_BIT:
    case SQL_C_TINYINT:
    case SQL_C_STINYINT:
    case SQL_C_UTINYINT:
        return 1;
    case SQL_C_SHORT:
    case SQL_C_SSHORT:
    case SQL_C_USHORT:
        return sizeof(SQLSMALLINT);
    case SQL_C_LONG:
    case SQL_C_SLONG:
    case SQL_C_ULONG:
        return sizeof(SQLINTEGER);
    case SQL_C_SBIGINT:
    case SQL_C_UBIGINT:
        return sizeof(SQLBIGINT);
    case SQL_C_FLOAT:
        return sizeof(SQLREAL);
    case SQL_C_DOUBLE:
        return sizeof(SQLDOUBLE);
    case SQL_C_NUMERIC:
        return sizeof(SQL_NUMERIC_STRUCT);
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE:
        return sizeof(SQL_DATE_STRUCT);
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME:
        return sizeof(SQL_TIME_STRUCT);
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP:
        return sizeof(SQL_TIMESTAMP_STRUCT);
    case SQL_C_GUID:
        return sizeof(SQLGUID);
    default:
        if (cType >= SQL_C_INTERVAL_YEAR && cType <= SQL_C_INTERVAL_MINUTE_TO_SECOND)
            return sizeof(SQL_INTERVAL_STRUCT);
        return 0;
    }
}

// Type name stored by Describe; empty for unlisted types. DescribeColumn replaces it when the
// column metadata carries its own type name.
const char* SqlTypeName(SQLSMALLINT sqlType)
{
    switch (sqlType) {
    case SQL_CHAR: return "CHAR";
    case SQL_VARCHAR: return "VARCHAR";
    case SQL_LONGVARCHAR: return "LONG VARCHAR";
    case SQL_WCHAR: return "WCHAR";
    case SQL_WVARCHAR: return "WVARCHAR";
    case SQL_WLONGVARCHAR: return "WLONGVARCHAR";
    case SQL_BINARY: return "CHAR () FOR BIT DATA";
    case SQL_VARBINARY: return "VARCHAR () FOR BIT DATA";
    case SQL_LONGVARBINARY: return "LONG VARCHAR FOR BIT DATA";
    case SQL_BIT: return "BOOLEAN";
    case SQL_TINYINT: return "TINYINT";
    case SQL_SMALLINT: return "SMALLINT";
    case SQL_INTEGER: return "INTEGER";
    case SQL_BIGINT: return "BIGINT";
    case SQL_REAL: return "REAL";
    case SQL_FLOAT: return "FLOAT";
    case SQL_DOUBLE: return "DOUBLE";
    case SQL_DECIMAL: return "DECIMAL";
    case SQL_NUMERIC: return "NUMERIC";
    case SQL_TYPE_DATE: return "DATE";
    case SQL_TYPE_TIME: return "TIME";
    case SQL_TYPE_TIMESTAMP: return "TIMESTAMP";
    default: return "";
    }
}

// ---- records ---------------------------------------------------------------------

ODBCDescriptor::ODBCDescriptor(DescKind kind, ODBCConnection* connection, ODBCStatement* owner)
    : Handle(SQL_HANDLE_DESC), m_kind(kind), m_connection(connection), m_owner(owner)
{
}

ODBCDescriptor::~ODBCDescriptor() = default;

// Writing record n past the count grows the descriptor. On a 2-record descriptor, n=5 creates
// records 3, 4 and 5. Numbers below 1 raise an invalid index.
DescRecord& ODBCDescriptor::Record(SQLSMALLINT n)
{
    if (n < 1)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(n))});
    if (n > Count())
        SetCount(n);
    return m_records[static_cast<size_t>(n - 1)];
}

// A negative count becomes 0, and shrinking drops the trailing records. New records get
// SQL_VARCHAR on implementation descriptors only; application records keep their default values.
void ODBCDescriptor::SetCount(SQLSMALLINT count)
{
    if (count < 0)
        count = 0;
    const size_t old = m_records.size();
    m_records.resize(static_cast<size_t>(count));
    for (size_t i = old; i < m_records.size(); ++i) {
        DescRecord& r = m_records[i];
        if (IsImplementation())
            SetSqlType(r, SQL_VARCHAR);
    }
}

// Drops trailing records that have no data, indicator or octet-length pointer. With records 1 to 3
// and only record 3 unbound, the count falls to 2; an unbound record in the middle stays.
void ODBCDescriptor::TrimUnbound()
{
    while (!m_records.empty() && !m_records.back().dataPtr && !m_records.back().indicatorPtr &&
           !m_records.back().octetLengthPtr)
        m_records.pop_back();
}

// Copies the header fields and records only; kind, connection and owner stay as they were.
void ODBCDescriptor::CopyFrom(const ODBCDescriptor& other)
{
    arraySize = other.arraySize;
    arrayStatusPtr = other.arrayStatusPtr;
    rowsProcessedPtr = other.rowsProcessedPtr;
    bindType = other.bindType;
    bindOffsetPtr = other.bindOffsetPtr;
    m_records = other.m_records;
}

// The datetime C types get the verbose type SQL_DATETIME plus a subcode, and every other type gets
// type equal to concise. SQL_C_TYPE_DATE gives type SQL_DATETIME, sub SQL_CODE_DATE and
// octetLength sizeof(SQL_DATE_STRUCT).
void ODBCDescriptor::SetCType(DescRecord& r, SQLSMALLINT cType)
{
    r.conciseType = cType;
    r.datetimeSub = 0;
    switch (cType) {
    case SQL_C_TYPE_DATE:
    case SQL_C_DATE:
        r.type = SQL_DATETIME;
        r.datetimeSub = SQL_CODE_DATE;
        break;
    case SQL_C_TYPE_TIME:
    case SQL_C_TIME:
        r.type = SQL_DATETIME;
        r.datetimeSub = SQL_CODE_TIME;
        break;
    case SQL_C_TYPE_TIMESTAMP:
    case SQL_C_TIMESTAMP:
        r.type = SQL_DATETIME;
        r.datetimeSub = SQL_CODE_TIMESTAMP;
        break;
    default:
        r.type = cType;
    }
    const SQLLEN fixed = FixedCTypeSize(cType);
    if (fixed)
        r.octetLength = fixed;
}

// Sets only the three type fields from the metadata; length, precision and the other fields are
// left alone.
void ODBCDescriptor::SetSqlType(DescRecord& r, SQLSMALLINT sqlType)
{
    SqlTypeMetadata m(sqlType, false);
    r.conciseType = m.GetSqlType();
    r.type = m.GetVerboseType();
    r.datetimeSub = m.GetDateTimeSubcode();
}

// Precision is the decimal digits for datetime types and the column size for numeric types,
// otherwise 0. Scale is kept only for exact numerics. isUnsigned is SQL_TRUE for every non-numeric
// type. Character and datetime literals are quoted with ', binary literals with X'.
void ODBCDescriptor::Describe(DescRecord& r, const SqlTypeMetadata& m)
{
    r.conciseType = m.GetSqlType();
    r.type = m.GetVerboseType();
    r.datetimeSub = m.GetDateTimeSubcode();
    const bool numeric = m.IsExactNumericType() || m.IsIntegerType() || m.IsApproximateNumericType();
    r.length = static_cast<SQLULEN>(m.GetColumnSize());
    r.precision = m.IsDateTimeType() ? m.GetDecimalDigits()
                                     : (numeric ? static_cast<SQLSMALLINT>(m.GetColumnSize()) : 0);
    r.datetimePrecision = m.IsDateTimeType() ? m.GetDecimalDigits() : 0;
    r.scale = m.IsExactNumericType() ? m.GetScale() : 0;
    r.octetLength = static_cast<SQLLEN>(m.GetOctetLength());
    r.displaySize = static_cast<SQLLEN>(m.GetDisplaySize());
    r.numPrecRadix = m.GetNumPrecRadix();
    r.isUnsigned = (!numeric || m.IsUnsigned()) ? SQL_TRUE : SQL_FALSE;
    r.fixedPrecScale = SQL_FALSE;
    r.typeName = simba_wstring(SqlTypeName(m.GetSqlType()));
    r.localTypeName = r.typeName;
    if (m.IsCharacterType() || m.IsDateTimeType()) {
        r.literalPrefix = simba_wstring("'");
        r.literalSuffix = simba_wstring("'");
    } else if (m.IsBinaryType()) {
        r.literalPrefix = simba_wstring("X'");
        r.literalSuffix = simba_wstring("'");
    } else {
        r.literalPrefix = simba_wstring();
        r.literalSuffix = simba_wstring();
    }
    r.caseSensitive = m.IsCharacterType() ? SQL_TRUE : SQL_FALSE;
}

// Without column metadata the record keeps only what Describe set from the type.
void ODBCDescriptor::DescribeColumn(DescRecord& r, const Simba::DSI::DSIResultSetColumn& column)
{
    Describe(r, *column.GetMetadata());
    const Simba::DSI::DSIColumnMetadata* c = column.GetColumnMetadata();
    if (!c)
        return;
    // The label, when present, serves as both label and name; otherwise the column name does.
    r.label = c->m_label.IsEmpty() ? c->m_name : c->m_label;
    r.name = c->m_label.IsEmpty() ? c->m_name : c->m_label;
    // A computed column has no base table, and so no base column, whatever name the server gave it.
    r.baseColumnName = c->m_tableName.IsEmpty() ? simba_wstring() : c->m_name;
    r.baseTableName = c->m_tableName;
    r.tableName = c->m_tableName;
    r.schemaName = c->m_schemaName;
    r.catalogName = c->m_catalogName;
    r.nullable = static_cast<SQLSMALLINT>(c->m_nullable);
    r.searchable = static_cast<SQLSMALLINT>(c->m_searchable);
    r.updatable = static_cast<SQLSMALLINT>(c->m_updatable);
    r.autoUnique = c->m_autoUnique ? SQL_TRUE : SQL_FALSE;
    // The column's own case sensitivity replaces Describe's answer only for character types.
    if (column.GetMetadata()->IsCharacterType())
        r.caseSensitive = c->m_caseSensitive ? SQL_TRUE : SQL_FALSE;
    r.unnamed = c->m_unnamed ? SQL_UNNAMED : SQL_NAMED;
    if (!c->m_typeName.IsEmpty()) {
        r.typeName = c->m_typeName;
        r.localTypeName = c->m_typeName;
    }
}

// ---- fields ----------------------------------------------------------------------

namespace {

// Header fields need no record number; GetField skips the count check for them, and Lookup answers
// them before checking the record.
bool IsHeaderField(SQLSMALLINT field)
{
    switch (field) {
    case SQL_DESC_ALLOC_TYPE:
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_COUNT:
    case SQL_DESC_ROWS_PROCESSED_PTR:
        return true;
    default:
        return false;
    }
}

[[noreturn]] void BadField(SQLSMALLINT field)
{
    RaiseKitError(DIAG_INVALID_DESC_FIELD_ID, "InvalidDescField", {simba_wstring(std::to_string(field))});
}

} // namespace

// The width tells GetField how many bytes to write: 2 means SQLSMALLINT, and the others are sizeof
// of the field's ODBC type. Header fields are answered whatever recNumber is. For record fields,
// recNumber below 1 raises, and a fields that the descriptor's kind does not allow raises an
// invalid field id.
ODBCDescriptor::FieldValue ODBCDescriptor::Lookup(SQLSMALLINT recNumber, SQLSMALLINT field) const
{
    FieldValue v;
    auto num = [&](SQLLEN n, int width) {
        v.number = n;
        v.width = width;
    };
    auto ptr = [&](const void* p) {
        v.isPointer = true;
        v.pointer = const_cast<void*>(p);
        v.width = sizeof(SQLPOINTER);
    };
    auto text = [&](const simba_wstring& t) {
        v.isText = true;
        v.text = t;
    };
    switch (field) {
    case SQL_DESC_ALLOC_TYPE: num(IsImplicit() ? SQL_DESC_ALLOC_AUTO : SQL_DESC_ALLOC_USER, 2); return v;
    case SQL_DESC_ARRAY_SIZE: num(static_cast<SQLLEN>(arraySize), sizeof(SQLULEN)); return v;
    case SQL_DESC_ARRAY_STATUS_PTR: ptr(arrayStatusPtr); return v;
    case SQL_DESC_BIND_OFFSET_PTR: ptr(bindOffsetPtr); return v;
    case SQL_DESC_BIND_TYPE: num(bindType, sizeof(SQLINTEGER)); return v;
    case SQL_DESC_COUNT: num(Count(), 2); return v;
    case SQL_DESC_ROWS_PROCESSED_PTR: ptr(rowsProcessedPtr); return v;
    default: break;
    }
    if (recNumber < 1)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(recNumber))});
    // A record past the count reads as a default record instead of growing the descriptor.
    static const DescRecord kEmpty;
    const DescRecord* rp = Find(recNumber);
    const DescRecord& r = rp ? *rp : kEmpty;
    const bool impl = IsImplementation();
    switch (field) {
    case SQL_DESC_TYPE: num(r.type, 2); break;
    case SQL_DESC_CONCISE_TYPE: num(r.conciseType, 2); break;
    case SQL_DESC_DATETIME_INTERVAL_CODE: num(r.datetimeSub, 2); break;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: num(r.datetimePrecision, sizeof(SQLINTEGER)); break;
    case SQL_DESC_OCTET_LENGTH: num(r.octetLength, sizeof(SQLLEN)); break;
    case SQL_DESC_LENGTH: num(static_cast<SQLLEN>(r.length), sizeof(SQLULEN)); break;
    case SQL_DESC_PRECISION: num(r.precision, 2); break;
    case SQL_DESC_SCALE: num(r.scale, 2); break;
    case SQL_DESC_NUM_PREC_RADIX: num(r.numPrecRadix, sizeof(SQLINTEGER)); break;
    // The data pointer is refused only on an IRD; an IPD returns its stored pointer.
    case SQL_DESC_DATA_PTR:
        if (impl && m_kind == DescKind::IRD)
            BadField(field);
        ptr(r.dataPtr);
        break;
    case SQL_DESC_INDICATOR_PTR:
        if (impl)
            BadField(field);
        ptr(r.indicatorPtr);
        break;
    case SQL_DESC_OCTET_LENGTH_PTR:
        if (impl)
            BadField(field);
        ptr(r.octetLengthPtr);
        break;
    case SQL_DESC_PARAMETER_TYPE:
        if (m_kind != DescKind::IPD)
            BadField(field);
        num(r.parameterType, 2);
        break;
    case SQL_DESC_NULLABLE:
        if (!impl)
            BadField(field);
        num(r.nullable, 2);
        break;
    case SQL_DESC_UNNAMED:
        if (!impl)
            BadField(field);
        num(r.unnamed, 2);
        break;
    case SQL_DESC_NAME:
        if (!impl)
            BadField(field);
        text(r.name);
        break;
    case SQL_DESC_ROWVER:
        // No column type of the server is changed by the server on every update of its row.
        if (!impl)
            BadField(field);
        num(SQL_FALSE, 2);
        break;
    case SQL_DESC_UNSIGNED: num(r.isUnsigned, 2); break;
    case SQL_DESC_FIXED_PREC_SCALE: num(r.fixedPrecScale, 2); break;
    case SQL_DESC_CASE_SENSITIVE: num(r.caseSensitive, sizeof(SQLINTEGER)); break;
    case SQL_DESC_AUTO_UNIQUE_VALUE: num(r.autoUnique, sizeof(SQLINTEGER)); break;
    case SQL_DESC_SEARCHABLE: num(r.searchable, 2); break;
    case SQL_DESC_UPDATABLE: num(r.updatable, 2); break;
    case SQL_DESC_DISPLAY_SIZE: num(r.displaySize, sizeof(SQLLEN)); break;
    case SQL_DESC_LABEL: text(r.label); break;
    case SQL_DESC_BASE_COLUMN_NAME: text(r.baseColumnName); break;
    case SQL_DESC_BASE_TABLE_NAME: text(r.baseTableName); break;
    case SQL_DESC_TABLE_NAME: text(r.tableName); break;
    case SQL_DESC_SCHEMA_NAME: text(r.schemaName); break;
    case SQL_DESC_CATALOG_NAME: text(r.catalogName); break;
    case SQL_DESC_TYPE_NAME: text(r.typeName); break;
    case SQL_DESC_LOCAL_TYPE_NAME: text(r.localTypeName); break;
    case SQL_DESC_LITERAL_PREFIX: text(r.literalPrefix); break;
    case SQL_DESC_LITERAL_SUFFIX: text(r.literalSuffix); break;
    default: BadField(field);
    }
    return v;
}

// On an owned IRD, record fields need a described result first. A record past the count gives
// SQL_NO_DATA before Lookup runs. Text is written through WriteOutText with a byte length, and
// numbers are written at their width, which is also stored as the length: SQL_DESC_COUNT writes an
// SQLSMALLINT and reports 2.
SQLRETURN ODBCDescriptor::GetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER bufferLength, SQLINTEGER* stringLength, bool wide)
{
    if (m_kind == DescKind::IRD && m_owner && !IsHeaderField(field) && !m_owner->HasDescribedResult())
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has no result description")});
    if (!IsHeaderField(field) && recNumber > Count())
        return SQL_NO_DATA;
    const FieldValue v = Lookup(recNumber, field);
    if (v.isText) {
        const SQLLEN full = WriteOutText(*this, v.text, TextOut{value, bufferLength, wide, LengthUnit::Bytes});
        StoreLength(stringLength, full);
        return SQL_SUCCESS;
    }
    // A null value buffer still gets the length stored.
    if (value) {
        if (v.isPointer)
            *static_cast<SQLPOINTER*>(value) = v.pointer;
        else if (v.width == 2)
            *static_cast<SQLSMALLINT*>(value) = static_cast<SQLSMALLINT>(v.number);
        else if (v.width == 4)
            *static_cast<SQLINTEGER*>(value) = static_cast<SQLINTEGER>(v.number);
        else
            *static_cast<SQLLEN*>(value) = v.number;
    }
    StoreLength(stringLength, v.width);
    return SQL_SUCCESS;
}

// An IRD accepts only its two status pointers. Integer fields arrive as the pointer value itself,
// read here as n. Header fields never touch the records; any record field goes through Record,
// which grows the count.
SQLRETURN ODBCDescriptor::SetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value,
                                   SQLINTEGER bufferLength, bool wide)
{
    if (m_kind == DescKind::IRD && field != SQL_DESC_ARRAY_STATUS_PTR && field != SQL_DESC_ROWS_PROCESSED_PTR)
        RaiseKitError(DIAG_CANT_MODIFY_IRD, "CantModifyIrd");
    const SQLLEN n = reinterpret_cast<SQLLEN>(value);
    switch (field) {
    case SQL_DESC_ALLOC_TYPE:
        BadField(field);
    case SQL_DESC_ARRAY_SIZE:
        // A size of 0 or less raises; the array size must be positive.
        if (n <= 0)
            RaiseKitError(DIAG_INVALID_ATTR_VAL, "InvalidAttrValue",
                          {simba_wstring("SQL_DESC_ARRAY_SIZE"), simba_wstring(std::to_string(n))});
        arraySize = static_cast<SQLULEN>(n);
        return SQL_SUCCESS;
    case SQL_DESC_ARRAY_STATUS_PTR: arrayStatusPtr = static_cast<SQLUSMALLINT*>(value); return SQL_SUCCESS;
    case SQL_DESC_BIND_OFFSET_PTR: bindOffsetPtr = static_cast<SQLLEN*>(value); return SQL_SUCCESS;
    case SQL_DESC_BIND_TYPE: bindType = static_cast<SQLINTEGER>(n); return SQL_SUCCESS;
    case SQL_DESC_ROWS_PROCESSED_PTR: rowsProcessedPtr = static_cast<SQLULEN*>(value); return SQL_SUCCESS;
    case SQL_DESC_COUNT:
        // The count must fit an SQLSMALLINT, 0 to 32767.
        if (n < 0 || n > 32767)
            RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(n))});
        SetCount(static_cast<SQLSMALLINT>(n));
        return SQL_SUCCESS;
    default:
        break;
    }
    if (recNumber < 1)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(recNumber))});
    DescRecord& r = Record(recNumber);
    const bool impl = IsImplementation();
    switch (field) {
    case SQL_DESC_TYPE:
    case SQL_DESC_CONCISE_TYPE: {
        SQLSMALLINT t = static_cast<SQLSMALLINT>(n);
        // The verbose type SQL_DATETIME alone leaves the concise type for
        // SQL_DESC_DATETIME_INTERVAL_CODE to settle.
        if (field == SQL_DESC_TYPE && t == SQL_DATETIME) {
            r.type = SQL_DATETIME;
            return SQL_SUCCESS; // the interval code says which
        }
        if (impl)
            SetSqlType(r, t);
        else
            SetCType(r, t);
        r.dataPtr = impl ? r.dataPtr : nullptr; // ODBC: setting the type unbinds an application record
        return SQL_SUCCESS;
    }
    case SQL_DESC_DATETIME_INTERVAL_CODE:
        r.datetimeSub = static_cast<SQLSMALLINT>(n);
        // The concise type follows the code only when the verbose type is SQL_DATETIME.
        // SQL_CODE_DATE and SQL_CODE_TIME map to date and time, and any other code to timestamp:
        // SQL_CODE_TIME on an ARD gives SQL_C_TYPE_TIME.
        if (r.type == SQL_DATETIME) {
            if (impl)
                r.conciseType = n == SQL_CODE_DATE ? SQL_TYPE_DATE : n == SQL_CODE_TIME ? SQL_TYPE_TIME : SQL_TYPE_TIMESTAMP;
            else
                r.conciseType =
                    n == SQL_CODE_DATE ? SQL_C_TYPE_DATE : n == SQL_CODE_TIME ? SQL_C_TYPE_TIME : SQL_C_TYPE_TIMESTAMP;
        }
        return SQL_SUCCESS;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION: r.datetimePrecision = static_cast<SQLINTEGER>(n); return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH: r.octetLength = n; return SQL_SUCCESS;
    case SQL_DESC_LENGTH: r.length = static_cast<SQLULEN>(n); return SQL_SUCCESS;
    case SQL_DESC_PRECISION: r.precision = static_cast<SQLSMALLINT>(n); return SQL_SUCCESS;
    case SQL_DESC_SCALE: r.scale = static_cast<SQLSMALLINT>(n); return SQL_SUCCESS;
    case SQL_DESC_NUM_PREC_RADIX: r.numPrecRadix = static_cast<SQLINTEGER>(n); return SQL_SUCCESS;
    case SQL_DESC_DATA_PTR:
        if (impl)
            BadField(field);
        r.dataPtr = value;
        // Unbinding with a null pointer also trims the trailing unbound records, which lowers the
        // count.
        if (!value)
            TrimUnbound();
        return SQL_SUCCESS;
    case SQL_DESC_INDICATOR_PTR:
        if (impl)
            BadField(field);
        r.indicatorPtr = static_cast<SQLLEN*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_OCTET_LENGTH_PTR:
        if (impl)
            BadField(field);
        r.octetLengthPtr = static_cast<SQLLEN*>(value);
        return SQL_SUCCESS;
    case SQL_DESC_PARAMETER_TYPE:
        if (m_kind != DescKind::IPD)
            BadField(field);
        // Only SQL_PARAM_INPUT is accepted; any other parameter type raises optional feature not
        // implemented.
        if (n != SQL_PARAM_INPUT)
            RaiseKitError(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, "OptionalFeatureNotImpl",
                          {simba_wstring("output parameters")});
        r.parameterType = static_cast<SQLSMALLINT>(n);
        return SQL_SUCCESS;
    case SQL_DESC_NAME:
        if (m_kind != DescKind::IPD)
            BadField(field);
        // A wide byte length is divided by AppWideUnit() to get characters, so 8 bytes at a unit
        // of 2 gives 4. SQL_NTS is passed through as it is.
        r.name = wide ? TextIn(static_cast<const SQLWCHAR*>(value), bufferLength == SQL_NTS ? SQL_NTS : bufferLength / static_cast<SQLINTEGER>(AppWideUnit()))
                      : TextIn(static_cast<const SQLCHAR*>(value), bufferLength);
        // An empty name marks the record unnamed.
        r.unnamed = r.name.IsEmpty() ? SQL_UNNAMED : SQL_NAMED;
        return SQL_SUCCESS;
    case SQL_DESC_UNNAMED:
        // Only SQL_UNNAMED may be set, and only on an IPD.
        if (m_kind != DescKind::IPD || n == SQL_NAMED)
            BadField(field);
        r.unnamed = SQL_UNNAMED;
        return SQL_SUCCESS;
    // Lookup raises first for an unknown field or one this kind does not allow; any field left
    // after it also ends in BadField.
    default:
        // Read-only or unknown fields.
        Lookup(recNumber, field);
        BadField(field);
    }
}

// Only implementation records report a name; application records report a name length of 0 and
// leave the name buffer untouched. A record past the count gives SQL_NO_DATA. length reports
// octetLength.
SQLRETURN ODBCDescriptor::GetRec(SQLSMALLINT recNumber, const TextOut& name, SQLSMALLINT* stringLength,
                                 SQLSMALLINT* type, SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision,
                                 SQLSMALLINT* scale, SQLSMALLINT* nullable)
{
    if (m_kind == DescKind::IRD && m_owner && !m_owner->HasDescribedResult())
        RaiseKitError(DIAG_FUNC_SEQ_ERR, "FuncSeqErr", {simba_wstring("the statement has no result description")});
    if (recNumber < 1)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(recNumber))});
    const DescRecord* r = Find(recNumber);
    if (!r)
        return SQL_NO_DATA;
    if (IsImplementation()) {
        const SQLLEN full = WriteOutText(*this, r->name, name);
        StoreLength(stringLength, full);
    } else {
        StoreLength(stringLength, 0);
    }
    StoreLength(type, r->type);
    StoreLength(subType, r->datetimeSub);
    StoreLength(length, r->octetLength);
    StoreLength(precision, r->precision);
    StoreLength(scale, r->scale);
    StoreLength(nullable, r->nullable);
    return SQL_SUCCESS;
}

SQLRETURN ODBCDescriptor::SetRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                                 SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                                 SQLLEN* indicator)
{
    if (m_kind == DescKind::IRD)
        RaiseKitError(DIAG_CANT_MODIFY_IRD, "CantModifyIrd");
    if (recNumber < 1)
        RaiseKitError(DIAG_INVALID_DESC_INDEX, "InvalidDescIndex", {simba_wstring(std::to_string(recNumber))});
    DescRecord& r = Record(recNumber);
    // Datetime goes through SetField so that the concise type is derived from subType.
    if (type == SQL_DATETIME) {
        r.type = SQL_DATETIME;
        SetField(recNumber, SQL_DESC_DATETIME_INTERVAL_CODE, reinterpret_cast<SQLPOINTER>(static_cast<SQLLEN>(subType)),
                 0, false);
    } else if (IsImplementation()) {
        SetSqlType(r, type);
    } else {
        SetCType(r, type);
    }
    // This overwrites any fixed size that SetCType just stored.
    r.octetLength = length;
    r.precision = precision;
    r.scale = scale;
    // The pointers are stored only on application descriptors; an IPD ignores data, stringLength
    // and indicator.
    if (IsApplication()) {
        r.dataPtr = data;
        r.octetLengthPtr = stringLength;
        r.indicatorPtr = indicator;
    }
    return SQL_SUCCESS;
}

// ---- explicit descriptors ------------------------------------------------------------

namespace {

// Guards the registry, which all connections and threads share.
std::mutex& RegistryLock()
{
    static std::mutex m;
    return m;
}

std::set<ODBCDescriptor*>& Registry()
{
    static std::set<ODBCDescriptor*> s;
    return s;
}

} // namespace

ODBCDescriptor* AllocExplicitDescriptor(ODBCConnection& connection)
{
    // Explicit descriptors are made as ARD with no owning statement. The unique_ptr frees the
    // descriptor if the insert throws.
    std::unique_ptr<ODBCDescriptor> d(new ODBCDescriptor(DescKind::ARD, &connection, nullptr));
    std::lock_guard<std::mutex> lock(RegistryLock());
    Registry().insert(d.get());
    return d.release();
}

SQLRETURN FreeExplicitDescriptor(SQLHANDLE handle)
{
    ODBCDescriptor* d = ODBCDescriptor::Validate(handle);
    if (!d)
        return SQL_INVALID_HANDLE;
    // An implicit descriptor cannot be freed here: the error is posted on its own diagnostics
    // under its lock, and SQL_ERROR is returned.
    if (d->IsImplicit()) {
        std::lock_guard<std::recursive_mutex> lock(d->GetLock());
        d->GetDiagnostics().Clear();
        d->PostError(ErrorException(DIAG_INVALID_USE_OF_AUTO_DESC, KIT_ODBC_COMPONENT,
                                    simba_wstring("AutoDescriptor")));
        d->GetDiagnostics().SetReturnCode(SQL_ERROR);
        return SQL_ERROR;
    }
    // Statements using it go back to their own descriptors.
    ODBCStatement::ForgetExplicitDescriptor(d);
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        Registry().erase(d);
    }
    delete d;
    return SQL_SUCCESS;
}

// Collects and unregisters this connection's descriptors under the registry lock, then detaches
// and deletes them outside it.
void FreeExplicitDescriptorsOf(ODBCConnection& connection)
{
    std::vector<ODBCDescriptor*> mine;
    {
        std::lock_guard<std::mutex> lock(RegistryLock());
        for (ODBCDescriptor* d : Registry())
            if (&d->GetConnection() == &connection)
                mine.push_back(d);
        for (ODBCDescriptor* d : mine)
            Registry().erase(d);
    }
    for (ODBCDescriptor* d : mine) {
        ODBCStatement::ForgetExplicitDescriptor(d);
        delete d;
    }
}

} // namespace ODBC
} // namespace Simba
