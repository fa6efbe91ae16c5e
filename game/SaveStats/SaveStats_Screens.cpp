// The menu screens of this folder: the career statistics screen (its
// controller and two headers), the highlight banner, the scrolling survival
// backdrop and the pre-survival screen with its go button and check box.
#include "Menus/Menus_MenuShared.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace savestats;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

// Used with mouse_check_button_pressed, which is true only in the step the button goes down, so
// holding it neither restarts the transition nor keeps flipping the check box.
constexpr double kMouseLeft = 1;  // mb_left

// An animated header: frame 0, its own sprite, not yet played.
void HeaderCreate(CInstance* self)
{
    Set(self, v::subImage, 0);
    // HeaderStep and HeaderDraw both work from this copy, so it has to be set before the first
    // step.
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::animationCompleted, 0);
    // PanelFade only raises alpha while a panel rests, so the header stays invisible until the
    // panel has arrived.
    Set(self, v::alpha, 0);
    Set(self, v::depth, -200);
}

// Fades in and plays once while the panel rests.
void HeaderStep(CInstance* self, CInstance* other)
{
    // PanelFade runs each step for its effect on alpha, and its result gates the animation. The
    // header therefore starts playing on the first resting step, during the fade and not after it.
    // The last argument 0 plays once; the pre-survival eyes pass 1 to loop.
    if (PanelFade(self, other)) Script(script::Animate, self, other, Get(self, v::spriteIndex), 0.4, 0);
}

// Draws from spriteIndex and subImage instead of the built-in image_index, so the runtime's own
// frame advance has no effect on what is shown.
void HeaderDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// The gate of the go button and the check box, which read the panel without
// testing that one exists: a missing panel reads as not resting.
bool GateActive(CInstance* self, CInstance* other)
{
    // Read once, so the fade, the active flag and the result agree within a step.
    const bool rests = GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True();
    // Steps of 0.05 bring alpha from 0 to 1 in about twenty steps; the test before the addition
    // stops it there.
    if (rests && Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    // A panel that moves again hides the control at once, and the next fade starts from 0.
    if (!rests) Set(self, v::alpha, 0);
    Set(self, v::active, rests);
    // The result follows the panel and not alpha, so both callers take the mouse from the first
    // resting step, while the fade is still running.
    return rests;
}

}  // namespace

// ---- the career statistics screen -------------------------------------------------------------

// The puzzle column reads "puzzle_stats.dat", which has no "Total Enemies
// Killed" (0); a key missing from any file reads 0. The maps are destroyed.
void ksl_Object_con_StatsMenu_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_StatsMenu_Create_0");
    // Keeps Draw silent until Step has seen the panel at rest.
    Set(self, v::active, 0);
    const Val speed = Get(self, v::room_speed);
    // Play time is counted in steps: divided by room_speed it gives seconds, by 60 minutes. At a
    // room_speed of 60, 5400 steps are 90 seconds or 1.5 minutes, which rounds to 2.
    auto minutes = [&](const Val& steps) { return Call(fn::round, self, other, steps / speed / Val(60)); };
    // Names the instance variables one mode's file fills, so a single loop serves all the modes.
    // The pointers refer to variable names, not values; the values live on self. deaths, laser and
    // powerups are either all set or all null, since the loop tests only deaths.
    struct Mode {
        const char* file;
        const GameVariable *killed, *time, *minutesVar, *pyrels, *combos, *supers, *deaths, *laser, *powerups;
    };
    // The row order matters: the array all below picks the modes by index, 0 survival, 1 story, 2
    // puzzle.
    const Mode modes[] = {
        {"survival_stats.dat", &v::survival_TtotalKilled, &v::survival_TtimePlayed, &v::survival_tp_in_min,
         &v::survival_TpyrelsCreated, &v::survival_TcombosCreated, &v::survival_TsuperCombosCreated,
         &v::survival_Tdeaths, &v::survival_TlaserTimer, &v::survival_TpowersupsUsed},
        {"story_stats.dat", &v::story_TtotalKilled, &v::story_TtimePlayed, &v::story_tp_in_min,
         &v::story_TpyrelsCreated, &v::story_TcombosCreated, &v::story_TsuperCombosCreated, &v::story_Tdeaths,
         &v::story_TlaserTimer, &v::story_TpowersupsUsed},
        {"puzzle_stats.dat", &v::puzzle_TtotalKilled, &v::puzzle_TtimePlayed, &v::puzzle_tp_in_min,
         &v::puzzle_TpyrelsCreated, &v::puzzle_TcombosCreated, &v::puzzle_TsuperCombosCreated, nullptr, nullptr,
         nullptr},
    };
    for (const Mode& m : modes) {
        // A missing or unreadable file gives an empty map, so the loop needs no error path: every
        // number of that mode becomes 0.
        const Val map = SaveFile_Read(self, other, m.file);
        Set(self, *m.killed, MapNumber(self, other, map, "Total Enemies Killed"));
        Set(self, *m.time, MapNumber(self, other, map, "Total Time Played"));
        // The unrounded step count stays in *m.time, because the overall total is built from it.
        Set(self, *m.minutesVar, minutes(Get(self, *m.time)));
        Set(self, *m.pyrels, MapNumber(self, other, map, "Total Pyrels Created"));
        Set(self, *m.combos, MapNumber(self, other, map, "Total Combos Created"));
        Set(self, *m.supers, MapNumber(self, other, map, "Total Super Combos Created"));
        // Stands for all three pointers; without it the puzzle row would dereference null.
        if (m.deaths) {
            Set(self, *m.deaths, MapNumber(self, other, map, "Total Deaths"));
            Set(self, *m.laser, MapNumber(self, other, map, "Total Laser Time"));
            Set(self, *m.powerups, MapNumber(self, other, map, "Total Powerups Used"));
        }
        // The map belongs to this loop, and each pass opens another, so it is released before the
        // next one.
        Call(fn::ds_map_destroy, self, other, map);
    }
    // Adds one column over the three modes. The member pointer chooses the column, and
    // parts[i]->*field gives that mode's variable, read from self. Pass only columns that are set
    // in every row; deaths, laser and powerups are null for puzzle.
    auto sum3 = [&](const Mode* const* parts, const GameVariable* Mode::*field) {
        Val total = 0;
        for (int i = 0; i < 3; ++i) total = total + Get(self, *(parts[i]->*field));
        return total;
    };
    const Mode* const all[] = {&modes[2], &modes[0], &modes[1]};  // puzzle, survival, story
    // Adds the steps first and rounds once, so the total can differ from the sum of the minutes
    // shown per mode. At a room_speed of 60, three modes of 5040 steps (1.4 minutes) each show 1,
    // while the total of 15120 steps is 4.2 and shows 4.
    Set(self, v::TtimePlayed, minutes(sum3(all, &Mode::time)));
    Set(self, v::TpyrelsCreated, sum3(all, &Mode::pyrels));
    Set(self, v::TcombosCreated, sum3(all, &Mode::combos));
    Set(self, v::TsuperCombosCreated, sum3(all, &Mode::supers));
    Set(self, v::TtotalKilled, sum3(all, &Mode::killed));
    // These last three totals are added by hand from story and survival, because the puzzle row
    // has no variables for them and sum3 would follow a null pointer.
    Set(self, v::TtotalDeaths, Get(self, v::story_Tdeaths) + Get(self, v::survival_Tdeaths));
    Set(self, v::TlaserTime, Get(self, v::survival_TlaserTimer) + Get(self, v::story_TlaserTimer));
    Set(self, v::TpowerupsUsed, Get(self, v::story_TpowersupsUsed) + Get(self, v::survival_TpowersupsUsed));
}

// Recomputed each step, so the numbers disappear again when the panel leaves its resting place.
void ksl_Object_con_StatsMenu_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_StatsMenu_Step_0");
    Set(self, v::active, GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True());
}

// Room positions; top alignment set here so each number's top edge stands
// below its caption whatever was drawn before.
void ksl_Object_con_StatsMenu_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_StatsMenu_Draw_0");
    // The numbers have no alpha of their own: they appear together once the panel rests instead of
    // fading in.
    if (!Get(self, v::active).Is(1)) return;
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_set_font, self, other, assets::font::fnt_Stats_Room);
    Call(fn::draw_set_valign, self, other, 0);
    struct Number {
        double x, y;
        const GameVariable* value;
    };
    // Three columns, at x 125, 460 and 775. The first holds play time in minutes, the total above
    // story, survival and puzzle; TtimePlayed was already converted in Create. The table holds
    // pointers, so each draw reads the current values from self.
    static const Number kNumbers[] = {
        {125, 140, &v::TtimePlayed},   {125, 220, &v::story_tp_in_min},    {125, 310, &v::survival_tp_in_min},
        {125, 390, &v::puzzle_tp_in_min}, {460, 140, &v::TtotalKilled},    {460, 220, &v::TpyrelsCreated},
        {460, 310, &v::TcombosCreated}, {460, 390, &v::TsuperCombosCreated}, {775, 140, &v::TtotalDeaths},
        {775, 220, &v::TpowerupsUsed}, {775, 310, &v::TlaserTime},
    };
    for (const Number& n : kNumbers)
        Call(fn::draw_text, self, other, n.x, n.y, Call(fn::string, self, other, Get(self, *n.value)));
}

void ksl_Object_obj_Stats_Menu_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Stats_Menu_Create_0");
    Set(self, v::alpha, 0);
}

// Only the fade is wanted here, so the result of PanelFade is dropped.
void ksl_Object_obj_Stats_Menu_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Stats_Menu_Step_0");
    PanelFade(self, other);
}

// Unlike the two headers, this uses the built-in image_index, so the runtime chooses the frame.
void ksl_Object_obj_Stats_Menu_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Stats_Menu_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// obj_Career and obj_Highlight forward all three events to the same header helpers, so a change to
// a helper alters both. Their state is kept per instance, so they fade and play independently.
void ksl_Object_obj_Career_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Career_Create_0");
    HeaderCreate(self);
}

void ksl_Object_obj_Career_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Career_Step_0");
    HeaderStep(self, other);
}

void ksl_Object_obj_Career_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Career_Draw_0");
    HeaderDraw(self, other);
}

void ksl_Object_obj_Highlight_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Highlight_Create_0");
    HeaderCreate(self);
}

void ksl_Object_obj_Highlight_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Highlight_Step_0");
    HeaderStep(self, other);
}

void ksl_Object_obj_Highlight_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Highlight_Draw_0");
    HeaderDraw(self, other);
}

// ---- the survival backdrop --------------------------------------------------------------------

namespace {

// layer and element name the variables on self that receive the ids of the created layer and its
// background; Step finds the layer again through the first.
struct BackdropLayer {
    const GameVariable* layer;
    const GameVariable* element;
    double depth;
    int32_t sprite;
};
// Ordered from back to front, since a larger depth is drawn earlier. The row index also sets the
// scrolling speed in Step, so moving a row changes its speed too. The bg_blank rows are created
// and moved like the others, which keeps the numbering intact.
const BackdropLayer kBackdrop[7] = {
    {&v::background1, &v::bg_layer1, 10000, sprite::bg_Circuit_M1},
    {&v::background2, &v::bg_layer2, 9999, sprite::bg_blank},
    {&v::background3, &v::bg_layer3, 9998, sprite::bg_Circuit_M2},
    {&v::background4, &v::bg_layer4, 9997, sprite::bg_Circuit_M3},
    {&v::background5, &v::bg_layer5, 9996, sprite::bg_blank},
    {&v::background6, &v::bg_layer6, 9995, sprite::bg_Circuit_M4},
    {&v::background7, &v::bg_layer7, 9994, sprite::bg_blank},
};

}  // namespace

void ksl_Object_obj_SurvivalBackground_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalBackground_Create_0");
    Set(self, v::bgSpeed, 1.5);
    for (const BackdropLayer& l : kBackdrop) {
        // The layer comes first because the background element is created on it, and the tiling is
        // then set on that element.
        Set(self, *l.layer, Call(fn::layer_create, self, other, l.depth));
        Set(self, *l.element, Call(fn::layer_background_create, self, other, Get(self, *l.layer), l.sprite));
        Call(fn::layer_background_htiled, self, other, Get(self, *l.element), true);
    }
}

// Layer 1 moves a fifth of the speed, layer k (k - 1) times it; the offsets
// are never wrapped, the tiling makes the movement endless.
void ksl_Object_obj_SurvivalBackground_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SurvivalBackground_Step_0");
    const Val speed = Get(self, v::bgSpeed);
    for (int k = 1; k <= 7; ++k) {
        const Val layer = Get(self, *kBackdrop[k - 1].layer);
        // Layer 1 needs its own case, as k - 1 would leave it still. With bgSpeed 1.5, layer 1
        // moves 0.3 pixels a step, layer 2 1.5, layer 3 3 and layer 7 9; subtracting d moves them
        // left, the nearer layers faster.
        const Val d = k == 1 ? speed / Val(5) : speed * Val(k - 1);
        Call(fn::layer_x, self, other, layer, Call(fn::layer_get_x, self, other, layer) - d);
    }
}

// ---- the pre-survival screen ------------------------------------------------------------------

void ksl_Object_obj_pre_survival_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_pre_survival_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::depth, -1);
}

// The eyes loop from the first step, even while the picture is invisible.
void ksl_Object_obj_pre_survival_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_pre_survival_Step_0");
    PanelFade(self, other);
    // One subImage serves all three pairs of eyes in Draw, so they advance in step although only
    // this sprite is passed.
    Script(script::Animate, self, other, sprite::spr_Enemy_4_Eyes, 0.6, 1);
}

void ksl_Object_obj_pre_survival_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_pre_survival_Draw_0");
    // Picture and eyes share one alpha and so fade as a unit. The picture follows x and y, but the
    // eyes stand at fixed room positions on top of it, so moving the object means changing those
    // coordinates too.
    const Val alpha = Get(self, v::alpha), sub = Get(self, v::subImage);
    Call(fn::draw_sprite_ext, self, other, sprite::spr_pre_survival, 0, Get(self, v::x), Get(self, v::y), 1, 1, 0,
         kColourWhite, alpha);
    Call(fn::draw_sprite_ext, self, other, sprite::spr_Enemy_5_Eyes, sub, 702, 111, 1, 1, 0, kColourWhite, alpha);
    Call(fn::draw_sprite_ext, self, other, sprite::spr_Enemy_4_Eyes, sub, 660, 219, 1, 1, 0, kColourWhite, alpha);
    Call(fn::draw_sprite_ext, self, other, sprite::spr_Enemy_7_Eyes, sub, 654, 302, 1, 1, 0, kColourWhite, alpha);
}

void ksl_Object_obj_Button_Cust_Survival_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Cust_Survival_Create_0");
    // Lower than the picture's depth of -1, so the button is drawn in front of it.
    Set(self, v::depth, -55);
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
}

void ksl_Object_obj_Button_Cust_Survival_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Cust_Survival_Step_0");
    if (!GateActive(self, other)) return;
    // Passing the instance's own id limits the test to this button, not others of its object.
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (!Get(self, v::mouseCollision).True()) {
        // Leaving the button rearms the hover sound; soundPlayed otherwise keeps it from repeating
        // each step. The return also means a press counts only with the mouse over the button.
        Set(self, v::soundPlayed, 0);
        return;
    }
    if (Get(self, v::soundPlayed).Is(0)) {
        menus_ui::PlayHover(self, other);
        Set(self, v::soundPlayed, 1);
    }
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::buttonPressed).True()) {
        menus_ui::PlayOnce(self, other, assets::sound::snd_Menu_Select_NewGame, 5);
        // Every con_CustomizationData instance is destroyed before the transition is started. The
        // creation code of rm_Survival then zeroes the score and places the ship.
        With(self, other, object::con_CustomizationData,
             [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
        Script(script::fadeTransition, self, other, room::rm_Survival, 0);
    }
}

void ksl_Object_obj_Button_Cust_Survival_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Cust_Survival_Draw_0");
    Button_Draw(self, other);
}

void ksl_Object_obj_skip_pre_survival_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_survival_Create_0");
    // The box starts clear whenever the object is created, so the first click ticks it and writes
    // 1.
    Set(self, v::selected, 0);
    Set(self, v::alpha, 0);
    Set(self, v::subImage, 0);
}

// A click writes "Skip Survival" at once; a "metadata.dat" that cannot be
// read is written afresh with the key (its map destroyed once saved).
void ksl_Object_obj_skip_pre_survival_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_survival_Step_0");
    if (!GateActive(self, other)) return;
    Set(self, v::mouse_hover,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    Set(self, v::mouse_click, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::mouse_hover).True() && Get(self, v::mouse_click).True()) {
        Set(self, v::selected, Get(self, v::selected).True() ? 0 : 1);
        // The whole map is read, one key replaced and everything saved again, so the other keys of
        // a readable file survive the click.
        const Val map = SaveFile_Read(self, other, "metadata.dat");
        Set(self, v::metadata, map);
        Call(fn::ds_map_replace, self, other, map, "Skip Survival", Get(self, v::selected).Is(1) ? 1 : 0);
        Call(fn::ds_map_secure_save, self, other, map, SavePath(self, "metadata.dat"));
        Call(fn::ds_map_destroy, self, other, map);
    }
    // The frame is chosen in two steps: 0 clear or 1 ticked, then 2 over either while the mouse is
    // on the box. A click therefore shows its new state only once the mouse has moved away.
    Set(self, v::subImage, Get(self, v::selected).Is(1) ? 1 : 0);
    if (Get(self, v::mouse_hover).True()) Set(self, v::subImage, 2);
}

void ksl_Object_obj_skip_pre_survival_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_survival_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
    // The caption in white from its left end, whatever the screens before
    // left in the draw state (black from the survival run's score would hide
    // it on the black curtain); the colour is put back after. It starts
    // right of the box and on its line (menus_ui::kSkipCaption).
    const Val colour = Call(fn::draw_get_colour, self, other);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_set_halign, self, other, 0);
    Call(fn::draw_set_valign, self, other, 0);
    Call(fn::draw_text, self, other, Get(self, v::x) + Val(menus_ui::kSkipCaptionX),
         Get(self, v::y) + Val(menus_ui::kSkipCaptionY), "DO NOT SHOW THIS MESSAGE AGAIN");
    // Only the colour is restored; whatever draws next finds left and top alignment.
    Call(fn::draw_set_colour, self, other, colour);
}
