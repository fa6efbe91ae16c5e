/*
 * Wraps the platform socket calls in one endpoint object that owns its handles, buffers and send
 * queue. A listening endpoint goes through CreateListening, Bind, Listen and then repeated Accept
 * calls. An outgoing one goes through Connect, which either waits for the outcome itself or leaves
 * it to PollConnect, called once per step, to finish the connection and the handshake and post the
 * result. The sockets share one layer state whose last result is overwritten by constructors,
 * failed look-ups and connects, so it has to be read before the next of these. Close gives queued
 * bytes a last chance before it releases buffers and handles, and the destructor relies on it.
 */
#include "Networking/Networking_Socket.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Table.h"
#include "Support/Support_Clock.h"

namespace {

NetworkLayer g_layer;
tagIConsole* g_logConsole = nullptr;
// Starts at 1 so that a constructed socket never carries 0, the field's default. Both constructors
// take the next number.
uint64_t g_nextSerial = 1;

struct ErrorRow {
    int code;
    const char* line;
};

// Keyed by Winsock numbers, so a code finds its line only when it is given in that numbering. The
// search is linear and the order of rows does not matter.
constexpr ErrorRow kErrorLines[] = {
    {10004, "Error (WSAEINTR): interrupted system call\n"},
    {10009, "Error (WSAEBADF): bad file number\n"},
    {10013, "Error (WSAEACCES): permission denied\n"},
    {10014, "Error (WSAEFAULT): bad address\n"},
    {10022, "Error (WSAEINVAL): invalid argument\n"},
    {10024, "Error (WSAEMFILE): too many open files\n"},
    {10035, "Error (WSAEWOULDBLOCK): operation would block\n"},
    {10036, "Error (WSAEINPROGRESS): operation now in progress\n"},
    {10037, "Error (WSAEALREADY): operation already in progress\n"},
    {10038, "Error (WSAENOTSOCK): socket operation on non-socket\n"},
    {10039, "Error (WSAEDESTADDRREQ): destination address required\n"},
    {10040, "Error (WSAEMSGSIZE): message too long\n"},
    {10041, "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"},
    {10042, "Error (WSAENOPROTOOPT): bad protocol option / protocol not available\n"},
    {10043, "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"},
    {10045, "Error (WSAEOPNOTSUPP): operation not supported on socket\n"},
    {10060, "Error (WSAETIMEDOUT): Connection timed out.\n"},
    {10061, "Error (WSAECONNREFUSED): Connection refused.\n"},
    {10108, "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"},
};

// Room for a full table of sockets, their servers' clients and the files a
// game keeps open besides.
constexpr int kOpenFilesWanted = 4096;

// Reads the error at the moment of the call, so use it before another socket call can replace it.
// The cast suits the %x formats it is printed with.
unsigned ErrorWord() { return static_cast<unsigned>(PlatformSocket_LastError()); }

// Closes without a shutdown first and marks the handle as none, so a second call does nothing.
void CloseHandle(int* fd)
{
    if (*fd < 0) return;
    PlatformSocket_Close(*fd);
    *fd = -1;
}

}  // namespace

// ---- the layer ------------------------------------------------------------------------

NetworkLayer& Network_Layer() { return g_layer; }

void Network_ResetLayer()
{
    // The debug switch outlives the reset. Everything else goes back, including the started flag,
    // so the next Startup raises the open-file limit again.
    const bool debug = g_layer.debug;
    g_layer = NetworkLayer{};
    g_layer.debug = debug;
}

tagIConsole* Network_LogConsole() { return g_logConsole ? g_logConsole : Console_Progress(); }

tagIConsole* Network_SetLogConsole(tagIConsole* console)
{
    tagIConsole* previous = g_logConsole;
    g_logConsole = console;
    return previous;
}

void Network_HexDump(tagIConsole* console, const uint8_t* bytes, int32_t length)
{
    // A missing console or missing bytes print nothing, and so does a length of zero or less, as
    // the loop then has no row.
    if (!console || !bytes) return;
    for (int32_t row = 0; row < length; row += 16) {
        // The last row may be short: 20 bytes give row 0 with 16 bytes and row 16 with 4. A short
        // row is not padded, so its text part starts further left.
        const int32_t end = row + 16 < length ? row + 16 : length;
        // A full row needs 12 characters of offset, 48 of hex, 1 tab, 32 of text and the NUL, 94
        // in all, and the array has 104. Widen it together with any change to the row format.
        char line[16 * 3 + 16 * 2 + 24];
        int used = snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(row));
        for (int32_t i = row; i < end; ++i)
            used += snprintf(line + used, sizeof line - static_cast<size_t>(used), " %02x", bytes[i]);
        used += snprintf(line + used, sizeof line - static_cast<size_t>(used), "\t");
        for (int32_t i = row; i < end; ++i) {
            // Comes from an unsigned byte, so it is 0 to 255, the range isalnum accepts; a
            // negative char would be undefined there.
            const int c = bytes[i];
            used += snprintf(line + used, sizeof line - static_cast<size_t>(used), " %c", isalnum(c) ? c : '.');
        }
        console->Output("%s\n", line);
    }
}

const char* Network_ErrorLine(int code)
{
    for (const ErrorRow& row : kErrorLines)
        if (row.code == code) return row.line;
    return nullptr;
}

int kqSocket::Startup()
{
    if (!g_layer.started) {
        PlatformSocket_RaiseOpenFileLimit(kOpenFilesWanted);
        g_layer.started = true;
    }
    return 0;
}

// Tries the cheap forms first and looks a name up only when the text is not dotted. The layer's
// last result changes only when that look-up fails. Callers set the port themselves afterwards.
bool kqSocket::Resolve(const char* host, SocketAddressV4* address)
{
    if (!host || !address) return false;
    if (strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (PlatformSocket_ParseDotted(host, address)) return true;
    int status = 0;
    if (PlatformSocket_Resolve(host, address, &status)) return true;
    g_layer.lastResult = status;
    return false;
}

char* kqSocket::ResolveText(const char* host)
{
    SocketAddressV4 address;
    if (!Resolve(host, &address)) return nullptr;
    char* text = static_cast<char*>(MEM_ALLOC(16));
    if (text) FormatAddress(address, text);
    return text;
}

void kqSocket::ErrorText() { ErrorText(PlatformSocket_LastError()); }

void kqSocket::ErrorText(int code)
{
    if (const char* line = Network_ErrorLine(code)) Network_LogConsole()->Output("%s", line);
}

void kqSocket::FormatAddress(const SocketAddressV4& address, char text[16])
{
    snprintf(text, 16, "%d.%d.%d.%d", address.octet[0], address.octet[1], address.octet[2], address.octet[3]);
}

// ---- construction ------------------------------------------------------------------

kqSocket::kqSocket(int32_t socketType) : type(socketType), serial(g_nextSerial++)
{
    g_layer.lastResult = 0;
}

// Takes ownership of the accepted handle, which Close later releases. When the receive buffer
// cannot be allocated the socket still exists, with a capacity of 0.
kqSocket::kqSocket(int32_t socketType, int acceptedHandle, bool withReceiveBuffer)
    : handle(acceptedHandle), type(socketType), serial(g_nextSerial++)
{
    g_layer.lastResult = 0;
    if (withReceiveBuffer) AllocReceiveBuffer(kAcceptedReceiveSize);
}

kqSocket::~kqSocket()
{
    // Has to come before the frees below, because Close may still send from the queue. It also
    // releases the receive buffer.
    Close();
    MEM_FREE(sendScratch);
    sendScratch = nullptr;
    MEM_FREE(m_queue);
    m_queue = nullptr;
    if (debuggerBuffer) debuggerBuffer->Delete();
    debuggerBuffer = nullptr;
}

// Discards what the old buffer held, unlike EnsureReceiveCapacity, which keeps it. On failure the
// capacity is 0, matching the null buffer.
bool kqSocket::AllocReceiveBuffer(int32_t size)
{
    MEM_FREE(receiveBuffer);
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(size)));
    receiveCapacity = receiveBuffer ? size : 0;
    return receiveBuffer != nullptr;
}

void kqSocket::FreeBuffers()
{
    MEM_FREE(receiveBuffer);
    receiveBuffer = nullptr;
    receiveCapacity = 0;
    // These two describe bytes in the buffer just freed, so they must not survive it.
    expectedLength = 0;
    receivedCount = 0;
}

// Keeps only the pointer, so the source has to outlive its use by the socket. Null goes back to
// reading from the handle.
void kqSocket::SetByteSource(const NetworkByteSource* source) { m_source = source; }

bool kqSocket::EnsureSendScratch(int32_t size)
{
    if (size <= sendCapacity) return true;
    // The result goes into a local first, so a failed growth leaves the old pointer and its
    // capacity as a matching pair. The scratch never shrinks.
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(sendScratch, static_cast<size_t>(size)));
    if (!grown) return false;
    sendScratch = grown;
    sendCapacity = size;
    return true;
}

// Takes a 64-bit size so that a sum such as header plus payload can be checked before it is
// narrowed; anything above INT32_MAX is refused. Bytes already received are kept when the buffer
// grows.
bool kqSocket::EnsureReceiveCapacity(int64_t size)
{
    if (size <= receiveCapacity) return true;
    if (size > INT32_MAX) return false;
    auto* grown = static_cast<uint8_t*>(MEM_REALLOC(receiveBuffer, static_cast<size_t>(size)));
    if (!grown) return false;
    receiveBuffer = grown;
    receiveCapacity = static_cast<int32_t>(size);
    return true;
}

// ---- handles -------------------------------------------------------------------------

int kqSocket::CreateHandle()
{
    // An existing handle is kept, so repeated calls do not leak one. Any type other than UDP asks
    // for a stream socket.
    if (handle < 0) handle = PlatformSocket_Create(type == NETWORK_UDP);
    return handle >= 0 ? 0 : -1;
}

// Prepares the handle only; Bind and Listen are the caller's next steps. Address reuse has to be
// set before Bind to have an effect on it. An error after the handle was made leaves it in place
// for Close.
int kqSocket::CreateListening()
{
    if (type != NETWORK_TCP && type != NETWORK_UDP) return -1;
    tagIConsole* log = Network_LogConsole();
    if (handle < 0) {
        handle = PlatformSocket_Create(type == NETWORK_UDP);
        if (handle < 0) {
            log->Output("Error: Can't create socket\n");
            return -1;
        }
    }
    if (type == NETWORK_TCP) {
        // Sends small frames at once instead of gathering them. A failure here or with the linger
        // option ends the call, while the reuse option below is not checked.
        int result = PlatformSocket_SetNoDelay(handle, true);
        if (result < 0) {
            log->Output("Error (0x%8x): Could not set socket option\n", ErrorWord());
            return result;
        }
        result = PlatformSocket_SetLingerOff(handle);
        if (result < 0) {
            log->Output("Error (0x%08x): Could not set socket option\n", ErrorWord());
            return result;
        }
        // Here a port left in TIME_WAIT by a closed connection can be bound
        // again only when the socket that held it allowed that: a server's
        // connections allow it, as they would under Winsock.
        PlatformSocket_SetReuseAddress(handle, true);
    }
    // Without this an Accept with nobody waiting would hold up the step. A failure is logged but
    // does not fail the call.
    if (PlatformSocket_SetNonBlocking(handle, true) < 0) log->Output("Error: Can't put socket into ASYNC mode\n");
    return SetOption(receiveTimeoutMs, sendTimeoutMs);
}

int kqSocket::SetOption(uint32_t receiveMs, uint32_t sendMs)
{
    // Stored before the handle is touched, since a TCP socket may have none yet: Connect sets the
    // stored values on the handle it makes.
    receiveTimeoutMs = receiveMs;
    sendTimeoutMs = sendMs;
    const int result = PlatformSocket_SetReceiveTimeout(handle, receiveMs);
    if (result < 0) return result;
    return PlatformSocket_SetSendTimeout(handle, sendMs);
}

int kqSocket::Bind(const SocketAddressV4& bindAddress)
{
    int result = PlatformSocket_Bind(handle, bindAddress);
    if (result >= 0) return result;
    tagIConsole* log = Network_LogConsole();
    log->Output("Error (0x%8x): Can't bind port\n", ErrorWord());
    log->Output("Setting SO_REUSEADDR and retrying...");
    // A TCP handle from CreateListening has this option already, so the retry mainly changes
    // things for UDP.
    PlatformSocket_SetReuseAddress(handle, true);
    result = PlatformSocket_Bind(handle, bindAddress);
    if (result < 0) log->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", ErrorWord());
    return result;
}

int kqSocket::Listen(int backlog)
{
    const int result = PlatformSocket_Listen(handle, backlog);
    if (result < 0) Network_LogConsole()->Output("Error: Can't listen to socket\n");
    return result;
}

// The returned handle belongs to the caller. A negative result covers both nobody waiting and a
// real error; only the latter is logged.
int kqSocket::Accept()
{
    const int accepted = PlatformSocket_Accept(handle);
    // Nobody waiting (the client gave up, or another poll took it) is no
    // error worth a line.
    if (accepted < 0 && PlatformSocket_LastError() != SOCKET_ERR_WOULDBLOCK) ErrorText();
    return accepted;
}

int kqSocket::Connect(const char* host, int32_t connectPort)
{
    SocketAddressV4 target;
    if (!Resolve(host, &target)) return -1;
    target.port = static_cast<uint16_t>(connectPort);
    // Recorded before the attempt, so the peer's address and port are known to later log lines
    // even if connecting fails.
    FormatAddress(target, address);
    port = connectPort;
    tagIConsole* log = Network_LogConsole();
    if (handle < 0) {
        handle = PlatformSocket_Create(false);
        if (handle < 0) {
            log->Output("Error: Can't create socket\n");
            g_layer.lastResult = -1;
            return -1;
        }
        // The connection blocks once connected: its time-outs keep a send
        // to a peer that reads nothing from holding the frame for good.
        PlatformSocket_SetReceiveTimeout(handle, receiveTimeoutMs);
        PlatformSocket_SetSendTimeout(handle, sendTimeoutMs);
    }
    // From here on an already existing handle is treated like a new one, except that its time-outs
    // stay as they were.
    PlatformSocket_SetNoDelay(handle, true);
    if (PlatformSocket_SetNonBlocking(handle, true) < 0) log->Output("ioctlsocket failed with error: %ld\n", -1L);

    // The handle is non-blocking by now, so this call returns at once and the waiting is bounded
    // by the layer's time-out instead of the system's.
    const int connected = PlatformSocket_Connect(handle, target);
    if (connected == SOCKET_CONNECT_FAILED) {
        g_layer.lastResult = -1;
        log->Output("Error (0x%8x): Could not set socket option\n", ErrorWord());
        CloseHandle(&handle);
        return -1;
    }
    g_layer.lastResult = 0;
    // Even a connection made at once is marked pending here, so in this mode success is reported
    // in one place, PollConnect. The 0 returned therefore means started, not connected.
    if (g_layer.nonBlockingConnect) {
        connectPending = true;
        connectStartTime = Timing_Time();
        return 0;
    }

    SocketPollEntry wait;
    wait.fd = handle;
    wait.wantRead = true;
    wait.wantWrite = true;
    // A negative setting becomes a check without waiting; passed on to poll(), a negative time-out
    // would wait without end.
    const int timeout = g_layer.connectTimeoutMs > 0 ? g_layer.connectTimeoutMs : 0;
    if (connected == SOCKET_CONNECTED || PlatformSocket_Poll(&wait, 1, timeout) > 0) {
        // A refused or unreachable peer also wakes the wait: only a clear
        // pending error is a connection.
        const int error = PlatformSocket_PendingError(handle);
        if (error == 0) {
            PlatformSocket_SetNonBlocking(handle, false);
        } else {
            ErrorText(error);
            CloseHandle(&handle);
            g_layer.lastResult = -1;
        }
    } else {
        log->Output("Socket timeout connecting\n");
        CloseHandle(&handle);
        g_layer.lastResult = -1;
    }
    // Still 0 from before the wait when the connection succeeded, -1 from any of the failing
    // branches, which also closed the handle.
    return g_layer.lastResult;
}

int kqSocket::BytesAvailable()
{
    // A byte source replaces the handle entirely: without its callback nothing is available, even
    // if the handle has data.
    if (m_source) return m_source->available ? m_source->available(m_source->context) : 0;
    return handle >= 0 ? PlatformSocket_BytesAvailable(handle) : 0;
}

int64_t kqSocket::Recv(void* buffer, int32_t size)
{
    // Nothing asked for is answered with 0 before the source or the handle is touched.
    if (size <= 0) return 0;
    if (m_source) return m_source->receive ? m_source->receive(m_source->context, buffer, size) : -1;
    return handle >= 0 ? PlatformSocket_Recv(handle, buffer, static_cast<size_t>(size)) : -1;
}

// Goes straight to the handle, past the send queue, and may take fewer bytes than given. Used
// while bytes wait in the queue, it would put data in the middle of a frame.
int64_t kqSocket::Send(const void* bytes, int32_t length)
{
    if (handle < 0 || length < 0) return -1;
    return PlatformSocket_Send(handle, bytes, static_cast<size_t>(length));
}

int64_t kqSocket::RecvFrom(void* buffer, int32_t size, char* fromText, int32_t* fromPort)
{
    if (handle < 0 || size < 0) return -1;
    SocketAddressV4 from;
    const int64_t length = PlatformSocket_RecvFrom(handle, buffer, static_cast<size_t>(size), &from);
    // The sender is written only on success, so on failure both outputs keep their old contents.
    // Length 0 is a success too: an empty datagram. Either output may be null.
    if (length >= 0) {
        if (fromText) FormatAddress(from, fromText);
        if (fromPort) *fromPort = from.port;
    }
    return length;
}

// Resolves the host on each call. For repeated sends to a name, resolve it once and use
// SendToAddress.
int kqSocket::SendTo(const char* host, int32_t toPort, const void* bytes, int32_t length)
{
    SocketAddressV4 to;
    if (!Resolve(host, &to)) return -1;
    to.port = static_cast<uint16_t>(toPort);
    return SendToAddress(to, bytes, length);
}

int kqSocket::SendToAddress(const SocketAddressV4& to, const void* bytes, int32_t length)
{
    // A missing handle and a negative length share the code of a failed send. A short send has its
    // own: 60 of 100 bytes gives -3.
    if (handle < 0 || length < 0) return -2;
    const int64_t sent = PlatformSocket_SendTo(handle, to, bytes, static_cast<size_t>(length));
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

int kqSocket::Broadcast(int32_t toPort, const void* bytes, int32_t length)
{
    if (broadcastHandle < 0) {
        // Always a UDP handle of its own, so a TCP socket can broadcast too and the main handle's
        // options stay untouched. It is kept for later calls until Close.
        broadcastHandle = PlatformSocket_Create(true);
        if (broadcastHandle < 0) return -1;
        PlatformSocket_SetBroadcast(broadcastHandle, true);
    }
    SocketAddressV4 all;
    memset(all.octet, 255, 4);
    all.port = static_cast<uint16_t>(toPort);
    const int64_t sent = PlatformSocket_SendTo(broadcastHandle, all, bytes, static_cast<size_t>(length));
    if (sent < 0) return -2;
    return sent < length ? -3 : 0;
}

int kqSocket::Shutdown()
{
    if (handle < 0) return -1;
    PlatformSocket_Shutdown(handle);
    const int result = PlatformSocket_Close(handle);
    // Cleared whatever the close returned: the system may give the number to another socket, and
    // closing it again would hit that one.
    handle = -1;
    return result;
}

void kqSocket::Close()
{
    // What the peer takes now of the queue still goes out; what it does not
    // is said, for the peer sees a cut frame.
    // (A send that fails drops the queue with a line of its own.)
    if (QueuedBytes() > 0) FlushSendQueue();
    // Tested again because the flush may have emptied the queue, taken part of it or dropped it.
    if (QueuedBytes() > 0) {
        Network_LogConsole()->Output("Closing %s:%d with %lld queued bytes the peer did not take: they are not sent\n",
                                     address, port, static_cast<long long>(QueuedBytes()));
        // Marks the queue empty, so a second Close, such as the destructor's, does not report the
        // same bytes again. The queue's memory stays until the destructor.
        m_queueStart = m_queueEnd = 0;
    }
    FreeBuffers();
    // Comes after the flush, which needs the open handle.
    if (handle >= 0) Shutdown();
    CloseHandle(&broadcastHandle);
}

// ---- the per-step connect check ---------------------------------------------------------

void kqSocket::PollConnect()
{
    // First phase: settle the pending connection. Each ending, here and in the handshake phase,
    // clears its flags before posting a result, and this method does not touch the socket after
    // the post.
    if (connectPending) {
        SocketPollEntry wait;
        wait.fd = handle;
        wait.wantWrite = true;
        // Polls with a time-out of 0, so the step never waits. A missing handle counts as not
        // writable and ends through the time-out below.
        const bool writable = handle >= 0 && PlatformSocket_Poll(&wait, 1, 0) > 0 && wait.writable;
        if (writable) {
            // Reading the pending error clears it, so a failure seen here is
            // final: a later check would find the socket writable and clear.
            const int error = PlatformSocket_PendingError(handle);
            connectStartTime = 0;
            connectPending = false;
            if (error == 0) {
                if (handshakeWanted) {
                    // The connection alone is not reported. Control falls through to the handshake
                    // phase below, so its first step runs in this same call.
                    handshakeWanted = false;
                    handshakeState = 0;
                    handshakeRunning = true;
                } else {
                    Network_PostConnectResult(id, true);
                    return;
                }
            } else {
                ErrorText(error);
                handshakeWanted = false;
                CloseHandle(&handle);
                Network_PostConnectResult(id, false);
                return;
            }
        } else if (Timing_Time() - connectStartTime > static_cast<int64_t>(g_layer.connectTimeoutMs) * 1000) {
            // Reached only when the socket is not writable, so a connection completing right at
            // the limit still counts. The clock is compared in microseconds: the default 50000 ms
            // becomes 50,000,000. The limit is widened to 64 bits before multiplying, as 32 bits
            // would overflow above 2,147,483 ms.
            connectStartTime = 0;
            connectPending = false;
            handshakeWanted = false;
            CloseHandle(&handle);
            Network_PostConnectResult(id, false);
            return;
        }
    }
    if (!handshakeRunning) return;
    // A result of 1 matches neither branch, so the running flag stays set and the handshake goes
    // on in the next step.
    const int step = HandshakeStep();
    if (step == 0) {
        CloseHandle(&handle);
        handshakeRunning = false;
        Network_PostConnectResult(id, false);
    } else if (step == 2) {
        handshakeRunning = false;
        Network_PostConnectResult(id, true);
    }
}
