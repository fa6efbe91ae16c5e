// The variable-by-name built-ins of the misc family (registered by
// InitMiscFunctions, Function_Misc.h): thin bindings over
// Variable_ByName.h. Names are read with KQGS, ids with KQGI32.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

BuiltinBody F_VariableGlobalExists, F_VariableGlobalGet, F_VariableGlobalSet,
    F_VariableInstanceExists, F_VariableInstanceGet, F_VariableInstanceSet,
    F_VariableInstanceGetNames;
