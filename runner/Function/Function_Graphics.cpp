/*
 * Fills the graphics part of the built-in registry by running one registrar per group. The
 * sequence of calls below is the registration order, so swapping two calls swaps the places of
 * their names.
 */
#include "Function/Function_Graphics.h"

void InitGraphicsFunctions()
{
    RegisterDisplayQueryFunctions();
    RegisterDrawEventFunction();
    RegisterWindowFunctions();
    RegisterScreenCaptureFunctions();
    RegisterDrawColourFunctions();
    RegisterColourFunctions();
    RegisterPrimitiveFunctions();
    RegisterTextureFunctions();
    RegisterTextFunctions();
    RegisterSpriteDrawFunctions();
    RegisterBackgroundDrawFunctions();
    RegisterCornerIdFunction();
    RegisterTileFunctions();
    RegisterSurfaceFunctions();
    RegisterSurfaceCaptureFunctions();
    RegisterSurfaceCopyFunctions();
    RegisterSkeletonFunctions();
    RegisterVectorSpriteFunctions();
}
