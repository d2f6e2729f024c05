// Descriptors: the four a statement carries implicitly (ARD, APD, IRD, IPD)
// and those an application allocates on a connection. A descriptor is a
// header (array size, status and rows-processed pointers, bind type, bind
// offset) and records numbered from 1. The statement reads bindings from its
// current ARD and APD, and fills its IRD from the result columns.
#pragma once

#include "kit/odbc/Handles.h"
#include "kit/support/SqlTypeMetadata.h"

#include <vector>

namespace Simba {
namespace DSI {
class DSIResultSetColumn;
}
namespace ODBC {

enum class DescKind { ARD, APD, IRD, IPD };

struct DescRecord {
    SQLSMALLINT type = SQL_C_DEFAULT;        // SQL_DESC_TYPE (verbose)
    SQLSMALLINT conciseType = SQL_C_DEFAULT; // SQL_DESC_CONCISE_TYPE
    SQLSMALLINT datetimeSub = 0;             // SQL_DESC_DATETIME_INTERVAL_CODE
    SQLINTEGER datetimePrecision = 0;
    SQLLEN octetLength = 0;
    SQLULEN length = 0;
    SQLSMALLINT precision = 0;
    SQLSMALLINT scale = 0;
    SQLPOINTER dataPtr = nullptr;
    SQLLEN* octetLengthPtr = nullptr;
    SQLLEN* indicatorPtr = nullptr;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
    SQLSMALLINT parameterType = SQL_PARAM_INPUT;
    SQLSMALLINT unnamed = SQL_UNNAMED;
    SQLSMALLINT isUnsigned = SQL_FALSE;
    SQLSMALLINT fixedPrecScale = SQL_FALSE;
    SQLSMALLINT autoUnique = SQL_FALSE;
    SQLSMALLINT caseSensitive = SQL_FALSE;
    SQLSMALLINT searchable = SQL_PRED_NONE;
    SQLSMALLINT updatable = SQL_ATTR_READONLY;
    SQLINTEGER numPrecRadix = 0;
    SQLLEN displaySize = 0;
    simba_wstring name, label, baseColumnName, baseTableName, tableName, schemaName, catalogName;
    simba_wstring typeName, localTypeName, literalPrefix, literalSuffix;
};

// Size in bytes of a value of a fixed-size C type; 0 for character, binary
// and unknown types.
SQLLEN FixedCTypeSize(SQLSMALLINT cType);
// The name applications see for an SQL type ("VARCHAR", "INTEGER", ...).
const char* SqlTypeName(SQLSMALLINT sqlType);

class ODBCDescriptor : public Handle {
public:
    // `owner` is null for a descriptor the application allocated.
    ODBCDescriptor(DescKind kind, ODBCConnection* connection, ODBCStatement* owner);
    ~ODBCDescriptor() override;

    static ODBCDescriptor* Validate(SQLHANDLE raw)
    {
        return static_cast<ODBCDescriptor*>(Check(raw, SQL_HANDLE_DESC));
    }

    DescKind GetKind() const { return m_kind; }
    bool IsImplicit() const { return m_owner != nullptr; }
    bool IsImplementation() const { return m_kind == DescKind::IRD || m_kind == DescKind::IPD; }
    bool IsApplication() const { return !IsImplementation(); }
    ODBCConnection& GetConnection() { return *m_connection; }
    ODBCStatement* GetOwner() { return m_owner; }
    // An explicit descriptor may serve as ARD or APD of several statements.
    void SetKindForUse(DescKind kind) { m_kind = kind; }

    // Header fields.
    SQLULEN arraySize = 1;
    SQLUSMALLINT* arrayStatusPtr = nullptr;
    SQLULEN* rowsProcessedPtr = nullptr;
    SQLINTEGER bindType = SQL_BIND_BY_COLUMN;
    SQLLEN* bindOffsetPtr = nullptr;

    SQLSMALLINT Count() const { return static_cast<SQLSMALLINT>(m_records.size()); }
    // Record `n` (1-based), growing the record list when needed.
    DescRecord& Record(SQLSMALLINT n);
    // Record `n` or null when it does not exist.
    const DescRecord* Find(SQLSMALLINT n) const
    {
        return n >= 1 && n <= Count() ? &m_records[static_cast<size_t>(n - 1)] : nullptr;
    }
    DescRecord* Find(SQLSMALLINT n)
    {
        return n >= 1 && n <= Count() ? &m_records[static_cast<size_t>(n - 1)] : nullptr;
    }
    void SetCount(SQLSMALLINT count);
    // Drops the records past the last one with a data pointer (application
    // descriptors after an unbind).
    void TrimUnbound();
    // Copies every field of `other` (SQLCopyDesc).
    void CopyFrom(const ODBCDescriptor& other);

    // The record of an IRD / IPD built from a type and column description.
    static void Describe(DescRecord& r, const Simba::Support::SqlTypeMetadata& type);
    static void DescribeColumn(DescRecord& r, const Simba::DSI::DSIResultSetColumn& column);
    // Sets an application record's C type with the consistent TYPE and
    // DATETIME_INTERVAL_CODE.
    static void SetCType(DescRecord& r, SQLSMALLINT cType);
    // Sets an implementation record's SQL type alike.
    static void SetSqlType(DescRecord& r, SQLSMALLINT sqlType);

    SQLRETURN GetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength,
                       SQLINTEGER* stringLength, bool wide);
    SQLRETURN SetField(SQLSMALLINT recNumber, SQLSMALLINT field, SQLPOINTER value, SQLINTEGER bufferLength, bool wide);
    SQLRETURN GetRec(SQLSMALLINT recNumber, const TextOut& name, SQLSMALLINT* stringLength, SQLSMALLINT* type,
                     SQLSMALLINT* subType, SQLLEN* length, SQLSMALLINT* precision, SQLSMALLINT* scale,
                     SQLSMALLINT* nullable);
    SQLRETURN SetRec(SQLSMALLINT recNumber, SQLSMALLINT type, SQLSMALLINT subType, SQLLEN length,
                     SQLSMALLINT precision, SQLSMALLINT scale, SQLPOINTER data, SQLLEN* stringLength,
                     SQLLEN* indicator);

    // A field's value: a number or a text (the result of a field lookup).
    struct FieldValue {
        bool isText = false;
        bool isPointer = false;
        SQLLEN number = 0;
        SQLPOINTER pointer = nullptr;
        simba_wstring text;
        int width = sizeof(SQLSMALLINT); // bytes of a number field
    };
    // The value of `field` of record `recNumber` (0 for header fields).
    FieldValue Lookup(SQLSMALLINT recNumber, SQLSMALLINT field) const;

private:
    DescKind m_kind;
    ODBCConnection* m_connection;
    ODBCStatement* m_owner;
    std::vector<DescRecord> m_records;
};

// Explicit descriptors: allocated on a connection, freed with SQLFreeHandle
// or with their connection.
ODBCDescriptor* AllocExplicitDescriptor(ODBCConnection& connection);
SQLRETURN FreeExplicitDescriptor(SQLHANDLE handle);
// Frees every descriptor the application allocated on `connection` (the connection is going).
void FreeExplicitDescriptorsOf(ODBCConnection& connection);

} // namespace ODBC
} // namespace Simba

// The statement handle builds on descriptors.
#include "kit/odbc/Statement.h"
