// How enemies move and fire, one call per step from each kind's Step with
// the enemy as self. Movement weaves vertically, re-aimed at the ship's
// height every interval + 1 steps, between margins of 40 px, and drifts left
// by `hSpeed`; KamikazeMovement flies left at `enemySpeed`, stepping toward
// the ship's height while still right of it. The patterns: an aimed shot,
// rings and straight bursts of enemy pyrels with rests between volleys.
// With no ship in the room the re-aims, the kamikaze's vertical steps and
// the aimed shot are skipped: the ship's position has no value then.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;

namespace {

// The first ship instance, noone when there is none.
Val Ship(CInstance* self, CInstance* other) { return Call(fn::instance_find, self, other, obj::obj_Daz, 0); }
bool IsInstance(const Val& id) { return id.IsNumber() && id.Num() >= 100000; }

// A pyrel of the object at self's place on depth 0, flying at `direction`
// at its own speed.
void Fire(CInstance* self, CInstance* other, const Val& pyrel, const Val& direction)
{
    const Val made = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, pyrel);
    for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();) {
        Set(self, v::bulletAngle, direction);
        Call(fn::motion_set, self, other, Get(self, v::bulletAngle), Get(self, v::bulletSpeed));
    }
}

// Counts a firing step or a rest step; after the volley's last firing
// (timer past firings x period) the rest begins with timer 1, and ends once
// the rest count passes `rest`.
bool BurstTick(CInstance* self, const Val& period)
{
    if (Get(self, v::onCooldown).True())
        Add(self, v::cooldownTimer, 1);
    else
        Add(self, v::timer, 1);
    return MultipleOf(Get(self, v::timer), period);
}
void BurstEnd(CInstance* self, const Val& firings, const Val& period, const Val& rest)
{
    if (Get(self, v::timer) > firings * period) {
        Set(self, v::onCooldown, 1);
        Set(self, v::timer, 1);
    }
    if (Get(self, v::cooldownTimer) > rest) {
        Set(self, v::onCooldown, 0);
        Set(self, v::cooldownTimer, 0);
    }
}

}  // namespace

// A re-aim keeps the sign of the speed passed when the ship is lower and
// negates it otherwise; the kinds pass their own `enemySpeed`. Without a
// ship the re-aim step keeps the speed.
RValue* ksl_Script_Movement(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_Movement");
    const Val interval = Arg(argc, args, 0), speed = Arg(argc, args, 1);
    Add(self, v::updateTimer, 1);
    if (Get(self, v::updateTimer) > interval) {
        const Val ship = Ship(self, other);
        if (IsInstance(ship)) {
            const bool lower = GetOn(self, other, ship, v::y) > Get(self, v::y);
            Set(self, v::enemySpeed, lower ? speed : Val(0) - speed);
        }
        Set(self, v::updateTimer, 0);
    } else {
        Set(self, v::y, Get(self, v::y) + Get(self, v::enemySpeed));
    }
    const Val bottom = Get(self, v::room_height) - Val(40);
    if (Get(self, v::y) > bottom) {
        Set(self, v::y, bottom);
        Set(self, v::enemySpeed, Val(0) - Get(self, v::enemySpeed));
    }
    if (Get(self, v::y) < Val(40)) {
        Set(self, v::y, 40);
        Set(self, v::enemySpeed, Val(0) - Get(self, v::enemySpeed));
    }
    Set(self, v::x, Get(self, v::x) - Get(self, v::hSpeed));
    return result;
}

RValue* ksl_Script_KamikazeMovement(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_KamikazeMovement");
    const Val interval = Arg(argc, args, 0), step = Arg(argc, args, 1);
    const Val ship = Ship(self, other);
    Add(self, v::updateTimer, 1);
    if (IsInstance(ship) && Get(self, v::x) > GetOn(self, other, ship, v::x) &&
        Get(self, v::updateTimer) > interval) {
        if (GetOn(self, other, ship, v::y) > Get(self, v::y))
            Set(self, v::y, Get(self, v::y) + step);
        else
            Set(self, v::y, Get(self, v::y) - step);
        Set(self, v::updateTimer, 0);
    }
    Set(self, v::x, Get(self, v::x) - Get(self, v::enemySpeed));
    const Val bottom = Get(self, v::room_height) - Val(20);
    if (Get(self, v::y) > bottom) Set(self, v::y, bottom);
    if (Get(self, v::y) < Val(20)) Set(self, v::y, 20);
    if (Get(self, v::x) < Val(-150)) Call(fn::instance_destroy, self, other);
    return result;
}

RValue* ksl_Script_InitStraightLineBurst(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_InitStraightLineBurst");
    Set(self, v::timer, 0);
    Set(self, v::cooldownTimer, 0);
    Set(self, v::onCooldown, 0);
    return result;
}

// The counter wraps from above 500 to 1 after the test, so a shot may fall
// on 501 and the period repeats within a 500-step cycle (180: 180, 360,
// 680, 860 ...); a period above 501 never fires.
RValue* ksl_Script_ShootAtPlayer(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_ShootAtPlayer");
    const Val pyrel = Arg(argc, args, 0), period = Arg(argc, args, 1);
    const Val ship = Ship(self, other);
    Add(self, v::timer, 1);
    if (MultipleOf(Get(self, v::timer), period) && IsInstance(ship)) {
        const Val sx = GetOn(self, other, ship, v::x), sy = GetOn(self, other, ship, v::y);
        const Val direction = Call(fn::point_direction, self, other, Get(self, v::x), Get(self, v::y), sx, sy);
        Fire(self, other, pyrel, direction);
    }
    if (Get(self, v::timer) > Val(500)) Set(self, v::timer, 1);
    return result;
}

// Rings of `count` pyrels round(360 / count) degrees apart, `rings` per
// volley, `period` steps apart; with the random flag each pyrel turns by its
// own draw within one spacing.
RValue* ksl_Script_CircularBurst(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_CircularBurst");
    const Val pyrel = Arg(argc, args, 0), count = Arg(argc, args, 1), rings = Arg(argc, args, 2);
    const Val period = Arg(argc, args, 3), rest = Arg(argc, args, 4);
    const bool randomRotation = Arg(argc, args, 5).True();
    if (BurstTick(self, period)) {
        const Val spacing = Call(fn::round, self, other, Val(360) / count);
        for (Val i = 0; i < count; i = i + Val(1)) {
            const Val offset = randomRotation ? Call(fn::irandom_range, self, other, 0, spacing - Val(1)) : Val(0);
            Fire(self, other, pyrel, i * spacing + offset);
        }
    }
    BurstEnd(self, rings, period, rest);
    return result;
}

// `shots` pyrels to the left, `period` steps apart, then the rest. The fifth
// argument is not read.
RValue* ksl_Script_StraightLineBurst(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_StraightLineBurst");
    const Val pyrel = Arg(argc, args, 0), shots = Arg(argc, args, 1), period = Arg(argc, args, 2);
    const Val rest = Arg(argc, args, 3);
    if (BurstTick(self, period)) Fire(self, other, pyrel, 180);
    BurstEnd(self, shots, period, rest);
    return result;
}
