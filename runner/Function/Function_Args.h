// What the bindings of the function library share: the built-in body type,
// a view of a call's arguments that never reads past them, the result
// setters, and one registration row type.
//
// The registered argument counts are not enforced at run time, so a call
// may pass fewer arguments than a built-in reads. BuiltinArgs pads the
// missing ones with undefined, which the typed readers (Code_Args.h) then
// report as the wrong kind, instead of reading past the caller's array.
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
    int argc;   // -1: any number
    int flag;   // the flag byte, stored and read nowhere
};

class BuiltinArgs {
public:
    static constexpr int kMax = 8;

    BuiltinArgs(int argc, RValue* args, int need)
    {
        if (args && argc >= need) {
            m_values = args;
            return;
        }
        for (int i = 0; i < kMax; ++i) m_local[i] = (args && i < argc) ? args[i] : RValue_Undefined();
        m_values = m_local;
    }
    BuiltinArgs(const BuiltinArgs&) = delete;
    BuiltinArgs& operator=(const BuiltinArgs&) = delete;

    RValue* Values() { return m_values; }
    RValue* At(int i) { return &m_values[i]; }
    int32_t I32(int i) { return KQGI32(m_values, i); }
    uint32_t U32(int i) { return KQGU32(m_values, i); }
    int64_t I64(int i) { return Arg_GetNumber(m_values, i); }
    double R(int i) { return KQGR(m_values, i); }
    float F(int i) { return KQGF(m_values, i); }
    bool B(int i) { return KQGB(m_values, i); }
    const char* S(int i) { return KQGS(m_values, i); }

private:
    RValue* m_values;
    RValue m_local[kMax];
};

// Result setters: the result starts undefined (the call interface sets it)
// and these release whatever it holds.
inline void Result_Real(RValue* result, double d) { RValue_SetReal(result, d); }
inline void Result_Bool(RValue* result, bool b) { RValue_SetBool(result, b); }
inline void Result_Text(RValue* result, const TextBuilder& text)
{
    RValue_SetStringLen(result, TextBuilder_Text(&text),
                        text.start ? static_cast<size_t>(text.cursor - text.start) : 0);
}
