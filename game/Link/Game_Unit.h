// What every code unit of the game includes: the runtime interface
// (Code/Code_Compiled.h), the units' declarations (Game_CodeUnits.h), the
// generated indexes (Game_Assets.h) and, here, the game's own thin layer so
// that a unit reads like the behaviour it implements:
//
//   void ksl_Object_obj_WIP_Draw_0(CInstance* self, CInstance* other)
//   {
//       ScriptFrameScope frame("ksl_Object_obj_WIP_Draw_0");
//       Call(fn::draw_sprite_ext, self, other, Get(self, v::sprite_index), 0, Get(self, v::x),
//            Get(self, v::y), 1, 1, 0, kColourWhite, 0.6);
//   }
//
// Names. Variables and built-ins are reached through cells that the runner
// binds when it loads the game (a variable cell to its id, a built-in cell
// to its registry index). Each game folder declares the cells it uses in its
// own list header, in its own namespace (Pyrels/Pyrels_Names.h:
// pyrels::v::combo, pyrels::fn::instance_create_depth):
//
//   GAME_VARIABLE(combo)                  a variable of the game
//   GAME_BUILTIN_VARIABLE(x)              a built-in variable of the runner
//   GAME_BUILTIN(instance_create_depth)   a built-in function
//
// A cell registers itself before main; LinkRecord_Fill hands every
// registered cell to the runner, so adding a name touches only the folder's
// own list. Two folders may list the same name: both cells bind to the same
// id. Scripts are called by their index (assets::script::...) through
// Script(), so a script whose unit is not written yet runs as no code.
// With(self, other, target, body) is the `with` statement.
//
// Values. Val owns one script value (a number, a string, an array, an
// instance id ...), converts from numbers and texts, and does the value
// operators of compiled code; True() is the game code's truth (above 0.5).
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "Code/Code_Compiled.h"
#include "Game_Assets.h"
#include "Game_CodeUnits.h"
#include "Script/Script_Main.h"

// ---- cells ------------------------------------------------------------------------------

// A variable name of the game; Id() is its bound id (-1 until bound).
// builtIn marks the runner's own variables (x, alarm, room ...): they take
// no slot of the game's name tables.
class GameVariable {
public:
    explicit GameVariable(const char* name, bool builtIn = false);
    GameVariable(const GameVariable&) = delete;
    GameVariable& operator=(const GameVariable&) = delete;

    int32_t Id() const { return m_entry.slot; }
    const char* Name() const { return m_entry.name; }
    VARIABLE_LINK_ENTRY* Entry() { return &m_entry; }
    GameVariable* Next() const { return m_next; }
    bool BuiltIn() const { return m_builtIn; }

private:
    VARIABLE_LINK_ENTRY m_entry;
    GameVariable* m_next;
    bool m_builtIn;
};

// A built-in function cell of the game.
class GameBuiltin {
public:
    explicit GameBuiltin(const char* name);
    GameBuiltin(const GameBuiltin&) = delete;
    GameBuiltin& operator=(const GameBuiltin&) = delete;

    const BUILTIN_LINK_ENTRY& Cell() const { return m_entry; }
    BUILTIN_LINK_ENTRY* Entry() { return &m_entry; }
    GameBuiltin* Next() const { return m_next; }

private:
    BUILTIN_LINK_ENTRY m_entry;
    GameBuiltin* m_next;
};

// The registered cells, most recent first (Game_Link.cpp walks them).
GameVariable* GameVariable_First();
GameBuiltin* GameBuiltin_First();

// One definition however many units include the list (inline variables).
#define GAME_VARIABLE(name) inline GameVariable name{#name};
#define GAME_BUILTIN_VARIABLE(name) inline GameVariable name{#name, true};
#define GAME_BUILTIN(name) inline GameBuiltin name{#name};

// ---- values -----------------------------------------------------------------------------

class Val {
public:
    Val() : m_value(RValue_Undefined()) {}
    Val(double d) : m_value(RValue_Real(d)) {}
    Val(int d) : m_value(RValue_Real(d)) {}
    Val(int64_t d) : m_value(RValue_Real(static_cast<double>(d))) {}
    Val(bool b) : m_value(RValue_Real(b ? 1.0 : 0.0)) {}
    Val(const char* text) : m_value(RValue_Undefined()) { RValue_SetString(&m_value, text); }
    // A copy of a value the runner holds.
    static Val Of(const RValue* value)
    {
        Val v;
        RValue::Assign(&v.m_value, value);
        return v;
    }
    Val(const Val& o) : m_value(RValue_Undefined()) { RValue::Assign(&m_value, &o.m_value); }
    Val(Val&& o) noexcept { Take(o); }
    Val& operator=(const Val& o)
    {
        if (this != &o) RValue::Assign(&m_value, &o.m_value);
        return *this;
    }
    Val& operator=(Val&& o) noexcept
    {
        if (this != &o) {
            RValue::Clear(&m_value);
            Take(o);
        }
        return *this;
    }
    ~Val() { RValue::Clear(&m_value); }

    // The value for the runtime interface (no implicit conversion, so an
    // arithmetic slip never becomes pointer arithmetic).
    RValue* get() const { return const_cast<RValue*>(&m_value); }

    double Num() const { return RValue_AsReal(get()); }
    int32_t Int() const { return Real_ToInt32(Num()); }
    // The game code's truth: a number above 0.5 (the argument readers'
    // RValue_AsBool truncates first, so 0.6 would be false there).
    bool True() const { return Num() > 0.5; }
    bool IsUndefined() const { return m_value.Kind() == VALUE_UNDEFINED; }
    bool IsNumber() const
    {
        const uint32_t k = m_value.Kind();
        return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
    }
    // `value == number` as compiled code tests it: only numbers compare,
    // within the math epsilon.
    bool Is(double d) const
    {
        if (!IsNumber()) return false;
        const double a = Num();
        return a - d <= g_MathEpsilon && d - a <= g_MathEpsilon;
    }

    // A new empty array.
    static Val NewArray()
    {
        Val v;
        RValue_SetNewArray(&v.m_value);
        return v;
    }

private:
    // Moves o's value here, o left undefined. Field by field: a 16-byte copy
    // would be read back in parts at once (the kind, the number), which the
    // processor cannot forward from one wide store.
    void Take(Val& o)
    {
        m_value.v64 = o.m_value.v64;
        m_value.flags = o.m_value.flags;
        m_value.kind = o.m_value.kind;
        o.m_value.v64 = 0;
        o.m_value.flags = 0;
        o.m_value.kind = VALUE_UNDEFINED;
    }

    RValue m_value;
};

inline Val operator+(const Val& a, const Val& b) { Val r; Ksl_Add(r.get(), a.get(), b.get()); return r; }
inline Val operator-(const Val& a, const Val& b) { Val r; Ksl_Sub(r.get(), a.get(), b.get()); return r; }
inline Val operator*(const Val& a, const Val& b) { Val r; Ksl_Mul(r.get(), a.get(), b.get()); return r; }
inline Val operator/(const Val& a, const Val& b) { Val r; Ksl_Div(r.get(), a.get(), b.get()); return r; }
// `a mod b` of numbers: the remainder's sign is a's (Ksl_Mod).
inline Val operator%(const Val& a, const Val& b) { Val r; Ksl_Mod(r.get(), a.get(), b.get()); return r; }
inline bool operator<(const Val& a, const Val& b) { return Ksl_Compare(a.get(), b.get()) < 0; }
inline bool operator>(const Val& a, const Val& b) { return Ksl_Compare(a.get(), b.get()) > 0; }
inline bool operator<=(const Val& a, const Val& b) { return Ksl_Compare(a.get(), b.get()) <= 0; }
inline bool operator>=(const Val& a, const Val& b) { return Ksl_Compare(a.get(), b.get()) >= 0; }
// Equal within the math epsilon (numbers), or the same text.
inline bool Same(const Val& a, const Val& b) { return Ksl_Compare(a.get(), b.get()) == 0; }

// ---- variables --------------------------------------------------------------------------
// index: the element of an array variable (a one-row array: its column).

inline Val Get(KQObjectBase* object, const GameVariable& var, int32_t index = ARRAY_INDEX_NONE)
{
    Val out;
    if (object) Ksl_GetVar(object, var.Id(), out.get(), index);
    return out;
}
inline void Set(KQObjectBase* object, const GameVariable& var, const Val& value,
                int32_t index = ARRAY_INDEX_NONE)
{
    if (object) Ksl_SetVar(object, var.Id(), value.get(), index);
}
// var += amount on the object.
inline void Add(KQObjectBase* object, const GameVariable& var, const Val& amount)
{
    Set(object, var, Get(object, var) + amount);
}

// `target.var`: target an instance id, an object index or a keyword
// (Ksl_GetOn). Undefined when the target names no instance.
inline Val GetOn(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                 int32_t index = ARRAY_INDEX_NONE)
{
    Val out;
    Ksl_GetOn(self, other, Ksl_Target(target.get()), var.Id(), out.get(), index);
    return out;
}
inline void SetOn(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                  const Val& value, int32_t index = ARRAY_INDEX_NONE)
{
    Ksl_SetOn(self, other, Ksl_Target(target.get()), var.Id(), value.get(), index);
}

inline Val Global(const GameVariable& var, int32_t index = ARRAY_INDEX_NONE)
{
    Val out;
    Ksl_GetGlobal(var.Id(), out.get(), index);
    return out;
}
inline void SetGlobal(const GameVariable& var, const Val& value, int32_t index = ARRAY_INDEX_NONE)
{
    Ksl_SetGlobal(var.Id(), value.get(), index);
}

// ---- calls ------------------------------------------------------------------------------

// Calls the script at the index with result left as it is (undefined from
// Script()), as code compiled for a known script calls it: a script that
// ends without a value, or whose unit is not in the program, gives no value.
// (VM_CallScript makes result the number 0 first, and a caller that tests
// for no value would take that 0 for object 0.)
void Game_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int32_t scriptIndex,
                     RValue** args);

namespace game_call {

// The cell a built-in reads an argument from: a Val argument's own value
// (the built-in gets a bit copy and the Val outlives the call), anything
// else a Val of the call's own.
inline const Val& BuiltinArg(const Val& v) { return v; }
template <class T>
inline Val BuiltinArg(const T& value)
{
    return Val(value);
}

// Field by field: a value just written in parts and read back as one wide
// copy would wait for its stores.
inline void BitCopy(RValue* to, const RValue* from)
{
    to->v64 = from->v64;
    to->flags = from->flags;
    to->kind = from->kind;
}

template <class... V>
inline Val CallValues(const GameBuiltin& fn, CInstance* self, CInstance* other, const V&... values)
{
    // Room for the undefined values a built-in may read past the arguments.
    constexpr int kRoom = sizeof...(V) > kBuiltinReadRoom ? static_cast<int>(sizeof...(V)) : kBuiltinReadRoom;
    RValue cells[kRoom];
    size_t i = 0;
    ((BitCopy(&cells[i++], values.get())), ...);
    Val out;
    VM_CallBuiltinValues(self, other, out.get(), static_cast<int>(sizeof...(V)), fn.Cell().index, cells, kRoom);
    return out;
}

// The cell a script gets as an argument. The callee may write its
// arguments (argument0 = ...), so a caller's variable is never handed over:
// a temporary the caller made is passed as it is (it dies with the call's
// statement), anything else becomes a Val of the call's own.
struct TemporaryArg {
    RValue* cell;
};
inline TemporaryArg ScriptArg(Val&& v) { return {v.get()}; }
template <class T>
inline Val ScriptArg(T&& value)
{
    return Val(std::forward<T>(value));
}
inline RValue* CellOf(const TemporaryArg& a) { return a.cell; }
inline RValue* CellOf(const Val& v) { return v.get(); }

// The script call itself: the script table's compiled function called
// directly when the script has one in the script form, everything else
// (no script, no unit, a unit found by code index, an event-form unit)
// through Game_CallScript.
inline Val ScriptCells(int32_t scriptIndex, CInstance* self, CInstance* other, int argc, RValue** argv)
{
    Val out;
    const CScript* script = scriptIndex >= 0 && scriptIndex < g_ScriptCount ? g_Scripts[scriptIndex] : nullptr;
    const COMPILED_CODE_ENTRY* entry = script && script->codeIndex >= 0 ? script->compiledEntry : nullptr;
    if (entry && entry->script) {
        const SCRIPT_ARGUMENTS saved = VM_SetArguments(argc, argv);
        entry->script(self, other, out.get(), argc, argv);
        VM_RestoreArguments(saved);
    } else {
        Game_CallScript(self, other, out.get(), argc, scriptIndex, argv);
    }
    return out;
}

template <class... C>
inline Val ScriptWith(int32_t scriptIndex, CInstance* self, CInstance* other, const C&... cells)
{
    RValue* argv[sizeof...(C) + 1] = {CellOf(cells)..., nullptr};
    return ScriptCells(scriptIndex, self, other, static_cast<int>(sizeof...(C)), argv);
}

}  // namespace game_call

// A built-in call; its result (undefined for a built-in that sets none).
// The result lands in a value of the call's own, not in one static value of
// the compile unit: a built-in such as instance_create_depth runs events
// whose units call built-ins in turn, and a shared cell would be cleared
// under the outer call.
template <class... A>
inline Val Call(const GameBuiltin& fn, CInstance* self, CInstance* other, const A&... args)
{
    return game_call::CallValues(fn, self, other, game_call::BuiltinArg(args)...);
}

// A script call by script index (assets::script::...): a script whose unit
// is not in the program runs as no code and gives undefined, and so does a
// script that ends without a value.
template <class... A>
inline Val Script(int32_t scriptIndex, CInstance* self, CInstance* other, A&&... args)
{
    return game_call::ScriptWith(scriptIndex, self, other, game_call::ScriptArg(std::forward<A>(args))...);
}

// `with (target) body`: body(self, other) for each instance visited, self
// the visited one and other the caller's self; the caller's own self and
// other are untouched.
template <class Body>
inline void With(CInstance* self, CInstance* other, const Val& target, Body&& body)
{
    CInstance* s = self;
    CInstance* o = other;
    for (KslWith with(s, o, Ksl_Target(target.get())); with.Next();) body(s, o);
}

// Argument i of a script (undefined past the last one given).
inline Val Arg(int argc, RValue** args, int i)
{
    return i < argc && args && args[i] ? Val::Of(args[i]) : Val();
}

// A script's return value.
inline RValue* Return(RValue* result, const Val& value) { return Ksl_Return(result, value.get()); }

// ---- constants the game code names -------------------------------------------------------

inline constexpr int32_t kNoone = -4;
inline constexpr int32_t kAll = -3;
inline constexpr double kColourWhite = 16777215;
inline constexpr double kColourBlack = 0;
inline constexpr int32_t kCursorNone = -1;  // cr_none
