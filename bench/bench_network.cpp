// The network poll: the per-step cost of a table of 1000 idle sockets
// against one bare poll() over the same descriptors, and framed packets over
// a loopback connection (sent with the packet header, cut back into packets
// and delivered as data events) against plain send and recv of the same
// bytes on the same connection. Each prints its ratio to the reference.
#include <benchmark/benchmark.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Function/Function_Data_Structures.h"
#include "Networking/Networking_Script.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Socket/Platform_Socket.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

void Reset()
{
    Network_Shutdown();
    Network_ClearSocketTable();
    Buffer_FreeAll();
    DS_FreeAllPools();
}

void BM_NetworkProcessIdleSockets(benchmark::State& state)
{
    Reset();
    std::vector<SocketPollEntry> bare;
    for (int i = 0; i < 1000; ++i) {
        const int32_t slot = Network_CreateSocketExt(NETWORK_UDP, 0);
        SocketPollEntry entry;
        entry.fd = Network_Slot(slot)->socket->handle;
        entry.wantRead = true;
        bare.push_back(entry);
    }
    double process = 0.0;
    double reference = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        Network_Process();
        process += Seconds(start);
        const auto mid = Clock::now();
        benchmark::DoNotOptimize(PlatformSocket_Poll(bare.data(), bare.size(), 0));
        reference += Seconds(mid);
    }
    state.counters["us_per_step"] = benchmark::Counter(process * 1e6 / static_cast<double>(state.iterations()));
    state.counters["ratio_to_bare_poll"] = process / reference;
    Reset();
}
BENCHMARK(BM_NetworkProcessIdleSockets);

// A client socket of the table connected to a raw server of the table; the
// packets go from the client to the server's side of the connection.
struct Connection {
    int32_t client = -1;
    int32_t accepted = -1;

    Connection()
    {
        Reset();
        const int32_t server = Network_CreateServer(NETWORK_TCP, 0, 4, true);
        const int port = Network_Slot(server)->server->mainSocket->port;
        client = Network_CreateSocket(NETWORK_TCP);
        Network_Connect(client, "127.0.0.1", port, false);
        for (int i = 0; i < 1000 && accepted < 0; ++i) {
            Network_Process();
            for (int32_t s = 0; s < kNetworkSlots; ++s)
                if (Network_SlotLive(s) && Network_Slot(s)->serverClient) accepted = s;
        }
    }
    ~Connection() { Reset(); }
    kqSocket* Sender() const { return Network_Slot(client)->socket; }
    kqSocket* Receiver() const { return Network_Slot(accepted)->socket; }
};

void BM_FramedThroughputOverLoopback(benchmark::State& state)
{
    const int32_t payload = static_cast<int32_t>(state.range(0));
    // A batch that fits the connection's buffers, so that sends never wait.
    const int batch = payload <= 64 ? 2000 : 3;
    Connection connection;
    if (connection.accepted < 0) {
        state.SkipWithError("no loopback connection");
        return;
    }
    kqSocket* sender = connection.Sender();
    kqSocket* receiver = connection.Receiver();
    const std::string bytes(static_cast<size_t>(payload), 'p');
    const size_t wire = static_cast<size_t>(payload) + kPacketHeaderSize;
    std::string plain(wire * static_cast<size_t>(batch), 'p');
    std::vector<char> sink(plain.size());
    double framed = 0.0;
    double reference = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < batch; ++i) sender->SendPacket(bytes.data(), payload);
        // Everything sent has been delivered once nothing waits and no
        // packet is half read.
        do {
            Network_Process();
        } while (PlatformSocket_BytesAvailable(receiver->handle) > 0 || receiver->expectedLength != 0 ||
                 receiver->receivedCount != 0);
        framed += Seconds(start);

        const auto mid = Clock::now();
        sender->Send(plain.data(), static_cast<int32_t>(plain.size()));
        size_t got = 0;
        while (got < plain.size()) {
            const int64_t n = PlatformSocket_Recv(receiver->handle, sink.data(), sink.size() - got);
            if (n == 0) break;
            if (n < 0) {  // the accepted side does not block: wait for the rest
                SocketPollEntry wait;
                wait.fd = receiver->handle;
                wait.wantRead = true;
                if (PlatformSocket_Poll(&wait, 1, 1000) <= 0) break;
                continue;
            }
            got += static_cast<size_t>(n);
        }
        reference += Seconds(mid);
    }
    const double total = static_cast<double>(wire) * batch * static_cast<double>(state.iterations());
    state.counters["framed_MBps"] = total / framed / 1e6;
    state.counters["plain_MBps"] = total / reference / 1e6;
    state.counters["ratio_to_plain"] = framed / reference;
}
BENCHMARK(BM_FramedThroughputOverLoopback)->Arg(64)->Arg(64 * 1024);

}  // namespace
