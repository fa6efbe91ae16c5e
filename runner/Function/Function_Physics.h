// The physics built-ins (physics_*), thin bindings over the physics world of
// runner/Physics: each reads its arguments, checks that what it needs exists
// (a room, the room's world, a body on the calling instance, a fixture or
// joint id), reports what is missing as a runtime error (not fatal) and calls
// the world. Sizes and points are room pixels, converted with the current
// world's scale.
//
// Four particle-group built-ins are registered with one argument more than
// they read (physics_particle_group_circle, _box, _polygon, _add_point).
//
// Main thread only.
#pragma once

#include "Code/Code_Function.h"

struct PhysicsBuiltinRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
    int flag;
};

// Registers the 98 built-ins in their order.
void Function_Physics_Init();

// The particle rows, registered after the others (Function_PhysicsParticle.cpp).
const PhysicsBuiltinRow* PhysicsParticle_Builtins(int* count);

// Report texts shared by both files.
inline constexpr const char kPhysicsNoWorld[] = "The current room does not have a physics world representation";
inline constexpr const char kPhysicsNoWorldParticle[] = "() The current room does not have a physics world representation";
