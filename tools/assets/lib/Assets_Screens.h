// The art of the screens' own pictures and overlays: the story slides and
// the pictures before the modes (scenes of the ship, the enemies and the
// pyrels), the see-through overlays drawn over a whole room, the hovered
// button's electric arc, the enemy pyrels' frames and the name entry's
// banner. Styles (keys on the sprite's "art" line, Assets_Art.h):
//   vignette   a glow along the edges of the screen, clear inside (key
//              reach: how far in it reaches, in pixels; strength: its
//              opacity at the edge; streaks 1: light streaks along it). The
//              sprite's origin is the screen's corner, so the glow lies on
//              the screen's edges wherever the frame reaches past them.
//   arc        jagged electric bolts from around a button outwards, clear
//              between them.
//   enemypyrel one enemy pyrel per frame, in shades of grey only: frames
//              differ in shape (orb, star, ring, gem) and shade, so the
//              colour a player reads is the pyrel's own (its kind).
//   banner     a plate with key text in the rows of key band ("top,bottom")
//              and a dark window (key slot "left,top,right,bottom") where the
//              game writes over it.
//   scene      a picture of key scene: story1..story4 (the intro's slides,
//              an opaque ground with a caption), survival and puzzles (the
//              pictures before those modes: see-through, with the heading and
//              the scene, clear where the back button, the check box and its
//              caption lie).
#pragma once

#include <cstdint>

#include "Assets_Paint.h"

namespace assets {

// Draws frame `frame` of a sprite whose style is one of the above; false for
// any other style.
bool DrawScreenStyle(Canvas& c, const SpriteEntry& s, const Box& box, Colour base, float phase, int32_t frame);

// Whether a frame of these styles is see-through on purpose (it has no
// opaque pixel): the overlays.
bool ScreenStyleLeftClear(const SpriteEntry& s);

}  // namespace assets
