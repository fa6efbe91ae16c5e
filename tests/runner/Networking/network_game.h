// Fixture of the networking tests: the asynchronous test game with one
// instance whose networking event (other 68) records every event it gets,
// with the data of data events; the network's log lines and reported errors
// captured; an injectable clock; and loopback peers made with plain POSIX
// sockets. Everything is shut down and put back after each test.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Networking/Networking_Rely.h"
#include "Networking/Networking_Script.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Run/Run_Timing.h"
#include "Socket/Platform_Socket.h"
#include "runner/IO/async_game.h"
#include "support/test_deadline.h"

// ---- the injectable clock --------------------------------------------------------------

struct FakeClock {
    static int64_t& Now()
    {
        static int64_t now = 0;
        return now;
    }
    // Added on every reading (a wait that polls the clock then ends).
    static int64_t& Tick()
    {
        static int64_t tick = 0;
        return tick;
    }
    static int64_t Read()
    {
        Now() += Tick();
        return Now();
    }
    static void Install(int64_t tick = 0)
    {
        Now() = 1000000;
        Tick() = tick;
        Timing_SetClockHook(Read);
    }
    static void Advance(double seconds) { Now() += static_cast<int64_t>(seconds * 1000000.0); }
};

// ---- plain loopback peers ----------------------------------------------------------------

inline sockaddr_in Loopback(int port)
{
    sockaddr_in in = {};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return in;
}

// A port nothing listens on at the moment (the kernel's choice).
inline int FreePort(bool udp = false)
{
    const int fd = socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in in = Loopback(0);
    bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
    socklen_t length = sizeof in;
    getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
    close(fd);
    return ntohs(in.sin_port);
}

// Waits (until the test's deadline) until the descriptor has n bytes to read.
inline bool WaitBytes(int fd, int n)
{
    return test_support::WaitUntil(
        [&] {
            int waiting = 0;
            return ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= n;
        },
        std::chrono::milliseconds(1));
}

struct TcpPeer {
    int fd = -1;

    TcpPeer() = default;
    explicit TcpPeer(int port) { Connect(port); }
    ~TcpPeer() { Close(); }
    TcpPeer(const TcpPeer&) = delete;
    TcpPeer& operator=(const TcpPeer&) = delete;

    bool Connect(int port)
    {
        Close();
        fd = socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in in = Loopback(port);
        return connect(fd, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0;
    }
    void Close()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    bool Send(const std::string& bytes) const
    {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Up to n bytes, waiting at most timeoutMs for each piece; stops early
    // at the peer's close.
    std::string Receive(size_t n, int timeoutMs = 2000) const
    {
        std::string out;
        while (out.size() < n) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0) break;
            char chunk[65536];
            const size_t want = n - out.size() < sizeof chunk ? n - out.size() : sizeof chunk;
            const ssize_t got = recv(fd, chunk, want, 0);
            if (got <= 0) break;
            out.append(chunk, static_cast<size_t>(got));
        }
        return out;
    }
    // True when the peer closed (or reset) the connection within the time.
    bool SeesClose(int timeoutMs = 2000) const
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        char byte;
        return recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

struct UdpPeer {
    int fd = -1;
    int port = 0;

    UdpPeer()
    {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in in = Loopback(0);
        bind(fd, reinterpret_cast<sockaddr*>(&in), sizeof in);
        socklen_t length = sizeof in;
        getsockname(fd, reinterpret_cast<sockaddr*>(&in), &length);
        port = ntohs(in.sin_port);
    }
    ~UdpPeer() { close(fd); }
    UdpPeer(const UdpPeer&) = delete;
    UdpPeer& operator=(const UdpPeer&) = delete;

    bool SendTo(int toPort, const std::string& bytes) const
    {
        sockaddr_in in = Loopback(toPort);
        return sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&in), sizeof in) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One datagram, or "<none>" after the time-out.
    std::string Receive(int timeoutMs = 2000) const
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return "<none>";
        char chunk[65536];
        const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
        return got < 0 ? "<none>" : std::string(chunk, static_cast<size_t>(got));
    }
};

// ---- wire helpers ---------------------------------------------------------------------------

inline std::string U32(uint32_t value)
{
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
    return out;
}

inline std::string Framed(const std::string& payload)
{
    return U32(kPacketMagic) + U32(kPacketHeaderSize) + U32(static_cast<uint32_t>(payload.size())) + payload;
}

inline std::string Answer()
{
    uint8_t bytes[16];
    Network_WriteHandshakeAnswer(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string Confirmation()
{
    uint8_t bytes[12];
    Network_WriteHandshakeConfirmation(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

inline std::string Greeting() { return std::string(kHandshakeGreeting, static_cast<size_t>(kHandshakeGreetingSize)); }

// ---- the fixture ----------------------------------------------------------------------------

struct NetEvent {
    SeenMap map;
    std::string data;  // the buffer's bytes of a data event

    int Type() const { return static_cast<int>(map.Real("type")); }
    int Id() const { return static_cast<int>(map.Real("id")); }
    int Socket() const { return static_cast<int>(map.Real("socket")); }
};

inline std::vector<std::string>& NetworkErrors()
{
    static std::vector<std::string> errors;
    return errors;
}

struct NetworkGame : AsyncGame {
    TErrStreamConsole* log = nullptr;
    tagIConsole* previousLog = nullptr;
    std::vector<NetEvent> events;
    // Runs inside the event, after it was recorded.
    std::function<void(const NetEvent&)> onEvent;

    void SetUp() override
    {
        AsyncGame::SetUp();
        Network_Shutdown();
        Network_ClearSocketTable();
        log = new TErrStreamConsole();
        previousLog = Network_SetLogConsole(log);
        NetworkErrors().clear();
        Network_SetErrorReporter([](const char* message) { NetworkErrors().emplace_back(message); });
        Game({Obj("net", {{EVENT_OTHER, EVENT_OTHER_NETWORKING, 0}})});
        Make(0);
        On(0, [this](CInstance*, CInstance*) {
            NetEvent event;
            event.map = ReadMap(g_AsyncLoad);
            if (event.Type() == NETWORK_EVENT_DATA) {
                IBuffer* buffer = Buffer_Get(static_cast<int32_t>(event.map.Real("buffer")));
                const auto size = static_cast<size_t>(event.map.Real("size"));
                if (buffer && buffer->m_data) event.data.assign(reinterpret_cast<const char*>(buffer->m_data), size);
            }
            events.push_back(std::move(event));
            if (onEvent) onEvent(events.back());
        });
    }
    void TearDown() override
    {
        onEvent = nullptr;
        Network_Shutdown();
        // The shutdown keeps the command line's hex-dump switch; a test that
        // turned it on turns it off again.
        Network_Layer().debug = false;
        Network_SetLogConsole(previousLog);
        delete log;
        Network_SetErrorReporter(nullptr);
        PlatformSocket_SetResolver(nullptr);
        PlatformSocket_SetDatagramFilter(nullptr);
        Timing_SetClockHook(nullptr);
        AsyncGame::TearDown();
    }

    std::string LogText() const { return log->Text(); }
    bool Logged(const std::string& text) const { return LogText().find(text) != std::string::npos; }

    // Network_Process until the predicate holds (false once the test's
    // deadline has passed).
    bool StepUntil(const std::function<bool()>& done)
    {
        const auto end = test_support::TestDeadline();
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            Network_Process();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }
    bool StepUntilEvents(size_t count)
    {
        return StepUntil([&] { return events.size() >= count; });
    }
    std::vector<int> Types() const
    {
        std::vector<int> types;
        for (const NetEvent& e : events) types.push_back(e.Type());
        return types;
    }

    // A slot's socket descriptor, as the test's side of the kernel sees it.
    static int HandleOf(int32_t slot)
    {
        const SOCKET_SLOT* s = Network_Slot(slot);
        return s && s->socket ? s->socket->handle : -1;
    }
    // The port a server listens on, or a socket is bound to (for servers
    // and sockets made on port 0, the system's choice).
    static int ServerPort(int32_t slot)
    {
        const SOCKET_SLOT* s = Network_Slot(slot);
        return s && s->server && s->server->mainSocket ? s->server->mainSocket->port : -1;
    }
    static int BoundPort(int32_t slot)
    {
        SocketAddressV4 address;
        return PlatformSocket_LocalAddress(HandleOf(slot), &address) ? address.port : -1;
    }
    static int32_t LiveSlots()
    {
        int32_t count = 0;
        for (int32_t i = 0; i < kNetworkSlots; ++i) count += Network_SlotLive(i) ? 1 : 0;
        return count;
    }
    // A buffer holding the text.
    static int32_t BufferOf(const std::string& bytes)
    {
        const int32_t index = Buffer_Create(static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1);
        if (!bytes.empty()) memcpy(Buffer_Get(index)->m_data, bytes.data(), bytes.size());
        return index;
    }
};
