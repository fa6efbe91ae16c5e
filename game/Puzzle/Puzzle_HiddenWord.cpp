// Puzzle 11's hidden word: some seconds after the room starts the picture
// opens a ten-second window in which the three letters of the code, typed
// in order, fade to the hidden platformer room. The three boxes show, each
// position on its own, nothing typed, a wrong character or the right letter.
#include "Puzzle/Puzzle_Names.h"

using namespace puzzle;
namespace room = assets::room;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

// The code, one upper-case letter per position. None is a key the ship
// reads (W A S D F Z X), since the typed keys reach it too.
constexpr const char* kLetter1 = "P";
constexpr const char* kLetter2 = "Y";
constexpr const char* kLetter3 = "R";

constexpr double kWindowSteps = 600;

// 2 the position's letter, 0 nothing typed there, 1 another character.
double Judge(const Val& typed, const char* letter)
{
    if (Same(typed, Val(letter))) return 2;
    return Same(typed, Val("")) ? 0 : 1;
}

}  // namespace

void ksl_Object_obj_Puzzle11EasterEgg_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle11EasterEgg_Create_0");
    Set(self, v::alarm, Call(fn::irandom_range, self, other, 3, 20) * Get(self, v::room_speed), 0);
    Set(self, v::subImage, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::animationCompleted, 0);
    Set(self, v::active, 0);
    Set(self, v::animate, 0);
    Set(self, v::opt1, 0);
    Set(self, v::opt2, 1);
    Set(self, v::opt3, 2);
    Set(self, v::char1, "");
    Set(self, v::char2, "");
    Set(self, v::char3, "");
}

// The window opens; only what is typed from now on counts.
void ksl_Object_obj_Puzzle11EasterEgg_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle11EasterEgg_Alarm_0");
    Set(self, v::active, 1);
    Set(self, v::animate, 1);
    Set(self, v::alarm, kWindowSteps, 1);
    Set(self, v::keyboard_string, "");
}

void ksl_Object_obj_Puzzle11EasterEgg_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle11EasterEgg_Step_0");
    if (Get(self, v::active).True()) {
        const Val typed = Get(self, v::keyboard_string);
        Set(self, v::str, typed);
        if (Call(fn::string_length, self, other, typed) > Val(3))
            Set(self, v::keyboard_string, Call(fn::string_copy, self, other, typed, 1, 3));
        Call(fn::show_debug_message, self, other, Val("String: ") + Get(self, v::keyboard_string));
        const GameVariable* chars[] = {&v::char1, &v::char2, &v::char3};
        const GameVariable* opts[] = {&v::opt1, &v::opt2, &v::opt3};
        const char* letters[] = {kLetter1, kLetter2, kLetter3};
        for (int i = 0; i < 3; ++i) {
            Set(self, *chars[i],
                Call(fn::string_upper, self, other, Call(fn::string_char_at, self, other, typed, i + 1)));
            Set(self, *opts[i], Judge(Get(self, *chars[i]), letters[i]));
        }
    }
    if (Get(self, v::animate).True()) {
        Script(script::Animate, self, other, sprite::spr_EasterEgg11, 0.4, 0);
        // Held on frame 76 until the window closes.
        if (Get(self, v::animationCompleted).True())
            Set(self, v::subImage,
                Call(fn::sprite_get_number, self, other, Get(self, v::spriteIndex)) - Val(6));
    }
    if (Get(self, v::opt1).Is(2) && Get(self, v::opt2).Is(2) && Get(self, v::opt3).Is(2))
        Script(script::fadeTransition, self, other, room::rm_EasterEgg11, 0);
}

// The window closes for good: the last frame, no boxes.
void ksl_Object_obj_Puzzle11EasterEgg_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle11EasterEgg_Alarm_1");
    Set(self, v::active, 0);
    Set(self, v::animate, 0);
    Set(self, v::subImage, Call(fn::sprite_get_number, self, other, Get(self, v::spriteIndex)) - Val(1));
    Set(self, v::opt1, 0);
    Set(self, v::opt2, 0);
    Set(self, v::opt3, 0);
}

void ksl_Object_obj_Puzzle11EasterEgg_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Puzzle11EasterEgg_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::draw_sprite, self, other, Get(self, v::spriteIndex), Get(self, v::subImage).Int(), x, y);
    if (!Get(self, v::active).True()) return;
    Call(fn::draw_sprite, self, other, sprite::spr_EE_Box, Get(self, v::opt1), x + Val(53), y);
    Call(fn::draw_sprite, self, other, sprite::spr_EE_Box, Get(self, v::opt2), x + Val(83), y);
    Call(fn::draw_sprite, self, other, sprite::spr_EE_Box, Get(self, v::opt3), x + Val(113), y);
}
