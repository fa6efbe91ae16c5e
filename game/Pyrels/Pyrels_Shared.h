// Helpers the pyrels' units share (plain functions, not code units).
#pragma once

#include "Pyrels/Pyrels_Names.h"

namespace pyrels {

// counter += 1 on the controller object when one of its instances exists.
void CountIn(CInstance* self, CInstance* other, int32_t controller, const GameVariable& counter);
// shade := the five shade sprites.
void SetShades(CInstance* self);

// draw_sprite_ext of the sprite with its origin at (ox, oy) (whole pixels)
// for this one draw; the origin it had is put back at once. Every pyrel
// collides through its sprite's mask, which the origin places, so a layer
// drawn off-centre must not leave the shared sprite's origin moved.
void DrawWithOrigin(CInstance* self, CInstance* other, const Val& sprite, double ox, double oy,
                    const Val& subImage, const Val& x, const Val& y, const Val& angle, const Val& colour,
                    const Val& alpha);

}  // namespace pyrels
