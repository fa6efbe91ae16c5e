// The tutorial's controller con_Tutorial and the building blocks every part
// of it is written with. The controller is a step machine over
// `tutorialSection` (0 intro, 1 to 3 the sections, 99 finished) and, inside
// a part, `section`; each block below is one step of a phase, run by the
// controller on itself every step, keeping its arguments in the
// controller's variables. A phase that lasts until `timer` is more than N
// ends in its (N + 1)-th step and leaves `timer` at 0 for the next.
#include "SaveStats/SaveStats_Shared.h"
#include "TutorialStory/TutorialStory_Names.h"
#include "Link/Game_Common.h"

using namespace tutorialstory;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;
namespace sound = assets::sound;
namespace room = assets::room;

namespace {

// `timer` += 1; true once it is more than steps.
bool CountPast(CInstance* self, double steps)
{
    Add(self, v::timer, 1);
    return Get(self, v::timer) > Val(steps);
}

// A banner at the room's centre (the banners draw there whatever their
// position).
Val CreateCentred(CInstance* self, CInstance* other, int32_t object, double depth)
{
    return Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / Val(2),
                Get(self, v::room_height) / Val(2), depth, object);
}

// One step of an opening banner phase (an intro slide or a section's
// title): the previous section's closing banner gives way at once, the new
// banner comes in the first step no other opening banner lives, and after
// 181 steps `section` moves to next.
void OpeningPhase(CInstance* self, CInstance* other, const Val& sprite, const Val& next)
{
    Set(self, v::sprite, sprite);
    if (Exists(self, other, obj::obj_SectionCompleteMsg))
        DestroyAll(self, other, Call(fn::instance_find, self, other, obj::obj_SectionCompleteMsg, 0));
    if (!Exists(self, other, obj::obj_SectionStartMsg)) {
        const Val banner = CreateCentred(self, other, obj::obj_SectionStartMsg, -50);
        SetOn(self, other, banner, v::sprite, Get(self, v::sprite));
    }
    if (CountPast(self, 180)) {
        Set(self, v::section, next);
        Set(self, v::timer, 0);
    }
}

// The end of a part: `tutorialSection` takes `nextSection` and the next
// part starts at its own beginning.
void NextPart(CInstance* self)
{
    Set(self, v::tutorialSection, Get(self, v::nextSection));
    Set(self, v::timer, 0);
    Set(self, v::section, 0);
}

}  // namespace

void ksl_Object_con_Tutorial_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Tutorial_Create_0");
    Set(self, v::tutorialSection, 0);
    Set(self, v::section, 0);
    Set(self, v::timer, 0);
    Set(self, v::transition, 0);
    Set(self, v::created, 0);
    Set(self, v::text1, kNoone);
    Set(self, v::depth, 0);
    SetOnAny(self, other, obj::con_Music, v::song_to_play, sound::msc_Tutorial);
    SetOnAny(self, other, obj::con_Music, v::play_song, 1);
}

void ksl_Object_con_Tutorial_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_con_Tutorial_Step_0");
    switch (Get(self, v::tutorialSection).Int()) {
    case 0: Script(script::section0, self, other); break;
    case 1: Script(script::section1, self, other); break;
    case 2: Script(script::section2, self, other); break;
    case 3: Script(script::section3, self, other); break;
    default: break;  // 99 once finished
    }
}

// Runs after the placed instances' Create events, so after the
// controller's own request for the tutorial music.
void ksl_Room_rm_Tutorial_Create(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Room_rm_Tutorial_Create");
    SetOnAny(self, other, obj::con_Music, v::play_song, 1);
}

// The intro: four slides, then the pause before section 1.
RValue* ksl_Script_section0(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_section0");
    static const int32_t slides[] = {spr::spr_Intro_1, spr::spr_Intro_2, spr::spr_Intro_3, spr::spr_Intro_4};
    const Val section = Get(self, v::section);
    for (int k = 0; k < 4; ++k)
        if (section.Is(k)) {
            Script(script::introSection, self, other, slides[k], k + 1);
            return result;
        }
    if (section.Is(4)) Script(script::introEnd, self, other, 1);
    return result;
}

RValue* ksl_Script_introSection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_introSection");
    Set(self, v::nextCase, Arg(argc, args, 1));
    OpeningPhase(self, other, Arg(argc, args, 0), Get(self, v::nextCase));
    return result;
}

RValue* ksl_Script_beginSection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_beginSection");
    OpeningPhase(self, other, Arg(argc, args, 0), 1);
    return result;
}

// 61 steps that show nothing of their own.
RValue* ksl_Script_introEnd(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_introEnd");
    Set(self, v::nextSection, Arg(argc, args, 0));
    if (CountPast(self, 60)) NextPart(self);
    return result;
}

RValue* ksl_Script_endSection(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_endSection");
    Set(self, v::nextSection, Arg(argc, args, 0));
    if (!Exists(self, other, obj::obj_SectionCompleteMsg)) CreateCentred(self, other, obj::obj_SectionCompleteMsg, -50);
    if (CountPast(self, 180)) NextPart(self);
    return result;
}

// A task: its instruction in the text box until the condition (worked out
// by the caller this step) holds, then 181 counted steps of transition,
// with a congratulation banner when toTransition is true.
RValue* ksl_Script_tutorialBasicAction(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_tutorialBasicAction");
    Set(self, v::msg, Arg(argc, args, 0));
    Set(self, v::condition, Arg(argc, args, 1));
    Set(self, v::nextCase, Arg(argc, args, 2));
    Set(self, v::toTransition, Arg(argc, args, 3));
    if (Get(self, v::transition).True()) {
        if (CountPast(self, 180)) {
            Set(self, v::section, Get(self, v::nextCase));
            Set(self, v::transition, 0);
            Set(self, v::timer, 0);
        }
        return result;
    }
    if (!Exists(self, other, obj::obj_TutorialTextBox))
        Set(self, v::text1, Script(script::showTutorialMessage, self, other, Get(self, v::msg)));
    if (Get(self, v::condition).True()) {
        DestroyAll(self, other, Get(self, v::text1));
        if (Get(self, v::toTransition).True() && !Exists(self, other, obj::obj_TutorialCongratsMsg))
            Script(script::showCongratsMsg, self, other);
        Set(self, v::transition, 1);
    }
    return result;
}

// Shares `timer` with the transition, so a timed task's transition counts
// twice a step and ends in its 91st step.
RValue* ksl_Script_tutorialTimer(CInstance* self, CInstance*, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_tutorialTimer");
    if (CountPast(self, Arg(argc, args, 0).Num())) {
        Set(self, v::timer, 0);
        return Return(result, 1);
    }
    return Return(result, 0);
}

RValue* ksl_Script_showTutorialMessage(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_showTutorialMessage");
    const Val box = Call(fn::instance_create_depth, self, other, Get(self, v::room_width) / Val(2), 0, 0,
                         obj::obj_TutorialTextBox);
    SetOn(self, other, box, v::text, Arg(argc, args, 0));
    return Return(result, box);
}

RValue* ksl_Script_showCongratsMsg(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_showCongratsMsg");
    return Return(result, Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -50,
                               obj::obj_TutorialCongratsMsg));
}

RValue* ksl_Script_showFailMsg(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_showFailMsg");
    return Return(result, Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -100,
                               obj::obj_TutorialFailMsg));
}

RValue* ksl_Script_deleteAll(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_deleteAll");
    const Val object = Arg(argc, args, 0);
    if (Exists(self, other, object)) DestroyAll(self, other, object);
    return result;
}

// The closing banner for 181 steps, then "Tutorial Completed" = 1 into
// "metadata.dat" with every other key kept (a file that cannot be read is
// kept aside and a new map written) and back to the menu in silence.
RValue* ksl_Script_endTutorial(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_endTutorial");
    if (!Exists(self, other, obj::obj_TutorialCompleteMsg))
        CreateCentred(self, other, obj::obj_TutorialCompleteMsg, -100);
    if (!CountPast(self, 180)) return result;
    Set(self, v::file, savestats::SaveFile_Open(self, other, "metadata.dat"));
    Call(fn::ds_map_replace, self, other, Get(self, v::file), "Tutorial Completed", 1);
    Call(fn::ds_map_secure_save, self, other, Get(self, v::file), savestats::SavePath(self, "metadata.dat"));
    Call(fn::ds_map_destroy, self, other, Get(self, v::file));
    Set(self, v::timer, 0);
    Set(self, v::section, 0);
    Set(self, v::tutorialSection, 99);
    Script(script::deleteAll, self, other, obj::obj_LaserSight);
    Call(fn::room_goto, self, other, room::rm_Menu);
    Call(fn::audio_stop_all, self, other);
    return result;
}
