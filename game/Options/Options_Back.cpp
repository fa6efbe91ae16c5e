// obj_back: the back button of seven menu screens, to rm_Menu on a click,
// Escape or the pad's Start. On rm_Options it first validates the working
// copies and stores them in "controls.dat" and the ten globals, or refuses.
// par_GamePad, the parent of the pad-navigable buttons, does nothing.
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sound = assets::sound;

namespace {

bool Refused(const Val& name) { return Same(name, "INVALID KEY") || Same(name, "DUPLICATE"); }

// Whether con_Options' copies may be kept: each nameable, none marked a
// duplicate, and no two equal (a pair the controller has not marked yet).
bool CopiesValid(CInstance* self, CInstance* other)
{
    const Val controller = object::con_Options;
    for (int k = 0; k < kActionCount; ++k)
        SetOn(self, other, controller, v::button_array, GetOn(self, other, controller, *kActions[k].copy), k);
    Val copies[kActionCount];
    for (int k = 0; k < kActionCount; ++k) {
        copies[k] = GetOn(self, other, controller, v::button_array, k);
        if (Refused(Script(script::keyToName, self, other, copies[k]))) return false;
    }
    for (int i = 0; i < kActionCount; ++i)
        for (int j = i + 1; j < kActionCount; ++j)
            if (Same(copies[i], copies[j])) return false;
    return true;
}

void Leave(CInstance* self, CInstance* other)
{
    if (Get(self, v::room).Is(room::rm_Options)) {
        const Val controller = object::con_Options;
        const bool valid = CopiesValid(self, other);
        SetOn(self, other, controller, v::cant_exit, valid ? 0 : 1);
        if (!valid) {
            Script(script::popupMessage, self, other, "ERROR", "You have INVALID key(s), please fix before exiting.");
            Sfx_PlayFrom(self, other, sound::snd_InvalidCommand, 5, 0.05);
            return;
        }
        // Loaded first, so the volumes the sliders stored stay as they are.
        const Val file = Controls_Load(self, other);
        Set(self, v::controlsFile, file);
        for (const Action& a : kActions)
            Call(fn::ds_map_replace, self, other, file, a.fileKey, GetOn(self, other, controller, *a.copy));
        // A refused write keeps the bindings for this run; the menu tells.
        if (!Controls_SaveAndFree(self, other, file)) Controls_MarkUnsaved();
        for (const Action& a : kActions) SetGlobal(*a.global, GetOn(self, other, controller, *a.copy));
    }
    Call(fn::room_goto, self, other, room::rm_Menu);
}

}  // namespace

void ksl_Object_obj_back_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_back_Create_0");
    (void)other;
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
    SetGlobal(v::dvc, 0);
    Set(self, v::buttonPressed, 0);
}

// The leave triggers work before the button has faded in.
void ksl_Object_obj_back_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_back_Step_0");
    if (Call(fn::instance_exists, self, other, object::obj_blackbox).True()) {
        if (!CurtainRests(self, other))
            Set(self, v::alpha, 0);
        else if (Get(self, v::alpha) < Val(1))
            Add(self, v::alpha, 0.05);
    }
    Set(self, v::active, CurtainRests(self, other) ? 1 : 0);
    if (Get(self, v::active).True()) {
        Set(self, v::mouseCollision, Call(fn::position_meeting, self, other, Get(self, v::mouse_x),
                                          Get(self, v::mouse_y), Get(self, v::id)));
        if (!Get(self, v::mouseCollision).True()) {
            Set(self, v::soundPlayed, 0);
        } else if (!Get(self, v::soundPlayed).True()) {
            const Val voice = Sfx_Play(self, other, sound::snd_Menu_Scroll, 5);
            Sfx_Gain(self, other, voice, 0.5, 25);
            Set(self, v::soundPlayed, 1);
        }
    }
    const Val device = Global(v::dvc);
    if (Call(fn::gamepad_is_connected, self, other, device).True())
        Set(self, v::buttonPressed, Call(fn::gamepad_button_check_pressed, self, other, device, kPadStart));
    if (Get(self, v::buttonPressed).True()) Leave(self, other);
}

// Escape, every step it is held.
void ksl_Object_obj_back_Keyboard_27(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_back_Keyboard_27");
    Leave(self, other);
}

// The left button, every step it is held over the button.
void ksl_Object_obj_back_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_back_Mouse_0");
    Leave(self, other);
}

void ksl_Object_obj_back_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_back_Draw_0");
    const bool outside = Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)) > Val(0);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), outside ? 0 : 1, Get(self, v::x), Get(self, v::y),
         1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// The navigable buttons' parent: every child has a Create of its own.
void ksl_Object_par_GamePad_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_GamePad_Create_0");
    (void)self;
    (void)other;
}
