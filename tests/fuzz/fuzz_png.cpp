// Decodes arbitrary bytes as PNG, at full size and halved, and runs the
// result through the bitmap path a sprite takes.
#include <cstddef>
#include <cstdint>

#include "Code/Code_Console.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"

namespace {
// Small images only, so a header that claims a huge one costs nothing; and
// no console lines for every refused input.
const bool g_setup = [] {
    Image_SetMaxSide(1024);
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_setup;
    Image_SetGlobalScale(1);
    PixelBlock full = PNG_Decode(data, size, false);
    Image_SetGlobalScale(2);
    PixelBlock half = PNG_Decode(data, size, true);
    int32_t w = 0, h = 0;
    const bool sized = PNG_GetSize(data, size, &w, &h, true);
    if (half && (!sized || w != half.Width() || h != half.Height())) __builtin_trap();
    if (full && full.Width() * full.Height() <= 4096) {
        BitmapLoader loader(full);
        TBitmap* frame = loader.GetFrame(0);
        CBitmap32* image = CBitmap32::FromImage(frame, true, true, true);
        Mem_Delete(image);
        Mem_Delete(frame);
    }
    return 0;
}
