// Get and Set of the game's layer do inline what the runtime's read and
// write by id do for a whole variable in an instance's block of cells, for
// a number element of an array such a cell owns and for a built-in variable
// kept in a float field, and leave the rest to the runtime. Whichever way an
// access takes, it must end as the runtime's does: each case runs one
// access through the layer on an instance and through Variable_ReadById or
// Variable_WriteById on its twin, and compares the values, kind words,
// flags and array holders of the two.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include "Code/Code_Variable.h"
#include "Link/Game_Unit.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Global.h"
#include "Variable/Variable_Runner.h"
#include "runner/Object/object_world.h"
#include "support/outside_indexes.h"

namespace {

constexpr int32_t kNames = 8;
// t0 .. t2 are game variables; t3 is a game cell bound to the built-in x,
// as a game folder that listed x as its own would have it.
GameVariableOf<false> g_t0{"t0"}, g_t1{"t1"}, g_t2{"t2"}, g_t3{"t3"};
GameVariableOf<true> g_x{"x"};
const GameVariable* const kFields[] = {&g_x, &g_t3};

std::string Describe(const RValue& v, const RValue* holder)
{
    char text[96];
    std::snprintf(text, sizeof text, "kind %u flags %u", v.kind, v.flags);
    std::string out = text;
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: std::snprintf(text, sizeof text, " %.17g", v.val); return out + text;
    case VALUE_INT64: return out + " " + std::to_string(v.v64);
    case VALUE_STRING: return out + " \"" + RValue_StringText(&v) + "\"";
    case VALUE_ARRAY: {
        if (!v.pArr) return out + " null";
        out += v.pArr->owner == holder ? " owned [" : " shared [";
        for (int32_t i = 0; i < v.pArr->rowCount; ++i) {
            out += "(";
            for (int32_t j = 0; j < v.pArr->rows[i].length; ++j)
                out += Describe(v.pArr->rows[i].items[j], &v.pArr->rows[i].items[j]) + ";";
            out += ")";
        }
        return out + "]";
    }
    default: return out;
    }
}

struct Variables : ObjectWorld {
    void SetUp() override
    {
        ObjectWorld::SetUp();
        ObjectRuntimeEnabled = false;
        registered = g_BuiltinVariableCount > 0;
        if (!registered) BuiltinVar_RegisterAll();
        Variable_ResetNames();
        Variable_ResizeNameTables(0, kNames);
        for (GameVariable* cell : {&g_t0, &g_t1, &g_t2})
            cell->Entry()->slot = Variable_IdByName(cell->Name());
        g_x.Entry()->slot = BuiltinVar_Find("x");
        g_t3.Entry()->slot = g_x.Id();
        object = Def();
        Make(object);  // the first instance lays out the block the later ones keep their variables in
    }
    void TearDown() override
    {
        ObjectWorld::TearDown();
        Variable_ResizeNameTables(0, 0);
        Variable_ResetNames();
        if (!registered) BuiltinVar_FreeAll();
    }

    // An instance with t0 .. t2 in its block: t0 the value, t1 an array of a
    // real, an int64, a bool and a text that t1 owns, t2 one it shares with
    // t0 when shared.
    CInstance* Instance(const RValue& value, bool shared)
    {
        CInstance* instance = Make(object);
        RValue v = value;
        Variable_WriteById(instance, g_t0.Id(), ARRAY_INDEX_NONE, &v);
        RValue items[] = {RValue_Real(1.5), RValue_Undefined(), RValue_Undefined(), RValue_Undefined()};
        items[1].kind = VALUE_INT64;
        items[1].v64 = 7;
        items[2].kind = VALUE_BOOL;
        items[2].val = 1;
        RValue_SetString(&items[3], "s");
        for (int32_t j = 0; j < 4; ++j) Variable_WriteById(instance, g_t1.Id(), j, &items[j]);
        RValue::Clear(&items[3]);
        RValue array = RValue_Undefined();
        Variable_ReadById(instance, g_t1.Id(), ARRAY_INDEX_NONE, &array);
        if (shared) Variable_WriteById(instance, g_t2.Id(), ARRAY_INDEX_NONE, &array);
        RValue::Clear(&array);
        EXPECT_NE(instance->KnownCell(g_t1.Id() - kVariableIdBase), nullptr);
        return instance;
    }

    std::string State(CInstance* instance)
    {
        std::string out;
        for (GameVariable* cell : {&g_t0, &g_t1, &g_t2}) {
            const RValue* slot = Variable_SlotOf(instance, cell->Id() - kVariableIdBase);
            out += std::string(cell->Name()) + ": " + Describe(*slot, slot) + "\n";
        }
        char text[32];
        std::snprintf(text, sizeof text, "x %.9g\n", instance->x);
        return out + text;
    }

    CObject* object = nullptr;
    bool registered = false;
};

RValue Int64(int64_t v)
{
    RValue out = RValue_Undefined();
    out.kind = VALUE_INT64;
    out.v64 = v;
    return out;
}
RValue WithFlags(double d, uint32_t flags)
{
    RValue out = RValue_Real(d);
    out.flags = flags;
    return out;
}

TEST_F(Variables, TheLayersReadsAndWritesEndAsTheRuntimesDo)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "text");
    const RValue unset = [] {
        RValue u = RValue_Undefined();
        u.kind = VALUE_UNSET;
        return u;
    }();
    const RValue starts[] = {RValue_Real(2.5), Int64(9), text, RValue_Undefined(), unset, WithFlags(4, 7)};
    const RValue values[] = {RValue_Real(-3.25), Int64(11), WithFlags(6, 3), text, RValue_Undefined()};
    // Past the end the array grows; a negative index reads as 0 (a write
    // there is a runtime error).
    const int32_t indexes[] = {ARRAY_INDEX_NONE, 0, 1, 2, 3, 9, ARRAY_INDEX_STRIDE + 1, -1};
    const GameVariable& t0 = g_t0;  // a cell reached through a reference tries every way

    int cases = 0;
    for (const RValue& start : starts)
        for (const bool shared : {false, true}) {
            const std::string where = Describe(start, nullptr) + (shared ? ", shared array" : "");
            // Reads: the whole variable, by its cell and through a
            // reference, each element of the array, the built-in field.
            {
                CInstance* a = Instance(start, shared);
                a->SetPosition(12.75f, 3);
                RValue expected = RValue_Undefined();
                Variable_ReadById(a, g_t0.Id(), ARRAY_INDEX_NONE, &expected);
                EXPECT_EQ(Describe(Get(a, g_t0).Cell(), nullptr), Describe(expected, nullptr)) << where;
                EXPECT_EQ(Describe(Get(a, t0).Cell(), nullptr), Describe(expected, nullptr)) << where;
                RValue::Clear(&expected);
                for (const GameVariableOf<false>* array : {&g_t1, &g_t2})
                    for (const int32_t index : indexes) {
                        // (an index on t2 unset is an error that ends the run)
                        if (index == ARRAY_INDEX_NONE || (array == &g_t2 && !shared)) continue;
                        Variable_ReadById(a, array->Id(), index, &expected);
                        EXPECT_EQ(Describe(Get(a, *array, index).Cell(), nullptr), Describe(expected, nullptr))
                            << where << ", " << array->Name() << "[" << index << "]";
                        RValue::Clear(&expected);
                    }
                for (const GameVariable* x : kFields) {
                    Variable_ReadById(a, x->Id(), ARRAY_INDEX_NONE, &expected);
                    EXPECT_EQ(Describe(Get(a, *x).Cell(), nullptr), Describe(expected, nullptr)) << where;
                    EXPECT_EQ(Describe(x == &g_x ? Get(a, g_x).Cell() : Get(a, g_t3).Cell(), nullptr),
                              Describe(expected, nullptr))
                        << where;
                    RValue::Clear(&expected);
                }
            }
            // Writes: each value over the whole variable, and over each
            // element of t1, which owns its array (written in place, seen
            // by t2 when t2 holds it too), and of t2 (an array it holds but
            // does not own is copied first; none: one is made).
            for (const RValue& value : values)
                for (const int32_t index : indexes)
                    for (const GameVariableOf<false>* target : {&g_t0, &g_t1, &g_t2}) {
                        if (index == -1 || (index == ARRAY_INDEX_NONE) != (target == &g_t0)) continue;
                        const std::string what = where + ", " + target->Name() + "[" + std::to_string(index) +
                                                 "] = " + Describe(value, nullptr);
                        for (const bool byReference : {false, true}) {
                            CInstance* layer = Instance(start, shared);
                            CInstance* runtime = Instance(start, shared);
                            RValue copy = RValue_Undefined();
                            RValue::Assign(&copy, &value);
                            const Val v = Val::Adopt(copy);
                            const GameVariable& reference = *target;
                            // (without an index: the whole variable)
                            if (index == ARRAY_INDEX_NONE) {
                                if (byReference) Set(layer, reference, v);
                                else Set(layer, *target, v);
                            } else if (byReference) {
                                Set(layer, reference, v, index);
                            } else {
                                Set(layer, *target, v, index);
                            }
                            RValue bits = v.Bits();
                            Variable_WriteById(runtime, target->Id(), index, &bits);
                            EXPECT_EQ(State(layer), State(runtime)) << what << (byReference ? ", by reference" : "");
                            ++cases;
                        }
                    }
            for (const GameVariable* x : kFields) {
                CInstance* layer = Instance(start, shared);
                CInstance* runtime = Instance(start, shared);
                const Val v(-40.5);
                if (x == &g_x) Set(layer, g_x, v);
                else Set(layer, g_t3, v);
                Add(layer, *x, Val(0.25));
                RValue bits = RValue_Real(-40.25);
                Variable_WriteById(runtime, x->Id(), ARRAY_INDEX_NONE, &bits);
                EXPECT_EQ(State(layer), State(runtime)) << where << ", x";
            }
        }
    EXPECT_GT(cases, 700);
    RValue::Clear(&text);
}

// A read of an element leaves the holders as the runtime's read does: an
// array that lost its owner (t1 overwritten while t2 shared it) is taken
// by the variable read, one owned by another variable or held by a value
// stays as it is, and every read gives the runtime's value; a write after
// it goes in place or into a copy as the runtime's does.
TEST_F(Variables, ElementReadsLeaveTheArraysHoldersAsTheRuntimesDo)
{
    enum Holder { Ownerless, OwnedByAnother, HeldByAValue };
    for (const Holder holder : {Ownerless, OwnedByAnother, HeldByAValue})
        for (const int32_t index : {0, 1, 2, 3, 9, -1}) {
            CInstance* twins[2] = {Instance(RValue_Real(0), true), Instance(RValue_Real(0), true)};
            for (CInstance* twin : twins) {
                RValue* t2 = Variable_SlotOf(twin, g_t2.Id() - kVariableIdBase);
                if (holder == Ownerless) {
                    RValue number = RValue_Real(5);
                    Variable_WriteById(twin, g_t1.Id(), ARRAY_INDEX_NONE, &number);
                    ASSERT_EQ(t2->pArr->owner, nullptr);
                } else if (holder == HeldByAValue) {
                    t2->pArr->owner = const_cast<RValue*>(&g_ValValueHolder);  // as Val::Adopt marks it
                }
            }
            const std::string what = std::to_string(holder) + ", t2[" + std::to_string(index) + "]";
            RValue expected = RValue_Undefined();
            Variable_ReadById(twins[1], g_t2.Id(), index, &expected);
            EXPECT_EQ(Describe(Get(twins[0], g_t2, index).Cell(), nullptr), Describe(expected, nullptr)) << what;
            RValue::Clear(&expected);
            EXPECT_EQ(State(twins[0]), State(twins[1])) << what;
            Set(twins[0], g_t2, Val(8.5), 0);
            RValue bits = RValue_Real(8.5);
            Variable_WriteById(twins[1], g_t2.Id(), 0, &bits);
            EXPECT_EQ(State(twins[0]), State(twins[1])) << what;
        }
}

// Every index of the table through the layer's reads and writes of an
// instance's array [1, 2, 3], a global's and a script object's (what holds
// a unit's locals), as a value and, where it is a 32-bit number, as an
// integer: never the whole variable and never element 0. A read gives 0
// with the access failure recorded, as at -1; a write is the runtime error
// of -1 and leaves the array as it was (a write at the length grows it).
TEST_F(Variables, IndexesThatNameNoElementAreOutOfRangeInEveryForm)
{
    g_ErrorOptions.headless = true;  // the write's error is printed, not shown
    KQObjectBase* global = KQObjectBase_New(kNames);
    Variable_SetGlobalScope(global);
    Variable_SetGlobalCount(kNames);
    GameVariableOf<false> globalCell{"g"};
    globalCell.Entry()->slot = kVariableIdBase + 1;
    KQObjectBase* locals = KQObjectBase_New(kNames);

    enum Holder { InInstance, InGlobal, InLocals };
    for (const outside_index::Case& c : outside_index::kCases)
        for (const Holder holder : {InInstance, InGlobal, InLocals})
            for (const bool asInteger : {false, true})
                for (const bool write : {false, true}) {
                    const bool integral = c.value == std::trunc(c.value) && std::fabs(c.value) <= 2147483648.0;
                    if (asInteger && !integral) continue;
                    KQObjectBase* target = holder == InInstance ? Make(object) : holder == InGlobal ? global : locals;
                    const GameVariable& cell = holder == InGlobal ? static_cast<const GameVariable&>(globalCell) : g_t1;
                    auto put = [&](const Val& value, auto index) {
                        if (holder == InGlobal) SetGlobal(cell, value, index);
                        else Set(target, cell, value, index);
                    };
                    auto get = [&](auto index) { return holder == InGlobal ? Global(cell, index) : Get(target, cell, index); };
                    if (holder == InGlobal) SetGlobal(cell, Val());
                    else Set(target, cell, Val());
                    for (int32_t k = 0; k < 3; ++k) put(Val(k + 1), k);
                    const std::string what = std::string(c.text) + (asInteger ? " as an integer" : "") +
                                             (write ? ", written" : ", read") + " in holder " + std::to_string(holder);
                    Error_SetLastError(nullptr);
                    g_ArrayAccessFailure.failed = 0;
                    const int32_t integer = integral ? static_cast<int32_t>(c.value) : 0;
                    if (write) {
                        if (asInteger) put(Val(9), integer);
                        else put(Val(9), Val(c.value));
                    } else {
                        const Val v = asInteger ? get(integer) : get(Val(c.value));
                        EXPECT_EQ(Describe(v.Cell(), nullptr), "kind 0 flags 0 0") << what;
                        EXPECT_EQ(g_ArrayAccessFailure.failed, 1) << what;
                    }
                    const Val after = holder == InGlobal ? Global(cell) : Get(target, cell);
                    ASSERT_EQ(after.Cell().Kind(), VALUE_ARRAY) << what;
                    std::string elements;
                    const CSharedArrayRow& row = after.Cell().pArr->rows[0];
                    for (int32_t j = 0; j < row.length; ++j) elements += std::to_string(row.items[j].val) + " ";
                    const bool grows = write && c.growsOnWrite;
                    EXPECT_EQ(elements, grows ? "1.000000 2.000000 3.000000 9.000000 " : "1.000000 2.000000 3.000000 ")
                        << what;
                    if (write && !grows) {
                        EXPECT_NE(std::string(Error_GetLastErrorText()).find("is negative: nothing is written"),
                                  std::string::npos)
                            << what;
                    }
                }
    Variable_SetGlobalScope(nullptr);
    Variable_SetGlobalCount(0);
    KQObjectBase_Free(global);
    KQObjectBase_Free(locals);
    g_ErrorOptions = ErrorOptions{};
}

// a < b and the other orders of two reals are the sign of RValue_Compare:
// within the epsilon equal, a NaN difference greater, whatever the epsilon.
TEST(GameValues, OrdersOfRealsAreThoseOfTheRuntimesCompare)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double saved = g_MathEpsilon;
    for (const double epsilon : {1e-5, 0.0, -0.5, 0.25})
        for (const double a : {0.0, 1.0, 1.0 + 1e-6, 1.0 - 1e-6, 1.25, -1.0, 0.75, nan, inf, -inf})
            for (const double b : {1.0, 0.0, nan, inf, -inf, 1.0 + 1e-6}) {
                g_MathEpsilon = epsilon;
                const RValue x = RValue_Real(a), y = RValue_Real(b);
                const int32_t sign = RValue_Compare(&x, &y, epsilon);
                const Val va(a), vb(b);
                const std::string where = std::to_string(a) + " vs " + std::to_string(b) + " within " +
                                          std::to_string(epsilon);
                EXPECT_EQ(va < vb, sign < 0) << where;
                EXPECT_EQ(va > vb, sign > 0) << where;
                EXPECT_EQ(va <= vb, sign <= 0) << where;
                EXPECT_EQ(va >= vb, sign >= 0) << where;
            }
    g_MathEpsilon = saved;
}

}  // namespace
