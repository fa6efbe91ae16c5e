// Reliable-UDP datagrams from arbitrary bytes: the input is cut into
// datagrams by a leading count and 16-bit lengths, each received by a
// socket in reliable mode (Rely_Receive, then the delivery of what it
// returns), with the timers run between them on a clock that moves on.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Console.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "Networking/Networking_Rely.h"
#include "Networking/Networking_Socket.h"
#include "Networking/Networking_Table.h"
#include "Run/Run_Timing.h"
#include "Socket/Platform_Socket.h"
#include "Memory/Memory_CRC32.h"

namespace {

int64_t g_now = 0;
int64_t Clock() { return g_now; }
// Nothing leaves the process.
bool LoseEverything(int, const SocketAddressV4&, const void*, size_t) { return false; }

const bool g_ready = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    CRC32_InitTable();
    Timing_SetClockHook(Clock);
    PlatformSocket_SetDatagramFilter(LoseEverything);
    return true;
}();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 17 || !g_ready) return 0;
    const size_t count = data[0] % 64;
    if (size < 1 + 2 * count) return 0;
    const uint8_t* bytes = data + 1 + 2 * count;
    size_t left = size - 1 - 2 * count;

    Network_ClearSocketTable();
    const int32_t slot = Network_AllocSlot();
    kqSocket* socket = Mem_New<kqSocket>(NETWORK_UDP);
    socket->id = slot;
    socket->reliableUdp = true;
    socket->CreateHandle();
    Network_Slot(slot)->socket = socket;

    g_now = 1000000;
    for (size_t d = 0; d <= count && left > 0; ++d) {
        const size_t want = d < count ? (data[1 + 2 * d] | data[2 + 2 * d] << 8) : left;
        const size_t length = want < left ? want : left;
        // A few senders, so that peers and their acknowledgements meet.
        const char* sender = (d % 3 == 0) ? "127.0.0.1" : "10.0.0.2";
        const int32_t port = 4000 + static_cast<int32_t>(d % 2);
        NetworkPollScope scope;
        const int32_t start = Rely_Receive(slot, bytes, static_cast<int32_t>(length), sender, port);
        if (start >= 0) {
            if (static_cast<size_t>(start) > length) abort();
            socket->DeliverData(static_cast<int32_t>(length) - start, bytes + start);
        }
        bytes += length;
        left -= length;
        g_now += 700000;
        Rely_Process();
    }

    Network_Shutdown();
    Buffer_FreeAll();
    DS_FreeAllPools();
    return 0;
}
