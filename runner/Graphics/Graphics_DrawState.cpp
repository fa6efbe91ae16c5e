/*
 * Holds the 2D drawing state in file-level variables behind plain setters and getters. Alpha is
 * stored only as a byte, so Draw_GetAlpha and Draw_GetColourWord both answer from the same rounded
 * value. DrawState_Reset repeats the variables' initial values, so a new default has to be changed
 * in both places.
 */
#include "Graphics/Graphics_DrawState.h"

#include <algorithm>

#include "Graphics/Graphics_TextureTable.h"

namespace {

float g_depth = 0.0f;
uint32_t g_colour = 0;       // 0xBBGGRR
uint32_t g_alphaByte = 255;  // the alpha as it reaches the vertices
bool g_cornerIds = false;
bool g_projectionOverride = false;
bool g_vectorAntiAlias = false;
float g_vectorAntiAliasLevel = 1.0f;

}  // namespace

void GR_SetDepth(float depth) { g_depth = depth; }
float GR_GetDepth() { return g_depth; }
void Draw_SetColour(uint32_t colour) { g_colour = colour & 0xFFFFFF; }
uint32_t Draw_GetColour() { return g_colour; }
// Packing with colour 0 leaves the alpha in the top byte. Alpha 0.5 gives 127, so Draw_GetAlpha
// returns about 0.498.
void Draw_SetAlpha(float alpha) { g_alphaByte = GR_PackColourAlpha(0, alpha) >> 24; }
float Draw_GetAlpha() { return static_cast<float>(g_alphaByte) / 255.0f; }
uint32_t Draw_GetColourWord() { return (g_alphaByte << 24) | g_colour; }
void Draw_SetCornerIds(bool on) { g_cornerIds = on; }
bool Draw_CornerIds() { return g_cornerIds; }
void Draw_SetVectorAntiAlias(bool on) { g_vectorAntiAlias = on; }
bool Draw_GetVectorAntiAlias() { return g_vectorAntiAlias; }
void Draw_SetVectorAntiAliasLevel(float level) { g_vectorAntiAliasLevel = std::clamp(level, 0.0f, 1.0f); }
float Draw_GetVectorAntiAliasLevel() { return g_vectorAntiAliasLevel; }
void GR_SetProjectionOverride(bool on) { g_projectionOverride = on; }
bool GR_GetProjectionOverride() { return g_projectionOverride; }

void DrawState_Reset()
{
    g_depth = 0.0f;
    g_colour = 0;
    g_alphaByte = 255;
    g_cornerIds = false;
    g_projectionOverride = false;
    g_vectorAntiAlias = false;
    g_vectorAntiAliasLevel = 1.0f;
}
