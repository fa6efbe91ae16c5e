// The socket table and the networking events.
//
// The table has 1024 slots; a slot's index is the script-visible id of the
// socket or server it holds. A slot is free, or in use with a socket, with a
// server, or with a socket accepted by a TCP server (a server's client: its
// server reads it). Each step Network_Process polls every slot in order:
// pending connects and handshakes, servers, and the sockets that have data
// (one poll() over them, no waiting); then the reliable-UDP timers run.
//
// Networking events run at once, inside the poll: the "other" event 68 of
// every instance that has it, with one reused map in async_load ("type" 1
// connect, 2 disconnect, 3 data, 4 result of a non-blocking connect). A data
// event's "buffer" lives only while its event runs.
//
// Destroying a socket or server while the network is being read (from a
// networking event, say) closes it at once; the slot stays taken, delivers
// nothing more and is freed once the slot being polled is done, so no code
// that is still reading it finds it gone. NetworkPollScope marks such reads.
//
// Main thread only. The event map is written under "DsMutex".
#pragma once

#include <cstdint>

class kqServer;
class kqSocket;

constexpr int32_t kNetworkSlots = 1024;
constexpr int EVENT_OTHER_NETWORKING = 68;

constexpr int32_t NETWORK_EVENT_CONNECT = 1;
constexpr int32_t NETWORK_EVENT_DISCONNECT = 2;
constexpr int32_t NETWORK_EVENT_DATA = 3;
constexpr int32_t NETWORK_EVENT_CONNECT_RESULT = 4;

struct SOCKET_SLOT {
    bool inUse = false;
    bool serverClient = false;
    bool closing = false;  // destroyed during a read: freed after it
    kqSocket* socket = nullptr;
    kqServer* server = nullptr;
};

// The slot of an index; null outside the table.
SOCKET_SLOT* Network_Slot(int32_t index);
// In use and not closing: what scripts may still use.
bool Network_SlotLive(int32_t index);
// The socket that sends for the slot: its socket, or its server's main
// socket; null for a slot that is not live.
kqSocket* Network_SendingSocket(int32_t index);

// Marks every slot free (deleting nothing).
void Network_ClearSocketTable();
// The first free slot, now in use and empty; -1 when all are taken.
int32_t Network_AllocSlot();
// Puts a server's newly accepted client into its slot.
void Network_PlaceServerClient(int32_t slot, kqSocket* client);
// Frees the slot holding the socket and deletes the socket; the slot, or -1
// when no slot holds it.
int32_t Network_FreeSocket(kqSocket* socket);
// Deletes a socket that has no slot (a debugger connection).
void Network_DeleteDetachedSocket(kqSocket* socket);
// network_destroy: a server first lets its clients go (they stay in their
// slots as ordinary sockets); a socket leaves every server's client set, is
// shut down, gets state 3 and is deleted, its reliable-UDP packets dropped.
void Network_DestroySocket(int32_t slot);
// kqServer::Process on every server of the table.
void Network_PollServers();
// Destroys every slot in use and forgets the reliable-UDP state and the
// event map (shutdown).
void Network_Shutdown();
// The per-step poll.
void Network_Process();

// Reads of the network in progress; frees asked for meanwhile wait until
// the outermost scope ends.
class NetworkPollScope {
public:
    NetworkPollScope();
    ~NetworkPollScope();
    NetworkPollScope(const NetworkPollScope&) = delete;
    NetworkPollScope& operator=(const NetworkPollScope&) = delete;
};

// ---- events ---------------------------------------------------------------------------

// A client of the server connected (or, with connected false, left).
void Network_PostConnectEvent(int32_t serverId, int32_t clientId, int32_t port, const char* address, bool connected);
void Network_PostDataEvent(int32_t socketId, int32_t bufferIndex, int32_t size);
void Network_PostConnectResult(int32_t socketId, bool succeeded);
// The map events are delivered in: cleared, or made when it is gone; its
// index.
int32_t Network_ResetAsyncMap();
// Its index, -1 before the first event.
int32_t Network_AsyncMapIndex();

// ---- sending for a slot ------------------------------------------------------------------

// One datagram from the slot's sending socket to host and port, framed or
// raw: the datagram's length or negative (-1 for a slot that is not live).
int Network_SendDatagramFrom(int32_t slot, const char* host, int32_t port, const uint8_t* bytes, int32_t length,
                             bool framed);
