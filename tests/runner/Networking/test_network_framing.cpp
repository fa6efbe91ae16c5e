// Packet framing over loopback: stream reassembly across steps, unframed
// data, datagrams, and what hostile peers can and cannot make the runner do.

#include <random>
#include <thread>

#include "network_game.h"

namespace {

// Peers on loopback send chosen bytes, the test steps the runner, and the events that come out are
// compared with what was sent. Most stream tests begin with Connect, which sets the server, its
// port and the slot of the peer; SendAndStep uses that slot and must come after it. Data then
// picks the payloads out of the recorded events, which a test clears between cases. Other tests
// build their own sockets for datagrams, for a client that the runner itself connects and for the
// debugger's server.
struct Framing : NetworkGame {
    int port = 0;
    int32_t server = -1;
    int32_t client = -1;  // the server's slot of the peer
    TcpPeer peer;

    // A raw TCP server with one connected peer.
    void Connect()
    {
        // A raw server raises its connect event on accept, so no greeting bytes get in the way of
        // the packets under test.
        server = Network_CreateServer(NETWORK_TCP, 0, 8, true);
        ASSERT_GE(server, 0) << LogText();
        port = ServerPort(server);
        ASSERT_TRUE(peer.Connect(port));
        ASSERT_TRUE(StepUntilEvents(1));
        ASSERT_EQ(events[0].Type(), NETWORK_EVENT_CONNECT);
        client = events[0].Socket();
        // Without the connect event, events[0] in a test is the first thing its own bytes caused.
        events.clear();
    }
    // Sends the bytes and steps once they are all waiting at the server.
    void SendAndStep(const std::string& bytes, int alreadyWaiting = 0)
    {
        ASSERT_TRUE(peer.Send(bytes));
        // A stream may arrive in pieces, and a step reads just what is there. Waiting for the full
        // count first makes the result of the single step below predictable. Bytes left unread
        // from an earlier send have to be added through alreadyWaiting.
        ASSERT_TRUE(WaitBytes(HandleOf(client), alreadyWaiting + static_cast<int>(bytes.size())));
        Network_Process();
    }
    std::vector<std::string> Data() const
    {
        std::vector<std::string> data;
        for (const NetEvent& e : events)
            if (e.Type() == NETWORK_EVENT_DATA) data.push_back(e.data);
        return data;
    }
};

TEST_F(Framing, APacketCutAtAnyByteArrivesOnceWholeInTheStepOfItsLastByte)
{
    Connect();
    const std::string packet = Framed("cut anywhere, whole once");
    // The packet has 12 + 24 = 36 bytes, so the first cuts fall inside the header and the later
    // ones in the payload. All cuts use the same connection: a byte left over from one would spoil
    // the next.
    for (size_t cut = 1; cut < packet.size(); ++cut) {
        SendAndStep(packet.substr(0, cut));
        EXPECT_TRUE(events.empty()) << "cut " << cut;
        SendAndStep(packet.substr(cut));
        ASSERT_EQ(Data(), (std::vector<std::string>{"cut anywhere, whole once"})) << "cut " << cut;
        EXPECT_EQ(events[0].Id(), client);
        EXPECT_EQ(events[0].map.Text("ip"), "127.0.0.1");
        // For a stream the event names the server's port, not the one the peer connects from.
        EXPECT_EQ(events[0].map.Real("port"), port);
        events.clear();
    }
}

TEST_F(Framing, StreamDataKinds)
{
    Connect();
    // The third word is 50, which counts 12 bytes of header and 38 of data. In an ordinary packet
    // that word counts the payload alone.
    const std::string debugPacket = U32(kDebugPacketMagic) + U32(kDebugPacketHeaderSize) + U32(50) + std::string(38, 'd');
    struct Case {
        const char* what;
        std::string sent;
        std::vector<std::string> delivered;
    };
    // "hello" is delivered at once although it is shorter than a header, because it does not begin
    // like one; the start of a real header is held back, as the test of the cuts shows. The
    // debugger's packet arrives with its header still on.
    const Case cases[] = {
        {"coalesced packets in order", Framed("one") + Framed("") + Framed("three"), {"one", "", "three"}},
        {"fewer than 12 bytes", "hello", {"hello"}},
        {"unframed data, all that waits", std::string(100, 'u'), {std::string(100, 'u')}},
        {"a framed packet after unframed bytes is part of them", "raw" + Framed("x"), {"raw" + Framed("x")}},
        {"the debugger header counts the whole packet", debugPacket, {debugPacket}},
    };
    for (const Case& c : cases) {
        SendAndStep(c.sent);
        EXPECT_EQ(Data(), c.delivered) << c.what;
        events.clear();
    }
}

TEST_F(Framing, LargePacketsGrowTheBufferAndStillArriveWhole)
{
    Connect();
    std::string payload(300000, '\0');
    // A changing pattern makes a lost, repeated or shifted piece visible, which a payload of equal
    // bytes would hide.
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(peer.Send(Framed(payload)));
    ASSERT_TRUE(StepUntilEvents(1));
    ASSERT_EQ(Data().size(), 1u);
    // Comparing inside EXPECT_TRUE keeps 300000 bytes out of the message when it fails.
    EXPECT_TRUE(Data()[0] == payload);
}

// A header announces the size of what follows; the buffer grows as the bytes
// arrive, never to what the header claims first: sixty peers that each sent
// a 12-byte header of 16 MiB took the runner from 136 MB to 1.1 GB.
TEST_F(Framing, AHeaderReservesNoMoreThanHasArrived)
{
    Connect();
    constexpr uint32_t kAnnounced = 16u << 20;
    const std::string header = U32(kPacketMagic) + U32(12) + U32(kAnnounced);
    SendAndStep(header);
    const kqSocket* socket = Network_Slot(client)->socket;
    // This is the capacity with nothing but the header received, and the bound below allows for
    // it.
    const int32_t start = socket->receiveCapacity;
    EXPECT_LE(start, int32_t{1} << 16);
    std::string payload(kAnnounced, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 13);
    // In pieces, each read before the next is sent: the buffer holds about
    // what came, at most twice.
    constexpr size_t kPiece = 1 << 16;
    for (size_t at = 0; at < payload.size(); at += kPiece) {
        ASSERT_TRUE(peer.Send(payload.substr(at, kPiece)));
        // The last piece completes the packet, which is then delivered, so there is no growing
        // count to wait for; its event is awaited after the loop.
        if (at + kPiece >= payload.size()) break;
        // The header stays in the buffer with the payload and counts as received. After the first
        // piece that is 12 + 0 + 65536 = 65548 bytes, and the capacity may be at most twice that
        // plus the starting size.
        const auto arrived = static_cast<int32_t>(12 + at + kPiece);
        ASSERT_TRUE(StepUntil([&] { return socket->receivedCount >= arrived; })) << at;
        EXPECT_TRUE(events.empty());
        ASSERT_LE(socket->receiveCapacity, 2 * static_cast<int32_t>(12 + at + kPiece) + start) << at;
    }
    ASSERT_TRUE(StepUntilEvents(1));
    ASSERT_EQ(Data().size(), 1u);
    EXPECT_TRUE(Data()[0] == payload);
}

// At a normal end, frames still queued for a peer that reads slowly go out
// before the socket closes (the peer saw a cut frame); a peer that takes
// nothing more is said, after a bounded wait.
TEST_F(Framing, FramesQueuedForASlowPeerGoOutOrAreSaidAtTheEnd)
{
    // Twelve MiB is meant to be more than the kernel takes in one go, so that a part stays in the
    // runner's own queue. Where it does take everything, the test is skipped below.
    std::string payload(12 << 20, '\0');
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 31);
    for (const bool reads : {true, false}) {
        SCOPED_TRACE(reads ? "a peer that reads" : "a peer that reads nothing");
        // Network_Shutdown ended the server of the round before, so each round needs a new server
        // and connection.
        Connect();
        kqSocket* socket = Network_Slot(client)->socket;
        // The result is the size of the whole frame, 12582912 + 12 bytes, even when much of it is
        // still queued.
        ASSERT_EQ(socket->SendPacket(payload.data(), static_cast<int32_t>(payload.size())),
                  static_cast<int64_t>(payload.size() + 12));
        if (socket->QueuedBytes() == 0) GTEST_SKIP() << "the kernel took the whole frame at once";
        std::string received;
        std::thread reader;
        // The peer must read on a thread of its own, because Network_Shutdown keeps this one busy
        // while it sends what is queued.
        if (reads) reader = std::thread([&] { received = peer.Receive(12 + payload.size(), 10000); });
        // Remembering the log's length limits the check to what the shutdown itself says.
        const size_t before = LogText().size();
        Network_Shutdown();
        const std::string said = LogText().substr(before);
        if (reads) {
            // The thread writes to received, so it must have ended before the comparison.
            reader.join();
            EXPECT_TRUE(received == Framed(payload)) << received.size();
            EXPECT_EQ(said.find("the peer did not take"), std::string::npos) << said;
        } else {
            EXPECT_NE(said.find("queued bytes the peer did not take: they are not sent"), std::string::npos) << said;
        }
        peer.Close();
        events.clear();
    }
}

TEST_F(Framing, DatagramsFramedAndRaw)
{
    const int32_t socket = Network_CreateSocketExt(NETWORK_UDP, 0);
    ASSERT_GE(socket, 0);
    const int port = BoundPort(socket);
    UdpPeer sender;
    struct Case {
        const char* what;
        std::string sent;
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"framed: its payload", Framed("payload"), {"payload"}},
        {"raw: whole", "raw datagram", {"raw datagram"}},
        {"framed with bytes behind the payload: the payload", Framed("abc") + "zz", {"abc"}},
        {"a header claiming more than came: dropped", U32(kPacketMagic) + U32(12) + U32(100) + "short", {}},
        {"empty: nothing, and the next one is not held up", "", {}},
        {"after the empty one", "next", {"next"}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sender.SendTo(port, c.sent));
        // Some cases raise no event, so there is nothing to wait for; the pause gives the datagram
        // time to arrive before the step.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Network_Process();
        std::vector<std::string> data;
        for (const NetEvent& e : events) {
            data.push_back(e.data);
            EXPECT_EQ(e.Id(), socket);
            // For datagrams the event names the sender's port, unlike the stream events above.
            EXPECT_EQ(e.map.Real("port"), sender.port);
        }
        EXPECT_EQ(data, c.delivered) << c.what;
        events.clear();
    }
    // The header promised 100 bytes and "short" is five. A datagram cannot be continued by the
    // next one, so it is dropped and not held.
    EXPECT_TRUE(Logged("claims 100 bytes, 5 arrived: dropped"));
}

// ---- hostile peers ---------------------------------------------------------------------------

TEST_F(Framing, RandomBytesAreDeliveredAsTheyCameAndNothingElse)
{
    Connect();
    // The fixed seed gives the same noise in each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string noise(200000, '\0');
    for (char& c : noise) c = static_cast<char>(random());
    noise[0] = 'n';  // not the start of a header
    ASSERT_TRUE(peer.Send(noise));
    std::string delivered;
    ASSERT_TRUE(StepUntil([&] {
        // The noise may arrive in several events. The text is put together anew on each try from
        // all events so far, which avoids counting a piece twice.
        delivered.clear();
        for (const std::string& d : Data()) delivered += d;
        return delivered.size() >= noise.size();
    }));
    EXPECT_TRUE(delivered == noise);
}

TEST_F(Framing, AHeaderAnnouncingFourGigabytesClosesTheConnection)
{
    Connect();
    // The size is the largest 32-bit number, 4294967295. Read as a signed value it would be -1 and
    // could slip under an upper limit, so the log line checks that it was read unsigned.
    SendAndStep(U32(kPacketMagic) + U32(12) + U32(0xffffffffu) + "xxxx");
    EXPECT_TRUE(Logged("Packet of 4294967295 bytes from 127.0.0.1"));
    // The server's client leaves as a disconnect, with its event.
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_DISCONNECT}));
    EXPECT_EQ(events[0].Socket(), client);
    EXPECT_FALSE(Network_SlotLive(client));
    EXPECT_TRUE(peer.SeesClose());
}

TEST_F(Framing, ATableSocketThatReadsAnOversizedHeaderIsClosed)
{
    const int32_t server = Network_CreateServer(NETWORK_TCP, 0, 8, true);
    const int port = ServerPort(server);
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    ASSERT_EQ(Network_Connect(socket, "127.0.0.1", port, false), 0);
    ASSERT_TRUE(StepUntilEvents(1));
    const int32_t accepted = events[0].Socket();
    events.clear();
    // The announced size is one byte over the limit. The header goes out through the raw Send of
    // the accepted side, which adds no header of its own, so the runner's connecting socket is the
    // one that reads it.
    IBuffer* b = Buffer_Get(BufferOf(U32(kPacketMagic) + U32(12) + U32(kMaxPacketPayload + 1)));
    ASSERT_EQ(Network_Slot(accepted)->socket->Send(b->m_data, 12), 12);
    ASSERT_TRUE(StepUntil([&] { return HandleOf(socket) < 0; }));
    // Here only the handle closes, and no event is raised. That differs from a server's client,
    // which loses its slot and leaves with a disconnect event.
    EXPECT_TRUE(Network_SlotLive(socket));  // the script still owns its slot
    EXPECT_TRUE(events.empty());
    (void)server;
}

TEST_F(Framing, APeerLeavingInsideAPacketNeverDeliversIt)
{
    Connect();
    // Half of the announced 1000 bytes arrive, so the packet is still incomplete when the peer
    // closes.
    SendAndStep(U32(kPacketMagic) + U32(12) + U32(1000) + std::string(500, 'p'));
    EXPECT_TRUE(events.empty());
    peer.Close();
    ASSERT_TRUE(StepUntilEvents(1));
    ASSERT_EQ(Types(), (std::vector<int>{NETWORK_EVENT_DISCONNECT}));
    EXPECT_TRUE(Data().empty());
}

}  // namespace

namespace {

TEST_F(Framing, AnEventsBufferLivesOnlyWhileItRunsAndItsMapIsReused)
{
    Connect();
    std::vector<int32_t> buffers;
    std::vector<int32_t> maps;
    int32_t replacement = -1;
    // The handler runs during the event, when the buffer still exists, and notes the ids so that
    // they can be checked after the step.
    onEvent = [&](const NetEvent& e) {
        buffers.push_back(static_cast<int32_t>(e.map.Real("buffer")));
        maps.push_back(e.map.index);
    };
    SendAndStep(Framed("first"));
    ASSERT_EQ(buffers.size(), 1u);
    EXPECT_EQ(Buffer_Get(buffers[0]), nullptr);
    EXPECT_EQ(g_AsyncLoad, -1);

    // A handler that deletes the buffer and makes its own in the same slot
    // keeps its own.
    onEvent = [&](const NetEvent& e) {
        maps.push_back(e.map.index);
        const int32_t buffer = static_cast<int32_t>(e.map.Real("buffer"));
        Buffer_Free(buffer);
        // The new buffer gets the index just freed. Clean-up after the event that went by the
        // index alone would delete the script's buffer, which the check after the step would show.
        replacement = Buffer_Create(4, BUFFER_FIXED, 1);
        EXPECT_EQ(replacement, buffer);
    };
    SendAndStep(Framed("second"));
    EXPECT_NE(Buffer_Get(replacement), nullptr);
    EXPECT_EQ(maps[0], maps[1]);
    EXPECT_EQ(maps[0], Network_AsyncMapIndex());

    // A map the script destroyed is made afresh.
    DSMap_Destroy(maps[0]);
    // The handler has to go before the next packet, since it would free that event's buffer as
    // well.
    onEvent = nullptr;
    SendAndStep(Framed("third"));
    ASSERT_EQ(Data().back(), "third");
    EXPECT_EQ(events.back().map.Text("ip"), "127.0.0.1");
}

TEST_F(Framing, NetworkDebugDumpsWhatIsSentAndReceived)
{
    Connect();
    Network_Layer().debug = true;
    const int32_t socket = Network_CreateSocket(NETWORK_TCP);
    ASSERT_EQ(Network_Connect(socket, "127.0.0.1", port, false), 0);
    ASSERT_TRUE(StepUntilEvents(1));
    const int32_t other = events[0].Socket();
    events.clear();
    // Seven bytes of payload and 12 of header make 19.
    EXPECT_EQ(Network_SendPacket(socket, BufferOf("dump me"), 7), 19);
    ASSERT_TRUE(StepUntilEvents(1));
    EXPECT_EQ(events[0].Id(), other);
    // The sent dump holds the payload alone, while the received one has the header too: 19 bytes,
    // 16 to a row, so the header and "dump" fill the first row and " me" is left for offset 10 in
    // hexadecimal. A space is printed as a dot in the text column.
    EXPECT_TRUE(Logged("WRI : 00000000 ::  64 75 6d 70 20 6d 65\t d u m p . m e\n")) << LogText();
    EXPECT_TRUE(Logged("RCV : 00000000 ::  de c0 ad de 0c 00 00 00 07 00 00 00 64 75 6d 70\t . . . . . . . . . . . . "
                       "d u m p\n00000010 ::  20 6d 65\t . m e\n"))
        << LogText();
}

// ---- the debugger's server ------------------------------------------------------------------

std::vector<std::string>& LinkLog()
{
    static std::vector<std::string> log;
    return log;
}

TEST_F(Framing, ADebuggerServerListensOnLoopbackAndCarriesDebuggerPacketsOnly)
{
    // The log is static and outlives a test, so it starts from empty here.
    LinkLog().clear();
    NetworkDebuggerLink link;
    link.connected = [](kqSocket* client) { LinkLog().push_back("connected " + std::to_string(client->id)); };
    link.left = [](kqSocket*) { LinkLog().push_back("left"); };
    link.packet = [](kqSocket*, IBuffer* buffer, const uint8_t*, int32_t length) {
        LinkLog().push_back("packet " + std::to_string(length) + (buffer ? " with buffer" : ""));
    };
    Network_SetDebuggerLink(link);
    kqServer udp(false);
    // A debugger server refuses UDP.
    EXPECT_EQ(udp.Open(NETWORK_UDP, 0, 4, true), -1);

    // The steps of creating a server are done by hand here: take a slot, open the server, tell it
    // its id and put it into the slot, where the later steps find and poll it.
    const int32_t slot = Network_AllocSlot();
    kqServer* server = Mem_New<kqServer>(false);
    ASSERT_EQ(server->Open(NETWORK_TCP, 0, 4, true), 0);
    server->SetId(slot);
    Network_Slot(slot)->server = server;
    SocketAddressV4 bound;
    // Asking the system for the bound address shows where the server really listens, whatever its
    // own fields say.
    ASSERT_TRUE(PlatformSocket_LocalAddress(server->mainSocket->handle, &bound));
    EXPECT_EQ(bound.octet[0], 127);
    EXPECT_EQ(bound.octet[3], 1);

    TcpPeer debugger(server->mainSocket->port);
    ASSERT_TRUE(StepUntil([&] { return server->clientCount == 1; }));
    EXPECT_EQ(LiveSlots(), 1);  // its client takes no slot
    EXPECT_EQ(debugger.Receive(18), Greeting());
    ASSERT_TRUE(debugger.Send(Answer()));
    ASSERT_TRUE(StepUntil([&] { return !LinkLog().empty(); }));
    EXPECT_EQ(debugger.Receive(12), Confirmation());
    // Both packets go out in one send. The ordinary one must be passed over without losing the
    // start of the debugger's packet behind it, whose size of 48 is 12 bytes of header and 36 of
    // data.
    ASSERT_TRUE(debugger.Send(Framed("not for the debugger") + U32(kDebugPacketMagic) + U32(kDebugPacketHeaderSize) +
                              U32(48) + std::string(36, 'q')));
    ASSERT_TRUE(StepUntil([&] { return LinkLog().size() >= 2; }));
    debugger.Close();
    ASSERT_TRUE(StepUntil([&] { return LinkLog().size() >= 3; }));
    // The id is -1 because this client has no slot. One packet entry shows that the ordinary
    // packet did not reach the link.
    EXPECT_EQ(LinkLog(), (std::vector<std::string>{"connected -1", "packet 48 with buffer", "left"}));
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(server->clientCount, 0);
    // The link belongs to the layer, not to this test; an empty one keeps later tests from calling
    // these functions.
    Network_SetDebuggerLink(NetworkDebuggerLink{});
}

}  // namespace
