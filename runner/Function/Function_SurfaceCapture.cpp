// Saving the screen or a surface as a PNG file and reading single pixels
// back. Files go through the save-area rules (Asset_SavePng): a name that is
// absolute or climbs out with ".." is refused. Every rectangle is clipped to
// its source first, so a read never reaches outside the image. Screen
// images are made opaque; a surface keeps the alpha it holds.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Asset/Asset_Files.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Memory/Memory_Manager.h"
#include "Run/Run_Draw.h"

namespace {

constexpr const char* kNoSurface = "Trying to use non-existing surface.";

// A read of pixels there was no memory for: a runtime error the game goes on from.
void ReportNoMemory(int32_t w, int32_t h)
{
    char message[160];
    snprintf(message, sizeof message, "%s : no memory to read a %d x %d image", Builtin_GetCurrentName(), w, h);
    Error_ReportRuntime(message, false);
}

// Shortens (x, y, w, h) to lie inside width x height; false when nothing is left.
bool Clip(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t width, int32_t height)
{
    if (*x < 0) {
        *w += *x;
        *x = 0;
    }
    if (*y < 0) {
        *h += *y;
        *y = 0;
    }
    *w = std::min(*w, width - *x);
    *h = std::min(*h, height - *y);
    return *w > 0 && *h > 0;
}

void SaveScreen(const char* name, int32_t x, int32_t y, int32_t w, int32_t h)
{
    const int32_t width = GR_GetBackBufferWidth(), height = GR_GetBackBufferHeight();
    if (!Clip(&x, &y, &w, &h, width, height)) return;
    uint8_t* block = GR_ReadScreenRegion(width, height, x, y, &w, &h);
    if (!block) {
        if (GR_Device() && w > 0 && h > 0) ReportNoMemory(w, h);
        return;
    }
    Pixels_SetOpaque(block, w, h);
    Asset_SavePng(name, block, w, h, PixelOrder::RGBA);
    MEM_FREE(block);
}

KSL_BUILTIN(F_ScreenSave)
{
    BuiltinArgs a(argc, args, 1);
    SaveScreen(a.S(0), 0, 0, GR_GetBackBufferWidth(), GR_GetBackBufferHeight());
}

KSL_BUILTIN(F_ScreenSavePart)
{
    BuiltinArgs a(argc, args, 5);
    SaveScreen(a.S(0), a.I32(1), a.I32(2), a.I32(3), a.I32(4));
}

KSL_BUILTIN(F_DrawGetPixelExt)
{
    BuiltinArgs a(argc, args, 2);
    int32_t wx = 0, wy = 0;
    ViewPort_RoomToWindow(DrawRoom_CurrentView(), a.F(0), a.F(1), &wx, &wy);
    Result_Real(result, GR_ReadScreenPixel(wx, wy));
}

KSL_BUILTIN(F_DrawGetPixel)
{
    BuiltinArgs a(argc, args, 2);
    int32_t wx = 0, wy = 0;
    ViewPort_RoomToWindow(DrawRoom_CurrentView(), a.F(0), a.F(1), &wx, &wy);
    Result_Real(result, GR_ReadScreenPixel(wx, wy) & 0xFFFFFFu);
}

// The surface's texture, or null (reported) when the surface does not exist.
CTexture* SurfaceTexture(int32_t id, const CSurface** surface)
{
    const CSurface* s = GR_Surface_Exists(id) ? GR_Surface_Get(id) : nullptr;
    CTexture* texture = s ? GR_Texture_GetTexture(s->texture) : nullptr;
    if (!texture) Error_ReportRuntime(kNoSurface, false);
    *surface = s;
    return texture;
}

void SaveSurface(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h, bool whole)
{
    const CSurface* s;
    CTexture* texture = SurfaceTexture(id, &s);
    if (!texture) return;
    if (whole) {
        x = y = 0;
        w = s->width;
        h = s->height;
    }
    if (!Clip(&x, &y, &w, &h, s->width, s->height)) return;
    uint8_t* block = GR_Texture_ReadPixels(texture, x, y, w, h);
    if (!block) {
        ReportNoMemory(w, h);
        return;
    }
    Asset_SavePng(name, block, w, h, PixelOrder::RGBA);
    MEM_FREE(block);
}

KSL_BUILTIN(F_SurfaceSave)
{
    BuiltinArgs a(argc, args, 2);
    SaveSurface(a.Index(0), a.S(1), 0, 0, 0, 0, true);
}

KSL_BUILTIN(F_SurfaceSavePart)
{
    BuiltinArgs a(argc, args, 6);
    SaveSurface(a.Index(0), a.S(1), a.I32(2), a.I32(3), a.I32(4), a.I32(5), false);
}

KSL_BUILTIN(F_SurfaceGetPixelExt)
{
    BuiltinArgs a(argc, args, 3);
    const CSurface* s;
    CTexture* texture = SurfaceTexture(a.Index(0), &s);
    if (!texture) return;
    Result_Real(result, 0);
    int32_t x = a.I32(1), y = a.I32(2), w = 1, h = 1;
    if (!Clip(&x, &y, &w, &h, s->width, s->height)) return;
    if (uint8_t* block = GR_Texture_ReadPixels(texture, x, y, 1, 1)) {
        uint32_t word;
        std::memcpy(&word, block, 4);
        MEM_FREE(block);
        Result_Real(result, word);
    }
}

KSL_BUILTIN(F_SurfaceGetPixel)
{
    F_SurfaceGetPixelExt(result, self, other, argc, args);
    const double word = result->Kind() == VALUE_REAL ? result->val : 0;
    Result_Real(result, static_cast<uint32_t>(word) & 0xFFFFFFu);
}

constexpr BuiltinRow kScreenRows[] = {
    {"screen_save", F_ScreenSave, 1, 0},
    {"screen_save_part", F_ScreenSavePart, 5, 0},
    {"draw_getpixel", F_DrawGetPixel, 2, 0},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2, 0},
};

constexpr BuiltinRow kSurfaceRows[] = {
    {"surface_save", F_SurfaceSave, 2, 0},
    {"surface_save_part", F_SurfaceSavePart, 6, 0},
    {"surface_getpixel", F_SurfaceGetPixel, 3, 0},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3, 0},
};

}  // namespace

void RegisterScreenCaptureFunctions()
{
    for (const BuiltinRow& row : kScreenRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void RegisterSurfaceCaptureFunctions()
{
    for (const BuiltinRow& row : kSurfaceRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
