/*
 * Implements the kit's base connection: a fixed array of owned properties indexed by key, defaults
 * that can be set at construction, lookups in a request map, and the recording of missing settings
 * in a response map. The constructor's SetDefaults fills each property through SetProperty, so
 * every default key must lie in the valid range or construction throws. Both setting getters find
 * names through the map's case-insensitive ordering. VerifyRequiredSetting and
 * VerifyOptionalSetting share Verify and differ only in the requirement they record.
 */
#include "kit/dsi/DSIConnection.h"

#include <sqlext.h>

namespace Simba {
namespace DSI {

using namespace Simba::Support;

namespace {

void SetDefaults(DSIConnection& c)
{
    // Each helper wraps its value in a new AttributeData and hands ownership to SetProperty;
    // capturing c by reference makes every call write into the connection being built.
    auto str = [&](DSIConnPropertyKey k, const char* v) {
        c.SetProperty(k, AttributeData::MakeNewWStringAttributeData(simba_wstring(v)));
    };
    auto u16 = [&](DSIConnPropertyKey k, simba_uint16 v) { c.SetProperty(k, AttributeData::MakeNewUInt16AttributeData(v)); };
    auto u32 = [&](DSIConnPropertyKey k, simba_uint32 v) { c.SetProperty(k, AttributeData::MakeNewUInt32AttributeData(v)); };

    str(DSI_CONN_DBMS_NAME, "");
    str(DSI_CONN_SERVER_NAME, "");
    str(DSI_CONN_USER_NAME, "");
    u32(DSI_CONN_CATALOG_USAGE, 0);
    str(DSI_CONN_CURRENT_CATALOG, "");
    u32(DSI_CONN_CREATE_TABLE, SQL_CT_CREATE_TABLE);
    u32(DSI_CONN_DROP_TABLE, SQL_DT_DROP_TABLE);
    str(DSI_CONN_ACCESSIBLE_PROCEDURES, "N");
    str(DSI_CONN_ACCESSIBLE_TABLES, "N");
    str(DSI_CONN_IDENTIFIER_QUOTE_CHAR, "\"");
    str(DSI_CONN_SEARCH_PATTERN_ESCAPE, "\\");
    u16(DSI_CONN_MAX_CURSOR_NAME_LEN, 128);
    u16(DSI_CONN_MAX_COLUMN_NAME_LEN, 128);
    u16(DSI_CONN_MAX_PROCEDURE_NAME_LEN, 128);
    u16(DSI_CONN_MAX_SCHEMA_NAME_LEN, 128);
    u16(DSI_CONN_MAX_TABLE_NAME_LEN, 128);
    u32(DSI_CONN_MAX_ROW_SIZE, 0);
    u32(DSI_CONN_MAX_CHAR_LITERAL_LEN, 0);
    u16(DSI_CONN_MAX_COLUMNS_IN_TABLE, 0);
    u16(DSI_CONN_MAX_COLUMNS_IN_GROUP_BY, 0);
    u16(DSI_CONN_MAX_COLUMNS_IN_ORDER_BY, 0);
    u16(DSI_CONN_MAX_COLUMNS_IN_SELECT, 0);
    u16(DSI_CONN_NULL_COLLATION, SQL_NC_HIGH);
    u16(DSI_CONN_IDENTIFIER_CASE, SQL_IC_UPPER);
    str(DSI_CONN_OUTER_JOINS, "Y");
    u32(DSI_CONN_BATCH_ROW_COUNT, 0);
    u32(DSI_CONN_BATCH_SUPPORT, 0);
    u32(DSI_CONN_SQL92_FOREIGN_KEY_DELETE_RULE, 0);
    u32(DSI_CONN_SQL92_GRANT, 0);
    u32(DSI_CONN_SQL92_PREDICATES, 0);
    u32(DSI_CONN_SQL92_RELATIONAL_JOIN_OPERATORS, 0);
    u32(DSI_CONN_SQL92_REVOKE, 0);
    u32(DSI_CONN_SQL92_ROW_VALUE_CONSTRUCTOR, 0);
    u32(DSI_CONN_SQL92_VALUE_EXPRESSIONS, 0);
    u32(DSI_CONN_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH);
    u32(DSI_CONN_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT);
    u16(DSI_CONN_TXN_CAPABLE, SQL_TC_NONE);
    str(DSI_CONN_DATA_SOURCE_READ_ONLY, "N");
    u32(DSI_CONN_SCHEMA_USAGE, 0);
    str(DSI_CONN_PROCEDURES, "N");
    u32(DSI_CONN_TXN_ISOLATION_OPTION, SQL_TXN_READ_COMMITTED);
    str(DSI_CONN_DBMS_VER, "10.14.0000");
}

// Builds, but does not throw, the general error for a key outside the property array, with the
// key's number as its message parameter; SetProperty throws it.
ErrorException BadKey(int key)
{
    return ErrorException(DIAG_GENERAL_ERROR, KIT_DSI_COMPONENT_ID, simba_wstring("InvalidPropertyKey"),
                          {simba_wstring(std::to_string(key))});
}

} // namespace

// m_properties starts as all null, so without setDefaults every GetProperty answers null until the
// driver sets a value. SetProperty calls made here resolve to DSIConnection's own version, never a
// derived override.
DSIConnection::DSIConnection(IEnvironment* parent, bool setDefaults) : m_parent(parent)
{
    if (setDefaults)
        SetDefaults(*this);
}

DSIConnection::~DSIConnection() = default;

// Reads m_connectionSettings, which only the driver's Connect fills; before that, or without a
// "DSN" entry, the result is an empty string.
simba_wstring DSIConnection::GetDataSourceName()
{
    const Variant* dsn = GetOptionalSetting(simba_wstring("DSN"), m_connectionSettings);
    return dsn ? dsn->GetWStringValue() : simba_wstring();
}

const AttributeData* DSIConnection::GetProperty(DSIConnPropertyKey key) const
{
    const int k = static_cast<int>(key);
    // Slot 0 is never used. A key of 0 or below, or at or past DSI_CONN_PROPERTY_KEY_END, reads as
    // absent rather than indexing outside the array.
    if (k <= 0 || k >= DSI_CONN_PROPERTY_KEY_END)
        return nullptr;
    return m_properties[k].get();
}

void DSIConnection::SetProperty(DSIConnPropertyKey key, AttributeData* value)
{
    // Ownership is taken before the range check, so a rejected value is still deleted when BadKey
    // is thrown; the caller must not use `value` after the call in either case. Assigning to a
    // slot deletes its previous value.
    std::unique_ptr<AttributeData> owned(value);
    const int k = static_cast<int>(key);
    if (k <= 0 || k >= DSI_CONN_PROPERTY_KEY_END)
        throw BadKey(k);
    m_properties[k] = std::move(owned);
}

bool DSIConnection::IsSensitiveAttribute(const simba_wstring& key)
{
    return key.IsEqual(simba_wstring("PWD"), false) || key.IsEqual(simba_wstring("PASSWORD"), false);
}

bool DSIConnection::PromptDialog(DSIConnSettingResponseMap&, DSIConnSettingRequestMap&, void*, PromptType)
{
    return false;
}

void DSIConnection::UpdateConnectionSettings(const DSIConnSettingRequestMap&, DSIConnSettingResponseMap&) {}

void DSIConnection::ToNativeSQL(const simba_wstring& sqlIn, simba_wstring& sqlOut)
{
    sqlOut += sqlIn;
}

// The returned reference points into `settings` and stays valid only while that entry lives.
const Variant& DSIConnection::GetRequiredSetting(const simba_wstring& key, const DSIConnSettingRequestMap& settings)
{
    auto it = settings.find(key);
    if (it == settings.end())
        throw ErrorException(DIAG_INVALID_AUTH_SPEC, KIT_DSI_COMPONENT_ID, simba_wstring("DSIReqSettingNotFound"),
                             {key});
    return it->second;
}

const Variant* DSIConnection::GetOptionalSetting(const simba_wstring& key, const DSIConnSettingRequestMap& settings)
{
    auto it = settings.find(key);
    return it == settings.end() ? nullptr : &it->second;
}

namespace {

void Verify(const simba_wstring& key, const DSIConnSettingRequestMap& request, DSIConnSettingResponseMap& response,
            bool allowEmpty, SettingRequirement requirement)
{
    auto it = request.find(key);
    // A present key counts as missing only when empty values are disallowed and its text is empty.
    // For example, {"UID": ""} with allowEmpty false records UID. Insert replaces an earlier entry
    // of the same name, so verifying one key twice keeps the later requirement.
    const bool missing = it == request.end() || (!allowEmpty && it->second.GetStringValue().empty());
    if (missing)
        response.Insert(new ConnectionSetting(key, requirement, allowEmpty));
}

} // namespace

void DSIConnection::VerifyRequiredSetting(const simba_wstring& key, const DSIConnSettingRequestMap& requestSettings,
                                          DSIConnSettingResponseMap& responseSettings, bool allowEmpty)
{
    Verify(key, requestSettings, responseSettings, allowEmpty, SETTING_REQUIRED);
}

void DSIConnection::VerifyOptionalSetting(const simba_wstring& key, const DSIConnSettingRequestMap& requestSettings,
                                          DSIConnSettingResponseMap& responseSettings, bool allowEmpty)
{
    Verify(key, requestSettings, responseSettings, allowEmpty, SETTING_OPTIONAL);
}

} // namespace DSI
} // namespace Simba
