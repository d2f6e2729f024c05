// Kerberos security check over GSS-API. This build does not carry the
// GSS-API flow yet: a Kerberos login is refused with a record saying so, and
// login() reports the failure.
#include "drdalib/dconnection.h"

namespace drda {

bool DRDA_Interface::flowKerberosConnect(std::string serviceName)
{
    DRDA_LOG_DEBUG(__logger, "Kerberos login (service principal \"%s\") is not available in this build",
                   serviceName.c_str());
    recordError(SQLSTATE_AUTH_FAILED, "Kerberos login is not available in this build");
    return false;
}

} // namespace drda
