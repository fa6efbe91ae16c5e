// The puzzle targets: the still one, the one that travels up and down its
// column and the one that circles its placed point. A pyrel that touches a
// target takes its Power off the target's hp and is consumed; at hp 0 the
// target goes up in a puff of smoke. The moving kinds take a second pyrel
// of the same step too, and fall to it whatever their hp.
#include "Puzzle/Puzzle_PiecesSupport.h"

using namespace puzzle::pieces;
namespace obj = assets::object;
namespace spr = assets::sprite;

namespace {

// One full turn of a circling target's angle, as the game writes it.
constexpr double kFullTurn = 6.28318530717959;

// The pyrel touching the target now (noone when none).
Val PyrelMet(CInstance* self, CInstance* other)
{
    const Val hit = Call(fn::place_meeting, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Pyrel);
    Set(self, v::bulletCollision, hit);
    return hit.True() ? Call(fn::instance_place, self, other, Get(self, v::x), Get(self, v::y), obj::obj_Pyrel)
                      : Val(kNoone);
}

// A moving target's second test of the step: a further pyrel (the first is
// gone) is consumed and takes the target with it.
void SecondHit(CInstance* self, CInstance* other)
{
    const Val pyrel = PyrelMet(self, other);
    if (!Get(self, v::bulletCollision).True()) return;
    DestroyInstance(self, other, pyrel);
    Call(fn::instance_destroy, self, other);
}

}  // namespace

void ksl_Object_obj_Target_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Create_0");
    Set(self, v::targetSpeed, 0);
    Set(self, v::active, 1);

    Set(self, v::partSmoke_sys, KeptSystem(self, other, v::puzzle_partSmoke_sys));
    const Val smoke = KeptType(self, other, v::puzzle_partSmoke);
    Set(self, v::partSmoke, smoke);
    Call(fn::part_type_sprite, self, other, smoke, spr::par_Smoke, 0, 0, 1);
    Call(fn::part_type_size, self, other, smoke, 0.5, 0.5, 0.025, 0);
    Call(fn::part_type_color2, self, other, smoke, 8421504, 0);
    Call(fn::part_type_alpha2, self, other, smoke, 0.25, 0.5);
    Call(fn::part_type_speed, self, other, smoke, 1, 2, 0, 0);
    Call(fn::part_type_direction, self, other, smoke, 85, 95, 0, 5);
    Call(fn::part_type_blend, self, other, smoke, 1);
    Call(fn::part_type_life, self, other, smoke, 30, 40);

    Set(self, v::hp, 1);
}

// The hit test: one pyrel a step, then the target's own end at hp 0 (also
// after the laser lowered it).
void ksl_Object_obj_Target_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Step_0");
    const Val pyrel = PyrelMet(self, other);
    if (Get(self, v::bulletCollision).True()) {
        Set(self, v::hp, Get(self, v::hp) - GetOn(self, other, pyrel, v::Power));
        DestroyInstance(self, other, pyrel);
    }
    if (Get(self, v::hp) <= Val(0)) Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Target_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Destroy_0");
    Call(fn::part_particles_create, self, other, Get(self, v::partSmoke_sys), Get(self, v::x), Get(self, v::y),
         Get(self, v::partSmoke), 1);
}

void ksl_Object_obj_Target_Moving_Vertical_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Moving_Vertical_Create_0");
    Call(fn::event_inherited, self, other);
    Set(self, v::targetSpeed, 2);
    Set(self, v::moving, 1);
    Set(self, v::timer, 0);
    Set(self, v::distance, 100);
    Set(self, v::targetDistance, 100);
    Set(self, v::active, 1);
}

// Legs of `distance` steps, then of `targetDistance`; the turn step moves
// already the new way.
void ksl_Object_obj_Target_Moving_Vertical_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Moving_Vertical_Step_0");
    Call(fn::event_inherited, self, other);
    SecondHit(self, other);
    if (Get(self, v::moving).True()) {
        Add(self, v::timer, 1);
        if (Get(self, v::timer) >= Get(self, v::distance)) {
            Set(self, v::targetSpeed, Val(0) - Get(self, v::targetSpeed));
            Set(self, v::distance, Get(self, v::targetDistance));
            Set(self, v::timer, 0);
        }
    }
    Add(self, v::y, Get(self, v::targetSpeed));
}

void ksl_Object_obj_Target_Moving_Circular_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Moving_Circular_Create_0");
    Call(fn::event_inherited, self, other);
    Set(self, v::targetSpeed, 0.0349065850398866);
    Set(self, v::radius, 100);
    Set(self, v::theta, 0);
    Set(self, v::xOrigin, Get(self, v::x));
    Set(self, v::yOrigin, Get(self, v::y));
    Set(self, v::active, 1);
}

// Clockwise on screen about the placed point; the step that finds a full
// turn resets the angle without advancing it.
void ksl_Object_obj_Target_Moving_Circular_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Target_Moving_Circular_Step_0");
    Call(fn::event_inherited, self, other);
    SecondHit(self, other);
    if (Get(self, v::theta) < Val(kFullTurn))
        Add(self, v::theta, Get(self, v::targetSpeed));
    else
        Set(self, v::theta, 0);
    const Val theta = Get(self, v::theta), radius = Get(self, v::radius);
    Set(self, v::x, Get(self, v::xOrigin) + radius * Call(fn::cos, self, other, theta));
    Set(self, v::y, Get(self, v::yOrigin) + radius * Call(fn::sin, self, other, theta));
}
