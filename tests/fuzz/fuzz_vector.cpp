// Reads arbitrary bytes as a vector sprite data block; an accepted block
// then makes its masks from runs and its raw bitmaps' pixels.
#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Vector.h"

// Images of every size the runner takes (sides up to kImageMaxSide): the
// masks are made only within the budget a sprite's masks have
// (Sprite_MaskBytesAllowed), as the sprite loader makes them; raw bitmaps
// need a byte of data per pixel, so the input bounds them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    VectorData v;
    if (!Vector_Read(data, size, &v, nullptr)) return 0;
    if (!Sprite_MaskBytesAllowed(static_cast<int64_t>(v.masks.size()), v.width, v.height, "fuzz")) v.masks.clear();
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
