/*
 * Implements a toy DSI driver whose objects are reached through the kit's factory hook: Factory
 * makes a ToyDriver, which makes ToyEnvironment, which makes ToyConnection, which makes
 * statements. CreateStatement uses the test's statementFactory when one is set, and otherwise a
 * statement whose engine refuses to prepare. Every object shares one process-wide ToyControl from
 * Control(). Connection methods record their names in it under a mutex and read its switches to
 * fail or to answer. Install resets that state and sets the hook, so it has to run before the kit
 * creates the driver for counters and switches to start fresh.
 */
#include "ToyDriver.h"

#include "kit/dsi/DSIDataEngine.h"
#include "kit/dsi/DSIPropertyUtilities.h"
#include "kit/dsi/DSIStatement.h"
#include "kit/odbc/KitError.h"
#include "kit/odbc/KitRuntime.h"

#include <sqlext.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

using namespace Simba::Support;
using namespace Simba::DSI;

namespace Toy {

namespace {
// Component id for the errors the toy raises itself; the refusing engine uses the kit's ODBC
// component instead.
const simba_int32 kToyComponent = 101;
std::mutex g_recordLock; // connections on several threads record into one list

// Appends under the lock, so connections on several threads never modify the vector at the same
// time.
void Record(const char* call)
{
    std::lock_guard<std::mutex> lock(g_recordLock);
    Control().calls.push_back(call);
}
} // namespace

// Counts exact matches, e.g. after Connect, BeginTransaction, Commit, Commit, Count("Commit") is
// 2.
int ToyControl::Count(const std::string& call) const
{
    return static_cast<int>(std::count(calls.begin(), calls.end(), call));
}

ToyControl& Control()
{
    // Never destroyed: the kit deletes the driver at exit, after function statics are gone.
    static ToyControl* control = new ToyControl();
    return *control;
}

ToyDriver::ToyDriver()
{
    // Counting live drivers lets a test see that the kit deleted the driver it created.
    ++Control().driversAlive;
    GetMessageSource()->SetVendorName(simba_wstring("Corvane"));
    SetProperty(DSI_DRIVER_DRIVER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring("Tavlor")));
    // Read at construction only, so a test must set the switch before the kit creates the driver.
    if (Control().updateSettingsRequired)
        SetProperty(DSI_DRIVER_UPDATECONNECTIONSETTINGS_REQUIRED, AttributeData::MakeNewInt32AttributeData(1));
}

ToyDriver::~ToyDriver()
{
    --Control().driversAlive;
}

IEnvironment* ToyDriver::CreateEnvironment()
{
    return new ToyEnvironment(this);
}

void ToyDriver::Install()
{
    Simba::ODBC::KitRuntime::SetFactory(&ToyDriver::Factory);
    ToyControl& c = Control();
    const int alive = c.driversAlive;
    // Assigning a fresh ToyControl clears calls, switches and counters together. driversAlive is
    // carried over because a driver made before the reset still decrements it when deleted: 1
    // kept, then 0 after that deletion, rather than -1.
    c = ToyControl();
    c.driversAlive = alive;
}

DSIDriver* ToyDriver::Factory(simba_uint64& instanceID)
{
    // Counts how often the kit asks for a driver; the instance id handed back is always the same.
    ++Control().factoryRuns;
    instanceID = 4242;
    return new ToyDriver();
}

namespace {

// The statement of a toy without a statement factory: it prepares nothing.
class RefusingEngine : public DSIDataEngine {
public:
    explicit RefusingEngine(IStatement* parent) : DSIDataEngine(parent) {}
    IQueryExecutor* Prepare(const simba_wstring&) override
    {
        // Every SQL text fails the same way, as the optional-feature error the header calls HYC00.
        throw ErrorException(DIAG_OPTIONAL_FEATURE_NOT_IMPLD, Simba::ODBC::KIT_ODBC_COMPONENT,
                             simba_wstring("NotYetSupported"), {simba_wstring("Preparing statements")});
    }
};

class RefusingStatement : public DSIStatement {
public:
    explicit RefusingStatement(IConnection* parent) : DSIStatement(parent, true) {}
    IDataEngine* CreateDataEngine() override { return new RefusingEngine(this); }
};

} // namespace

IStatement* ToyConnection::CreateStatement()
{
    // Read each time a statement is created, so a test may install the factory after connecting.
    if (Control().statementFactory)
        return Control().statementFactory(this);
    return new RefusingStatement(this);
}

IConnection* ToyEnvironment::CreateConnection()
{
    return new ToyConnection(this);
}

ToyConnection::ToyConnection(IEnvironment* parent) : DSIConnection(parent, true)
{
    // SQL_TC_ALL advertises transactions that may contain both DDL and DML.
    DSIPropertyUtilities::SetTransactionSupport(this, SQL_TC_ALL);
    SetProperty(DSI_CONN_DBMS_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring("Corvane")));
    SetProperty(DSI_CONN_SERVER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring("Tavlor")));
    SetProperty(DSI_CONN_USER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring("User")));
    SetProperty(DSI_CONN_CURRENT_CATALOG, AttributeData::MakeNewWStringAttributeData(simba_wstring("tavlordb")));
    SetProperty(DSI_CONN_SEARCH_PATTERN_ESCAPE, AttributeData::MakeNewWStringAttributeData(simba_wstring("")));
    // Integer widths that differ from the information types' own on purpose.
    SetProperty(DSI_CONN_MAX_TABLE_NAME_LEN, AttributeData::MakeNewUInt32AttributeData(128));
    SetProperty(DSI_CONN_MAX_ROW_SIZE, AttributeData::MakeNewUInt16AttributeData(32677));
    SetProperty(DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, AttributeData::MakeNewUInt16AttributeData(32677));
    SetProperty(DSI_CONN_MAX_CHAR_LITERAL_LEN, AttributeData::MakeNewUInt32AttributeData(32672));
    SetProperty(DSI_CONN_SQL92_GRANT, AttributeData::MakeNewUInt32AttributeData(0x1F70));
}

void ToyConnection::Connect(const DSIConnSettingRequestMap& settings)
{
    ToyControl& c = Control();
    // Recorded first, so failed attempts are counted too.
    Record("Connect");
    // Thrown before lastSettings is touched, so the map from the previous Connect stays visible.
    if (c.throwStdOnConnect)
        throw std::runtime_error("toy failure");
    {
        std::lock_guard<std::mutex> lock(g_recordLock);
        c.lastSettings.clear();
        for (const auto& kv : settings)
            c.lastSettings[kv.first.GetAsUTF8()] = kv.second.GetStringValue();
    }
    // The kit may hand over the connection's own settings map; the copy is skipped in that case.
    if (&settings != &m_connectionSettings)
        m_connectionSettings = settings;
    // Checked before PWD, so a request that lacks both URL and PWD fails with the kit's
    // required-setting error.
    const Variant& url = GetRequiredSetting(simba_wstring("URL"), settings);
    if (!GetOptionalSetting(simba_wstring("PWD"), settings))
        throw ErrorException(DIAG_INVALID_AUTH_SPEC, kToyComponent, simba_wstring("UnableToEstConn"),
                             {simba_wstring("PWD")});
    if (url.GetStringValue() == "refuse") {
        ErrorException e(SQLState("28000"), kToyComponent, simba_wstring("AuthorizationFailed"));
        e.SetNativeErrorCode(-4499);
        throw e;
    }
    const Variant* uid = GetOptionalSetting(simba_wstring("UID"), settings);
    // A missing UID leaves an empty user name, replacing the "User" set by the constructor.
    SetProperty(DSI_CONN_USER_NAME, AttributeData::MakeNewWStringAttributeData(uid ? uid->GetWStringValue()
                                                                                   : simba_wstring()));
    m_isTransaction = false;
}

void ToyConnection::Disconnect()
{
    Record("Disconnect");
    // Cleared before the optional error, so a failing disconnect still leaves no open transaction.
    m_isTransaction = false;
    if (Control().disconnectError)
        throw ErrorException(*Control().disconnectError);
}

void ToyConnection::BeginTransaction()
{
    Record("BeginTransaction");
    // Nested begins are refused: the flag allows one open transaction per connection.
    if (m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, kToyComponent,
                             simba_wstring("Illegal transaction state change(BeginTransaction)."));
    m_isTransaction = true;
}

void ToyConnection::Commit()
{
    Record("Commit");
    if (!m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, kToyComponent,
                             simba_wstring(" Illegal transaction state change(Commit). "));
    // The transaction counts as ended before commitError is thrown, so a later BeginTransaction
    // succeeds even after a failed commit.
    m_isTransaction = false;
    if (Control().commitError)
        throw ErrorException(*Control().commitError);
}

void ToyConnection::Rollback()
{
    Record("Rollback");
    if (!m_isTransaction)
        throw ErrorException(DIAG_GENERAL_ERROR, kToyComponent,
                             simba_wstring(" Illegal transaction state change(Rollback)."));
    m_isTransaction = false;
    // Uses the same commitError as Commit, so a single switch fails both ways of ending a
    // transaction.
    if (Control().commitError)
        throw ErrorException(*Control().commitError);
}

bool ToyConnection::PromptDialog(DSIConnSettingResponseMap& responseSettings, DSIConnSettingRequestMap& requestSettings,
                                 void*, PromptType promptType)
{
    ToyControl& c = Control();
    Record("PromptDialog");
    c.promptKind = promptType;
    // The keys of responseSettings are kept as the settings the prompt was told are missing.
    c.promptMissing.clear();
    for (const auto& kv : responseSettings)
        c.promptMissing.push_back(kv.first.GetAsUTF8());
    if (!c.promptResult)
        return false;
    // Overwrites keys that are already present: with promptFill {"PWD": "x"},
    // requestSettings["PWD"] becomes "x".
    for (const auto& kv : c.promptFill)
        requestSettings[simba_wstring(kv.first)] = Variant(kv.second);
    return true;
}

void ToyConnection::UpdateConnectionSettings(const DSIConnSettingRequestMap& requestSettings,
                                             DSIConnSettingResponseMap& responseSettings)
{
    Record("UpdateConnectionSettings");
    // URL goes through the required-setting helper and PWD through the optional one, both with
    // true as the last argument.
    VerifyRequiredSetting(simba_wstring("URL"), requestSettings, responseSettings, true);
    VerifyOptionalSetting(simba_wstring("PWD"), requestSettings, responseSettings, true);
}

void ToyConnection::ToNativeSQL(const simba_wstring& in, simba_wstring& out)
{
    // Appends rather than replaces: with in "select 1", out gains "SELECT 1".
    out += in.ToUpper();
}

} // namespace Toy
