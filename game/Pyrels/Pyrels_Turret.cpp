// The turret's named firing patterns. A turret whose reload is over calls
// fireCombo with its pattern name once a step; the timed patterns count
// those calls in the turret's `scriptTimer` and spread one volley over
// them. Every pattern runs with the turret as self and ends a volley by
// zeroing the turret's `timer`, `animationCompleted` and `subImage`, which
// starts its next reload.
#include <cstring>

#include "Pyrels/Pyrels_CombosNames.h"

using namespace pyrels::combos;

namespace {

namespace obj = assets::object;
namespace script = assets::script;

// One shot: the object at the turret's place, depth 0, flying in direction
// at its own speed; the turret takes the pyrel's turret sprite.
Val Shot(CInstance* self, CInstance* other, const Val& object, const Val& direction)
{
    Val made = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, object);
    SetOn(self, other, made, v::bulletAngle, direction);
    Set(self, v::spriteIndex, GetOn(self, other, made, v::turretSprite));
    for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();)
        Call(fn::motion_set, self, other, Get(self, v::bulletAngle), Get(self, v::bulletSpeed));
    return made;
}

void EndVolley(CInstance* self)
{
    Set(self, v::timer, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::subImage, 0);
}

struct Pattern {
    const char* name;
    void (*fire)(CInstance* self, CInstance* other);
};

template <int32_t Object>
void Single(CInstance* self, CInstance* other)
{
    Script(script::singlePyrel, self, other, Object);
}

template <int32_t First, int32_t Second, int Time2>
void Two(CInstance* self, CInstance* other)
{
    Script(script::twoPyrelCombo, self, other, First, Second, 15, Time2);
}

void Complex(CInstance* self, CInstance* other) { Script(script::complexCombo, self, other, 90); }

// Compared whole and case-sensitively; the first equal name wins.
constexpr Pattern kPatterns[] = {
    {"Gray", Single<obj::obj_Pyrel_Gray>},
    {"Orange", Single<obj::obj_Pyrel_Orange>},
    {"Blue", Single<obj::obj_Pyrel_Blue>},
    {"Purple", Single<obj::obj_Pyrel_Purple>},
    {"Gray into Orange", Two<obj::obj_Pyrel_Orange, obj::obj_Pyrel_Gray, 60>},
    {"Gray into Blue", Two<obj::obj_Pyrel_Blue, obj::obj_Pyrel_Gray, 120>},
    {"Gray into Purple", Two<obj::obj_Pyrel_Purple, obj::obj_Pyrel_Gray, 220>},
    {"Orange into Blue", Two<obj::obj_Pyrel_Blue, obj::obj_Pyrel_Orange, 90>},
    {"Orange into Purple", Two<obj::obj_Pyrel_Purple, obj::obj_Pyrel_Orange, 245>},
    {"Blue into Purple", Two<obj::obj_Pyrel_Purple, obj::obj_Pyrel_Blue, 120>},
    {"Complex Gray into Blue", Complex},
};

}  // namespace

// A name matching no pattern (or not a string) fires nothing; the turret
// then goes on calling every step.
RValue* ksl_Script_fireCombo(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_fireCombo");
    const Val name = Arg(argc, args, 0);
    const char* text = name.get()->Kind() == VALUE_STRING ? RValue_StringText(name.get()) : "";
    if (!text) text = "";
    for (const Pattern& pattern : kPatterns)
        if (strcmp(pattern.name, text) == 0) {
            pattern.fire(self, other);
            break;
        }
    return result;
}

RValue* ksl_Script_singlePyrel(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_singlePyrel");
    Set(self, v::angle, Get(self, v::turretRot));
    Set(self, v::inst1, Shot(self, other, Arg(argc, args, 0), Get(self, v::angle)));
    EndVolley(self);
    return result;
}

// The higher colour leaves on call time1, the faster lower one on call
// time2 along the first shot's line, whatever the turret aims at by then,
// and catches it up.
RValue* ksl_Script_twoPyrelCombo(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_twoPyrelCombo");
    Set(self, v::pyrel1, Arg(argc, args, 0));
    Set(self, v::pyrel2, Arg(argc, args, 1));
    Set(self, v::time1, Arg(argc, args, 2));
    Set(self, v::time2, Arg(argc, args, 3));
    Add(self, v::scriptTimer, 1);
    const Val timer = Get(self, v::scriptTimer);
    if (timer.Is(Get(self, v::time1).Num())) {
        Set(self, v::firing, 1);
        Set(self, v::angle, Get(self, v::turretRot));
        Set(self, v::inst1, Shot(self, other, Get(self, v::pyrel1), Get(self, v::angle)));
    } else if (timer.Is(Get(self, v::time2).Num())) {
        Set(self, v::inst2, Shot(self, other, Get(self, v::pyrel2), Get(self, v::angle)));
        Set(self, v::scriptTimer, 0);
        Set(self, v::firing, 0);
        EndVolley(self);
    }
    return result;
}

// A Blue, then Grays behind it. initBullet leaves each shot's direction in
// the turret's `angle`, so every later shot turns from the one before: with
// a volley direction a the Grays fly at a, a + 4, a - 4 and a.
RValue* ksl_Script_complexCombo(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_complexCombo");
    Set(self, v::time, Arg(argc, args, 0));
    Set(self, v::delay, Get(self, v::time) + 4);
    Set(self, v::delay2, Get(self, v::delay) + 8);
    Add(self, v::scriptTimer, 1);
    const Val timer = Get(self, v::scriptTimer);
    auto turned = [&](double by) {
        return Script(script::CalculateBounds, self, other, Get(self, v::angle) + by);
    };
    if (timer.Is(15)) {
        Set(self, v::firing, 1);
        Set(self, v::angle, Get(self, v::turretRot));
        Script(script::initBullet, self, other, obj::obj_Pyrel_Blue, Get(self, v::angle));
    } else if (timer.Is(Get(self, v::time).Num())) {
        Script(script::initBullet, self, other, obj::obj_Pyrel_Gray, Get(self, v::angle));
    } else if (timer.Is(Get(self, v::delay).Num())) {
        Script(script::initBullet, self, other, obj::obj_Pyrel_Gray, turned(4));
        Script(script::initBullet, self, other, obj::obj_Pyrel_Gray, turned(-8));
    } else if (timer.Is(Get(self, v::delay2).Num())) {
        Script(script::initBullet, self, other, obj::obj_Pyrel_Gray, turned(4));
        Set(self, v::scriptTimer, 0);
        Set(self, v::firing, 0);
        EndVolley(self);
    }
    return result;
}

// Keeps its arguments in the turret's `type` and `angle` (the turret's own
// `type` is overwritten).
RValue* ksl_Script_initBullet(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initBullet");
    Set(self, v::type, Arg(argc, args, 0));
    Set(self, v::angle, Arg(argc, args, 1));
    return Return(result, Shot(self, other, Get(self, v::type), Get(self, v::angle)));
}
