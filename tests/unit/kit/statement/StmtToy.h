// A scripted in-memory statement side behind the kit: each prepared text (as
// the toy connection's ToNativeSQL gives it, upper-cased) maps to a script of
// parameters and results; the toy records every call the kit makes, the
// values each executed parameter set carried, and whether a result was ever
// moved again after it answered false.
#pragma once

#include "kit/dsi/DSIDataEngine.h"
#include "kit/dsi/DSIStatement.h"
#include "support/ToyDriver.h"

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace StmtToy {

struct Cell {
    bool null = true;
    std::string bytes; // the kit's representation of the column type (UTF-8 text, host-order numbers, ...)
};

Cell Null();
Cell Text(const std::string& utf8);
Cell I32(simba_int32 v);
Cell I16(simba_int16 v);

struct Column {
    std::string name;
    simba_int16 sqlType = SQL_VARCHAR;
    simba_uint32 length = 0;
};

struct Result {
    std::vector<Column> columns; // none: a row count
    std::vector<std::vector<Cell>> rows;
    simba_int64 rowCount = -1;   // -1: no count
    bool describedAtExecution = false; // the columns are known only once executed (a procedure's result)
    int failMoveAt = -1; // Move to this row (0-based) raises 08S01, and so does every Move after it
    int failCellAt = -1; // reading a cell of this row raises 22007
    int blockMoveAt = -1; // Move to this row (0-based) waits for CancelExecute, then raises HY008
    bool searchedChange = false; // a searched UPDATE or DELETE
};

struct Param {
    simba_int16 sqlType = SQL_INTEGER;
    simba_uint32 length = 0;
    simba_int16 scale = 0;
    simba_int32 precision = 0;
};

struct Script {
    std::vector<Param> params;
    std::vector<Result> results;
    simba_unsigned_native failSet = 0; // Execute raises 23505 at this set (1-based among executed sets)
    bool blockUntilCancel = false;     // Execute waits for CancelExecute, then raises HY008
    bool gate = false;                 // Execute waits for Log::OpenGate (or a cancel: HY008)
    std::string prepareError;          // SQLSTATE Prepare raises
    std::string warning;               // SQLSTATE Execute posts as a warning after a successful run
};

// One parameter value as Execute saw it.
struct Seen {
    bool null = false;
    bool pushed = false;
    simba_int16 sqlType = 0;
    std::string bytes;
};

struct Log {
    std::vector<std::string> calls;
    std::map<std::string, Script> scripts;
    std::vector<std::vector<Seen>> executedSets;
    std::vector<std::string> pushes; // "set:param:bytes"
    bool moveAfterFalse = false;
    int liveResults = 0;
    int moves = 0;

    // Catalog calls.
    Simba::DSI::DSIMetadataTableID lastTableId = Simba::DSI::DSI_TABLES_METADATA;
    std::map<Simba::DSI::DSIOutputMetadataColumnTag, std::string> lastRestrictions;
    std::vector<std::map<Simba::DSI::DSIOutputMetadataColumnTag, Cell>> catalogRows;

    // SQLCancel.
    std::mutex lock;
    std::condition_variable wake;
    bool cancelled = false;
    bool gateOpen = false;
    std::atomic<bool> executing{false};
    std::atomic<bool> moveBlocked{false}; // a Move waits at blockMoveAt
    std::atomic<int> executionsDone{0}; // Execute calls that returned normally
    // Lets every execution waiting at its gate go on.
    void OpenGate();

    int Count(const std::string& call) const;
    // Index of the first call equal to `call`, -1 when absent.
    int IndexOf(const std::string& call) const;
};

Log& TheLog();

// Installs the toy driver with these statements and a fresh log.
void Install();

class Statement : public Simba::DSI::DSIStatement {
public:
    explicit Statement(Simba::DSI::IConnection* parent) : DSIStatement(parent, true) {}
    Simba::DSI::IDataEngine* CreateDataEngine() override;
};

// A connected environment, connection and statement over the toy, called
// through the exported entry points.
class Fixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Registers `script` for the text `sql` (as prepared: upper-cased).
    Script& On(const std::string& sql);
    std::string StmtState(SQLSMALLINT rec = 1);
    SQLRETURN Exec(const std::string& sql) { return SQLExecDirect(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS); }
    SQLRETURN Prep(const std::string& sql) { return SQLPrepare(stmt, (SQLCHAR*)sql.c_str(), SQL_NTS); }

    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
};

} // namespace StmtToy
