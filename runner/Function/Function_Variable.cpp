/*
 * Gives scripts access to global and instance variables through names held in strings. Each
 * built-in unpacks its arguments and passes them to its counterpart in Variable_ByName, which does
 * the actual work; the getters pass result along for that function to fill. The rows at the end
 * bind the script names to these routines.
 */
#include "Function/Function_Variable.h"

#include "Variable/Variable_ByName.h"

KSL_BUILTIN(F_VariableGlobalExists)
{
    BuiltinArgs a(argc, args, 1);
    Result_Bool(result, Variable_GlobalExists(a.S(0)));
}

KSL_BUILTIN(F_VariableGlobalGet)
{
    BuiltinArgs a(argc, args, 1);
    Variable_GlobalGet(a.S(0), result);
}

KSL_BUILTIN(F_VariableGlobalSet)
{
    BuiltinArgs a(argc, args, 2);
    // The value is passed on as it is, without conversion to a number or string.
    Variable_GlobalSet(a.S(0), a.At(1));
}

KSL_BUILTIN(F_VariableInstanceExists)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t target = a.I32(0);
    // Only this test also passes self and other; the other instance calls work from the id alone.
    Result_Bool(result, Variable_InstanceExists(self, other, target, a.S(1)));
}

KSL_BUILTIN(F_VariableInstanceGet)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t id = a.I32(0);
    Variable_InstanceGet(id, a.S(1), result);
}

KSL_BUILTIN(F_VariableInstanceSet)
{
    BuiltinArgs a(argc, args, 3);
    const int32_t id = a.I32(0);
    Variable_InstanceSet(id, a.S(1), a.At(2));
}

KSL_BUILTIN(F_VariableInstanceGetNames)
{
    BuiltinArgs a(argc, args, 1);
    Variable_InstanceGetNames(a.I32(0), result);
}

namespace {

const BuiltinRow kVariableRows[] = {
    {"variable_global_exists", F_VariableGlobalExists, 1, 0},
    {"variable_global_get", F_VariableGlobalGet, 1, 0},
    {"variable_global_set", F_VariableGlobalSet, 2, 0},
    {"variable_instance_exists", F_VariableInstanceExists, 2, 0},
    {"variable_instance_get", F_VariableInstanceGet, 2, 0},
    {"variable_instance_set", F_VariableInstanceSet, 3, 0},
    {"variable_instance_get_names", F_VariableInstanceGetNames, 1, 0},
};

}  // namespace

void Variable_RegisterFunctions()
{
    for (const BuiltinRow& row : kVariableRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
