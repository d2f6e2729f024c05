// The catalog functions and the ODBC result columns each one serves.
#pragma once

namespace Simba {
namespace ODBC {

enum class CatalogKind {
    Tables,
    Columns,
    PrimaryKeys,
    ForeignKeys,
    Statistics,
    SpecialColumns,
    Procedures,
    ProcedureColumns,
    TablePrivileges,
    ColumnPrivileges,
    TypeInfo
};

} // namespace ODBC
} // namespace Simba
