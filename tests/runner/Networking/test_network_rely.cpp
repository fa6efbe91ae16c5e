// Reliable UDP between sockets of the table over loopback, on the fake
// clock, with datagrams lost on purpose through the platform's filter.

#include <map>
#include <random>
#include <set>

#include "Memory/Memory_CRC32.h"
#include "network_game.h"

namespace {

// One record for the whole process: the filter writes it and the tests read and steer it. The
// fixed seed makes the draws repeat from run to run, as long as the datagrams are sent in the same
// order.
struct Wire {
    std::mt19937 random{42};
    double loss = 0.0;
    std::set<int> silenced;  // every datagram of these descriptors is lost
    std::map<int, int> sent;  // datagrams each descriptor tried to send
};

Wire& TheWire()
{
    // The filter is a plain function with no captured state, so it reaches the settings through
    // this static.
    static Wire wire;
    return wire;
}

bool Filter(int fd, const SocketAddressV4&, const void*, size_t)
{
    Wire& wire = TheWire();
    // Counted before the datagram's fate is decided, so Sent() includes the lost ones. The tests
    // that silence a socket still read its resends from this count.
    ++wire.sent[fd];
    if (wire.silenced.count(fd)) return false;
    // True lets the datagram go. The draw lies in [0, 1), so loss 0.0 passes everything and 0.3
    // drops about three in ten. Silenced descriptors return earlier and use up no draw.
    return std::uniform_real_distribution<double>(0.0, 1.0)(wire.random) >= wire.loss;
}

// The check word in front of the rest of a packet.
std::string Sealed(const std::string& rest) { return U32(CRC32_Compute(rest.data(), rest.size())) + rest; }

// Layout: check word at offset 0, kind at 4, id at 8, body from 12. The check word covers
// everything behind it.
std::string RelyPacket(uint32_t kind, uint32_t id, const std::string& body)
{
    return Sealed(U32(kind) + U32(id) + body);
}

struct Rely : NetworkGame {
    int portA = 0;
    int portB = 0;
    int32_t a = -1;
    int32_t b = -1;

    void SetUp() override
    {
        NetworkGame::SetUp();
        // Descriptor numbers are reused between tests, so counts and silenced entries left from
        // the last test would otherwise be applied to this one's sockets.
        TheWire() = Wire{};
        PlatformSocket_SetDatagramFilter(Filter);
        FakeClock::Install();
        a = Network_CreateSocketExt(NETWORK_UDP, 0);
        b = Network_CreateSocketExt(NETWORK_UDP, 0);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        portA = BoundPort(a);
        portB = BoundPort(b);
        Network_Slot(a)->socket->reliableUdp = true;
        Network_Slot(b)->socket->reliableUdp = true;
    }
    // The wire is keyed by descriptor, not by slot. A descriptor that has sent nothing reads as 0.
    int Sent(int32_t slot) { return TheWire().sent[HandleOf(slot)]; }
    void Silence(int32_t slot) { TheWire().silenced.insert(HandleOf(slot)); }
    // Moves the fake clock, then really sleeps so that datagrams already sent can cross loopback
    // before the single Network_Process call. With 0 seconds it only delivers what is under way,
    // and no timer moves on.
    void Step(double seconds = 0.0)
    {
        FakeClock::Advance(seconds);
        std::this_thread::sleep_for(std::chrono::microseconds(300));
        Network_Process();
    }
    // The result the tests expect is the payload's length without the header: 12 for "payload
    // 0000".
    int32_t Send(int32_t from, int toPort, const std::string& payload)
    {
        return Network_SendUDP(from, "127.0.0.1", toPort, BufferOf(payload), static_cast<int32_t>(payload.size()), true);
    }
    // Collects from all events recorded so far, so the result grows over a test unless events is
    // cleared.
    std::vector<std::string> DataOf(int32_t slot) const
    {
        std::vector<std::string> data;
        for (const NetEvent& e : events)
            if (e.Type() == NETWORK_EVENT_DATA && e.Id() == slot) data.push_back(e.data);
        return data;
    }
};

TEST_F(Rely, AThousandPayloadsAtThirtyPercentLossEachWayArriveExactlyOnce)
{
    // The filter sees both sockets' sends, so payloads and acknowledgements are lost alike. A
    // payload is lost for good only if the first send and all ten resends are, a chance of 0.3^11,
    // or about 2 in a million.
    TheWire().loss = 0.3;
    int next = 0;
    std::map<std::string, int> seen;
    onEvent = [&](const NetEvent& e) {
        if (e.Id() == b) ++seen[e.data];
    };
    for (int step = 0; step < 600 && seen.size() < 1000; ++step) {
        for (int i = 0; i < 10 && next < 1000; ++i, ++next) {
            char payload[32];
            snprintf(payload, sizeof payload, "payload %04d", next);
            ASSERT_EQ(Send(a, portB, payload), 12);
        }
        Step(0.25);
    }
    // Later resends bring nothing new.
    for (int step = 0; step < 200; ++step) Step(0.25);
    // The 200 extra steps cover 50 s, longer than the roughly 33 s in which a packet is resent and
    // then given up.
    EXPECT_EQ(seen.size(), 1000u);
    for (const auto& [payload, count] : seen) EXPECT_EQ(count, 1) << payload;
    // Shows that copies did reach b, so the counts of 1 come from discarding them and not from a
    // lack of resends.
    EXPECT_TRUE(Logged("Already received packet"));
}

TEST_F(Rely, AcknowledgementsAreFlushedAfterASecondAndLostOnesResentAfterThree)
{
    Silence(b);  // b's acknowledgements are lost
    ASSERT_EQ(Send(a, portB, "once"), 4);
    Step();
    EXPECT_EQ(DataOf(b), (std::vector<std::string>{"once"}));
    // The id is queued on receipt and waits for the flush, which has not come at 0.9 s but has at
    // 1.1 s.
    EXPECT_EQ(Rely_WaitingCount(b, "127.0.0.1", portA), 1);
    Step(0.9);
    EXPECT_EQ(Sent(b), 0);
    Step(0.2);
    EXPECT_EQ(Sent(b), 1);  // the acknowledgement, batched
    // The queue is empty although the flushed datagram was lost: the ids now travel in a packet
    // that is itself resent until acknowledged.
    EXPECT_EQ(Rely_WaitingCount(b, "127.0.0.1", portA), 0);
    Step(1.7);  // 2.8 s after the send
    EXPECT_EQ(Sent(a), 1);
    Step(0.3);
    EXPECT_EQ(Sent(a), 2);  // resent; b drops the copy and does not acknowledge it again
    Step();
    EXPECT_EQ(DataOf(b).size(), 1u);
    EXPECT_TRUE(Logged("Already received packet 1 from 127.0.0.1:" + std::to_string(portA)));
    EXPECT_EQ(Rely_WaitingCount(b, "127.0.0.1", portA), 0);

    // Once b's resent acknowledgement gets through, a stops resending.
    TheWire().silenced.clear();
    // About three seconds after b's flush at 1.1 s, so b's lost acknowledgement packet comes due
    // again, this time with the wire open.
    Step(1.0);
    const int sentByA = Sent(a);
    for (int i = 0; i < 8; ++i) Step(1.0);
    // a now sends only acknowledgements of b's acknowledgements, about once
    // a second: never "once" again.
    EXPECT_EQ(DataOf(b).size(), 1u);
    // Eight one-second steps with about one flush each, and one to spare.
    EXPECT_LE(Sent(a) - sentByA, 9);
}

TEST_F(Rely, OnlyTheEndpointAPacketWentToCanAcknowledgeIt)
{
    UdpPeer receiver;
    UdpPeer stranger;
    // Read before the send, which takes this id; the forged and the real acknowledgement below
    // both name it.
    const uint32_t id = Rely_PeekNextId();
    ASSERT_EQ(Send(a, receiver.port, "for the receiver"), 16);
    EXPECT_EQ(receiver.Receive().substr(12), "for the receiver");
    const int32_t pending = Rely_PendingCount();
    // 500 is the acknowledgement packet's own id; the body lists the ids it acknowledges. The
    // steps here advance no time, so no timed flush or resend can disturb the pending count.
    ASSERT_TRUE(stranger.SendTo(portA, RelyPacket(RELY_KIND_ACKS, 500, U32(id))));
    Step();
    EXPECT_EQ(Rely_PendingCount(), pending);
    ASSERT_TRUE(receiver.SendTo(portA, RelyPacket(RELY_KIND_ACKS, 501, U32(id))));
    Step();
    // The data packet is gone.
    EXPECT_EQ(Rely_PendingCount(), pending - 1);
}

TEST_F(Rely, APacketIsGivenUpAfterTenResends)
{
    Silence(a);
    ASSERT_EQ(Send(a, portB, "lost"), 4);
    // Each step passes the three-second resend interval: the first ten resend, the eleventh gives
    // up. With the original send that makes 11 datagrams.
    for (int i = 0; i < 11; ++i) Step(3.1);
    EXPECT_EQ(Sent(a), 11);
    EXPECT_TRUE(Logged("RELY: no acknowledgement of packet 1 to 127.0.0.1:" + std::to_string(portB) +
                       " after 10 resends, giving up\n"));
    EXPECT_EQ(Rely_PendingCount(), 0);
    Step(3.1);
    EXPECT_EQ(Sent(a), 11);
}

TEST_F(Rely, ADestroyedSocketsPacketsAreDropped)
{
    Silence(a);
    ASSERT_EQ(Send(a, portB, "never again"), 11);
    EXPECT_EQ(Rely_PendingCount(), 1);
    Network_DestroySocket(a);
    EXPECT_EQ(Rely_PendingCount(), 0);
    const int32_t again = Network_CreateSocket(NETWORK_UDP);
    // The new socket gets the same slot number, so a packet still stored under that slot would go
    // out through it once the resend interval has passed.
    ASSERT_EQ(again, a);
    const int before = Sent(again);  // its descriptor may be the old one's number
    Step(3.1);
    EXPECT_EQ(Sent(again), before);
}

TEST_F(Rely, DamagedShortAndForeignDatagramsAreDropped)
{
    UdpPeer sender;
    const std::string from = "127.0.0.1:" + std::to_string(sender.port);
    std::string damaged = RelyPacket(RELY_KIND_RELIABLE, 7, "payload");
    // Offset 14 is the third byte of the body. The check word stays as computed for the intact
    // packet, so the two no longer match.
    damaged[14] ^= 1;
    struct Case {
        const char* what;
        std::string datagram;
        std::string line;
        std::vector<std::string> delivered;
    };
    // The order matters: the last row is a duplicate only because the row before it delivered id
    // 10.
    const Case cases[] = {
        {"damaged", damaged, "RELY: crc on incoming packet from " + from + " does not match, discarding!\n", {}},
        {"a plain framed datagram fails the check", Framed("plain"), "does not match", {}},
        {"shorter than the check", "ab", "RELY: short packet from " + from + ", discarding!\n", {}},
        {"a reliable header cut short", Sealed(U32(RELY_KIND_RELIABLE) + "ab"), "RELY: short packet", {}},
        {"unknown kind", RelyPacket(7, 9, "x"), "RELY: malformed packet from " + from + " (unknown type).  discarding!\n", {}},
        {"kind 0: its payload from offset 8", Sealed(U32(RELY_KIND_UNRELIABLE) + "free"), "", {"free"}},
        {"kind 1", RelyPacket(RELY_KIND_RELIABLE, 10, "good"), "", {"good"}},
        {"the same id again", RelyPacket(RELY_KIND_RELIABLE, 10, "good"), "Already received packet 10 from " + from, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(sender.SendTo(portB, c.datagram));
        Step();
        EXPECT_EQ(DataOf(b), c.delivered) << c.what;
        // Without this, DataOf would still return the payloads of earlier rows.
        events.clear();
        if (c.line.empty()) continue;
        EXPECT_TRUE(Logged(c.line)) << c.what << "\n" << LogText();
    }
    // With reliable UDP off, the packet arrives whole, header and all.
    Network_Slot(b)->socket->reliableUdp = false;
    const std::string whole = RelyPacket(RELY_KIND_RELIABLE, 11, "raw");
    ASSERT_TRUE(sender.SendTo(portB, whole));
    Step();
    EXPECT_EQ(DataOf(b), (std::vector<std::string>{whole}));
}

TEST_F(Rely, DuplicatesAreCaughtAcrossTheLast4096Ids)
{
    TheWire().loss = 1.0;  // the acknowledgements to these made-up peers never leave
    for (uint32_t id = 1; id <= 301; ++id) ASSERT_TRUE(Rely_CheckPeerPacket(b, "10.0.0.1", 5, id));
    // A refused duplicate is not queued for acknowledgement again, so the waiting count below
    // stays at 301 - 254 = 47.
    EXPECT_FALSE(Rely_CheckPeerPacket(b, "10.0.0.1", 5, 1));
    EXPECT_TRUE(Logged("Already received packet 1 from 10.0.0.1:5\n"));
    // The ring of 255 sent its ids at once when 254 waited.
    EXPECT_EQ(Rely_WaitingCount(b, "10.0.0.1", 5), 301 - 254);
    // Another endpoint, another socket: their own ids.
    EXPECT_TRUE(Rely_CheckPeerPacket(b, "10.0.0.1", 6, 1));
    EXPECT_TRUE(Rely_CheckPeerPacket(a, "10.0.0.1", 5, 1));
    // The ids 2 to 4097 are now the latest 4096, which makes 2 the oldest one still remembered and
    // 1 the first one forgotten.
    for (uint32_t id = 302; id <= 4097; ++id) ASSERT_TRUE(Rely_CheckPeerPacket(b, "10.0.0.1", 5, id));
    EXPECT_FALSE(Rely_CheckPeerPacket(b, "10.0.0.1", 5, 2));
    EXPECT_TRUE(Rely_CheckPeerPacket(b, "10.0.0.1", 5, 1));  // 4096 newer ids came since
}

TEST_F(Rely, PeersAreLimitedPerSocketAndForgottenWhenIdle)
{
    TheWire().loss = 1.0;  // the acknowledgements to these made-up peers never leave
    char address[16];
    for (int i = 0; i < kRelyMaxPeersPerSocket; ++i) {
        snprintf(address, sizeof address, "10.0.%d.%d", i / 256, i % 256);
        ASSERT_TRUE(Rely_CheckPeerPacket(b, address, 7, 1));
    }
    EXPECT_FALSE(Rely_CheckPeerPacket(b, "10.9.9.9", 7, 1));
    EXPECT_TRUE(Logged("has no room for another peer, discarding packet from 10.9.9.9:7"));
    EXPECT_TRUE(Rely_CheckPeerPacket(a, "10.9.9.9", 7, 1));  // another socket has room
    // The extra one is the peer of socket a; the refused peer left no entry.
    EXPECT_EQ(Rely_PeerCount(), kRelyMaxPeersPerSocket + 1);
    Step(1.1);  // every peer's id is acknowledged
    // 59.1 s after the peers' only packet they are still known; the next step reaches 60.2 s, past
    // the idle limit.
    Step(58.0);
    EXPECT_EQ(Rely_PeerCount(), kRelyMaxPeersPerSocket + 1);
    Step(1.1);
    EXPECT_EQ(Rely_PeerCount(), 0);
}

}  // namespace
