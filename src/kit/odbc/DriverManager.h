// The driver manager that loaded the library, learnt at run time, and what
// follows from it: the form of the application's wide text (UTF-16 under
// unixODBC, 4-byte wchar_t under iODBC) and the installer library whose
// SQLGetPrivateProfileString reads odbc.ini and odbcinst.ini. The library
// links neither manager; the same library serves both.
#pragma once

#include <string>

namespace Simba {
namespace ODBC {

enum class DriverManagerKind { Unknown, UnixOdbc, IOdbc };

// Called by SQLAllocHandle for an environment with the address
// the call came from: the driver manager's code, or an application that calls
// the library directly. The first call that identifies a manager settles the
// kind for the process and sets the wide form (AppWideUnit).
void NoteDriverManager(const void* callerAddress);

// For a manager built into the application (iODBC linked statically, as in
// iodbctest), whose code the library cannot name: judges by the first wide
// text argument when no manager is known yet. A UCS-4 string of text has a
// zero second 16-bit unit, which as UTF-16 would end a one-character string
// or sit inside a counted one; such a string makes the form UCS-4.
void NoteWideArgument(const void* text, long length);

// iODBC's own attributes (the application name, the wide-form question) tell
// that iODBC loaded the library, where no manager is known yet.
void NoteIodbcAttribute();

DriverManagerKind LoadingDriverManager();

// SQLGetPrivateProfileString of the loading manager's installer library
// (unixODBC's libodbcinst, iODBC's libiodbcinst); with no manager known,
// whichever of them can be loaded. Null when none can.
using ProfileStringFunction = int (*)(const char* section, const char* key, const char* defaultValue,
                                      char* buffer, int bufferSize, const char* file);
ProfileStringFunction InstallerProfileString();

} // namespace ODBC
} // namespace Simba
