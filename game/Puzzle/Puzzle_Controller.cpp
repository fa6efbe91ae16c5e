// The rule of a puzzle room: free fire until the first target falls, then
// the ship is locked and the pyrels in play must fell the rest; the room is
// decided once no pyrel is left (a chain lasts at most 420 steps). The
// PASSED and FAILED banners, the dark panel under them and the "Level"
// label.
#include "Link/Game_Common.h"
#include "Puzzle/Puzzle_Names.h"

using namespace puzzle;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

constexpr double kChainSteps = 420;   // counted steps a chain may last
constexpr double kBannerSteps = 120;  // steps a banner shows before the fade
constexpr double kStatusFailed = 1;
constexpr double kStatusPassed = 2;

// The banner and the dark panel under it at the room's centre, once.
void ShowResult(CInstance* self, CInstance* other, int32_t banner, double status)
{
    if (!Exists(self, other, banner)) {
        const Val cx = Get(self, v::room_width) / Val(2), cy = Get(self, v::room_height) / Val(2);
        Call(fn::instance_create_depth, self, other, cx, cy, -100, banner);
        Call(fn::instance_create_depth, self, other, cx, cy, -50, object::obj_blackboxpuz);
    }
    SetOnAny(self, other, object::con_PuzzleBackground, v::puzzleStatus, status);
}

// The banners' 121st step on: the ship may fire again until the
// controller's next step, and the controller's lock is cleared.
void ReleaseShip(CInstance* self, CInstance* other)
{
    SetOnAny(self, other, object::obj_Daz, v::canShoot, 1);
    SetOnAny(self, other, object::con_PuzzleController, v::cannotShoot, 0);
}

}  // namespace

// ---- con_PuzzleController ---------------------------------------------------------------------

void ksl_Object_con_PuzzleController_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PuzzleController_Create_0");
    Set(self, v::numOfTargets, Call(fn::instance_number, self, other, object::obj_Target));
    Set(self, v::timer, 0);
}

void ksl_Object_con_PuzzleController_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_PuzzleController_Step_0");
    Set(self, v::targets, Call(fn::instance_number, self, other, object::obj_Target));
    Set(self, v::cannotShoot, Same(Get(self, v::targets), Get(self, v::numOfTargets)) ? 0 : 1);
    const bool locked = Get(self, v::cannotShoot).Is(1);
    if (locked) SetOnAny(self, other, object::obj_Daz, v::canShoot, 0);
    Set(self, v::bulletsInRoom, Exists(self, other, object::obj_Pyrel) ? 1 : 0);

    if (locked && Get(self, v::bulletsInRoom).Is(0)) {
        if (Exists(self, other, object::obj_Target))
            ShowResult(self, other, object::obj_FailedText, kStatusFailed);
        else
            ShowResult(self, other, object::obj_PassedText, kStatusPassed);
    }

    if (locked) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) > Val(kChainSteps)) DestroyAll(self, other, object::obj_Pyrel);
    }

    // The puzzle loadout; the ship's own Step puts whiteCD back to 5, so in
    // practice this is written every step.
    if (!GetOn(self, other, object::obj_Daz, v::whiteCD).Is(9)) {
        SetOnAny(self, other, object::obj_Daz, v::whiteCD, 9);
        SetOnAny(self, other, object::obj_Daz, v::rof, 40);
        SetOnAny(self, other, object::obj_Daz, v::hp, 3);
        SetOnAny(self, other, object::obj_Daz, v::moveSpeed, 3.5);
    }
}

// ---- the banners ------------------------------------------------------------------------------

void ksl_Object_obj_PassedText_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_PassedText_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::leveledUp, 0);
}

// The level is raised once; passing 19 or 20 leads back to the select (the
// test is strictly below the final level). Without a level select (a room
// entered on its own) nothing is raised and the fade goes to the select.
void ksl_Object_obj_PassedText_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_PassedText_Step_0");
    Add(self, v::timer, 1);
    if (!(Get(self, v::timer) > Val(kBannerSteps))) return;
    ReleaseShip(self, other);
    const bool select = Exists(self, other, object::con_LevelSelect);
    if (Get(self, v::leveledUp).Is(0)) {
        if (select)
            SetOn(self, other, object::con_LevelSelect, v::currentLevel,
                  GetOn(self, other, object::con_LevelSelect, v::currentLevel) + Val(1));
        Set(self, v::leveledUp, 1);
    }
    if (select && GetOn(self, other, object::con_LevelSelect, v::currentLevel) <
                      GetOn(self, other, object::con_LevelSelect, v::finalLevel))
        Script(script::fadeTransition, self, other, Call(fn::room_next, self, other, Get(self, v::room)), 0);
    else
        Script(script::fadeTransition, self, other, room::rm_puzzleselect, 0);
}

void ksl_Object_obj_FailedText_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_FailedText_Create_0");
    Set(self, v::timer, 0);
    Script(script::listofHints, self, other);
    Set(self, v::chooseHint,
        Call(fn::irandom_range, self, other, 0,
             Call(fn::array_length_1d, self, other, Get(self, v::hints)) - Val(1)));
}

void ksl_Object_obj_FailedText_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_FailedText_Step_0");
    Add(self, v::timer, 1);
    if (!(Get(self, v::timer) > Val(kBannerSteps))) return;
    ReleaseShip(self, other);
    Script(script::fadeTransition, self, other, Call(fn::room_next, self, other, Get(self, v::room)), 1);
}

// The hint 40 px below the centre, then the banner over it. The vertical
// alignment is whatever the draw state holds (middle after the label).
void ksl_Object_obj_FailedText_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_FailedText_Draw_0");
    Call(fn::draw_set_font, self, other, assets::font::fnt_Hints2);
    Call(fn::draw_set_colour, self, other, -1);
    Call(fn::draw_set_halign, self, other, 1);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::draw_text, self, other, x, y + Val(40),
         Call(fn::string, self, other, Get(self, v::hints, Get(self, v::chooseHint))));
    Call(fn::draw_sprite, self, other, assets::sprite::spr_FailedText, 0, x, y);
    Call(fn::draw_set_halign, self, other, 0);
}

// ---- the level label --------------------------------------------------------------------------

// A black copy, then the white one 2 px lower (its number 2 px further
// left); leaves the alignments centre and middle, fnt_ui and white.
void ksl_Object_obj_puzzleui_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzleui_Draw_0");
    const Val level = GetOn(self, other, object::con_LevelSelect, v::currentLevel);
    struct Copy {
        double colour, y, numberX;
    };
    for (const Copy& c : {Copy{kColourBlack, 35, 482}, Copy{kColourWhite, 37, 480}}) {
        Call(fn::draw_set_halign, self, other, 0);
        Call(fn::draw_set_valign, self, other, 1);
        Call(fn::draw_set_font, self, other, assets::font::fnt_ui);
        Call(fn::draw_set_colour, self, other, c.colour);
        Call(fn::draw_text, self, other, 407, c.y, "Level");
        Call(fn::draw_set_halign, self, other, 1);
        Call(fn::draw_text, self, other, c.numberX, c.y, level);
    }
}
