// Debugger packets past the token from arbitrary bytes: the first byte picks
// the command, the rest is its payload behind a well-formed header. Replies
// are built in a reply buffer and go nowhere (no client is connected).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Debug/Debug_Commands.h"
#include "Debug/Debug_Wire.h"
#include "Room/Room_Run.h"
#include "VM/VM_Debug.h"

namespace {

const bool g_ready = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    return true;
}();

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), b, b + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_ready;
    if (size < 1) return 0;
    std::vector<uint8_t> packet;
    Put32(packet, kDebugMagic);
    Put32(packet, kDebugRequestHeaderWord);
    Put32(packet, static_cast<uint32_t>(16 + size - 1));
    Put32(packet, data[0] % 21u);
    packet.insert(packet.end(), data + 1, data + size);
    Buffer_Standard reply(64, BUFFER_GROW, 1);
    ProcessDebugPacket(nullptr, &reply, packet.data(), static_cast<int32_t>(packet.size()));
    RoomChangeRequest = ROOM_CHANGE_NONE;
    Debug_StepState().kind = -1;
    return 0;
}
