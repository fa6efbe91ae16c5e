// The story intro of rm_Story_1: con_Story_1 shows the four story pictures
// one after another through obj_StoryFrame, each for (timeout - 1) seconds
// since its seconds count starts at 1, and advances at once on any key, any
// mouse button or the pad's bottom button (pressed tests, so a held key and
// a key with a click in one step advance once). From the fourth picture on
// it asks for the fade to rm_Menu every step; the fade starts only one.
#include <cmath>

#include "Link/Game_Common.h"
#include "TutorialStory/TutorialStory_StageNames.h"

using namespace tutorialstory::stage;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

constexpr int kMouseAny = -1;  // mb_any
constexpr int kAnyKey = 1;     // vk_anykey
constexpr double kFrameDepth = -25;

struct Slide {
    int32_t picture;
    double timeout;  // seconds
};
// By section; from 4 on the last slide's picture and timeout stay.
constexpr Slide kSlides[] = {
    {sprite::spr_Story_1, 10},
    {sprite::spr_Story_2, 5},
    {sprite::spr_Story_3, 12},
    {sprite::spr_Story_4, 10},
};

void NextSlide(CInstance* self)
{
    Add(self, v::section, 1);
    Set(self, v::timer, Get(self, v::room_speed));
}

}  // namespace

void ksl_Object_con_Story_1_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Story_1_Create_0");
    Set(self, v::storySection, 0);
    Set(self, v::section, 0);
    Set(self, v::timer, Get(self, v::room_speed));
    Set(self, v::time, 1);
    Set(self, v::timeout, 5);
    Set(self, v::sec_0, kNoone);
    Set(self, v::sec_1, kNoone);
    Set(self, v::sec_2, kNoone);
    Set(self, v::spriteIndex, sprite::spr_Blank);
    // The slides listen to device 4 whatever pad the pad controller found.
    SetGlobal(v::dvc, 4);
    Set(self, v::story_inst,
        Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / Val(2),
             Get(self, v::room_height) / Val(2), kFrameDepth, object::obj_StoryFrame));
}

void ksl_Object_con_Story_1_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Story_1_Step_0");
    const Val mouse = Call(fn::mouse_check_button_pressed, self, other, kMouseAny);
    const Val key = Call(fn::keyboard_check_pressed, self, other, kAnyKey);
    const Val pad = Call(fn::gamepad_button_check_pressed, self, other, Global(v::dvc), Global(v::gp_bottom_button));
    if (mouse.Int() > 0 || key.Int() > 0 || pad.Int() > 0) NextSlide(self);
    Set(self, v::time, Call(fn::floor, self, other, Get(self, v::timer) / Get(self, v::room_speed)));
    // The timeout of the slide shown before this step's change: a slide
    // changed above restarts at 1 second, below every timeout.
    if (Val(std::fmod(Get(self, v::time).Num(), Get(self, v::timeout).Num())).Is(0)) NextSlide(self);
    const Val section = Get(self, v::section);
    for (int32_t s = 0; s < 4; ++s)
        if (section.Is(s)) {
            Set(self, v::spriteIndex, kSlides[s].picture);
            Set(self, v::timeout, kSlides[s].timeout);
        }
    if (section.Is(4)) Script(script::fadeTransition, self, other, room::rm_Menu, 0);
    SetOnAny(self, other, Get(self, v::story_inst), v::spriteIndex, Get(self, v::spriteIndex));
    Add(self, v::timer, 1);
}

void ksl_Object_obj_StoryFrame_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryFrame_Create_0");
    Set(self, v::spriteIndex, sprite::spr_Blank);
    Set(self, v::subImage, 0);
    Set(self, v::alpha, 1);
    Set(self, v::depth, kFrameDepth);
}

// The picture's origin is the middle of its bottom edge: drawn at the
// room's centre it fills the upper half.
void ksl_Object_obj_StoryFrame_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryFrame_Draw_0");
    Call(fn::draw_sprite_ext, self, other, Get(self, v::spriteIndex), Get(self, v::subImage),
         Get(self, v::room_width) / Val(2), Get(self, v::room_height) / Val(2), 1, 1, 0, kColourWhite,
         Get(self, v::alpha));
}
