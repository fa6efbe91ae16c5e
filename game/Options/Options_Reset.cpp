// The reset to the default bindings: obj_reset_select opens a confirmation,
// obj_PopUpSelect_Reset with Yes and No; Yes asks the reset button to put the
// ten defaults in con_Options' working copies at its next active step. The
// pop-ups take no mouse from what lies beneath and stack, each closing only
// itself.
#include "Options/Options_Shared.h"

using namespace options;
namespace object = assets::object;
namespace font = assets::font;
namespace sound = assets::sound;

namespace {

// Carries a reset through four objects by way of instance variables. A click on the reset button
// creates the pop-up, whose Create makes the two choices and gives each its own id as parent. A
// clicked choice destroys that parent, whose Destroy removes both choices, and Yes then sets
// listen on the reset button. There listen means a reset is pending, not that a key is awaited.
// The button's Step carries it out through ApplyReset, which changes con_Options' working copies
// and leaves the global bindings alone. This list names the buttons that must stop listening
// first.
constexpr int32_t kRebindButtons[] = {
    object::obj_white_select, object::obj_green_select, object::obj_yellow_select, object::obj_red_select,
    object::obj_laser_select, object::obj_powerup_select, object::obj_up_select,  object::obj_down_select,
    object::obj_left_select,  object::obj_right_select,
};

// Tests the calling instance alone, so the reset button and the two choices can share it.
bool MouseOver(CInstance* self, CInstance* other)
{
    return Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id))
        .True();
}

// Runs in the reset button's Step, so self is that button.
void ApplyReset(CInstance* self, CInstance* other)
{
    // A button left listening would take the next key pressed and overwrite the default it has
    // just been given.
    for (int32_t button : kRebindButtons) SetOn(self, other, button, v::listen, 0);
    // The rebinding buttons need no notice: each reads its name from the working copy again at its
    // next active step.
    for (const Action& a : kActions) SetOn(self, other, object::con_Options, *a.copy, a.defaultKey);
    // The flags above belong to the buttons; this tells con_Options to drop the listener it has
    // registered.
    SetOn(self, other, object::con_Options, v::delete_, 1);
    // Lowers the request. Left at 1, it would put the defaults back at each active step and undo
    // any new binding.
    Set(self, v::listen, 0);
}

// Runs inside the pop-up's instance_create_depth call, before the pop-up can set parent. Until
// then kNoone stands for no owner.
void ChoiceCreate(CInstance* self)
{
    Set(self, v::parent, kNoone);
    Set(self, v::soundPlayed, 0);
    Set(self, v::subImage, 0);
}

// A click closes the owning pop-up (its Destroy takes both choices, this one
// included; this step still runs to its end) and, for Yes, asks for the reset.
void ChoiceStep(CInstance* self, CInstance* other, bool yes)
{
    Set(self, v::mouseCollision, MouseOver(self, other));
    // Leaving the choice resets the highlight and rearms the scroll sound for the next visit.
    if (!Get(self, v::mouseCollision).True()) {
        Set(self, v::soundPlayed, 0);
        Set(self, v::subImage, 0);
        return;
    }
    Set(self, v::subImage, 1);
    if (!Get(self, v::soundPlayed).True()) {
        Sfx_Play(self, other, sound::snd_Menu_Scroll, 5);
        Set(self, v::soundPlayed, 1);
    }
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (!Get(self, v::buttonPressed).True()) return;
    Sfx_PlayFrom(self, other, sound::snd_Menu_Click, 1, 0.15);
    const Val owner = Get(self, v::parent);
    // With no pop-up to close, the click does nothing more, and even Yes asks for no reset.
    if (!Call(fn::instance_exists, self, other, owner).True()) return;
    // Destroys by the id in parent, not by object, so that other pop-ups in a stack stay open.
    With(self, other, owner, [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
    // Only raises the flag. The defaults are applied by the reset button's own Step, once it is at
    // rest.
    if (yes) SetOn(self, other, object::obj_reset_select, v::listen, 1);
}

// Draws subImage instead of image_index, so the highlight follows what ChoiceStep decided and not
// the sprite's animation.
void ChoiceDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y));
}

}  // namespace

// ---- obj_reset_select ---------------------------------------------------------------------

void ksl_Object_obj_reset_select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_reset_select_Create_0");
    (void)other;
    Set(self, v::alpha, 0);
    Set(self, v::soundPlayed, 0);
    // Draw takes the sprite from this copy, so a later change of sprite_index would not show.
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::image_speed, 0);
    Set(self, v::listen, 0);
    Set(self, v::active, 0);
    Set(self, v::depth, -25);
}

// A confirmed reset waits for the button's next active step.
void ksl_Object_obj_reset_select_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_reset_select_Step_0");
    const bool rests = FadeWithCurtain(self, other);
    // While this is 0, con_GamePad leaves the button out of its stick navigation.
    Set(self, v::active, rests ? 1 : 0);
    if (!rests) return;
    Set(self, v::mouseCollision, MouseOver(self, other));
    if (Get(self, v::mouseCollision).True()) {
        if (!Get(self, v::soundPlayed).True()) {
            Sfx_Play(self, other, sound::snd_Menu_Scroll, 5);
            Set(self, v::soundPlayed, 1);
        }
        Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
        if (Get(self, v::buttonPressed).True()) {
            Sfx_PlayFrom(self, other, sound::snd_Menu_Select, 1, 0.05);
            // Depth -1000 puts the panel in front of the rebinding buttons, which lie at 25 and
            // -25.
            const Val popup = Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / Val(2),
                                   Get(self, v::room_height) / Val(2), -1000, object::obj_PopUpSelect_Reset);
            Set(self, v::selector, popup);
            // Must follow the creation: the pop-up's Create has already run by then and written
            // its placeholder title, which this replaces.
            SetOn(self, other, popup, v::messageTitle, "Are you sure?");
        }
    } else {
        Set(self, v::soundPlayed, 0);
    }
    // Stands outside the hover test, because the pointer was on Yes, not necessarily on this
    // button, when the reset was confirmed.
    if (Get(self, v::listen).Is(1)) ApplyReset(self, other);
}

void ksl_Object_obj_reset_select_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_reset_select_Draw_0");
    // The distance is 0 when the pointer is inside the bounding box. The frame is worked out here
    // and does not depend on active, so the button lights up under the pointer even while it
    // fades.
    const bool inside = Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)).Is(0);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), inside ? 1 : 0, Get(self, v::x), Get(self, v::y), 1,
         1, 0, kColourWhite, Get(self, v::alpha));
}

// ---- obj_PopUpSelect_Reset ------------------------------------------------------------------

void ksl_Object_obj_PopUpSelect_Reset_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Reset_Create_0");
    Set(self, v::messageTitle, "DEFAULT TITLE");
    // The choices sit a quarter of the panel's width to either side of its x: a panel 400 wide has
    // Yes at x - 100 and No at x + 100. Their depth of -1001 is one in front of the panel's -1000.
    const Val quarter = Get(self, v::sprite_width) / Val(4);
    Set(self, v::yes, Call(fn::instance_create_depth, self, other, Get(self, v::x) - quarter, Get(self, v::y), -1001,
                           object::obj_Select_Reset_Yes));
    Set(self, v::no, Call(fn::instance_create_depth, self, other, Get(self, v::x) + quarter, Get(self, v::y), -1001,
                          object::obj_Select_Reset_No));
    // The links run both ways: the pop-up keeps the ids to remove its choices, and each choice
    // keeps the pop-up's id to close it.
    SetOn(self, other, Get(self, v::yes), v::parent, Get(self, v::id));
    SetOn(self, other, Get(self, v::no), v::parent, Get(self, v::id));
}

// The choices are separate instances that would otherwise stay on screen after the panel. Going by
// the stored ids leaves the choices of other pop-ups alone.
void ksl_Object_obj_PopUpSelect_Reset_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Reset_Destroy_0");
    With(self, other, Get(self, v::yes), [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
    With(self, other, Get(self, v::no), [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
}

// The panel, its title in fnt_hints 70 pixels above the centre; the font is
// then left at fnt_Leaderboard, top-aligned.
void ksl_Object_obj_PopUpSelect_Reset_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Reset_Draw_0");
    // The panel goes first, so that the title lies on top of it.
    Call(fn::draw_self, self, other);
    Call(fn::draw_set_font, self, other, font::fnt_hints);
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_valign, self, other, kAlignMiddle);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    // Lines are 15 pixels apart and wrap at 400 pixels.
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::x), Get(self, v::y) - Val(70), Get(self, v::messageTitle),
         15, 400, kColourWhite, kColourWhite, kColourWhite, kColourWhite, 1);
    Call(fn::draw_set_font, self, other, font::fnt_Leaderboard);
    Call(fn::draw_set_valign, self, other, kAlignTop);
}

// ---- obj_Select_Reset_Yes, obj_Select_Reset_No ------------------------------------------------

void ksl_Object_obj_Select_Reset_Yes_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_Yes_Create_0");
    (void)other;
    ChoiceCreate(self);
}

// The flag passed to ChoiceStep is the whole difference between Yes and No.
void ksl_Object_obj_Select_Reset_Yes_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_Yes_Step_0");
    ChoiceStep(self, other, true);
}

void ksl_Object_obj_Select_Reset_Yes_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_Yes_Draw_0");
    ChoiceDraw(self, other);
}

void ksl_Object_obj_Select_Reset_No_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_No_Create_0");
    (void)other;
    ChoiceCreate(self);
}

// With false the click just closes the pop-up, and the working copies keep what the player chose.
void ksl_Object_obj_Select_Reset_No_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_No_Step_0");
    ChoiceStep(self, other, false);
}

void ksl_Object_obj_Select_Reset_No_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Reset_No_Draw_0");
    ChoiceDraw(self, other);
}
