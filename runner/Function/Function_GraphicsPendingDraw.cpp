// Groups whose built-ins are not registered yet.
#include "Function/Function_Graphics.h"

// The empty bodies give InitGraphicsFunctions something to call in each group's place; calling one
// adds no names to the registry.
void RegisterDrawEventFunction() {}
void RegisterDrawColourFunctions() {}
void RegisterColourFunctions() {}
void RegisterPrimitiveFunctions() {}
void RegisterTextFunctions() {}
void RegisterSpriteDrawFunctions() {}
void RegisterBackgroundDrawFunctions() {}
void RegisterCornerIdFunction() {}
void RegisterVectorSpriteFunctions() {}
