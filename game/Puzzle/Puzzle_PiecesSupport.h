// Helpers the pieces' units share: the particle system and type kept in a
// global, so that every target (every coil) of every room and retry takes
// the same one instead of leaving a new one behind each time.
#pragma once

#include "Puzzle/Puzzle_PiecesNames.h"

namespace puzzle::pieces {

// The particle system kept in the global; made and kept when the global
// names no live system.
inline Val KeptSystem(CInstance* self, CInstance* other, const GameVariable& global)
{
    const Val held = Global(global);
    if (held.IsNumber() && held.Num() >= 0 && Call(fn::part_system_exists, self, other, held).True()) return held;
    const Val made = Call(fn::part_system_create, self, other);
    SetGlobal(global, made);
    return made;
}

// The particle type kept in the global; made and kept when there is none.
inline Val KeptType(CInstance* self, CInstance* other, const GameVariable& global)
{
    const Val held = Global(global);
    if (held.IsNumber() && held.Num() >= 0 && Call(fn::part_type_exists, self, other, held).True()) return held;
    const Val made = Call(fn::part_type_create, self, other);
    SetGlobal(global, made);
    return made;
}

// `instance_destroy(target)`: the instance's Destroy event runs.
inline void DestroyInstance(CInstance* self, CInstance* other, const Val& target)
{
    Call(fn::instance_destroy, self, other, target);
}

}  // namespace puzzle::pieces
