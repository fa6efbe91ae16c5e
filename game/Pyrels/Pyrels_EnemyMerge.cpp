// The enemy merge rules: a higher-colour enemy pyrel caught by a faster,
// lower-colour one bursts, with its partner, into a fixed fan of lower
// enemy colours. Each rule runs with the merging pyrel as self and its
// partner's id in `instance`. Unlike the player's merges the fan is made
// directly at depth -50: nothing counts it, no charge, no dust.
#include "Pyrels/Pyrels_CombosNames.h"

using namespace pyrels::combos;

namespace {

namespace obj = assets::object;

const GameVariable* const kBullets[] = {&v::bullet1, &v::bullet2, &v::bullet3, &v::bullet4,
                                        &v::bullet5, &v::bullet6, &v::bullet7};

// Fan member n (0-based) of object at self's position, flying at the given
// direction at its own speed, one generation above self. The id goes into
// self's bullet<n+1>.
Val Member(CInstance* self, CInstance* other, int n, int32_t object, double direction)
{
    Val made = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -50, object);
    Set(self, *kBullets[n], made);
    for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();) {
        Set(self, v::bulletAngle, direction);
        Call(fn::motion_set, self, other, Get(self, v::bulletAngle), Get(self, v::bulletSpeed));
    }
    SetOn(self, other, made, v::combo, Get(self, v::combo) + 1);
    return made;
}

// The stationary member of Gray_into_Purple: it stands where the merge
// happened for 300 steps and can merge with pyrels that reach it.
Val StandingMember(CInstance* self, CInstance* other, int n, int32_t object)
{
    Val made = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -50, object);
    Set(self, *kBullets[n], made);
    for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();) {
        Call(fn::move_towards_point, self, other, Get(self, v::x), Get(self, v::y), 0);
        Set(self, v::alarm, 300, 1);
        Set(self, v::bulletAngle, 0);
    }
    SetOn(self, other, made, v::combo, Get(self, v::combo) + 1);
    return made;
}

// instance_destroy inside a `with` over the partner: nothing when it names
// no live instance.
void DestroyPartner(CInstance* self, CInstance* other)
{
    for (KslWith with(self, other, Ksl_Target(Get(self, v::instance).get())); with.Next();)
        Call(fn::instance_destroy, self, other);
}

// A whole fan, its members in creation order.
template <size_t N>
void Fan(CInstance* self, CInstance* other, int32_t object, const double (&directions)[N])
{
    for (size_t n = 0; n < N; ++n) Member(self, other, static_cast<int>(n), object, directions[n]);
}

}  // namespace

// The Orange's two images and the Gray's one reappear as the three Grays:
// their sub-images and the Orange's spin carry over.
RValue* ksl_Script_Gray_into_Orange(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Gray_into_Orange");
    const Val looks[] = {Get(self, v::color), Get(self, v::color2),
                         GetOn(self, other, Get(self, v::instance), v::color)};
    const double directions[] = {161.25, 180, 198.75};
    for (int n = 0; n < 3; ++n) {
        Val made = Member(self, other, n, obj::obj_Pyrel_Gray, directions[n]);
        SetOn(self, other, made, v::color, looks[n]);
        SetOn(self, other, made, v::rot, Get(self, v::rot));
    }
    DestroyPartner(self, other);
    Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_Gray_into_Blue(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Gray_into_Blue");
    DestroyPartner(self, other);
    Fan(self, other, obj::obj_Pyrel_Orange, {90, 270, 0, 180});
    Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_Orange_into_Blue(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Orange_into_Blue");
    DestroyPartner(self, other);
    Fan(self, other, obj::obj_Pyrel_Gray, {37.5, 18.75, 0, 341.25, 322.5});
    Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_Gray_into_Purple(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Gray_into_Purple");
    DestroyPartner(self, other);
    Member(self, other, 0, obj::obj_Pyrel_Blue, 135);
    Member(self, other, 1, obj::obj_Pyrel_Blue, 45);
    StandingMember(self, other, 2, obj::obj_Pyrel_Blue);
    Member(self, other, 3, obj::obj_Pyrel_Blue, 225);
    Member(self, other, 4, obj::obj_Pyrel_Blue, 315);
    Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_Orange_into_Purple(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Orange_into_Purple");
    DestroyPartner(self, other);
    Fan(self, other, obj::obj_Pyrel_Orange, {120, 90, 60, 240, 270, 300});
    Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_Blue_into_Purple(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Blue_into_Purple");
    DestroyPartner(self, other);
    Fan(self, other, obj::obj_Pyrel_Gray, {142.5, 155, 167.5, 180, 192.5, 205, 217.5});
    Call(fn::instance_destroy, self, other);
    return result;
}
