// The six merge rules of the player's colours. Each runs with the higher,
// slower pyrel as self: the partner its look-ahead found goes, a fan of
// lower colours bursts out at self's place, the laser bar gains charge,
// dust flies and self goes.
#include "Pyrels/Pyrels_Names.h"
#include "Pyrels/Pyrels_Shared.h"

using namespace pyrels;
namespace object = assets::object;
namespace script = assets::script;

namespace {

// One fan member: a merge product (combo 1, cp 0) with self's homing flag.
void FanMember(CInstance* self, CInstance* other, int32_t colour, double angle)
{
    Script(script::initPyrel, self, other, Get(self, v::x), Get(self, v::y), colour, angle, 1, 0,
           Get(self, v::seeking));
}

// Nothing when instance names no live pyrel (noone, or already gone).
void DestroyPartner(CInstance* self, CInstance* other)
{
    With(self, other, Get(self, v::instance), [](CInstance* s, CInstance* o) { Call(fn::instance_destroy, s, o); });
}

// The bar's charge, the dust and self's end. The charge reads self's combo,
// which the fan's initPyrel calls have just set to 1: (1 + 1) x k.
void Finish(CInstance* self, CInstance* other, double k, int dust)
{
    if (Call(fn::instance_exists, self, other, object::obj_Laserbar).True()) {
        const Val gain = (Get(self, v::combo) + 1) * k;
        SetOn(self, other, object::obj_Laserbar, v::charge,
              GetOn(self, other, object::obj_Laserbar, v::charge) + gain);
    }
    Script(script::createDust, self, other, dust);
    Call(fn::instance_destroy, self, other);
}

template <size_t N>
void Merge(CInstance* self, CInstance* other, int32_t colour, const double (&angles)[N], double k, int dust)
{
    DestroyPartner(self, other);
    for (double angle : angles) FanMember(self, other, colour, angle);
    Finish(self, other, k, dust);
}

}  // namespace

RValue* ksl_Script_White_into_Green(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_White_into_Green");
    Merge(self, other, object::obj_Pyrel_White, {18.75, 0, 341.25}, 3, 1);
    return result;
}

RValue* ksl_Script_White_into_Yellow(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_White_into_Yellow");
    Merge(self, other, object::obj_Pyrel_Green, {90, 270, 0, 180}, 3, 1);
    return result;
}

// Four flying Yellows and, between the second and third, one that stands
// for 300 steps (made directly, so initPyrel's count is kept by hand).
RValue* ksl_Script_White_into_Red(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_White_into_Red");
    DestroyPartner(self, other);
    FanMember(self, other, object::obj_Pyrel_Yellow, 135);
    FanMember(self, other, object::obj_Pyrel_Yellow, 45);
    const Val still =
        Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, object::obj_Pyrel_Yellow);
    Set(self, v::bullet3, still);
    With(self, other, still, [](CInstance* s, CInstance* o) {
        Call(fn::move_towards_point, s, o, Get(s, v::x), Get(s, v::y), 0);
        Set(s, v::alarm, 300, 1);
        Set(s, v::bulletAngle, 0);
        Set(s, v::cp, 0);
    });
    SetOn(self, other, Get(self, v::bullet3), v::combo, Get(self, v::combo) + 1);
    CountIn(self, other, object::con_SurvivalStats, v::pyrelsCreated);
    FanMember(self, other, object::obj_Pyrel_Yellow, 225);
    FanMember(self, other, object::obj_Pyrel_Yellow, 315);
    Finish(self, other, 3, 2);
    return result;
}

RValue* ksl_Script_Green_into_Yellow(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Green_into_Yellow");
    Merge(self, other, object::obj_Pyrel_White, {142.5, 161.25, 180, 198.75, 217.5}, 5, 2);
    return result;
}

RValue* ksl_Script_Green_into_Red(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Green_into_Red");
    Merge(self, other, object::obj_Pyrel_Green, {120, 90, 60, 240, 270, 300}, 5, 3);
    return result;
}

RValue* ksl_Script_Yellow_into_Red(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Yellow_into_Red");
    Merge(self, other, object::obj_Pyrel_White, {37.5, 25, 12.5, 0, 347.5, 335, 322.5}, 7, 3);
    return result;
}
