// The pause screen: con_Pause freezes the room by deactivation (keeping the
// curtain, its cursor, the first button, the music, the save data, the
// online driver and the pad navigation), slides the curtain in and shows
// Resume, Options and Quit once it rests. In a puzzle room the same key
// fades to the level select instead. Sound is not paused.
#include "Menus/Menus_MenuShared.h"

using namespace menus_ui;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

// A held id's instance, destroyed with its Destroy event (noone and ids of
// instances gone destroy nothing).
void DestroyOn(CInstance* self, CInstance* other, const Val& holder, const GameVariable& var)
{
    DestroyHeld(self, other, GetOn(self, other, holder, var));
}

// Leaves the pause: everything active again, the screen's own instances gone.
void Unfreeze(CInstance* self, CInstance* other, const Val& controller)
{
    Call(fn::instance_activate_all, self, other);
    for (const GameVariable* held : {&v::box, &v::resume, &v::options, &v::quit, &v::mouse})
        DestroyOn(self, other, controller, *held);
}

void ButtonCreate(CInstance* self)
{
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::lightning, kNoone);
    Set(self, v::active, true);
}

using Action = void (*)(CInstance* self, CInstance* other);

// Fades in while the curtain rests; under the pointer one arc at a time and
// the choice by left click or the pad's select flag.
void ButtonStep(CInstance* self, CInstance* other, Action action)
{
    if (CurtainRests(self, other)) {
        if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    } else {
        Set(self, v::alpha, 0);
    }
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (!Get(self, v::mouseCollision).True()) {
        DestroyHeld(self, other, Get(self, v::lightning));
        return;
    }
    if (!Call(fn::instance_exists, self, other, object::obj_lightning).True())
        Set(self, v::lightning,
            Script(script::instance_create, self, other, Get(self, v::x), Get(self, v::y), object::obj_lightning));
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft).True() ||
                                    GetOn(self, other, object::con_GamePad, v::selectPressed).True());
    if (Get(self, v::buttonPressed).True()) action(self, other);
}

// The single-frame sprites wrap frame 1 to frame 0: the arc is the cue.
void ButtonDraw(CInstance* self, CInstance* other)
{
    const bool on = !(Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)) > Val(0));
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), on ? 1 : 0, Get(self, v::x), Get(self, v::y), 1,
         1, 0, kColourWhite, Get(self, v::alpha));
}

void ButtonDestroy(CInstance* self, CInstance* other)
{
    for (KslWith with(self, other, object::obj_lightning); with.Next();) Call(fn::instance_destroy, self, other);
}

void Resume(CInstance* self, CInstance* other)
{
    Unfreeze(self, other, object::con_Pause);
    SetOn(self, other, object::con_Pause, v::paused, false);
}

void NotYet(CInstance* self, CInstance* other) { Call(fn::show_message, self, other, "Not yet implemented...Sorry ={"); }

void QuitToMenu(CInstance* self, CInstance* other) { Script(script::fadeTransition, self, other, room::rm_Menu, 0); }

}  // namespace

// ---- con_Pause ----------------------------------------------------------------------------------

// mouse starts at noone too, so a room that already holds a cursor makes
// the pause activate and destroy nothing through it.
void ksl_Object_con_Pause_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_con_Pause_Create_0");
    Set(self, v::pause, false);
    Set(self, v::paused, false);
    Set(self, v::esc, false);
    for (const GameVariable* held : {&v::box, &v::resume, &v::options, &v::quit, &v::mouse}) Set(self, *held, kNoone);
}

void ksl_Object_con_Pause_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Pause_Step_0");
    Set(self, v::inPuzzle, Call(fn::instance_exists, self, other, object::con_PuzzleController));
    // With a pad connected only its Start counts.
    Set(self, v::esc, Call(fn::keyboard_check_pressed, self, other, kKeyEscape));
    if (PadConnected(self, other)) Set(self, v::esc, PadPressed(self, other, kPadStart));
    if (Get(self, v::esc).True()) {
        if (Get(self, v::inPuzzle).True())
            Script(script::fadeTransition, self, other, room::rm_puzzleselect, 0);
        else
            Set(self, v::pause, true);
    } else {
        Set(self, v::pause, false);
    }
    if (Get(self, v::pause).True()) {
        Set(self, v::paused, !Get(self, v::paused).True());
        if (Get(self, v::paused).True()) {
            if (!Call(fn::instance_exists, self, other, object::obj_blackbox).True())
                Set(self, v::box, Script(script::instance_create, self, other, -400, Get(self, v::room_height) / 2,
                                         object::obj_blackbox));
            if (!Call(fn::instance_exists, self, other, object::obj_mouse).True())
                Set(self, v::mouse, Script(script::instance_create, self, other, Get(self, v::room_width) / 2,
                                           Get(self, v::room_height) / 2, object::obj_mouse));
            Call(fn::instance_deactivate_all, self, other, true);
            // The run's statistics stay active (they count no paused step):
            // a game closed during the pause still writes them at its end.
            for (const Val& kept : {Get(self, v::box), Get(self, v::resume), Val(object::con_Music),
                                    Val(object::con_SaveData), Val(object::objFlox), Get(self, v::mouse),
                                    Val(object::con_GamePad), Val(object::con_SurvivalStats)})
                Call(fn::instance_activate_object, self, other, kept);
        } else {
            Unfreeze(self, other, Get(self, v::id));
        }
    }
    const Val box = Get(self, v::box);
    if (Call(fn::instance_exists, self, other, box).True() && GetOn(self, other, box, v::inFinalPosition).True()) {
        const Val cx = Get(self, v::room_width) / 2;
        struct Made {
            int32_t object;
            const GameVariable& held;
            double y;
        };
        const Made buttons[] = {{object::obj_Pause_Resume, v::resume, 150},
                                {object::obj_Pause_Options, v::options, 220},
                                {object::obj_Pause_Quit, v::quit, 290}};
        for (const Made& b : buttons)
            if (!Call(fn::instance_exists, self, other, b.object).True())
                Set(self, b.held, Script(script::instance_create, self, other, cx, b.y, b.object));
    }
}

// ---- the buttons ----------------------------------------------------------------------------------

void ksl_Object_obj_Pause_Resume_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Resume_Create_0");
    ButtonCreate(self);
}
void ksl_Object_obj_Pause_Resume_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Resume_Destroy_0");
    ButtonDestroy(self, other);
}
void ksl_Object_obj_Pause_Resume_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Resume_Step_0");
    ButtonStep(self, other, Resume);
}
void ksl_Object_obj_Pause_Resume_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Resume_Draw_0");
    ButtonDraw(self, other);
}

void ksl_Object_obj_Pause_Options_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Options_Create_0");
    ButtonCreate(self);
}
void ksl_Object_obj_Pause_Options_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Options_Destroy_0");
    ButtonDestroy(self, other);
}
void ksl_Object_obj_Pause_Options_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Options_Step_0");
    ButtonStep(self, other, NotYet);
}
void ksl_Object_obj_Pause_Options_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Options_Draw_0");
    ButtonDraw(self, other);
}

void ksl_Object_obj_Pause_Quit_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Quit_Create_0");
    ButtonCreate(self);
}
void ksl_Object_obj_Pause_Quit_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Quit_Destroy_0");
    ButtonDestroy(self, other);
}
void ksl_Object_obj_Pause_Quit_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Quit_Step_0");
    ButtonStep(self, other, QuitToMenu);
}
void ksl_Object_obj_Pause_Quit_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pause_Quit_Draw_0");
    ButtonDraw(self, other);
}
