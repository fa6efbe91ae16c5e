// The end-of-run screen of rm_NameEnter: the survival picture, the run's
// statistics read from "survival_stats.dat" and the retry button, all
// fading in once the black panel rests.
#include <cmath>

#include "Menus/Menus_MenuShared.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace savestats {

// The fade gate shared by the objects of this screen. With no panel instance it returns false and
// leaves alpha alone; while the panel still moves it also holds alpha at 0. True means the panel
// rests, not that the fade is complete.
bool PanelFade(CInstance* self, CInstance* other)
{
    if (!Call(fn::instance_exists, self, other, object::obj_blackbox).True()) return false;
    if (!GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True()) {
        Set(self, v::alpha, 0);
        return false;
    }
    // From 0 the fade takes about twenty calls. Nothing clamps the sum; it merely stops growing
    // once alpha is no longer below 1.
    if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    return true;
}

// soundPlayed works as a latch: the hover sound plays once when the pointer enters, stays silent
// while it rests there, and is armed again when it leaves.
void Button_Hover(CInstance* self, CInstance* other)
{
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (Get(self, v::mouseCollision).True()) {
        if (!Get(self, v::soundPlayed).True()) {
            menus_ui::PlayHover(self, other);
            Set(self, v::soundPlayed, 1);
        }
    } else {
        Set(self, v::soundPlayed, 0);
    }
}

// The highlight comes from a distance test made here, not from mouseCollision, so drawing does not
// depend on Button_Hover having run. A distance of 0 means the pointer lies within the bounding
// box and selects frame 1.
void Button_Draw(CInstance* self, CInstance* other)
{
    const bool over = Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)).Is(0);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), over ? 1 : 0, Get(self, v::x), Get(self, v::y),
         1, 1, 0, kColourWhite, Get(self, v::alpha));
}

}  // namespace savestats

namespace {

// At least two digits.
Val TwoDigits(CInstance* self, CInstance* other, const Val& part)
{
    const Val text = Call(fn::string, self, other, part);
    // The number is compared, but the zero goes before its text: 7 gives "07", 10 stays "10".
    return part < Val(10) ? Val("0") + text : text;
}

}  // namespace

void ksl_Object_obj_survivalimage_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_survivalimage_Create_0");
    // Needed before the first Step: PanelFade does not write alpha while there is no panel, yet
    // Draw reads it.
    Set(self, v::alpha, 0);
}

void ksl_Object_obj_survivalimage_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_survivalimage_Step_0");
    PanelFade(self, other);
}

void ksl_Object_obj_survivalimage_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_survivalimage_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// The run time's three parts are each rounded, not truncated, and the
// seconds divide by a fixed 60: 9300 steps read "00:03.35" and a part can
// read 60. The map is destroyed once read.
void ksl_Object_obj_SurvivalEndStats_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalEndStats_Create_0");
    // Pairs a variable of the instance with its key in the file, so one table serves both the
    // zeroing and the reading loop.
    struct Stat {
        const GameVariable* var;
        const char* key;
    };
    // These keys lack the "Total" prefix of those con_SaveData completes in the same file, so they
    // are separate entries. One that is missing shows as 0 through MapNumber.
    static const Stat kStats[] = {
        {&v::blueKilled, "Blue Enemies Killed"},     {&v::cyanKilled, "Cyan Enemies Killed"},
        {&v::redKilled, "Red Enemies Killed"},       {&v::orangeKilled, "Orange Enemies Killed"},
        {&v::yellowKilled, "Yellow Enemies Killed"}, {&v::purpleKilled, "Purple Enemies Killed"},
        {&v::greyKilled, "Grey Enemies Killed"},     {&v::totalKilled, "Enemies Killed"},
        {&v::timePlayed, "Time Played"},             {&v::pyrelsCreated, "Pyrels Created"},
    };
    Set(self, v::alpha, 0);
    for (const Stat& s : kStats) Set(self, *s.var, 0);
    // A file that cannot be loaded gives an empty map, so the reads below still work and each
    // figure becomes 0. The map belongs to this event.
    const Val map = SaveFile_Read(self, other, "survival_stats.dat");
    for (const Stat& s : kStats) Set(self, *s.var, MapNumber(self, other, map, s.key));
    Call(fn::ds_map_destroy, self, other, map);

    const double steps = Get(self, v::timePlayed).Num();
    const double speed = Get(self, v::room_speed).Num();
    const Val seconds = Call(fn::round, self, other, std::fmod(steps / 60, 60));
    const Val minutes = Call(fn::round, self, other, std::fmod(steps / speed / 60, 60));
    // Hours are rounded before the remainder is taken, the other two parts after it. This part
    // therefore stays below 60, and exactly 60 hours wraps to 0.
    const Val hours = Val(std::fmod(Call(fn::round, self, other, steps / speed / 60 / 60).Num(), 60));
    // The parts are kept as padded text, so Draw only has to join them.
    Set(self, v::hrs, TwoDigits(self, other, hours));
    Set(self, v::mins, TwoDigits(self, other, minutes));
    Set(self, v::secs, TwoDigits(self, other, seconds));
    // Lower depths are drawn later, which puts the figures over the retry button at -100.
    Set(self, v::depth, -500);
}

void ksl_Object_obj_SurvivalEndStats_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalEndStats_Step_0");
    PanelFade(self, other);
}

// No vertical alignment of its own: the initials box drawn before it leaves
// top alignment. Colour, alignment and font stay set afterwards.
void ksl_Object_obj_SurvivalEndStats_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalEndStats_Draw_0");
    // The texts below get their colours from draw_text_colour's own arguments, so this setting
    // affects only what is drawn afterwards.
    Call(fn::draw_set_colour, self, other, 8388736);
    // 1 centres the text, so each dx below marks the middle of a figure, not its left edge.
    Call(fn::draw_set_halign, self, other, 1);
    Call(fn::draw_set_font, self, other, assets::font::fnt_Stats_Room);
    const Val time = Get(self, v::hrs) + Val(":") + Get(self, v::mins) + Val(".") + Get(self, v::secs);
    // Offsets are relative to the instance's position and may be negative, as for the yellow
    // count.
    struct Item {
        Val text;
        double dx, dy;
    };
    // The order here does not matter for the layout, since each entry carries its own offset. The
    // seven colour counts share one row, 100 apart from -65 to 535.
    const Item items[] = {
        {Call(fn::string, self, other, Get(self, v::purpleKilled)), 535, 25},
        {Call(fn::string, self, other, Get(self, v::redKilled)), 235, 25},
        {Call(fn::string, self, other, Get(self, v::orangeKilled)), 335, 25},
        {Call(fn::string, self, other, Get(self, v::blueKilled)), 435, 25},
        {Call(fn::string, self, other, Get(self, v::greyKilled)), 135, 25},
        {Call(fn::string, self, other, Get(self, v::cyanKilled)), 35, 25},
        {Call(fn::string, self, other, Get(self, v::yellowKilled)), -65, 25},
        {Call(fn::string, self, other, Get(self, v::totalKilled)), 260, 100},
        {Call(fn::string, self, other, time), 28, 170},
        {Call(fn::string, self, other, Get(self, v::pyrelsCreated)), 500, 170},
    };
    for (const Item& item : items)
        Call(fn::draw_text_colour, self, other, Get(self, v::x) + Val(item.dx), Get(self, v::y) + Val(item.dy),
             item.text, kColourWhite, kColourWhite, kColourWhite, kColourWhite, Get(self, v::alpha));
}

void ksl_Object_obj_SurvivalRetry_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalRetry_Create_0");
    Set(self, v::alpha, 0);
    // Button_Draw draws from this copy, so it must be set before the first Draw.
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
    Set(self, v::depth, -100);
    // Step tests this even when no pad is connected, so it needs a value from the start.
    Set(self, v::buttonPressed, 0);
}

void ksl_Object_obj_SurvivalRetry_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalRetry_Step_0");
    PanelFade(self, other);
    // Becomes true as soon as the panel rests, so the button already responds while it is still
    // fading in.
    Set(self, v::active, GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True());
    if (!Get(self, v::active).True()) return;
    // Refreshed only while a pad is connected; otherwise the last value stands, which is the 0
    // from Create if there never was one.
    if (menus_ui::PadConnected(self, other))
        Set(self, v::buttonPressed, menus_ui::PadPressed(self, other, Global(v::gp_left_button)));
    if (Get(self, v::buttonPressed).True()) Script(script::fadeTransition, self, other, room::rm_Survival, 0);
    Button_Hover(self, other);
}

// A left click starts the same fade to rm_Survival as the pad button in Step; a change of target
// has to be made in both.
void ksl_Object_obj_SurvivalRetry_Mouse_4(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalRetry_Mouse_4");
    Script(script::fadeTransition, self, other, room::rm_Survival, 0);
}

// An object with its own Draw event loses GameMaker's default drawing, so Button_Draw supplies its
// whole picture.
void ksl_Object_obj_SurvivalRetry_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalRetry_Draw_0");
    Button_Draw(self, other);
}

// On the name-entry screen Enter posts the score instead.
void ksl_Object_obj_SurvivalRetry_KeyPress_13(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalRetry_KeyPress_13");
    // This route jumps straight to the room, without the fade used for pad and click.
    if (Get(self, v::room).Is(room::rm_Leaderboard_AllTime)) Call(fn::room_goto, self, other, room::rm_Survival);
}
