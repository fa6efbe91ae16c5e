/*
 * Checks the socket layer without any network traffic: parsing of dotted addresses, the limit on
 * open files, and the error code kept after a failed call. The last test also takes one fresh
 * socket through create, poll and close.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "Socket/Platform_Socket.h"

namespace {

TEST(PlatformSocket, DottedTextIsFourDecimalNumbersOnly)
{
    struct Case {
        const char* text;
        bool dotted;
        SocketAddressV4 address;
    };
    const Case cases[] = {
        {"127.0.0.1", true, {{127, 0, 0, 1}, 0}},
        {"255.255.255.255", true, {{255, 255, 255, 255}, 0}},
        {"1.2.3", false, {}},
        {"1.2.3.256", false, {}},
        {"localhost", false, {}},
        {"", false, {}},
        {nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SocketAddressV4 address;
        EXPECT_EQ(PlatformSocket_ParseDotted(c.text, &address), c.dotted) << (c.text ? c.text : "null");
        // For refused text only the result counts; the octets are not compared.
        if (!c.dotted) continue;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(address.octet[i], c.address.octet[i]) << c.text;
    }
}

TEST(PlatformSocket, TheOpenFileLimitMakesRoomForAFullTable)
{
    EXPECT_TRUE(PlatformSocket_RaiseOpenFileLimit(2048));
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    // rlim_cur is the soft limit, the one the system enforces.
    EXPECT_GE(limit.rlim_cur, 2048u);
}

TEST(PlatformSocket, FailuresRecordTheirCode)
{
    EXPECT_EQ(PlatformSocket_Send(-1, "x", 1), -1);
    // The code uses the Winsock numbering, where a bad descriptor is 10009, not the errno value.
    EXPECT_EQ(PlatformSocket_LastError(), 10009);  // EBADF
    const int fd = PlatformSocket_Create(true);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(PlatformSocket_BytesAvailable(fd), 0);
    SocketPollEntry entry;
    entry.fd = fd;
    entry.wantRead = true;
    // Nothing has arrived on the new socket, so no entry is ready.
    EXPECT_EQ(PlatformSocket_Poll(&entry, 1, 0), 0);
    EXPECT_FALSE(entry.readable);
    EXPECT_EQ(PlatformSocket_Close(fd), 0);
}

}  // namespace
