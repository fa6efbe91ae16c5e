// Groups whose built-ins are not registered yet.
#include "Function/Function_Graphics.h"

// A group that gets a real body elsewhere must lose its empty one here, or the linker finds two
// definitions.
void RegisterDisplayQueryFunctions() {}
void RegisterWindowFunctions() {}
void RegisterScreenCaptureFunctions() {}
void RegisterTextureFunctions() {}
void RegisterTileFunctions() {}
void RegisterSurfaceFunctions() {}
void RegisterSurfaceCaptureFunctions() {}
void RegisterSurfaceCopyFunctions() {}
void RegisterSkeletonFunctions() {}
