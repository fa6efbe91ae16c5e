// What the bindings of the function library share: the built-in body type,
// the result setters and one registration row type. The padded argument
// view they read with, BuiltinArgs, is in Code_Args.h.
#pragma once

#include <cstdint>

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"

class CInstance;

// The built-in signature, for declaring bodies: `BuiltinBody F_Name;`.
using BuiltinBody = void(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);

#define KSL_BUILTIN(name)                                                                        \
    void name([[maybe_unused]] RValue* result, [[maybe_unused]] CInstance* self,                 \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int argc,                      \
              [[maybe_unused]] RValue* args)

// One row of a family's registration table.
struct BuiltinRow {
    const char* name;
    BuiltinFn function;
    BuiltinArity argc;  // the registered count and the counts read
    int flag;   // the flag byte, stored and read nowhere
};

// An entry of a family's table that holds the rows of other files too: one
// row, or a group of rows that another file registers at this place of the
// family's order.
struct BuiltinEntry {
    constexpr BuiltinEntry(const char* name, BuiltinFn function, BuiltinArity argc, int flag)
        : row{name, function, argc, flag}, group(nullptr)
    {
    }
    constexpr BuiltinEntry(void (*registerGroup)()) : row{nullptr, nullptr, 0, 0}, group(registerGroup) {}
    BuiltinRow row;
    void (*group)();
};

// Result setters: the result starts undefined (the call interface sets it)
// and these release whatever it holds.
inline void Result_Real(RValue* result, double d) { RValue_SetReal(result, d); }
inline void Result_Bool(RValue* result, bool b) { RValue_SetBool(result, b); }
// A built text; one its builder refused is a runtime error naming the
// built-in, and the result the empty string (RValue_SetBuiltText).
inline void Result_Text(RValue* result, const TextBuilder& text) { RValue_SetBuiltText(result, &text); }
