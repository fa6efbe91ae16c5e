/*
 * Runs the ds_* built-ins as a game call does: by name through the registry, with an argument
 * array and a result value. The fixture empties the registry and the pools and routes fatal and
 * container errors into one list; tests then compare results, liveness from ds_exists and the
 * messages taken from that list. Containers are named by pool index and the pools are global, so a
 * test starts with index 0 free and the indexes it expects follow from its order of creations.
 * Later tests cover ownership between containers, size limits, the text form, collector marking
 * and the C++ helpers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "runner/Support/ds_test_values.h"

static_assert(sizeof(Val) == sizeof(RValue), "an array of Val is an array of values");

namespace {

// Filled by CaptureError and emptied by TakeErrors. SetUp clears it too, so messages a test did
// not take cannot fail the next one.
std::vector<std::string> g_errors;
void CaptureError(const char* message) { g_errors.emplace_back(message); }

// Compared as a whole vector in most places, which pins the number of reports as well as their
// wording: one bad call must report exactly once.
const std::string kMissing = "Data structure with index does not exist.";

// Holds the set-up shared by the tests and the helpers that call built-ins. The previous script
// error handler is kept here because TearDown has to put it back.
struct DsBuiltins : ::testing::Test {
    ScriptErrorHandler previous = nullptr;

    void SetUp() override
    {
        Builtin_FreeAll();
        InitDataStructureFunctions();
        // Tests rely on the pools being empty: the first container of a kind gets index 0, and
        // some expected messages contain that index, such as "Grid 0".
        DS_FreeAllPools();
        // Fatal errors come through the script error handler, the others
        // through the containers' reporter: both are collected.
        previous = VM_SetScriptErrorHandler(CaptureError);
        DS_SetErrorReporter(CaptureError);
        g_errors.clear();
    }
    void TearDown() override
    {
        // The pools go first, while CaptureError is still installed, so a message raised during
        // this clean-up lands in g_errors and not in the handler that is restored below.
        DS_FreeAllPools();
        g_DSGridReleaseMode = false;
        Builtin_FreeAll();
        VM_SetScriptErrorHandler(previous);
        DS_SetErrorReporter(nullptr);
        // The Precision test sets 0.5, which would make values in later tests compare equal when
        // they should not.
        DS_SetPrecision(1e-8);
    }

    // Goes from name to id to function on each call and keeps no pointer, so it sees the accessors
    // that DS_SetGridAccessMode swaps in. An unknown name gives nullptr.
    static BuiltinFn Function(const char* name)
    {
        int id = -1;
        BuiltinFn fn = nullptr;
        if (!Builtin_Find(name, &id) || !Builtin_Get(id, nullptr, &fn, nullptr, nullptr)) return nullptr;
        return fn;
    }

    // Calls a registered built-in; result starts as `start`.
    static Val CallWith(Val start, const char* name, std::vector<Val> args)
    {
        // A preset result shows what the built-in did with it: a value still there afterwards
        // means the result was not written. An unknown name fails the test and hands the preset
        // back, so no null function is called.
        BuiltinFn fn = Function(name);
        EXPECT_NE(fn, nullptr) << name;
        if (!fn) return start;
        // The address of the first Val serves as an array of RValue, which holds because the
        // static_assert above makes both types the same size. With no arguments the pointer is
        // null and the count 0, since args[0] of an empty vector does not exist.
        fn(start.p(), nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
        return start;
    }
    static Val Call(const char* name, std::vector<Val> args = {}) { return CallWith(Undef(), name, std::move(args)); }
    // Also checks the kind, so a built-in that left its result undefined fails here by name, and
    // the test does not go on with a meaningless number unnoticed.
    static double N(const char* name, std::vector<Val> args = {})
    {
        Val r = Call(name, std::move(args));
        EXPECT_EQ(r.v.Kind(), VALUE_REAL) << name << " gave " << Show(r);
        return r.v.val;
    }
    static bool Exists(double index, int kind) { return N("ds_exists", {Real(index), Real(kind)}) == 1.0; }
    // Swapping leaves g_errors empty, so a call returns just the messages raised since the last
    // take. Tests use this to tie a message to the built-in they have just run.
    std::vector<std::string> TakeErrors()
    {
        std::vector<std::string> e;
        e.swap(g_errors);
        return e;
    }
};

// A count of -1 stands for a variable number of arguments, as with ds_list_add. The registered
// count is not a limit on what a call may pass: ds_map_create is entered with 0, yet
// MapAddReplaceAndWalk gives it a bucket count.
TEST_F(DsBuiltins, RegistryHoldsEveryBuiltinInOrder)
{
    // name / argument count, in registry order; every one with flag 1.
    const std::vector<std::pair<const char*, int>> expected = {
        {"ds_set_precision", 1}, {"ds_exists", 2},
        {"ds_stack_create", 0}, {"ds_stack_destroy", 1}, {"ds_stack_clear", 1}, {"ds_stack_copy", 2},
        {"ds_stack_size", 1}, {"ds_stack_empty", 1}, {"ds_stack_push", -1}, {"ds_stack_pop", 1},
        {"ds_stack_top", 1}, {"ds_stack_write", 1}, {"ds_stack_read", 2},
        {"ds_queue_create", 0}, {"ds_queue_destroy", 1}, {"ds_queue_clear", 1}, {"ds_queue_copy", 2},
        {"ds_queue_size", 1}, {"ds_queue_empty", 1}, {"ds_queue_enqueue", -1}, {"ds_queue_dequeue", 1},
        {"ds_queue_head", 1}, {"ds_queue_tail", 1}, {"ds_queue_write", 1}, {"ds_queue_read", 2},
        {"ds_list_create", 0}, {"ds_list_destroy", 1}, {"ds_list_clear", 1}, {"ds_list_copy", 2},
        {"ds_list_size", 1}, {"ds_list_empty", 1}, {"ds_list_add", -1}, {"ds_list_insert", 3},
        {"ds_list_replace", 3}, {"ds_list_delete", 2}, {"ds_list_find_index", 2},
        {"ds_list_find_value", 2}, {"ds_list_mark_as_list", 2}, {"ds_list_mark_as_map", 2},
        {"ds_list_sort", 2}, {"ds_list_shuffle", 1}, {"ds_list_write", 1}, {"ds_list_read", 2},
        {"ds_list_set", 3}, {"ds_list_set_post", 3}, {"ds_list_set_pre", 3},
        {"ds_map_create", 0}, {"ds_map_destroy", 1}, {"ds_map_clear", 1}, {"ds_map_copy", 2},
        {"ds_map_size", 1}, {"ds_map_empty", 1}, {"ds_map_add", 3}, {"ds_map_set", 3},
        {"ds_map_set_pre", 3}, {"ds_map_set_post", 3}, {"ds_map_add_list", 3}, {"ds_map_add_map", 3},
        {"ds_map_replace", 3}, {"ds_map_replace_list", 3}, {"ds_map_replace_map", 3},
        {"ds_map_delete", 2}, {"ds_map_exists", 2}, {"ds_map_find_value", 2},
        {"ds_map_find_previous", 2}, {"ds_map_find_next", 2}, {"ds_map_find_first", 1},
        {"ds_map_find_last", 1}, {"ds_map_write", 1}, {"ds_map_read", 2}, {"ds_map_secure_save", 2},
        {"ds_map_secure_load", 1}, {"ds_map_secure_load_buffer", 1}, {"ds_map_secure_save_buffer", 2},
        {"ds_priority_create", 0}, {"ds_priority_destroy", 1}, {"ds_priority_clear", 1},
        {"ds_priority_copy", 2}, {"ds_priority_size", 1}, {"ds_priority_empty", 1},
        {"ds_priority_add", 3}, {"ds_priority_change_priority", 3}, {"ds_priority_find_priority", 2},
        {"ds_priority_delete_value", 2}, {"ds_priority_delete_min", 1}, {"ds_priority_delete_max", 1},
        {"ds_priority_find_min", 1}, {"ds_priority_find_max", 1}, {"ds_priority_write", 1},
        {"ds_priority_read", 2},
        {"ds_grid_create", 2}, {"ds_grid_destroy", 1}, {"ds_grid_copy", 2}, {"ds_grid_resize", 3},
        {"ds_grid_width", 1}, {"ds_grid_height", 1}, {"ds_grid_clear", 2}, {"ds_grid_set", 4},
        {"ds_grid_set_pre", 4}, {"ds_grid_set_post", 4}, {"ds_grid_add", 4}, {"ds_grid_multiply", 4},
        {"ds_grid_set_region", 6}, {"ds_grid_add_region", 6}, {"ds_grid_multiply_region", 6},
        {"ds_grid_set_disk", 5}, {"ds_grid_add_disk", 5}, {"ds_grid_multiply_disk", 5},
        {"ds_grid_set_grid_region", 8}, {"ds_grid_add_grid_region", 8},
        {"ds_grid_multiply_grid_region", 8}, {"ds_grid_get", 3}, {"ds_grid_get_sum", 5},
        {"ds_grid_get_max", 5}, {"ds_grid_get_min", 5}, {"ds_grid_get_mean", 5},
        {"ds_grid_get_disk_sum", 4}, {"ds_grid_get_disk_max", 4}, {"ds_grid_get_disk_min", 4},
        {"ds_grid_get_disk_mean", 4}, {"ds_grid_value_exists", 6}, {"ds_grid_value_x", 6},
        {"ds_grid_value_y", 6}, {"ds_grid_value_disk_exists", 5}, {"ds_grid_value_disk_x", 5},
        {"ds_grid_value_disk_y", 5}, {"ds_grid_shuffle", 1}, {"ds_grid_write", 1},
        {"ds_grid_read", 2}, {"ds_grid_sort", 3},
    };
    // This has to be an ASSERT: the loop below indexes the registry by position in the expected
    // list, so with a shorter registry it would go past the registered entries.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const BUILTIN_FUNCTION& r = g_BuiltinFunctions[i];
        EXPECT_STREQ(r.name, expected[i].first) << i;
        EXPECT_EQ(r.argumentCount, expected[i].second) << r.name;
        EXPECT_EQ(r.flag, 1) << r.name;
        EXPECT_NE(r.function, nullptr) << r.name;
    }
}

// Index 1 is freed before index 0, yet 0 is handed out first. A pool that reused slots in the
// order they were freed would give 1 here.
TEST_F(DsBuiltins, FreedIndexesAreReusedLowestFirst)
{
    EXPECT_EQ(N("ds_list_create"), 0);
    EXPECT_EQ(N("ds_list_create"), 1);
    EXPECT_EQ(N("ds_list_create"), 2);
    Call("ds_list_destroy", {Real(1)});
    Call("ds_list_destroy", {Real(0)});
    EXPECT_EQ(N("ds_list_create"), 0);
    EXPECT_EQ(N("ds_list_create"), 1);
    int32_t count = 0;
    DS_GetListPool(&count);
    // The count covers slots ever used, not live lists. Two destroys and two creates leave it at
    // 3.
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(TakeErrors().empty());
}

// Thousands of creations and destructions in a random order: every new
// index is the lowest free one, the count only grows, and the capacity grows
// by 16 slots at a time.
TEST_F(DsBuiltins, LowestFreeIndexAtScale)
{
    // live, free and highest are a model of the pool kept beside the real one. The set is ordered,
    // so its first element is the index the next create has to return.
    std::vector<int32_t> live;
    std::set<int32_t> free;
    int32_t highest = -1;
    // A fixed seed makes the sequence the same on each run, so a failing step number can be
    // reached again.
    std::mt19937 random(5);
    for (int step = 0; step < 20000; ++step) {
        // Two steps in three create, one destroys, so the pool grows by roughly a third of the
        // steps while holes keep opening in it. With nothing alive a create is forced, because
        // there is nothing to destroy.
        if (live.empty() || random() % 3 != 0) {
            const int32_t expected = free.empty() ? highest + 1 : *free.begin();
            const auto index = static_cast<int32_t>(N("ds_list_create"));
            ASSERT_EQ(index, expected) << step;
            free.erase(index);
            live.push_back(index);
            highest = std::max(highest, index);
        } else {
            const size_t k = random() % live.size();
            Call("ds_list_destroy", {Real(live[k])});
            free.insert(live[k]);
            // The last entry takes the place of the removed one, which avoids shifting the rest.
            // The order of live does not matter, as the next victim is picked at random.
            live[k] = live.back();
            live.pop_back();
        }
    }
    int32_t count = 0;
    DS_GetListPool(&count);
    EXPECT_EQ(count, highest + 1);
    // Rounds the count up to a multiple of 16: a count of 16 gives 31 / 16 * 16 = 16, and a count
    // of 17 gives 32 / 16 * 16 = 32.
    EXPECT_EQ(DS_PoolCapacity(DS_TYPE_LIST), (count + 15) / 16 * 16);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, PoolsGrowBySixteenSlots)
{
    // Sixteen maps take indexes 0 to 15 and fill the first block exactly, so the capacity is still
    // 16. The seventeenth is the one that makes it 32.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(N("ds_map_create"), i);
    EXPECT_EQ(DS_PoolCapacity(DS_TYPE_MAP), 16);
    EXPECT_EQ(N("ds_map_create"), 16);
    EXPECT_EQ(DS_PoolCapacity(DS_TYPE_MAP), 32);
    // Each kind has a pool of its own: after seventeen maps the first stack, queue, priority queue
    // and grid still get index 0. A kind that does not exist has capacity 0.
    for (const char* create : {"ds_stack_create", "ds_queue_create", "ds_priority_create"}) EXPECT_EQ(N(create), 0);
    EXPECT_EQ(N("ds_grid_create", {Real(2), Real(2)}), 0);
    EXPECT_EQ(DS_PoolCapacity(DS_TYPE_GRID), 16);
    EXPECT_EQ(DS_PoolCapacity(99), 0);
}

TEST_F(DsBuiltins, ReservedMapIndexesAreNeverHandedOutTwice)
{
    const int32_t a = DS_NewMapIndex();
    const int32_t b = DS_NewMapIndex();
    EXPECT_NE(a, b);
    EXPECT_EQ(DSMap_Get(a), nullptr);  // reserved, not a map yet
    EXPECT_FALSE(Exists(a, DS_TYPE_MAP));
    // The two reservations hold indexes 0 and 1, so a map created in between must skip them
    // although neither slot contains a map yet.
    EXPECT_EQ(N("ds_map_create"), 2);
    CDS_Map* map = Mem_New<CDS_Map>();
    // Storing puts this very map into the reserved slot, as the pointer check shows. The test does
    // not free it; that is left to the pools.
    DS_StoreMap(a, map);
    EXPECT_EQ(DSMap_Get(a), map);
    DS_StoreMap(b, nullptr);  // given back
    EXPECT_EQ(N("ds_map_create"), b);

    // Two threads making result maps at once get different indexes.
    std::vector<int32_t> one, two;
    auto make = [](std::vector<int32_t>* out) {
        for (int i = 0; i < 200; ++i) out->push_back(DSMap_CreateFromPairs(1, "k", 1.0, nullptr));
    };
    // The main thread runs the same loop at the same time. The join must come before one is read,
    // since the worker is still adding to it until then.
    std::thread worker(make, &one);
    make(&two);
    worker.join();
    std::set<int32_t> all(one.begin(), one.end());
    all.insert(two.begin(), two.end());
    // A set drops duplicates, so 400 entries from two runs of 200 mean that no index was given out
    // twice. The loop then checks that each of those maps is really in its slot.
    EXPECT_EQ(all.size(), 400u);
    for (int32_t index : all) EXPECT_TRUE(Exists(index, DS_TYPE_MAP)) << index;
}

TEST_F(DsBuiltins, ExistsByKind)
{
    // Six grids take indexes 0 to 5, which makes 5 the last one. After its destruction grid 4 is
    // still alive, so the later refusals for index 4 come from the kind asked for and not from the
    // index.
    for (int i = 0; i < 6; ++i) Call("ds_grid_create", {Real(1), Real(1)});
    EXPECT_TRUE(Exists(5, DS_TYPE_GRID));
    Call("ds_grid_destroy", {Real(5)});
    EXPECT_FALSE(Exists(5, DS_TYPE_GRID));
    EXPECT_TRUE(Exists(4, DS_TYPE_GRID));
    EXPECT_FALSE(Exists(4, 7));
    EXPECT_FALSE(Exists(4, 0));
    EXPECT_FALSE(Exists(-1, DS_TYPE_GRID));
    EXPECT_FALSE(Exists(4, DS_TYPE_LIST));
}

TEST_F(DsBuiltins, MissingIndexMessage)
{
    // Each of these names a container that does not exist.
    const std::vector<std::pair<const char*, std::vector<Val>>> calls = {
        {"ds_stack_destroy", {Real(0)}}, {"ds_stack_size", {Real(3)}}, {"ds_stack_pop", {Real(-1)}},
        {"ds_stack_push", {Real(0), Real(1)}}, {"ds_queue_dequeue", {Real(0)}},
        {"ds_queue_enqueue", {Real(0), Real(1)}}, {"ds_list_size", {Real(0)}},
        {"ds_list_find_value", {Real(0), Real(0)}}, {"ds_list_add", {Real(0), Real(1)}},
        {"ds_list_destroy", {Real(5)}}, {"ds_map_destroy", {Real(5)}},
        {"ds_map_find_value", {Real(0), Str("k")}}, {"ds_map_exists", {Real(0), Str("k")}},
        {"ds_priority_add", {Real(0), Real(1), Real(1)}}, {"ds_grid_get", {Real(0), Real(0), Real(0)}},
        {"ds_grid_set_region", {Real(0), Real(0), Real(0), Real(1), Real(1), Real(1)}},
        {"ds_grid_value_disk_x", {Real(0), Real(0), Real(0), Real(1), Real(1)}},
        {"ds_list_copy", {Real(0), Real(0)}}, {"ds_list_write", {Real(0)}},
    };
    // The preset 'before' must survive: on a missing container these built-ins report once and
    // leave without writing a result.
    for (const auto& [name, args] : calls) {
        Val result = CallWith(Str("before"), name, args);
        EXPECT_EQ(TakeErrors(), std::vector<std::string>{kMissing}) << name;
        EXPECT_EQ(Show(result), "'before'") << name;  // left untouched
    }

    // Copy needs both containers.
    Call("ds_list_create");
    // Just list 0 exists. The first call lacks the source, the second the destination, and each
    // gives one report.
    Call("ds_list_copy", {Real(0), Real(4)});
    Call("ds_list_copy", {Real(4), Real(0)});
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{kMissing, kMissing}));

    // Results preset before the check.
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_map_add", {Real(0), Str("k"), Real(1)})), "0");
    // Unlike the calls above, these write their result before they look for the container, so the
    // preset 'x' is gone even though the call fails. ds_map_set_pre presets the value passed in,
    // here 7.
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_map_replace", {Real(0), Str("k"), Real(1)})), "0");
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_map_set_pre", {Real(0), Str("k"), Real(7)})), "7");
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_grid_width", {Real(0)})), "0");
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_grid_height", {Real(0)})), "0");
    EXPECT_EQ(Show(CallWith(Str("x"), "ds_map_add_list", {Real(0), Str("k"), Real(0)})), "0");
    // Six calls, six messages. ds_map_add_list names both a missing map and a missing list, but
    // still reports once.
    EXPECT_EQ(TakeErrors().size(), 6u);
}

// Index 0 stays within the pool's range after it is freed, and there a second destroy of a list or
// map is silent. An index beyond the range is reported for lists and maps too, as
// MissingIndexMessage shows with index 5.
TEST_F(DsBuiltins, DestroyingAFreedSlotInRange)
{
    Call("ds_list_create");
    Call("ds_list_create");
    Call("ds_list_destroy", {Real(0)});
    Call("ds_list_destroy", {Real(0)});  // in range, already free: quiet
    Call("ds_map_create");
    Call("ds_map_destroy", {Real(0)});
    Call("ds_map_destroy", {Real(0)});
    EXPECT_TRUE(TakeErrors().empty());
    Call("ds_stack_create");
    Call("ds_stack_destroy", {Real(0)});
    Call("ds_stack_destroy", {Real(0)});  // the other kinds report it
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{kMissing});
}

TEST_F(DsBuiltins, CallsWithOnlyTheId)
{
    const double l = N("ds_list_create");
    const double s = N("ds_stack_create");
    const double q = N("ds_queue_create");
    // An enqueue without values does nothing and is no error, while the list and stack versions
    // below report the same kind of call.
    Call("ds_queue_enqueue", {Real(q)});
    EXPECT_TRUE(TakeErrors().empty());
    // Behaviour kept: the id alone counts as a missing container.
    Call("ds_list_add", {Real(l)});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{kMissing});
    Call("ds_stack_push", {Real(s)});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{kMissing});

    // All values after the id are added in order by one call. The stack then gives back the last
    // one, 2, and the queue the first one, 1.
    Call("ds_list_add", {Real(l), Real(1), Str("two"), Real(3)});
    Call("ds_stack_push", {Real(s), Real(1), Real(2)});
    Call("ds_queue_enqueue", {Real(q), Real(1), Real(2)});
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 3);
    EXPECT_EQ(N("ds_stack_size", {Real(s)}), 2);
    EXPECT_EQ(Show(Call("ds_stack_pop", {Real(s)})), "2");
    EXPECT_EQ(Show(Call("ds_queue_dequeue", {Real(q)})), "1");
    // One of the two values has been dequeued, so the one left is both tail and head.
    EXPECT_EQ(Show(Call("ds_queue_tail", {Real(q)})), "2");
    EXPECT_EQ(Show(Call("ds_queue_head", {Real(q)})), "2");
    Call("ds_queue_dequeue", {Real(q)});
    // Taking from an empty queue gives undefined, the same answer as looking at its head.
    EXPECT_EQ(Show(Call("ds_queue_dequeue", {Real(q)})), "undefined");
    EXPECT_EQ(Show(Call("ds_queue_head", {Real(q)})), "undefined");
    EXPECT_EQ(N("ds_queue_empty", {Real(q)}), 1);
}

TEST_F(DsBuiltins, FewerArgumentsThanRegisteredReadAsUndefined)
{
    Call("ds_map_create");
    Call("ds_grid_create", {Real(2), Real(2)});
    // None of these may read past the arguments given.
    Call("ds_map_add", {Real(0)});
    Call("ds_grid_set_grid_region", {Real(0), Real(0)});
    Call("ds_grid_get_disk_max", {Real(0)});
    Call("ds_list_insert", {});
    Call("ds_grid_create", {});
    Call("ds_map_create", {});
    // Which messages these calls raise is left open on purpose; the test is about what they read.
    // Built-ins called with {} receive a null argument pointer, so a single unguarded read would
    // show.
    g_errors.clear();
}

TEST_F(DsBuiltins, MapAddListOwnsTheList)
{
    const double m = N("ds_map_create");
    const double l = N("ds_list_create");
    // Kept in a variable so that it can be looked at after the call. The ownership mark belongs on
    // the map's stored copy alone; the caller's value has to stay an ordinary real.
    Val listIndex = Real(l);
    EXPECT_EQ(N("ds_map_add_list", {Real(m), Str("items"), listIndex}), 1);
    EXPECT_EQ(listIndex.v.kind, VALUE_REAL);  // the caller's number keeps no mark
    // The key is taken, so nothing is stored and the answer is 0, as with ds_map_add.
    EXPECT_EQ(N("ds_map_add_list", {Real(m), Str("items"), listIndex}), 0);  // key present
    // Game code reads a plain number back.
    Val found = Call("ds_map_find_value", {Real(m), Str("items")});
    // Reading strips the mark: the kind is real again and the flags are 0. A marked value handed
    // out here could carry ownership into another container.
    EXPECT_EQ(found.v.kind, VALUE_REAL);
    EXPECT_EQ(found.v.flags, 0u);
    EXPECT_EQ(found.v.val, l);

    Call("ds_map_destroy", {Real(m)});
    EXPECT_FALSE(Exists(l, DS_TYPE_LIST));

    // Deleting the key releases the value by the plain rules: the list stays.
    const double m2 = N("ds_map_create");
    // Deleting the key removes the mark while leaving the list alone, so the destroy that follows
    // finds no owned entry and the list outlives the map.
    const double kept = N("ds_list_create");
    Call("ds_map_add_list", {Real(m2), Str("items"), Real(kept)});
    Call("ds_map_delete", {Real(m2), Str("items")});
    Call("ds_map_destroy", {Real(m2)});
    EXPECT_TRUE(Exists(kept, DS_TYPE_LIST));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, OwnedValueMustNameAContainer)
{
    const double m = N("ds_map_create");
    EXPECT_EQ(N("ds_map_add_list", {Real(m), Str("k"), Str("zero")}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Invalid list index for value"});
    EXPECT_EQ(N("ds_map_add_map", {Real(m), Str("k"), Real(5)}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Invalid map index for value"});
    // Map 0 exists, since m is the first map made. The refusal therefore comes from the kind of
    // the value, an int32, and not from a missing index.
    EXPECT_EQ(N("ds_map_replace_map", {Real(m), Str("k"), I32(0)}), 0);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Invalid map index for value"});
    // The refusals must not leave the key behind, not even with an empty value.
    EXPECT_EQ(N("ds_map_size", {Real(m)}), 0);

    const double inner = N("ds_map_create");
    // The answer tells whether the key was already there: 0 when the pair was added, 1 when an
    // older value was replaced.
    EXPECT_EQ(N("ds_map_replace_map", {Real(m), Str("k"), Real(inner)}), 0);  // added
    const double l = N("ds_list_create");
    EXPECT_EQ(N("ds_map_replace_list", {Real(m), Str("k"), Real(l)}), 1);  // replaced
    // The replaced owned map was released by the plain rules: still alive.
    Call("ds_map_clear", {Real(m)});
    EXPECT_TRUE(Exists(inner, DS_TYPE_MAP));
    EXPECT_FALSE(Exists(l, DS_TYPE_LIST));
}

// Because freed indexes are reused, an index alone does not identify an owned container. These
// checks require that an owner's mark goes stale when its container dies and does not pass to the
// next one in the same slot.
TEST_F(DsBuiltins, OwnersNeverDestroyAContainerMadeLaterAtTheSameIndex)
{
    const double owner = N("ds_map_create");
    const double l = N("ds_list_create");
    Call("ds_map_add_list", {Real(owner), Str("k"), Real(l)});
    Call("ds_list_destroy", {Real(l)});
    const double reused = N("ds_list_create");
    // The rest proves nothing unless the new list really has the old index, hence an ASSERT.
    ASSERT_EQ(reused, l);
    Call("ds_map_destroy", {Real(owner)});
    EXPECT_TRUE(Exists(reused, DS_TYPE_LIST));

    // The same through a list that marks a map, and through a copy of it.
    const double holder = N("ds_list_create");
    const double m1 = N("ds_map_create");
    Call("ds_list_add", {Real(holder), Real(m1)});
    EXPECT_EQ(Show(Call("ds_list_mark_as_map", {Real(holder), Real(0)})), Show(Real(m1)));
    const double copy = N("ds_list_create");
    // The copy takes over the marks too, so holder and copy both own m1. Clearing the copy
    // destroys it, which leaves the mark in holder pointing at an index that m2 then takes.
    Call("ds_list_copy", {Real(copy), Real(holder)});
    Call("ds_list_clear", {Real(copy)});  // the first to go destroys the map
    EXPECT_FALSE(Exists(m1, DS_TYPE_MAP));
    const double m2 = N("ds_map_create");
    ASSERT_EQ(m2, m1);
    Call("ds_list_destroy", {Real(holder)});
    EXPECT_TRUE(Exists(m2, DS_TYPE_MAP));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, ListOwnsMarkedContainers)
{
    const double l = N("ds_list_create");
    const double m = N("ds_map_create");
    const double inner = N("ds_list_create");
    // The map appears twice, at 0 and 2. Adding stores plain numbers, so the list owns nothing
    // until elements are marked.
    Call("ds_list_add", {Real(l), Real(m), Real(inner), Real(m)});
    Val plain = Call("ds_list_mark_as_map", {Real(l), Real(0)});
    EXPECT_EQ(plain.v.kind, VALUE_REAL);
    Call("ds_list_mark_as_list", {Real(l), Real(1)});
    // An element that does not exist cannot be marked: position 9 is past the three elements and
    // the answer is undefined.
    EXPECT_EQ(Show(Call("ds_list_mark_as_list", {Real(l), Real(9)})), "undefined");
    EXPECT_EQ(Call("ds_list_find_value", {Real(l), Real(1)}).v.kind, VALUE_REAL);
    // set_post hands back the stored value whole.
    Val previous = Call("ds_list_set_post", {Real(l), Real(1), Real(inner)});
    // Here the stored kind is visible, shown as "list:", whereas ds_list_find_value gave a plain
    // real just above. The set also overwrote the element with an unmarked number, so the next
    // line marks it again.
    EXPECT_EQ(Show(previous), "list:" + Show(Real(inner)));
    Call("ds_list_mark_as_list", {Real(l), Real(1)});

    // Removing an element leaves its container alive.
    Call("ds_list_delete", {Real(l), Real(0)});
    EXPECT_TRUE(Exists(m, DS_TYPE_MAP));
    // After the delete the elements are inner at 0 and the map at 1. The earlier map mark went
    // away with its element, so this copy needs one of its own for the clear to destroy the map.
    Call("ds_list_mark_as_map", {Real(l), Real(1)});  // the second copy of m
    Call("ds_list_clear", {Real(l)});
    EXPECT_FALSE(Exists(m, DS_TYPE_MAP));
    EXPECT_FALSE(Exists(inner, DS_TYPE_LIST));
    // Clearing destroys what the elements own but keeps the list itself, now empty.
    EXPECT_TRUE(Exists(l, DS_TYPE_LIST));
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 0);
}

TEST_F(DsBuiltins, NestedContainersGoDepthFirst)
{
    // map -> list -> map -> list
    const double top = N("ds_map_create");
    const double l1 = N("ds_list_create");
    const double m2 = N("ds_map_create");
    const double l2 = N("ds_list_create");
    Call("ds_map_add_list", {Real(top), Str("a"), Real(l1)});
    Call("ds_list_add", {Real(l1), Real(m2)});
    Call("ds_list_mark_as_map", {Real(l1), Real(0)});
    Call("ds_map_add_list", {Real(m2), Str("b"), Real(l2)});
    Call("ds_list_add", {Real(l2), Str("leaf")});
    // Destroying the top is the single destroy call here; the other three containers must go
    // through the marks alone.
    Call("ds_map_destroy", {Real(top)});
    for (auto [index, kind] : {std::pair{top, DS_TYPE_MAP}, {l1, DS_TYPE_LIST}, {m2, DS_TYPE_MAP}, {l2, DS_TYPE_LIST}})
        EXPECT_FALSE(Exists(index, kind)) << index;
}

// A chain of owners as long as a game may build: each destroy, clear and the
// pools' end walk it without recursion (a stack frame per level overflowed
// the stack at about 100 000 maps).
TEST_F(DsBuiltins, LongChainsOfOwnersGoWithoutRecursion)
{
    constexpr int kDepth = 100000;
    // Looked up once: the chain takes a few hundred thousand calls.
    struct Fn {
        BuiltinFn fn;
        double operator()(std::vector<Val> args) const
        {
            Val r = Undef();
            fn(r.p(), nullptr, nullptr, static_cast<int>(args.size()), args.empty() ? nullptr : &args[0].v);
            // Some of these built-ins give no real result, such as ds_list_add, so anything else
            // becomes -1. The create calls give the index that the chain is linked with.
            return r.v.Kind() == VALUE_REAL ? r.v.val : -1;
        }
    };
    const Fn mapCreate{Function("ds_map_create")}, listCreate{Function("ds_list_create")},
        addMap{Function("ds_map_add_map")}, listAdd{Function("ds_list_add")},
        markMap{Function("ds_list_mark_as_map")}, markList{Function("ds_list_mark_as_list")};
    // Three ways to release a chain: destroying its top map, clearing its top list, and freeing
    // the pools with all containers still alive. Each way builds its own chain first.
    for (const char* end : {"ds_map_destroy", "ds_list_clear", "pools"}) {
        SCOPED_TRACE(end);
        const bool list = strcmp(end, "ds_list_clear") == 0;
        const double top = list ? listCreate({}) : mapCreate({});
        double last = top;
        bool lastIsList = list;
        for (int i = 0; i < kDepth; ++i) {
            // Below a list, lists and maps alternate; below a map, maps nest.
            const bool next = lastIsList && i % 2 == 0;
            const double inner = next ? listCreate({}) : mapCreate({});
            // A list needs two calls, one to add the plain number and one to mark it as owned.
            // Position 0 is right each time, since each list in the chain holds a single element.
            // For a map, ds_map_add_map does both at once.
            if (lastIsList) {
                listAdd({Real(last), Real(inner)});
                (next ? markList : markMap)({Real(last), Real(0)});
            } else {
                addMap({Real(last), Str("k"), Real(inner)});
            }
            last = inner;
            lastIsList = next;
        }
        if (strcmp(end, "pools") == 0) {
            DS_FreeAllPools();
        } else {
            Call(end, {Real(top)});
            // Clearing keeps the top list, destroying removes the top map, so the expected answer
            // is the value of list itself.
            EXPECT_EQ(Exists(top, list ? DS_TYPE_LIST : DS_TYPE_MAP), list);
        }
        EXPECT_FALSE(Exists(last, lastIsList ? DS_TYPE_LIST : DS_TYPE_MAP));
        // Looks at the middle as well as the end. A chain of maps takes indexes 0 to 100000, so
        // 50000 lies half way down.
        EXPECT_FALSE(Exists(kDepth / 2, DS_TYPE_MAP));
        EXPECT_TRUE(TakeErrors().empty());
        // The cleared list is still alive here. Emptying the pools lets the next round start from
        // index 0.
        DS_FreeAllPools();
    }
}

TEST_F(DsBuiltins, OwnershipCyclesEndWithoutHarm)
{
    // A map that owns itself.
    const double m = N("ds_map_create");
    Call("ds_map_add_map", {Real(m), Str("self"), Real(m)});
    // Clearing a map normally keeps it, but this one holds a mark on itself, so releasing its
    // entries destroys it as well.
    Call("ds_map_clear", {Real(m)});
    EXPECT_FALSE(Exists(m, DS_TYPE_MAP));

    const double again = N("ds_map_create");
    Call("ds_map_add_map", {Real(again), Str("self"), Real(again)});
    Call("ds_map_destroy", {Real(again)});
    EXPECT_FALSE(Exists(again, DS_TYPE_MAP));

    // A map and a list that own each other.
    const double a = N("ds_map_create");
    const double b = N("ds_list_create");
    Call("ds_map_add_list", {Real(a), Str("list"), Real(b)});
    Call("ds_list_add", {Real(b), Real(a)});
    Call("ds_list_mark_as_map", {Real(b), Real(0)});
    // The clear starts at the list, which owns the map, which in turn owns the list. Both end up
    // destroyed, and the walk must not visit either a second time after that.
    Call("ds_list_clear", {Real(b)});
    EXPECT_FALSE(Exists(a, DS_TYPE_MAP));
    EXPECT_FALSE(Exists(b, DS_TYPE_LIST));

    // A list that owns itself.
    const double self = N("ds_list_create");
    Call("ds_list_add", {Real(self), Real(self)});
    Call("ds_list_mark_as_list", {Real(self), Real(0)});
    Call("ds_list_destroy", {Real(self)});
    EXPECT_FALSE(Exists(self, DS_TYPE_LIST));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, MapAddReplaceAndWalk)
{
    const double m = N("ds_map_create");
    EXPECT_EQ(N("ds_map_add", {Real(m), Str("k"), Str("old")}), 1);
    // Adding does not overwrite: the answer is 0 and the next line still finds 'old'.
    EXPECT_EQ(N("ds_map_add", {Real(m), Str("k"), Str("new")}), 0);
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(m), Str("k")})), "'old'");
    // Replacing does add a missing key, but answers 0 for it. The second call finds the key and
    // answers 1.
    EXPECT_EQ(N("ds_map_replace", {Real(m), Str("j"), Real(1)}), 0);
    EXPECT_EQ(N("ds_map_replace", {Real(m), Str("j"), Real(2)}), 1);
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(m), Str("j")})), "2");
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(m), Str("none")})), "undefined");
    // The post form returns the value that was there before, 2, and the pre form returns the new
    // one, 4.
    EXPECT_EQ(Show(Call("ds_map_set_post", {Real(m), Str("j"), Real(3)})), "2");
    EXPECT_EQ(Show(Call("ds_map_set_pre", {Real(m), Str("j"), Real(4)})), "4");
    Call("ds_map_set", {Real(m), Str("i"), Real(5)});
    EXPECT_EQ(N("ds_map_exists", {Real(m), Str("i")}), 1);
    Call("ds_map_delete", {Real(m), Str("i")});
    EXPECT_EQ(N("ds_map_exists", {Real(m), Str("i")}), 0);
    EXPECT_EQ(N("ds_map_size", {Real(m)}), 2);

    // A map of one bucket walks in insertion order.
    const double one = N("ds_map_create", {Real(1)});
    // Walking goes bucket by bucket, so with a single bucket the order is known. The other maps
    // here make no claim about order.
    for (const char* k : {"x", "y", "z"}) Call("ds_map_add", {Real(one), Str(k), Real(0)});
    EXPECT_EQ(Show(Call("ds_map_find_first", {Real(one)})), "'x'");
    EXPECT_EQ(Show(Call("ds_map_find_next", {Real(one), Str("x")})), "'y'");
    EXPECT_EQ(Show(Call("ds_map_find_previous", {Real(one), Str("y")})), "'x'");
    EXPECT_EQ(Show(Call("ds_map_find_last", {Real(one)})), "'z'");
    EXPECT_EQ(Show(Call("ds_map_find_next", {Real(one), Str("z")})), "undefined");
    const double empty = N("ds_map_create");
    EXPECT_EQ(Show(Call("ds_map_find_first", {Real(empty)})), "undefined");
    EXPECT_EQ(N("ds_map_empty", {Real(empty)}), 1);
    // The destination comes first, so the map called empty receives the three entries of one.
    Call("ds_map_copy", {Real(empty), Real(one)});
    EXPECT_EQ(N("ds_map_size", {Real(empty)}), 3);

    EXPECT_EQ(N("ds_map_create", {Real(-4)}), -1);
    EXPECT_EQ(TakeErrors().size(), 1u);
}

TEST_F(DsBuiltins, ListBuiltins)
{
    const double l = N("ds_list_create");
    Call("ds_list_add", {Real(l), Real(3), Real(1), Real(2)});
    // True and any non-zero order sort upwards is not assumed here: the test pins true as
    // ascending, giving 1, 2, 3, and 0 as descending, giving 3, 2, 1, so value 1 is then found at
    // position 2.
    Call("ds_list_sort", {Real(l), Bool(true)});
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(0)})), "1");
    Call("ds_list_sort", {Real(l), Real(0)});
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(0)})), "3");
    EXPECT_EQ(N("ds_list_find_index", {Real(l), Real(1)}), 2);
    Call("ds_list_insert", {Real(l), Real(0), Str("first")});
    Call("ds_list_replace", {Real(l), Real(1), Str("second")});
    // The list has four elements at this point, so writing position 6 grows it to seven. The gap
    // at 4 and 5 is filled with 0, as the read of position 5 shows, and position 7 is already past
    // the end.
    EXPECT_EQ(Show(Call("ds_list_set_pre", {Real(l), Real(6), Str("far")})), "'far'");
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 7);
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(5)})), "0");
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(7)})), "undefined");
    Call("ds_list_delete", {Real(l), Real(0)});
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(0)})), "'second'");
    Call("ds_list_shuffle", {Real(l)});
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 6);
    EXPECT_EQ(N("ds_list_empty", {Real(l)}), 0);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, PriorityBuiltins)
{
    const double p = N("ds_priority_create");
    Call("ds_priority_add", {Real(p), Str("a"), Real(5)});
    Call("ds_priority_add", {Real(p), Str("b"), Real(7)});
    Call("ds_priority_add", {Real(p), Str("c"), Real(7)});
    // b and c share priority 7, and the one added first wins. Once b is gone, c is the maximum.
    EXPECT_EQ(Show(Call("ds_priority_find_max", {Real(p)})), "'b'");
    EXPECT_EQ(Show(Call("ds_priority_delete_max", {Real(p)})), "'b'");
    EXPECT_EQ(Show(Call("ds_priority_find_max", {Real(p)})), "'c'");
    EXPECT_EQ(Show(Call("ds_priority_find_priority", {Real(p), Str("a")})), "5");
    EXPECT_EQ(Show(Call("ds_priority_find_priority", {Real(p), Str("z")})), "undefined");
    // Raising a from 5 to 9 makes c with 7 the new minimum, so the change has to affect the order
    // and not just the stored number.
    Call("ds_priority_change_priority", {Real(p), Str("a"), Real(9)});
    EXPECT_EQ(Show(Call("ds_priority_delete_min", {Real(p)})), "'c'");
    Call("ds_priority_delete_value", {Real(p), Str("a")});
    EXPECT_EQ(N("ds_priority_size", {Real(p)}), 0);
    // On an empty queue the two calls differ: deleting the minimum gives 0, finding it gives
    // undefined.
    EXPECT_EQ(Show(Call("ds_priority_delete_min", {Real(p)})), "0");
    EXPECT_EQ(Show(Call("ds_priority_find_min", {Real(p)})), "undefined");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, GridAccessAndBounds)
{
    const double g = N("ds_grid_create", {Real(3), Real(2)});
    Call("ds_grid_set", {Real(g), Real(2), Real(1), Str("v")});
    EXPECT_EQ(Show(Call("ds_grid_get", {Real(g), Real(2), Real(1)})), "'v'");
    EXPECT_EQ(Show(Call("ds_grid_set_post", {Real(g), Real(2), Real(1), Real(4)})), "'v'");
    EXPECT_EQ(Show(Call("ds_grid_set_pre", {Real(g), Real(0), Real(0), Real(6)})), "6");

    Val result;
    // In this mode an index outside the grid is reported on the console and not through the error
    // handlers, which is why TakeErrors is still empty at the end. A failed write leaves the
    // preset result, a failed read gives undefined.
    const std::string setLine = ConsoleText([&] {
        result = CallWith(Str("kept"), "ds_grid_set_pre", {Real(g), Real(3), Real(0), Real(1)});
    });
    EXPECT_EQ(setLine, "Grid 0, index out of bounds writing [3,0] - size is [3,2]\n");
    EXPECT_EQ(Show(result), "'kept'");
    const std::string getLine = ConsoleText([&] { result = Call("ds_grid_get", {Real(g), Real(0), Real(-1)}); });
    EXPECT_EQ(getLine, "Grid 0, index out of bounds reading [0,-1] - size is [3,2]\n");
    EXPECT_EQ(Show(result), "undefined");

    Call("ds_grid_add", {Real(g), Real(0), Real(0), Real(1)});
    Call("ds_grid_multiply", {Real(g), Real(0), Real(0), Real(2)});
    // Cell 0,0 was set to 6, then 6 + 1 = 7 and 7 * 2 = 14.
    EXPECT_EQ(Show(Call("ds_grid_get", {Real(g), Real(0), Real(0)})), "14");
    Call("ds_grid_add_region", {Real(g), Real(0), Real(0), Real(2), Real(1), Real(1)});
    // The region covers all six cells, each raised by 1: 15 at 0,0, 5 at 2,1 and 1 in the four
    // others, so 15 + 5 + 4 = 24.
    EXPECT_EQ(N("ds_grid_get_sum", {Real(g), Real(0), Real(0), Real(2), Real(1)}), 24);
    EXPECT_EQ(N("ds_grid_get_disk_max", {Real(g), Real(0), Real(0), Real(1)}), 15);
    // The value 5 sits at 2,1 alone, so the search gives x = 2.
    EXPECT_EQ(N("ds_grid_value_x", {Real(g), Real(0), Real(0), Real(2), Real(1), Real(5)}), 2);
    EXPECT_EQ(N("ds_grid_width", {Real(g)}), 3);
    EXPECT_EQ(N("ds_grid_height", {Real(g)}), 2);
    // Column 0 holds 15 and 1. A false order sorts downwards, so 15 belongs in the first row.
    Call("ds_grid_sort", {Real(g), Real(0), Bool(false)});
    EXPECT_EQ(Show(Call("ds_grid_get", {Real(g), Real(0), Real(0)})), "15");
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, GridResize)
{
    const double g = N("ds_grid_create", {Real(2), Real(2)});
    // One zero side is enough for a refusal, and the grid keeps its old size. ds_grid_create words
    // its own limit differently, as no side below 0.
    Call("ds_grid_resize", {Real(g), Real(0), Real(3)});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{"Error: Can not resize a grid with a dimension of <=0\n"});
    EXPECT_EQ(N("ds_grid_width", {Real(g)}), 2);
    Call("ds_grid_resize", {Real(g), Real(4), Real(1)});
    EXPECT_EQ(N("ds_grid_width", {Real(g)}), 4);
    EXPECT_EQ(N("ds_grid_height", {Real(g)}), 1);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, SizesFromGameArgumentsAreBounded)
{
    // A refused size makes no grid and says so; nothing reaches memory.
    EXPECT_EQ(N("ds_grid_create", {Real(-3), Real(2)}), -1);
    // Both sides are modest, but 5000 * 5000 is 25000000 cells, above the limit of 16777216. The
    // product has to be checked, not each side alone.
    EXPECT_EQ(N("ds_grid_create", {Real(5000), Real(5000)}), -1);  // 25 M cells
    EXPECT_EQ(TakeErrors(),
              (std::vector<std::string>{
                  "ds_grid_create: a grid of -3 x 2 cells is refused (at most 16777216 cells, no side below 0)",
                  "ds_grid_create: a grid of 5000 x 5000 cells is refused (at most 16777216 cells, no side below 0)"}));
    const double g = N("ds_grid_create", {Real(4096), Real(1)});
    // The width stays as it was and the height alone changes, giving 4096 * 5000 = 20480000 cells.
    // The refused resize must leave the height at 1.
    Call("ds_grid_resize", {Real(g), Real(4096), Real(5000)});
    EXPECT_EQ(N("ds_grid_height", {Real(g)}), 1);
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{
                                "ds_grid_resize: a grid of 4096 x 5000 cells is refused (at most 16777216 cells)"});
    // ds_list_set does not grow a list to hundreds of millions of elements.
    const double l = N("ds_list_create", {});
    for (const char* name : {"ds_list_set", "ds_list_set_pre", "ds_list_set_post"})
        Call(name, {Real(l), Real(2e8), Real(1)});
    Call("ds_list_set", {Real(l), Real(1e12), Real(1)});  // no integer: not element 0 either
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 0);
    // Three refusals for 2e8, one per form of the call, and one for 1e12.
    EXPECT_EQ(TakeErrors().size(), 4u);
    // A reasonable position beyond the end still grows the list: writing position 9 of an empty
    // list gives ten elements.
    Call("ds_list_set", {Real(l), Real(9), Real(1)});
    EXPECT_EQ(N("ds_list_size", {Real(l)}), 10);
    // A map of too many buckets, or a negative count, says which it was.
    EXPECT_EQ(N("ds_map_create", {Real(1e9)}), -1);
    EXPECT_EQ(N("ds_map_create", {Real(-1)}), -1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{"ds_map_create: the bucket count is larger than a map may have",
                                                      "ds_map_create: the bucket count must not be negative"}));
}

TEST_F(DsBuiltins, ReleaseModeAccessorsStillCheck)
{
    const double g = N("ds_grid_create", {Real(2), Real(2)});
    // The pointer is kept to show that the mode swaps the function registered under the same name,
    // and that switching back restores this one.
    BuiltinFn checked = Function("ds_grid_get");
    DS_SetGridAccessMode(false);
    EXPECT_NE(Function("ds_grid_get"), checked);
    EXPECT_TRUE(g_DSGridReleaseMode);
    Val result;
    const std::string text = ConsoleText([&] {
        Call("ds_grid_set", {Real(g), Real(1), Real(1), Str("r")});
        // In this mode a position outside the grid or a missing grid is silent: no console text
        // and no error, although the read still gives undefined. The checked mode reports both.
        Call("ds_grid_set", {Real(g), Real(2), Real(0), Str("outside")});
        Call("ds_grid_set", {Real(9), Real(0), Real(0), Str("no grid")});
        result = CallWith(Str("x"), "ds_grid_get", {Real(g), Real(5), Real(5)});
        EXPECT_EQ(Show(result), "undefined");
        result = CallWith(Str("x"), "ds_grid_get", {Real(9), Real(0), Real(0)});
        EXPECT_EQ(Show(result), "undefined");
        result = Call("ds_grid_get", {Real(g), Real(1), Real(1)});
    });
    EXPECT_EQ(Show(result), "'r'");
    EXPECT_EQ(text, "");
    EXPECT_TRUE(TakeErrors().empty());

    DS_SetGridAccessMode(true);
    EXPECT_EQ(Function("ds_grid_get"), checked);
    EXPECT_FALSE(g_DSGridReleaseMode);
    Call("ds_grid_get", {Real(9), Real(0), Real(0)});
    EXPECT_EQ(TakeErrors(), std::vector<std::string>{kMissing});
}

TEST_F(DsBuiltins, Precision)
{
    Call("ds_set_precision", {Real(-0.5)});
    // A negative precision is stored without its sign. With 0.5 in force, 1.4 matches the element
    // 1, because they differ by 0.4.
    EXPECT_EQ(g_DSPrecision, 0.5);
    const double l = N("ds_list_create");
    Call("ds_list_add", {Real(l), Real(1)});
    EXPECT_EQ(N("ds_list_find_index", {Real(l), Real(1.4)}), 0);
}

TEST_F(DsBuiltins, WriteAndReadBuiltinsUseTheTextForm)
{
    const double l = N("ds_list_create");
    EXPECT_EQ(Show(Call("ds_list_write", {Real(l)})), "'2E01000000000000'");
    Call("ds_list_read", {Real(l), Str("2E0100000100000000000000000000000000F03F")});
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(0)})), "1");
    // With the flag every record is a kind word, a real and a string.
    Call("ds_list_read", {Real(l), Str("2E01000001000000070000000000000000000000010000006B"), Real(1)});
    EXPECT_EQ(Show(Call("ds_list_find_value", {Real(l), Real(0)})), "'k'");

    const double m = N("ds_map_create");
    Call("ds_map_add", {Real(m), Str("a"), Real(2)});
    Call("ds_map_read", {Real(m), Str("xyz")});  // refused: the map keeps its entry
    EXPECT_EQ(N("ds_map_size", {Real(m)}), 1);
    // A read that succeeds replaces the entry: the key had the value 2 before and has 1
    // afterwards.
    Call("ds_map_read", {Real(m), Str("1:61:3FF0000000000000")});
    EXPECT_EQ(Show(Call("ds_map_find_value", {Real(m), Str("a")})), "1");

    const double g = N("ds_grid_create", {Real(2), Real(1)});
    const Val text = Call("ds_grid_write", {Real(g)});
    const double g2 = N("ds_grid_create", {Real(5), Real(5)});
    // The target starts as 5 x 5 and comes out 2 wide, so reading takes over the size in the text
    // and does not just fill the cells.
    Call("ds_grid_read", {Real(g2), text});
    EXPECT_EQ(N("ds_grid_width", {Real(g2)}), 2);
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, ReadingAListThatOwnsItsOwnOwnerIsSafe)
{
    // The list owns a map that owns the list: replacing the list's elements
    // destroys the map, and with it the list, only once the read is done.
    const double l = N("ds_list_create");
    const double m = N("ds_map_create");
    Call("ds_map_add_list", {Real(m), Str("l"), Real(l)});
    Call("ds_list_add", {Real(l), Real(m)});
    Call("ds_list_mark_as_map", {Real(l), Real(0)});
    // This is the text that ds_list_write gave for an empty list in the test above, so the read
    // drops the one element that owns the map.
    Call("ds_list_read", {Real(l), Str("2E01000000000000")});
    EXPECT_FALSE(Exists(m, DS_TYPE_MAP));
    EXPECT_FALSE(Exists(l, DS_TYPE_LIST));
    EXPECT_TRUE(TakeErrors().empty());
}

TEST_F(DsBuiltins, CollectorMarksWhatTheContainersHold)
{
    // The result is true when the marker was registered. The test takes it off the collector's
    // list and calls it by hand below.
    EXPECT_TRUE(GC_RemoveRootMarker(DS_MarkContainers));  // added by the set-up
    KQObjectBase* inMap = KQObjectBase_New(1);
    KQObjectBase* inGrid = KQObjectBase_New(1);
    KQObjectBase* loose = KQObjectBase_New(1);
    auto object = [](KQObjectBase* o) {
        Val v;
        v.v.pObj = o;
        v.v.kind = VALUE_OBJECT;
        return v;
    };
    const double m = N("ds_map_create");
    Call("ds_map_add", {Real(m), Str("o"), object(inMap)});
    const double g = N("ds_grid_create", {Real(1), Real(1)});
    Call("ds_grid_set", {Real(g), Real(0), Real(0), object(inGrid)});

    ++g_ObjectCollectionNumber;
    // One byte for each slot of the object table, all 0 to begin with. An object's tableIndex is
    // its position in this array.
    std::vector<uint8_t> marks(static_cast<size_t>(g_ObjectSlotTable.capacity), 0);
    DS_MarkContainers(nullptr, marks.data(), static_cast<int32_t>(marks.size()));
    EXPECT_EQ(marks[static_cast<size_t>(inMap->tableIndex)], 1);
    EXPECT_EQ(marks[static_cast<size_t>(inGrid->tableIndex)], 1);
    // No container holds this object, so its byte stays 0. Without this check a marker that set
    // all bytes would pass.
    EXPECT_EQ(marks[static_cast<size_t>(loose->tableIndex)], 0);
    // The containers go before the objects, as the map and the grid still refer to two of them.
    DS_FreeAllPools();
    for (KQObjectBase* o : {inMap, inGrid, loose}) KQObjectBase_Free(o);
    KQObjectBase_FreePool();
}

TEST_F(DsBuiltins, HelpersForOtherSubsystems)
{
    // Each entry is a key, a real and a string. A null string stores the real, any other stores
    // the string, so b becomes 'text' and not 0. The key a comes twice and keeps its first value,
    // 1, which leaves two entries.
    const int32_t m = DSMap_CreateFromPairs(3, "a", 1.0, nullptr, "b", 0.0, "text", "a", 5.0, nullptr);
    ASSERT_GE(m, 0);
    CDS_Map* map = DSMap_Get(m);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->Size(), 2);
    EXPECT_EQ(Show(&map->Find(Str("a").p())->value), "1");
    EXPECT_EQ(Show(&map->Find(Str("b").p())->value), "'text'");

    EXPECT_TRUE(DSMap_AddRealByIndex(m, "c", 3));
    EXPECT_TRUE(DSMap_AddRealByIndex(m, "c", 4));  // present: still true
    EXPECT_FALSE(DSMap_AddRealByIndex(m, nullptr, 1));
    EXPECT_FALSE(DSMap_AddRealByIndex(-1, "c", 1));
    EXPECT_FALSE(DSMap_AddRealByIndex(m + 100, "c", 1));
    // The long long literal matters: shifting a 32-bit int by 40 would be undefined. The result,
    // 1099511627776, does not fit 32 bits and shows that the value was stored unshortened.
    DSMap_AddInt64(m, "big", 1LL << 40);
    DSMap_AddString(m, "s", "str");
    DSMap_AddInt(m, "i", 7);
    EXPECT_EQ(Show(&map->Find(Str("big").p())->value), "l1099511627776");
    EXPECT_EQ(Show(&map->Find(Str("i").p())->value), "7");
    EXPECT_TRUE(DSMap_AddStringLocked(m, "locked", "yes"));
    // The locked forms answer false for a key that is present, where DSMap_AddRealByIndex answers
    // true.
    EXPECT_FALSE(DSMap_AddStringLocked(m, "locked", "again"));
    EXPECT_TRUE(DSMap_AddRealLocked(m, "lr", 2));
    EXPECT_FALSE(DSMap_AddRealLocked(m + 100, "lr", 2));

    const int32_t l = DSList_Create();
    const int32_t inner = DSMap_Create();
    DSList_AddMap(l, inner);
    DSList_AddInt64(l, 5);
    // Now m owns l and l owns inner. Clearing m takes both down but leaves m itself, so the map
    // pointer is still usable for the size check. After DSMap_Destroy it must not be used.
    DSMap_AddList(m, "list", l);
    EXPECT_EQ(DSList_Get(l)->Size(), 2);
    DSMap_Clear(m);
    EXPECT_EQ(map->Size(), 0);
    EXPECT_FALSE(Exists(l, DS_TYPE_LIST));
    EXPECT_FALSE(Exists(inner, DS_TYPE_MAP));
    DSMap_Destroy(m);
    EXPECT_FALSE(Exists(m, DS_TYPE_MAP));
    EXPECT_TRUE(TakeErrors().empty());
    // The list died with the clear of m, so each of the two helpers reports it missing.
    DSList_Clear(l);
    DSList_AddInt64(l, 1);
    EXPECT_EQ(TakeErrors(), (std::vector<std::string>{kMissing, kMissing}));

    const int32_t q = DSQueue_Create();
    int payload = 0;
    // Each value is a real and a pointer: a null pointer enqueues the real, 1.5, and any other
    // enqueues the pointer itself.
    DSQueue_Enqueue(q, 2, 1.5, static_cast<void*>(nullptr), 0.0, static_cast<void*>(&payload));
    EXPECT_EQ(DSQueue_Size(q), 2);
    EXPECT_EQ(DSQueue_Size(-1), 0);
    Val out;
    DSQueue_Dequeue(q, out.p());
    EXPECT_EQ(Show(out), "1.5");
    DSQueue_Dequeue(q, out.p());
    EXPECT_EQ(out.v.Kind(), VALUE_PTR);
    EXPECT_EQ(out.v.ptr, &payload);
    DSQueue_Enqueue(q, 1, 2.0, static_cast<void*>(nullptr));
    DSQueue_Clear(q);
    EXPECT_EQ(DSQueue_Size(q), 0);
    // A negative queue index is ignored without a message here, and DSQueue_Size answers 0 for it,
    // while the ds_queue built-ins report a missing queue.
    DSQueue_Enqueue(-1, 1, 2.0, static_cast<void*>(nullptr));
    EXPECT_TRUE(TakeErrors().empty());
}

}  // namespace
