// Text drawing: the font in use, the alignments, lines split at "#" (in
// games before layer mode), carriage returns, line feeds and a wrap width,
// and each line handed to its font, which emits the glyph quads.
//
// A font index that names no font draws in the built-in font: the debug
// overlay's character image (set with GR_Text_SetBuiltinFontImage; without
// one the built-in font has no glyphs and draws nothing).
//
// Wrapping keeps a quirk games rely on: a wrap width narrower than the
// first character of a line ends the text there (the rest is not drawn).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CFontZR;

// Texts in UTF-8; separation -1: the font's line height; width -1: no wrap.
void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1,
                        uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                                   uint32_t c4, float alpha);
int32_t GR_Text_GetWidth(const char* text, int32_t width);
int32_t GR_Text_GetHeight(const char* text, int32_t separation, int32_t width);

void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFont();
// 1 centre / middle, 2 right / bottom, anything else 0.
void GR_Text_SetHAlign(int32_t align);
void GR_Text_SetVAlign(int32_t align);
int32_t GR_Text_GetHAlign();
int32_t GR_Text_GetVAlign();
// Font -1, alignments 0, draw colour black at full alpha.
void GR_Text_ResetState();
void GR_Text_Shutdown();

// The overlay character image the built-in font draws from: {x, y, width,
// height} for the characters first .. last on a 256 x 128 texture.
void GR_Text_SetBuiltinFontImage(const uint16_t* rectangles, int32_t first, int32_t last, int32_t texture);
CFontZR* GR_Text_EnsureBuiltinFont();
// The font the next call draws with.
CFontZR* GR_Text_CurrentFont();

// Rewrites the text in place, character by character (UTF-8): each "#"
// becomes a carriage return, and "\#" becomes "#". Returns the characters
// written. In a version-2 game (g_Version2) the text is left alone and its
// length in characters returned. A null text gives 0.
int32_t Text_HashToNewline(char* text);

// The lines of a text for a font (UTF-16, each without its break).
std::vector<std::u16string> GR_Text_SplitLines(CFontZR* font, const char* text, int32_t width);
