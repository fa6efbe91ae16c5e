// Decodes arbitrary bytes as JPEG; a decode either fails or delivers every
// pixel of the image it reports.
#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Image.h"

namespace {
const bool g_setup = [] {
    Image_SetMaxSide(1024);  // small images only
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_setup;
    PixelBlock block = JPEG_Decode(data, size);
    if (block) {
        // Every pixel of a delivered image is written, alpha 0xFF.
        for (size_t i = 3; i < block.Size(); i += 4)
            if (block.Data()[i] != 0xFF) __builtin_trap();
    }
    return 0;
}
