// The text built-ins: font and alignment, text drawing in its plain,
// wrapped, transformed and coloured forms, and the string measures. The
// text state, line splitting and glyphs are Font_Text's; this layer turns
// the value to draw into text and reads the arguments.
#include <iterator>

#include "Function/Function_Args.h"
#include "Function/Function_Draw.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Font/Font_Text.h"
#include "Memory/Memory_Manager.h"

namespace {

// The text of the value to draw, freed when the call ends.
class DrawText {
public:
    // Accepts a value of any kind, not just a string; the converted buffer belongs to this object.
    explicit DrawText(RValue* value) : m_text(Value_ToTextBuffer(value, 1024)) {}
    // Runs when the built-in returns, after the draw call, so a pointer from get() must not be
    // kept longer.
    ~DrawText() { MEM_FREE(m_text); }
    // A copy would free the same buffer a second time.
    DrawText(const DrawText&) = delete;
    DrawText& operator=(const DrawText&) = delete;
    const char* get() const { return m_text; }

private:
    char* m_text;
};

// These readers take no argument count, so an index must stay below the count in the function's
// row: draw_text uses 0 to 2 with a count of 3.
float F(RValue* args, int i) { return KQGF(args, i); }
int32_t I(RValue* args, int i) { return KQGI32(args, i); }
// Read as signed, then reinterpreted modulo 2^32, so -1 becomes 0xFFFFFFFF.
uint32_t C(RValue* args, int i) { return static_cast<uint32_t>(KQGI32(args, i)); }

// Goes through the exported setter at the end, so scripts and C++ callers take the same path.
KSL_BUILTIN(F_DrawSetFont) { Draw_SetFont(KQGIndex(args, 0)); }
KSL_BUILTIN(F_DrawSetHalign) { Draw_SetHalign(I(args, 0)); }
KSL_BUILTIN(F_DrawSetValign) { Draw_SetValign(I(args, 0)); }

KSL_BUILTIN(F_DrawText)
{
    // The value comes third in the script call, after x and y, but is converted first.
    DrawText text(&args[2]);
    // The two -1 stand where draw_text_ext passes its line separation and wrap width.
    GR_Text_Draw(F(args, 0), F(args, 1), text.get(), -1, -1);
}

KSL_BUILTIN(F_DrawTextExt)
{
    DrawText text(&args[2]);
    // The script gives sep before w, but w is read first; the call below takes them in script
    // order again.
    const int32_t w = I(args, 4), sep = I(args, 3);
    GR_Text_Draw(F(args, 0), F(args, 1), text.get(), sep, w);
}

KSL_BUILTIN(F_DrawTextTransformed)
{
    DrawText text(&args[2]);
    // Read from the last argument back to the first, in separate statements, which fixes the order
    // in which bad arguments would be met.
    const float angle = F(args, 5), ys = F(args, 4), xs = F(args, 3);
    GR_Text_DrawTransformed(F(args, 0), F(args, 1), text.get(), -1, -1, xs, ys, angle);
}

KSL_BUILTIN(F_DrawTextExtTransformed)
{
    DrawText text(&args[2]);
    const float angle = F(args, 7), ys = F(args, 6), xs = F(args, 5);
    const int32_t w = I(args, 4), sep = I(args, 3);
    GR_Text_DrawTransformed(F(args, 0), F(args, 1), text.get(), sep, w, xs, ys, angle);
}

KSL_BUILTIN(F_DrawTextColour)
{
    DrawText text(&args[2]);
    const float alpha = F(args, 7);
    // Arguments 3 to 6 are four separate colours sharing one alpha.
    GR_Text_DrawColour(F(args, 0), F(args, 1), text.get(), -1, -1, C(args, 3), C(args, 4), C(args, 5), C(args, 6),
                       alpha);
}

KSL_BUILTIN(F_DrawTextExtColour)
{
    DrawText text(&args[2]);
    const float alpha = F(args, 9);
    GR_Text_DrawColour(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4), C(args, 5), C(args, 6),
                       C(args, 7), C(args, 8), alpha);
}

KSL_BUILTIN(F_DrawTextTransformedColour)
{
    DrawText text(&args[2]);
    const float alpha = F(args, 10);
    GR_Text_DrawTransformedColour(F(args, 0), F(args, 1), text.get(), -1, -1, F(args, 3), F(args, 4), F(args, 5),
                                  C(args, 6), C(args, 7), C(args, 8), C(args, 9), alpha);
}

KSL_BUILTIN(F_DrawTextExtTransformedColour)
{
    DrawText text(&args[2]);
    const float alpha = F(args, 12);
    // The longest form: sep and w at 3 and 4, scales and angle at 5 to 7, colours at 8 to 11,
    // alpha at 12. The shorter forms leave out groups, which shifts the later indices down.
    GR_Text_DrawTransformedColour(F(args, 0), F(args, 1), text.get(), I(args, 3), I(args, 4), F(args, 5),
                                  F(args, 6), F(args, 7), C(args, 8), C(args, 9), C(args, 10), C(args, 11), alpha);
}

// The measures take strings only; anything else is reported by the reader
// and measured as no text.
const char* Measured(RValue* args)
{
    const char* s = KQGS(args, 0);
    // The measuring calls thus get an empty string, never a null pointer.
    return s ? s : "";
}

KSL_BUILTIN(F_StringWidth) { Result_Real(result, GR_Text_GetWidth(Measured(args), -1)); }
KSL_BUILTIN(F_StringHeight) { Result_Real(result, GR_Text_GetHeight(Measured(args), -1, -1)); }
// Only the wrap width, argument 2, is used; argument 1, the separation in the height form, is not
// read.
KSL_BUILTIN(F_StringWidthExt) { Result_Real(result, GR_Text_GetWidth(Measured(args), I(args, 2))); }
KSL_BUILTIN(F_StringHeightExt) { Result_Real(result, GR_Text_GetHeight(Measured(args), I(args, 1), I(args, 2))); }

// Both spellings, colour and color, have a row with the same function, so a change to one argument
// count must be made in both.
constexpr BuiltinRow kTextRows[] = {
    {"draw_set_font", F_DrawSetFont, 1, 0},
    {"draw_set_halign", F_DrawSetHalign, 1, 0},
    {"draw_set_valign", F_DrawSetValign, 1, 0},
    {"draw_text", F_DrawText, 3, 0},
    {"draw_text_ext", F_DrawTextExt, 5, 0},
    {"draw_text_transformed", F_DrawTextTransformed, 6, 0},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8, 0},
    {"draw_text_colour", F_DrawTextColour, 8, 0},
    {"draw_text_color", F_DrawTextColour, 8, 0},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10, 0},
    {"draw_text_ext_color", F_DrawTextExtColour, 10, 0},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11, 0},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11, 0},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13, 0},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13, 0},
    {"string_width", F_StringWidth, 1, 0},
    {"string_height", F_StringHeight, 1, 0},
    {"string_width_ext", F_StringWidthExt, 3, 0},
    {"string_height_ext", F_StringHeightExt, 3, 0},
};
// The count includes the doubled spellings; a new row needs it raised or the build stops.
static_assert(std::size(kTextRows) == 19);

}  // namespace

void Draw_SetFont(int32_t font) { GR_Text_SetFont(font); }
void Draw_SetHalign(int32_t halign) { GR_Text_SetHAlign(halign); }
void Draw_SetValign(int32_t valign) { GR_Text_SetVAlign(valign); }

void RegisterTextFunctions()
{
    for (const BuiltinRow& row : kTextRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
