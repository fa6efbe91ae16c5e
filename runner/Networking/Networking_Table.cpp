/*
 * Keeps sockets and servers in a fixed array of slots, reads them step by step and turns what
 * happens into script events. Network_Process flushes queued sends, notes which sockets have data,
 * then visits the slots in index order and lets each socket or server do its own work. Events
 * raised meanwhile go through the Network_Post functions, which fill one shared map and run the
 * handlers at once, and a handler may destroy the very socket being read. So g_pollDepth decides
 * whether a release happens now or goes on the g_doomed list, which is worked off when the depth
 * returns to zero.
 */
#include "Networking/Networking_Table.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "Code/Code_Value.h"
#include "IO/IO_Async.h"
#include "IO/IO_InstanceEvents.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Rely.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSPool.h"

namespace {

SOCKET_SLOT g_slots[kNetworkSlots];
// One past the highest slot in use: the walks of every step stop there, so
// that a game with few sockets (or none) pays for those only.
int32_t g_slotEnd = 0;

// Frees asked for while the network is read, done when the reads end.
struct Doomed {
    int32_t slot;       // -1: a detached socket
    kqSocket* socket;
};
Doomed* g_doomed = nullptr;
int32_t g_doomedCount = 0;
int32_t g_doomedCapacity = 0;
int32_t g_pollDepth = 0;

// The table's read poll of one step: which slots had data.
SocketPollEntry g_readPoll[kNetworkSlots];
int32_t g_readPollSlot[kNetworkSlots];
// Serial of the socket found ready in this step, or 0 for none. A serial and not a flag, so that
// data noted for one socket is not read from another that has since taken its slot.
uint64_t g_readySerial[kNetworkSlots];

int32_t g_mapIndex = -1;
// Tells whether the map behind g_mapIndex is still the one made here, which the bare index cannot
// say once a script has destroyed that map.
RValue g_mapMark = RValue_Undefined();

void FreeSlotNow(int32_t index)
{
    SOCKET_SLOT& slot = g_slots[index];
    if (slot.socket) {
        // The reliable-UDP state is dropped by slot index, so this comes before the socket goes
        // and the slot can be handed out again.
        Rely_DropSocket(index);
        Mem_Delete(slot.socket);
    }
    if (slot.server) Mem_Delete(slot.server);
    // The reset also clears inUse, which lets the loop below pull g_slotEnd back. With slots 0 and
    // 5 in use the end is 6: freeing 5 brings it down to 1, while freeing 0 leaves it at 6.
    slot = SOCKET_SLOT{};
    while (g_slotEnd > 0 && !g_slots[g_slotEnd - 1].inUse) --g_slotEnd;
}

void PushDoomed(int32_t slot, kqSocket* socket)
{
    if (g_doomedCount == g_doomedCapacity) {
        const int32_t capacity = g_doomedCapacity ? g_doomedCapacity * 2 : 16;
        auto* grown = static_cast<Doomed*>(MEM_REALLOC(g_doomed, sizeof(Doomed) * static_cast<size_t>(capacity)));
        if (!grown) return;  // it stays closed and is freed with the table
        g_doomed = grown;
        g_doomedCapacity = capacity;
    }
    g_doomed[g_doomedCount++] = Doomed{slot, socket};
}

void FreeDoomed()
{
    // Freeing a server may not add to the list, but walk by index anyway.
    for (int32_t i = 0; i < g_doomedCount; ++i) {
        // Copied, not referenced: a push made while freeing could move the array.
        const Doomed entry = g_doomed[i];
        if (entry.slot >= 0) {
            // A slot can be listed twice, as Network_FreeSocket does not check for closing. The
            // first entry resets the slot, so the second finds closing false and does nothing.
            if (g_slots[entry.slot].closing) FreeSlotNow(entry.slot);
        } else if (entry.socket) {
            Mem_Delete(entry.socket);
        }
    }
    g_doomedCount = 0;
}

// Closes the slot's socket at once and frees the slot now or, while the
// network is being read, once the read is over.
void ReleaseSlot(int32_t index)
{
    SOCKET_SLOT& slot = g_slots[index];
    if (g_pollDepth == 0) {
        FreeSlotNow(index);
        return;
    }
    // The closing flag takes the slot out of use for scripts and events, but inUse stays set, so
    // Network_AllocSlot cannot give the index away before the deferred free.
    slot.closing = true;
    if (slot.socket) {
        slot.socket->closing = true;
        slot.socket->Shutdown();
    }
    if (slot.server) {
        slot.server->closing = true;
        if (slot.server->mainSocket) slot.server->mainSocket->Shutdown();
    }
    PushDoomed(index, nullptr);
}

int32_t FindSlot(const kqSocket* socket)
{
    if (!socket) return -1;
    // The socket's id is tried as a slot index first and believed only if that slot really holds
    // this socket; otherwise the whole table is searched.
    if (socket->id >= 0 && socket->id < kNetworkSlots && g_slots[socket->id].socket == socket) return socket->id;
    for (int32_t i = 0; i < kNetworkSlots; ++i)
        if (g_slots[i].socket == socket) return i;
    return -1;
}

// Asked twice per step: when the poll list is built and again just before reading, because
// PollConnect runs in between and can change the connect or handshake state.
bool ReadsItself(const kqSocket* socket)
{
    return socket->receiveBuffer && !socket->connectPending && !socket->handshakeRunning &&
           socket->type != NETWORK_BLUETOOTH;
}

// ---- events ------------------------------------------------------------------------------------

// Connects and connect results go through the event gate, data passes it.
void Deliver(bool gated)
{
    // Saved and put back because a handler can cause another event; the outer handler then finds
    // its own async_load index again.
    const int32_t previous = g_AsyncLoad;
    g_AsyncLoad = g_mapIndex;
    if (InstanceEvents().otherPass) InstanceEvents().otherPass(EVENT_OTHER_NETWORKING, gated);
    g_AsyncLoad = previous;
}

}  // namespace

// ---- slots ------------------------------------------------------------------------------------

SOCKET_SLOT* Network_Slot(int32_t index)
{
    return index >= 0 && index < kNetworkSlots ? &g_slots[index] : nullptr;
}

bool Network_SlotLive(int32_t index)
{
    const SOCKET_SLOT* slot = Network_Slot(index);
    return slot && slot->inUse && !slot->closing;
}

kqSocket* Network_SendingSocket(int32_t index)
{
    if (!Network_SlotLive(index)) return nullptr;
    const SOCKET_SLOT& slot = g_slots[index];
    if (slot.socket) return slot.socket;
    return slot.server ? slot.server->mainSocket : nullptr;
}

void Network_ClearSocketTable()
{
    for (SOCKET_SLOT& slot : g_slots) slot = SOCKET_SLOT{};
    g_slotEnd = 0;
}

int32_t Network_AllocSlot()
{
    for (int32_t i = 0; i < kNetworkSlots; ++i) {
        if (g_slots[i].inUse) continue;
        g_slots[i] = SOCKET_SLOT{};
        g_slots[i].inUse = true;
        g_readySerial[i] = 0;  // made during a step: read from the next one on
        if (i >= g_slotEnd) g_slotEnd = i + 1;
        return i;
    }
    return -1;
}

void Network_PlaceServerClient(int32_t index, kqSocket* client)
{
    SOCKET_SLOT* slot = Network_Slot(index);
    if (!slot) return;
    slot->serverClient = true;
    slot->socket = client;
}

// Unlike Network_DestroySocket this tells no server and leaves clientState alone. The index
// returned may still be taken if a read is in progress.
int32_t Network_FreeSocket(kqSocket* socket)
{
    const int32_t index = FindSlot(socket);
    if (index >= 0) ReleaseSlot(index);
    return index;
}

void Network_DeleteDetachedSocket(kqSocket* socket)
{
    if (!socket) return;
    if (g_pollDepth == 0) {
        Mem_Delete(socket);
        return;
    }
    socket->closing = true;
    socket->Shutdown();
    PushDoomed(-1, socket);
}

void Network_DestroySocket(int32_t index)
{
    if (!Network_SlotLive(index)) return;
    SOCKET_SLOT& slot = g_slots[index];
    if (kqServer* server = slot.server) {
        for (int32_t i = 0; i < g_slotEnd; ++i) {
            SOCKET_SLOT& other = g_slots[i];
            // With serverClient cleared, the read pass of Network_Process stops skipping this
            // socket and reads it as an ordinary one. This has to happen before the server is
            // released.
            if (other.serverClient && other.socket && server->RemoveClient(other.socket)) other.serverClient = false;
        }
    } else if (kqSocket* socket = slot.socket) {
        for (int32_t i = 0; i < g_slotEnd; ++i)
            if (g_slots[i].inUse && g_slots[i].server) g_slots[i].server->RemoveClient(socket);
        // Shutdown and the state change come before ReleaseSlot, which may delete the socket at
        // once.
        socket->Shutdown();
        socket->clientState = CLIENT_DISCONNECTED;
    }
    ReleaseSlot(index);
}

void Network_PollServers()
{
    for (int32_t i = 0; i < g_slotEnd; ++i) {
        if (!Network_SlotLive(i) || !g_slots[i].server) continue;
        // One scope per server, so that what its events destroyed is freed before the next slot is
        // looked at, unless an outer scope is still open.
        NetworkPollScope scope;
        g_slots[i].server->Process();
    }
}

namespace {

// At a normal end, frames still queued for peers that read slowly go out
// before the sockets close, for at most kShutdownSendWaitMs in all (the
// wall clock's, whatever clock the game runs on); Close says what is left.
constexpr int kShutdownSendWaitMs = 2000;

void SendQueuedBeforeClosing()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownSendWaitMs);
    std::vector<SocketPollEntry> waiting;
    for (;;) {
        waiting.clear();
        for (int32_t i = 0; i < g_slotEnd; ++i) {
            kqSocket* socket = g_slots[i].inUse ? g_slots[i].socket : nullptr;
            if (!socket || socket->QueuedBytes() == 0 || socket->handle < 0) continue;
            // A socket whose flush fails is given up; one that still has bytes left after a flush
            // is waited for until it can be written again.
            if (!socket->FlushSendQueue() || socket->QueuedBytes() == 0) continue;
            SocketPollEntry wait;
            wait.fd = socket->handle;
            wait.wantWrite = true;
            waiting.push_back(wait);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (waiting.empty() || left <= 0) return;
        // Waits at most 100 ms a round, then flushes all again. With 2000 ms left the wait is 100,
        // with 50 ms left it is 50.
        PlatformSocket_Poll(waiting.data(), waiting.size(), static_cast<int>(std::min<int64_t>(left, 100)));
    }
}

}  // namespace

void Network_Shutdown()
{
    SendQueuedBeforeClosing();
    for (int32_t i = 0; i < g_slotEnd; ++i)
        if (g_slots[i].inUse) {
            // Network_DestroySocket ignores closing slots, so the flag is cleared first. This also
            // catches a slot that PushDoomed could not list for want of memory.
            g_slots[i].closing = false;
            Network_DestroySocket(i);
        }
    // During a read the loop above only queues its frees, so the list is worked off here before
    // its storage is given back.
    FreeDoomed();
    MEM_FREE(g_doomed);
    g_doomed = nullptr;
    g_doomedCapacity = 0;
    Rely_FreeAll();
    g_mapIndex = -1;
    g_mapMark = RValue_Undefined();
    Network_ResetLayer();
}

NetworkPollScope::NetworkPollScope() { ++g_pollDepth; }

NetworkPollScope::~NetworkPollScope()
{
    if (--g_pollDepth == 0) FreeDoomed();
}

void Network_Process()
{
    // What waits to be sent goes on first, as far as each peer takes it.
    for (int32_t i = 0; i < g_slotEnd; ++i) {
        const SOCKET_SLOT& slot = g_slots[i];
        if (slot.inUse && !slot.closing && slot.socket && slot.socket->QueuedBytes() > 0)
            slot.socket->FlushSendQueue();
    }
    // One poll over every socket the table reads itself.
    int32_t count = 0;
    for (int32_t i = 0; i < g_slotEnd; ++i) {
        g_readySerial[i] = 0;
        const SOCKET_SLOT& slot = g_slots[i];
        if (!slot.inUse || slot.closing || !slot.socket || slot.serverClient || !ReadsItself(slot.socket)) continue;
        // A socket with a byte source is not put in the poll; it counts as ready in every step.
        if (slot.socket->HasByteSource()) {
            g_readySerial[i] = slot.socket->serial;
            continue;
        }
        if (slot.socket->handle < 0) continue;
        g_readPoll[count] = SocketPollEntry{};
        g_readPoll[count].fd = slot.socket->handle;
        g_readPoll[count].wantRead = true;
        g_readPollSlot[count] = i;
        ++count;
    }
    if (count > 0 && PlatformSocket_Poll(g_readPoll, static_cast<size_t>(count), 0) > 0) {
        for (int32_t k = 0; k < count; ++k)
            if (g_readPoll[k].readable) g_readySerial[g_readPollSlot[k]] = g_slots[g_readPollSlot[k]].socket->serial;
    }

    for (int32_t i = 0; i < g_slotEnd; ++i) {
        SOCKET_SLOT& slot = g_slots[i];
        if (!slot.inUse || slot.closing) continue;
        // Opened per slot, so an object destroyed by its own event outlives the calls below and is
        // freed at the end of this round. The continue statements end the scope too.
        NetworkPollScope scope;
        if (kqSocket* socket = slot.socket) {
            socket->PollConnect();
            // PollConnect can run a handler that destroys this slot, so the slot is checked again
            // before the socket is used further.
            if (slot.closing || slot.socket != socket || slot.serverClient) continue;
            if (g_readySerial[i] != socket->serial || !ReadsItself(socket)) continue;
            if (socket->type == NETWORK_UDP) socket->ProcessUDP();
            else socket->ProcessTCP(nullptr);
        } else if (slot.server) {
            slot.server->Process();
        }
    }
    NetworkPollScope scope;
    Rely_Process();
}

// ---- events ------------------------------------------------------------------------------------

int32_t Network_AsyncMapIndex() { return g_mapIndex; }

int32_t Network_ResetAsyncMap()
{
    // The map is reused, so a handler that wants to keep values beyond its event must copy them
    // out.
    if (g_mapIndex >= 0 && Async_MapIsLive(&g_mapMark)) {
        DSMap_Clear(g_mapIndex);
        return g_mapIndex;
    }
    // First use, or a script destroyed the map: a new one.
    DSLockGuard lock;
    g_mapIndex = DSMap_Create();
    g_mapMark = RValue_Undefined();
    if (g_mapIndex >= 0) DS_SetOwnedIndex(&g_mapMark, KIND_MARK_MAP, g_mapIndex);
    return g_mapIndex;
}

void Network_PostConnectEvent(int32_t serverId, int32_t clientId, int32_t port, const char* address, bool connected)
{
    // The check comes before the map is reset, so an event for a dead server leaves the map's
    // contents alone.
    if (!Network_SlotLive(serverId)) return;
    const int32_t map = Network_ResetAsyncMap();
    if (map < 0) return;
    DSMap_AddRealLocked(map, "type", connected ? NETWORK_EVENT_CONNECT : NETWORK_EVENT_DISCONNECT);
    DSMap_AddRealLocked(map, "id", serverId);
    DSMap_AddRealLocked(map, "socket", clientId);
    DSMap_AddStringLocked(map, "ip", address ? address : "");
    DSMap_AddRealLocked(map, "port", port);
    Deliver(true);
}

void Network_PostDataEvent(int32_t socketId, int32_t bufferIndex, int32_t size)
{
    // For a server slot this is the main socket, so "ip" and "port" are then the main socket's own
    // fields.
    const kqSocket* socket = Network_SendingSocket(socketId);
    if (!socket) return;
    const int32_t map = Network_ResetAsyncMap();
    if (map < 0) return;
    DSMap_AddRealLocked(map, "type", NETWORK_EVENT_DATA);
    DSMap_AddRealLocked(map, "id", socketId);
    DSMap_AddRealLocked(map, "buffer", bufferIndex);
    DSMap_AddRealLocked(map, "size", size);
    DSMap_AddStringLocked(map, "ip", socket->address);
    DSMap_AddRealLocked(map, "port", socket->port);
    Deliver(false);
}

void Network_PostConnectResult(int32_t socketId, bool succeeded)
{
    const kqSocket* socket = Network_SendingSocket(socketId);
    if (!socket) return;
    const int32_t map = Network_ResetAsyncMap();
    if (map < 0) return;
    DSMap_AddRealLocked(map, "type", NETWORK_EVENT_CONNECT_RESULT);
    DSMap_AddRealLocked(map, "id", socketId);
    // The same id goes under both "id" and "socket" here, whereas a connect event puts the server
    // under "id" and the client under "socket".
    DSMap_AddRealLocked(map, "socket", socketId);
    DSMap_AddRealLocked(map, "succeeded", succeeded ? 1 : 0);
    DSMap_AddStringLocked(map, "ip", socket->address);
    DSMap_AddRealLocked(map, "port", socket->port);
    Deliver(true);
}

int Network_SendDatagramFrom(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, int32_t length,
                             bool framed)
{
    // If the slot holds a server, the datagram leaves through its main socket.
    kqSocket* socket = Network_SendingSocket(slot);
    return socket ? socket->SendDatagram(host, port, bytes, length, framed) : -1;
}
