// One network endpoint, `kqSocket`: the socket layer under the socket table,
// the servers, reliable UDP and the debugger link.
//
// A socket is TCP (type 0) or UDP (type 1); type 2 (Bluetooth) is refused by
// the built-ins. Its handle comes from platform/Socket: TCP sockets get one
// at their first connect, UDP sockets when made. A socket lives in a slot of
// the socket table (its id), or belongs to a server (an accepted client, a
// server's main socket), until it is closed and deleted.
//
// Wire conventions (all words little-endian):
//   framed packet   {0xdeadc0de, 12, payload length} then the payload, on
//                   streams and in datagrams (network_send_packet,
//                   network_send_udp)
//   debugger packet {0xbe11c0de, 44, whole length} then the rest
//   handshake       greeting "ZR:Studio-Connect\0" (server), answer of four
//                   words {kHandshakeAnswer1, kHandshakeAnswer2, 16, x}
//                   (client), confirmation {kHandshakeConfirm1,
//                   kHandshakeConfirm2, 12} (server), refusal "ZR:BYE"
//                   (server, when full)
//
// Stream reassembly (ProcessTCP) reads what waits into the receive buffer
// and cuts whole packets from it, keeping the expected length E of the
// packet at hand: 0 while its header is still arriving (the bytes so far
// could begin one), -1 for unframed data (delivered as it came, once per
// step), otherwise header plus payload. A stream header may announce at most
// kMaxPacketPayload bytes; more closes the connection. A datagram whose
// header claims more than arrived is dropped.
//
// Stream sends never cut a frame: what the peer does not take at once
// waits in the socket's send queue (at most kSendQueueLimit bytes) and goes
// out in the next polls (Network_Process), and anything sent while bytes
// wait there goes in behind them. A send the queue cannot hold sends
// nothing and fails (-1, with a log line).
//
// States of a server's client: 1 greeting sent, 2 connected, 3 disconnected.
//
// Log lines go to the log console (Network_LogConsole). With network debug
// on ("-networkdebug") every payload sent and received is hex-dumped there:
// opt-in, as it shows everything a game sends.
//
// Main thread only (the debugger link's poll thread uses it only while the
// main thread waits in a dialog).
#pragma once

#include <cstdint>

#include "Socket/Platform_Socket.h"

class IBuffer;
class kqServer;
class tagIConsole;

constexpr int32_t NETWORK_TCP = 0;
constexpr int32_t NETWORK_UDP = 1;
constexpr int32_t NETWORK_BLUETOOTH = 2;

constexpr int32_t CLIENT_GREETED = 1;
constexpr int32_t CLIENT_CONNECTED = 2;
constexpr int32_t CLIENT_DISCONNECTED = 3;

constexpr uint32_t kPacketMagic = 0xdeadc0de;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebugPacketMagic = 0xbe11c0de;
constexpr uint32_t kDebugPacketHeaderSize = 44;
// The longest packet, header included, a debugger connection may send (1 MiB).
constexpr uint32_t kDebugMaxPacket = 1024u * 1024u;
// The largest payload a stream header may announce (16 MiB).
constexpr uint32_t kMaxPacketPayload = 16u * 1024u * 1024u;
// The most bytes a stream socket holds for a peer that does not read: two
// of the largest frames (32 MiB and 24 bytes).
constexpr int64_t kSendQueueLimit = 2 * (int64_t{kMaxPacketPayload} + kPacketHeaderSize);

// The handshake's proof words: the same on every runner, so that a server
// recognises a client of this engine (they prove nothing else).
constexpr uint32_t kHandshakeAnswer1 = 0xcafebabe;
constexpr uint32_t kHandshakeAnswer2 = 0xdeadb00b;
constexpr uint32_t kHandshakeAnswerSize = 16;
constexpr uint32_t kHandshakeAnswerPad = 0x10;  // the answer's fourth word, not read
constexpr uint32_t kHandshakeConfirm1 = 0xdeafbead;
constexpr uint32_t kHandshakeConfirm2 = 0xf00dbeeb;
constexpr uint32_t kHandshakeConfirmSize = 12;
inline constexpr char kHandshakeGreeting[] = "ZR:Studio-Connect";  // sent with its NUL: 18 bytes
constexpr int32_t kHandshakeGreetingSize = 18;
inline constexpr char kHandshakeRefusal[] = "ZR:BYE";  // sent without a NUL
constexpr int32_t kHandshakeRefusalSize = 6;
constexpr int32_t kHandshakeWaitMs = 5000;

constexpr uint32_t kSocketDefaultTimeoutMs = 120;
constexpr int32_t kSocketTableReceiveSize = 0x10000;
constexpr int32_t kAcceptedReceiveSize = 4096;

// ---- state of the layer -------------------------------------------------------------

struct NetworkLayer {
    bool started = false;          // Startup ran
    int32_t lastResult = 0;        // the last connect's result or failed look-up's status
    int32_t connectTimeoutMs = 50000;
    bool nonBlockingConnect = false;
    bool debug = false;            // "-networkdebug": hex dumps
};
NetworkLayer& Network_Layer();
// Back to the start values (shutdown, tests).
void Network_ResetLayer();

// The console of the network's log lines: the log console, unless a test
// installed another (null restores it). Returns the previous one.
tagIConsole* Network_LogConsole();
tagIConsole* Network_SetLogConsole(tagIConsole* console);

// Rows of 16: "%08x :: ", " %02x" per byte, "\t", " %c" per byte (letters
// and digits as they are, everything else "."), "\n".
void Network_HexDump(tagIConsole* console, const uint8_t* bytes, int32_t length);

// The text the error table prints for a code; null for codes without a row.
const char* Network_ErrorLine(int code);

// Where a stream's bytes come from instead of the handle (tests and
// fuzzing feed a socket without a peer).
struct NetworkByteSource {
    int (*available)(void* context) = nullptr;
    int64_t (*receive)(void* context, void* buffer, int32_t size) = nullptr;
    void* context = nullptr;
};

// The handshake's messages (tests build peers of their own with them).
void Network_WriteHandshakeAnswer(uint8_t answer[16]);
void Network_WriteHandshakeConfirmation(uint8_t confirmation[12]);
// The first three words of a client's answer are the right ones.
bool Network_IsHandshakeAnswer(const uint8_t* bytes, int32_t length);

// ---- the socket ---------------------------------------------------------------------

class kqSocket {
public:
    explicit kqSocket(int32_t type);
    // An accepted client: the handle, and a receive buffer of 4096 bytes
    // when asked.
    kqSocket(int32_t type, int handle, bool withReceiveBuffer);
    ~kqSocket();  // Close
    kqSocket(const kqSocket&) = delete;
    kqSocket& operator=(const kqSocket&) = delete;

    // ---- the layer
    // Raises the open-file limit so that a full table of sockets fits; 0.
    static int Startup();
    // "localhost" is 127.0.0.1, dotted text is read as it is, anything else
    // is looked up (IPv4). False when it does not resolve (the status is the
    // layer's last result).
    static bool Resolve(const char* host, SocketAddressV4* address);
    // The resolved address as a new 16-byte memory-manager text, or null.
    static char* ResolveText(const char* host);
    // Prints the line of the last socket error, when its code has one.
    static void ErrorText();
    static void ErrorText(int code);
    static void FormatAddress(const SocketAddressV4& address, char text[16]);

    // ---- handles
    int CreateHandle();
    // The handle of a server's main socket; 0 or negative.
    int CreateListening();
    // Stores both time-outs and sets them on the handle: 0 or -1.
    int SetOption(uint32_t receiveMs, uint32_t sendMs);
    // Binds to the address with one retry under SO_REUSEADDR.
    int Bind(const SocketAddressV4& address);
    int Listen(int backlog);
    int Accept();
    // 0 when connected or while a non-blocking connect is pending, negative
    // on failure.
    int Connect(const char* host, int32_t port);
    int BytesAvailable();
    int64_t Recv(void* buffer, int32_t size);
    int64_t Send(const void* bytes, int32_t length);
    // One datagram; the sender's dotted text (16 bytes) and port.
    int64_t RecvFrom(void* buffer, int32_t size, char* fromText, int32_t* fromPort);
    // 0 when the whole datagram went out, -2 send failed, -3 fewer bytes
    // went out, -1 the host does not resolve.
    int SendTo(const char* host, int32_t port, const void* bytes, int32_t length);
    int SendToAddress(const SocketAddressV4& to, const void* bytes, int32_t length);
    // To 255.255.255.255 at the port through a broadcast handle made once.
    int Broadcast(int32_t port, const void* bytes, int32_t length);
    // -1 without a handle, else the close result; the handle is then none.
    int Shutdown();
    // Frees the buffers, shuts down and closes both handles.
    void Close();
    // Per step: finishes a pending non-blocking connect and the handshake.
    void PollConnect();

    bool AllocReceiveBuffer(int32_t size);
    void FreeBuffers();
    void SetByteSource(const NetworkByteSource* source);
    bool HasByteSource() const { return m_source != nullptr; }

    // ---- framing (Networking_Framing.cpp)
    // Header and payload as one frame: the frame's bytes (12 + length), sent
    // or queued behind what waits, or -1 when nothing of it could be sent
    // or queued.
    int64_t SendPacket(const void* payload, int32_t length);
    // Unframed bytes on a stream, in order behind the queue: the bytes sent
    // or queued, or -1.
    int64_t SendStream(const void* bytes, int32_t length);
    // Sends what the queue holds, as much as the peer takes now; false when
    // the connection failed (the queue is then dropped).
    bool FlushSendQueue();
    int64_t QueuedBytes() const { return m_queueEnd - m_queueStart; }
    // One datagram, with the header when framed: its length or negative.
    int SendDatagram(const char* host, int32_t port, const void* payload, int32_t length, bool framed);
    // Stream reading: reassembles whole packets and hands them on (to the
    // server's HandleClient when given, else as data events).
    enum class ReadResult { Nothing, Read, Broken };
    ReadResult ProcessTCP(kqServer* server);
    // Reads and hands on every waiting datagram.
    void ProcessUDP();
    // Reads the empty datagram at the head of the queue, when one waits
    // there: the size of the next datagram cannot tell it from none, and
    // left in place it would hide every datagram behind it.
    void DropEmptyDatagram();
    // Unwraps a framed packet and raises the data event with a copy of it.
    void DeliverData(int32_t length, const uint8_t* data);

    // ---- client handshake (Networking_Handshake.cpp)
    int ConnectHandshake(const char* host, int32_t port);
    // Reads into the receive buffer from its start until something came or
    // the time passed, polling the table's servers meanwhile; bytes read.
    int32_t ReadTimed(int32_t milliseconds, int32_t count);
    // 0 failed, 1 still waiting, 2 connected.
    int HandshakeStep();

    // ---- fields
    int handle = -1;
    int broadcastHandle = -1;
    int32_t type = NETWORK_TCP;
    int32_t clientState = 0;
    bool debuggerConnection = false;
    bool connectPending = false;
    bool handshakeWanted = false;
    bool handshakeRunning = false;
    bool reliableUdp = false;
    int32_t handshakeState = 0;
    int64_t handshakeStateTime = 0;
    int64_t connectStartTime = 0;
    IBuffer* debuggerBuffer = nullptr;  // grow buffer of a debugger connection
    uint8_t* receiveBuffer = nullptr;
    int32_t receiveCapacity = 0;
    uint8_t* sendScratch = nullptr;
    int32_t sendCapacity = 0;
    int32_t id = -1;
    char address[16] = {};
    int32_t port = 0;
    uint32_t receiveTimeoutMs = kSocketDefaultTimeoutMs;
    uint32_t sendTimeoutMs = kSocketDefaultTimeoutMs;
    int32_t expectedLength = 0;  // of the packet being reassembled
    int32_t receivedCount = 0;
    // Set when the socket was destroyed while it was being read: it reads
    // and delivers nothing more and is deleted after the poll.
    bool closing = false;
    // Unique per socket made in this process (a reused address or handle
    // is never taken for the old socket).
    uint64_t serial = 0;

private:
    bool EnsureSendScratch(int32_t size);
    bool EnsureReceiveCapacity(int64_t size);
    // Sets the expected length from the bytes held at the packet's start;
    // false when the header announces more than a packet may hold.
    bool ParseHeader();
    void HandOn(kqServer* server, const uint8_t* bytes, int32_t length);
    void ResetReassembly();
    // Moves the bytes held to the start of the receive buffer.
    void Compact();

    // Sends the bytes whole: at once, or what the peer does not take behind
    // what waits in the queue.
    int64_t SendWhole(const uint8_t* bytes, int64_t length);
    bool Enqueue(const uint8_t* bytes, int64_t length);

    const NetworkByteSource* m_source = nullptr;
    uint8_t* m_queue = nullptr;  // bytes m_queueStart..m_queueEnd wait to be sent
    int64_t m_queueStart = 0;
    int64_t m_queueEnd = 0;
    int64_t m_queueCapacity = 0;
    // Where the packet being reassembled starts in the receive buffer (the
    // bytes before it were handed on; receivedCount is where the bytes read
    // end).
    int32_t m_packetStart = 0;
    bool m_reading = false;  // inside ProcessTCP
};
