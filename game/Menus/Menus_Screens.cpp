// The screen objects the menus and modes share: the fade between rooms, the
// sliding curtain, the game's own cursor and the work-in-progress mark.
#include "Menus/Menus_Names.h"

using namespace menus;
namespace object = assets::object;

// ---- obj_Fade: 20 steps to black, the room change, 20 steps back ------------------------

void ksl_Object_obj_Fade_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Fade_Create_0");
    Set(self, v::a, 0);
    Set(self, v::fade, 1);
    Set(self, v::roomToGoTo, Call(fn::room_next, self, other, Get(self, v::room)));
    Set(self, v::restart, false);
    Set(self, v::depth, -1000);
}

void ksl_Object_obj_Fade_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Fade_Step_0");
    Set(self, v::a, Call(fn::clamp, self, other, Get(self, v::a) + Get(self, v::fade) * 0.05, 0, 1));
    if (Get(self, v::a).Is(1)) {
        if (Get(self, v::restart).True())
            Call(fn::room_restart, self, other);
        else
            Call(fn::room_goto, self, other, Get(self, v::roomToGoTo));
        Set(self, v::fade, -1);
    }
    if (Get(self, v::a).Is(0) && Get(self, v::fade).Is(-1)) {
        if (Call(fn::instance_exists, self, other, object::obj_PassedText).True())
            SetOn(self, other, object::obj_PassedText, v::leveledUp, false);
        Call(fn::instance_destroy, self, other);
    }
}

// The black cover over the room; the drawing colour stays black after it.
void ksl_Object_obj_Fade_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Fade_Draw_0");
    Call(fn::draw_set_colour, self, other, kColourBlack);
    Call(fn::draw_set_alpha, self, other, Get(self, v::a));
    Call(fn::draw_rectangle, self, other, 0, 0, Get(self, v::room_width), Get(self, v::room_height), false);
    Call(fn::draw_set_alpha, self, other, 1);
}

// ---- obj_blackbox: the curtain slides in from the left and stops centred ------------------

void ksl_Object_obj_blackbox_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_blackbox_Create_0");
    (void)other;
    Set(self, v::depth, 50);
    Set(self, v::x, Val(0) - Get(self, v::room_width) / 2);
    Set(self, v::y, Get(self, v::room_height) / 2);
    Set(self, v::inFinalPosition, false);
    Set(self, v::Speed, 0);
}

// 4 % of the distance left each step, at least a pixel; the last ten pixels
// one at a time. Arrival shows at the start of the next step.
void ksl_Object_obj_blackbox_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_blackbox_Step_0");
    Set(self, v::inFinalPosition, Same(Get(self, v::x), Get(self, v::room_width) / 2));
    Set(self, v::distanceToFP, Call(fn::distance_to_point, self, other, Get(self, v::room_width), Get(self, v::y)));
    if (Get(self, v::inFinalPosition).True()) return;
    const Val distance = Get(self, v::distanceToFP);
    Set(self, v::Speed, distance > Val(10) ? distance * 0.04 : Val(1));
    if (Get(self, v::Speed) < Val(1)) Set(self, v::Speed, 1);
    Set(self, v::x, Get(self, v::x) + Call(fn::round, self, other, Get(self, v::Speed)));
}

// ---- obj_mouse: the game's cursor in place of the system's --------------------------------

void ksl_Object_obj_mouse_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_mouse_Create_0");
    Call(fn::window_set_cursor, self, other, kCursorNone);
    Set(self, v::depth, -9999);
}

void ksl_Object_obj_mouse_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_mouse_Step_0");
    Set(self, v::x, Get(self, v::mouse_x));
    Set(self, v::y, Get(self, v::mouse_y));
    if (!Call(fn::window_get_cursor, self, other).Is(kCursorNone)) Call(fn::window_set_cursor, self, other, kCursorNone);
}

// The system cursor stays hidden after the game's cursor is gone.
void ksl_Object_obj_mouse_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_mouse_Destroy_0");
    Call(fn::window_set_cursor, self, other, kCursorNone);
}

// ---- obj_WIP -----------------------------------------------------------------------------

// The banner's first frame at 60 % opacity, wherever the persistent mark is.
void ksl_Object_obj_WIP_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_WIP_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), 0, Get(self, v::x), Get(self, v::y), 1, 1,
         0, kColourWhite, 0.6);
}
