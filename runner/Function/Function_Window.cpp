// The window built-ins, and the display switches that only other platforms
// have: position, size, caption, colour, cursor, full screen, size limits
// and the mouse, through the window back end (Graphics_Window.h). The
// stubs answer their fixed values: the window is always shown, and border,
// icons, sizing and stay-on-top are not switchable here.
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Graphics/Graphics_ViewPort.h"
#include "Graphics/Graphics_Window.h"

namespace {

// The unnamed namespace keeps this F_Zero and F_Nothing apart from the handlers of the same names
// in Function_VexaStubs.cpp.
KSL_BUILTIN(F_Zero) { Result_Real(result, 0); }
KSL_BUILTIN(F_One) { Result_Real(result, 1); }
KSL_BUILTIN(F_Nothing) {}

KSL_BUILTIN(F_WindowGetX) { Result_Real(result, Window_GetX()); }
KSL_BUILTIN(F_WindowGetY) { Result_Real(result, Window_GetY()); }
KSL_BUILTIN(F_WindowGetWidth) { Result_Real(result, Window_GetWidth()); }
KSL_BUILTIN(F_WindowGetHeight) { Result_Real(result, Window_GetHeight()); }

KSL_BUILTIN(F_WindowSetPosition)
{
    // The count given to BuiltinArgs equals the argument count of the row in kWindowRows; change
    // the two together. The same holds for the other handlers here that read arguments.
    BuiltinArgs a(argc, args, 2);
    Window_SetPosition(a.I32(0), a.I32(1));
}

KSL_BUILTIN(F_WindowSetSize)
{
    BuiltinArgs a(argc, args, 2);
    Window_SetSize(a.I32(0), a.I32(1));
}

KSL_BUILTIN(F_WindowSetRectangle)
{
    BuiltinArgs a(argc, args, 4);
    // The four numbers go on in script order and unchecked; limits on position or size are left to
    // the window back end.
    Window_SetRectangle(a.I32(0), a.I32(1), a.I32(2), a.I32(3));
}

KSL_BUILTIN(F_WindowCenter) { Window_Center(); }

// Defines one handler per size limit, each reading a single integer and passing it to the setter
// named in the second column. The macro is dropped again after the four uses.
#define WINDOW_LIMIT(name, setter)    \
    KSL_BUILTIN(name)                 \
    {                                 \
        BuiltinArgs a(argc, args, 1); \
        setter(a.I32(0));             \
    }
WINDOW_LIMIT(F_WindowSetMinWidth, Window_SetMinWidth)
WINDOW_LIMIT(F_WindowSetMaxWidth, Window_SetMaxWidth)
WINDOW_LIMIT(F_WindowSetMinHeight, Window_SetMinHeight)
WINDOW_LIMIT(F_WindowSetMaxHeight, Window_SetMaxHeight)
#undef WINDOW_LIMIT

KSL_BUILTIN(F_WindowGetCaption)
{
    // The back end may hand out null, which is replaced before it reaches RValue_SetString.
    const char* caption = Window_GetCaption();
    RValue_SetString(result, caption ? caption : "");
}

KSL_BUILTIN(F_WindowSetCaption)
{
    BuiltinArgs a(argc, args, 1);
    // A null text is replaced in the same way as in F_WindowGetCaption, so Window_SetCaption gets
    // a valid pointer.
    const char* text = a.S(0);
    Window_SetCaption(text ? text : "");
}

KSL_BUILTIN(F_WindowGetColour) { Result_Real(result, Window_GetColour()); }

KSL_BUILTIN(F_WindowSetColour)
{
    BuiltinArgs a(argc, args, 1);
    // Read as unsigned, unlike the positions and sizes, so a colour with its top bit set is not
    // taken as a negative number.
    Window_SetColour(a.U32(0));
}

KSL_BUILTIN(F_WindowGetCursor) { Result_Real(result, Window_GetCursor()); }

KSL_BUILTIN(F_WindowSetCursor)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetCursor(a.I32(0));
}

// Turns the flag into exactly 1 or 0, the numbers a script compares with.
KSL_BUILTIN(F_WindowGetFullscreen) { Result_Real(result, (Window_GetFullscreen()) ? 1 : 0); }

KSL_BUILTIN(F_WindowSetFullscreen)
{
    BuiltinArgs a(argc, args, 1);
    Window_SetFullscreen(a.B(0));
}

// Switches of other platforms: the argument is read, nothing changes.
KSL_BUILTIN(F_ReadSwitch)
{
    // Writes no result, whereas F_ReadValueZero below answers 0. The visibility, border, icon,
    // sizing and stay-on-top setters share this handler.
    BuiltinArgs a(argc, args, 1);
    (void)a.B(0);
}

KSL_BUILTIN(F_ReadValueZero)
{
    // Used by the display_set_ rows: the value is read as an integer and dropped, and the script
    // gets 0 whatever it passed.
    BuiltinArgs a(argc, args, 1);
    (void)a.I32(0);
    Result_Real(result, 0);
}

KSL_BUILTIN(F_WindowMouseGetX) { Result_Real(result, Window_GetMouseX()); }
KSL_BUILTIN(F_WindowMouseGetY) { Result_Real(result, Window_GetMouseY()); }

KSL_BUILTIN(F_WindowMouseSet)
{
    BuiltinArgs a(argc, args, 2);
    Window_SetMouse(a.I32(0), a.I32(1));
}

KSL_BUILTIN(F_WindowViewMouseGetX)
{
    BuiltinArgs a(argc, args, 1);
    // The view number is passed on as given, so Window_ViewMouseGetX decides what an unknown view
    // yields.
    Result_Real(result, Window_ViewMouseGetX(a.I32(0)));
}

KSL_BUILTIN(F_WindowViewMouseGetY)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, Window_ViewMouseGetY(a.I32(0)));
}

// These names take no argument, so a fixed 0 goes to the back end where the handlers above pass a
// view number.
KSL_BUILTIN(F_WindowViewsMouseGetX) { Result_Real(result, Window_ViewsMouseGetX(0)); }
KSL_BUILTIN(F_WindowViewsMouseGetY) { Result_Real(result, Window_ViewsMouseGetY(0)); }

KSL_BUILTIN(F_WindowGetVisibleRects)
{
    BuiltinArgs a(argc, args, 4);
    // All four arguments are read as numbers and dropped; the answer is an array without elements,
    // which is why a null data pointer goes with the count of 0.
    for (int i = 0; i < 4; ++i) (void)a.R(i);
    Array_CreateReals(result, 0, nullptr);
}

// Both spellings, colour and color, lead to the same handler. window_default and the two view
// mouse setters are bound to F_Nothing: they take their arguments but move nothing.
constexpr BuiltinRow kWindowRows[] = {
    {"display_get_windows_vertex_buffer_method", F_Zero, 0, 0},
    {"display_get_windows_alternate_sync", F_Zero, 0, 0},
    {"display_set_windows_vertex_buffer_method", F_ReadValueZero, 1, 0},
    {"display_set_windows_alternate_sync", F_ReadValueZero, 1, 0},
    {"display_set_ui_visibility", F_ReadValueZero, 1, 0},
    {"window_get_x", F_WindowGetX, 0, 0},
    {"window_get_y", F_WindowGetY, 0, 0},
    {"window_get_width", F_WindowGetWidth, 0, 0},
    {"window_get_height", F_WindowGetHeight, 0, 0},
    {"window_set_position", F_WindowSetPosition, 2, 0},
    {"window_set_size", F_WindowSetSize, 2, 0},
    {"window_set_rectangle", F_WindowSetRectangle, 4, 0},
    {"window_center", F_WindowCenter, 0, 0},
    {"window_default", F_Nothing, 0, 0},
    {"window_set_min_width", F_WindowSetMinWidth, 1, 0},
    {"window_set_max_width", F_WindowSetMaxWidth, 1, 0},
    {"window_set_min_height", F_WindowSetMinHeight, 1, 0},
    {"window_set_max_height", F_WindowSetMaxHeight, 1, 0},
    {"window_get_caption", F_WindowGetCaption, 0, 0},
    {"window_set_caption", F_WindowSetCaption, 1, 0},
    {"window_get_colour", F_WindowGetColour, 0, 0},
    {"window_get_color", F_WindowGetColour, 0, 0},
    {"window_set_colour", F_WindowSetColour, 1, 0},
    {"window_set_color", F_WindowSetColour, 1, 0},
    {"window_get_cursor", F_WindowGetCursor, 0, 0},
    {"window_set_cursor", F_WindowSetCursor, 1, 0},
    {"window_get_fullscreen", F_WindowGetFullscreen, 0, 0},
    {"window_set_fullscreen", F_WindowSetFullscreen, 1, 0},
    {"window_get_visible", F_One, 0, 0},
    {"window_set_visible", F_ReadSwitch, 1, 0},
    {"window_get_showborder", F_Zero, 0, 0},
    {"window_get_showicons", F_Zero, 0, 0},
    {"window_get_sizeable", F_Zero, 0, 0},
    {"window_get_stayontop", F_Zero, 0, 0},
    {"window_set_showborder", F_ReadSwitch, 1, 0},
    {"window_set_showicons", F_ReadSwitch, 1, 0},
    {"window_set_sizeable", F_ReadSwitch, 1, 0},
    {"window_set_stayontop", F_ReadSwitch, 1, 0},
    {"window_mouse_get_x", F_WindowMouseGetX, 0, 0},
    {"window_mouse_get_y", F_WindowMouseGetY, 0, 0},
    {"window_mouse_set", F_WindowMouseSet, 2, 0},
    {"window_view_mouse_get_x", F_WindowViewMouseGetX, 1, 0},
    {"window_view_mouse_get_y", F_WindowViewMouseGetY, 1, 0},
    {"window_view_mouse_set", F_Nothing, 3, 0},
    {"window_views_mouse_get_x", F_WindowViewsMouseGetX, 0, 0},
    {"window_views_mouse_get_y", F_WindowViewsMouseGetY, 0, 0},
    {"window_views_mouse_set", F_Nothing, 2, 0},
    {"window_get_visible_rects", F_WindowGetVisibleRects, 4, 0},
};
// A row added or lost stops the build until this number is changed too, so the set of names cannot
// change unnoticed.
static_assert(sizeof(kWindowRows) / sizeof(kWindowRows[0]) == 48);

}  // namespace

void RegisterWindowFunctions()
{
    // Registers in table order; the names are unknown to scripts until this has run.
    for (const BuiltinRow& row : kWindowRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
