// Helpers the units of several folders share beyond Game_Unit.h: the
// instance test, writes through an object that may have no instance,
// `with` destruction and the text comparison of compiled code.
#pragma once

#include "Link/Game_Unit.h"

namespace game_common {
namespace fn {
GAME_BUILTIN(instance_exists)
GAME_BUILTIN(instance_destroy)
}  // namespace fn
}  // namespace game_common

// instance_exists(target) as game code tests it.
inline bool Exists(CInstance* self, CInstance* other, const Val& target)
{
    return Call(game_common::fn::instance_exists, self, other, target).True();
}

// `object.var = value` where the game writes to an object that may have no
// instance (the health bar or the power-up controller in a room without
// one): the runner's write through an object with no instance is an error,
// the game's intent a no-op.
template <class I = game_var::NoIndex>
inline void SetOnAny(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                     const Val& value, const I& index = game_var::NoIndex::Mark)
{
    if (Exists(self, other, target)) SetOn(self, other, target, var, value, index);
}

// `object.var` where the object may have no instance (the ship after its
// death, the health bar in a room without one): fallback then, where the
// plain read would give undefined for the next operator to fail on.
inline Val GetOnAny(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                    const Val& fallback)
{
    return Exists(self, other, target) ? GetOn(self, other, target, var) : fallback;
}

// `with (target) instance_destroy();`
inline void DestroyAll(CInstance* self, CInstance* other, const Val& target)
{
    for (KslWith with(self, other, Ksl_Target(target.get())); with.Next();)
        Call(game_common::fn::instance_destroy, self, other);
}

// `value == "text"` as compiled code compares: only a string of the same
// bytes is equal.
inline bool IsText(const Val& value, const char* text)
{
    return value.get()->Kind() == VALUE_STRING && Same(value, Val(text));
}
