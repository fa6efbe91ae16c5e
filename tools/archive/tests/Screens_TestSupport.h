// Screenshots of the game program and what was drawn in them: a scenario
// draws only the frames it looks at (draw_enable_drawevent), saves each as a
// PNG and dumps the frame's draws; the tests read the pixels, the captions
// (the text entries, with the boxes their lines lie in) and the sprites
// drawn, in drawing order.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Assets_Art.h"
#include "Graphics/Graphics_Image.h"
#include "Harness_TestSupport.h"

namespace screens_test {

using harness_test::ScenarioRun;

struct Caption {
    std::string text;
    float left = 0, top = 0, right = 0, bottom = 0;
    float lineHeight = 0, alpha = 1;
    int separation = 0;
    std::vector<std::string> lines;
    int order = 0;  // its place among everything the frame drew
};

struct Drawn {
    std::string sprite;
    int frame = 0;
    float x = 0, y = 0, xscale = 1, yscale = 1, alpha = 1;
    int order = 0;
};

struct Rect {
    int left, top, right, bottom;  // inclusive
    bool Contains(int x, int y) const { return x >= left && x <= right && y >= top && y <= bottom; }
};

// One screenshot: its pixels (RGBA) and what its frame drew.
struct Shot {
    std::shared_ptr<PixelBlock> image;
    std::vector<Caption> captions;
    std::vector<Drawn> sprites;  // in drawing order
    std::string draws;           // the dump line, for messages

    bool Loaded() const { return image && *image; }
    int Width() const { return image->Width(); }
    int Height() const { return image->Height(); }
    const uint8_t* At(int x, int y) const { return image->At(x, y); }
    // Pixels of the rectangle (clipped to the image) that pass the test.
    int Count(const Rect& r, const std::function<bool(const uint8_t*)>& test) const;
    // The mean of one channel (0 red, 1 green, 2 blue) over the rectangle.
    double Mean(const Rect& r, int channel) const;
    // The caption drawn with exactly this text; null when none.
    const Caption* CaptionOf(const std::string& text) const;
};

// The game's manifest and the art of its sprites, drawn once each.
const assets::SpriteEntry& Sprite(const std::string& name);
const assets::Frame& Art(const std::string& name, int frame);
// Where a drawn sprite lies in the room (unrotated).
Rect Placed(const Drawn& d);

// The scenario's lines for a screenshot named `name` of frame `frame`
// (drawing switched on the frame before, the draws dumped).
std::string ShotAt(int frame, const std::string& name);

// Runs the game on the scenario, which draws nothing but the frames its
// ShotAt lines name and ends at `end`; the shots by name.
std::map<std::string, Shot> TakeShots(const program_test::ScratchFolder& folder, const std::string& scenario, int end,
                                      ScenarioRun* run = nullptr, const std::vector<std::string>& env = {});

// What every screen keeps: each caption inside the screen, a wrapped
// caption's lines apart, no two captions over each other (a caption's
// shadow, the same text a few pixels off, excepted), and none under a
// sprite drawn after it but a pop-up (which takes it off the screen) or
// the pointer.
void ExpectCaptionsFitAndApart(const Shot& shot);

// Whether the colours differ by at most `tolerance` in each channel.
bool Near(const uint8_t* a, const uint8_t* b, int tolerance);

}  // namespace screens_test
