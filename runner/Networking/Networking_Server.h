// Servers, `kqServer`: a listening TCP socket and its accepted clients, or a
// receiving UDP socket.
//
// A TCP server accepts clients into slots of the socket table (marked as a
// server's client, read by the server, not by the table) and greets them
// unless it is raw; a client counts as connected (state 2) once it answered
// the greeting rightly (raw servers: at once), and only then delivers data
// and, when it leaves, a disconnect event. A wrong answer ends the client
// ("ERROR: login failed\n") without an event. A full server refuses a new
// client with "ZR:BYE".
//
// A server in debugger mode serves the remote debugger: it listens on
// 127.0.0.1 only, its clients take no slot and hand their packets to the
// debugger link; it is never UDP.
//
// Each server is polled once per step (Network_Process), with one poll()
// over its client set and no waiting. A server whose slot was destroyed
// while it ran (closing) stops its poll at once.
//
// Main thread only (and the debugger link's poll thread while the main
// thread waits in a dialog).
#pragma once

#include <cstdint>

class IBuffer;
class kqSocket;
struct SocketPollEntry;

constexpr int32_t kServerMaxClients = 1014;
constexpr int32_t kServerBacklog = 5;
constexpr int32_t kServerReceiveSize = 0x10000;
constexpr int32_t kDebuggerBufferSize = 131072;

// The sockets a server polls: its main socket and its clients.
struct SOCKET_SET {
    static constexpr int32_t kCapacity = 1024;
    kqSocket* sockets[kCapacity];
    int32_t used;  // one past the highest slot in use

    void Clear();
    // Into the first free slot; false when full or already there.
    bool Add(kqSocket* socket);
    // False when absent.
    bool Remove(kqSocket* socket);
    bool Contains(const kqSocket* socket) const;
};

// What the debugger link does with its connections (set by the link; every
// member may be null).
struct NetworkDebuggerLink {
    void (*connected)(kqSocket* client) = nullptr;  // the right answer came
    void (*left)(kqSocket* client) = nullptr;       // the client closed
    // A debugger packet; the buffer is the client's, at its start.
    void (*packet)(kqSocket* client, IBuffer* buffer, const uint8_t* bytes, int32_t length) = nullptr;
};
void Network_SetDebuggerLink(const NetworkDebuggerLink& link);

class kqServer {
public:
    explicit kqServer(bool raw);
    ~kqServer();  // closes and deletes the main socket and any debugger client
    kqServer(const kqServer&) = delete;
    kqServer& operator=(const kqServer&) = delete;

    // 0, or negative when the socket cannot be made, bound or listened on.
    // The bind address is dotted text (null: every address, or 127.0.0.1 in
    // debugger mode, which takes no other than a loopback address).
    int Open(int32_t type, int32_t port, int32_t maximumClients, bool debuggerMode, const char* bindAddress = nullptr);
    void SetId(int32_t id);
    // The per-step poll: accepts, reads and disconnects clients (TCP), or
    // reads every waiting datagram (UDP).
    void Process();
    // What the server does with one packet of a client (or, for UDP, of
    // the main socket).
    void HandleClient(kqSocket* client, const uint8_t* bytes, int32_t length);
    // True when the client was in the set; the count then drops.
    bool RemoveClient(kqSocket* client);

    kqSocket* mainSocket = nullptr;
    SOCKET_SET* clients = nullptr;
    uint8_t* receiveBuffer = nullptr;  // datagrams of a UDP server
    int32_t receiveCapacity = 0;
    int32_t debuggerBufferSize = kDebuggerBufferSize;
    int32_t id = -1;
    bool raw = false;
    int32_t type = 0;
    int32_t maximumClients = kServerMaxClients;
    int32_t clientCount = 0;
    bool closing = false;

private:
    void AcceptClient();
    void Refuse(kqSocket* client);
    void ClientReadable(kqSocket* client);
    void ReadDatagrams();
    // Ends a client that failed before it was connected or counted.
    void DropClient(kqSocket* client);

    void Poll(SocketPollEntry* poll, int32_t* pollSlot, uint64_t* pollSerial);

    SocketPollEntry* m_poll = nullptr;  // scratch of one poll
    int32_t* m_pollSlot = nullptr;
    uint64_t* m_pollSerial = nullptr;
    bool m_polling = false;
};
