// Helpers the pyrels' units share (plain functions, not code units).
#pragma once

#include "Pyrels/Pyrels_Names.h"

namespace pyrels {

// counter += 1 on the controller object when one of its instances exists.
void CountIn(CInstance* self, CInstance* other, int32_t controller, const GameVariable& counter);
// shade := the five shade sprites.
void SetShades(CInstance* self);

}  // namespace pyrels
