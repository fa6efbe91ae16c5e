// Section 1 of the tutorial: moving, a white pyrel, the stronger colours, a
// combo, a full laser meter and the laser against a field of targets. Each
// task's test is worked out every step it is current, its transition
// included, and handed to tutorialBasicAction; the instructions are built
// anew each step from the current key bindings.
#include "TutorialStory/TutorialStory_Names.h"
#include "Link/Game_Common.h"

using namespace tutorialstory;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;
namespace font = assets::font;

namespace {

// The display name of the binding held in the global.
Val KeyName(CInstance* self, CInstance* other, const GameVariable& binding)
{
    return Script(script::keyToName, self, other, Global(binding));
}

Val Instruction(CInstance* self, CInstance* other, int task)
{
    switch (task) {
    case 1:
        return Val("Press '") + KeyName(self, other, v::up_button) + KeyName(self, other, v::left_button) +
               KeyName(self, other, v::down_button) + KeyName(self, other, v::right_button) +
               Val("' buttons to move");
    case 2: return Val("Press '") + KeyName(self, other, v::white_button) + Val("' to create a Pyrel, your offensive ability");
    case 3:
        return Val("Press ") + KeyName(self, other, v::green_button) + Val(", ") +
               KeyName(self, other, v::yellow_button) + Val(", or ") + KeyName(self, other, v::red_button) +
               Val(" to shoot more powerful Pyrels");
    case 4:
        return "You can create awesome combos by hitting two different colored Pyrels together! (There are a "
               "variety of combos to master)... Create a combo to continue";
    case 5:
        return "Every time you create a combo, you charge up your Laser. The bigger the combo, the greater the "
               "charge. Create combos to fill up your laser's charge meter!";
    default:
        return Val("GREAT! In order to activate the laser press '") + KeyName(self, other, v::laser_button) +
               Val("'... Now use it to tear through those targets!!");
    }
}

void Task(CInstance* self, CInstance* other, int task, const Val& test)
{
    Script(script::tutorialBasicAction, self, other, Instruction(self, other, task), test, task + 1, 1);
}

bool AnyOf(CInstance* self, CInstance* other, std::initializer_list<int32_t> objects)
{
    for (int32_t object : objects)
        if (Exists(self, other, object)) return true;
    return false;
}

Val Charge(CInstance* self, CInstance* other) { return GetOn(self, other, obj::obj_Laserbar, v::charge); }

}  // namespace

RValue* ksl_Script_section1(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_section1");
    // The text box draws in the current font: this one, set every step.
    Call(fn::draw_set_font, self, other, font::fnt_Tutorial);
    switch (Get(self, v::section).Int()) {
    case 0: Script(script::beginSection, self, other, spr::spr_BasicControls); break;
    case 1: Task(self, other, 1, Script(script::tutorialTimer, self, other, 300)); break;
    case 2: Task(self, other, 2, Call(fn::instance_number, self, other, obj::obj_Pyrel) > Val(0)); break;
    case 3:
        Task(self, other, 3, AnyOf(self, other, {obj::obj_Pyrel_Red, obj::obj_Pyrel_Yellow, obj::obj_Pyrel_Green}));
        // Combos made while the colours are practised leave nothing for the
        // combo task.
        SetOnAny(self, other, obj::obj_Laserbar, v::charge, 0);
        break;
    case 4: Task(self, other, 4, Script(script::comboCheck, self, other)); break;
    case 5:
        if (!Exists(self, other, obj::obj_Laserbar_Highlight))
            Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0,
                 obj::obj_Laserbar_Highlight);
        Task(self, other, 5, Script(script::laserMeterCheck, self, other));
        break;
    case 6:
        Script(script::deleteAll, self, other, obj::obj_Laserbar_Highlight);
        Task(self, other, 6, Script(script::laserCompleteCheck, self, other));
        break;
    case 7: Script(script::endSection, self, other, 2); break;
    default: break;
    }
    return result;
}

// A combo shows only through the charge it adds.
RValue* ksl_Script_comboCheck(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_comboCheck");
    const bool done = Exists(self, other, obj::obj_Laserbar) && Charge(self, other) > Val(0);
    return Return(result, done ? 1 : 0);
}

// A full meter; its highlights go while it stays full.
RValue* ksl_Script_laserMeterCheck(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_laserMeterCheck");
    if (!Exists(self, other, obj::obj_Laserbar)) return Return(result, 0);
    if (!Same(Charge(self, other), GetOn(self, other, obj::obj_Laserbar, v::fullCharge))) return Return(result, 0);
    if (Exists(self, other, obj::obj_Laserbar_Highlight)) DestroyAll(self, other, obj::obj_Laserbar_Highlight);
    return Return(result, 1);
}

// Eleven targets whenever none is left; done once the fired laser has
// emptied the charge.
RValue* ksl_Script_laserCompleteCheck(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_laserCompleteCheck");
    if (!Exists(self, other, obj::obj_Target)) {
        for (Set(self, v::i, 0); Get(self, v::i) <= Val(10); Add(self, v::i, 1)) {
            const Val x = Call(fn::irandom_range, self, other, 200, Get(self, v::room_width) - Val(50));
            const Val y = Call(fn::irandom_range, self, other, 200, Get(self, v::room_height) - Val(30));
            Call(fn::instance_create_depth, self, other, x, y, 0, obj::obj_Target);
        }
    }
    const bool done = Exists(self, other, obj::obj_Laserbar) && Charge(self, other).Is(0);
    return Return(result, done ? 1 : 0);
}
