// Servers and the connect handshake: greeting, answer and confirmation,
// refusals, disconnects, and connects that block or go on in later steps.

#include "network_game.h"

namespace {

// Plain peers and the runner's own sockets connect to servers in the same process, and the tests
// check which events, log lines and slots result. Serve opens a server on a port the system picks,
// and Arrive needs that port to bring in a peer. On a raw server, acceptance raises the connect
// event; otherwise the peer gets a greeting of 18 bytes, must send the right answer of 16, and
// receives a confirmation of 12. The later tests cover connects that block, fail or finish in a
// later step, and handlers that destroy or open sockets while the server is being polled.
struct Handshake : NetworkGame {
    int port = 0;
    int32_t server = -1;

    void Serve(bool raw, int32_t maximum = 8)
    {
        server = Network_CreateServer(NETWORK_TCP, 0, maximum, raw);
        ASSERT_GE(server, 0) << LogText();
        port = ServerPort(server);
    }
    // Connects the peer and steps until the server accepted it.
    void Arrive(TcpPeer& peer)
    {
        // The kernel completes this connect from the listener's queue, before the server has
        // accepted anything.
        ASSERT_TRUE(peer.Connect(port));
        // The count changes when the server accepts, which happens in a step, so this value still
        // excludes the peer. Comparing with it lets Arrive be used for several peers in turn.
        const int32_t before = Network_Slot(server)->server->clientCount;
        ASSERT_TRUE(StepUntil([&] { return Network_Slot(server)->server->clientCount > before; }));
    }
};

TEST_F(Handshake, ARawServerRaisesTheConnectEventOnAccept)
{
    Serve(true);
    TcpPeer peer;
    Arrive(peer);
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT}));
    const NetEvent& e = events[0];
    EXPECT_EQ(e.Id(), server);
    EXPECT_TRUE(Network_SlotLive(e.Socket()));
    EXPECT_TRUE(Network_Slot(e.Socket())->serverClient);
    EXPECT_EQ(e.map.Text("ip"), "127.0.0.1");
    EXPECT_EQ(e.map.Real("port"), port);
    EXPECT_TRUE(Logged("Client(" + std::to_string(e.Socket()) + ") Connected: 127.0.0.1\n"));
}

TEST_F(Handshake, AHandshakeServerConnectsOnlyAfterTheRightAnswer)
{
    Serve(false);
    TcpPeer peer;
    Arrive(peer);
    EXPECT_EQ(peer.Receive(18), Greeting());
    // The server has accepted and greeted the peer, but the script hears nothing before the answer
    // is checked.
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(peer.Send(Answer()));
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT}));
    EXPECT_EQ(peer.Receive(12), Confirmation());
    // Connected: data now arrives, and leaving raises the disconnect event.
    ASSERT_TRUE(peer.Send(Framed("after the handshake")));
    ASSERT_TRUE(StepUntilEvents(2));
    EXPECT_EQ(events[1].data, "after the handshake");
    // The slot is noted now because it is free again after the disconnect.
    const int32_t client = events[0].Socket();
    peer.Close();
    ASSERT_TRUE(StepUntilEvents(3));
    EXPECT_EQ(events[2].Type(), NETWORK_EVENT_DISCONNECT);
    EXPECT_EQ(events[2].Socket(), client);
    EXPECT_EQ(events[2].map.Real("port"), port);
    EXPECT_FALSE(Network_SlotLive(client));
    EXPECT_EQ(Network_Slot(server)->server->clientCount, 0);
}

TEST_F(Handshake, AWrongAnswerEndsTheClientWithoutAnEvent)
{
    Serve(false);
    TcpPeer peer;
    Arrive(peer);
    peer.Receive(18);
    // Sixteen bytes are as long as the right answer, so the contents are what fails here, not the
    // length.
    ASSERT_TRUE(peer.Send(std::string(16, 'w')));
    ASSERT_TRUE(StepUntil([&] { return Logged("ERROR: login failed\n"); }));
    EXPECT_TRUE(peer.SeesClose());
    // One more step would bring out an event that was merely late.
    Network_Process();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(LiveSlots(), 1);  // only the server
    EXPECT_EQ(Network_Slot(server)->server->clientCount, 0);
}

TEST_F(Handshake, LeavingBeforeTheAnswerRaisesNoDisconnect)
{
    Serve(false);
    TcpPeer peer;
    Arrive(peer);
    peer.Close();
    ASSERT_TRUE(StepUntil([&] { return Logged("Disconnected"); }));
    // The script was not told of a connect, so it must not be told of a disconnect.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(LiveSlots(), 1);
}

TEST_F(Handshake, AFullServerSaysByeAndKeepsItsCount)
{
    Serve(true, 1);
    TcpPeer first;
    Arrive(first);
    TcpPeer second;
    // Arrive would not do here: it waits for the count to rise, and a refused client is not
    // counted.
    ASSERT_TRUE(second.Connect(port));
    ASSERT_TRUE(StepUntil([&] { return Logged("Client Refused: 127.0.0.1\n"); }));
    EXPECT_EQ(second.Receive(6), "ZR:BYE");
    EXPECT_TRUE(second.SeesClose());
    EXPECT_EQ(Network_Slot(server)->server->clientCount, 1);
    EXPECT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT}));
}

TEST_F(Handshake, ABlockingHandshakeWithAServerOfThisRunnerSucceeds)
{
    Serve(false);
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    // The server answers while the connect waits for it.
    EXPECT_EQ(Network_Connect(socket, "localhost", port, true), 0) << LogText();
    EXPECT_TRUE(Logged("Socket Connected.\n"));
    // No step was made by the test, so this event was raised from within the call to
    // Network_Connect.
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT}));
    EXPECT_EQ(Network_Slot(socket)->socket->address, std::string("127.0.0.1"));
    // Packets go both ways.
    const int32_t client = events[0].Socket();
    events.clear();
    EXPECT_EQ(Network_SendPacket(socket, BufferOf("to server"), 9), 21);
    EXPECT_EQ(Network_SendPacket(client, BufferOf("to client"), 9), 21);
    ASSERT_TRUE(StepUntilEvents(2));
    // The order of the two deliveries is not fixed, so each text is picked by the socket that
    // received it.
    EXPECT_EQ(events[0].Id() == client ? events[0].data : events[1].data, "to server");
    EXPECT_EQ(events[0].Id() == socket ? events[0].data : events[1].data, "to client");
}

TEST_F(Handshake, ABlockingHandshakeAgainstASilentServerFailsAfterFiveSeconds)
{
    // A listener that never greets.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    // The kernel completes connections to a listening socket even if nobody accepts them, so the
    // connect itself succeeds and the missing greeting is what fails.
    listen(listener, 4);
    socklen_t length = sizeof in;
    getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length);
    // Five seconds pass after about 250 readings of the clock, so the test does not have to wait
    // them out.
    FakeClock::Install(20000);  // every reading of the clock is 20 ms later
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    const int64_t start = FakeClock::Now();
    EXPECT_EQ(Network_Connect(socket, "127.0.0.1", ntohs(in.sin_port), true), -1);
    const int64_t waited = FakeClock::Now() - start;
    EXPECT_GE(waited, 5000000);
    // The clock counts microseconds. The margin of 200000 leaves room for ten readings beyond the
    // limit.
    EXPECT_LT(waited, 5200000);
    EXPECT_EQ(HandleOf(socket), -1);
    close(listener);
}

TEST_F(Handshake, ABlockingConnectToNothingFailsAndTheSocketCanTryAgain)
{
    const int nothing = FreePort();
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    EXPECT_EQ(Network_Connect(socket, "127.0.0.1", nothing, false), -1);
    // The system's error is logged under its Windows name on this platform too.
    EXPECT_TRUE(Logged("Error (WSAECONNREFUSED): Connection refused.\n"));
    EXPECT_EQ(HandleOf(socket), -1);
    Serve(true);
    // The failed connect closed the handle but left the slot usable, so the same socket can
    // connect again.
    EXPECT_EQ(Network_Connect(socket, "127.0.0.1", port, false), 0);
    EXPECT_GE(HandleOf(socket), 0);
}

TEST_F(Handshake, NonBlockingConnectsFinishInALaterStep)
{
    Serve(false);
    Network_Layer().nonBlockingConnect = true;
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    // Zero means only that the connect has begun; success or failure comes later as an event.
    EXPECT_EQ(Network_Connect(socket, "127.0.0.1", port, true), 0);
    EXPECT_TRUE(events.empty());
    ASSERT_TRUE(StepUntil([&] {
        for (const NetEvent& e : events)
            if (e.Type() == NETWORK_EVENT_CONNECT_RESULT) return true;
        return false;
    }));
    // The server's connect, then the client's result.
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT, NETWORK_EVENT_CONNECT_RESULT}));
    EXPECT_EQ(events[1].Id(), socket);
    EXPECT_EQ(events[1].Socket(), socket);
    EXPECT_EQ(events[1].map.Real("succeeded"), 1);
    EXPECT_EQ(events[1].map.Real("port"), port);

    // A raw connect to a port where nothing listens fails in a later step.
    events.clear();
    const int32_t lost = Network_CreateSocket(NETWORK_TCP);
    // Even a connect that is bound to fail returns 0 here, and the refusal is told by the event's
    // "succeeded".
    EXPECT_EQ(Network_Connect(lost, "127.0.0.1", FreePort(), false), 0);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Type(), NETWORK_EVENT_CONNECT_RESULT);
    EXPECT_EQ(events[0].map.Real("succeeded"), 0);
}

TEST_F(Handshake, ANonBlockingConnectThatNeverCompletesTimesOut)
{
    // A listener whose queue is full: later connects stay pending.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in in = Loopback(0);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
    listen(listener, 0);
    socklen_t length = sizeof in;
    getsockname(listener, reinterpret_cast<sockaddr*>(&in), &length);
    const int port = ntohs(in.sin_port);
    std::vector<int> fillers;
    // The fillers take up the short queue. They do not block, since some of these connects may
    // themselves stay pending.
    for (int i = 0; i < 4; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in to = Loopback(port);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        fillers.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    FakeClock::Install();
    Network_Layer().nonBlockingConnect = true;
    Network_Layer().connectTimeoutMs = 2000;
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    ASSERT_EQ(Network_Connect(socket, "127.0.0.1", port, false), 0);
    Network_Process();
    // An event this early means that the connect did not stay pending, so there is no timeout to
    // test. The descriptors are closed here because the skip leaves the function.
    if (!events.empty()) {
        for (int fd : fillers) close(fd);
        close(listener);
        GTEST_SKIP() << "the kernel completed a connect to a full queue";
    }
    // The limit is 2000 ms: at 1.9 seconds nothing may happen, and 0.2 more brings the total to
    // 2.1, past the limit.
    FakeClock::Advance(1.9);
    Network_Process();
    EXPECT_TRUE(events.empty());
    FakeClock::Advance(0.2);
    Network_Process();
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT_RESULT}));
    EXPECT_EQ(events[0].map.Real("succeeded"), 0);
    EXPECT_EQ(HandleOf(socket), -1);
    for (int fd : fillers) close(fd);
    close(listener);
}

TEST_F(Handshake, AHandlerThatDestroysItsOwnSocketOrServerEndsItsDelivery)
{
    Serve(true);
    TcpPeer peer;
    Arrive(peer);
    const int32_t client = events[0].Socket();
    events.clear();
    onEvent = [&](const NetEvent& e) {
        if (e.Type() == NETWORK_EVENT_DATA && e.data == "destroy") Network_DestroySocket(client);
    };
    const std::string bytes = Framed("destroy") + Framed("never");
    ASSERT_TRUE(peer.Send(bytes));
    // Both packets must be waiting before the step, so that "never" is already there when the
    // handler destroys the socket in the middle of the delivery.
    ASSERT_TRUE(WaitBytes(HandleOf(client), static_cast<int>(bytes.size())));
    Network_Process();
    // The slot closed at once and was freed after its poll; "never" was
    // not delivered.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(Network_SlotLive(client));
    EXPECT_EQ(Network_Slot(client)->inUse, false);
    EXPECT_TRUE(peer.SeesClose());

    // A server destroyed by its own connect event.
    events.clear();
    onEvent = [&](const NetEvent& e) {
        if (e.Type() == NETWORK_EVENT_CONNECT) Network_DestroySocket(server);
    };
    TcpPeer late;
    ASSERT_TRUE(late.Connect(port));
    ASSERT_TRUE(StepUntilEvents(1));
    // Another step runs with the server gone, which would fail if the poll still relied on it.
    Network_Process();
    EXPECT_FALSE(Network_SlotLive(server));
    // Its client stays, an ordinary socket now.
    EXPECT_TRUE(Network_SlotLive(events[0].Socket()));
    EXPECT_FALSE(Network_Slot(events[0].Socket())->serverClient);
}

TEST_F(Handshake, AConnectEventMayConnectToItsOwnServer)
{
    Serve(false);
    TcpPeer first;
    TcpPeer second;
    Arrive(first);
    Arrive(second);
    first.Receive(18);
    second.Receive(18);
    int32_t socket = -1;
    int connected = -99;
    onEvent = [&](const NetEvent& e) {
        // The connect below raises a connect event of its own while this handler is still running.
        // As the socket is stored before connecting, that inner call returns here and does not
        // connect again without end.
        if (e.Type() != NETWORK_EVENT_CONNECT || socket >= 0) return;
        // The server is polled again from inside its own poll, which goes
        // on with the second client afterwards.
        socket = Network_CreateSocket(NETWORK_TCP);
        connected = Network_Connect(socket, "127.0.0.1", port, true);
    };
    ASSERT_TRUE(first.Send(Answer()));
    ASSERT_TRUE(second.Send(Answer()));
    // Both answers have to be waiting, 16 bytes each, so that one step deals with both clients and
    // the connect from the handler falls between them.
    for (int32_t slot = 0; slot < kNetworkSlots; ++slot) {
        if (!Network_SlotLive(slot) || !Network_Slot(slot)->serverClient) continue;
        ASSERT_TRUE(WaitBytes(HandleOf(slot), 16));
    }
    Network_Process();
    EXPECT_EQ(connected, 0);
    // The extra steps would bring out an event raised twice or too late.
    for (int i = 0; i < 5; ++i) Network_Process();
    EXPECT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_CONNECT, NETWORK_EVENT_CONNECT, NETWORK_EVENT_CONNECT}));
    // The two peers and the runner's own socket make three.
    EXPECT_EQ(Network_Slot(server)->server->clientCount, 3);
    EXPECT_EQ(first.Receive(12), Confirmation());
    EXPECT_EQ(second.Receive(12), Confirmation());
}

TEST_F(Handshake, ADestroyedServersClientsAreReadAsOrdinarySockets)
{
    Serve(true);
    TcpPeer peer;
    Arrive(peer);
    const int32_t client = events[0].Socket();
    events.clear();
    Network_DestroySocket(server);
    EXPECT_FALSE(Network_SlotLive(server));
    ASSERT_TRUE(Network_SlotLive(client));
    // With its server gone, the client loses the mark that left its reading to that server, and
    // the next step reads it directly.
    EXPECT_FALSE(Network_Slot(client)->serverClient);
    ASSERT_TRUE(peer.Send(Framed("still here")));
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Id(), client);
    EXPECT_EQ(events[0].data, "still here");
}

}  // namespace
