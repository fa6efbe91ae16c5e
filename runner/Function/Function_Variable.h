// The variable-by-name built-ins, which the misc family registers at their
// place (InitMiscFunctions, Function_Misc.h): thin bindings over
// Variable_ByName.h. Names are read with KQGS, ids with KQGI32.
//
// Main thread only.
#pragma once

#include "Function/Function_Args.h"

// Registers variable_global_exists ... variable_instance_get_names in their fixed
// order.
void Variable_RegisterFunctions();

BuiltinBody F_VariableGlobalExists, F_VariableGlobalGet, F_VariableGlobalSet,
    F_VariableInstanceExists, F_VariableInstanceGet, F_VariableInstanceSet,
    F_VariableInstanceGetNames;
