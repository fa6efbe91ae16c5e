/*
 * Registers the script's data structure functions: two general ones defined here, then those of
 * each family through its own register function.
 */
#include "Function/Function_Data_Structures.h"

#include "Code/Code_Args.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Function.h"
#include "Function/Function_DSFamily.h"

using namespace DSBuiltins;

namespace {

// ---- general ----

DS_BUILTIN(F_DsSetPrecision)
{
    ArgView a(argc, args, 1);
    DS_SetPrecision(a.R(0));
}

DS_BUILTIN(F_DsExists)
{
    ArgView a(argc, args, 2);
    SetBool(result, DS_Exists(a.Index(0), a.I32(1)));
}

const BuiltinRow kRows[] = {
    {"ds_set_precision", F_DsSetPrecision, 1},
    {"ds_exists", F_DsExists, 2},
};

}  // namespace

void InitDataStructureFunctions()
{
    RegisterRows(kRows, sizeof kRows / sizeof kRows[0]);
    RegisterStack();
    RegisterQueue();
    RegisterList();
    RegisterMap();
    RegisterPriority();
    RegisterGrid();
    // Without this marker the collector would not be told about script objects that are held only
    // by a container.
    GC_AddRootMarker(DS_MarkContainers);
}
