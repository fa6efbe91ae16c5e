// Reads arbitrary bytes as a vector sprite data block; an accepted block
// then makes its masks from runs and its raw bitmaps' pixels.
#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Vector.h"

namespace {
const bool g_setup = [] {
    Image_SetMaxSide(1024);  // small masks and bitmaps only
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_setup;
    VectorData v;
    if (!Vector_Read(data, size, &v, nullptr)) return 0;
    for (const auto& [offset, length] : v.masks) {
        if (offset + length > v.bytes.size()) __builtin_trap();
        uint8_t* mask = Vector_MaskFromRuns(v.bytes.data() + offset, length, v.width, v.height);
        MEM_FREE(mask);
    }
    for (const VectorEntry& e : v.entries)
        if (e.type == VECTOR_ENTRY_BITMAP) (void)Vector_RawBitmapPixels(v, e);
    CSprite sprite;
    sprite.LoadVector(data, size, 0, 0);
    return 0;
}
