// Loads a saved running game from arbitrary bytes, as the step's load stage
// would, into a runner without a game archive; a stream that is taken is
// saved again, and that save must load too. The first byte picks layer mode
// (bit 0) and the game's instance variable count (the high four bits).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Asset/Asset_Header.h"
#include "Buffer/Buffer_Core.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Variable.h"
#include "Input/Input_VirtualKeys.h"
#include "Room/Room_Life.h"
#include "Run/Run_SaveGame.h"

namespace {

void SetLayerMode(bool on)
{
    static uint8_t body[48];
    memset(body, 0, sizeof body);
    body[1] = 15;
    const uint32_t major = on ? 2 : 1;
    memcpy(body + Gen8::kMajor, &major, 4);
    GEN8_PreRead(body, sizeof body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Warnings go nowhere; runtime errors are results here.
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}),
                               Console_SetStandardStream(fopen("/dev/null", "w")), true);
    (void)quiet;
    if (size < 1 || size > 1 << 16) return 0;
    SetLayerMode((data[0] & 1) != 0);
    Variable_ResizeNameTables(0, data[0] >> 4);
    Camera_InstallServices();
    // A fixed buffer over the input itself, so reads past the end are real
    // overflows for the sanitizer to see.
    Buffer_Standard in(const_cast<uint8_t*>(data + 1), static_cast<int32_t>(size - 1), 0, 1, false);
    if (Game_LoadSaved(&in)) {
        Buffer_Standard out(16, 1, 1);
        Game_WriteSaved(&out);
        out.m_position = 0;
        if (!Game_LoadSaved(&out)) abort();
    }
    Room_FreeStoreForLoad();
    Camera_Clear();
    IO_FreeVirtualKeys();
    return 0;
}
