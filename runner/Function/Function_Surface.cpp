// The surface built-ins: creation, queries, resizing, the render-target
// stack, the surface draws and the copies between surfaces, each over one
// operation of the surface layer (Graphics_Surface.h). Ids are checked
// there; a draw or copy of a surface that does not exist is reported.
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Function/Function_TextureValue.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Room/Room_Run.h"
#include "Run/Run_Draw.h"

namespace {

// Reported by Exists, so the draws and copies that go through it give the same message.
constexpr const char* kNoSurface = "Trying to use non-existing surface.";
// The largest side surface_resize accepts, inclusive: 8192 passes and 8193 is refused.
constexpr int32_t kMaxSurfaceSide = 8192;

KSL_BUILTIN(F_SurfaceCreate)
{
    BuiltinArgs a(argc, args, 2);
    Result_Real(result, GR_Surface_Create(a.I32(0), a.I32(1), -1));
}

KSL_BUILTIN(F_SurfaceCreateSpecial)
{
    BuiltinArgs a(argc, args, 3);
    // The script's third argument goes in fourth place, after the fixed -1 that surface_create
    // passes too.
    Result_Real(result, GR_Surface_CreateSpecial(a.I32(0), a.I32(1), -1, a.I32(2)));
}

KSL_BUILTIN(F_SurfaceCreateExt)
{
    // The call is refused without reading its arguments; the script gets an error report and -1 in
    // place of a surface id.
    Error_ReportRuntime("surface_create_ext() not supported", false);
    Result_Real(result, -1);
}

KSL_BUILTIN(F_SurfaceExists)
{
    BuiltinArgs a(argc, args, 1);
    // Asks the surface layer directly and not through Exists below, so testing for a missing
    // surface reports no error here.
    Result_Real(result, (GR_Surface_Exists(a.Index(0))) ? 1 : 0);
}

KSL_BUILTIN(F_SurfaceFree)
{
    BuiltinArgs a(argc, args, 1);
    // No result is written, so the caller's initial value stands.
    GR_Surface_Free(a.Index(0), false);
}

KSL_BUILTIN(F_SurfaceGetWidth)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, GR_Surface_GetWidth(a.Index(0)));
}

KSL_BUILTIN(F_SurfaceGetHeight)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, GR_Surface_GetHeight(a.Index(0)));
}

KSL_BUILTIN(F_SurfaceGetTexture)
{
    BuiltinArgs a(argc, args, 1);
    // The id is wrapped in a TextureRef so that Texture_SetResult decides how a texture appears to
    // the script, instead of it being stored as a plain number here.
    TextureRef texture;
    texture.id = GR_Surface_GetTexture(a.Index(0));
    Texture_SetResult(result, texture);
}

KSL_BUILTIN(F_SurfaceResize)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.Index(0), w = a.I32(1), h = a.I32(2);
    // Sizes are checked before the id, so a bad size on a missing surface reports the size. A side
    // of 1 passes and 0 is refused; a refusal leaves the result unwritten.
    if (w < 1 || h < 1 || w > kMaxSurfaceSide || h > kMaxSurfaceSide) {
        Error_ReportRuntime("Invalid surface dimensions", false);
        return;
    }
    // The application surface is not resized directly: the size is handed to the room drawing code
    // as a request, and 1 means the request was made. This branch comes before the existence test,
    // so that test does not apply to it.
    if (id == GR_ApplicationSurface()) {
        DrawRoom_RequestApplicationSurfaceResize(w, h);
        Result_Real(result, 1);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_ReportRuntime("Surface does not exist", false);
        return;
    }
    // A failed resize writes no result and adds no report here; 1 is stored on success only.
    if (GR_Surface_Resize(id, w, h)) Result_Real(result, 1);
}

KSL_BUILTIN(F_SurfaceSetTarget)
{
    BuiltinArgs a(argc, args, 1);
    // Target slot 0 is fixed here, while surface_set_target_ext takes the slot as its first
    // argument and the surface as its second.
    Result_Real(result, (GR_Surface_SetTarget(0, a.Index(0))) ? 1 : 0);
}

KSL_BUILTIN(F_SurfaceSetTargetExt)
{
    BuiltinArgs a(argc, args, 2);
    Result_Real(result, (GR_Surface_SetTarget(a.Index(0), a.Index(1))) ? 1 : 0);
}

KSL_BUILTIN(F_SurfaceResetTarget) { Result_Real(result, (GR_Surface_ResetTarget()) ? 1 : 0); }

// The whole-surface draws check the id before reading the rest.
bool Exists(int32_t id)
{
    if (GR_Surface_Exists(id)) return true;
    Error_ReportRuntime(kNoSurface, false);
    return false;
}

// Without a current room both extents are 0, so the tiled draws get an empty area instead of
// reading through a null pointer.
float RoomWidth() { return RunRoom ? static_cast<float>(RunRoom->width) : 0.0f; }
float RoomHeight() { return RunRoom ? static_cast<float>(RunRoom->height) : 0.0f; }

KSL_BUILTIN(F_DrawSurface)
{
    BuiltinArgs a(argc, args, 3);
    if (Exists(a.Index(0))) GR_Surface_Draw(a.Index(0), a.F(1), a.F(2));
}

KSL_BUILTIN(F_DrawSurfaceExt)
{
    BuiltinArgs a(argc, args, 8);
    if (Exists(a.Index(0)))
        GR_Surface_DrawExt(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.U32(6), a.F(7));
}

KSL_BUILTIN(F_DrawSurfaceStretched)
{
    BuiltinArgs a(argc, args, 5);
    if (Exists(a.Index(0)))
        GR_Surface_DrawStretched(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), 0xFFFFFF, Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSurfaceStretchedExt)
{
    BuiltinArgs a(argc, args, 7);
    if (Exists(a.Index(0))) GR_Surface_DrawStretched(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.U32(5), a.F(6));
}

KSL_BUILTIN(F_DrawSurfacePart)
{
    BuiltinArgs a(argc, args, 7);
    // Exists is not called for the part draws; the id goes straight to GR_Surface_DrawPart. The
    // scales are fixed at 1, where the extended form reads arguments 7 and 8.
    GR_Surface_DrawPart(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), 1, 1, 0xFFFFFF,
                        Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSurfacePartExt)
{
    BuiltinArgs a(argc, args, 11);
    GR_Surface_DrawPart(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.U32(9),
                        a.F(10));
}

KSL_BUILTIN(F_DrawSurfaceGeneral)
{
    BuiltinArgs a(argc, args, 15);
    // Arguments 10 to 13 are four separate colours, and the single alpha in argument 14 goes with
    // all of them.
    if (Exists(a.Index(0)))
        GR_Surface_DrawGeneral(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.F(9),
                               a.U32(10), a.U32(11), a.U32(12), a.U32(13), a.F(14));
}

KSL_BUILTIN(F_DrawSurfaceTiled)
{
    BuiltinArgs a(argc, args, 3);
    // The area to fill starts at (0, 0) and spans the whole room, whatever view is being drawn.
    // The extended form differs by taking scales, colour and alpha from the script.
    if (Exists(a.Index(0)))
        GR_Surface_DrawTiled(a.Index(0), a.F(1), a.F(2), 1, 1, true, true, 0, 0, RoomWidth(), RoomHeight(), 0xFFFFFF,
                             Draw_GetAlpha());
}

KSL_BUILTIN(F_DrawSurfaceTiledExt)
{
    BuiltinArgs a(argc, args, 7);
    if (Exists(a.Index(0)))
        GR_Surface_DrawTiled(a.Index(0), a.F(1), a.F(2), a.F(3), a.F(4), true, true, 0, 0, RoomWidth(), RoomHeight(),
                             a.U32(5), a.F(6));
}

// Draws the region of src into dest with its top-left at (x, y).
void Copy(int32_t dest, int32_t x, int32_t y, int32_t src, int32_t xs, int32_t ys, int32_t ws, int32_t hs,
          bool whole)
{
    // The destination is tested first and the test stops at the first failure, so two missing
    // surfaces give one report.
    if (!Exists(dest) || !Exists(src)) return;
    CTexture* to = GR_Texture_GetTexture(GR_Surface_GetTexture(dest));
    CTexture* from = GR_Texture_GetTexture(GR_Surface_GetTexture(src));
    // The size is read only after src is known to exist. For a 320 x 200 source the region becomes
    // (0, 0, 320, 200), replacing the zeros surface_copy passes.
    if (whole) {
        xs = ys = 0;
        ws = GR_Surface_GetWidth(src);
        hs = GR_Surface_GetHeight(src);
    }
    // A texture is never sampled while it is drawn into.
    if (!to || !from || dest == src || !GR_Surface_SetTarget(0, dest)) return;
    // Reached only when SetTarget has succeeded. It is the last condition tested above, so no
    // early return leaves dest set as the target. Copying a surface onto itself ends there too,
    // without a report.
    GR_CopyTextureRegion(to, x, y, from, xs, ys, ws, hs);
    // Undoes the SetTarget above; without it later drawing would keep going into dest.
    GR_Surface_ResetTarget();
}

KSL_BUILTIN(F_SurfaceCopy)
{
    BuiltinArgs a(argc, args, 4);
    Copy(a.Index(0), a.I32(1), a.I32(2), a.Index(3), 0, 0, 0, 0, true);
}

KSL_BUILTIN(F_SurfaceCopyPart)
{
    BuiltinArgs a(argc, args, 8);
    // The region is passed on as the script gave it; nothing here clips it to the source.
    Copy(a.Index(0), a.I32(1), a.I32(2), a.Index(3), a.I32(4), a.I32(5), a.I32(6), a.I32(7), false);
}

constexpr BuiltinRow kSurfaceRows[] = {
    {"surface_create", F_SurfaceCreate, 2, 0},
    {"surface_create_special", F_SurfaceCreateSpecial, 3, 0},
    {"surface_create_ext", F_SurfaceCreateExt, 3, 0},
    {"surface_exists", F_SurfaceExists, 1, 0},
    {"surface_free", F_SurfaceFree, 1, 0},
    {"surface_get_width", F_SurfaceGetWidth, 1, 0},
    {"surface_get_height", F_SurfaceGetHeight, 1, 0},
    {"surface_get_texture", F_SurfaceGetTexture, 1, 0},
    {"surface_resize", F_SurfaceResize, 3, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1, 0},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2, 0},
    {"surface_reset_target", F_SurfaceResetTarget, 0, 0},
    {"draw_surface", F_DrawSurface, 3, 0},
    {"draw_surface_ext", F_DrawSurfaceExt, 8, 0},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5, 0},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7, 0},
    {"draw_surface_part", F_DrawSurfacePart, 7, 0},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11, 0},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15, 0},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3, 0},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7, 0},
};
// Adding or removing a row stops the build until this count is changed as well.
static_assert(sizeof(kSurfaceRows) / sizeof(kSurfaceRows[0]) == 21);

// A table of its own, because the copies are registered by a separate call that can come at
// another point in the registration order.
constexpr BuiltinRow kCopyRows[] = {
    {"surface_copy", F_SurfaceCopy, 4, 0},
    {"surface_copy_part", F_SurfaceCopyPart, 8, 0},
};

}  // namespace

void RegisterSurfaceFunctions()
{
    for (const BuiltinRow& row : kSurfaceRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

void RegisterSurfaceCopyFunctions()
{
    for (const BuiltinRow& row : kCopyRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
