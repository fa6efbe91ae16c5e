// Pixels of the archive's texture pages, read on the CPU: the page's PNG
// (or "RAW " 32-bit) bytes that stay in the archive are decoded again, so a
// sprite or background can take images of its own from its page entries
// without reading anything back from the GPU (deterministic, and it works
// without a device).
//
// The last page decoded stays decoded until TexturePage_ReleaseCache, so
// copying every frame of a sprite decodes its page once.
//
// Main thread only.
#pragma once

#include <cstdint>

// Copies the rectangle (x, y, width, height) of the page whose texture id
// (the page field of an entry after "TXTR") is given into out, width x
// height 32-bit words 0xAARRGGBB, rows top first. False when no page has the
// id, its data cannot be decoded, or the rectangle leaves the page.
bool TexturePage_ReadRect(int32_t textureId, int32_t x, int32_t y, int32_t width, int32_t height,
                          uint32_t* out);
void TexturePage_ReleaseCache();
