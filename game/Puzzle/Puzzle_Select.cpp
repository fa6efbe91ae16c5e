// The level select: the persistent controller that keeps the puzzle being
// played and the furthest one reached ("Furthest Level" of "puzzles.dat"),
// the twenty buttons that fade in with the panel and enter their room when
// unlocked, and the room's creation code.
#include <cmath>

#include "Link/Game_Common.h"
#include "Puzzle/Puzzle_Names.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace puzzle;
namespace object = assets::object;
namespace room = assets::room;

namespace {

constexpr double kMouseLeft = 1;  // mb_left
constexpr const char* kPuzzlesFile = "puzzles.dat";

constexpr double kDsTypeMap = 1, kDsTypeList = 2;
constexpr int kFinalLevel = 20;

// Which of a map and a list the number names, as bits 1 and 2.
int Containers(CInstance* self, CInstance* other, const Val& value)
{
    return (Call(fn::ds_exists, self, other, value, kDsTypeMap).True() ? 1 : 0) |
           (Call(fn::ds_exists, self, other, value, kDsTypeList).True() ? 2 : 0);
}

// "Furthest Level" as stored, as a level reached: a whole number from 1 to
// 20, or the 21 the last pass stores, as it is; anything else (a failed
// load, a missing key, a fraction, a number out of range, a text, a list or
// map nested there) reads as 1, so a damaged file can neither lock the mode
// nor open puzzles not reached.
Val StoredFurthest(CInstance* self, CInstance* other)
{
    const Val map = savestats::SaveFile_Read(self, other, kPuzzlesFile);
    Set(self, v::file, map);
    const Val stored = Call(fn::ds_map_find_value, self, other, map, "Furthest Level");
    // A nested list or map is stored as its index, a number like any other,
    // and goes with the map: a container of that index that is gone then
    // (the map's own index aside).
    const int before = stored.IsNumber() && !stored.Is(map.Num()) ? Containers(self, other, stored) : 0;
    Call(fn::ds_map_destroy, self, other, map);
    if (!stored.IsNumber() || (before & ~Containers(self, other, stored)) != 0) return 1;
    const double level = stored.Num();
    return std::floor(level) == level && level >= 1 && level <= kFinalLevel + 1 ? stored : Val(1);
}

// The level reached, into the file's map (a new one when the file cannot be
// read, so the pass is never lost); the map is destroyed once saved.
void StoreFurthest(CInstance* self, CInstance* other, const Val& level)
{
    const Val map = savestats::SaveFile_Read(self, other, kPuzzlesFile);
    Set(self, v::file, map);
    Call(fn::ds_map_replace, self, other, map, "Furthest Level", level);
    Call(fn::ds_map_secure_save, self, other, map, savestats::SavePath(self, kPuzzlesFile));
    Call(fn::ds_map_destroy, self, other, map);
}

Val Furthest(CInstance* self, CInstance* other)
{
    return GetOn(self, other, object::con_LevelSelect, v::furthestLevel);
}

bool Unlocked(CInstance* self, CInstance* other) { return Furthest(self, other) >= Get(self, v::puzzleLevel); }

// The puzzle's room at the end of the step, and its number as the level
// being played.
void Choose(CInstance* self, CInstance* other)
{
    Call(fn::room_goto, self, other, Get(self, v::puzzleRoom));
    SetOnAny(self, other, object::con_LevelSelect, v::currentLevel, Get(self, v::puzzleLevel));
}

// A choice by the pad's confirm button or a left click while the pointer
// is on the active button.
void ChoiceChecks(CInstance* self, CInstance* other)
{
    if (!(Get(self, v::active).True() && Get(self, v::mouse_collision).True())) return;
    if (GetOn(self, other, object::con_GamePad, v::selectPressed).True() && Unlocked(self, other))
        Choose(self, other);
    if (Call(fn::mouse_check_button_pressed, self, other, kMouseLeft).True() && Unlocked(self, other))
        Choose(self, other);
}

void MouseCollision(CInstance* self, CInstance* other)
{
    Set(self, v::mouse_collision,
        Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id)));
}

// A button's own part of its Create, then the parent's.
void ButtonCreate(CInstance* self, CInstance* other, int level, int32_t puzzleRoom)
{
    Set(self, v::puzzleLevel, level);
    Set(self, v::puzzleRoom, puzzleRoom);
    ksl_Object_par_puzzleIntro_Create_0(self, other);
}

}  // namespace

// ---- con_LevelSelect --------------------------------------------------------------------------

// Once a run: the controller is persistent and the select room's placed one
// has its id, so later entries keep this instance and skip its Create.
void ksl_Object_con_LevelSelect_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_LevelSelect_Create_0");
    Set(self, v::furthestLevel, 1);
    Set(self, v::furthestLevel, StoredFurthest(self, other));
    Set(self, v::currentLevel, 0);
    Set(self, v::finalLevel, 20);
}

// A raised level is stored before it is brought back to the final one, so
// the file holds 21 after the last pass while the run goes on with 20.
void ksl_Object_con_LevelSelect_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_LevelSelect_Step_0");
    if (Get(self, v::currentLevel) > Get(self, v::furthestLevel)) {
        StoreFurthest(self, other, Get(self, v::currentLevel));
        Set(self, v::furthestLevel, Get(self, v::currentLevel));
    }
    if (Get(self, v::currentLevel) > Get(self, v::finalLevel)) {
        Set(self, v::currentLevel, Get(self, v::finalLevel));
        Set(self, v::furthestLevel, Get(self, v::finalLevel));
    }
    Call(fn::show_debug_message, self, other,
         Val("Furthest Level : ") + Call(fn::string, self, other, Get(self, v::furthestLevel)));
}

// ---- the buttons ------------------------------------------------------------------------------

void ksl_Object_par_puzzleIntro_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_par_puzzleIntro_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::active, 0);
}

// Invisible and inactive while the panel slides; once it rests, active and
// fading in over 20 steps.
void ksl_Object_par_puzzleIntro_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_puzzleIntro_Step_0");
    if (Exists(self, other, object::obj_blackbox)) {
        if (GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True()) {
            if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
            Set(self, v::active, 1);
        } else {
            Set(self, v::alpha, 0);
        }
    }
    MouseCollision(self, other);
    ChoiceChecks(self, other);
}

void ksl_Object_par_puzzleIntro_Mouse_4(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_puzzleIntro_Mouse_4");
    if (Get(self, v::active).True() && Unlocked(self, other)) Choose(self, other);
}

// Frame 0 locked, 1 unlocked.
void ksl_Object_par_puzzleIntro_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_par_puzzleIntro_Draw_0");
    const int frame0 = Furthest(self, other) < Get(self, v::puzzleLevel) ? 0 : 1;
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), frame0, Get(self, v::x), Get(self, v::y), 1,
         1, 0, kColourWhite, Get(self, v::alpha));
}

void ksl_Object_obj_puzzle1select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle1select_Create_0");
    ButtonCreate(self, other, 1, room::rm_puzzle1);
}
void ksl_Object_obj_puzzle2select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle2select_Create_0");
    ButtonCreate(self, other, 2, room::rm_puzzle2);
}
void ksl_Object_obj_puzzle3select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle3select_Create_0");
    ButtonCreate(self, other, 3, room::rm_puzzle3);
}
void ksl_Object_obj_puzzle4select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle4select_Create_0");
    ButtonCreate(self, other, 4, room::rm_puzzle4);
}
void ksl_Object_obj_puzzle5select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle5select_Create_0");
    ButtonCreate(self, other, 5, room::rm_puzzle5);
}
void ksl_Object_obj_puzzle6select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle6select_Create_0");
    ButtonCreate(self, other, 6, room::rm_puzzle6);
}
void ksl_Object_obj_puzzle7select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle7select_Create_0");
    ButtonCreate(self, other, 7, room::rm_puzzle7);
}
void ksl_Object_obj_puzzle8select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle8select_Create_0");
    ButtonCreate(self, other, 8, room::rm_puzzle8);
}
void ksl_Object_obj_puzzle9select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle9select_Create_0");
    ButtonCreate(self, other, 9, room::rm_puzzle9);
}
void ksl_Object_obj_puzzle10select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle10select_Create_0");
    ButtonCreate(self, other, 10, room::rm_puzzle10);
}
void ksl_Object_obj_puzzle11select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle11select_Create_0");
    ButtonCreate(self, other, 11, room::rm_puzzle11);
}
void ksl_Object_obj_puzzle12select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle12select_Create_0");
    ButtonCreate(self, other, 12, room::rm_puzzle12);
}
void ksl_Object_obj_puzzle13select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle13select_Create_0");
    ButtonCreate(self, other, 13, room::rm_puzzle13);
}
void ksl_Object_obj_puzzle14select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle14select_Create_0");
    ButtonCreate(self, other, 14, room::rm_puzzle14);
}
void ksl_Object_obj_puzzle15select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle15select_Create_0");
    ButtonCreate(self, other, 15, room::rm_puzzle15);
}
void ksl_Object_obj_puzzle16select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle16select_Create_0");
    ButtonCreate(self, other, 16, room::rm_puzzle16);
}
void ksl_Object_obj_puzzle17select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle17select_Create_0");
    ButtonCreate(self, other, 17, room::rm_puzzle17);
}
void ksl_Object_obj_puzzle18select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle18select_Create_0");
    ButtonCreate(self, other, 18, room::rm_puzzle18);
}
void ksl_Object_obj_puzzle19select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle19select_Create_0");
    ButtonCreate(self, other, 19, room::rm_puzzle19);
}
void ksl_Object_obj_puzzle20select_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle20select_Create_0");
    ButtonCreate(self, other, 20, room::rm_puzzle20);
}

// The first button's pressed handler and the others' held handlers only
// pass on to their ancestors (the parent's pressed handler; no ancestor
// handles a held button).
void ksl_Object_obj_puzzle1select_Mouse_4(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle1select_Mouse_4");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle2select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle2select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle3select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle3select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle4select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle4select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle5select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle5select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle6select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle6select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle7select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle7select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle8select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle8select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle9select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle9select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle10select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle10select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle11select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle11select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle12select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle12select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle13select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle13select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle14select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle14select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle15select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle15select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle16select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle16select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle17select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle17select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle18select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle18select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle19select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle19select_Mouse_0");
    Call(fn::event_inherited, self, other);
}
void ksl_Object_obj_puzzle20select_Mouse_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle20select_Mouse_0");
    Call(fn::event_inherited, self, other);
}

// The second button repeats its hover and choice checks after the parent's
// Step (same outcome) and logs "Colliding" while the pointer rests on it.
void ksl_Object_obj_puzzle2select_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_puzzle2select_Step_0");
    Call(fn::event_inherited, self, other);
    MouseCollision(self, other);
    if (Get(self, v::active).True() && Get(self, v::mouse_collision).True()) {
        Call(fn::show_debug_message, self, other, "Colliding");
        ChoiceChecks(self, other);
    }
}

// ---- the room ---------------------------------------------------------------------------------

// obj_mouse draws the pointer in this room.
void ksl_Room_rm_puzzleselect_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_puzzleselect_Create");
    Call(fn::window_set_cursor, self, other, kCursorNone);
}
