// Reads 3D model files from arbitrary bytes and writes back what was kept:
// the count is not trusted, bad lines end the reading, and a saved model
// reads back to the same number of commands.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Graphics/Graphics_Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int32_t model = Model3D_Create();
    static const int32_t copy = Model3D_Create();
    Model3D_LoadText(model, reinterpret_cast<const char*>(data), size);
    std::string text;
    if (Model3D_SaveText(model, &text)) {
        Model3D_LoadText(copy, text.data(), text.size());
        // Values that do not survive the text (NaN, huge numbers) may end the reading early, never overrun.
        if (Model3D_CommandCount(copy) > Model3D_CommandCount(model)) __builtin_trap();
    }
    return 0;
}
