// Texture values as game code holds them. A get-texture built-in hands out
// either a texture id (a row of the texture table) or, for an image on a
// texture page, a handle that stands for its page entry. Game code may keep
// such a value, do arithmetic on it and pass any number back, so a value is
// never taken for a pointer: a handle is only a key of the table here.
//
// The rule game code sees: -1 and every value up to the texture table's
// length are texture ids (GR_Texture_Exists tells whether one names a
// texture); handles lie far above any table length (from 2^24 up, never
// reused); every other value names nothing.
//
// An owner that frees a page entry it handed out calls TextureHandle_Forget,
// so a handle kept by the game then names nothing instead of freed memory.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Graphics/Graphics_Quad.h"

constexpr int64_t kTextureHandleBase = int64_t{1} << 24;

// The handle of an entry (the same entry always gets the same handle); -1
// for none.
int64_t TextureHandle_ForEntry(const TPAG_ENTRY* entry);
// The texture a value stands for; false when it names nothing. -1 gives an
// empty reference; an id up to the table length is given as it is.
bool TextureHandle_Resolve(int64_t value, TextureRef* texture);
// The handle of this entry, if any, names nothing from now on.
void TextureHandle_Forget(const TPAG_ENTRY* entry);
// Every handle forgotten (game end; tests).
void TextureHandle_Clear();
