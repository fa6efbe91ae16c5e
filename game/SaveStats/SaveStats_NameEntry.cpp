// The name entry of rm_NameEnter: the room code that ends the run's
// statistics, the score banner, the initials box and the post button, which
// saves the initials, queues the score on the all-time board and goes to it.
#include "Menus/Menus_MenuShared.h"
#include "OnlineClient/Online_Backend.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

// The score's board on the backend.
constexpr const char* kAllTimeBoard = "qfsyr-nvsby";

// Sets the client up when the start-up pass could not (the backend setting's
// id and key), saves the initials, queues the score and leaves for the
// board; the button then ends, so Enter held posts once. A client that
// still refuses leaves the player here with a pop-up.
void Post(CInstance* self, CInstance* other)
{
    if (!Global(v::flox_initialized).True()) {
        const backend::Endpoint& backend = OnlineBackend_Get();
        SetGlobal(v::flox_initialized, Script(script::flox_init, self, other, Val(backend.gameId.c_str()),
                                              Val(backend.gameKey.c_str()), Global(v::version)));
        if (Global(v::flox_initialized).True())
            Call(fn::show_debug_message, self, other, "Flox has been initialized");
    }
    if (!Global(v::flox_initialized).True()) {
        Script(script::popupMessage, self, other, "SORRY!", "Could not contact leaderboards. Try again later");
        return;
    }
    Val name = GetOn(self, other, object::obj_highscore_textbox, v::txt);
    const Val map = SaveFile_Read(self, other, "highscores.dat");
    Call(fn::ds_map_replace, self, other, map, "Initials", name);
    Call(fn::ds_map_secure_save, self, other, map, SavePath(self, "highscores.dat"));
    Call(fn::ds_map_destroy, self, other, map);
    name = Call(fn::string_upper, self, other, name);
    if (Call(fn::instance_exists, self, other, object::obj_Scoreboard).True())
        Script(script::flox_leaderboard_post, self, other, Get(self, v::leaderboardID),
               GetOn(self, other, object::obj_Scoreboard, v::playerScore), name);
    Call(fn::room_goto, self, other, room::rm_Leaderboard_AllTime);
    Call(fn::instance_destroy, self, other);
}

bool FadedIn(CInstance* self) { return Get(self, v::alpha).Is(1); }

// The initials box takes typed keys (its Keyboard event) from here on.
bool Accepting(CInstance* self) { return FadedIn(self) && Get(self, v::selected).True(); }

}  // namespace

void ksl_Room_rm_NameEnter_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_NameEnter_Create");
    if (Call(fn::instance_exists, self, other, object::con_SurvivalStats).True())
        With(self, other, object::con_SurvivalStats,
             [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
    Call(fn::window_set_cursor, self, other, kCursorNone);
}

void ksl_Object_obj_entername_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_entername_Create_0");
    Set(self, v::depth, -200);
}

void ksl_Object_obj_entername_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_entername_Step_0");
    PanelFade(self, other);
}

void ksl_Object_obj_entername_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_entername_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), -1, Get(self, v::x), Get(self, v::y), 1, 1, 0,
         kColourWhite, Get(self, v::alpha));
    Call(fn::draw_set_font, self, other, assets::font::fnt_menu_large);
    Call(fn::draw_set_colour, self, other, 255);
    Call(fn::draw_set_halign, self, other, 1);
    Call(fn::draw_text_colour, self, other, Get(self, v::x), Get(self, v::y),
         Call(fn::string, self, other, GetOn(self, other, object::obj_Scoreboard, v::playerScore)), kColourWhite,
         kColourWhite, kColourWhite, kColourWhite, Get(self, v::alpha));
}

void ksl_Object_obj_highscore_textbox_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Create_0");
    Set(self, v::selected, 0);
    Set(self, v::blink, 0);
    const Val map = SaveFile_Read(self, other, "highscores.dat");
    // Initials that are no text (a number in an edited file) read as the
    // key's first value, so the entry's text operations always get text.
    const Val initials = Call(fn::ds_map_find_value, self, other, map, "Initials");
    Set(self, v::txt, HoldsText(initials) ? initials : initials.IsUndefined() ? Val("") : Val("AAA"));
    Call(fn::ds_map_destroy, self, other, map);
    Set(self, v::can_click, 1);
    Set(self, v::alpha, 0);
}

void ksl_Object_obj_highscore_textbox_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Alarm_0");
    Set(self, v::blink, Get(self, v::blink).Is(0) ? 1 : 0);
    Set(self, v::alarm, Get(self, v::room_speed) / Val(2), 0);
    (void)other;
}

void ksl_Object_obj_highscore_textbox_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Step_0");
    const bool accepting = Accepting(self);
    if (PanelFade(self, other)) Set(self, v::selected, 1);
    // What was typed before the box takes keys is not the initials: every
    // Space that fired a pyrel, a movement key's auto-repeat and keypad
    // digits collect in keyboard_string from the run on, through the slide
    // and the fade-in, and four of them would make the box refuse every key.
    if (!accepting && Accepting(self)) Set(self, v::keyboard_string, "");
}

// Up to three typed characters are taken; a fourth is refused by writing
// the accepted text back into keyboard_string. The box adds no filter.
void ksl_Object_obj_highscore_textbox_Keyboard_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Keyboard_1");
    if (!Accepting(self)) return;
    const Val typed = Get(self, v::keyboard_string);
    if (Call(fn::string_length, self, other, typed) < Val(4)) Set(self, v::txt, typed);
    else Set(self, v::keyboard_string, Get(self, v::txt));
}

void ksl_Object_obj_highscore_textbox_Mouse_4(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Mouse_4");
    if (!Get(self, v::can_click).Is(1)) return;
    Set(self, v::selected, 1);
    Set(self, v::keyboard_string, "");
    Set(self, v::txt, "");
    Set(self, v::alarm, Get(self, v::room_speed) / Val(2), 0);
}

// The text is drawn with plain draw_text, so it shows whole once the panel
// rests; the Draw leaves left and top alignment.
void ksl_Object_obj_highscore_textbox_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_highscore_textbox_Draw_0");
    Call(fn::draw_set_font, self, other, assets::font::fnt_menu);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), -1, Get(self, v::x), Get(self, v::y), 1, 1, 0,
         kColourWhite, Get(self, v::alpha));
    Call(fn::draw_set_halign, self, other, 1);
    Call(fn::draw_set_valign, self, other, 1);
    Set(self, v::txt, Call(fn::string_upper, self, other, Get(self, v::txt)));
    Call(fn::draw_set_colour, self, other, kColourBlack);
    if (GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True()) {
        const bool cursor = !Get(self, v::blink).Is(0) && Get(self, v::selected).True();
        Call(fn::draw_text, self, other, Get(self, v::x), Get(self, v::y),
             cursor ? Get(self, v::txt) + Val("|") : Get(self, v::txt));
    }
    Call(fn::draw_set_halign, self, other, 0);
    Call(fn::draw_set_valign, self, other, 0);
}

void ksl_Object_obj_HighScoreEnter_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_HighScoreEnter_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::leaderboardID, kAllTimeBoard);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
    Set(self, v::depth, -100);
    Set(self, v::buttonPressed, 0);
}

void ksl_Object_obj_HighScoreEnter_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_HighScoreEnter_Step_0");
    if (PanelFade(self, other) &&
        !Call(fn::instance_exists, self, other, object::obj_SurvivalEndStats).True())
        Script(script::instance_create, self, other, 216, 170, object::obj_SurvivalEndStats);
    Set(self, v::active, GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True());
    if (!Get(self, v::active).True()) return;
    if (menus_ui::PadConnected(self, other))
        Set(self, v::buttonPressed, menus_ui::PadPressed(self, other, Global(v::gp_bottom_button)));
    if (Get(self, v::buttonPressed).True() && FadedIn(self)) {
        Post(self, other);
        return;
    }
    Button_Hover(self, other);
}

void ksl_Object_obj_HighScoreEnter_Keyboard_13(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_HighScoreEnter_Keyboard_13");
    if (FadedIn(self)) Post(self, other);
}

void ksl_Object_obj_HighScoreEnter_Mouse_4(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_HighScoreEnter_Mouse_4");
    if (FadedIn(self)) Post(self, other);
}

void ksl_Object_obj_HighScoreEnter_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_HighScoreEnter_Draw_0");
    Button_Draw(self, other);
}
