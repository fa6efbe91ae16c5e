// The variable names and built-in cells of the menus and screens' units
// (Link/Game_Unit.h says how cells bind). Add a name here when a unit of
// this folder first needs it.
#pragma once

#include "Link/Game_Unit.h"

namespace menus {

namespace v {
// built-in variables
GAME_VARIABLE(x)
GAME_VARIABLE(y)
GAME_VARIABLE(sprite_index)
}  // namespace v

namespace fn {
GAME_BUILTIN(draw_sprite_ext)
}  // namespace fn

}  // namespace menus
