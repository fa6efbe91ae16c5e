// Inline helpers for the compiled game code, over the runtime interface of
// Code/Code_Exec.h, so that a unit reads like the behaviour it implements:
//
//   constinit static KslUnitResult s_result;             // one per compile unit
//   extern BUILTIN_LINK_ENTRY g_fn_show_debug_message;   // a built-in index cell
//
//   void ksl_Object_obj_Daz_Create_0(CInstance* self, CInstance* other)
//   {
//       ScriptFrameScope frame("ksl_Object_obj_Daz_Create_0");
//       KslValue text("ready");
//       frame.SetLine(3);
//       Ksl_CallBuiltin(g_fn_show_debug_message, self, other, s_result, nullptr, text);
//   }
//
// Every helper keeps the compiled side of the contract: the unit's static
// result is undefined again after each built-in call, locals are released
// when they leave scope, and every script call makes its arguments the
// current argument list for the time of the call. The call-stack record is
// ScriptFrameScope of Code/Code_Frame.h: one per function, its line set
// before each statement. The header is all a unit needs: it brings the whole
// runtime interface, VM_ScriptError (Code/Code_Error.h) included.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

#include "Code/Code_Compare.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Code/Code_Frame.h"
#include "Code/Code_Operators.h"
#include "Code/Code_Value.h"
#include "Code/Code_Variable.h"
#include "Code/Code_With.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Global.h"

// The static result value of a compile unit: undefined from program start
// (constant-initialised, so it is ready before any constructor runs) and
// released at exit when it still holds a string, array, pointer or vector.
struct KslUnitResult {
    RValue value;

    constexpr KslUnitResult() : value{}
    {
        value.flags = 0;
        value.kind = VALUE_UNDEFINED;
    }
    ~KslUnitResult()
    {
        const uint32_t kind = value.Kind();
        if (kind >= VALUE_STRING && kind <= VALUE_VEC3) RValue::Free(&value);
    }
    KslUnitResult(const KslUnitResult&) = delete;
    KslUnitResult& operator=(const KslUnitResult&) = delete;
};

// A local value of a compiled function: undefined (or the given number or
// text) on entry, released when it leaves scope. Converts to RValue* so it
// can be passed wherever the interface takes a value.
class KslValue {
public:
    KslValue() : m_value(RValue_Undefined()) {}
    explicit KslValue(double d) : m_value(RValue_Real(d)) {}
    explicit KslValue(const char* text) { RValue_InitString(&m_value, text); }
    ~KslValue() { RValue::Clear(&m_value); }
    KslValue(const KslValue&) = delete;
    KslValue& operator=(const KslValue&) = delete;

    RValue* get() { return &m_value; }
    operator RValue*() { return &m_value; }

private:
    RValue m_value;
};

template <class T>
concept KslArgument = std::convertible_to<T, RValue*>;

// ---- values ---------------------------------------------------------------------------

inline void Ksl_Copy(RValue* dst, const RValue* src) { RValue::Assign(dst, src); }
inline void Ksl_SetReal(RValue* dst, double d)
{
    if (RValue_HoldsReference(dst)) {
        RValue_SetReal(dst, d);
        return;
    }
    // What RValue_SetReal leaves in a cell with nothing to release.
    dst->flags &= ~RV_FLAG_OWNED;
    dst->kind = VALUE_REAL;
    dst->val = d;
}
inline void Ksl_SetString(RValue* dst, const char* text) { RValue_SetString(dst, text); }
inline double Ksl_Real(RValue* value) { return value->Kind() == VALUE_REAL ? value->val : RValue_AsReal(value); }
inline bool Ksl_IsTrue(RValue* value) { return RValue_AsBool(value); }

// ---- variables --------------------------------------------------------------------------
// Ids are the bound ids of the link record's variable names (a built-in
// variable's index, or slot + 100000); packed is an element index i * 32000 + j,
// ARRAY_INDEX_NONE for none: a game's own index goes through
// ArrayIndex_OfGame first, so that it is never taken for that mark.

// Global variable id into out (copy; out's old content released).
inline bool Ksl_GetGlobal(int32_t id, RValue* out, int32_t packed = ARRAY_INDEX_NONE)
{
    return Variable_ReadGlobal(id, packed, out);
}
inline bool Ksl_SetGlobal(int32_t id, RValue* value, int32_t packed = ARRAY_INDEX_NONE)
{
    return Variable_WriteGlobal(id, packed, value);
}
// Variable id of an object (an instance, or a plain script object). What
// Variable_ReadById and Variable_WriteById would do is done inline for a
// whole variable that is no array and lies in the object's block of cells
// (see KQObjectBase::KnownCell), and for a built-in variable kept in one
// float field of the instance, and for a number element of an array such
// a cell owns (Variable_OwnedNumberElement). Always inline: a call without
// an element folds the element's way away.
[[gnu::always_inline]] inline bool Ksl_GetVar(KQObjectBase* object, int32_t id, RValue* out,
                                              int32_t packed = ARRAY_INDEX_NONE)
{
    if (packed != ARRAY_INDEX_NONE) {
        RValue* cell = object && !object->properties ? object->KnownCell(id - kVariableIdBase) : nullptr;
        if (const RValue* element = cell ? Variable_OwnedNumberElement(cell, packed) : nullptr) {
            RValue::Assign(out, element);
            return true;
        }
        return Variable_ReadById(object, id, packed, out);
    }
    if (const BUILTIN_VARIABLE* entry = Variable_FieldOf(object, id)) {
        // As the getter puts its number: over out, releasing nothing.
        *out = RValue_Real(static_cast<CInstance*>(object)->*entry->field);
        return true;
    }
    if (object && !object->properties) {
        const RValue* cell = object->KnownCell(id - kVariableIdBase);
        if (cell && cell->Kind() != VALUE_ARRAY) {
            RValue::Assign(out, cell);
            return true;
        }
    }
    return Variable_ReadById(object, id, packed, out);
}
[[gnu::always_inline]] inline bool Ksl_SetVar(KQObjectBase* object, int32_t id, RValue* value,
                                              int32_t packed = ARRAY_INDEX_NONE)
{
    if (packed != ARRAY_INDEX_NONE) {
        const uint32_t kind = value->Kind();
        RValue* cell = object && !object->properties && (kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL)
                           ? object->KnownCell(id - kVariableIdBase)
                           : nullptr;
        if (RValue* element = cell ? Variable_OwnedNumberElement(cell, packed) : nullptr) {
            element->v64 = value->v64;
            element->flags = value->flags;
            element->kind = value->kind;
            return true;
        }
        return Variable_WriteById(object, id, packed, value);
    }
    const BUILTIN_VARIABLE* entry = Variable_FieldOf(object, id);
    if (entry && entry->fieldStore != BUILTIN_STORE_SETTER) {
        Variable_StoreField(static_cast<CInstance*>(object), entry, value);
        return true;
    }
    if (object && !object->properties) {
        RValue* cell = object->KnownCell(id - kVariableIdBase);
        if (cell && cell != value && cell->Kind() != VALUE_ARRAY && value->Kind() != VALUE_ARRAY) {
            RValue::Assign(cell, value);
            return true;
        }
    }
    return Variable_WriteById(object, id, packed, value);
}
// The cell of an object's instance variable by slot number: the dense
// element when the object has a dense array, else made on first use.
inline RValue* Ksl_Slot(KQObjectBase* object, int32_t slot) { return object->GetSlot(slot); }

// A target value of game code (an object index, an instance id or one of the
// negative keywords) as the runner takes it: truncated toward zero.
inline int32_t Ksl_Target(RValue* value) { return Real_ToInt32(RValue_AsReal(value)); }

// Variable id of a target as `target.name` reads it: self (-1) and other (-2)
// are the function's own, global (-5) the global scope; every other target
// goes through the target hubs (-3 the room's first live instance, an object
// index, an instance id). A read that finds no instance returns false and
// leaves out alone.
inline bool Ksl_GetOn(CInstance* self, CInstance* other, int32_t target, int32_t id, RValue* out,
                      int32_t packed = ARRAY_INDEX_NONE)
{
    switch (target) {
    case TARGET_SELF: return Variable_ReadById(self, id, packed, out);
    case TARGET_OTHER: return Variable_ReadById(other, id, packed, out);
    case TARGET_GLOBAL: return Variable_ReadGlobal(id, packed, out);
    default: return Variable_ReadOnTarget(target, id, packed, out);
    }
}
// `target.name = value`: the same choice; -3 and an object index write every
// instance they name, and a target without instances raises the hubs' error.
inline bool Ksl_SetOn(CInstance* self, CInstance* other, int32_t target, int32_t id,
                      RValue* value, int32_t packed = ARRAY_INDEX_NONE)
{
    switch (target) {
    case TARGET_SELF: return Variable_WriteById(self, id, packed, value);
    case TARGET_OTHER: return Variable_WriteById(other, id, packed, value);
    case TARGET_GLOBAL: return Variable_WriteGlobal(id, packed, value);
    default: return Variable_WriteOnTarget(target, id, packed, value);
    }
}

// ---- with -------------------------------------------------------------------------------

// One `with` statement over a target; self and other are the function's own
// variables, changed for each visit and restored when the statement ends
// (also on break and return):
//
//   for (KslWith with(self, other, target); with.Next();) {
//       ... body, self is the visited instance, other the former self ...
//   }
class KslWith {
public:
    KslWith(CInstance*& self, CInstance*& other, int32_t target)
        : m_self(self), m_other(other), m_count(VM_WithBegin(&m_it, &self, &other, target))
    {
    }
    ~KslWith() { VM_WithEnd(&m_it, &m_self, &m_other); }
    KslWith(const KslWith&) = delete;
    KslWith& operator=(const KslWith&) = delete;

    // True before each visit: the first time when VM_WithBegin found
    // instances (self is already the first), then while VM_WithNext moves on.
    bool Next()
    {
        if (m_first) {
            m_first = false;
            return m_count > 0;
        }
        return m_count > 0 && VM_WithNext(&m_it, &m_self);
    }
    // What VM_WithBegin returned: the instances to visit, 0 for none, -1
    // for a target that cannot be iterated.
    int32_t Count() const { return m_count; }

private:
    WITH_ITERATOR m_it{};
    CInstance*& m_self;
    CInstance*& m_other;
    int32_t m_count;
    bool m_first = true;
};

// ---- arithmetic and comparison ---------------------------------------------------------

// dst = a op b by the value operators (the left operand's kind decides). dst
// may be one of the operands; otherwise its old content is released.
template <void (*Op)(RValue*, RValue*, RValue*)>
inline void Ksl_Binary(RValue* dst, RValue* a, RValue* b)
{
    if (dst == a || dst == b) {
        Op(dst, a, b);
        return;
    }
    RValue fresh = RValue_Undefined();  // the operators write it without releasing it
    Op(&fresh, a, b);
    RValue::Assign(dst, &fresh);
    RValue::Clear(&fresh);
}

// The same with the common case inline: a real on the left and a real or an
// int32 on the right, into a cell that holds no reference, gives what the
// operators give (a copy of the left cell, kind word and flags kept, with
// the double result) without a call or any reference counting.
enum class KslArith { Add, Sub, Mul, Div };
template <KslArith A, void (*Op)(RValue*, RValue*, RValue*)>
inline void Ksl_Arith(RValue* dst, RValue* a, RValue* b)
{
    const uint32_t kb = b->Kind();
    if (a->Kind() == VALUE_REAL && (kb == VALUE_REAL || kb == VALUE_INT32) && !RValue_HoldsReference(dst)) {
        const double r = kb == VALUE_REAL ? b->val : static_cast<double>(b->v32);
        double v = a->val;
        if constexpr (A == KslArith::Add) v = v + r;
        else if constexpr (A == KslArith::Sub) v = v - r;
        else if constexpr (A == KslArith::Mul) v = v * r;
        else v = v / r;
        const uint32_t flags = a->flags, kind = a->kind;
        dst->val = v;
        dst->flags = flags;
        dst->kind = kind;
        return;
    }
    Ksl_Binary<Op>(dst, a, b);
}
inline void Ksl_Add(RValue* dst, RValue* a, RValue* b) { Ksl_Arith<KslArith::Add, RValue_AddVV>(dst, a, b); }
inline void Ksl_Sub(RValue* dst, RValue* a, RValue* b) { Ksl_Arith<KslArith::Sub, RValue_SubVV>(dst, a, b); }
inline void Ksl_Mul(RValue* dst, RValue* a, RValue* b) { Ksl_Arith<KslArith::Mul, RValue_MulVV>(dst, a, b); }
inline void Ksl_Div(RValue* dst, RValue* a, RValue* b) { Ksl_Arith<KslArith::Div, RValue_DivVV>(dst, a, b); }
// dst = a mod b on the operands' real values, as the bytecode's mod of two
// reals: the remainder takes a's sign; a divisor below 1e-10 raises "DoMod ::
// Divide by zero" and gives 0. dst may be one of the operands.
inline void Ksl_Mod(RValue* dst, RValue* a, RValue* b)
{
    const double x = Ksl_Real(a), y = Ksl_Real(b);
    double r = 0;
    if (std::fabs(y) < 1e-10) VM_ScriptError("DoMod :: Divide by zero");
    else r = Script_Remainder(x, y);
    Ksl_SetReal(dst, r);
}
// lhs += rhs in place (a string joins the texts).
inline void Ksl_AddAssign(RValue* lhs, RValue* rhs) { RValue::AddAssign(lhs, rhs); }
// -1, 0 or 1 with the math epsilon, as compiled comparisons use it.
inline int32_t Ksl_Compare(const RValue* a, const RValue* b)
{
    if (a->Kind() == VALUE_REAL && b->Kind() == VALUE_REAL) return RValue_CompareReals(a->val, b->val, g_MathEpsilon);
    return RValue_Compare(a, b, g_MathEpsilon);
}

// ---- calls ------------------------------------------------------------------------------

// Calls the built-in of an index cell with the unit's static result; the
// result is copied into dst (dropped when dst is null) and the static result
// released back to undefined.
template <KslArgument... A>
inline void Ksl_CallBuiltin(const BUILTIN_LINK_ENTRY& cell, CInstance* self, CInstance* other,
                            KslUnitResult& unit, RValue* dst, A&&... args)
{
    RValue* argv[sizeof...(A) + 1] = {static_cast<RValue*>(args)...};
    VM_CallBuiltin(self, other, &unit.value, static_cast<int>(sizeof...(A)), cell.index, argv);
    if (dst) RValue::Assign(dst, &unit.value);
    RValue::Clear(&unit.value);
}

// Calls a script whose index is known only at run time (VM_CallScript); its
// result is copied into dst (dropped when dst is null).
template <KslArgument... A>
inline void Ksl_CallScript(int scriptIndex, CInstance* self, CInstance* other, RValue* dst,
                           A&&... args)
{
    RValue* argv[sizeof...(A) + 1] = {static_cast<RValue*>(args)...};
    RValue result = RValue_Undefined();
    VM_CallScript(self, other, &result, static_cast<int>(sizeof...(A)), scriptIndex, argv);
    if (dst) RValue::Assign(dst, &result);
    RValue::Clear(&result);
}

// Calls a script's compiled function directly with (argc, args) as the
// current argument list for the time of the call. result is the caller's
// value that the script stores its return value into.
inline RValue* Ksl_CallScriptDirectArray(CompiledScriptFn fn, CInstance* self, CInstance* other,
                                         RValue* result, int argc, RValue** args)
{
    if (ScriptDepth_Refuses()) {
        ScriptDepth_Refuse(nullptr);
        return result;
    }
    const SCRIPT_ARGUMENTS saved = VM_SetArguments(argc, args);
    fn(self, other, result, argc, args);
    VM_RestoreArguments(saved);
    return result;
}

// The same with the arguments listed; the result goes into dst (dropped when
// dst is null).
template <KslArgument... A>
inline void Ksl_CallScriptDirect(CompiledScriptFn fn, CInstance* self, CInstance* other,
                                 RValue* dst, A&&... args)
{
    RValue* argv[sizeof...(A) + 1] = {static_cast<RValue*>(args)...};
    RValue result = RValue_Undefined();
    Ksl_CallScriptDirectArray(fn, self, other, &result, static_cast<int>(sizeof...(A)), argv);
    if (dst) RValue::Assign(dst, &result);
    RValue::Clear(&result);
}

// A script's return: stores a copy of the value into result, returns result.
inline RValue* Ksl_Return(RValue* result, const RValue* value)
{
    RValue::Assign(result, value);
    return result;
}
