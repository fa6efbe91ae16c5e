// Helpers the ship's units share beyond Link/Game_Unit.h: instance tests,
// writes through an object that must do nothing when it has no instance,
// `with` destruction, text comparison and the reusable ids kept in globals.
#pragma once

#include "Link/Game_Sound.h"
#include "Ship/Ship_Names.h"

namespace ship {

// instance_exists(target) as game code tests it.
inline bool Exists(CInstance* self, CInstance* other, const Val& target)
{
    return Call(fn::instance_exists, self, other, target).True();
}

// `object.var = value` where the game writes to an object that may have no
// instance (the health bar in a room without one): the runner's write
// through an object with no instance is an error, the game's intent a no-op.
inline void SetOnAny(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                     const Val& value, int32_t index = ARRAY_INDEX_NONE)
{
    if (Exists(self, other, target)) SetOn(self, other, target, var, value, index);
}

// `with (target) instance_destroy();`
inline void DestroyAll(CInstance* self, CInstance* other, const Val& target)
{
    for (KslWith with(self, other, Ksl_Target(target.get())); with.Next();) Call(fn::instance_destroy, self, other);
}

// `value == "text"` as compiled code compares: only a string of the same
// bytes is equal.
inline bool IsText(const Val& value, const char* text)
{
    return value.get()->Kind() == VALUE_STRING && Same(value, Val(text));
}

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
