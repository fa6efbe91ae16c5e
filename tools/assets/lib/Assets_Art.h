// The generated art of the game's sprites: every frame drawn from the style
// and keys of the sprite's "art" line, the same on every run.
//
// Styles: panel (a rounded, shaded plate filling the box), orb (a glowing
// ball on the origin, as the pyrels), ring, bar (a filled gauge), ship (the
// player's ship body), enemy (a spiked body with an eye), tentacle, beam (a
// glowing band), cursor, label (a plate with the words of key text), title (a
// backdrop with its heading), fill (one flat colour per frame: key colours,
// "clear" for an empty frame), optionsback, backdrop (a full-frame gradient
// with circuit traces; key text adds words).
// Keys: colour (a palette name: White, Green, Yellow, Red, Gray, Orange, Blue,
// Purple, Cyan, Magenta, Black; or 0xrrggbb), radius (orb, ring), glow (0..1),
// tail (orb: a streak behind it, in radii).
// Every frame has opaque pixels inside the sprite's box.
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

// The rows of a collision mask: 'X' where the frame's alpha is above 0.
std::vector<std::string> MaskRows(const Frame& frame);

}  // namespace assets
