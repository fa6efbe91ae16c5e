// The explosion a destroyed enemy or turret leaves: a particle system of its
// own with four additive particle types, a volley at its creation and three
// more at steps 8, 16 and 24 around a jittered point, gone after step 121
// with every particle still alive. Its Destroy frees the four types too, so
// explosions leave nothing behind however many there are.
//
// A room that ends under an explosion (a run quit, the ship lost) would
// run no Destroy, and the system and types would stay for the rest of the
// game. So an explosion is persistent: carried into another room it
// destroys itself in its first step there (its particles go with the room
// they were made in); carried into the same room again (a restart) it
// ends at its own time.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace {

constexpr int kEllipse = 1;   // ps_shape_ellipse
constexpr int kGaussian = 1;  // ps_distr_gaussian

struct Volley {
    const GameVariable* type;
    int first, later;  // particles at creation, at each later volley
};
// In the order the bursts are made.
const Volley kVolleys[] = {
    {&v::explosion_particle_part, 50, 30},
    {&v::explosion_particle_part2, 25, 15},
    {&v::smoke_particle_part, 15, 7},
    {&v::explosion_center_part, 5, 2},
};

void Burst(CInstance* self, CInstance* other, bool first)
{
    for (const Volley& volley : kVolleys)
        Call(fn::part_emitter_burst, self, other, Get(self, v::system), Get(self, v::emitter),
             Get(self, *volley.type), first ? volley.first : volley.later);
}

}  // namespace

// One additive, fading, slowing, curling sprite particle type.
RValue* ksl_Script_CreateExplosion(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_CreateExplosion");
    auto a = [&](int i) { return Arg(argc, args, i); };
    const Val type = Call(fn::part_type_create, self, other);
    Call(fn::part_type_alpha2, self, other, type, 0.75, 0);
    Call(fn::part_type_sprite, self, other, type, a(0), 0, 1, 0);
    Call(fn::part_type_blend, self, other, type, a(1));
    Call(fn::part_type_size, self, other, type, a(4), a(5), a(6), 0);
    Call(fn::part_type_life, self, other, type, a(2), a(3));
    Call(fn::part_type_orientation, self, other, type, 0, 360, 0, 0, 0);
    Call(fn::part_type_speed, self, other, type, a(7), a(8), -0.02, 0);
    Call(fn::part_type_direction, self, other, type, 0, 359, -1, 2);
    return Return(result, type);
}

void ksl_Object_obj_explosion_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_explosion_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::persistent, true);
    Set(self, v::explosionRoom, Get(self, v::room));
    Set(self, v::system, Call(fn::part_system_create, self, other));
    Set(self, v::emitter, Call(fn::part_emitter_create, self, other, Get(self, v::system)));
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::part_emitter_region, self, other, Get(self, v::system), Get(self, v::emitter), x - Val(10), x + Val(10),
         y - Val(10), y + Val(10), kEllipse, kGaussian);
    Set(self, v::explosion_particle_part,
        Script(script::CreateExplosion, self, other, spr::par_explosion1, 1, 10, 120, 0.5, 1, -0.01, 2, 2.95));
    Set(self, v::explosion_particle_part2,
        Script(script::CreateExplosion, self, other, spr::par_explosion1, 1, 10, 120, 0.5, 1, -0.01, 1, 2));
    Set(self, v::explosion_center_part,
        Script(script::CreateExplosion, self, other, spr::par_explosion2, 1, 10, 30, 0.6, 0.8, -0.001, 0.1, 0.45));
    Set(self, v::smoke_particle_part,
        Script(script::CreateExplosion, self, other, spr::par_explosion3, 1, 60, 180, 0.5, 1, -0.02, 0.75, 1.25));
    Burst(self, other, true);
}

// Each later volley reseeds the generator first (randomize); the four edge
// draws are independent, so the left edge may lie right of the right one.
void ksl_Object_obj_explosion_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_explosion_Step_0");
    if (!Get(self, v::room).Is(Get(self, v::explosionRoom).Num())) {
        Call(fn::instance_destroy, self, other);
        return;
    }
    Add(self, v::timer, 1);
    const Val timer = Get(self, v::timer);
    if (MultipleOf(timer, 8) && timer < Val(32)) {
        Call(fn::randomize, self, other);
        const Val x = Get(self, v::x), y = Get(self, v::y);
        auto jitter = [&](const Val& at) { return at + Call(fn::irandom_range, self, other, -25, 25); };
        const Val left = jitter(x), right = jitter(x), top = jitter(y), bottom = jitter(y);
        Call(fn::part_emitter_region, self, other, Get(self, v::system), Get(self, v::emitter), left, right, top,
             bottom, kEllipse, kGaussian);
        Burst(self, other, false);
    }
    if (timer > Val(120)) Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_explosion_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_explosion_Destroy_0");
    Call(fn::part_system_destroy, self, other, Get(self, v::system));
    for (const Volley& volley : kVolleys) Call(fn::part_type_destroy, self, other, Get(self, *volley.type));
}
