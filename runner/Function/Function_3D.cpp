// The older 3D interface's drawing built-ins (render switches, primitives,
// shapes, models, lights), the layer-mode light built-ins with their copy of
// the lights for draw_light_get, and the registration of the "3D.." family.
// Texture arguments are checked handles: a value that names no texture
// draws untextured.
#include "Function/Function_3D.h"

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Model.h"
#include "Graphics/Graphics_Prim3D.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_Transform.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"

namespace {

// ---- the light copy draw_light_get answers from

struct LightCopy {
    // Kept as a float because it goes into the result array as a number.
    float enabled = 0;
    // 0 for a directional light, 1 for a point light; F_LightGet picks direction or position by
    // it.
    int32_t type = 0;
    float direction[4] = {};
    float position[4] = {};
    // Red, green, blue and alpha, each 0 to 1.
    float colour[4] = {};
};
// Script-side record of the eight lights. Each define or enable built-in writes its entry and also
// calls the matching Light_ function, so a change to one side needs the same change on the other.
LightCopy g_lights[8];
bool g_lighting = false;

bool LightIndex(int32_t light)
{
    // The unsigned cast covers both ends in one test: -1 becomes 4294967295 and fails like 8 does.
    // Callers return at once on false, before g_lights is indexed.
    if (static_cast<uint32_t>(light) <= 7) return true;
    Error_ReportRuntime("Light index out of range - must be between 0 and 7 (inclusive)", false);
    return false;
}

void CopyColour(LightCopy& l, uint32_t colour)
{
    // Red sits in the lowest byte: 0x0000FF gives 1, 0, 0 and 0xFF0000 gives 0, 0, 1.
    l.colour[0] = static_cast<float>(colour & 0xFF) / 255.0f;
    l.colour[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    l.colour[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    // The alpha byte of the argument is not read; a defined light is always opaque.
    l.colour[3] = 1.0f;
}

KSL_BUILTIN(F_LightDefineAmbient)
{
    // No copy is kept for the ambient colour; F_LightGetAmbient asks the light module for it.
    Light_DefineAmbient(BuiltinArgs(argc, args, 1).U32(0));
}

KSL_BUILTIN(F_LightDefineDirection)
{
    BuiltinArgs a(argc, args, 5);
    const int32_t light = a.I32(0);
    if (!LightIndex(light)) return;
    float d[3] = {a.F(1), a.F(2), a.F(3)};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // A zero vector stays as it is, which avoids dividing by zero. Otherwise the length becomes 1:
    // (0, 3, 4) turns into (0, 0.6, 0.8).
    if (length > 0)
        for (float& v : d) v /= length;
    // Alpha is forced to full whatever the script passed.
    const uint32_t colour = a.U32(4) | 0xFF000000u;
    LightCopy& l = g_lights[light];
    // The copy holds the direction reversed, while Light_DefineDirection below gets it as given.
    // For (0, 0, 1) a script reads back (0, 0, -1) with 1 as the fourth value.
    l.direction[0] = -d[0], l.direction[1] = -d[1], l.direction[2] = -d[2], l.direction[3] = 1.0f;
    // Clears what an earlier point light in this slot left behind. The enabled flag is not
    // touched, so redefining a light does not switch it on or off.
    l.position[0] = l.position[1] = l.position[2] = l.position[3] = 0;
    l.type = 0;
    CopyColour(l, colour);
    Light_DefineDirection(light, d[0], d[1], d[2], colour);
}

KSL_BUILTIN(F_LightDefinePoint)
{
    BuiltinArgs a(argc, args, 6);
    const int32_t light = a.I32(0);
    if (!LightIndex(light)) return;
    const uint32_t colour = a.U32(5) | 0xFF000000u;
    LightCopy& l = g_lights[light];
    // The counterpart of the directional case: a point light has no direction, so old values are
    // cleared.
    l.direction[0] = l.direction[1] = l.direction[2] = l.direction[3] = 0;
    // The fourth component carries argument 4, the same value that is passed to Light_DefinePoint
    // as its last number before the colour.
    l.position[0] = a.F(1), l.position[1] = a.F(2), l.position[2] = a.F(3), l.position[3] = a.F(4);
    l.type = 1;
    CopyColour(l, colour);
    Light_DefinePoint(light, a.F(1), a.F(2), a.F(3), a.F(4), colour);
}

KSL_BUILTIN(F_LightEnable)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t light = a.I32(0);
    if (!LightIndex(light)) return;
    // Only this built-in changes the flag between registrations, so a light can be defined first
    // and enabled later, or the other way round.
    g_lights[light].enabled = a.B(1) ? 1.0f : 0.0f;
    Light_Enable(light, a.B(1));
}

KSL_BUILTIN(F_SetLighting)
{
    // Remembered here so that F_GetLighting can answer without asking the GPU state.
    g_lighting = BuiltinArgs(argc, args, 1).B(0);
    GPUState_SetLighting(g_lighting);
}

KSL_BUILTIN(F_LightGetAmbient) { Result_Real(result, Light_AmbientWord()); }
KSL_BUILTIN(F_GetLighting) { Result_Real(result, g_lighting ? 1 : 0); }

KSL_BUILTIN(F_LightGet)
{
    // Checks the count itself and reports under the script name. On this and the next error path
    // the result is not written here.
    if (argc != 1) return Error_ReportRuntime("draw_light_get() - wrong number of arguments - should take light index", false);
    const int32_t light = KQGI32(args, 0);
    if (static_cast<uint32_t>(light) > 7) return Error_ReportRuntime("draw_light_get() - light index out of range", false);
    const LightCopy& l = g_lights[light];
    // Type 0 reports the reversed direction, type 1 the position with its fourth value.
    const float* v = l.type == 0 ? l.direction : l.position;
    const auto byte = [&](int c) { return static_cast<double>(static_cast<uint32_t>(l.colour[c] * 255.0f)); };
    // Summed as a double because the alpha byte lifts the number beyond a signed 32-bit integer:
    // opaque red is 255 + 255 * 16777216 = 4278190335.
    const double colour = byte(0) + byte(1) * 256 + byte(2) * 65536 + byte(3) * 16777216;
    // Seven numbers in a fixed order that scripts index by: enabled, type, the four vector
    // components, colour. A light never defined since registration gives seven zeros.
    Array_CreateReals(result, {l.enabled, double(l.type), v[0], v[1], v[2], v[3], colour});
}

// ---- render switches

KSL_BUILTIN(F_SetPerspective) { GR_SetPerspective(BuiltinArgs(argc, args, 1).B(0)); }
KSL_BUILTIN(F_SetHidden) { GPUState_SetHidden(BuiltinArgs(argc, args, 1).B(0)); }
KSL_BUILTIN(F_SetCulling) { GPUState_SetCulling(BuiltinArgs(argc, args, 1).B(0)); }
KSL_BUILTIN(F_SetShading) { GPUState_SetShading(BuiltinArgs(argc, args, 1).B(0)); }
KSL_BUILTIN(F_SetZWrite) { GPUState_SetZWrite(BuiltinArgs(argc, args, 1).B(0)); }

KSL_BUILTIN(F_SetFog)
{
    BuiltinArgs a(argc, args, 4);
    // Start and end stay the floats given (not squeezed into 16 bits).
    const double colour = a.R(1);
    GPUState_SetFog(a.B(0), static_cast<uint32_t>(Real_ToInt64(colour)),
                    static_cast<float>(a.I32(2)), static_cast<float>(a.I32(3)));
}

KSL_BUILTIN(F_EnableAlphaBlend) { GPUState_Get().SetRenderState(12, BuiltinArgs(argc, args, 1).I32(0)); }

// ---- primitives and shapes

// The texture of argument index: its value and reference (none for a value
// that names nothing).
TextureRef TextureArg(RValue* args, int index, int64_t* value = nullptr)
{
    const int64_t v = Arg_GetNumberOrPtr(args, index);
    TextureRef t;
    // A failed lookup may have touched t, so it is set back to an empty reference.
    if (!TextureHandle_Resolve(v, &t)) t = TextureRef{};
    // The value follows the reference: a handle that resolves to nothing valid is reported as -1,
    // not as the number the script passed.
    if (value) *value = t.Valid() ? v : -1;
    return t;
}

// An empty reference makes the primitive untextured; the textured variant below differs only in
// this argument.
KSL_BUILTIN(F_PrimitiveBegin) { GR_Prim_Begin(BuiltinArgs(argc, args, 1).I32(0), TextureRef{}); }
KSL_BUILTIN(F_PrimitiveBeginTexture)
{
    BuiltinArgs a(argc, args, 2);
    GR_Prim_Begin(a.I32(0), TextureArg(a.Values(), 1));
}
KSL_BUILTIN(F_PrimitiveEnd) { GR_Prim_End(); }

KSL_BUILTIN(F_Vertex)
{
    // The vertex built-ins share one argument order: position, then normal, texture coordinates,
    // and colour with alpha, each group present only when the name has it. None takes a primitive
    // handle, so they rely on the primitive begun before them.
    BuiltinArgs a(argc, args, 3);
    GR_Prim_Vertex(a.F(0), a.F(1), a.F(2));
}
KSL_BUILTIN(F_VertexColour)
{
    BuiltinArgs a(argc, args, 5);
    GR_Prim_VertexColour(a.F(0), a.F(1), a.F(2), a.U32(3), a.F(4));
}
KSL_BUILTIN(F_VertexTexture)
{
    BuiltinArgs a(argc, args, 5);
    GR_Prim_VertexTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4));
}
KSL_BUILTIN(F_VertexTextureColour)
{
    BuiltinArgs a(argc, args, 7);
    GR_Prim_VertexTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.U32(5), a.F(6));
}
KSL_BUILTIN(F_VertexNormal)
{
    BuiltinArgs a(argc, args, 6);
    GR_Prim_VertexNormal(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5));
}
KSL_BUILTIN(F_VertexNormalColour)
{
    BuiltinArgs a(argc, args, 8);
    GR_Prim_VertexNormalColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.U32(6), a.F(7));
}
KSL_BUILTIN(F_VertexNormalTexture)
{
    BuiltinArgs a(argc, args, 8);
    GR_Prim_VertexNormalTexture(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
}
KSL_BUILTIN(F_VertexNormalTextureColour)
{
    // The fullest form shows all groups: position 0 to 2, normal 3 to 5, texture coordinates 6 and
    // 7, colour 8, alpha 9.
    BuiltinArgs a(argc, args, 10);
    GR_Prim_VertexNormalTextureColour(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.U32(8),
                                      a.F(9));
}

// Defines a built-in for shapes with the same nine arguments: six box numbers, a texture, and two
// more numbers that follow it. Cylinder, cone and ellipsoid have extra arguments and are written
// out below.
#define SHAPE(fn, core)                                                                                        \
    KSL_BUILTIN(fn)                                                                                            \
    {                                                                                                          \
        BuiltinArgs a(argc, args, 9);                                                                          \
        core(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), TextureArg(a.Values(), 6), a.F(7), a.F(8));       \
    }
SHAPE(F_DrawBlock, GR_3D_DrawBlock)
SHAPE(F_DrawWall, GR_3D_DrawWall)
SHAPE(F_DrawFloor, GR_3D_DrawFloor)

KSL_BUILTIN(F_DrawCylinder)
{
    // Two arguments follow the common nine: the closed flag at 9 and the step count at 10, in the
    // same places as in ModelShape.
    BuiltinArgs a(argc, args, 11);
    GR_3D_DrawCylinder(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), TextureArg(a.Values(), 6), a.F(7), a.F(8),
                       a.B(9), a.I32(10));
}
KSL_BUILTIN(F_DrawCone)
{
    BuiltinArgs a(argc, args, 11);
    GR_3D_DrawCone(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), TextureArg(a.Values(), 6), a.F(7), a.F(8), a.B(9),
                   a.I32(10));
}
KSL_BUILTIN(F_DrawEllipsoid)
{
    // An ellipsoid has no closed flag, so its step count moves up to index 9.
    BuiltinArgs a(argc, args, 10);
    GR_3D_DrawEllipsoid(a.F(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), TextureArg(a.Values(), 6), a.F(7), a.F(8),
                        a.I32(9));
}

// ---- models

KSL_BUILTIN(F_ModelCreate) { Result_Real(result, Model3D_Create()); }
KSL_BUILTIN(F_ModelDestroy) { Model3D_Destroy(BuiltinArgs(argc, args, 1).I32(0)); }
KSL_BUILTIN(F_ModelClear) { Model3D_Clear(BuiltinArgs(argc, args, 1).I32(0)); }

KSL_BUILTIN(F_ModelLoad)
{
    // Set first, so the not-found return below leaves 0 as the answer.
    Result_Real(result, 0);
    BuiltinArgs a(argc, args, 2);
    const char* name = a.S(1);
    int32_t size = 0;
    void* data = nullptr;
    // The save area is tried before the bundle, so a file the game has written hides a bundled one
    // of the same name.
    if (name && LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    else if (name && LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    else return Console_Debug()->Output("d3d_model_load - unable to find file %s\n", name ? name : "");
    // Success means that the file was found: if the read then yields no data, the result is still
    // 1 and the model is left as it was.
    Result_Real(result, 1);
    if (!data) return;
    Model3D_LoadText(a.I32(0), static_cast<const char*>(data), static_cast<size_t>(size));
    // The buffer belongs to this function and is released as soon as the text has been loaded.
    MEM_FREE(data);
}

KSL_BUILTIN(F_ModelSave)
{
    BuiltinArgs a(argc, args, 2);
    // The model is first turned into text in memory, so when Model3D_SaveText fails, no file is
    // written. The script gets no result set here either way.
    std::string text;
    const char* name = a.S(1);
    // The save area's resolver refuses names that leave it.
    if (name && Model3D_SaveText(a.I32(0), &text)) LoadSave_WriteSaveFile(name, text.data(), text.size());
}

KSL_BUILTIN(F_ModelDraw)
{
    BuiltinArgs a(argc, args, 5);
    int64_t value = -1;
    // Both forms go to the model: the reference to draw with and the number behind it, which is -1
    // when the argument names no texture.
    const TextureRef t = TextureArg(a.Values(), 4, &value);
    Model3D_Draw(a.I32(0), a.F(1), a.F(2), a.F(3), value, t);
}

KSL_BUILTIN(F_ModelPrimitiveBegin)
{
    // The model built-ins take the model's index as argument 0, so every other argument sits one
    // place later than in the direct drawing version, and the counts are one higher.
    BuiltinArgs a(argc, args, 2);
    Model3D_PrimitiveBegin(a.I32(0), a.I32(1));
}
KSL_BUILTIN(F_ModelPrimitiveEnd) { Model3D_PrimitiveEnd(BuiltinArgs(argc, args, 1).I32(0)); }
KSL_BUILTIN(F_ModelVertex)
{
    BuiltinArgs a(argc, args, 4);
    Model3D_AddVertex(a.I32(0), a.F(1), a.F(2), a.F(3));
}
KSL_BUILTIN(F_ModelVertexColour)
{
    BuiltinArgs a(argc, args, 6);
    Model3D_AddVertexColour(a.I32(0), a.F(1), a.F(2), a.F(3), a.I32(4), a.F(5));
}
KSL_BUILTIN(F_ModelVertexTexture)
{
    BuiltinArgs a(argc, args, 6);
    Model3D_AddVertexTexture(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5));
}
KSL_BUILTIN(F_ModelVertexTextureColour)
{
    BuiltinArgs a(argc, args, 8);
    Model3D_AddVertexTextureColour(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.I32(6), a.F(7));
}
KSL_BUILTIN(F_ModelVertexNormal)
{
    BuiltinArgs a(argc, args, 7);
    Model3D_AddVertexNormal(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6));
}
KSL_BUILTIN(F_ModelVertexNormalColour)
{
    BuiltinArgs a(argc, args, 9);
    Model3D_AddVertexNormalColour(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.I32(7), a.F(8));
}
KSL_BUILTIN(F_ModelVertexNormalTexture)
{
    BuiltinArgs a(argc, args, 9);
    Model3D_AddVertexNormalTexture(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8));
}
KSL_BUILTIN(F_ModelVertexNormalTextureColour)
{
    // Same order as the direct form, shifted by the model index: position 1 to 3, normal 4 to 6,
    // texture coordinates 7 and 8, colour 9, alpha 10.
    BuiltinArgs a(argc, args, 11);
    Model3D_AddVertexNormalTextureColour(a.I32(0), a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8),
                                         a.I32(9), a.F(10));
}

// Adds a shape to a model. The template argument is the number of script arguments and kind is the
// number Model3D_AddShape knows the shape by; the two must fit together, because kind decides
// which arguments are read. There is no texture here, as F_ModelDraw supplies one when the model
// is drawn.
template <int Need>
void ModelShape(RValue* args, int argc, int32_t kind)
{
    BuiltinArgs a(argc, args, BuiltinArgs::Need::Of<Need>());
    const float box[6] = {a.F(1), a.F(2), a.F(3), a.F(4), a.F(5), a.F(6)};
    // Index 9 means different things: the closed flag for kinds 11 and 12, the step count for 13.
    // The other kinds are called with nine arguments, so nothing beyond index 8 may be read for
    // them.
    const bool closed = kind == 11 || kind == 12 ? a.B(9) : false;
    const int32_t steps = kind == 11 || kind == 12 ? a.I32(10) : kind == 13 ? a.I32(9) : 0;
    Model3D_AddShape(a.I32(0), kind, box, a.F(7), a.F(8), closed, steps);
}
KSL_BUILTIN(F_ModelBlock) { ModelShape<9>(args, argc, 10); }
KSL_BUILTIN(F_ModelWall) { ModelShape<9>(args, argc, 14); }
KSL_BUILTIN(F_ModelFloor) { ModelShape<9>(args, argc, 15); }
KSL_BUILTIN(F_ModelCylinder) { ModelShape<11>(args, argc, 11); }
KSL_BUILTIN(F_ModelCone) { ModelShape<11>(args, argc, 12); }
KSL_BUILTIN(F_ModelEllipsoid) { ModelShape<10>(args, argc, 13); }

// Each row gives script name, function, argument count and a flag handed on to Builtin_Register.
// The count has to match what the function asks of BuiltinArgs. Both spellings of colour point to
// the same function, so a new colour built-in needs two rows. ForEachRow leaves this table out in
// layer mode.
const BuiltinRow kOlder3DDrawRows[] = {
    {"d3d_set_perspective", F_SetPerspective, 1, 1},
    {"d3d_set_hidden", F_SetHidden, 1, 1},
    {"d3d_set_fog", F_SetFog, 4, 1},
    {"d3d_set_culling", F_SetCulling, 1, 1},
    {"d3d_set_shading", F_SetShading, 1, 1},
    {"d3d_set_zwriteenable", F_SetZWrite, 1, 1},
    {"d3d_primitive_begin", F_PrimitiveBegin, 1, 1},
    {"d3d_primitive_begin_texture", F_PrimitiveBeginTexture, 2, 1},
    {"d3d_primitive_end", F_PrimitiveEnd, 0, 1},
    {"d3d_vertex", F_Vertex, 3, 1},
    {"d3d_vertex_color", F_VertexColour, 5, 1},
    {"d3d_vertex_colour", F_VertexColour, 5, 1},
    {"d3d_vertex_texture", F_VertexTexture, 5, 1},
    {"d3d_vertex_texture_color", F_VertexTextureColour, 7, 1},
    {"d3d_vertex_texture_colour", F_VertexTextureColour, 7, 1},
    {"d3d_vertex_normal", F_VertexNormal, 6, 1},
    {"d3d_vertex_normal_color", F_VertexNormalColour, 8, 1},
    {"d3d_vertex_normal_colour", F_VertexNormalColour, 8, 1},
    {"d3d_vertex_normal_texture", F_VertexNormalTexture, 8, 1},
    {"d3d_vertex_normal_texture_color", F_VertexNormalTextureColour, 10, 1},
    {"d3d_vertex_normal_texture_colour", F_VertexNormalTextureColour, 10, 1},
    {"d3d_draw_block", F_DrawBlock, 9, 1},
    {"d3d_draw_cylinder", F_DrawCylinder, 11, 1},
    {"d3d_draw_cone", F_DrawCone, 11, 1},
    {"d3d_draw_ellipsoid", F_DrawEllipsoid, 10, 1},
    {"d3d_draw_wall", F_DrawWall, 9, 1},
    {"d3d_draw_floor", F_DrawFloor, 9, 1},
    {"d3d_model_create", F_ModelCreate, 0, 1},
    {"d3d_model_destroy", F_ModelDestroy, 1, 1},
    {"d3d_model_clear", F_ModelClear, 1, 1},
    {"d3d_model_load", F_ModelLoad, 2, 1},
    {"d3d_model_save", F_ModelSave, 2, 1},
    {"d3d_model_draw", F_ModelDraw, 5, 1},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2, 1},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1, 1},
    {"d3d_model_vertex", F_ModelVertex, 4, 1},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6, 1},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6, 1},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6, 1},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8, 1},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8, 1},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7, 1},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9, 1},
    {"d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9, 1},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9, 1},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11, 1},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11, 1},
    {"d3d_model_block", F_ModelBlock, 9, 1},
    {"d3d_model_wall", F_ModelWall, 9, 1},
    {"d3d_model_floor", F_ModelFloor, 9, 1},
    {"d3d_model_cylinder", F_ModelCylinder, 11, 1},
    {"d3d_model_cone", F_ModelCone, 11, 1},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10, 1},
    {"d3d_light_define_ambient", F_LightDefineAmbient, 1, 1},
    {"d3d_light_define_direction", F_LightDefineDirection, 5, 1},
    {"d3d_light_define_point", F_LightDefinePoint, 6, 1},
    {"d3d_light_enable", F_LightEnable, 2, 1},
    {"d3d_set_lighting", F_SetLighting, 1, 1},
    {"Vexa_EnableAlphaBlend", F_EnableAlphaBlend, 1, 0},
    {"draw_enable_alphablend", F_EnableAlphaBlend, 1, 0},
};

// The layer-mode names for the same light functions as the d3d_ rows, so both share g_lights and
// g_lighting. The three getters exist only under these names.
const BuiltinRow kLightRows[] = {
    {"draw_light_define_ambient", F_LightDefineAmbient, 1, 1},
    {"draw_light_define_direction", F_LightDefineDirection, 5, 1},
    {"draw_light_define_point", F_LightDefinePoint, 6, 1},
    {"draw_light_enable", F_LightEnable, 2, 1},
    {"draw_set_lighting", F_SetLighting, 1, 1},
    {"draw_light_get_ambient", F_LightGetAmbient, 0, 1},
    {"draw_light_get", F_LightGet, 1, 1},
    {"draw_get_lighting", F_GetLighting, 0, 1},
};

// Calls fn for the rows that apply to the current mode, in a fixed order. Registration and listing
// both go through here, so they cannot disagree about which built-ins exist.
template <class Fn>
void ForEachRow(Fn fn)
{
    const auto rows = [&](const BuiltinRow* table, int count) {
        for (int i = 0; i < count; ++i) fn(table[i]);
    };
    // The older transform and drawing rows are for games without layer mode only; the matrix and
    // flush rows below apply to both.
    if (!Header_LayerMode()) {
        rows(kOlder3DTransformRows, kOlder3DTransformCount);
        rows(kOlder3DDrawRows, static_cast<int>(std::size(kOlder3DDrawRows)));
    }
    rows(kMatrixRows, kMatrixCount);
    rows(kFlushRows, kFlushCount);
    if (Header_LayerMode()) {
        rows(kMatrixStackRows, kMatrixStackCount);
        rows(kGpuRows, kGpuCount);
        rows(kLightRows, static_cast<int>(std::size(kLightRows)));
    }
}

}  // namespace

void D3D_RegisterBuiltins()
{
    // Layer mode starts with white at full alpha; otherwise the draw colour is left as it is.
    if (Header_LayerMode()) {
        Draw_SetColour(0xFFFFFF);
        Draw_SetAlpha(1.0f);
    }
    // The copies and the light module are reset together. Clearing only one would let
    // draw_light_get report lights that are no longer set.
    for (LightCopy& l : g_lights) l = LightCopy{};
    Light_Reset();
    g_lighting = false;
    ForEachRow([](const BuiltinRow& row) { Builtin_Register(row.name, row.function, row.argc, row.flag); });
    MatrixStack_Reset();
}

int D3D_BuiltinRows(const BuiltinRow** rows, int max)
{
    int n = 0;
    // Counts every row but stores at most max, so the return value can exceed max. With max 0 the
    // array is not touched and the call just gives the size needed. The stored pointers refer to
    // the tables themselves, so the caller must not free them.
    ForEachRow([&](const BuiltinRow& row) {
        if (n < max) rows[n] = &row;
        ++n;
    });
    return n;
}
