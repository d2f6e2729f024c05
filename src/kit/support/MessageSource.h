// The kit's message source: message texts by (component, key), read from
// XML message files, with %1, %2, ... replaced by the message parameters.
//
// A component's file is registered by name (RegisterMessages("TavlorMessages",
// 101)). The name gets ".xml" unless it has it; a relative name is looked up
// in the ErrorMessagesPath setting's folder, then beside the driver library.
// Files are read lazily, once, on the first lookup for their component.
// A library may carry the text of a file itself (RegisterBuiltInMessages):
// the file found on disk is read first, and the built-in text supplies every
// key the disk file lacks, so a library copied alone still shows its texts.
//
// File format (UTF-8):
//   <?xml version="1.0" encoding="UTF-8"?>
//   <Messages>
//     <Message Key="UnableToEstConn">Unable to establish a connection with data source. Missing settings: %1.</Message>
//   </Messages>
//
// A key that no registered file holds gives readable fallback text. A key
// with blanks is a literal text: it is shown trimmed, with its parameters in
// parentheses. Any other key is a message id (a server error's): it is shown
// as "Message <id>", with the SQLSTATE when known and its arguments quoted;
// a last parameter equal to the key (the server repeats its message id as the
// last token) is not shown twice.
#pragma once

#include "kit/support/TypeDefs.h"
#include "kit/support/simba_wstring.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Simba {
namespace Support {

// The kit's own message components. Their keys live in "KitMessages".
const simba_int32 KIT_SUPPORT_COMPONENT_ID = 1; // support types (Variant conversions, ...)
const simba_int32 KIT_DSI_COMPONENT_ID = 2;     // DSI bases (settings, BadColumnException, ...)
const simba_int32 KIT_ODBC_COMPONENT_ID = 3;    // the ODBC layer (handles, attributes, ...)

// Makes `xmlText` (the content of a message file, which must outlive the
// process's use of it: a string literal) the built-in text of the file
// registered as `fileName` ("TavlorMessages" or "TavlorMessages.xml").
void RegisterBuiltInMessages(const std::string& fileName, const char* xmlText);

class IMessageSource {
public:
    virtual ~IMessageSource() = default;

    virtual void RegisterMessages(const simba_wstring& fileName, simba_int32 componentId) = 0;
    virtual void SetVendorName(const simba_wstring& vendorName) = 0;
    virtual simba_wstring GetVendorName() const = 0;

    // The text of `key` for `componentId` with its parameters filled in; the
    // fallback text when no registered file holds the key. Never throws.
    virtual simba_wstring LoadMessage(simba_int32 componentId, const simba_wstring& key,
                                      const std::vector<simba_wstring>& params = std::vector<simba_wstring>()) const = 0;

    // The text of `key` with its parameters filled in, when a registered file
    // or built-in text holds the key; false otherwise. Never throws.
    virtual bool FindMessage(simba_int32 componentId, const simba_wstring& key,
                             const std::vector<simba_wstring>& params, simba_wstring& out) const = 0;
};

class MessageSource : public IMessageSource {
public:
    // Registers the kit's own file "KitMessages" for the three kit components.
    MessageSource();
    ~MessageSource() override;

    void RegisterMessages(const simba_wstring& fileName, simba_int32 componentId) override;
    void SetVendorName(const simba_wstring& vendorName) override;
    simba_wstring GetVendorName() const override;
    simba_wstring LoadMessage(simba_int32 componentId, const simba_wstring& key,
                              const std::vector<simba_wstring>& params = std::vector<simba_wstring>()) const override;
    bool FindMessage(simba_int32 componentId, const simba_wstring& key, const std::vector<simba_wstring>& params,
                     simba_wstring& out) const override;

    // Fills %1..%n of `text` with `params` (1-based; "%%" is one '%'; a
    // reference without a parameter stays as written).
    static simba_wstring FillParameters(const simba_wstring& text, const std::vector<simba_wstring>& params);
    // The text shown for a key without a message; `sqlState` may be empty.
    static simba_wstring FallbackText(const simba_wstring& key, const std::vector<simba_wstring>& params,
                                      const std::string& sqlState = std::string());

    // Parses one message file; false when it cannot be read or is not
    // well-formed (then `out` holds nothing of it).
    static bool ParseMessageFile(const std::string& path, std::map<std::u16string, std::u16string>& out);
    // The same for the content of a message file held in memory.
    static bool ParseMessageText(const char* text, size_t length, std::map<std::u16string, std::u16string>& out);
    // Where a registered file name is read from; empty when not found.
    static std::string ResolveMessageFile(const std::string& fileName);

private:
    struct File;
    mutable std::mutex m_lock;
    simba_wstring m_vendor;
    std::vector<std::unique_ptr<File>> m_files;      // in registration order
    std::multimap<simba_int32, File*> m_byComponent; // component -> its files, registration order
};

} // namespace Support
} // namespace Simba
