// The main menu's twelve buttons: three groups of which one is shown, the
// fade-in, the highlight under the pointer with its sound and arc, the
// choice by left click or the pad's select flag, the drawing with the
// description, and what each choice does. Which group is shown lives in the
// active flags of Back (mode group) and Back2 (story group); the actions
// switch groups by writing the other buttons' alpha, active and delay.
// Step order is object order, so a change one button makes is seen in the
// same step by the buttons after it (Tutorial, Back, Stats, Options, Quit,
// Play, Puzzles, Survival, Story, Back2, Continue, NewGame).
#include "Menus/Menus_MenuShared.h"

using namespace menus_ui;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sound = assets::sound;
namespace font = assets::font;

namespace {

bool ModeOpen(CInstance* self, CInstance* other) { return GetOn(self, other, object::obj_Button_Back, v::active).True(); }
bool StoryOpen(CInstance* self, CInstance* other) { return GetOn(self, other, object::obj_Button_Back2, v::active).True(); }

enum class Group { Main, Mode, Story };

// G of a group: the curtain rests and the group's flags say it is shown.
bool Shown(CInstance* self, CInstance* other, Group g)
{
    if (!CurtainRests(self, other)) return false;
    const bool b = ModeOpen(self, other), b2 = StoryOpen(self, other);
    switch (g) {
    case Group::Main: return !b && !b2;
    case Group::Mode: return b && !b2;
    case Group::Story: return b2 && !b;
    }
    return false;
}

// H of a group: the group's flags alone.
bool MayHighlight(CInstance* self, CInstance* other, Group g)
{
    const bool b = ModeOpen(self, other), b2 = StoryOpen(self, other);
    switch (g) {
    case Group::Main: return !b && !b2;
    case Group::Mode: return b && !b2;
    case Group::Story: return b2 && !b;
    }
    return false;
}

using Action = void (*)(CInstance* self, CInstance* other);

void ShowOn(CInstance* self, CInstance* other, int32_t button, bool shown)
{
    SetOn(self, other, button, v::alpha, shown ? 1 : 0);
    SetOn(self, other, button, v::active, shown ? 1 : 0);
}

// The variables in the order the buttons' Create sets them; Story and
// Puzzles also start unarmed.
void Create(CInstance* self, const char* text, double depth, bool arming = false)
{
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
    Set(self, v::lightning, kNoone);
    Set(self, v::active, 0);
    if (text) Set(self, v::text, text);
    if (arming) Set(self, v::delay, 0);
    Set(self, v::depth, depth);
}

void Fade(CInstance* self, bool shown)
{
    if (!shown)
        Set(self, v::alpha, 0);
    else if (Get(self, v::alpha) < Val(1))
        Add(self, v::alpha, 0.05);
}

// Steps 3 and 4 of a button: the highlight test (the caller has checked
// active and the arming), the hover sound once per stay, one arc at a time
// and the choice. True when the button was chosen.
bool Hover(CInstance* self, CInstance* other, bool mayHighlight, bool withArc, bool padFace2 = false)
{
    Set(self, v::mouseCollision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
    if (!Get(self, v::mouseCollision).True() || !mayHighlight) {
        DestroyHeld(self, other, Get(self, v::lightning));
        Set(self, v::soundPlayed, 0);
        return false;
    }
    if (!Get(self, v::soundPlayed).True()) {
        PlayHover(self, other);
        Set(self, v::soundPlayed, 1);
    }
    if (withArc && !Call(fn::instance_exists, self, other, object::obj_lightning).True())
        Set(self, v::lightning,
            Script(script::instance_create, self, other, Get(self, v::x), Get(self, v::y), object::obj_lightning));
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    // With a pad connected only its second face button (or the select flag)
    // chooses Back2, not the mouse.
    if (padFace2 && PadConnected(self, other)) Set(self, v::buttonPressed, PadPressed(self, other, kPadFace2));
    return Get(self, v::buttonPressed).True() || GetOn(self, other, object::con_GamePad, v::selectPressed).True();
}

// The Step of the nine buttons with a group test of their own.
void Step(CInstance* self, CInstance* other, Group g, Action action, bool armed = true)
{
    const bool shown = Shown(self, other, g);
    Fade(self, shown);
    Set(self, v::active, shown ? 1 : 0);
    if (!shown || !armed) return;
    if (Hover(self, other, MayHighlight(self, other, g), true)) action(self, other);
}

// Frame 1 and the one-line description while the pointer is on the button.
void Draw(CInstance* self, CInstance* other, bool describe, double wrap = 500, bool aqua = false)
{
    const bool on = !(Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)) > Val(0));
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), on ? 1 : 0, Get(self, v::x), Get(self, v::y), 1,
         1, 0, kColourWhite, Get(self, v::alpha));
    if (!on || !describe) return;
    Call(fn::draw_set_halign, self, other, kAlignCentre);
    Call(fn::draw_set_font, self, other, font::fnt_menu);
    // Left at aqua for what is drawn after: the game's own look.
    if (aqua) Call(fn::draw_set_colour, self, other, kColourAqua);
    Call(fn::draw_text_ext_colour, self, other, Get(self, v::room_width) / 2, 350, Get(self, v::text), 0, wrap,
         kColourWhite, kColourWhite, kColourWhite, kColourWhite, Get(self, v::alpha));
    Call(fn::draw_set_halign, self, other, kAlignLeft);
}

void PlaySelect(CInstance* self, CInstance* other, bool withGain)
{
    const Val voice = PlayOnce(self, other, sound::snd_Menu_Select_NewGame, 5);
    if (withGain) game_sound::Sfx_Gain(self, other, voice, 0.5, 25);
}

void UnlockAll(CInstance*, CInstance*)
{
    for (const GameVariable* flag : {&v::whiteUnlocked, &v::greenUnlocked, &v::yellowUnlocked, &v::redUnlocked})
        SetGlobal(*flag, 1);
}

// The room of Survival or Puzzles from "metadata.dat", read once per menu
// entry; the map is destroyed once read. A failed load (-1) is not looked
// up: the introduction room then.
void ChooseRoom(CInstance* self, CInstance* other, const char* key, int32_t skipTo, int32_t intro)
{
    const Val path = Get(self, v::working_directory) + Val("metadata.dat");
    const Val metadata = Call(fn::ds_map_secure_load, self, other, path);
    bool skip = false;
    if (!metadata.Is(-1)) {
        skip = Call(fn::ds_map_find_value, self, other, metadata, key).True();
        Call(fn::ds_map_destroy, self, other, metadata);
    }
    Set(self, v::rm, skip ? skipTo : intro);
}

// ---- actions -----------------------------------------------------------------------------

void OpenModes(CInstance* self, CInstance* other)
{
    PlaySelect(self, other, true);
    Set(self, v::alpha, 0);
    Set(self, v::active, 0);
    SetOn(self, other, object::obj_Button_Story, v::alarm, 10, 0);
    for (int32_t b : {object::obj_Button_Stats, object::obj_Button_Quit, object::obj_Button_Options})
        ShowOn(self, other, b, false);
    for (int32_t b : {object::obj_Button_Tutorial, object::obj_Button_Survival, object::obj_Button_Puzzles})
        ShowOn(self, other, b, true);
    SetOn(self, other, object::obj_Button_Puzzles, v::delay, 1);
    for (int32_t b : {object::obj_Button_Story, object::obj_Button_Back}) ShowOn(self, other, b, true);
    for (int32_t b : {object::obj_Button_Continue, object::obj_Button_NewGame, object::obj_Button_Back2})
        ShowOn(self, other, b, false);
    DestroyHeld(self, other, Get(self, v::lightning));
}

void OpenStory(CInstance* self, CInstance* other)
{
    PlaySelect(self, other, true);
    Set(self, v::alpha, 0);
    Set(self, v::active, 0);
    for (int32_t b : {object::obj_Button_Stats, object::obj_Button_Quit, object::obj_Button_Options,
                      object::obj_Button_Tutorial, object::obj_Button_Survival})
        ShowOn(self, other, b, false);
    ShowOn(self, other, object::obj_Button_Puzzles, false);
    SetOn(self, other, object::obj_Button_Puzzles, v::delay, 0);
    ShowOn(self, other, object::obj_Button_Back, false);
    for (int32_t b : {object::obj_Button_Continue, object::obj_Button_NewGame, object::obj_Button_Back2})
        ShowOn(self, other, b, true);
    DestroyHeld(self, other, Get(self, v::lightning));
}

// Back: the main group; Play is left to fade in by its own test.
void BackToMain(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    Set(self, v::alpha, 0);
    Set(self, v::active, 0);
    for (int32_t b : {object::obj_Button_Stats, object::obj_Button_Quit, object::obj_Button_Options})
        ShowOn(self, other, b, true);
    for (int32_t b : {object::obj_Button_Tutorial, object::obj_Button_Survival, object::obj_Button_Puzzles})
        ShowOn(self, other, b, false);
    ShowOn(self, other, object::obj_Button_Story, false);
    SetOn(self, other, object::obj_Button_Story, v::delay, 0);
    for (int32_t b : {object::obj_Button_Continue, object::obj_Button_NewGame, object::obj_Button_Back2})
        ShowOn(self, other, b, false);
    SetOn(self, other, object::con_GamePad, v::position, 0);
    Pointer_MoveToRoom(self, other, GetOn(self, other, object::obj_Button_Play, v::x),
                       GetOn(self, other, object::obj_Button_Play, v::y));
}

void BackToModes(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    Set(self, v::alpha, 0);
    Set(self, v::active, 0);
    SetOn(self, other, object::obj_Button_Puzzles, v::alarm, 10, 0);
    for (int32_t b : {object::obj_Button_Stats, object::obj_Button_Quit, object::obj_Button_Options})
        ShowOn(self, other, b, false);
    for (int32_t b : {object::obj_Button_Tutorial, object::obj_Button_Survival, object::obj_Button_Puzzles})
        ShowOn(self, other, b, true);
    ShowOn(self, other, object::obj_Button_Story, true);
    SetOn(self, other, object::obj_Button_Story, v::delay, 1);
    ShowOn(self, other, object::obj_Button_Back, true);
    for (int32_t b : {object::obj_Button_Continue, object::obj_Button_NewGame}) ShowOn(self, other, b, false);
    SetOn(self, other, object::con_GamePad, v::position, 0);
    Pointer_MoveToRoom(self, other, GetOn(self, other, object::obj_Button_Play, v::x),
                       GetOn(self, other, object::obj_Button_Play, v::y));
}

void FadeTo(CInstance* self, CInstance* other, const Val& target)
{
    Script(script::fadeTransition, self, other, target, 0);
}

void ToStats(CInstance* self, CInstance* other) { FadeTo(self, other, room::rm_Stats); }

void ToOptions(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    FadeTo(self, other, room::rm_Options);
}

void ToTutorial(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    UnlockAll(self, other);
    FadeTo(self, other, room::rm_Tutorial);
}

// Survival and Puzzles: to the room chosen at creation.
void ToChosenRoom(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    UnlockAll(self, other);
    FadeTo(self, other, Get(self, v::rm));
}

// Quit: one confirmation at a time.
void AskQuit(CInstance* self, CInstance* other)
{
    PlayClick(self, other);
    if (Call(fn::instance_exists, self, other, object::obj_PopUpSelect).True()) return;
    Set(self, v::selector, Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / 2,
                                Get(self, v::room_height) / 2, -1000, object::obj_PopUpSelect));
    SetOn(self, other, Get(self, v::selector), v::messageTitle, "Are you sure?");
}

void ContinueStory(CInstance* self, CInstance* other)
{
    SetGlobal(v::Continue, 1);
    UnlockAll(self, other);
}

void NewStory(CInstance* self, CInstance* other)
{
    PlaySelect(self, other, false);
    SetGlobal(v::Continue, 0);
    SetGlobal(v::whiteUnlocked, 1);
    SetGlobal(v::greenUnlocked, 0);
    SetGlobal(v::yellowUnlocked, 0);
    SetGlobal(v::redUnlocked, 0);
}

// The pad's back button at the start of Back's and Back2's Step; the value
// stays as it was without a pad.
bool PadBackPressed(CInstance* self, CInstance* other)
{
    if (PadConnected(self, other)) Set(self, v::gp_buttonPressed, PadPressed(self, other, Global(v::gp_right_button)));
    return Get(self, v::gp_buttonPressed).True();
}

}  // namespace

// ---- main group ----------------------------------------------------------------------------

void ksl_Object_obj_Button_Play_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Play_Create_0");
    Create(self, "Select from different modes", -50);
}
void ksl_Object_obj_Button_Play_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Play_Step_0");
    Step(self, other, Group::Main, OpenModes);
}
void ksl_Object_obj_Button_Play_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Play_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Stats_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Stats_Create_0");
    Create(self, "Career Statistics", -50);
}
void ksl_Object_obj_Button_Stats_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Stats_Step_0");
    Step(self, other, Group::Main, ToStats);
}
void ksl_Object_obj_Button_Stats_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Stats_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Options_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Options_Create_0");
    Create(self, "Customize your key bindings", -50);
}
void ksl_Object_obj_Button_Options_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Options_Step_0");
    Step(self, other, Group::Main, ToOptions);
}
void ksl_Object_obj_Button_Options_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Options_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Quit_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Quit_Create_0");
    Create(self, nullptr, -50);
}
void ksl_Object_obj_Button_Quit_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Quit_Step_0");
    Step(self, other, Group::Main, AskQuit);
}
void ksl_Object_obj_Button_Quit_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Quit_Draw_0");
    Draw(self, other, false);
}

// ---- mode group ----------------------------------------------------------------------------

void ksl_Object_obj_Button_Story_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Story_Create_0");
    Create(self, "Adventure mode", -50, true);
}
// Armed 10 steps after Play, so the press that chose Play, at the same
// place, does not choose Story too.
void ksl_Object_obj_Button_Story_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Story_Alarm_0");
    Set(self, v::delay, 1);
}
void ksl_Object_obj_Button_Story_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Story_Step_0");
    Step(self, other, Group::Mode, OpenStory, Get(self, v::delay).True());
}
void ksl_Object_obj_Button_Story_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Story_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Survival_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Survival_Create_0");
    Create(self, "Survive an endless wave of enemies", -50);
    ChooseRoom(self, other, "Skip Survival", room::rm_Survival, room::rm_Pre_Survival);
}
void ksl_Object_obj_Button_Survival_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Survival_Step_0");
    Step(self, other, Group::Mode, ToChosenRoom);
}
void ksl_Object_obj_Button_Survival_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Survival_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Puzzles_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Puzzles_Create_0");
    Create(self, "Solve increasingly difficult puzzles", -50, true);
    ChooseRoom(self, other, "Skip Puzzles", room::rm_puzzleselect, room::rm_Pre_Puzzles);
}
void ksl_Object_obj_Button_Puzzles_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Puzzles_Alarm_0");
    Set(self, v::delay, 1);
}
// Its alpha follows its group, its active only the other buttons' actions;
// it may be highlighted whenever the mode flag is up.
void ksl_Object_obj_Button_Puzzles_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Puzzles_Step_0");
    Fade(self, Shown(self, other, Group::Mode));
    if (!Get(self, v::active).True() || !Get(self, v::delay).True()) return;
    if (Hover(self, other, ModeOpen(self, other), true)) ToChosenRoom(self, other);
}
void ksl_Object_obj_Button_Puzzles_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Puzzles_Draw_0");
    Draw(self, other, true, 800, true);
}

void ksl_Object_obj_Button_Tutorial_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Tutorial_Create_0");
    Create(self, "Learn the basics", -50);
}
void ksl_Object_obj_Button_Tutorial_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Tutorial_Step_0");
    Step(self, other, Group::Mode, ToTutorial);
}
void ksl_Object_obj_Button_Tutorial_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Tutorial_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Back_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back_Create_0");
    Create(self, nullptr, -50);
    Set(self, v::gp_buttonPressed, 0);
}
// In the mode group the pad's back button returns to the main group
// wherever the pointer is.
void ksl_Object_obj_Button_Back_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back_Step_0");
    if (PadBackPressed(self, other) && Get(self, v::active).True() && !StoryOpen(self, other)) {
        BackToMain(self, other);
        return;
    }
    if (!Get(self, v::active).True() || StoryOpen(self, other)) return;
    if (Hover(self, other, !StoryOpen(self, other), false)) BackToMain(self, other);
}
void ksl_Object_obj_Button_Back_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back_Draw_0");
    Draw(self, other, false);
}

// ---- story group ---------------------------------------------------------------------------

void ksl_Object_obj_Button_Continue_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Continue_Create_0");
    Create(self, "Continue your adventure", -55);
}
void ksl_Object_obj_Button_Continue_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Continue_Step_0");
    Step(self, other, Group::Story, ContinueStory);
}
void ksl_Object_obj_Button_Continue_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Continue_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_NewGame_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_NewGame_Create_0");
    Create(self, "Start a new adventure", -55);
}
void ksl_Object_obj_Button_NewGame_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_NewGame_Step_0");
    Step(self, other, Group::Story, NewStory);
}
void ksl_Object_obj_Button_NewGame_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_NewGame_Draw_0");
    Draw(self, other, true);
}

void ksl_Object_obj_Button_Back2_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back2_Create_0");
    Create(self, nullptr, -49);
    Set(self, v::gp_buttonPressed, 0);
}
void ksl_Object_obj_Button_Back2_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back2_Step_0");
    if (PadBackPressed(self, other) && Get(self, v::active).True()) {
        BackToModes(self, other);
        return;
    }
    if (!Get(self, v::active).True()) return;
    if (Hover(self, other, !ModeOpen(self, other), false, true)) BackToModes(self, other);
}
void ksl_Object_obj_Button_Back2_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Button_Back2_Draw_0");
    Draw(self, other, false);
}
