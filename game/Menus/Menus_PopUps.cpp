// The pop-ups: a message panel that any left press closes, and the yes/no
// confirmation whose Yes ends the game. Both answer the mouse only, stop
// nothing beneath them and stack (each checks the press in its own step).
#include "Menus/Menus_MenuShared.h"

using namespace menus_ui;
namespace object = assets::object;
namespace script = assets::script;
namespace sound = assets::sound;
namespace font = assets::font;

namespace {

// The title in fnt_hints, centred on the point 70 pixels above the panel's
// centre; the font then left at fnt_Leaderboard, top-aligned.
void DrawTitle(CInstance* self, CInstance* other)
{
    Call(fn::draw_self, self, other);
    Call(fn::draw_set_font, self, other, font::fnt_hints);
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_valign, self, other, kAlignMiddle);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::x), Get(self, v::y) - Val(70), Get(self, v::messageTitle),
         15, 400, kColourWhite, kColourWhite, kColourWhite, kColourWhite, 1);
    Call(fn::draw_set_font, self, other, font::fnt_Leaderboard);
    Call(fn::draw_set_valign, self, other, kAlignTop);
}

void AnswerCreate(CInstance* self)
{
    Set(self, v::parent, kNoone);
    Set(self, v::soundPlayed, false);
    Set(self, v::subImage, 0);
}

// Hover frame and sound; a click closes the owning pop-up (which destroys
// both answers, this one included) and, for Yes, ends the game.
void AnswerStep(CInstance* self, CInstance* other, bool endsGame)
{
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (!Get(self, v::mouseCollision).True()) {
        Set(self, v::soundPlayed, false);
        Set(self, v::subImage, 0);
        return;
    }
    Set(self, v::subImage, 1);
    if (!Get(self, v::soundPlayed).True()) {
        PlayOnce(self, other, sound::snd_Menu_Scroll, 5);
        Set(self, v::soundPlayed, true);
    }
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (!Get(self, v::buttonPressed).True()) return;
    PlayClick(self, other);
    const Val owner = Get(self, v::parent);
    if (!Call(fn::instance_exists, self, other, owner).True()) return;
    DestroyHeld(self, other, owner);
    if (endsGame) Call(fn::game_end, self, other);
}

void AnswerDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y));
}

}  // namespace

// A message pop-up at the room's centre; every call adds one more.
RValue* ksl_Script_popupMessage(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_popupMessage");
    const Val popup = Script(script::instance_create, self, other, Get(self, v::room_width) / 2,
                             Get(self, v::room_height) / 2, object::obj_PopUpMessage);
    SetOn(self, other, popup, v::messageTitle, Arg(argc, args, 0));
    SetOn(self, other, popup, v::messageBody, Arg(argc, args, 1));
    return result;
}

// ---- obj_PopUpMessage -----------------------------------------------------------------------

void ksl_Object_obj_PopUpMessage_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpMessage_Create_0");
    Set(self, v::messageTitle, "DEFAULT TITLE");
    Set(self, v::messageBody, "DEFAULT BODY");
    // Above the screen it is opened on (the options screen's buttons lie at
    // -25), as the yes/no pop-up lies (-1000): instance_create gives it 0.
    Set(self, v::depth, -1000);
}

// Any left press closes it, on the panel or not; the same press still
// reaches what lies beneath.
void ksl_Object_obj_PopUpMessage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpMessage_Step_0");
    Set(self, v::mouse_click, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::mouse_click).True()) Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_PopUpMessage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpMessage_Draw_0");
    DrawTitle(self, other);
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::x), Get(self, v::y) - Val(40), Get(self, v::messageBody),
         20, 400, kColourWhite, kColourWhite, kColourWhite, kColourWhite, 1);
}

// ---- obj_PopUpSelect: the question and its two answers ---------------------------------------

void ksl_Object_obj_PopUpSelect_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Create_0");
    Set(self, v::messageTitle, "DEFAULT TITLE");
    Set(self, v::messageBody, "DEFAULT BODY");
    const Val quarter = Get(self, v::sprite_width) / 4;
    Set(self, v::yes, Call(fn::instance_create_depth, self, other, Get(self, v::x) - quarter, Get(self, v::y), -1001,
                           object::obj_Select_Yes));
    Set(self, v::no, Call(fn::instance_create_depth, self, other, Get(self, v::x) + quarter, Get(self, v::y), -1001,
                          object::obj_Select_No));
    SetOn(self, other, Get(self, v::no), v::parent, Get(self, v::id));
    SetOn(self, other, Get(self, v::yes), v::parent, Get(self, v::id));
}

void ksl_Object_obj_PopUpSelect_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Destroy_0");
    for (KslWith with(self, other, Get(self, v::yes).Int()); with.Next();) Call(fn::instance_destroy, self, other);
    for (KslWith with(self, other, Get(self, v::no).Int()); with.Next();) Call(fn::instance_destroy, self, other);
}

// The body is never drawn.
void ksl_Object_obj_PopUpSelect_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PopUpSelect_Draw_0");
    DrawTitle(self, other);
}

// ---- the answers ---------------------------------------------------------------------------

void ksl_Object_obj_Select_Yes_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Yes_Create_0");
    AnswerCreate(self);
}
void ksl_Object_obj_Select_Yes_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Yes_Step_0");
    AnswerStep(self, other, true);
}
void ksl_Object_obj_Select_Yes_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_Yes_Draw_0");
    AnswerDraw(self, other);
}

void ksl_Object_obj_Select_No_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_No_Create_0");
    AnswerCreate(self);
}
void ksl_Object_obj_Select_No_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_No_Step_0");
    AnswerStep(self, other, false);
}
void ksl_Object_obj_Select_No_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Select_No_Draw_0");
    AnswerDraw(self, other);
}
