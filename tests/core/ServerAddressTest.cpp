// A server's address as typed on a command line or in a settings file.
#include <gtest/gtest.h>

#include "core/Context.h"

TEST(ServerAddress, ParsesHostAndPortOrRefuses) {
    const struct {
        const char* in;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"localhost:5000", true, "localhost", 5000},
        {" 10.0.0.7:1 ", true, "10.0.0.7", 1},
        {"[::1]:65535", true, "::1", 65535},
        {"::1:5000", true, "::1", 5000},  // the last colon ends the host
        {"localhost", false, "", 0},
        {":5000", false, "", 0},
        {"[]:5000", false, "", 0},
        {"h:0", false, "", 0},
        {"h:65536", false, "", 0},
        {"h:-1", false, "", 0},
        {"h:50x", false, "", 0},
        {"h:", false, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        QString host = QStringLiteral("kept");
        int port = 7;
        ASSERT_EQ(ParseServerAddress(QString::fromUtf8(c.in), host, port), c.ok);
        // a refused text leaves the caller's values alone
        EXPECT_EQ(host, c.ok ? QString::fromUtf8(c.host) : QStringLiteral("kept"));
        EXPECT_EQ(port, c.ok ? c.port : 7);
    }
}
