// The ship's particle systems: the muzzle light that every shot recolours
// and bursts, and the fire set that nothing bursts. Both are made once and
// kept in globals: systems outlive their room, so a system per ship would
// pile up (still stepped and drawn) with every room entry. A later ship
// takes the kept ones with the same settings.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace spr = assets::sprite;

// Stores the ids of the system, three types and emitter in the calling instance's own variables,
// and the script itself returns an empty Val. Every setter runs on each call, even for reused ids,
// so a kept type ends up with exactly these values.
RValue* ksl_Script_CreateExplosionParticles(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_CreateExplosionParticles");
    const Val system = KeptSystem(self, other, v::ship_partFire_sys);
    Set(self, v::partFire_sys, system);

    const Val fire = KeptType(self, other, v::ship_partFire);
    Set(self, v::partFire, fire);
    // The last three arguments are animate, stretch and random: each particle keeps one randomly
    // picked frame for its whole life.
    Call(fn::part_type_sprite, self, other, fire, spr::par_Fire, 0, 0, 1);
    Call(fn::part_type_size, self, other, fire, 1, 2, 0, 0);
    // Colours are packed blue-green-red, so 255 is pure red and 4235519 (64 * 65536 + 160 * 256 +
    // 255) is orange.
    Call(fn::part_type_color3, self, other, fire, 255, 255, 4235519);
    Call(fn::part_type_alpha3, self, other, fire, 2, 1, 0);
    Call(fn::part_type_speed, self, other, fire, 2, 4, 0, 0);
    Call(fn::part_type_direction, self, other, fire, 0, 359, 0, 5);
    Call(fn::part_type_blend, self, other, fire, 1);
    Call(fn::part_type_life, self, other, fire, 20, 30);

    const Val cinder = KeptType(self, other, v::ship_partCinder);
    Set(self, v::partCinder, cinder);
    Call(fn::part_type_shape, self, other, cinder, 8);
    Call(fn::part_type_size, self, other, cinder, 0.1, 0.1, 0, 0);
    Call(fn::part_type_color2, self, other, cinder, 4235519, 255);
    Call(fn::part_type_alpha2, self, other, cinder, 0.5, 1);
    Call(fn::part_type_speed, self, other, cinder, 1, 2, 0, 0);
    Call(fn::part_type_direction, self, other, cinder, 0, 359, 0, 0);
    Call(fn::part_type_blend, self, other, cinder, 1);
    // Direction 270 is down. A cinder launched straight up at 2 px a step loses 0.02 each step, so
    // it turns after 100 steps if it lives that long.
    Call(fn::part_type_gravity, self, other, cinder, 0.02, 270);
    Call(fn::part_type_life, self, other, cinder, 5, 150);

    const Val smoke = KeptType(self, other, v::ship_partSmoke);
    Set(self, v::partSmoke, smoke);
    Call(fn::part_type_sprite, self, other, smoke, spr::par_Smoke, 0, 0, 1);
    Call(fn::part_type_size, self, other, smoke, 1, 3, 0, 0);
    Call(fn::part_type_color2, self, other, smoke, 8421504, 0);
    Call(fn::part_type_alpha2, self, other, smoke, 0.25, 0.5);
    Call(fn::part_type_speed, self, other, smoke, 1, 2, 0, 0);
    // A narrow cone around 90, straight up; at 1 to 2 px a step for 100 to 120 steps, smoke climbs
    // roughly 100 to 240 px.
    Call(fn::part_type_direction, self, other, smoke, 85, 95, 0, 5);
    Call(fn::part_type_blend, self, other, smoke, 1);
    Call(fn::part_type_life, self, other, smoke, 100, 120);

    // An emitter belongs to its system, so the system has to be settled first; the held id is
    // checked against that same system.
    const Val emitter = KeptEmitter(self, other, system, v::ship_partFire_emit);
    Set(self, v::partFire_emit, emitter);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    // The region is fixed at the caller's position now and does not follow it: x = 300 gives 200
    // to 400. A reused emitter needs this to leave its previous place.
    Call(fn::part_emitter_region, self, other, system, emitter, x - Val(100), x + Val(100), y - Val(20), y + Val(20), 1, 0);
    return Return(result, Val());
}

RValue* ksl_Script_PyrelParticles(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_PyrelParticles");
    const Val system = KeptSystem(self, other, v::ship_partLight_sys);
    Set(self, v::partLight_sys, system);

    const Val light = KeptType(self, other, v::ship_partLight);
    Set(self, v::partLight, light);
    Call(fn::part_type_shape, self, other, light, 8);
    // Grows by 0.2 a step from almost nothing: after the longest life of 8 steps it is about 0.025
    // + 1.6 = 1.625, before the wiggle.
    Call(fn::part_type_size, self, other, light, 0.025, 0.025, 0.2, 0.5);
    Call(fn::part_type_scale, self, other, light, 0.2, 0.1);
    // Puts a kept type back to its starting colour, whatever it was last recoloured to.
    Call(fn::part_type_color1, self, other, light, 255);
    Call(fn::part_type_alpha3, self, other, light, 0.67, 0.39, 0.04);
    Call(fn::part_type_speed, self, other, light, 1, 2, 0, 0);
    Call(fn::part_type_direction, self, other, light, 0, 359, 0, 0);
    Call(fn::part_type_gravity, self, other, light, 0, 270);
    // The closing 1 makes the angle relative to the particle's direction of travel.
    Call(fn::part_type_orientation, self, other, light, 0, 359, -0.6, 5, 1);
    Call(fn::part_type_blend, self, other, light, 1);
    Call(fn::part_type_life, self, other, light, 1, 8);

    const Val emitter = KeptEmitter(self, other, system, v::ship_partLight_emit);
    Set(self, v::partLight_emit, emitter);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::part_emitter_region, self, other, system, emitter, x - Val(1), x + Val(1), y - Val(0.5), y + Val(0.5), 1, 0);
    return Return(result, Val());
}
