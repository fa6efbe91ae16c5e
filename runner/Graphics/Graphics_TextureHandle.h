// Texture values as scripts hold them: a texture id of the texture table,
// or a handle standing for a texture-page entry (what the get-texture
// built-ins of sprites, backgrounds and fonts hand out). A value is only
// ever looked up, never taken for a pointer: an entry handle is an index
// into a table of the entries handed out, offset past every texture id.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Quad.h"

// Entry handles start here; no texture id reaches it.
constexpr int64_t kTextureHandleBase = int64_t{1} << 24;

// The handle of an entry (the same entry always gets the same handle).
int64_t TextureHandle_ForEntry(const TPAG_ENTRY* entry);
// -1: none; a valid texture id: that texture; a handle given out: its
// entry. False (out untouched) for any other value.
bool TextureHandle_Resolve(int64_t value, TextureRef* out);
// Every handle forgotten (the entries' archive is going away).
void TextureHandle_Clear();
