// The puzzle mode's art styles (Assets_Puzzle.cpp), drawn for DrawSprite:
// coil (key activate 1: the frames build it up; key radius: its core, 5.5
// unless given), switch, levelbutton (key text; frame 0 locked, 1
// unlocked), checkbox; and the ledges of the hidden platformer, drawn into
// a layer whose keys floors and blocks list the room's ground masks
// ("x,y,width,height" in fours, in room pixels).
#pragma once

#include <vector>

#include "Assets_Paint.h"

namespace assets {

// Draws frame `frame` of a puzzle style into the canvas; false for a style
// of no puzzle art.
bool DrawPuzzleStyle(Canvas& c, const SpriteEntry& s, const Box& box, Colour base, int32_t frame, float phase);

// The frames a puzzle sprite's precise masks are made from where they are
// not its drawn frames (a coil collides through its core alone); empty for
// the others.
std::vector<Frame> DrawPuzzleMasks(const SpriteEntry& s);

// The floors and blocks of the art's keys, painted as snowy ledges and rock.
void DrawLedges(Canvas& c, const SpriteEntry& s);

}  // namespace assets
