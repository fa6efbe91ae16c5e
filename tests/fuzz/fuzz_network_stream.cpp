// Stream reassembly from arbitrary bytes: the input's first byte is a count
// of reads, then that many 16-bit lengths, then the stream itself, handed
// out read by read, one step each. The same stream goes to a socket of the
// table (data events) and to a server's client that has just been greeted
// (the handshake's answer, then data).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Server.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"

namespace {

struct Feed {
    const uint8_t* bytes = nullptr;
    size_t left = 0;       // bytes of the stream not handed out
    size_t inRead = 0;     // of them, those the current read may take
};

int Available(void* context)
{
    const Feed* feed = static_cast<const Feed*>(context);
    return static_cast<int>(feed->inRead);
}

int64_t Receive(void* context, void* buffer, int32_t size)
{
    Feed* feed = static_cast<Feed*>(context);
    const size_t n = feed->inRead < static_cast<size_t>(size) ? feed->inRead : static_cast<size_t>(size);
    if (n == 0) return 0;  // a closed peer
    memcpy(buffer, feed->bytes, n);
    feed->bytes += n;
    feed->left -= n;
    feed->inRead -= n;
    return static_cast<int64_t>(n);
}

const bool g_ready = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    return true;
}();

void Check(const kqSocket* socket)
{
    if (socket->receivedCount < 0 || socket->receivedCount > socket->receiveCapacity ||
        socket->expectedLength > static_cast<int32_t>(kMaxPacketPayload + kDebugPacketHeaderSize))
        abort();
}

// Hands the stream out in its reads, one step per read; true while the
// socket is still there.
void Run(kqSocket* socket, kqServer* server, const uint8_t* lengths, size_t reads, Feed feed)
{
    NetworkByteSource source;
    source.available = Available;
    source.receive = Receive;
    source.context = &feed;
    socket->SetByteSource(&source);
    const uint64_t serial = socket->serial;
    for (size_t r = 0; r <= reads && feed.left > 0; ++r) {
        const size_t want = r < reads ? (lengths[2 * r] | lengths[2 * r + 1] << 8) : feed.left;
        feed.inRead = want < feed.left ? want : feed.left;
        NetworkPollScope scope;
        if (socket->ProcessTCP(server) == kqSocket::ReadResult::Broken || socket->closing) return;
        Check(socket);
        if (socket->serial != serial) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 18 || !g_ready) return 0;
    const size_t reads = data[0] % 32;
    if (size < 1 + 2 * reads) return 0;
    Feed feed;
    feed.bytes = data + 1 + 2 * reads;
    feed.left = size - 1 - 2 * reads;

    Network_ClearSocketTable();
    // A socket of the table.
    const int32_t slot = Network_AllocSlot();
    kqSocket* socket = Mem_New<kqSocket>(NETWORK_TCP);
    socket->id = slot;
    socket->AllocReceiveBuffer(64);
    Network_Slot(slot)->socket = socket;
    Run(socket, nullptr, data + 1, reads, feed);

    // A server's client in the greeting state.
    const int32_t serverSlot = Network_AllocSlot();
    kqServer* server = Mem_New<kqServer>(false);
    server->SetId(serverSlot);
    Network_Slot(serverSlot)->server = server;
    const int32_t clientSlot = Network_AllocSlot();
    kqSocket* client = Mem_New<kqSocket>(NETWORK_TCP, -1, true);
    client->id = clientSlot;
    client->clientState = CLIENT_GREETED;
    Network_PlaceServerClient(clientSlot, client);
    Run(client, server, data + 1, reads, feed);

    Network_Shutdown();
    Buffer_FreeAll();
    DS_FreeAllPools();
    return 0;
}
