// The display built-ins: the desktop's size, depth, rate and mouse, and the
// display-mode changes (Graphics_Display.h). A mode change asks the system
// for the fields whose argument is above 0 and then, whatever the answer,
// requests a display reset; the reset runs before the next frame, since
// these calls come from game code in the middle of a step or a draw.
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_Display.h"

namespace {

void RequestDisplayReset() { Display_State().countdown = 1; }

KSL_BUILTIN(F_DisplayGetWidth) { Result_Real(result, Display_GetWidth()); }
KSL_BUILTIN(F_DisplayGetHeight) { Result_Real(result, Display_GetHeight()); }
KSL_BUILTIN(F_DisplayGetColourDepth) { Result_Real(result, Display_GetColourDepth()); }
KSL_BUILTIN(F_DisplayGetFrequency) { Result_Real(result, Display_GetFrequency()); }
KSL_BUILTIN(F_DisplayGetOrientation) { Result_Real(result, 0); }
KSL_BUILTIN(F_DisplayMouseGetX) { Result_Real(result, Display_GetMouseX()); }
KSL_BUILTIN(F_DisplayMouseGetY) { Result_Real(result, Display_GetMouseY()); }

KSL_BUILTIN(F_DisplayMouseSet)
{
    BuiltinArgs a(argc, args, 2);
    Display_SetMouse(a.I32(0), a.I32(1));
}

void ModeResult(RValue* result, bool changed)
{
    Result_Real(result, (changed) ? 1 : 0);
    RequestDisplayReset();
}

KSL_BUILTIN(F_DisplaySetSize)
{
    BuiltinArgs a(argc, args, 2);
    ModeResult(result, Display_SetSize(a.I32(0), a.I32(1)));
}

KSL_BUILTIN(F_DisplaySetColourDepth)
{
    BuiltinArgs a(argc, args, 1);
    ModeResult(result, Display_SetColourDepth(a.I32(0)));
}

KSL_BUILTIN(F_DisplaySetFrequency)
{
    BuiltinArgs a(argc, args, 1);
    ModeResult(result, Display_SetFrequency(a.I32(0)));
}

KSL_BUILTIN(F_DisplaySetAll)
{
    BuiltinArgs a(argc, args, 4);
    ModeResult(result, Display_ChangeSettings(a.I32(0), a.I32(1), a.I32(2), a.I32(3)));
}

KSL_BUILTIN(F_DisplayTestAll)
{
    BuiltinArgs a(argc, args, 4);
    Result_Real(result, (Display_TestAll(a.I32(0), a.I32(1), a.I32(2), a.I32(3))) ? 1 : 0);
}

KSL_BUILTIN(F_DisplayReset)
{
    BuiltinArgs a(argc, args, 2);
    Display_SetAntiAlias(a.I32(0) & 0xFF);
    Display_SetVSync(a.B(1));
    RequestDisplayReset();
}

constexpr BuiltinRow kDisplayRows[] = {
    {"display_get_width", F_DisplayGetWidth, 0, 0},
    {"display_get_height", F_DisplayGetHeight, 0, 0},
    {"display_get_colordepth", F_DisplayGetColourDepth, 0, 0},
    {"display_get_frequency", F_DisplayGetFrequency, 0, 0},
    {"display_get_orientation", F_DisplayGetOrientation, 0, 0},
    {"display_mouse_get_x", F_DisplayMouseGetX, 0, 0},
    {"display_mouse_get_y", F_DisplayMouseGetY, 0, 0},
    {"display_mouse_set", F_DisplayMouseSet, 2, 0},
    {"display_set_size", F_DisplaySetSize, 2, 0},
    {"display_set_colordepth", F_DisplaySetColourDepth, 1, 0},
    {"display_set_frequency", F_DisplaySetFrequency, 1, 0},
    {"display_set_all", F_DisplaySetAll, 4, 0},
    {"display_test_all", F_DisplayTestAll, 4, 0},
    {"display_reset", F_DisplayReset, 2, 0},
};

}  // namespace

void RegisterDisplayQueryFunctions()
{
    for (const BuiltinRow& row : kDisplayRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
