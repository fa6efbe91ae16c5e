// Sections 2 and 3 of the tutorial: combos against patterns of targets, then
// dodging a turret's fire, then the end of the tutorial. Target practice
// waits, however many shots it takes, until every target is gone; turret
// practice passes when the health bar is still full once the survival time
// has run out, and otherwise shows the failure banner, restores the health
// and runs again after the pause with the same turret firing on.
#include "TutorialStory/TutorialStory_Names.h"
#include "Link/Game_Common.h"

using namespace tutorialstory;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace {

struct TargetAt {
    double x, y;
};

struct TargetPattern {
    const char* name;
    int32_t object;
    int count;
    TargetAt positions[4];
};

// Matched in this order by exact name; a name that matches none makes no
// target (and so passes at once).
const TargetPattern kPatterns[] = {
    {"In Line Three", obj::obj_Target, 3, {{608, 160}, {608, 224}, {608, 288}}},
    {"Moving Enemy", obj::obj_Target_Moving_Vertical, 1, {{608, 192}}},
    {"Behind Player", obj::obj_Target, 2, {{64, 96}, {64, 352}}},
    {"Square", obj::obj_Target, 4, {{352, 196}, {512, 196}, {512, 356}, {352, 356}}},
};

void CreateTargets(CInstance* self, CInstance* other, const Val& pattern)
{
    for (const TargetPattern& p : kPatterns) {
        if (!IsText(pattern, p.name)) continue;
        for (int k = 0; k < p.count; ++k)
            Call(fn::instance_create_depth, self, other, p.positions[k].x, p.positions[k].y, 0, p.object);
        return;
    }
}

// The task's box goes, the congratulation banner comes (one at a time) and
// the pause begins.
void ShowPassed(CInstance* self, CInstance* other)
{
    DestroyAll(self, other, Get(self, v::text1));
    if (!Exists(self, other, obj::obj_TutorialCongratsMsg)) Script(script::showCongratsMsg, self, other);
}

// One step of a target practice: the pattern comes with the message box;
// once no target is left, a 181-step pause (counted from `timer` as the
// previous step left it) and then `section` = nextCase.
void targetPractice(CInstance* self, CInstance* other, const Val& msg, const Val& pattern, const Val& nextCase)
{
    Set(self, v::msg, msg);
    Set(self, v::pattern, pattern);
    Set(self, v::nextCase, nextCase);
    if (Get(self, v::transition).True()) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) > Val(180)) {
            Set(self, v::section, Get(self, v::nextCase));
            Set(self, v::transition, 0);
            Set(self, v::condition, 0);
            Set(self, v::timer, 0);
        }
        return;
    }
    if (!Exists(self, other, obj::obj_TutorialTextBox)) {
        Set(self, v::text1, Script(script::showTutorialMessage, self, other, Get(self, v::msg)));
        CreateTargets(self, other, Get(self, v::pattern));
    }
    if (!Exists(self, other, obj::obj_Target)) Set(self, v::condition, 1);
    if (Get(self, v::condition).True()) {
        ShowPassed(self, other);
        Set(self, v::transition, 1);
    }
}

// One step of a turret practice: one turret for the step's attempts, flying
// to (850, 224) and aiming at the ship; health judged once `timer` passes
// time. After the 181-step pause a pass moves to the next step (its turret
// destroyed), a failure runs this one again.
void turretPractice(CInstance* self, CInstance* other, const Val& msg, const Val& time, const Val& combo,
                    const Val& currentCase)
{
    Set(self, v::msg, msg);
    Set(self, v::time, time);
    Set(self, v::combo, combo);
    Set(self, v::currentCase, currentCase);
    if (Get(self, v::transition).True()) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) > Val(180)) {
            const bool passed = Get(self, v::condition).True();
            if (passed && Exists(self, other, Get(self, v::turretID))) DestroyAll(self, other, Get(self, v::turretID));
            if (passed) {
                Set(self, v::section, Get(self, v::currentCase) + Val(1));
                Set(self, v::created, 0);
            } else {
                Set(self, v::section, Get(self, v::currentCase));
            }
            Set(self, v::transition, 0);
            Set(self, v::timer, 0);
            Set(self, v::condition, 0);
        }
        return;
    }
    if (!Exists(self, other, obj::obj_TutorialTextBox))
        Set(self, v::text1, Script(script::showTutorialMessage, self, other, Get(self, v::msg)));
    if (!Get(self, v::created).True()) {
        Set(self, v::turretID, Script(script::initTurret, self, other, 850, 224, 60, Get(self, v::combo), 1, 180));
        Set(self, v::created, 1);
    }
    Add(self, v::timer, 1);
    if (Get(self, v::timer) > Get(self, v::time)) {
        if (GetOn(self, other, obj::obj_Healthbar, v::hp).Is(3)) {
            Set(self, v::condition, 1);
        } else {
            if (!Exists(self, other, obj::obj_TutorialFailMsg)) Script(script::showFailMsg, self, other);
            Set(self, v::timer, 0);
            Set(self, v::transition, 1);
            SetOnAny(self, other, obj::obj_Healthbar, v::hp, 3);
        }
    }
    if (Get(self, v::condition).True()) {
        ShowPassed(self, other);
        Set(self, v::timer, 0);
        Set(self, v::transition, 1);
    }
}

// A message task whose test is `tutorialTimer`(steps), no banner after it.
void TimedMessage(CInstance* self, CInstance* other, const char* msg, double steps, int next)
{
    const Val test = Script(script::tutorialTimer, self, other, steps);
    Script(script::tutorialBasicAction, self, other, msg, test, next, 0);
}

constexpr const char* kHitAllTargets = "Try hitting all the targets in one single combo... Hit all targets to continue";

}  // namespace

RValue* ksl_Script_section2(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_section2");
    switch (Get(self, v::section).Int()) {
    case 0:
        Script(script::beginSection, self, other, spr::spr_Combos);
        // The laser task's field is cleared before the practice.
        Script(script::deleteAll, self, other, obj::obj_Target);
        break;
    case 1:
        TimedMessage(self, other,
                     "You learned that you could create combos, but lets dive a little deeper. Each unique combo "
                     "creates a different pattern, look to use these patterns to your advantage.",
                     480, 3);
        break;
    case 3: targetPractice(self, other, kHitAllTargets, "In Line Three", 4); break;
    case 4: targetPractice(self, other, kHitAllTargets, "Square", 5); break;
    case 5:
        targetPractice(self, other,
                       "Try hitting all the targets in one single combo... Hit all targets to continue  Hint: Some "
                       "combos can shoot behind you",
                       "Behind Player", 6);
        break;
    case 6: Script(script::endSection, self, other, 3); break;
    default: break;  // 2: no step leads there
    }
    return result;
}

RValue* ksl_Script_section3(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_section3");
    switch (Get(self, v::section).Int()) {
    case 0: Script(script::beginSection, self, other, spr::spr_Advanced); break;
    case 1:
        TimedMessage(self, other,
                     "Defense is just as important as offense, you must learn to protect yourself from incoming "
                     "enemies by dodging their Pyrels!",
                     480, 2);
        break;
    case 2:
        TimedMessage(self, other,
                     "Your ship is built to withstand the barrage of bullets your enemies fire at you...But it does "
                     "have it's limitations! The Red Circle shows the vulnerable spot on your ship, the cockpit... "
                     "You must NOT get hit there.",
                     840, 3);
        // The cockpit marker places itself on the ship.
        if (!Exists(self, other, obj::obj_Daz_Hitbox))
            Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -25, obj::obj_Daz_Hitbox);
        break;
    case 3:
        if (Exists(self, other, obj::obj_Daz_Hitbox)) {
            SetOn(self, other, obj::obj_Daz_Hitbox, v::image_speed, 0);
            SetOn(self, other, obj::obj_Daz_Hitbox, v::image_index, 0);
        }
        turretPractice(self, other, "Dodge the bullets...", 300, "Gray", 3);
        break;
    case 4:
        turretPractice(self, other, "Enemies can create combos too...Watch Out! Dodge the bullets", 500,
                       "Gray into Orange", 4);
        if (Exists(self, other, obj::obj_Daz_Hitbox))
            DestroyAll(self, other, Call(fn::instance_find, self, other, obj::obj_Daz_Hitbox, 0));
        break;
    case 5: TimedMessage(self, other, "You have completed the tutorial! Good luck out there.", 181, 6); break;
    case 6: Script(script::endTutorial, self, other); break;
    default: break;
    }
    return result;
}
