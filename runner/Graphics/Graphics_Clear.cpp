#include "Graphics/Graphics_Clear.h"

#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_VertexBuilder.h"

void GR_Clear(uint32_t colour, float depth, uint8_t stencil, int32_t flags)
{
    GpuDevice* device = GR_Device();
    if (!device) return;
    VertexBuilder_Flush();
    if (flags & CLEAR_COLOUR) {
        const float rgba[4] = {static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                               static_cast<float>((colour >> 24) & 0xFF) / 255.0f};
        device->ClearColour(rgba);
    }
    if (flags & CLEAR_DEPTH_STENCIL) device->ClearDepthStencil(true, depth, true, stencil);
}
