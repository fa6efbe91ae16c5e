// The puzzle mode's entry screen: the explanation picture, the start button
// to the level select and the check box that writes "Skip Puzzles" of
// "metadata.dat" on each click; all three fade in once the panel rests.
#include "Link/Game_Common.h"
#include "Menus/Menus_MenuShared.h"
#include "Puzzle/Puzzle_Names.h"
#include "SaveStats/SaveStats_Shared.h"

using namespace puzzle;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;

namespace {

constexpr double kMouseLeft = 1;  // mb_left

bool PanelRests(CInstance* self, CInstance* other)
{
    return GetOn(self, other, object::obj_blackbox, v::inFinalPosition).True();
}

// alpha rises by 0.05 up to 1 while the panel rests and is 0 otherwise.
void FadeIn(CInstance* self, CInstance* other)
{
    if (PanelRests(self, other)) {
        if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.05);
    } else {
        Set(self, v::alpha, 0);
    }
}

// The fade, then active while the panel rests (the start button and the
// check box read the panel whether or not one exists).
bool Activate(CInstance* self, CInstance* other)
{
    FadeIn(self, other);
    const bool rests = PanelRests(self, other);
    Set(self, v::active, rests ? 1 : 0);
    return rests;
}

Val PointerOver(CInstance* self, CInstance* other)
{
    return Call(fn::position_meeting, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y), Get(self, v::id));
}

}  // namespace

// ---- the picture ------------------------------------------------------------------------------

void ksl_Object_obj_Pre_Puzzle_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pre_Puzzle_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::depth, 0);
}

void ksl_Object_obj_Pre_Puzzle_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pre_Puzzle_Step_0");
    if (Exists(self, other, object::obj_blackbox)) FadeIn(self, other);
}

void ksl_Object_obj_Pre_Puzzle_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pre_Puzzle_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::image_index), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// ---- the start button -------------------------------------------------------------------------

void ksl_Object_obj_Go_Puzz_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Go_Puzz_Create_0");
    Set(self, v::alpha, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::soundPlayed, 0);
    Set(self, v::depth, -55);
}

// The hover sound once per visit of the pointer; a click plays the start
// sound every time and starts one fade to the level select.
void ksl_Object_obj_Go_Puzz_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Go_Puzz_Step_0");
    if (!Activate(self, other)) return;
    Set(self, v::mouseCollision, PointerOver(self, other));
    if (!Get(self, v::mouseCollision).True()) {
        Set(self, v::soundPlayed, 0);
        return;
    }
    if (!Get(self, v::soundPlayed).True()) {
        menus_ui::PlayHover(self, other);
        Set(self, v::soundPlayed, 1);
    }
    Set(self, v::buttonPressed, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::buttonPressed).True()) {
        menus_ui::PlayOnce(self, other, assets::sound::snd_Menu_Select_NewGame, 5);
        Script(script::fadeTransition, self, other, room::rm_puzzleselect, 0);
    }
}

// Frame 1 while the pointer is inside the box, active or not.
void ksl_Object_obj_Go_Puzz_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Go_Puzz_Draw_0");
    const bool outside =
        Call(fn::distance_to_point, self, other, Get(self, v::mouse_x), Get(self, v::mouse_y)) > Val(0);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), outside ? 0 : 1, Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}

// ---- the check box ----------------------------------------------------------------------------

void ksl_Object_obj_skip_pre_puzzles_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_puzzles_Create_0");
    Set(self, v::selected, 0);
    Set(self, v::alpha, 0);
    Set(self, v::subImage, 0);
}

// Each click toggles the box and writes the flag at once; a "metadata.dat"
// that cannot be read is written afresh with the key. The map is destroyed
// once saved.
void ksl_Object_obj_skip_pre_puzzles_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_puzzles_Step_0");
    if (!Activate(self, other)) return;
    Set(self, v::mouse_hover, PointerOver(self, other));
    Set(self, v::mouse_click, Call(fn::mouse_check_button_pressed, self, other, kMouseLeft));
    if (Get(self, v::mouse_hover).True() && Get(self, v::mouse_click).True()) {
        Set(self, v::selected, Get(self, v::selected).True() ? 0 : 1);
        const Val map = savestats::SaveFile_Read(self, other, "metadata.dat");
        Set(self, v::metadata, map);
        Call(fn::ds_map_replace, self, other, map, "Skip Puzzles", Get(self, v::selected).True() ? 1 : 0);
        Call(fn::ds_map_secure_save, self, other, map, savestats::SavePath(self, "metadata.dat"));
        Call(fn::ds_map_destroy, self, other, map);
    }
    Set(self, v::subImage, Get(self, v::selected).True() ? 1 : 0);
    if (Get(self, v::mouse_hover).True()) Set(self, v::subImage, 2);
}

// The caption is written in white over the dark picture (whatever colour
// the draw state held is put back after), at full drawing alpha from the
// first frame, while the box fades in; the font is the one current.
void ksl_Object_obj_skip_pre_puzzles_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_skip_pre_puzzles_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
    const Val colour = Call(fn::draw_get_colour, self, other);
    Call(fn::draw_set_colour, self, other, kColourWhite);
    Call(fn::draw_text, self, other, Get(self, v::x) + Val(menus_ui::kSkipCaptionX),
         Get(self, v::y) + Val(menus_ui::kSkipCaptionY), "DO NOT SHOW THIS MESSAGE AGAIN");
    Call(fn::draw_set_colour, self, other, colour);
}
