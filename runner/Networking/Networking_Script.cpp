/*
 * Carries out the network calls of scripts: a slot number is turned into a socket or server
 * through the socket table, and the work is handed to that object. The calls that make something
 * claim a slot first and give it back when a later step fails. The sending calls take their bytes
 * from a script buffer, after one shared check that it exists and holds the size asked for. Errors
 * meant for the script go through one replaceable reporter.
 */
#include "Networking/Networking_Script.h"

#include <cstdio>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Rely.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"

namespace {

void DefaultReport(const char* message) { Error_ReportRuntime(message, false); }

// Never null: Network_SetErrorReporter puts DefaultReport in place of a null, so
// Network_ReportError can call it without a test.
NetworkErrorFn g_report = DefaultReport;

// True when the type was refused and reported. Both callers ask before they allocate a slot, so a
// refusal has nothing to give back.
bool RefuseBluetooth(int32_t type)
{
    if (type != NETWORK_BLUETOOTH) return false;
    Network_ReportError("Error: Bluetooth not yet implemented");
    return true;
}

// The first size bytes of the buffer; null when it does not exist or the
// size does not fit it.
const uint8_t* BufferBytes(int32_t index, int32_t size)
{
    IBuffer* buffer = Buffer_Get(index);
    if (!buffer || size < 0 || size > buffer->m_size) return nullptr;
    // An empty buffer may have no data, yet a size of 0 is valid for it: it gets the address of a
    // static byte, which keeps null for failures. With m_size 16, sizes 0 to 16 pass, while -1 and
    // 17 give null.
    static const uint8_t kNothing = 0;
    return buffer->m_data ? buffer->m_data : &kNothing;
}

SocketAddressV4 AnyAddress(int32_t port)
{
    SocketAddressV4 any;
    any.port = static_cast<uint16_t>(port);
    return any;
}

}  // namespace

void Network_SetErrorReporter(NetworkErrorFn fn) { g_report = fn ? fn : DefaultReport; }

void Network_ReportError(const char* message) { g_report(message); }

int32_t Network_CreateSocket(int32_t type)
{
    kqSocket::Startup();
    if (RefuseBluetooth(type)) return -1;
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) {
        Network_ReportError("Cannot allocate any more sockets");
        return -1;
    }
    kqSocket* socket = Mem_New<kqSocket>(type);
    if (!socket) {
        // The slot was claimed before the socket existed, so it is released here; otherwise each
        // failed allocation would use up a place in the table.
        Network_DestroySocket(slot);
        return -1;
    }
    socket->id = slot;
    socket->AllocReceiveBuffer(kSocketTableReceiveSize);
    if (type == NETWORK_UDP) socket->CreateHandle();
    Network_Slot(slot)->socket = socket;
    return slot;
}

int32_t Network_CreateSocketExt(int32_t type, int32_t port)
{
    const int32_t slot = Network_CreateSocket(type);
    if (slot < 0) return -1;
    kqSocket* socket = Network_Slot(slot)->socket;
    // Bind needs a handle, and the short circuit skips it when making one failed. Either failure
    // destroys the slot, which already holds the socket.
    if (socket->CreateHandle() < 0 || socket->Bind(AnyAddress(port)) < 0) {
        Network_DestroySocket(slot);
        return -1;
    }
    return slot;
}

int32_t Network_CreateServer(int32_t type, int32_t port, int32_t maximumClients, bool raw)
{
    kqSocket::Startup();
    if (maximumClients > kNetworkMaxServerClients) {
        char message[128];
        snprintf(message, sizeof message, "Maximum number of clients for server must be less than %d on this platform",
                 kNetworkMaxServerClients);
        Network_ReportError(message);
        return -1;
    }
    if (maximumClients < 1) {
        Network_ReportError("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (RefuseBluetooth(type)) return -1;
    const int32_t slot = Network_AllocSlot();
    if (slot < 0) {
        Network_ReportError("Cannot allocate anymore sockets");
        return -1;
    }
    kqServer* server = Mem_New<kqServer>(raw);
    // The slot does not hold the server yet, so a failed Open must delete it here as well as
    // release the slot. The server enters the table only once it is open and numbered.
    if (!server || server->Open(type, port, maximumClients, false) < 0) {
        if (server) Mem_Delete(server);
        Network_DestroySocket(slot);
        return -1;
    }
    server->SetId(slot);
    Network_Slot(slot)->server = server;
    return slot;
}

int32_t Network_Connect(int32_t slot, const char* host, int32_t port, bool handshake)
{
    if (!Network_SlotLive(slot) || !Network_Slot(slot)->socket) {
        Network_ReportError("Illegal socket index");
        return -1;
    }
    kqSocket::Startup();
    // A blocking handshake lets this runner's servers answer, and their
    // events may destroy this very socket: it stays until the call is over.
    NetworkPollScope scope;
    kqSocket* socket = Network_Slot(slot)->socket;
    return handshake ? socket->ConnectHandshake(host, port) : socket->Connect(host, port);
}

int64_t Network_SendPacket(int32_t slot, int32_t buffer, int32_t size)
{
    kqSocket* socket = Network_SendingSocket(slot);
    const uint8_t* bytes = BufferBytes(buffer, size);
    return socket && bytes ? socket->SendPacket(bytes, size) : -1;
}

int64_t Network_SendRaw(int32_t slot, int32_t buffer, int32_t size)
{
    kqSocket* socket = Network_SendingSocket(slot);
    const uint8_t* bytes = BufferBytes(buffer, size);
    return socket && bytes ? socket->SendStream(bytes, size) : -1;
}

int32_t Network_SendBroadcast(int32_t slot, int32_t port, int32_t buffer, int32_t size)
{
    kqSocket* socket = Network_SendingSocket(slot);
    if (!socket) return -1;
    if (!Buffer_Get(buffer)) {
        Network_ReportError("Illegal Buffer ID");
        return -1;
    }
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (!bytes) return -1;
    kqSocket::Startup();
    const int result = socket->Broadcast(port, bytes, size);
    // A script gets the size it asked to send, not Broadcast's own count; only negative results
    // pass through.
    return result < 0 ? result : size;
}

int32_t Network_SendUDP(int32_t slot, const char* host, int32_t port, int32_t buffer, int32_t size, bool framed)
{
    kqSocket* socket = Network_SendingSocket(slot);
    const uint8_t* bytes = BufferBytes(buffer, size);
    if (!socket || !bytes) return -1;
    // The reliable mode is looked up on the slot's own socket, which may be null even though a
    // sending socket was found. Unframed sends skip the reliable path whatever the mode.
    kqSocket* own = Network_Slot(slot)->socket;
    if (framed && own && own->reliableUdp) return Rely_SendReliable(slot, host, port, bytes, size);
    return socket->SendDatagram(host, port, bytes, size, framed);
}

char* Network_Resolve(const char* host)
{
    kqSocket::Startup();
    return kqSocket::ResolveText(host);
}

int32_t Network_SetTimeout(int32_t slot, int32_t receiveMs, int32_t sendMs)
{
    kqSocket* socket = Network_SendingSocket(slot);
    // A slot with nothing to send from gives 0, the same as success. Negative times become 0
    // below, so -5 and 0 have the same effect.
    if (!socket) return 0;
    return socket->SetOption(static_cast<uint32_t>(receiveMs > 0 ? receiveMs : 0),
                             static_cast<uint32_t>(sendMs > 0 ? sendMs : 0));
}

int32_t Network_SetConfig(int32_t option, RValue* value)
{
    NetworkLayer& layer = Network_Layer();
    switch (option) {
    case 0:
        layer.connectTimeoutMs = KQGI32(value, 0);
        return 0;
    case 1:
        layer.nonBlockingConnect = KQGB(value, 0);
        return 0;
    case 2:
    case 3: {
        const int32_t slot = KQGI32(value, 0);
        // Option 2 switches the mode on and 3 switches it off through the same assignment. A slot
        // that is not live changes nothing and still gives 0.
        if (Network_SlotLive(slot) && Network_Slot(slot)->socket) Network_Slot(slot)->socket->reliableUdp = option == 2;
        else if (Network_SlotLive(slot) && Network_Slot(slot)->server && option == 2)
            // A server's packets come from the sockets of its clients and
            // its own socket belongs to it: reliable UDP is per socket.
            Network_LogConsole()->Output("network_set_config: reliable UDP is not available on server %d; it is "
                                         "switched on for a socket of network_create_socket\n",
                                         static_cast<int>(slot));
        return 0;
    }
    default:
        Network_ReportError("network_set_config : unknown parameter");
        return -1;
    }
}
