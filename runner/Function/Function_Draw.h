// Drawing cores that compiled game code calls directly, without the
// argument array and the registry: sprite drawing and the text state.
// They take plain numbers, report nothing (a sprite index that names no
// sprite draws nothing) and never allocate. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The instance's own sprite, frame, position, scale, angle, colour and alpha.
void Draw_Self(CInstance* instance);
// A negative subimage stands for the instance's frame (its image_index
// truncated).
void Draw_Sprite(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y);
void Draw_SpriteExt(CInstance* instance, int32_t sprite, int32_t subimage, float x, float y, float xscale,
                    float yscale, float angle, uint32_t colour, float alpha);
void Draw_SpritePart(CInstance* instance, int32_t sprite, int32_t subimage, float left, float top, float width,
                     float height, float x, float y);
// The instance Draw_Self is drawing (null outside it).
CInstance* Draw_DrawingInstance();

void Draw_SetFont(int32_t font);
void Draw_SetHalign(int32_t halign);
void Draw_SetValign(int32_t valign);
