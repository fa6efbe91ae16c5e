// The scripted form of the story intro, which no event of the game calls:
// story_section0 plays the same four pictures as fading obj_StoryMsg
// messages, one per slide, on the calling controller's section, timer and
// sec_0 ... sec_3. A slide's message id is kept for the whole slide (the
// calls after the creating one give no value), so the next slide always
// passes an instance id or noone as the message before it.
#include "Link/Game_Common.h"
#include "TutorialStory/TutorialStory_StageNames.h"

using namespace tutorialstory::stage;
namespace object = assets::object;
namespace room = assets::room;
namespace script = assets::script;
namespace sprite = assets::sprite;

namespace {

constexpr int kCentre = 1;  // fa_center
constexpr int kMiddle = 1;  // fa_middle

// `with (previous) instance_destroy();` for an instance id; noone (and a
// value that is no id) names nothing.
void DestroyPrevious(CInstance* self, CInstance* other, const Val& previous)
{
    if (previous.IsNumber() && !previous.Is(kNoone)) DestroyAll(self, other, previous);
}

struct ScriptedSlide {
    int32_t picture;
    double next;
    double duration;  // steps
    const GameVariable* message;
    const GameVariable* previous;  // null: noone
};
constexpr int kSlideCount = 4;
const ScriptedSlide kScriptedSlides[kSlideCount] = {
    {sprite::spr_Story_1, 1, 600, &v::sec_0, nullptr},
    {sprite::spr_Story_2, 2, 240, &v::sec_1, &v::sec_0},
    {sprite::spr_Story_3, 3, 600, &v::sec_2, &v::sec_1},
    {sprite::spr_Story_4, 4, 600, &v::sec_3, &v::sec_2},
};

}  // namespace

RValue* ksl_Script_story_section0(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_story_section0");
    const int32_t section = Get(self, v::section).Int();
    if (section >= 0 && section < kSlideCount) {
        const ScriptedSlide& slide = kScriptedSlides[section];
        const Val previous = slide.previous ? Get(self, *slide.previous) : Val(kNoone);
        const Val message =
            Script(script::storyIntroSection, self, other, slide.picture, slide.next, slide.duration, previous);
        if (!message.IsUndefined()) Set(self, *slide.message, message);
    } else if (section == 4) {
        Script(script::storyIntroEnd, self, other, 1, Get(self, v::sec_3));
    }
    return result;
}

// One step of a message slide: the first call shows its message; the
// following ones count timer and, past duration, move section on to next.
RValue* ksl_Script_storyIntroSection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_storyIntroSection");
    const Val picture = Arg(argc, args, 0), next = Arg(argc, args, 1), duration = Arg(argc, args, 2);
    DestroyPrevious(self, other, Arg(argc, args, 3));
    if (Exists(self, other, object::obj_StoryMsg)) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) > duration) {
            Set(self, v::section, next);
            DestroyAll(self, other, object::obj_StoryMsg);
            Set(self, v::timer, 0);
        }
        return result;
    }
    const Val message = Script(script::instance_create, self, other, Get(self, v::room_width) / Val(2),
                               Get(self, v::room_height) / Val(2), object::obj_StoryMsg);
    SetOn(self, other, message, v::alarm, duration - Val(5), 0);
    SetOn(self, other, message, v::sprite, picture);
    return Return(result, message);
}

// A two-step pause after the last message; then the next story part.
RValue* ksl_Script_storyIntroEnd(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_storyIntroEnd");
    DestroyPrevious(self, other, Arg(argc, args, 1));
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Val(1)) {
        Set(self, v::storySection, Arg(argc, args, 0));
        Set(self, v::timer, 0);
        Set(self, v::section, 0);
    }
    return result;
}

// A two-step pause that ends the story with the fade to the menu.
RValue* ksl_Script_endStory(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_endStory");
    if (Exists(self, other, object::obj_StoryMsg)) DestroyAll(self, other, object::obj_StoryMsg);
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Val(1)) {
        Set(self, v::timer, 0);
        Set(self, v::section, 0);
        Script(script::fadeTransition, self, other, room::rm_Menu, 0);
    }
    return result;
}

void ksl_Object_obj_StoryMsg_Create_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryMsg_Create_0");
    Set(self, v::sprite, Get(self, v::sprite_index));
    Set(self, v::alpha, 0);
}

// Fades in over 100 steps.
void ksl_Object_obj_StoryMsg_Step_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryMsg_Step_0");
    if (Get(self, v::alpha) < Val(1)) Add(self, v::alpha, 0.01);
}

void ksl_Object_obj_StoryMsg_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryMsg_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_StoryMsg_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_StoryMsg_Draw_0");
    Call(fn::draw_set_halign, self, other, kCentre);
    Call(fn::draw_set_valign, self, other, kMiddle);
    Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite), 0, Get(self, v::room_width) / Val(2),
         Get(self, v::room_height) / Val(2), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}
