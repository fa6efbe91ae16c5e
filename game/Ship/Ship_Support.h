// Helpers the ship's units share beyond Link/Game_Unit.h and
// Link/Game_Common.h: the reusable ids kept in globals.
#pragma once

#include "Link/Game_Common.h"
#include "Link/Game_Sound.h"
#include "Ship/Ship_Names.h"

namespace ship {

// A resource id held in a global by an earlier ship or beam, when it still
// names a live resource of its kind (exists answers for the id); else -1.
template <class Test>
inline double Reusable(const GameVariable& global, Test exists)
{
    const Val held = Global(global);
    if (!held.IsNumber() || held.Num() < 0) return -1;
    return exists(held) ? held.Num() : -1;
}

// The particle system kept in the global, made (and kept) when there is none.
inline Val KeptSystem(CInstance* self, CInstance* other, const GameVariable& global)
{
    double id = Reusable(global, [&](const Val& v) { return Call(fn::part_system_exists, self, other, v).True(); });
    if (id < 0) {
        id = Call(fn::part_system_create, self, other).Num();
        SetGlobal(global, id);
    }
    return id;
}

// The particle type kept in the global, made when there is none.
inline Val KeptType(CInstance* self, CInstance* other, const GameVariable& global)
{
    double id = Reusable(global, [&](const Val& v) { return Call(fn::part_type_exists, self, other, v).True(); });
    if (id < 0) {
        id = Call(fn::part_type_create, self, other).Num();
        SetGlobal(global, id);
    }
    return id;
}

// The emitter of the system kept in the global, made when there is none.
inline Val KeptEmitter(CInstance* self, CInstance* other, const Val& system, const GameVariable& global)
{
    double id = Reusable(global, [&](const Val& v) {
        return Call(fn::part_emitter_exists, self, other, system, v).True();
    });
    if (id < 0) {
        id = Call(fn::part_emitter_create, self, other, system).Num();
        SetGlobal(global, id);
    }
    return id;
}

}  // namespace ship
