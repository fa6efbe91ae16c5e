// Decodes arbitrary bytes as GIF.
#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Image.h"

namespace {
const bool g_setup = [] {
    Image_SetMaxSide(1024);  // small canvases only
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_setup;
    PixelBlock block = GIF_Decode(data, size);
    if (block && block.Order() != PixelOrder::BGRA) __builtin_trap();
    return 0;
}
