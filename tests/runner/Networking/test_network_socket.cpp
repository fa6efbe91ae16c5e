// The socket layer on its own: name resolution, error texts, the bind
// retry and the hex dump.

#include "network_game.h"

namespace {

using SocketLayer = NetworkGame;

// Global because the resolver is a plain function and cannot capture a counter; the test that uses
// it sets it to 0 first.
int g_lookups = 0;

// Stands in for real name resolution, so the test needs no network. It knows a single name and
// fails for the rest with a status the test can look for. Failed look-ups are counted too.
bool CountingResolver(const char* host, SocketAddressV4* address, int* status)
{
    ++g_lookups;
    if (strcmp(host, "peer.example") == 0) {
        *address = SocketAddressV4{{192, 0, 2, 7}, 0};
        return true;
    }
    *status = SOCKET_ERR_SERVICE_NOT_FOUND;
    return false;
}

TEST_F(SocketLayer, ResolveReadsLocalhostAndDottedTextWithoutALookUp)
{
    g_lookups = 0;
    PlatformSocket_SetResolver(CountingResolver);
    struct Case {
        const char* host;
        const char* text;  // null: does not resolve
        // The running total after this row, not the row's own count, so the rows depend on their
        // order.
        int lookups;
    };
    const Case cases[] = {
        {"localhost", "127.0.0.1", 0},
        {"127.0.0.1", "127.0.0.1", 0},
        {"10.20.30.40", "10.20.30.40", 0},
        {"peer.example", "192.0.2.7", 1},
        {"nowhere.example", nullptr, 2},
        {"LOCALHOST", nullptr, 3},  // only the exact text is replaced
    };
    for (const Case& c : cases) {
        char* text = kqSocket::ResolveText(c.host);
        // A null result is replaced by a marker, since a std::string cannot be built from null.
        EXPECT_EQ(text ? std::string(text) : "<none>", c.text ? c.text : "<none>") << c.host;
        // The caller owns the returned text and frees it.
        MEM_FREE(text);
        EXPECT_EQ(g_lookups, c.lookups) << c.host;
    }
    // The status the resolver set for the last failing name ends up as the layer's last result.
    EXPECT_EQ(Network_Layer().lastResult, SOCKET_ERR_SERVICE_NOT_FOUND);

    // An unresolvable host: no connect, no handle; no datagram.
    kqSocket tcp(NETWORK_TCP);
    EXPECT_EQ(tcp.Connect("nowhere.example", 80), -1);
    EXPECT_EQ(tcp.handle, -1);
    kqSocket udp(NETWORK_UDP);
    // With a handle in place, the failure of SendTo comes from the name and not from a missing
    // descriptor.
    ASSERT_EQ(udp.CreateHandle(), 0);
    EXPECT_EQ(udp.SendTo("nowhere.example", 80, "x", 1), -1);
}

TEST_F(SocketLayer, ErrorTextsKeepTheirWords)
{
    const std::pair<int, const char*> rows[] = {
        {10004, "Error (WSAEINTR): interrupted system call\n"},
        {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
        {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
        {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
        {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
        {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
    };
    // Compared byte for byte, the closing newline included.
    for (const auto& [code, line] : rows) EXPECT_STREQ(Network_ErrorLine(code), line) << code;
    // Codes without a row print nothing.
    for (int code : {10050, 10003, 10109, 0, 20000 + EIO}) {
        kqSocket::ErrorText(code);
        EXPECT_EQ(Network_ErrorLine(code), nullptr) << code;
    }
    // Covers the ErrorText calls in the loop above: none of them may have written to the log.
    EXPECT_EQ(LogText(), "");
    // errno values land on the codes behind the texts.
    EXPECT_EQ(PlatformSocket_MapErrno(ECONNREFUSED), SOCKET_ERR_REFUSED);
    EXPECT_EQ(PlatformSocket_MapErrno(EINPROGRESS), SOCKET_ERR_INPROGRESS);
    EXPECT_EQ(PlatformSocket_MapErrno(EAGAIN), SOCKET_ERR_WOULDBLOCK);
    EXPECT_EQ(PlatformSocket_MapErrno(EMFILE), 10024);
}

TEST_F(SocketLayer, BindingAPortHeldByAClosedConnectionSucceedsOnTheRetry)
{
    // A connection whose accepting side closed first leaves that side's
    // port in TIME_WAIT.
    int port = 0;
    {
        kqServer server(true);
        // Port 0 lets the system choose a free port, which is then read back from the main socket.
        ASSERT_EQ(server.Open(NETWORK_TCP, 0, 4, false), 0);
        port = server.mainSocket->port;
        TcpPeer peer(port);
        const int accepted = accept(server.mainSocket->handle, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        // The side that closes first is the one that keeps the port in TIME_WAIT, so this must
        // come before the peer closes at the end of the block.
        close(accepted);
        // Waits until the close has reached the peer, which fixes the order of the two closes.
        EXPECT_TRUE(peer.SeesClose());
    }
    kqSocket again(NETWORK_TCP);
    ASSERT_EQ(again.CreateHandle(), 0);
    SocketAddressV4 any;
    any.port = static_cast<uint16_t>(port);
    EXPECT_EQ(again.Bind(any), 0);
    // The message shows that the first bind really was refused; without it the test would pass
    // without ever taking the retry.
    EXPECT_TRUE(Logged("): Can't bind port\nSetting SO_REUSEADDR and retrying...")) << LogText();
    EXPECT_FALSE(Logged("even with SO_REUSEADDR"));
}

TEST_F(SocketLayer, HexDumpRows)
{
    // The digits are a separate string because a hex escape takes in every hex digit after it, so
    // "\xff0123" would be read as one escape. The 11 + 2 + 10 = 23 bytes give one full row of 16
    // and a short one of 7.
    const std::string bytes = "Hello, net!\x01\xff" + std::string("0123456789");
    Network_HexDump(log, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    // Letters and digits appear as themselves; the comma, space, exclamation mark and the two
    // bytes after it appear as dots. The short row is not padded before its tab.
    EXPECT_EQ(LogText(),
              "00000000 ::  48 65 6c 6c 6f 2c 20 6e 65 74 21 01 ff 30 31 32\t H e l l o . . n e t . . . 0 1 2\n"
              "00000010 ::  33 34 35 36 37 38 39\t 3 4 5 6 7 8 9\n");
}

}  // namespace
