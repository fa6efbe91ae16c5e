// Many clients at once: 200 threads connect to a handshake server, as many
// at a time as its backlog holds, each sends 25 framed packets
// and leaves: every fourth of 0 to 70000 bytes (read in several pieces, the
// receive buffer grown past 64 KiB), the others of 0 to 2000. Every packet
// arrives once, whole and in order per client, with one connect and one
// disconnect event per client.

#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <semaphore>

#include "Networking/Networking_Server.h"
#include "Networking/Networking_Wire.h"
#include "network_game.h"

namespace {

constexpr int kClients = 200;
constexpr int kPackets = 25;
constexpr int kMaxPayload = 70000;
constexpr int kMaxSmallPayload = 2000;

// The bytes of packet `seq` of `client`: its numbers, then a run of the
// pattern starting at a place that depends on both.
const std::string& Pattern()
{
    static const std::string pattern = [] {
        std::string p(kMaxPayload + 256, '\0');
        for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<char>(i);
        return p;
    }();
    return pattern;
}

size_t PayloadSize(int client, int seq)
{
    std::minstd_rand random(static_cast<uint32_t>(client * 1000 + seq + 1));
    const size_t most = seq % 4 == 0 ? kMaxPayload : kMaxSmallPayload;
    const size_t size = std::uniform_int_distribution<size_t>(0, most)(random);
    return size < 8 ? 8 : size;  // room for the numbers
}

std::string Payload(int client, int seq)
{
    const size_t size = PayloadSize(client, seq);
    std::string payload = U32(static_cast<uint32_t>(client)) + U32(static_cast<uint32_t>(seq));
    const size_t start = static_cast<size_t>(client * 31 + seq * 7) & 0xff;
    payload.append(Pattern(), start, size - 8);
    return payload;
}

bool PayloadIsRight(const std::string& data, int* client, int* seq)
{
    if (data.size() < 8) return false;
    *client = static_cast<int>(Wire_ReadU32(reinterpret_cast<const uint8_t*>(data.data())));
    *seq = static_cast<int>(Wire_ReadU32(reinterpret_cast<const uint8_t*>(data.data()) + 4));
    if (*client < 0 || *client >= kClients || *seq < 0 || *seq >= kPackets) return false;
    if (data.size() != PayloadSize(*client, *seq)) return false;
    const size_t start = static_cast<size_t>(*client * 31 + *seq * 7) & 0xff;
    return memcmp(data.data() + 8, Pattern().data() + start, data.size() - 8) == 0;
}

// At most the server's backlog of clients are between their connect and
// the end of their handshake at once, so its accept queue never overflows.
// When it does, the kernel drops the last packet of a client's connect and
// answers it again only seconds later, and on a loaded machine the queue's
// free places can go to newer connections every time until the kernel gives
// the connection up: that client then never gets its greeting.
std::counting_semaphore<kServerBacklog>& ConnectGate()
{
    static std::counting_semaphore<kServerBacklog> gate(kServerBacklog);
    return gate;
}

// One client: connect (giving a try up after 300 ms), the handshake, the
// packets, then close. Empty on success, else what went wrong.
std::string RunClient(int port, int client)
{
    ConnectGate().acquire();
    int fd = -1;
    for (int attempt = 0; attempt < 400 && fd < 0; ++attempt) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in in = Loopback(port);
        connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
        pollfd p = {fd, POLLOUT, 0};
        int error = 1;
        socklen_t length = sizeof error;
        if (poll(&p, 1, 300) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        ConnectGate().release();
        return "no connection";
    }
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    TcpPeer peer;
    peer.fd = fd;
    const bool greeted = peer.Receive(18, 60000) == Greeting() && peer.Send(Answer()) &&
                         peer.Receive(12, 60000) == Confirmation();
    ConnectGate().release();
    if (!greeted) return "no handshake";
    for (int seq = 0; seq < kPackets; ++seq)
        if (!peer.Send(Framed(Payload(client, seq)))) return "send failed";
    return "";  // the peer closes as it goes
}

using NetworkLoad = NetworkGame;

TEST_F(NetworkLoad, TwoHundredClientsAndTheirPacketsArriveWholeAndInOrder)
{
    const int32_t server = Network_CreateServer(NETWORK_TCP, 0, kClients, false);
    ASSERT_GE(server, 0);
    const int port = ServerPort(server);

    std::map<int32_t, int> clientOfSlot;  // the slot's client, from its first packet on
    std::map<int, int> nextSeq;
    int connects = 0;
    int disconnects = 0;
    int wrong = 0;
    onEvent = [&](const NetEvent& e) {
        if (e.Type() == NETWORK_EVENT_CONNECT) ++connects;
        if (e.Type() == NETWORK_EVENT_DISCONNECT) {
            ++disconnects;
            clientOfSlot.erase(e.Socket());  // the slot may take another client now
        }
        if (e.Type() != NETWORK_EVENT_DATA) return;
        int client = -1;
        int seq = -1;
        if (!PayloadIsRight(e.data, &client, &seq)) {
            ++wrong;
            return;
        }
        auto known = clientOfSlot.find(e.Id());
        if (known == clientOfSlot.end()) clientOfSlot[e.Id()] = client;
        else if (known->second != client) ++wrong;
        if (nextSeq[client] != seq) ++wrong;
        nextSeq[client] = seq + 1;
    };
    // Keep only the recorded maps of connects and disconnects, not every
    // packet's copy.
    auto record = onEvent;
    onEvent = [&, record](const NetEvent& e) {
        record(e);
        if (e.Type() == NETWORK_EVENT_DATA) events.pop_back();
    };

    std::atomic<int> finished{0};
    std::mutex failuresLock;
    std::vector<std::string> failures;
    std::vector<std::thread> threads;
    for (int client = 0; client < kClients; ++client)
        threads.emplace_back([&, client] {
            const std::string failure = RunClient(port, client);
            if (!failure.empty()) {
                std::lock_guard<std::mutex> lock(failuresLock);
                failures.push_back("client " + std::to_string(client) + ": " + failure);
            }
            ++finished;
        });
    const bool done = StepUntil([&] { return finished == kClients && disconnects >= connects; });
    for (std::thread& t : threads) t.join();
    ASSERT_TRUE(done) << "connects " << connects << ", disconnects " << disconnects;
    EXPECT_TRUE(failures.empty()) << failures.size() << " failed, first " << failures.front();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(connects, kClients);
    EXPECT_EQ(disconnects, kClients);
    EXPECT_EQ(nextSeq.size(), static_cast<size_t>(kClients));
    for (const auto& [client, next] : nextSeq) EXPECT_EQ(next, kPackets) << "client " << client;
    EXPECT_EQ(Network_Slot(server)->server->clientCount, 0);
    EXPECT_EQ(LiveSlots(), 1);
}

}  // namespace
