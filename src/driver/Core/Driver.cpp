/*
 * Builds the process's driver object. The constructor opens the driver's file log, registers the
 * built-in message texts under the driver's error component, sets the vendor name, declares the
 * driver properties and then writes a version header to the log. CreateEnvironment hands out
 * environments whose parent is this driver, and GetDriverLog returns the log the constructor
 * opened.
 */
#include "driver/Core/Driver.h"

#include "driver/Core/Environment.h"
#include "driver/Core/SettingKeys.h"
#include "driver/Core/TraceEntrance.h"
#include "kit/support/AttributeData.h"
#include "kit/support/DriverVersion.h"
#include "kit/support/MessageSource.h"

using namespace Simba::DSI;
using namespace Simba::Support;

namespace Tavlor {

// The driver's message texts, built into the library from messages/TavlorMessages.xml.
extern const char kTavlorMessagesText[];

Driver::Driver() : m_driverlog(new DSIFileLogger("tavlor_driver.log"))
{
    // The texts are registered under the name "TavlorMessages" first, so the next line can bind
    // that same name to TAVLOR_ERROR.
    RegisterBuiltInMessages("TavlorMessages", kTavlorMessagesText);
    GetMessageSource()->RegisterMessages(simba_wstring(L"TavlorMessages"), TAVLOR_ERROR);
    GetMessageSource()->SetVendorName(simba_wstring(L"Corvane"));
    // The properties are declared before the constructor returns, so they are in place before any
    // environment exists.
    SetDriverPropertyValues();
    m_driverlog->LogHeader(std::string("Tavlor ODBC driver version ") + DriverVersion() + " (" + DriverVersionOdbc() +
                           ")");
}

Driver::~Driver()
{
    // The log stays valid for as long as anything in the process may write to it.
}

IEnvironment* Driver::CreateEnvironment()
{
    TAVLOR_LOG_ENTRANCE(m_driverlog, "Driver", "CreateEnvironment");
    return new Environment(this);
}

ILogger* Driver::GetDriverLog()
{
    return m_driverlog;
}

void Driver::SetDriverPropertyValues()
{
    SetProperty(DSI_DRIVER_DRIVER_NAME, AttributeData::MakeNewWStringAttributeData(simba_wstring(L"Tavlor")));
    SetProperty(DSI_DRIVER_STRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(ENC_UTF8));
    SetProperty(DSI_DRIVER_WIDE_STRING_DATA_ENCODING, AttributeData::MakeNewInt16AttributeData(ENC_UTF16_LE));
    // Set to 1 so that the text reaching DataEngine::Prepare is the output of
    // Connection::ToNativeSQL, which TakeNativeStatements can match without reading it again.
    SetProperty(DSI_DRIVER_NATIVE_SQL_BEFORE_PREPARE, AttributeData::MakeNewInt32AttributeData(1));
    SetProperty(DSI_FILTER_METADATA_SOURCE, AttributeData::MakeNewUInt32AttributeData(0));
}

} // namespace Tavlor
