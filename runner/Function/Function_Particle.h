// The particle built-ins: part_type_*, part_system_* and part_particles_*,
// part_emitter_* and effect_*, thin bindings over the particle module
// (Particle/Particle_Main.h), registered as one family in that order.
//
// Integers are read with KQGI32, reals with KQGF and flags with KQGB; a
// layer argument is a layer name (a string) or a layer id. Built-ins that
// give a result give a real; the others leave the result untouched. The
// three layer built-ins (part_system_create_layer, part_system_get_layer,
// part_system_layer) exist only in layer mode.
//
// Main thread only.
#pragma once

// Registers the family (the layer built-ins only in layer mode, which the
// archive header has fixed by the time the families register).
void InitParticleFunctions();
