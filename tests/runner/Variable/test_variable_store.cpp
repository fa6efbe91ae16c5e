// The instance variable store: each instance keeps its variables in its
// slot map, which since the cell layouts holds a block of cells laid out
// per object. The order the variables are listed and saved in, and what a
// read by id or by name gives, must stay those of the plain slot map the
// blocks were added to: a map that made a pool cell for each slot number at
// its first use. Each case of the table runs a script of steps over
// instances of a parent and a child object and checks every instance
// against such a map, fed the slot numbers in the order the script first
// touched them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_ByName.h"
#include "../Object/object_world.h"

namespace {

constexpr int32_t kNames = 24;  // the game's instance variables v0 .. v23

std::string NameOf(int32_t slot) { return "v" + std::to_string(slot); }

// One step of a case. Instances are numbered in the order they are made.
struct Step {
    enum Op { Make, Set, SetText, SetByName, Read, Copy, SaveLoad } op;
    int32_t instance;  // Make: the object (0 parent, 1 child); Copy, SaveLoad: the source
    int32_t slot = 0;  // Set, SetText, SetByName, Read
    double value = 0;
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// What one instance should hold: its slot numbers in first-touch order and
// each one's value (absent: unset).
struct Expected {
    std::vector<int32_t> touched;
    std::map<int32_t, std::string> values;  // the value as Show gives it

    void Touch(int32_t slot)
    {
        for (int32_t s : touched)
            if (s == slot) return;
        touched.push_back(slot);
    }
};

std::string Show(const RValue* v)
{
    switch (v->Kind()) {
    case VALUE_REAL: return std::to_string(v->val);
    case VALUE_STRING: return std::string("\"") + RValue_StringText(v) + "\"";
    case VALUE_UNSET: return "unset";
    case VALUE_UNDEFINED: return "undefined";
    default: return "kind " + std::to_string(v->Kind());
    }
}

// The storage order of a map's keys.
std::vector<int32_t> StorageOrder(const SlotHashMap* map)
{
    std::vector<int32_t> keys;
    for (int32_t e = 0; map && e < map->capacity; ++e)
        if (map->entries[e].hash > 0) keys.push_back(map->entries[e].key);
    return keys;
}

// The plain map of the store the blocks were added to, fed the slots in order.
std::vector<int32_t> PlainOrder(const std::vector<int32_t>& slots)
{
    KQObjectBase plain(kNames, VALUE_UNSET);
    for (int32_t s : slots) plain.FindOrAllocSlot(s);
    return StorageOrder(plain.slotMap);
}

std::vector<std::string> Names(const CInstance* instance)
{
    RValue names = RValue_Undefined();
    Variable_InstanceGetNames(instance->id, &names);
    std::vector<std::string> out;
    if (names.Kind() == VALUE_ARRAY && names.pArr && names.pArr->rowCount > 0)
        for (int32_t i = 0; i < names.pArr->rows[0].length; ++i) out.emplace_back(RValue_StringText(&names.pArr->rows[0].items[i]));
    RValue::Clear(&names);
    return out;
}

struct Store : ObjectWorld {
    void SetUp() override
    {
        ObjectWorld::SetUp();
        ObjectRuntimeEnabled = false;
        // The names bound as the compiled game binds them: v<k> is id 100000 + k.
        Variable_ResetNames();
        Variable_ResizeNameTables(0, kNames);
        for (int32_t k = 0; k < kNames; ++k) ASSERT_EQ(Variable_IdByName(NameOf(k).c_str()), k + kVariableIdBase);
        parent = Def();
        child = Def(parent->index);
    }
    void TearDown() override
    {
        ObjectWorld::TearDown();
        Variable_ResizeNameTables(0, 0);
        Variable_ResetNames();
    }

    // Checks an instance against the plain map and its expected values:
    // the map's order, the listed names, each value by id and by name.
    void Check(const CInstance* instance, const Expected& expected, const std::string& where)
    {
        const std::vector<int32_t> order = StorageOrder(instance->slotMap);
        EXPECT_EQ(order, PlainOrder(expected.touched)) << where;
        std::vector<std::string> names;
        for (int32_t s : order)
            if (expected.values.count(s)) names.push_back(NameOf(s));
        EXPECT_EQ(Names(instance), names) << where;
        for (int32_t s : expected.touched) {
            const auto it = expected.values.find(s);
            RValue byId = RValue_Undefined();
            Variable_ReadById(const_cast<CInstance*>(instance), s + kVariableIdBase, ARRAY_INDEX_NONE, &byId);
            EXPECT_EQ(Show(&byId), it == expected.values.end() ? "unset" : it->second) << where << " " << NameOf(s);
            RValue::Clear(&byId);
        }
        for (int32_t s = 0; s < kNames; ++s) {
            const auto it = expected.values.find(s);
            RValue byName = RValue_Undefined();
            Variable_InstanceGet(instance->id, NameOf(s).c_str(), &byName);
            EXPECT_EQ(Show(&byName), it == expected.values.end() ? "undefined" : it->second)
                << where << " " << NameOf(s) << " by name";
            RValue::Clear(&byName);
        }
    }

    CObject* parent = nullptr;
    CObject* child = nullptr;
};

TEST_F(Store, OrderAndByNameAccessAreThoseOfThePlainSlotMap)
{
    using S = Step;
    // 20 variables: more than a first instance's block holds.
    std::vector<Step> many = {{S::Make, 0}};
    for (int32_t s = 19; s >= 0; --s) many.push_back({S::Set, 0, s, 100.0 + s});
    many.push_back({S::Make, 0});
    for (int32_t s = 0; s < 20; ++s) many.push_back({S::Set, 1, (s * 7) % 20, 200.0 + s});

    const Case cases[] = {
        {"a first instance lays its variables out as it makes them",
         {{S::Make, 0}, {S::Set, 0, 5, 1}, {S::Set, 0, 2, 2}, {S::Read, 0, 9}, {S::SetByName, 0, 7, 3}}},
        {"later instances use the block, in their own order",
         {{S::Make, 0}, {S::Set, 0, 5, 1}, {S::Set, 0, 2, 2}, {S::Set, 0, 13, 3}, {S::Make, 0},
          {S::Set, 1, 13, 4}, {S::Read, 1, 2}, {S::Set, 1, 5, 5}, {S::Set, 1, 21, 6}}},
        {"a child object lays out its own instances",
         {{S::Make, 1}, {S::Set, 0, 3, 1}, {S::Make, 0}, {S::Set, 1, 4, 2}, {S::Make, 1}, {S::Set, 2, 4, 3},
          {S::Set, 2, 3, 4}, {S::SetText, 2, 8, 5}}},
        {"an instance made before the layout grew gains variables afterwards",
         {{S::Make, 0}, {S::Set, 0, 1, 1}, {S::Make, 0}, {S::Set, 1, 1, 2}, {S::Set, 0, 6, 3},
          {S::Set, 0, 11, 4}, {S::Set, 1, 11, 5}, {S::Set, 1, 6, 6}, {S::SetText, 1, 1, 7}}},
        {"variable_instance_set by name, then by id",
         {{S::Make, 1}, {S::SetByName, 0, 12, 1}, {S::Make, 1}, {S::SetByName, 1, 10, 2}, {S::Set, 1, 12, 3},
          {S::SetByName, 1, 12, 4}}},
        {"more variables than a block has", many},
        {"copies and saved games keep the values and take their own order",
         {{S::Make, 0}, {S::Set, 0, 9, 1}, {S::SetText, 0, 3, 2}, {S::Read, 0, 4}, {S::Make, 0},
          {S::Set, 1, 4, 3}, {S::Copy, 0}, {S::Copy, 1}, {S::SaveLoad, 0}, {S::SaveLoad, 1}, {S::Set, 3, 9, 4},
          {S::Set, 4, 15, 5}}},
    };
    for (const Case& c : cases) {
        std::vector<CInstance*> instances;
        std::vector<Expected> expected;
        for (const Step& step : c.steps) {
            CInstance* at = step.op == S::Make ? nullptr : instances[static_cast<size_t>(step.instance)];
            const int32_t id = step.slot + kVariableIdBase;
            switch (step.op) {
            case S::Make:
                instances.push_back(Make(step.instance == 0 ? parent : child));
                expected.emplace_back();
                break;
            case S::Set:
            case S::SetText: {
                RValue v = RValue_Real(step.value);
                if (step.op == S::SetText) {
                    v = RValue_Undefined();
                    RValue_SetString(&v, std::to_string(step.value).c_str());
                }
                Variable_WriteById(at, id, ARRAY_INDEX_NONE, &v);
                Expected& e = expected[static_cast<size_t>(step.instance)];
                e.Touch(step.slot);
                e.values[step.slot] = Show(&v);
                RValue::Clear(&v);
                break;
            }
            case S::SetByName: {
                RValue v = RValue_Real(step.value);
                Variable_InstanceSet(at->id, NameOf(step.slot).c_str(), &v);
                Expected& e = expected[static_cast<size_t>(step.instance)];
                e.Touch(step.slot);
                e.values[step.slot] = Show(&v);
                break;
            }
            case S::Read: {
                RValue v = RValue_Undefined();
                Variable_ReadById(at, id, ARRAY_INDEX_NONE, &v);
                RValue::Clear(&v);
                expected[static_cast<size_t>(step.instance)].Touch(step.slot);
                break;
            }
            case S::Copy: {
                // instance_copy: the copy's map takes the source's in its storage order.
                CInstance* copy = Make(at->object);
                const int32_t copyId = copy->id;
                copy->CopyFrom(at, true);
                copy->id = copyId;
                Expected e = expected[static_cast<size_t>(step.instance)];
                e.touched = StorageOrder(at->slotMap);
                instances.push_back(copy);
                expected.push_back(e);
                break;
            }
            case S::SaveLoad: {
                // The record holds every slot; a load makes them in slot order.
                Buffer_Standard buffer(16, BUFFER_GROW, 1);
                at->Save(&buffer);
                buffer.Seek(0, 0);
                CInstance* loaded = Make(at->object);
                const int32_t loadedId = loaded->id;
                ASSERT_TRUE(loaded->Load(&buffer)) << c.name;
                loaded->id = loadedId;
                Expected e = expected[static_cast<size_t>(step.instance)];
                e.touched.clear();
                for (int32_t s = 0; s < kNames; ++s) e.touched.push_back(s);
                instances.push_back(loaded);
                expected.push_back(e);
                break;
            }
            }
        }
        for (size_t i = 0; i < instances.size(); ++i)
            Check(instances[i], expected[i], std::string(c.name) + ", instance " + std::to_string(i));
        // The second instance of an object keeps the variables its layout
        // names in its block: reached without the hash probe.
        if (std::string(c.name).rfind("later", 0) == 0) {
            EXPECT_NE(instances[1]->KnownCell(13), nullptr);
            EXPECT_NE(instances[1]->KnownCell(5), nullptr);
            EXPECT_EQ(instances[1]->KnownCell(21), nullptr);  // never made by the first
        }
        Instance_DeleteAll();
    }
}

}  // namespace
