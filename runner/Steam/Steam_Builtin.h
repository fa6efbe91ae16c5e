// What every steam_* built-in shares: its signature, the not-initialised
// results, and the argument count it needs (fewer arguments give the
// not-initialised result, as a call the library never saw).
#pragma once

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Steam/Steam_Binding.h"

class CInstance;

#define STEAM_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int argc, RValue* args)

// Each sets the not-initialised result first (what a row gives when an
// interface it needs is missing), then says whether the built-in must stop:
// Steam is off or fewer than `need` arguments came.
inline bool Steam_OffReal(RValue* result, int argc, int need, double off = -1)
{
    RValue_SetReal(result, off);
    return !Steam_IsInitialised() || argc < need;
}
inline bool Steam_OffInt64(RValue* result, int argc, int need)
{
    RValue_SetInt64(result, -1);
    return !Steam_IsInitialised() || argc < need;
}
inline bool Steam_OffText(RValue* result, int argc, int need)
{
    RValue_SetString(result, "");
    return !Steam_IsInitialised() || argc < need;
}
// The built-ins without a result: the caller's value stays.
inline bool Steam_OffNone(int argc, int need) { return !Steam_IsInitialised() || argc < need; }

struct SteamBuiltinRow {
    const char* name;
    void (*function)(RValue*, CInstance*, CInstance*, int, RValue*);
    BuiltinArity argc;  // the registered count and the counts read
};
