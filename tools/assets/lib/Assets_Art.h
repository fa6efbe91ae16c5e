// The generated art of the game's sprites: every frame drawn from the style
// and keys of the sprite's "art" line, the same on every run.
//
// Styles: panel (a rounded, shaded plate filling the box), orb (a glowing
// ball on the origin, as the pyrels), ring, bubble (glass: a faint
// disc with a thin rim and a glint), bar (a filled gauge), ship (the
// player's body with its eye: its tentacles and bubbles are sprites of their
// own, drawn around it; key pose: walk, jump or fall stands it on three
// tentacle legs, the platformer's one-picture figure), enemy (key kind:
// jelly, saucer, crab, arrow, puffer, squid, twin, mothership, torpedo,
// turret or boss, each a silhouette of its own, with an eye), eyes (one eye,
// or two side by side in a wide box, blinking in the middle frame; colour is
// the iris), tentacle (from the origin, where
// the body is, to the far side of the frame), beam (a glowing band), cursor, label (a plate with the
// words of key text), reveal (key text written out left to right over the
// frames, on a clear ground), captions (the captions a screen's numbers stand
// under, placed in room coordinates; key layout: stats, gameover or
// leaderboard; key at: the object's place "x,y"), title (a backdrop with its
// heading; key ground clear: the heading alone), fill (one flat colour per frame: key colours, "clear" for an
// empty frame), optionsback, backdrop (an opaque full-frame gradient with
// circuit traces; key text adds words), traces (see-through circuit traces
// for a layer scrolled over a backdrop; key width: their thickness, nearer
// layers thicker), snowy (key layer: mountains, trees, trees2, fog, ground or
// snowfall, each clear where the layers behind it show; keys floors and
// blocks add ledges); the screens' pictures and overlays: vignette, arc,
// enemypyrel, banner and scene (Assets_Screens.h). The puzzle mode's
// styles: Assets_Puzzle.h.
// Keys: colour (a palette name: White, Green, Yellow, Red, Gray, Orange, Blue,
// Purple, Cyan, Magenta, Black; or 0xrrggbb), colours (one colour per frame,
// in frame order, for any style), radius (orb, ring), onorigin (orb, ring: centred on
// the origin even outside the box), pulse (ring: the share of its radius it
// grows by over the frames, 0.3 unless given), glow (0..1), tail (orb:
// a streak behind it, in radii).
// Every frame has opaque pixels inside the sprite's box, except a "clear"
// fill frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Assets_Manifest.h"

namespace assets {

struct Rgb {
    uint8_t r = 255, g = 255, b = 255;
};

struct Frame {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4, rows from the top
};

// Throws archive::WriterError for an unknown style or colour.
Rgb ColourByName(const std::string& name);
std::vector<Frame> DrawSprite(const SpriteEntry& sprite);

// Whether the art leaves the frame transparent or see-through on purpose.
bool FrameLeftClear(const SpriteEntry& sprite, int32_t frame);

// The frames a precise sprite's masks are made from: its drawn frames, or
// for a coil its core alone (the rest of its picture shows its facing).
std::vector<Frame> DrawMasks(const SpriteEntry& sprite);

// The rows of a collision mask: 'X' where the frame's alpha is above 0.
std::vector<std::string> MaskRows(const Frame& frame);

}  // namespace assets
