// A Kerberos login against Derby, which has no Kerberos mechanism: the
// server's refusal in its ACCSEC reply ends the login before any GSS-API call.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drdalib/dconnection.h"
#include "drdalib/dkerberos.h"
#include "support/LiveServer.h"
#include "support/RecordingLogger.h"

TEST(DerbyKerberos, RefusedBeforeAnyGssApiCall)
{
    TAVLOR_LIVE_SERVER(srv);
    tavlor_test::RecordingLogger log;
    drda::DRDA_Interface di(&log);
    drda::net::SSL_Config cfg;
    ASSERT_TRUE(di.connect(srv.hostAndPort(srv.port).c_str(), cfg));
    EXPECT_FALSE(di.login("", "", true, "", false));
    di.disconnect();

    // The flow would have loaded the library first.
    EXPECT_FALSE(di.gssLoaded());
    EXPECT_TRUE(di.gssApi().loadedName.empty());
    std::string state;
    std::vector<std::string> tokens;
    di.getLastError(state, tokens);
    EXPECT_EQ(state, "08004");
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_NE(tokens[0].find("refused security mechanism 11"), std::string::npos) << tokens[0];
    EXPECT_NE(log.text().find("refused security mechanism 11"), std::string::npos);
}
