/*
 * Runs a server: it opens and binds a main socket, accepts TCP clients or reads UDP datagrams when
 * polled, and turns what arrives into events or debugger callbacks. The main socket and the
 * clients share one set, so a single poll without waiting covers them all. A TCP client is greeted
 * and counts as connected only after a right answer, unless the server is raw, when it is
 * connected at once. Open must succeed before Process does anything. Events may run handlers that
 * poll again or remove clients, so sockets are checked again before they are read.
 */
#include "Networking/Networking_Server.h"

#include <cstring>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Networking/Networking_Wire.h"

namespace {

NetworkDebuggerLink g_link;

constexpr int32_t kDatagramGrowStep = 0x8000;
// Bounds one poll, so a steady stream of datagrams cannot hold up the step; what is left waits for
// the next poll.
constexpr int kDatagramsPerStep = 4096;

bool IsDebuggerPacket(const uint8_t* bytes, int32_t length)
{
    return length >= static_cast<int32_t>(kPacketHeaderSize) && Wire_ReadU32(bytes) == kDebugPacketMagic &&
           Wire_ReadU32(bytes + 4) == kDebugPacketHeaderSize;
}

// Asks without waiting whether a read would return at once. A stream closed by its peer also
// counts as readable, which lets ClientReadable tell a closed connection from one whose data was
// already taken.
bool StillReadable(const kqSocket* socket)
{
    SocketPollEntry wait;
    wait.fd = socket->handle;
    wait.wantRead = true;
    return socket->handle >= 0 && PlatformSocket_Poll(&wait, 1, 0) > 0 && wait.readable;
}

void ReadPeerAddress(kqSocket* client)
{
    SocketAddressV4 peer;
    if (PlatformSocket_PeerAddress(client->handle, &peer)) kqSocket::FormatAddress(peer, client->address);
}

}  // namespace

void Network_SetDebuggerLink(const NetworkDebuggerLink& link) { g_link = link; }

// ---- the client set ---------------------------------------------------------------------

void SOCKET_SET::Clear()
{
    for (kqSocket*& socket : sockets) socket = nullptr;
    used = 0;
}

// Fills the lowest free place, so holes are reused and members keep their index. With A, empty, C
// and used 3, D goes to index 1 and used stays 3. Null, a duplicate or a full set gives false.
bool SOCKET_SET::Add(kqSocket* socket)
{
    if (!socket || Contains(socket)) return false;
    for (int32_t i = 0; i < kCapacity; ++i) {
        if (sockets[i]) continue;
        sockets[i] = socket;
        if (i >= used) used = i + 1;
        return true;
    }
    return false;
}

// Leaves a hole instead of shifting the others, because Poll remembers sockets by index while
// handlers may remove some. Then used shrinks past trailing holes: removing C from A, empty, C
// takes it from 3 to 1.
bool SOCKET_SET::Remove(kqSocket* socket)
{
    for (int32_t i = 0; i < used; ++i) {
        if (sockets[i] != socket) continue;
        sockets[i] = nullptr;
        while (used > 0 && !sockets[used - 1]) --used;
        return true;
    }
    return false;
}

bool SOCKET_SET::Contains(const kqSocket* socket) const
{
    if (!socket) return false;
    for (int32_t i = 0; i < used; ++i)
        if (sockets[i] == socket) return true;
    return false;
}

// ---- life ----------------------------------------------------------------------------------

kqServer::kqServer(bool isRaw) : raw(isRaw)
{
    receiveBuffer = static_cast<uint8_t*>(MEM_ALLOC(kServerReceiveSize));
    receiveCapacity = receiveBuffer ? kServerReceiveSize : 0;
    kqSocket::Startup();
}

kqServer::~kqServer()
{
    if (clients) {
        // Clients of the table left the set when the slot was destroyed;
        // what is left besides the main socket are debugger connections.
        for (int32_t i = 0; i < clients->used; ++i) {
            kqSocket* client = clients->sockets[i];
            if (!client || client == mainSocket) continue;
            if (client->debuggerConnection && g_link.left) g_link.left(client);
            Mem_Delete(client);
        }
        MEM_FREE(clients);
    }
    if (mainSocket) Mem_Delete(mainSocket);
    MEM_FREE(receiveBuffer);
    MEM_FREE(m_poll);
    MEM_FREE(m_pollSlot);
    MEM_FREE(m_pollSerial);
}

// Works on a local socket and sets mainSocket only once nothing more can fail, so the failures
// before that delete the socket themselves. After a failed Open the caller still has to delete the
// server.
int kqServer::Open(int32_t socketType, int32_t port, int32_t maximum, bool debuggerMode, const char* bindAddress)
{
    maximumClients = maximum;
    type = socketType;
    if (type != NETWORK_TCP && type != NETWORK_UDP) return -1;
    // The debugger's packets come with no handshake over UDP: it is served
    // over TCP only.
    if (debuggerMode && type == NETWORK_UDP) return -1;
    tagIConsole* log = Network_LogConsole();
    kqSocket* socket = Mem_New<kqSocket>(type);
    if (!socket) return -1;
    socket->debuggerConnection = debuggerMode;
    socket->CreateListening();
    if (socket->handle < 0) {
        log->Output("Error: Can't open main server socket\n");
        Mem_Delete(socket);
        return -1;
    }
    SocketAddressV4 any;
    if (bindAddress && !PlatformSocket_ParseDotted(bindAddress, &any)) {
        log->Output("cannot bind to %s\n", bindAddress);
        Mem_Delete(socket);
        return -1;
    }
    // The debugger's link never leaves this machine.
    if (debuggerMode && (!bindAddress || any.octet[0] != 127)) {
        // With no address given, or one that does not start with 127, the loopback address is used
        // instead; another address starting with 127 is kept.
        any = SocketAddressV4{};
        any.octet[0] = 127;
        any.octet[3] = 1;
    }
    any.port = static_cast<uint16_t>(port);
    int result = socket->Bind(any);
    if (result < 0) {
        log->Output("cannot bind port ");
        Mem_Delete(socket);
        return result;
    }
    if (type == NETWORK_TCP) {
        result = socket->Listen(kServerBacklog);
        if (result < 0) {
            log->Output("cannot listen on selected port");
            Mem_Delete(socket);
            return result;
        }
    }
    clients = static_cast<SOCKET_SET*>(MEM_ALLOC(sizeof(SOCKET_SET)));
    m_poll = static_cast<SocketPollEntry*>(MEM_ALLOC(sizeof(SocketPollEntry) * SOCKET_SET::kCapacity));
    m_pollSlot = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * SOCKET_SET::kCapacity));
    m_pollSerial = static_cast<uint64_t*>(MEM_ALLOC(sizeof(uint64_t) * SOCKET_SET::kCapacity));
    // mainSocket is still null here, so the destructor frees whichever arrays were allocated but
    // does not delete the socket a second time.
    if (!clients || !m_poll || !m_pollSlot || !m_pollSerial) {
        Mem_Delete(socket);
        return -1;
    }
    clients->Clear();
    mainSocket = socket;
    // Port 0 takes a port the system chooses: the server reports that one.
    SocketAddressV4 bound;
    if (port == 0 && PlatformSocket_LocalAddress(socket->handle, &bound)) port = bound.port;
    mainSocket->port = port;
    clients->Add(mainSocket);
    return 0;
}

void kqServer::SetId(int32_t slot)
{
    id = slot;
    if (mainSocket) mainSocket->id = slot;
}

// The count falls only when the client really was in the set, so a second call for the same client
// changes nothing. The socket is not freed here: callers do that afterwards.
bool kqServer::RemoveClient(kqSocket* client)
{
    if (!clients || !clients->Remove(client)) return false;
    --clientCount;
    return true;
}

// ---- the poll ------------------------------------------------------------------------------

void kqServer::Process()
{
    if (!mainSocket || !clients || closing) return;
    // A handler run from this poll may poll this server again (a blocking
    // handshake with it, say): that poll takes scratch of its own.
    SocketPollEntry* poll = m_poll;
    int32_t* pollSlot = m_pollSlot;
    uint64_t* pollSerial = m_pollSerial;
    const bool nested = m_polling;
    if (nested) {
        // Poll fills its arrays before any handler runs, so the set cannot outgrow this size
        // meanwhile. The minimum of one entry avoids an allocation of no bytes.
        const size_t n = static_cast<size_t>(clients->used > 0 ? clients->used : 1);
        poll = static_cast<SocketPollEntry*>(MEM_ALLOC(sizeof(SocketPollEntry) * n));
        pollSlot = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * n));
        pollSerial = static_cast<uint64_t*>(MEM_ALLOC(sizeof(uint64_t) * n));
    }
    m_polling = true;
    if (poll && pollSlot && pollSerial) Poll(poll, pollSlot, pollSerial);
    // Restored rather than cleared: when a nested poll ends, the outer one still uses the member
    // arrays, and a further nested poll must keep off them.
    m_polling = nested;
    if (nested) {
        MEM_FREE(poll);
        MEM_FREE(pollSlot);
        MEM_FREE(pollSerial);
    }
}

void kqServer::Poll(SocketPollEntry* poll, int32_t* pollSlot, uint64_t* pollSerial)
{
    int32_t count = 0;
    for (int32_t i = 0; i < clients->used; ++i) {
        kqSocket* socket = clients->sockets[i];
        if (!socket || socket->handle < 0) continue;
        poll[count] = SocketPollEntry{};
        poll[count].fd = socket->handle;
        poll[count].wantRead = true;
        pollSlot[count] = i;
        pollSerial[count] = socket->serial;
        ++count;
    }
    if (count == 0) return;
    const int ready = PlatformSocket_Poll(poll, static_cast<size_t>(count), 0);
    if (ready < 0 && type == NETWORK_TCP) kqSocket::ErrorText();
    // A failed poll tells nothing about any socket: this step reads none.
    if (ready <= 0) return;
    // A UDP server accepts no clients, so its set holds the main socket alone and entry 0 is that
    // socket.
    if (type == NETWORK_UDP) {
        if (poll[0].readable) ReadDatagrams();
        return;
    }
    for (int32_t k = 0; k < count && !closing; ++k) {
        if (!poll[k].readable) continue;
        kqSocket* socket = clients->sockets[pollSlot[k]];
        // A socket that left the set meanwhile (or another in its place) is
        // not the one that was ready.
        if (!socket || socket->serial != pollSerial[k] || socket->closing) continue;
        if (socket == mainSocket) AcceptClient();
        else ClientReadable(socket);
    }
}

void kqServer::AcceptClient()
{
    const int accepted = mainSocket->Accept();
    if (accepted < 0) return;
    kqSocket* client = Mem_New<kqSocket>(type, accepted, true);
    if (!client) {
        PlatformSocket_Close(accepted);
        return;
    }
    // Read before the limit is tested, because Refuse logs the address. With maximumClients 2 and
    // two clients counted, a third is refused, as 2 >= 2.
    ReadPeerAddress(client);
    if (clientCount >= maximumClients) {
        Refuse(client);
        return;
    }
    int32_t slot = -1;
    if (mainSocket->debuggerConnection) {
        client->debuggerConnection = true;
    } else {
        slot = Network_AllocSlot();
        if (slot < 0) {
            Refuse(client);
            return;
        }
        Network_PlaceServerClient(slot, client);
    }
    ++clientCount;
    clients->Add(client);
    Network_LogConsole()->Output("Client(%d) Connected: %s\n", slot, client->address);
    // The port stored in the client, and passed on in its connect and disconnect events, is the
    // server's own, not the peer's.
    client->port = mainSocket->port;
    if (slot >= 0) client->id = slot;
    if (!raw) {
        client->clientState = CLIENT_GREETED;
        // A short send counts as a failure. No connect event was posted yet, so the client goes
        // without a disconnect event. RemoveClient comes first, so that the set does not keep a
        // pointer to a freed socket.
        if (client->Send(kHandshakeGreeting, kHandshakeGreetingSize) < kHandshakeGreetingSize) {
            Network_LogConsole()->Output("send error");
            RemoveClient(client);
            DropClient(client);
            return;
        }
    }
    if (client->debuggerConnection) {
        client->debuggerBuffer = Mem_New<Buffer_Standard>(debuggerBufferSize, BUFFER_GROW, 1);
    }
    if (raw) {
        client->clientState = CLIENT_CONNECTED;
        if (client->debuggerConnection) {
            if (g_link.connected) g_link.connected(client);
        } else {
            Network_PostConnectEvent(id, client->id, client->port, client->address, true);
        }
    }
}

// For a client that is not yet in the set, the count or the table, hence the plain delete. The
// refusal is sent before Shutdown ends the connection.
void kqServer::Refuse(kqSocket* client)
{
    tagIConsole* log = Network_LogConsole();
    log->Output("Client Refused: %s\n", client->address);
    if (client->Send(kHandshakeRefusal, kHandshakeRefusalSize) < kHandshakeRefusalSize) log->Output("send error");
    client->Shutdown();
    Mem_Delete(client);
}

void kqServer::DropClient(kqSocket* client)
{
    if (client->debuggerConnection) Network_DeleteDetachedSocket(client);
    else Network_FreeSocket(client);
}

void kqServer::ClientReadable(kqSocket* client)
{
    const kqSocket::ReadResult read = client->ProcessTCP(this);
    if (read == kqSocket::ReadResult::Read) return;
    // Freed while it was read (a wrong answer): nothing more to do.
    if (client->closing || !clients->Contains(client)) return;
    // A poll of this server run from an event since this one's began may
    // have read what was waiting: only a socket that is still readable with
    // nothing to read was closed by its peer.
    if (read == kqSocket::ReadResult::Nothing && !StillReadable(client)) return;
    // The peer closed, the connection broke, or it sent more than a packet
    // may hold.
    Network_LogConsole()->Output("Client(%d) Disconnected: %s\n", client->id, client->address);
    // The disconnect event is posted after the socket was freed, so the address, port and state it
    // needs are copied first; the state is also overwritten below.
    char text[16];
    memcpy(text, client->address, sizeof text);
    const int32_t port = client->port;
    const int32_t state = client->clientState;
    if (client->debuggerConnection && g_link.left) g_link.left(client);
    RemoveClient(client);
    client->Shutdown();
    client->clientState = CLIENT_DISCONNECTED;
    if (client->debuggerConnection) {
        Network_DeleteDetachedSocket(client);
        return;
    }
    const int32_t slot = Network_FreeSocket(client);
    // A client that never got past the greeting had no connect event, so it gets no disconnect
    // event either.
    if (state > CLIENT_GREETED) Network_PostConnectEvent(id, slot, port, text, false);
}

void kqServer::ReadDatagrams()
{
    for (int budget = kDatagramsPerStep; budget > 0 && !closing; --budget) {
        const int waiting = mainSocket->BytesAvailable();
        if (waiting <= 0) {
            // A readable socket with no bytes waiting can have an empty datagram at the head of
            // its queue. Left there, it would keep the socket readable and hold back those behind
            // it.
            mainSocket->DropEmptyDatagram();
            return;
        }
        // Grows until all that waits fits, since a datagram read into too small a buffer loses its
        // tail. With a capacity of 40000 and 100000 bytes waiting, it would grow twice, to 72768
        // and then 105536.
        while (waiting > receiveCapacity) {
            auto* grown = static_cast<uint8_t*>(
                MEM_REALLOC(receiveBuffer, static_cast<size_t>(receiveCapacity) + kDatagramGrowStep));
            if (!grown) return;
            receiveBuffer = grown;
            receiveCapacity += kDatagramGrowStep;
        }
        char from[16] = {};
        int32_t fromPort = 0;
        const int64_t length = mainSocket->RecvFrom(receiveBuffer, receiveCapacity, from, &fromPort);
        if (length <= 0) return;
        // The main socket stands for the sender while the datagram is delivered, so on a UDP
        // server its address and port are those of the last sender, not the listening ones.
        memcpy(mainSocket->address, from, sizeof from);
        mainSocket->port = fromPort;
        HandleClient(mainSocket, receiveBuffer, static_cast<int32_t>(length));
    }
}

void kqServer::HandleClient(kqSocket* client, const uint8_t* bytes, int32_t length)
{
    // The first data from a greeted client must be the handshake answer; anything else ends the
    // connection. The confirmation is sent and the state changed before the event, so whatever a
    // handler sends comes after the confirmation, and a nested poll already treats new data as
    // packets.
    if (type == NETWORK_TCP && client->clientState == CLIENT_GREETED) {
        if (Network_IsHandshakeAnswer(bytes, length)) {
            uint8_t confirmation[kHandshakeConfirmSize];
            Network_WriteHandshakeConfirmation(confirmation);
            client->Send(confirmation, static_cast<int32_t>(sizeof confirmation));
            client->clientState = CLIENT_CONNECTED;
            if (client->debuggerConnection) {
                if (g_link.connected) g_link.connected(client);
            } else {
                Network_PostConnectEvent(id, client->id, client->port, client->address, true);
            }
            return;
        }
        Network_LogConsole()->Output("ERROR: login failed\n");
        RemoveClient(client);
        DropClient(client);
        return;
    }
    // UDP has no handshake, so the main socket's state is not tested for it.
    if (type != NETWORK_UDP && client->clientState != CLIENT_CONNECTED) return;
    if (client->debuggerConnection) {
        // A debugger connection carries debugger packets only.
        if (!IsDebuggerPacket(bytes, length)) return;
        if (client->debuggerBuffer) client->debuggerBuffer->Seek(0, 0);
        if (g_link.packet) g_link.packet(client, client->debuggerBuffer, bytes, length);
        return;
    }
    client->DeliverData(length, bytes);
}
