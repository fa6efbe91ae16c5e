// The "3D.." family: the older 3D interface (outside layer mode), the
// matrix and frustum built-ins (always), and the matrix stack, GPU state
// and light built-ins (layer mode): 159 names in all, registered by
// D3D_RegisterBuiltins in that order.
#pragma once

#include "Function/Function_Args.h"

void D3D_RegisterBuiltins();
// The rows D3D_RegisterBuiltins registers in the current mode, in order.
int D3D_BuiltinRows(const BuiltinRow** rows, int max);

// The tables of the family's files (Function_Matrix.cpp, Function_GPU.cpp,
// Function_3D.cpp).
extern const BuiltinRow kOlder3DTransformRows[];
extern const int kOlder3DTransformCount;
extern const BuiltinRow kMatrixRows[];
extern const int kMatrixCount;
extern const BuiltinRow kMatrixStackRows[];
extern const int kMatrixStackCount;
extern const BuiltinRow kFlushRows[];
extern const int kFlushCount;
extern const BuiltinRow kGpuRows[];
extern const int kGpuCount;
