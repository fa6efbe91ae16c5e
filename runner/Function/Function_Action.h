// The action library: the action_* built-ins that stand for the ready-made
// actions of the drag-and-drop editor, registered as the "Action.." family.
// Each is a thin layer over the ordinary built-ins (motion, instances,
// rooms, time lines, scores, drawing, particles, sound, resources) that adds
// the relative flag (g_ActionRelative, Variable/Variable_Runner.h; argument_relative
// reads it) and a few fixed tables: colour codes, direction cells and the
// slots of one private particle system.
//
// Relative: with the flag set the calling instance's x is added to every x
// argument and its y to every y argument, or the current value to the new
// one, as each action says. Actions that call another family's built-in
// find it by name in the registry; one whose family is not registered does
// nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

// Number of type and emitter slots of the action particle system.
constexpr int kActionParticleSlots = 16;

// The action particle system (-1: none) and its slots: type indexes and
// emitter indexes of that system. Registration sets the system to -1 and
// every slot to 0; action_partsyst_create sets every slot to -1. Slot ids
// outside 0..15 address no slot: the actions given one do nothing.
struct ActionParticleState {
    int32_t system = -1;
    int32_t types[kActionParticleSlots] = {};
    int32_t emitters[kActionParticleSlots] = {};
};
const ActionParticleState& Action_ParticleState();

// Registers the 136 names in their order and resets the particle state.
void InitActionFunctions();
