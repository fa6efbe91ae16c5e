// Reading and writing pixels: the screen (the off-screen back buffer),
// textures and surfaces, as blocks of tightly packed 4-byte pixels in the
// order red, green, blue, alpha with rows top first (read as a
// little-endian word, a pixel is an alpha-topped 0xAABBGGRR colour). Blocks
// come from the memory manager; the caller frees them with MEM_FREE.
//
// Parts of a rectangle outside the texture read as zero; a rectangle that
// misses it entirely reads nothing (null).
//
// Main thread only.
#pragma once

#include <cstdint>

struct CTexture;
class TBitmap;

uint8_t* GR_Texture_ReadPixels(CTexture* texture, int32_t x, int32_t y, int32_t width, int32_t height);
// Writes the clipped part of the block at (x, y) (texture with a GPU copy).
void GR_Texture_WritePixels(const uint8_t* block, CTexture* texture, int32_t x, int32_t y, int32_t width,
                            int32_t height);
// Draws the source rectangle (pixels) of one texture at (x, y) of the
// current render target, whose size is the destination's (surface_copy);
// the matrices and the viewport are put back afterwards.
void GR_CopyTextureRegion(CTexture* destination, int32_t x, int32_t y, CTexture* source, int32_t sourceX,
                          int32_t sourceY, int32_t width, int32_t height);
// A rectangle of the back buffer in room units of the current room scaled
// to the window, shortened to end inside the screen size; the size read is
// written back. Null when nothing can be read.
uint8_t* GR_ReadScreenRegion(int32_t screenWidth, int32_t screenHeight, int32_t x, int32_t y, int32_t* width,
                             int32_t* height);
// One pixel of the drawing area as an alpha-topped colour word; 0 when
// nothing could be read.
uint32_t GR_ReadScreenPixel(int32_t x, int32_t y);
// Every pixel's alpha byte set to 255 (screen images are saved opaque).
void Pixels_SetOpaque(uint8_t* block, int32_t width, int32_t height);
// A new 32-bit bitmap holding the block's rows (the block stays the caller's).
TBitmap* GR_BitmapFromPixels(const uint8_t* block, int32_t width, int32_t height);
// The screen rectangle, limited to the view bounds, as a new bitmap.
TBitmap* GR_GrabScreen(int32_t x, int32_t y, int32_t width, int32_t height);

// ---- colour arithmetic (0xBBGGRR words; triples of bytes) -------------------------------
uint32_t Colour_FromRGB(uint8_t red, uint8_t green, uint8_t blue);
// Hue, saturation and value 0..255 (hue 255 is 360 degrees).
uint32_t Colour_HSVToRGB(uint8_t hue, uint8_t saturation, uint8_t value);
void Colour_ToHSV(uint32_t colour, uint8_t* hue, uint8_t* saturation, uint8_t* value);
// Channel by channel in single precision, ties to even; an amount outside
// 0..1 wraps the channels (their low 8 bits are kept). Alpha 0.
uint32_t Colour_Merge(uint32_t a, uint32_t b, float amount);
