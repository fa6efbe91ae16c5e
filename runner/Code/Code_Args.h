// Typed readers of built-in arguments. Each takes the argument array and an
// index, accepts a fixed set of kinds and converts; any other kind is reported
// through VM_ScriptError with the current built-in's name, the argument number
// (index + 1) and the kind's name, and the reader returns its default.
// Strings and objects, where accepted for a number, go through JS_ToNumber.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

// Name of the built-in being called, for the readers' messages; the call
// interface sets it. "<unknown>" when unset (or set to null).
extern const char* g_BuiltinCurrentName;
inline const char* Builtin_GetCurrentName() { return g_BuiltinCurrentName ? g_BuiltinCurrentName : "<unknown>"; }
inline void Builtin_SetCurrentName(const char* name) { g_BuiltinCurrentName = name; }

// Any value to a number: number and bool their double, int32 and int64 their
// value, null 0, undefined NaN, strings by the script grammar (white space
// trimmed, empty text 0, decimal, "0x" hexadecimal, "Infinity"), objects
// through the installed hook (NaN without one), every other kind NaN.
double JS_ToNumber(RValue* value);
// Number parsing of a text of the given byte length; text[length] must be a
// zero byte (as in every string record).
double JS_ToNumberText(const char* text, size_t length);
// The object runtime's conversion of an object value to a number.
// Each setter returns the hook it replaced.
using JSObjectToNumberFn = double (*)(RValue* value);
JSObjectToNumberFn JS_SetObjectToNumberHook(JSObjectToNumberFn fn);
// The white space of the number grammar; the object runtime installs its
// Unicode character class (default: the blanks, no-break space, the line and
// paragraph separators, the space separators and the byte-order mark).
using JSWhiteSpaceFn = bool (*)(int32_t codePoint);
JSWhiteSpaceFn JS_SetWhiteSpaceTest(JSWhiteSpaceFn fn);

// number/bool truncated toward zero (NaN and out of range 0); int32 the
// value; int64 its low 32 bits; string/object converted. Default 0.
int32_t KQGI32(RValue* args, int index);
// A table index (a resource, an instance, a container, a buffer): a finite
// whole number inside 32 bits, else `missing` (-1 unless the family names
// another refusal), never 0. Kinds as KQGI32; a 64-bit integer outside 32
// bits is missing too.
int32_t KQGIndex(RValue* args, int index, int32_t missing = -1);
// As KQGI32 through 64 bits, then the low 32 bits (-1 gives 0xFFFFFFFF).
uint32_t KQGU32(RValue* args, int index);
// 64-bit integer: number/bool truncated; int32 sign-extended. Default 0.
int64_t Arg_GetNumber(RValue* args, int index);
// Double: number/bool the payload; int32/int64 the value; string/object
// converted. Default 0.0.
double KQGR(RValue* args, int index);
// Float: number/bool rounded; int32/int64 converted; strings refused.
float KQGF(RValue* args, int index);
// Bool: number above 0.5 (NaN false); bool not 0.0; int32/int64 above 0.
bool KQGB(RValue* args, int index);
// Pointer-sized integer: number truncated; int32 sign-extended; int64 the
// value; ptr the pointer. Default -1.
intptr_t Arg_GetNumberOrPtr(RValue* args, int index);
// The string's own text (valid while the argument holds its reference); null
// for a string without a record and, without a message, for an object.
const char* KQGS(RValue* args, int index);

// A view of a call's arguments that never reads past them: the missing ones
// read as undefined, which the readers above then report as the wrong kind.
// The call paths give every built-in at least its registered count (any
// number: kMax) of values this way, so a body may read its fixed arguments
// without testing argc.
class BuiltinArgs {
public:
    // Room for the longest fixed argument list a built-in reads (16).
    static constexpr int kMax = 16;

    // The count of values a body reads, known when it compiles: a need
    // above kMax (or below 0) does not compile, as the view could not hold
    // the values it would hand out.
    class Need {
    public:
        consteval Need(int n) : m_n(n)
        {
            if (n < 0 || n > kMax) NeedAboveCapacity();
        }
        // A need that is a template parameter (which some compilers take
        // into no consteval call): BuiltinArgs::Need::Of<N>().
        template <int N>
        static constexpr Need Of()
        {
            static_assert(N >= 0 && N <= kMax, "a built-in reads at most BuiltinArgs::kMax fixed arguments");
            return Need(N, 0);
        }
        int Count() const { return m_n; }

    private:
        constexpr Need(int n, int) : m_n(n) {}
        static void NeedAboveCapacity() {}  // not constexpr: calling it stops the compile
        int m_n;
    };

    BuiltinArgs(int argc, RValue* args, Need need)
    {
        if (args && argc >= need.Count()) {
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
    int32_t Index(int i, int32_t missing = -1) { return KQGIndex(m_values, i, missing); }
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
