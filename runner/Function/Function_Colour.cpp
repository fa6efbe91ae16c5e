// The colour built-ins: making colour words from channels or HSV, reading
// channels and HSV back, and merging two colours. Colour words are
// 0xBBGGRR; channel arithmetic is the plain integer arithmetic scripts
// expect (no masking, truncating division), the HSV and merge arithmetic
// that of Graphics_Readback.h.
#include <iterator>

#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Graphics/Graphics_Readback.h"

namespace {

uint8_t Low8(RValue* args, int i) { return static_cast<uint8_t>(KQGI32(args, i) & 0xFF); }

KSL_BUILTIN(F_MakeColourRGB)
{
    // In 32 bits without masking: a channel above 255 carries into the next.
    const uint32_t r = static_cast<uint32_t>(KQGI32(args, 0));
    const uint32_t g = static_cast<uint32_t>(KQGI32(args, 1));
    const uint32_t b = static_cast<uint32_t>(KQGI32(args, 2));
    Result_Real(result, static_cast<int32_t>(r + g * 256u + b * 65536u));
}

KSL_BUILTIN(F_MakeColourHSV) { Result_Real(result, Colour_HSVToRGB(Low8(args, 0), Low8(args, 1), Low8(args, 2))); }
KSL_BUILTIN(F_ColourGetRed) { Result_Real(result, KQGI32(args, 0) % 256); }
KSL_BUILTIN(F_ColourGetGreen) { Result_Real(result, KQGI32(args, 0) / 256 % 256); }
KSL_BUILTIN(F_ColourGetBlue) { Result_Real(result, KQGI32(args, 0) / 65536 % 256); }

enum class Hsv { Hue, Saturation, Value };

template <Hsv part>
KSL_BUILTIN(F_ColourGetHsv)
{
    uint8_t h = 0, s = 0, v = 0;
    Colour_ToHSV(static_cast<uint32_t>(KQGI32(args, 0)), &h, &s, &v);
    Result_Real(result, part == Hsv::Hue ? h : part == Hsv::Saturation ? s : v);
}

KSL_BUILTIN(F_MergeColour)
{
    Result_Real(result, Colour_Merge(static_cast<uint32_t>(KQGI32(args, 0)), static_cast<uint32_t>(KQGI32(args, 1)),
                                     KQGF(args, 2)));
}

constexpr BuiltinRow kColourRows[] = {
    {"make_colour_rgb", F_MakeColourRGB, 3, 0},
    {"make_color_rgb", F_MakeColourRGB, 3, 0},
    {"make_colour", F_MakeColourRGB, 3, 0},
    {"make_color", F_MakeColourRGB, 3, 0},
    {"make_colour_hsv", F_MakeColourHSV, 3, 0},
    {"make_color_hsv", F_MakeColourHSV, 3, 0},
    {"colour_get_red", F_ColourGetRed, 1, 0},
    {"color_get_red", F_ColourGetRed, 1, 0},
    {"colour_get_green", F_ColourGetGreen, 1, 0},
    {"color_get_green", F_ColourGetGreen, 1, 0},
    {"colour_get_blue", F_ColourGetBlue, 1, 0},
    {"color_get_blue", F_ColourGetBlue, 1, 0},
    {"colour_get_hue", F_ColourGetHsv<Hsv::Hue>, 1, 0},
    {"color_get_hue", F_ColourGetHsv<Hsv::Hue>, 1, 0},
    {"colour_get_saturation", F_ColourGetHsv<Hsv::Saturation>, 1, 0},
    {"color_get_saturation", F_ColourGetHsv<Hsv::Saturation>, 1, 0},
    {"colour_get_value", F_ColourGetHsv<Hsv::Value>, 1, 0},
    {"color_get_value", F_ColourGetHsv<Hsv::Value>, 1, 0},
    {"merge_colour", F_MergeColour, 3, 0},
    {"merge_color", F_MergeColour, 3, 0},
};
static_assert(std::size(kColourRows) == 20);

}  // namespace

void RegisterColourFunctions()
{
    for (const BuiltinRow& row : kColourRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
