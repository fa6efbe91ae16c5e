#include "Graphics/Graphics_DrawState.h"

namespace {

float g_depth = 0.0f;
uint32_t g_colour = 0xFFFFFF;
float g_alpha = 1.0f;
bool g_cornerIds = false;
bool g_projectionOverride = false;

}  // namespace

void GR_SetDepth(float depth) { g_depth = depth; }
float GR_GetDepth() { return g_depth; }
void Draw_SetColour(uint32_t colour) { g_colour = colour & 0xFFFFFF; }
uint32_t Draw_GetColour() { return g_colour; }
void Draw_SetAlpha(float alpha) { g_alpha = alpha; }
float Draw_GetAlpha() { return g_alpha; }
void Draw_SetCornerIds(bool on) { g_cornerIds = on; }
bool Draw_CornerIds() { return g_cornerIds; }
void GR_SetProjectionOverride(bool on) { g_projectionOverride = on; }
bool GR_GetProjectionOverride() { return g_projectionOverride; }

void DrawState_Reset()
{
    g_depth = 0.0f;
    g_colour = 0xFFFFFF;
    g_alpha = 1.0f;
    g_cornerIds = false;
    g_projectionOverride = false;
}
