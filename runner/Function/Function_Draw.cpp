// The draw state and primitive built-ins: draw colour and alpha, blend
// modes, colour write mask, alpha test, circle precision, clears, the 2D
// shapes, user primitives and the global drawing switches (draw event,
// corner ids, vector-sprite anti-aliasing). Each reads its arguments and
// calls one core of Graphics_Primitive.h, Graphics_DrawState.h or
// Graphics_GPUState.h.
#include <iterator>

#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Readback.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Path/Path_Main.h"
#include "Run/Run_Main.h"

namespace {

// N is deduced from the array, so a table is walked to its end without a separate count. Passing a
// pointer instead of the array itself does not compile.
template <size_t N>
void Register(const BuiltinRow (&rows)[N])
{
    for (const BuiltinRow& row : rows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}

// These short readers take the raw argument array and do no count check of their own, so each body
// relies on its table row declaring enough arguments.
float F(RValue* args, int i) { return KQGF(args, i); }
// The number is read as signed and reinterpreted as 32 unsigned bits, so -1 becomes 0xFFFFFFFF.
// The top byte may therefore be set; bodies that must not pass it on mask it themselves.
uint32_t C(RValue* args, int i) { return static_cast<uint32_t>(KQGI32(args, i)); }
bool B(RValue* args, int i) { return KQGB(args, i); }
// The two switches read as numbers: an outline above 0.
bool Above0(RValue* args, int i) { return KQGR(args, i) > 0.0; }

// ---- state ----------------------------------------------------------------------------

KSL_BUILTIN(F_DrawSetColour) { Draw_SetColour(C(args, 0)); }
// The mask hides the top byte of the stored colour from scripts: 0xFF0000FF comes back as 255.
// Alpha is read separately through draw_get_alpha.
KSL_BUILTIN(F_DrawGetColour) { Result_Real(result, Draw_GetColour() & 0xFFFFFF); }
KSL_BUILTIN(F_DrawSetAlpha) { Draw_SetAlpha(F(args, 0)); }
KSL_BUILTIN(F_DrawGetAlpha) { Result_Real(result, Draw_GetAlpha()); }
KSL_BUILTIN(F_DrawSetBlendMode) { GPUState_SetBlendMode(KQGI32(args, 0)); }
KSL_BUILTIN(F_DrawSetBlendModeExt) { GPUState_SetBlendModeExt(KQGI32(args, 0), KQGI32(args, 1)); }
KSL_BUILTIN(F_DrawSetColourWriteEnable)
{
    // The four switches are passed on in argument order, and each call replaces all four; a script
    // cannot change one channel alone.
    GPUState_SetColourWriteEnable(B(args, 0), B(args, 1), B(args, 2), B(args, 3));
}
KSL_BUILTIN(F_DrawSetAlphaTest) { GPUState_SetAlphaTest(B(args, 0)); }
KSL_BUILTIN(F_DrawSetAlphaTestRefValue) { GPUState_SetAlphaTestRef(KQGI32(args, 0)); }
// The state is a bool, so it is turned into a real 1 or 0 for the script.
KSL_BUILTIN(F_DrawGetAlphaTest) { Result_Real(result, GPUState_GetAlphaTest() ? 1 : 0); }
KSL_BUILTIN(F_DrawGetAlphaTestRefValue) { Result_Real(result, GPUState_GetAlphaTestRef()); }
KSL_BUILTIN(F_DrawSetCirclePrecision) { Draw_SetCirclePrecision(KQGI32(args, 0)); }
// Changes a switch of the run loop rather than draw state, and is registered on its own by
// RegisterDrawEventFunction.
KSL_BUILTIN(F_DrawEnableDrawEvent) { Run_SetDrawEvent(B(args, 0)); }
KSL_BUILTIN(F_ShaderEnableCornerId) { Draw_SetCornerIds(B(args, 0)); }
KSL_BUILTIN(F_DrawEnableSwfAa) { Draw_SetVectorAntiAlias(B(args, 0)); }
KSL_BUILTIN(F_DrawSetSwfAaLevel) { Draw_SetVectorAntiAliasLevel(F(args, 0)); }
KSL_BUILTIN(F_DrawGetSwfAaLevel) { Result_Real(result, Draw_GetVectorAntiAliasLevel()); }

// ---- clears and shapes ----------------------------------------------------------------

KSL_BUILTIN(F_DrawClear) { Draw_Clear(C(args, 0) | 0xFF000000u); }
// Here the alpha comes from the second argument and the colour is passed unmasked. draw_clear
// instead forces the top byte to 0xFF, so a colour of 255 is cleared as 0xFF0000FF.
KSL_BUILTIN(F_DrawClearAlpha) { Draw_ClearAlpha(C(args, 0), F(args, 1)); }
KSL_BUILTIN(F_DrawPoint) { Draw_Point(F(args, 0), F(args, 1)); }
KSL_BUILTIN(F_DrawPointColour) { Draw_PointColour(F(args, 0), F(args, 1), C(args, 2)); }
KSL_BUILTIN(F_DrawLine) { Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
KSL_BUILTIN(F_DrawLineColour)
{
    Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5));
}
KSL_BUILTIN(F_DrawLineWidth) { Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
KSL_BUILTIN(F_DrawLineWidthColour)
{
    // The width stays at argument 4, as in draw_line_width, which pushes the two colours to 5 and
    // 6; in draw_line_colour they sit at 4 and 5.
    Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), C(args, 6));
}
KSL_BUILTIN(F_DrawRectangle) { Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
KSL_BUILTIN(F_DrawRectangleColour)
{
    // The four corner colours are cut to their low 24 bits, so -1 arrives as 0xFFFFFF and nothing
    // in the top byte reaches the core.
    Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4) & 0xFFFFFF,
                         C(args, 5) & 0xFFFFFF, C(args, 6) & 0xFFFFFF, C(args, 7) & 0xFFFFFF, B(args, 8));
}
// The two fixed values of 10 take the places where draw_roundrect_ext passes its arguments 4 and
// 5, so the plain form always has the same corners.
KSL_BUILTIN(F_DrawRoundRect) { Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, B(args, 4)); }
KSL_BUILTIN(F_DrawRoundRectExt)
{
    // The outline is tested as a number above 0: 0.3 draws an outline, 0 and -1 do not.
    // draw_triangle follows the same rule, while the coloured variants of both use B, so the tests
    // are not interchangeable.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Above0(args, 6));
}
KSL_BUILTIN(F_DrawRoundRectColour)
{
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10, 10, C(args, 4), C(args, 5),
                         B(args, 6));
}
KSL_BUILTIN(F_DrawRoundRectColourExt)
{
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                         C(args, 7), B(args, 8));
}
KSL_BUILTIN(F_DrawTriangle)
{
    Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Above0(args, 6));
}
KSL_BUILTIN(F_DrawTriangleColour)
{
    // Three points come first, as x and y pairs in arguments 0 to 5, then one colour for each
    // point in the same order, then the outline switch.
    Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), C(args, 6),
                        C(args, 7), C(args, 8), B(args, 9));
}
KSL_BUILTIN(F_DrawCircle) { Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3)); }
KSL_BUILTIN(F_DrawCircleColour)
{
    Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), C(args, 3), C(args, 4), B(args, 5));
}
KSL_BUILTIN(F_DrawEllipse) { Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4)); }
KSL_BUILTIN(F_DrawEllipseColour)
{
    Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), C(args, 5), B(args, 6));
}
KSL_BUILTIN(F_DrawArrow) { Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4)); }
KSL_BUILTIN(F_DrawButton) { Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), KQGB(args, 4) ? 1 : 0); }
KSL_BUILTIN(F_DrawHealthbar)
{
    // Both end colours are read once into locals because each is used twice, as an end of the
    // range and as an input to the merged middle colour.
    const uint32_t minColour = C(args, 6), maxColour = C(args, 7);
    // The core takes three bar colours but the script gives only two, so the middle one is their
    // even mix at 0.5. Argument 5 is passed ahead of these three, and argument 8 is a whole
    // number, not a switch.
    Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), C(args, 5), minColour,
                   Colour_Merge(minColour, maxColour, 0.5f), maxColour, KQGI32(args, 8), B(args, 9), B(args, 10));
}
KSL_BUILTIN(F_DrawPath)
{
    CPath* path = Path_Get(KQGIndex(args, 0));
    // A missing path must stop here, since the draw below goes through the pointer. The error is
    // reported with false and the body returns without drawing.
    if (!path) {
        Error_ReportRuntime("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = B(args, 3);
    // With absolute set, the position is passed as 0, 0 and arguments 1 and 2 are not even read.
    // Calling draw_path with 100, 50 and false passes 100 and 50; the same call with true passes
    // zeros.
    path->Draw(absolute ? 0.0f : F(args, 1), absolute ? 0.0f : F(args, 2), absolute);
}

// ---- user primitives ------------------------------------------------------------------

KSL_BUILTIN(F_DrawPrimitiveBegin) { Draw_PrimitiveBegin(KQGI32(args, 0), TextureRef{}); }
KSL_BUILTIN(F_DrawPrimitiveBeginTexture)
{
    const int32_t kind = KQGI32(args, 0);
    // Two checks follow: the value must resolve, and a reference without an entry but with an id
    // of 0 or more must have a row in the texture table. A resolved reference with no entry and a
    // negative id passes both and is used as it is.
    TextureRef texture;
    // A value that names no texture (an id of an empty row included) is refused.
    if (!TextureHandle_Resolve(Arg_GetNumberOrPtr(args, 1), &texture) ||
        (!texture.entry && texture.id >= 0 && !GR_Texture_Entry(texture.id))) {
        // An untextured primitive is begun before the error is reported, so the vertices and the
        // end call that a script issues next still belong to a primitive of the requested kind.
        Draw_PrimitiveBegin(kind, TextureRef{});
        Error_ReportRuntime("Illegal texture supplied.", true);
        return;
    }
    Draw_PrimitiveBegin(kind, texture);
}
KSL_BUILTIN(F_DrawPrimitiveEnd) { Draw_PrimitiveEnd(); }
KSL_BUILTIN(F_DrawVertex) { Draw_Vertex(F(args, 0), F(args, 1)); }
// The colour is argument 2 and the alpha a separate float in argument 3, so the colour's top byte
// is not where a script sets transparency.
KSL_BUILTIN(F_DrawVertexColour) { Draw_VertexColour(F(args, 0), F(args, 1), C(args, 2), F(args, 3)); }
KSL_BUILTIN(F_DrawVertexTexture) { Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3)); }
KSL_BUILTIN(F_DrawVertexTextureColour)
{
    // Arguments 2 and 3 are the texture coordinates, as in draw_vertex_texture, so the colour and
    // alpha move to 4 and 5.
    Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), C(args, 4), F(args, 5));
}

// Both spellings of a name point to the same body, so a change to the body reaches both. Each
// spelling needs its own row.
constexpr BuiltinRow kColourRows[] = {
    {"draw_set_colour", F_DrawSetColour, 1, 0},
    {"draw_set_color", F_DrawSetColour, 1, 0},
    {"draw_get_colour", F_DrawGetColour, 0, 0},
    {"draw_get_color", F_DrawGetColour, 0, 0},
    {"draw_set_alpha", F_DrawSetAlpha, 1, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0, 0},
};
// Stops the build when a row is added or lost by accident; change the number together with the
// table.
static_assert(std::size(kColourRows) == 6);

// The third field must be at least one more than the highest index its body reads, because the
// bodies index the raw array directly. F_DrawHealthbar, for example, reads up to index 10 and is
// declared with 11.
constexpr BuiltinRow kPrimitiveRows[] = {
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1, 0},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2, 0},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4, 0},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4, 0},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1, 0},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1, 0},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1, 0},
    {"draw_clear", F_DrawClear, 1, 0},
    {"draw_clear_alpha", F_DrawClearAlpha, 2, 0},
    {"draw_point", F_DrawPoint, 2, 0},
    {"draw_point_colour", F_DrawPointColour, 3, 0},
    {"draw_point_color", F_DrawPointColour, 3, 0},
    {"draw_line", F_DrawLine, 4, 0},
    {"draw_line_colour", F_DrawLineColour, 6, 0},
    {"draw_line_color", F_DrawLineColour, 6, 0},
    {"draw_line_width", F_DrawLineWidth, 5, 0},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7, 0},
    {"draw_line_width_color", F_DrawLineWidthColour, 7, 0},
    {"draw_rectangle", F_DrawRectangle, 5, 0},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9, 0},
    {"draw_rectangle_color", F_DrawRectangleColour, 9, 0},
    {"draw_roundrect", F_DrawRoundRect, 5, 0},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7, 0},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7, 0},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7, 0},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9, 0},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9, 0},
    {"draw_triangle", F_DrawTriangle, 7, 0},
    {"draw_triangle_colour", F_DrawTriangleColour, 10, 0},
    {"draw_triangle_color", F_DrawTriangleColour, 10, 0},
    {"draw_circle", F_DrawCircle, 4, 0},
    {"draw_circle_colour", F_DrawCircleColour, 6, 0},
    {"draw_circle_color", F_DrawCircleColour, 6, 0},
    {"draw_ellipse", F_DrawEllipse, 5, 0},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7, 0},
    {"draw_ellipse_color", F_DrawEllipseColour, 7, 0},
    {"draw_arrow", F_DrawArrow, 5, 0},
    {"draw_button", F_DrawButton, 5, 0},
    {"draw_healthbar", F_DrawHealthbar, 11, 0},
    {"draw_path", F_DrawPath, 4, 0},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1, 0},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2, 0},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0, 0},
    {"draw_vertex", F_DrawVertex, 2, 0},
    {"draw_vertex_colour", F_DrawVertexColour, 4, 0},
    {"draw_vertex_color", F_DrawVertexColour, 4, 0},
    {"draw_vertex_texture", F_DrawVertexTexture, 4, 0},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6, 0},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6, 0},
};
// Counts rows, not distinct bodies, so an alias with the other spelling adds one as well.
static_assert(std::size(kPrimitiveRows) == 51);

// Kept apart from the primitive rows so that RegisterVectorSpriteFunctions can add them on its
// own.
constexpr BuiltinRow kVectorSpriteRows[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAa, 1, 0},
    {"draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1, 0},
    {"draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0, 0},
};

}  // namespace

// The five functions from here on register separate groups, so the caller decides where each group
// falls in the overall registration order. Merging them would take that choice away.
void RegisterDrawEventFunction() { Builtin_Register("draw_enable_drawevent", F_DrawEnableDrawEvent, 1, 0); }
void RegisterDrawColourFunctions() { Register(kColourRows); }
void RegisterPrimitiveFunctions() { Register(kPrimitiveRows); }
void RegisterCornerIdFunction() { Builtin_Register("shader_enable_corner_id", F_ShaderEnableCornerId, 1, 0); }
void RegisterVectorSpriteFunctions() { Register(kVectorSpriteRows); }
