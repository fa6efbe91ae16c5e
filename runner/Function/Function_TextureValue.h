// Texture arguments and results of the graphics built-ins: values of kind
// pointer holding a texture id or a page-entry handle (Graphics_TextureHandle.h).
// A plain number is accepted as an argument too.
#pragma once

#include <cstdint>

#include "Function/Function_Args.h"
#include "Graphics/Graphics_Quad.h"

// The texture of argument index; a value that names nothing is reported
// ("Illegal texture supplied.", not fatal) and gives false.
bool Texture_Arg(RValue* args, int index, TextureRef* texture);
// The result as a pointer-kind texture value (-1 for an empty reference).
void Texture_SetResult(RValue* result, const TextureRef& texture);
