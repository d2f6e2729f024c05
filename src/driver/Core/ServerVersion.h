// The server's release level, as SQLGetInfo(SQL_DBMS_VER) reports it.
#pragma once

#include <string>

namespace Tavlor {

// The release level the server sends in its reply to EXCSAT (SRVRLSLV) in
// ODBC's "##.##.####" form: "CSS10140/10.14.2.0 - (1828579)" gives
// "10.14.0002" (the version after the '/'); a bare product id "CSS10140"
// gives "10.14.0000" (two digits of version, two of release, the rest the
// modification). Empty when the text holds neither.
std::string OdbcDbmsVersion(const std::string& releaseLevel);

} // namespace Tavlor
