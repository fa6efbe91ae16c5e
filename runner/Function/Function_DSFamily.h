// What the ds_* families share (Function_Data_Structures.cpp and
// Function_DS<Family>.cpp): the built-in body, lookups in the pools that
// report a missing index, the result of the _write and the flag of the
// _read built-ins, the helpers that call a built-in directly, and the
// registration of a family's rows in registry order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPoolSlots.h"

class CInstance;

#define DS_BUILTIN(name)                                                                  \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int argc, \
              [[maybe_unused]] RValue* args)

namespace DSBuiltins {

using namespace DSPool;

// The padded argument reader every binding shares.
using ArgView = BuiltinArgs;

template <class T>
T* Lookup(const Pool<T>& pool, int32_t index)
{
    T* container = pool.Get(index);
    if (!container) ReportMissing();
    return container;
}

template <class T>
T* Lookup(const Pool<T>& pool, ArgView& a)
{
    return Lookup(pool, a.Index(0));
}

inline void SetBool(RValue* result, bool b) { RValue_SetReal(result, b ? 1.0 : 0.0); }

// The string result of a _write built-in.
template <class T>
void WriteText(RValue* result, T* container)
{
    char* text = nullptr;
    container->WriteToString(&text);
    if (!text) return;
    RValue_SetString(result, text);
    MEM_FREE(text);
}

// The format flag of a _read built-in: with exactly three arguments an
// integer above 0 (or, reading it as a bool, true).
inline bool ReadFlag(int argc, ArgView& a, bool asBool)
{
    if (argc != 3) return false;
    return asBool ? a.B(2) : a.I32(2) > 0;
}

// A copy of the value found, undefined when there is none.
inline void CopyOrUndefined(RValue* result, const RValue* v)
{
    if (v) {
        RValue::Assign(result, v);
    } else {
        RValue_SetUndefined(result);
    }
}

// Calls a built-in with a few arguments made here (for the helpers).
inline void CallBuiltin(BuiltinFn fn, RValue* result, int argc, RValue* args)
{
    fn(result, nullptr, nullptr, argc, args);
}

inline void CallWithIndex(BuiltinFn fn, int32_t index, RValue* result)
{
    RValue arg = RValue_Real(index);
    CallBuiltin(fn, result, 1, &arg);
}

struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
};

// Registers the rows in order, all with registry flag 1.
inline void RegisterRows(const BuiltinRow* rows, size_t count)
{
    for (size_t i = 0; i < count; ++i) Builtin_Register(rows[i].name, rows[i].function, rows[i].argc, 1);
}

// Each family's rows, registered in this order after the general two.
void RegisterStack();
void RegisterQueue();
void RegisterList();
void RegisterMap();
void RegisterMapSecure();  // ds_map_secure_* (Function_DSSecure.cpp), by RegisterMap
void RegisterPriority();
void RegisterGrid();

}  // namespace DSBuiltins
