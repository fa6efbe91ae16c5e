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

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <type_traits>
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

// A cell whose type says which it is, so that Get and Set on it take the
// built-in field's way or the game variable's alone (a cell reached through
// a GameVariable reference tries both).
template <bool builtIn>
class GameVariableOf : public GameVariable {
public:
    explicit GameVariableOf(const char* name) : GameVariable(name, builtIn) {}
};

// One definition however many units include the list (inline variables).
#define GAME_VARIABLE(name) inline GameVariableOf<false> name{#name};
#define GAME_BUILTIN_VARIABLE(name) inline GameVariableOf<true> name{#name};
#define GAME_BUILTIN(name) inline GameBuiltin name{#name};

// ---- values -----------------------------------------------------------------------------

// How a Val keeps its value. A Val's own address is never handed to the
// runtime: every value enters through a cell of the call's own (Adopt) and
// leaves as a copy of its bits, so the compiler keeps a Val in registers and
// the kind tests of the fast paths fold where the kinds are known. The
// out-of-line parts take and give the bits by value. The one exception is
// a script call's result (game_call::ScriptCells): it arrives through memory
// whatever is done, so the callee writes it into the Val itself.
//
// An array's owner is the one holder that may write into it in place while
// others hold it too. A Val never writes into an array, so an array that
// would be owned by the cell it arrived in is marked as held by a value
// (g_ValValueHolder): no variable takes it over in place while the Val may
// still read it, as none would while that cell held it.
extern const RValue g_ValValueHolder;
// Out-of-line halves, taking a value as its three fields (an aggregate
// passed whole would keep the Val in memory): a copy of any value into a
// cell (references added; Val::Adopt's rule for arrays), the release of one,
// its number, and the value operators and comparison. The copy, release,
// number and comparison throw nothing (they allocate nothing, and errors go
// to the error handler), and say so: a unit then keeps no Val in memory for
// unwinding around them.
void Val_Copy(RValue* cell, double payload, uint32_t flags, uint32_t kind) noexcept;
void Val_Release(double payload, uint32_t flags, uint32_t kind) noexcept;
double Val_AsReal(double payload, uint32_t flags, uint32_t kind) noexcept;
void Val_Operate(void (*op)(RValue*, RValue*, RValue*), RValue* cell, double a, uint32_t aFlags, uint32_t aKind,
                 double b, uint32_t bFlags, uint32_t bKind);
int32_t Val_Compare(double a, uint32_t aFlags, uint32_t aKind, double b, uint32_t bFlags,
                    uint32_t bKind) noexcept;

class Val {
public:
    Val() { Bits(0, 0, VALUE_UNDEFINED); }
    Val(double d) { Real(d); }
    Val(int d) { Real(d); }
    Val(int64_t d) { Real(static_cast<double>(d)); }
    Val(bool b) { Real(b ? 1.0 : 0.0); }
    Val(const char* text)
    {
        RValue cell = RValue_Undefined();
        RValue_SetString(&cell, text);
        Store(cell);
    }
    // A copy of a value the runner holds.
    static Val Of(const RValue* value)
    {
        Val v;
        v.Store(Copy(*value));
        return v;
    }
    // Takes the value a runtime call left in a cell of the caller's own (the
    // cell is left as it was: its bits are the Val's now).
    static Val Adopt(RValue& cell)
    {
        if (cell.kind != VALUE_REAL && cell.Kind() == VALUE_ARRAY && cell.pArr && cell.pArr->owner == &cell)
            cell.pArr->owner = const_cast<RValue*>(&g_ValValueHolder);
        Val v;
        v.Store(cell);
        return v;
    }
    // The value a runtime call left in a cell whose arrays are marked
    // already (Val_Copy, Val_GetVar ...).
    static Val Moved(const RValue& cell)
    {
        Val v;
        v.Store(cell);
        return v;
    }
    Val(const Val& o) { Store(Copy(o.m_value)); }
    Val(Val&& o) noexcept { Take(o); }
    // Both assignments hold for a value assigned to itself: the copy is
    // made (or the bits taken) before the old value goes.
    Val& operator=(const Val& o)
    {
        const RValue copy = Copy(o.m_value);
        Release();
        Store(copy);
        return *this;
    }
    Val& operator=(Val&& o) noexcept
    {
        const RValue bits = o.Detach();
        Release();
        Store(bits);
        return *this;
    }
    ~Val() { Release(); }

    // The value for the runtime interface (no implicit conversion, so an
    // arithmetic slip never becomes pointer arithmetic). For reads: a call
    // that writes a value goes through a cell of its own and Adopt.
    RValue* get() const { return const_cast<RValue*>(&m_value); }
    // The bits of the value, for a runtime call that reads a cell.
    RValue Bits() const { return Fields(m_value); }
    // The value's own fields, for inline reads.
    const RValue& Cell() const { return m_value; }
    // The value's bits with what it holds, the Val left undefined.
    RValue Detach()
    {
        const RValue bits = Fields(m_value);
        Bits(0, 0, VALUE_UNDEFINED);
        return bits;
    }

    double Num() const { return m_value.kind == VALUE_REAL ? m_value.val : Val_AsReal(m_value.val, m_value.flags, m_value.kind); }
    int32_t Int() const { return Real_ToInt32(Num()); }
    // The value as an array index: truncated; NaN, an infinity or a number
    // outside 32 bits names no element (Real_ToElementIndex), never the first.
    int32_t Index() const { return Real_ToElementIndex(Num()); }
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
        RValue cell = RValue_Undefined();
        RValue_SetNewArray(&cell);
        return Adopt(cell);
    }

private:
    template <class V>
    friend struct ValOps;

    static bool HoldsReference(uint32_t kindWord)
    {
        if (kindWord == VALUE_REAL) return false;  // a plain real: one test of the whole word
        const uint32_t k = kindWord & KIND_MASK;
        return k >= VALUE_STRING && k <= VALUE_VEC3;
    }
    // A copy of a value's bits with its references added (what Assign into
    // an empty cell gives); numbers inline.
    static RValue Copy(const RValue& from)
    {
        if (from.kind == VALUE_REAL) return Fields(from);
        const uint32_t k = from.Kind();
        if (k == VALUE_REAL || k == VALUE_INT64 || k == VALUE_BOOL) return Fields(from);
        RValue cell;
        Val_Copy(&cell, from.val, from.flags, from.kind);
        return Fields(cell);
    }
    void Release()
    {
        if (HoldsReference(m_value.kind)) Val_Release(m_value.val, m_value.flags, m_value.kind);
    }
    void Store(const RValue& from)
    {
        m_value.val = from.val;
        m_value.flags = from.flags;
        m_value.kind = from.kind;
    }
    // A value's bits copied field by field, the payload always through its
    // double member (one type for every access lets the compiler keep a Val
    // in registers; the bits move unchanged): a 16-byte copy would be read
    // back in parts at once (the kind, the number), which the processor
    // cannot forward from one wide store.
    static RValue Fields(const RValue& from)
    {
        RValue bits;
        bits.val = from.val;
        bits.flags = from.flags;
        bits.kind = from.kind;
        return bits;
    }
    void Bits(double payload, uint32_t flags, uint32_t kind)
    {
        m_value.val = payload;
        m_value.flags = flags;
        m_value.kind = kind;
    }
    void Real(double d)
    {
        m_value.val = d;
        m_value.flags = 0;
        m_value.kind = VALUE_REAL;
    }
    // Moves o's value here, o left undefined.
    void Take(Val& o)
    {
        m_value.val = o.m_value.val;
        m_value.flags = o.m_value.flags;
        m_value.kind = o.m_value.kind;
        o.Bits(0, 0, VALUE_UNDEFINED);
    }

    RValue m_value;
};

// The value operators: a real (or an int32 on the right) against a real
// inline, as Ksl_Arith does it (the left value's kind word and flags kept),
// the rest through the runtime's operators on cells of their own.
template <class V>
struct ValOps {
    template <KslArith A, void (*Op)(RValue*, RValue*, RValue*)>
    static V Arith(const V& a, const V& b)
    {
        const RValue& x = a.m_value;
        const RValue& y = b.m_value;
        const uint32_t ky = y.Kind();
        if (x.Kind() == VALUE_REAL && (ky == VALUE_REAL || ky == VALUE_INT32)) {
            const double r = ky == VALUE_REAL
                                 ? y.val
                                 : static_cast<double>(static_cast<int32_t>(std::bit_cast<int64_t>(y.val)));
            double v = x.val;
            if constexpr (A == KslArith::Add) v = v + r;
            else if constexpr (A == KslArith::Sub) v = v - r;
            else if constexpr (A == KslArith::Mul) v = v * r;
            else v = v / r;
            V out;
            out.m_value.val = v;
            out.m_value.flags = x.flags;
            out.m_value.kind = x.kind;
            return out;
        }
        RValue cell;
        Val_Operate(Op, &cell, x.val, x.flags, x.kind, y.val, y.flags, y.kind);
        V out;
        out.Store(cell);
        return out;
    }
    static V Mod(const V& a, const V& b)
    {
        const double x = a.Num(), y = b.Num();
        double r = 0;
        if (std::fabs(y) < 1e-10) VM_ScriptError("DoMod :: Divide by zero");
        else r = Script_Remainder(x, y);
        return V(r);
    }
    static int32_t Compare(const V& a, const V& b)
    {
        const RValue& x = a.m_value;
        const RValue& y = b.m_value;
        if (x.Kind() == VALUE_REAL && y.Kind() == VALUE_REAL) return RValue_CompareReals(x.val, y.val, g_MathEpsilon);
        return Val_Compare(x.val, x.flags, x.kind, y.val, y.flags, y.kind);
    }
    // a < b and a > b, as Compare's sign gives them; for two reals on the
    // difference alone (RValue_CompareReals: within epsilon equal, a NaN
    // difference greater), with no sign to make.
    static bool Less(const V& a, const V& b)
    {
        const RValue& x = a.m_value;
        const RValue& y = b.m_value;
        if (x.Kind() != VALUE_REAL || y.Kind() != VALUE_REAL) return Compare(a, b) < 0;
        const double d = x.val - y.val;
        return d < 0 && d < -g_MathEpsilon;
    }
    static bool Greater(const V& a, const V& b)
    {
        const RValue& x = a.m_value;
        const RValue& y = b.m_value;
        if (x.Kind() != VALUE_REAL || y.Kind() != VALUE_REAL) return Compare(a, b) > 0;
        const double d = x.val - y.val;
        return !(d < 0) && !(d <= g_MathEpsilon);
    }
};
using ValOp = ValOps<Val>;

inline Val operator+(const Val& a, const Val& b) { return ValOp::Arith<KslArith::Add, RValue_AddVV>(a, b); }
inline Val operator-(const Val& a, const Val& b) { return ValOp::Arith<KslArith::Sub, RValue_SubVV>(a, b); }
inline Val operator*(const Val& a, const Val& b) { return ValOp::Arith<KslArith::Mul, RValue_MulVV>(a, b); }
inline Val operator/(const Val& a, const Val& b) { return ValOp::Arith<KslArith::Div, RValue_DivVV>(a, b); }
// `a mod b` of numbers: the remainder's sign is a's (Ksl_Mod).
inline Val operator%(const Val& a, const Val& b) { return ValOp::Mod(a, b); }
inline bool operator<(const Val& a, const Val& b) { return ValOp::Less(a, b); }
inline bool operator>(const Val& a, const Val& b) { return ValOp::Greater(a, b); }
inline bool operator<=(const Val& a, const Val& b) { return !ValOp::Greater(a, b); }
inline bool operator>=(const Val& a, const Val& b) { return !ValOp::Less(a, b); }
// Equal within the math epsilon (numbers), or the same text.
inline bool Same(const Val& a, const Val& b) { return ValOp::Compare(a, b) == 0; }

// ---- variables --------------------------------------------------------------------------
// index: the element of an array variable (a one-row array: its column), a
// whole number or a value (Val::Index). An access with an index always
// takes the element: the index -2147483648 is out of range as -1 is, never
// the runtime's "no index" mark (ArrayIndex_OfGame).

// The read and write of a variable (Ksl_GetVar and Ksl_SetVar) with what
// they do inline done here on the Val's fields: a built-in variable kept in
// one float field, a whole variable in the object's block of cells that
// holds no array, a number element of an array such a cell owns. The rest
// goes through the runtime out of line.
void Val_GetVar(RValue* cell, KQObjectBase* object, int32_t id, int32_t index);
void Val_SetVar(KQObjectBase* object, int32_t id, int32_t index, double payload, uint32_t flags, uint32_t kind);
// The same for an element at a game's index (ArrayIndex_OfGame), mapped out
// of line so that the inline paths do no more for it than their bounds.
void Val_GetElement(RValue* cell, KQObjectBase* object, int32_t id, int32_t index);
void Val_SetElement(KQObjectBase* object, int32_t id, int32_t index, double payload, uint32_t flags, uint32_t kind);

namespace game_var {

// What a cell may name: a game variable, a built-in one, or either.
enum class Names { Either, Game, BuiltIn };
template <class V>
inline constexpr Names kNames = Names::Either;
template <bool builtIn>
inline constexpr Names kNames<GameVariableOf<builtIn>> = builtIn ? Names::BuiltIn : Names::Game;

inline bool IsNumberKind(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL; }

// Element: an access with an index (else the whole variable). The index
// reaches the runtime as ArrayIndex_OfGame makes it, out of line: the inline
// bounds already refuse the mark.
template <Names N, bool Element>
[[gnu::always_inline]] inline Val Get(KQObjectBase* object, int32_t id, int32_t index)
{
    if (!object) return Val();
    if constexpr (Element) {
        if constexpr (N != Names::BuiltIn) {
            const RValue* cell = !object->properties ? object->BlockCell(id - kVariableIdBase) : nullptr;
            // A real element's bits are its copy; the other kinds (numbers
            // too) out of line, so that the value's kind is known here.
            if (const RValue* element = cell ? Variable_RealElement<false>(cell, index) : nullptr) [[likely]]
                return Val::Moved(*element);
        }
    } else {
        if constexpr (N != Names::Game) {
            if (float CInstance::* field = Variable_FieldToRead(object, id))
                return Val(static_cast<double>(static_cast<CInstance*>(object)->*field));
        }
        if constexpr (N != Names::BuiltIn) {
            // A real's bits are its copy, with one test (its kind word no
            // other); the rest but the absent mark and an array copied.
            const RValue* cell = !object->properties ? object->BlockCell(id - kVariableIdBase) : nullptr;
            if (cell) {
                if (cell->kind == VALUE_REAL) return Val::Moved(*cell);
                if (cell->Kind() != VALUE_ARRAY && cell->kind != VALUE_CELL_ABSENT) return Val::Of(cell);
            }
        }
    }
    RValue cell;
    if constexpr (Element) Val_GetElement(&cell, object, id, index);
    else Val_GetVar(&cell, object, id, ARRAY_INDEX_NONE);
    return Val::Moved(cell);
}

template <Names N, bool Element>
[[gnu::always_inline]] inline void Set(KQObjectBase* object, int32_t id, const Val& value, int32_t index)
{
    if (!object) return;
    const RValue& v = value.Cell();
    const uint32_t kind = v.Kind();
    const bool number = IsNumberKind(kind);
    if constexpr (Element) {
        if constexpr (N != Names::BuiltIn) {
            // A real over a real element is its payload and flags (the
            // other kinds on either side, a marked real too, out of line).
            RValue* cell = v.kind == VALUE_REAL && !object->properties ? object->BlockCell(id - kVariableIdBase) : nullptr;
            if (RValue* element = cell ? Variable_RealElement<true>(cell, index) : nullptr) [[likely]] {
                Variable_StoreNumber(element, v.val);
                element->flags = v.flags;
                return;
            }
        }
    } else {
        if constexpr (N != Names::Game) {
            // A field its setter only stores: the number stored inline, from
            // the Val's fields (no cell of the bits to make).
            if (const BuiltinFieldStore store = Variable_FieldStoreOf(object, id); store != BUILTIN_STORE_SETTER) {
                Variable_StoreFieldNumber(static_cast<CInstance*>(object), store, g_BuiltinVariableFields[id],
                                          v.kind == VALUE_REAL ? v.val : Val_AsReal(v.val, v.flags, v.kind));
                return;
            }
        }
        if constexpr (N != Names::BuiltIn) {
            // A built-in id (any other written out of line) has no block
            // cell: its slot number is negative.
            RValue* cell = !object->properties ? object->BlockCell(id - kVariableIdBase) : nullptr;
            if (cell) {
                // A plain real over a plain real, its bits, on one test of
                // each kind word, before any test of other kinds.
                if (v.kind == VALUE_REAL && cell->kind == VALUE_REAL) {
                    Variable_StoreNumber(cell, v.val);
                    cell->flags = v.flags;
                    cell->kind = VALUE_REAL;
                    return;
                }
                const uint32_t held = cell->Kind();
                // A number over a cell that holds nothing to release is its
                // bits (the payload stored as a number, see
                // Variable_StoreNumber); an array goes out of line.
                if (number && !(held >= VALUE_STRING && held <= VALUE_VEC3) && cell->kind != VALUE_CELL_ABSENT) {
                    Variable_StoreNumber(cell, v.val);
                    cell->flags = v.flags;
                    cell->kind = v.kind;
                    return;
                }
                if (kind != VALUE_ARRAY && held != VALUE_ARRAY && cell->kind != VALUE_CELL_ABSENT) {
                    const RValue bits = value.Bits();
                    RValue::Assign(cell, &bits);
                    return;
                }
            }
        }
    }
    if constexpr (Element) Val_SetElement(object, id, index, v.val, v.flags, v.kind);
    else Val_SetVar(object, id, ARRAY_INDEX_NONE, v.val, v.flags, v.kind);
}

}  // namespace game_var

template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline Val Get(KQObjectBase* object, const V& var)
{
    return game_var::Get<game_var::kNames<V>, false>(object, var.Id(), ARRAY_INDEX_NONE);
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline Val Get(KQObjectBase* object, const V& var, int32_t index)
{
    return game_var::Get<game_var::kNames<V>, true>(object, var.Id(), index);
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline Val Get(KQObjectBase* object, const V& var, double index)
{
    return game_var::Get<game_var::kNames<V>, true>(object, var.Id(), Real_ToElementIndex(index));
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline Val Get(KQObjectBase* object, const V& var, const Val& index)
{
    return game_var::Get<game_var::kNames<V>, true>(object, var.Id(), index.Index());
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline void Set(KQObjectBase* object, const V& var, const Val& value)
{
    game_var::Set<game_var::kNames<V>, false>(object, var.Id(), value, ARRAY_INDEX_NONE);
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline void Set(KQObjectBase* object, const V& var, const Val& value, int32_t index)
{
    game_var::Set<game_var::kNames<V>, true>(object, var.Id(), value, index);
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline void Set(KQObjectBase* object, const V& var, const Val& value, double index)
{
    game_var::Set<game_var::kNames<V>, true>(object, var.Id(), value, Real_ToElementIndex(index));
}
template <class V>
    requires std::derived_from<V, GameVariable>
[[gnu::always_inline]] inline void Set(KQObjectBase* object, const V& var, const Val& value, const Val& index)
{
    game_var::Set<game_var::kNames<V>, true>(object, var.Id(), value, index.Index());
}
// var += amount on the object.
template <class V>
    requires std::derived_from<V, GameVariable>
inline void Add(KQObjectBase* object, const V& var, const Val& amount)
{
    Set(object, var, Get(object, var) + amount);
}

namespace game_var {
// The packed index the runtime takes for a target's or a global's access.
enum class NoIndex { Mark };
inline int32_t Packed(NoIndex) { return ARRAY_INDEX_NONE; }
inline int32_t Packed(int32_t index) { return ArrayIndex_OfGame(index); }
inline int32_t Packed(double index) { return ArrayIndex_OfGame(Real_ToElementIndex(index)); }
inline int32_t Packed(const Val& index) { return ArrayIndex_OfGame(index.Index()); }
}  // namespace game_var

// `target.var`: target an instance id, an object index or a keyword
// (Ksl_GetOn). Undefined when the target names no instance.
template <class I = game_var::NoIndex>
inline Val GetOn(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                 const I& index = game_var::NoIndex::Mark)
{
    RValue cell = RValue_Undefined();
    Ksl_GetOn(self, other, Real_ToInt32(target.Num()), var.Id(), &cell, game_var::Packed(index));
    return Val::Adopt(cell);
}
template <class I = game_var::NoIndex>
inline void SetOn(CInstance* self, CInstance* other, const Val& target, const GameVariable& var,
                  const Val& value, const I& index = game_var::NoIndex::Mark)
{
    RValue bits = value.Bits();
    Ksl_SetOn(self, other, Real_ToInt32(target.Num()), var.Id(), &bits, game_var::Packed(index));
}

template <class I = game_var::NoIndex>
inline Val Global(const GameVariable& var, const I& index = game_var::NoIndex::Mark)
{
    RValue cell = RValue_Undefined();
    Ksl_GetGlobal(var.Id(), &cell, game_var::Packed(index));
    return Val::Adopt(cell);
}
template <class I = game_var::NoIndex>
inline void SetGlobal(const GameVariable& var, const Val& value, const I& index = game_var::NoIndex::Mark)
{
    RValue bits = value.Bits();
    Ksl_SetGlobal(var.Id(), &bits, game_var::Packed(index));
}

// ---- calls ------------------------------------------------------------------------------

// Calls the script at the index with result left as it is (undefined from
// Script()), as code compiled for a known script calls it: a script that
// ends without a value, or whose unit is not in the program, gives no value.
// (VM_CallScript makes result the number 0 first, and a caller that tests
// for no value would take that 0 for object 0.)
void Game_CallScript(CInstance* self, CInstance* other, RValue* result, int argc, int32_t scriptIndex,
                     RValue** args);
// A script call past the depth bound (ScriptDepth_Refuse with the script's
// code name).
[[gnu::cold, gnu::noinline]] void Game_RefuseScriptCall(int32_t scriptIndex);
// Releases an argument cell of a finished script call that holds a
// reference, an array the cell came to own marked as held by a value first
// (as a Val leaves it).
[[gnu::cold]] void Game_ReleaseScriptArgument(RValue* cell) noexcept;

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
// copy would wait for its stores (the payload through its double member, as
// Val moves it).
inline void BitCopy(RValue* to, const RValue& from)
{
    to->val = from.val;
    to->flags = from.flags;
    to->kind = from.kind;
}

// After a call: an array that a cell of the call's own came to own (a body
// that indexed an ownerless argument, a script that stored into its
// argument) is left as the cell found it, ownerless, or held by a value.
inline void ReleaseOwnership(RValue* cell, const RValue* holder)
{
    if (cell->Kind() == VALUE_ARRAY && cell->pArr && cell->pArr->owner == cell)
        cell->pArr->owner = const_cast<RValue*>(holder);
}

template <class... V>
[[gnu::always_inline]] inline Val CallValues(const GameBuiltin& fn, CInstance* self, CInstance* other, const V&... values)
{
    // Room for the undefined values a built-in may read past the arguments.
    constexpr int kRoom = sizeof...(V) > kBuiltinReadRoom ? static_cast<int>(sizeof...(V)) : kBuiltinReadRoom;
    RValue cells[kRoom];
    size_t i = 0;
    ((BitCopy(&cells[i++], values.Cell())), ...);
    RValue out = RValue_Undefined();
    VM_CallBuiltinInline(self, other, &out, static_cast<int>(sizeof...(V)), fn.Cell().index, cells, kRoom);
    for (i = 0; i < sizeof...(V); ++i) ReleaseOwnership(&cells[i], nullptr);
    return Val::Adopt(out);
}

// A script's argument as a value of the call's own. The callee may write
// its arguments (argument0 = ...), so a caller's variable is never handed
// over: a temporary the caller made is moved in (it dies with the call's
// statement), anything else is copied.
[[gnu::always_inline]] inline Val ScriptArg(Val&& v) { return Val(std::move(v)); }
template <class T>
[[gnu::always_inline]] inline Val ScriptArg(T&& value)
{
    return Val(std::forward<T>(value));
}

// The cells a script call hands its callee. What a cell holds when the
// call ends (the caller's value, or what the script stored into it) is
// released with the cells, also when an exception leaves the call: one test
// of each cell, the release itself out of line.
template <size_t N>
struct ScriptArgumentCells {
    RValue cells[N > 0 ? N : 1];
    // Cell i takes the value, its words stored one by one as the callee
    // reads them.
    [[gnu::always_inline]] void Take(size_t i, Val& value)
    {
        const RValue bits = value.Detach();
        cells[i].val = bits.val;
        __atomic_store_n(&cells[i].flags, bits.flags, __ATOMIC_RELAXED);
        __atomic_store_n(&cells[i].kind, bits.kind, __ATOMIC_RELAXED);
    }
    [[gnu::always_inline]] ~ScriptArgumentCells()
    {
        // Unrolled: a loop in a long body kept its cursor in memory, each
        // step waiting on the store of the one before.
#pragma GCC unroll 16
        for (size_t i = 0; i < N; ++i)
            if (cells[i].kind != VALUE_REAL && RValue_HoldsReference(&cells[i])) Game_ReleaseScriptArgument(&cells[i]);
    }
};

// The script call itself: the script's compiled function (the script
// table's flat list) called directly when it has one, everything else (no
// script, no unit, a unit found by code index, an event-form unit) through
// Game_CallScript. The result is written into the returned Val's own cell
// (no copy out of a cell of the call's own and back into memory around the
// caller's next call); an exception leaving the call releases what the
// callee stored there and makes the caller's argument list current again.
// An array the cell came to own is marked as Adopt marks it.
[[gnu::always_inline]] inline Val ScriptCells(int32_t scriptIndex, CInstance* self, CInstance* other, int argc,
                                               RValue** argv)
{
    Val result;
    RValue* out = result.get();
    if (ScriptDepth_Refuses()) [[unlikely]] {
        Game_RefuseScriptCall(scriptIndex);
        return result;
    }
    if (const CompiledScriptFn fn = Script_CompiledFunction(scriptIndex)) [[likely]] {
        const ScriptArgumentsScope list(argc, argv);
        fn(self, other, out, argc, argv);
    } else {
        Game_CallScript(self, other, out, argc, scriptIndex, argv);
    }
    if (out->kind != VALUE_REAL) ReleaseOwnership(out, &g_ValValueHolder);
    return result;  // the named value is the caller's (NRVO)
}

// values: the ScriptArg of each argument.
template <class... V>
[[gnu::always_inline]] inline Val ScriptWith(int32_t scriptIndex, CInstance* self, CInstance* other, V&&... values)
{
    static_assert((std::is_same_v<V, Val> && ...));
    constexpr size_t kCount = sizeof...(V);
    ScriptArgumentCells<kCount> args;
    RValue* argv[kCount > 0 ? kCount : 1] = {};
    size_t i = 0;
    ((args.Take(i, values), argv[i] = &args.cells[i], ++i), ...);
    return ScriptCells(scriptIndex, self, other, static_cast<int>(kCount), argv);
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
[[gnu::always_inline]] inline Val Script(int32_t scriptIndex, CInstance* self, CInstance* other, A&&... args)
{
    return game_call::ScriptWith(scriptIndex, self, other, game_call::ScriptArg(std::forward<A>(args))...);
}

// `with (target) body`: body(self, other) for each instance visited, self
// the visited one and other the caller's self; the caller's own self and
// other are untouched. The body runs inline in the loop, whatever its size
// (flatten: a long body, called once, would otherwise stay a function of its
// own that every visit calls, its values spilled around the call).
template <class Body>
[[gnu::flatten]] inline void With(CInstance* self, CInstance* other, const Val& target, Body&& body)
{
    CInstance* s = self;
    CInstance* o = other;
    for (KslWith with(s, o, Real_ToInt32(target.Num())); with.Next();) body(s, o);
}

// Argument i of a script (undefined past the last one given).
inline Val Arg(int argc, RValue** args, int i)
{
    return i < argc && args && args[i] ? Val::Of(args[i]) : Val();
}

// A script's return value (Ksl_Return): a number into a result that holds
// nothing to release is its bits, stored inline; the rest out of line.
void Val_Return(RValue* result, double payload, uint32_t flags, uint32_t kind) noexcept;
[[gnu::always_inline]] inline RValue* Return(RValue* result, const Val& value)
{
    const RValue& v = value.Cell();
    const uint32_t kind = v.Kind();
    if ((v.kind == VALUE_REAL || kind == VALUE_INT64 || kind == VALUE_BOOL) && !RValue_HoldsReference(result)) {
        result->val = v.val;
        result->flags = v.flags;
        result->kind = v.kind;
    } else {
        Val_Return(result, v.val, v.flags, v.kind);
    }
    return result;
}

// ---- constants the game code names -------------------------------------------------------

inline constexpr int32_t kNoone = -4;
inline constexpr int32_t kAll = -3;
inline constexpr double kColourWhite = 16777215;
inline constexpr double kColourBlack = 0;
inline constexpr int32_t kCursorNone = -1;  // cr_none
