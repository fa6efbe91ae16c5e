// Helpers the enemies' units share beyond Link/Game_Unit.h and
// Link/Game_Common.h: counters on controllers that may be absent, the
// tolerant remainder test and the shared smoke particle.
#pragma once

#include <cmath>

#include "Enemies/Enemies_Names.h"
#include "Link/Game_Common.h"
#include "Link/Game_Sound.h"

namespace enemies {

// controller.counter += amount when the controller has an instance (reads
// the first, writes every one).
inline void AddOn(CInstance* self, CInstance* other, int32_t controller, const GameVariable& counter,
                  const Val& amount)
{
    if (!Exists(self, other, controller)) return;
    SetOn(self, other, controller, counter, GetOn(self, other, controller, counter) + amount);
}

// `a mod b == 0` as compiled code tests it: the floating-point remainder
// within the math epsilon; a divisor of 0 gives not-a-number, equal to nothing.
inline bool MultipleOf(const Val& a, const Val& b) { return Val(std::fmod(a.Num(), b.Num())).Is(0); }

// The smoke system and particle type every enemy kind uses: made once for
// the whole game (a system per enemy would live on, stepped and drawn,
// after every enemy). Sets the caller's `partSmoke_sys` and `partSmoke`.
void UseSharedSmoke(CInstance* self, CInstance* other);

}  // namespace enemies
