// Reads arbitrary bytes as a Windows bitmap file and converts it into a
// 32-bit image with background removal and smoothing.
#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Bitmap.h"
#include "Memory/Memory_Manager.h"

namespace {
const bool g_setup = [] {
    Image_SetMaxSide(1024);  // small images only
    return true;
}();
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)g_setup;
    TBitmap* bitmap = TBitmap_Create();
    if (bitmap->Load(data, size)) {
        CBitmap32* image = CBitmap32::FromBitmapOpaque(bitmap, true, true);
        TBitmap* back = image->ToTBitmap();
        Mem_Delete(back);
        Mem_Delete(image);
        TBitmap* copy = TBitmap_Create();
        copy->CopyFrom(*bitmap);
        copy->Lock(0, nullptr, nullptr);
        Mem_Delete(copy);
    }
    Mem_Delete(bitmap);
    return 0;
}
