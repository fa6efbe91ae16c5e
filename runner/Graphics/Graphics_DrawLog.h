// A watcher of what the game draws, in the game's own terms: each sprite
// frame and each line of text handed to the renderer, with where and how it
// is placed. The test harness installs one to log a frame's draw calls, so
// tests check what is drawn without comparing pixels. Sprites culled
// outside the view, or that fail to draw, are not reported. With no watcher
// installed a draw costs one test of a pointer.
//
// Main thread only.
#pragma once

#include <cstdint>

struct DrawLogEntry {
    enum Kind : uint8_t { Sprite, Text };
    Kind kind = Sprite;
    int32_t sprite = -1;  // sprite index (Sprite)
    int32_t frame = 0;    // the frame drawn, wrapped into the sprite's frames
    int32_t font = -1;    // font index (Text; -1 the built-in font)
    float x = 0, y = 0;   // the position given (the line's start for text)
    float xscale = 1, yscale = 1;
    float angle = 0;      // degrees
    uint32_t colour = 0xFFFFFF;  // 0xBBGGRR; the first corner's for four-colour draws
    float alpha = 1;
    const char* text = nullptr;  // UTF-8 (Text), valid during the call only
    // Text only: the alignment in force (0 left/top, 1 centre/middle, 2
    // right/bottom), the line separation in pixels the lines are set with,
    // and the lines as wrapped and split (UTF-8, valid during the call).
    int32_t halign = 0, valign = 0;
    int32_t separation = 0;
    int32_t lineCount = 0;
    const char* const* lines = nullptr;
    // Text only: where the lines lie, unrotated and scaled (the widest line
    // across, from the first line's top to the last line's cell bottom), and
    // the height of one line's cell.
    float left = 0, top = 0, right = 0, bottom = 0;
    float lineHeight = 0;

    void Place(float atX, float atY, float xs, float ys, float degrees, uint32_t bgr, float a)
    {
        x = atX, y = atY, xscale = xs, yscale = ys, angle = degrees, colour = bgr, alpha = a;
    }
};

using DrawLogFn = void (*)(const DrawLogEntry& entry);
// Null stops the watching.
void GR_SetDrawLog(DrawLogFn fn);
DrawLogFn GR_DrawLog();
