// The hidden platformer room: the walking figure with its movement scripts
// (A and D walk, W jumps with one more jump in the air), the coins, the
// platform that swings back and forth and the invisible ground masks. Falling
// below the room or holding Escape returns to puzzle 11.
#include "Link/Game_Common.h"
#include "Link/Game_Sound.h"
#include "Puzzle/Puzzle_Names.h"

using namespace puzzle;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

// Letter keys are numbered by the character codes of their capitals.
constexpr double kKeyA = 65, kKeyD = 68, kKeyW = 87;

// Asks whether the instance would touch the object if it stood at x, y; the instance itself is not
// moved, so callers can probe a place before going there.
bool Meets(CInstance* self, CInstance* other, const Val& x, const Val& y, int32_t object)
{
    return Call(fn::place_meeting, self, other, x, y, object).True();
}

}  // namespace

// ---- the figure's scripts ---------------------------------------------------------------------

RValue* ksl_Script_script_PlayerInitialVariables(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_script_PlayerInitialVariables");
    Set(self, v::grav, 0.2);
    Set(self, v::hsp, 0);
    Set(self, v::vsp, 0);
    // A floor jump leaves at 6 pixels a step and loses 0.2 each step, so an unhindered one rises 6
    // + 5.8 + ... + 0.2 = 93 pixels.
    Set(self, v::jumpspeed, 6);
    Set(self, v::initialMovespeed, 2.5);
    Set(self, v::movespeed, Get(self, v::initialMovespeed));
    // 1 while the air jump is still to be had, 0 once it is spent.
    Set(self, v::DoubleJump, 1);
    Set(self, v::move, 0);
    return result;
}

// The keys come first because the movement script reads key_left, key_right and key_jump in the
// same step.
RValue* ksl_Script_script_PlayerMovement(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_script_PlayerMovement");
    Script(script::script_KeyInput, self, other);
    Script(script::script_DazAnimation, self, other);
    Script(script::script_DazBasicMovement, self, other);
    return result;
}

RValue* ksl_Script_script_KeyInput(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_script_KeyInput");
    Set(self, v::key_right, Call(fn::keyboard_check, self, other, kKeyD));
    // Negated so that left is -1 and right is 1: their sum gives the direction, and holding both
    // gives 0.
    Set(self, v::key_left, Val(0) - Call(fn::keyboard_check, self, other, kKeyA));
    // True just in the step W goes down, so holding it does not set off the air jump after the
    // floor jump.
    Set(self, v::key_jump, Call(fn::keyboard_check_pressed, self, other, kKeyW));
    return result;
}

// Runs before the step's movement, so it sees the previous step's move and
// vsp: walking, idle (the slow walk), falling or rising.
RValue* ksl_Script_script_DazAnimation(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_script_DazAnimation");
    const Val move = Get(self, v::move);
    if (move > Val(0)) {
        Set(self, v::image_xscale, 1);
        Set(self, v::image_speed, 0.25);
    } else if (move < Val(0)) {
        Set(self, v::image_xscale, -1);
        Set(self, v::image_speed, 0.25);
    } else {
        // image_xscale is left alone here, so a figure that stops keeps facing the way it last
        // walked.
        Set(self, v::image_speed, 0.125);
    }
    Set(self, v::sprite_index, sprite::spr_Daz_Walk);
    const Val vsp = Get(self, v::vsp);
    // Vertical movement overrides the walking picture chosen above. A fall is held on frame 0,
    // while a rise keeps the animation speed already set.
    if (vsp > Val(0)) {
        Set(self, v::sprite_index, sprite::spr_Daz_Fall);
        Set(self, v::image_speed, 0);
        Set(self, v::image_index, 0);
    } else if (vsp < Val(0)) {
        Set(self, v::sprite_index, sprite::spr_Daz_Jump);
    }
    return result;
}

// The air jump, gravity, the floor (which gives the floor jump and refills
// the air jump), walking, then each axis moved flush up to what is solid.
RValue* ksl_Script_script_DazBasicMovement(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_script_DazBasicMovement");
    // This must stay ahead of the floor test. W pressed on the floor passes through here too, but
    // the floor branch then replaces the speed with the full jump and gives the air jump back. In
    // the air the speed becomes -(6 - 1) = -5, and gravity makes it -4.8 before the figure moves.
    if (Get(self, v::key_jump).True() && Get(self, v::DoubleJump).True()) {
        Set(self, v::vsp, Val(0) - (Get(self, v::jumpspeed) - Val(1)));
        Set(self, v::DoubleJump, 0);
    }
    // Gravity stops adding once the fall reaches 10 pixels a step.
    if (Get(self, v::vsp) < Val(10)) Add(self, v::vsp, Get(self, v::grav));
    if (Meets(self, other, Get(self, v::x), Get(self, v::y) + Val(1), object::obj_GroundMask)) {
        // key_jump is 0 or 1, so this gives either -6 or a standstill, which also wipes out the
        // gravity just added.
        Set(self, v::vsp, Get(self, v::key_jump) * (Val(0) - Get(self, v::jumpspeed)));
        Set(self, v::DoubleJump, 1);
    }
    Set(self, v::move, Get(self, v::key_left) + Get(self, v::key_right));
    Set(self, v::hsp, Get(self, v::move) * Get(self, v::movespeed));

    const int32_t solid = object::obj_GroundMask2;
    // Looks ahead by the whole step, then closes the gap pixel by pixel. With hsp 2.5 and contact
    // at x + 2, the figure moves one pixel and stops. Clearing hsp keeps the addition below from
    // pushing it into the wall.
    if (Meets(self, other, Get(self, v::x) + Get(self, v::hsp), Get(self, v::y), solid)) {
        const Val step = Call(fn::sign, self, other, Get(self, v::hsp));
        while (!Meets(self, other, Get(self, v::x) + step, Get(self, v::y), solid)) Add(self, v::x, step);
        Set(self, v::hsp, 0);
    }
    Add(self, v::x, Get(self, v::hsp));
    // Uses the x already updated above, so the vertical test is made where the figure will really
    // be. The same code ends a fall on a floor and a rise under a ceiling.
    if (Meets(self, other, Get(self, v::x), Get(self, v::y) + Get(self, v::vsp), solid)) {
        const Val step = Call(fn::sign, self, other, Get(self, v::vsp));
        while (!Meets(self, other, Get(self, v::x), Get(self, v::y) + step, solid)) Add(self, v::y, step);
        Set(self, v::vsp, 0);
    }
    Add(self, v::y, Get(self, v::vsp));
    return result;
}

// ---- the figure -------------------------------------------------------------------------------

void ksl_Object_obj_Player1_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Player1_Create_0");
    Script(script::script_PlayerInitialVariables, self, other);
}

void ksl_Object_obj_Player1_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Player1_Step_0");
    Script(script::script_PlayerMovement, self, other);
    // Checked after the movement, on the new y; y grows downward, so a larger value lies below the
    // room.
    if (Get(self, v::y) > Get(self, v::room_height)) Call(fn::room_goto, self, other, room::rm_puzzle11);
}

// 27 is the key code of Escape, and a Keyboard event fires in each step the key is down.
void ksl_Object_obj_Player1_Keyboard_27(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Player1_Keyboard_27");
    Call(fn::room_goto, self, other, room::rm_puzzle11);
}

// An object with its own Draw event is no longer drawn by default, so it has to draw itself.
void ksl_Object_obj_Player1_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Player1_Draw_0");
    Call(fn::draw_self, self, other);
}

// ---- the moving platform ----------------------------------------------------------------------

void ksl_Object_obj_Ground_HorizontalPlatform_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Ground_HorizontalPlatform_Create_0");
    Set(self, v::platformSpeed, 1);
    Set(self, v::moving, 1);
    Set(self, v::timer, 0);
    // Both distances are counted in steps, not pixels; the two agree only while the speed is 1
    // pixel a step.
    Set(self, v::platformDistance, 180);
    Set(self, v::distance, 180);
}

// Carries a figure standing on it, except in the step it turns.
void ksl_Object_obj_Ground_HorizontalPlatform_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Ground_HorizontalPlatform_Step_0");
    if (Get(self, v::moving).True()) {
        Add(self, v::timer, 1);
        // Steps 1 to 179 move right and step 180 turns, already moving back by one. From its
        // starting x the platform therefore swings between +179 and -1.
        if (Get(self, v::timer) < Get(self, v::distance)) {
            // Probes one pixel up before the platform moves, and gives the figure the same shift
            // the platform gets at the end of this step.
            if (Meets(self, other, Get(self, v::x), Get(self, v::y) - Val(1), object::obj_Player1))
                SetOn(self, other, object::obj_Player1, v::x,
                      GetOn(self, other, object::obj_Player1, v::x) + Get(self, v::platformSpeed));
        } else {
            Set(self, v::platformSpeed, Get(self, v::platformSpeed) * Val(-1));
            Set(self, v::distance, Get(self, v::platformDistance));
            Set(self, v::timer, 0);
        }
    }
    Add(self, v::x, Get(self, v::platformSpeed));
}

void ksl_Object_obj_Ground_HorizontalPlatform_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Ground_HorizontalPlatform_Draw_0");
    Call(fn::draw_self, self, other);
}

// ---- the coins and the masks ------------------------------------------------------------------

// Spinning out of step with each other.
void ksl_Object_obj_Coin_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Coin_Create_0");
    // Each coin draws its own rate and a starting frame from 0 to 3, both ends included.
    Set(self, v::image_speed, Call(fn::random_range, self, other, 0.1, 0.19));
    Set(self, v::image_index, Call(fn::irandom_range, self, other, 0, 3));
}

void ksl_Object_obj_Coin_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Coin_Step_0");
    if (!Meets(self, other, Get(self, v::x), Get(self, v::y), object::obj_Player1)) return;
    // The check guards the sound alone; the coin is removed whether or not it can be played.
    if (Call(fn::audio_exists, self, other, assets::sound::snd_Coin).True()) {
        const Val voice = game_sound::Sfx_Play(self, other, assets::sound::snd_Coin, 0);
        game_sound::Sfx_Gain(self, other, voice, 0.15, 0);
    }
    // Removing the coin in the step it is touched keeps the sound from starting again on the next
    // one.
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Coin_Destroy_0(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Coin_Destroy_0");
}

// Nothing to do each step: the figure's movement script does the probing, and this mask is what
// its floor test looks for.
void ksl_Object_obj_GroundMask_Step_0(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_GroundMask_Step_0");
}

// The counterpart for the look-ahead tests, which stop the figure against this object on both
// axes.
void ksl_Object_obj_GroundMask2_Step_0(CInstance*, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_GroundMask2_Step_0");
}
