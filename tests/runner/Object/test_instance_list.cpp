// The room list's depth order kept by its index while runs of a depth empty,
// come back, change depth or are dropped: tables of insertions, removals and
// moves checked against the walk from the tail the order is defined by, with
// the index's runs counted where a case decides how many stay.
#include <cmath>
#include <random>
#include <vector>

#include "object_world.h"

namespace {

enum class Op {
    Add,     // a new instance `who` at depth
    Remove,  // `who` out of the list
    Move,    // `who` back in at depth
    Runs,    // the index holds `runs` runs, `empty` of them empty
};

struct Step {
    Op op;
    int who = 0;
    float depth = 0.0f;
    int runs = 0;
    int empty = 0;
};

Step Add(int who, float depth) { return {Op::Add, who, depth}; }
Step Remove(int who) { return {Op::Remove, who}; }
Step Move(int who, float depth) { return {Op::Move, who, depth}; }
Step Runs(int runs, int empty) { return {Op::Runs, 0, 0.0f, runs, empty}; }

struct Case {
    const char* name;
    std::vector<Step> steps;
};

struct InstanceListOrder : ObjectWorld {
    CObject* def = nullptr;
    std::vector<CInstance*> made;
    // The list as it must be: each insertion after the last instance, walking
    // from the tail, whose depth is not above the new one.
    std::vector<CInstance*> model;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        def = Def();
    }

    void Insert(CInstance* instance, float depth)
    {
        size_t at = model.size();
        while (at > 0 && depth < model[at - 1]->sortDepth) --at;
        instance->depth = depth;
        room->instances.AddByDepth(instance);
        model.insert(model.begin() + static_cast<long>(at), instance);
    }
    void Take(CInstance* instance)
    {
        room->instances.Remove(instance);
        std::erase(model, instance);
    }
    CInstance* Made(int who)
    {
        if (made.size() <= static_cast<size_t>(who)) made.resize(static_cast<size_t>(who) + 1);
        if (!made[static_cast<size_t>(who)]) {
            auto* instance = new CInstance(0, 0, nextId++, def->index, true);
            Instance_IdMapAdd(instance->id, instance);
            made[static_cast<size_t>(who)] = instance;
        }
        return made[static_cast<size_t>(who)];
    }

    // Both directions of the list, its count and its ends against the model.
    void Check(const std::string& where)
    {
        const CInstanceList& list = room->instances;
        ASSERT_EQ(Walk(list), model) << where;
        std::vector<CInstance*> back;
        for (CInstance* i = list.tail; i; i = i->listPrev) back.insert(back.begin(), i);
        ASSERT_EQ(back, model) << where;
        ASSERT_EQ(list.count, static_cast<int32_t>(model.size())) << where;
        for (CInstance* i : model) {
            if (std::isnan(i->depth)) continue;
            ASSERT_EQ(i->sortDepth, i->depth) << where;
        }
    }
};

const Case kCases[] = {
    {"an emptied run comes back at its own depth",
     {Add(0, 1), Add(1, 2), Add(2, 3), Remove(1), Runs(3, 1), Add(3, 2), Runs(3, 0)}},
    {"an empty run below a new depth takes it",
     {Add(0, 1), Add(1, 2), Add(2, 4), Remove(1), Add(3, 3), Runs(3, 0), Add(4, 2), Runs(4, 0)}},
    {"an empty run above a new depth takes it",
     {Add(0, 1), Add(1, 3), Add(2, 4), Remove(1), Add(3, 2), Runs(3, 0)}},
    {"empty runs passed on the way to the run below are dropped",
     {Add(0, 1), Add(1, 2), Add(2, 3), Add(3, 4), Add(4, 5), Add(5, 6), Add(6, 7), Add(7, 8), Add(8, 9), Add(9, 10),
      Remove(2), Remove(3), Remove(4), Remove(5), Remove(6), Remove(7), Runs(10, 6), Add(10, 8.5f), Runs(5, 0),
      Add(11, 5), Runs(6, 0)}},
    {"empty runs beyond the tail",
     {Add(0, 1), Add(1, 2), Add(2, 3), Add(3, 4), Remove(3), Remove(2), Runs(4, 2), Add(4, 2), Runs(4, 2), Add(5, 5),
      Runs(4, 1), Add(6, 3.5f), Runs(4, 0), Add(7, 9), Runs(5, 0)}},
    {"empty runs below the head",
     {Add(0, 4), Add(1, 3), Add(2, 2), Add(3, 1), Remove(3), Remove(2), Runs(4, 2), Add(4, 3), Runs(4, 2), Add(5, 0),
      Runs(4, 1), Add(6, 2.5f), Runs(4, 0), Add(7, -3), Runs(5, 0)}},
    {"equal depths keep their arrival order through an emptied run",
     {Add(9, 1), Add(0, 5), Add(1, 5), Add(8, 9), Remove(0), Remove(1), Runs(3, 1), Add(2, 5), Add(3, 5), Add(4, 5),
      Runs(3, 0), Remove(4), Add(5, 5), Remove(2), Add(6, 5), Add(7, 1), Runs(3, 0)}},
    {"moves empty a run and take it back",
     {Add(0, 1), Add(1, 2), Add(2, 3), Move(1, 3), Runs(3, 1), Move(0, 2), Runs(3, 1), Move(2, 1), Runs(3, 0),
      Move(1, 1), Runs(3, 1), Move(0, 7), Runs(3, 1)}},
    {"a NaN depth drops the index with its empty runs",
     {Add(0, 1), Add(1, 2), Add(2, 3), Remove(1), Add(3, std::nanf("")), Runs(0, 0), Add(4, 0), Runs(0, 0), Remove(4),
      Remove(3), Add(4, 0), Runs(3, 0), Add(1, 2), Runs(4, 0)}},
    {"the last instance out frees the index",
     {Add(0, 1), Add(1, 2), Remove(0), Runs(2, 1), Remove(1), Runs(0, 0), Add(2, 3), Runs(1, 0), Add(0, 3)}},
};

TEST_F(InstanceListOrder, KeepsTheOrderThroughEmptyRuns)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        for (size_t k = 0; k < c.steps.size(); ++k) {
            const Step& s = c.steps[k];
            const std::string where = std::string(c.name) + ", step " + std::to_string(k);
            switch (s.op) {
            case Op::Add: Insert(Made(s.who), s.depth); break;
            case Op::Remove: Take(Made(s.who)); break;
            case Op::Move:
                std::erase(model, Made(s.who));
                Insert(Made(s.who), s.depth);
                break;
            case Op::Runs:
                EXPECT_EQ(room->instances.IndexRuns(), s.runs) << where;
                EXPECT_EQ(room->instances.EmptyIndexRuns(), s.empty) << where;
                break;
            }
            Check(where);
            if (HasFatalFailure()) return;
        }
        // The whole list goes with its empty runs (the sanitizers see any run
        // left behind); the next case starts from an empty room.
        // Those taken out stay in the id table until the fixture deletes them.
        room->FreeInstances();
        made.clear();
        model.clear();
        EXPECT_EQ(room->instances.IndexRuns(), 0);
        EXPECT_EQ(room->instances.count, 0);
    }
}

// 200 runs of one instance each, the lowest ones emptied, then one more
// instance at the tail's depth: the empty runs stay while they outnumber the
// others by at most 64, and one more makes the insertion drop them all. The
// order holds through the sweep and the insertions that follow it.
TEST_F(InstanceListOrder, DropsEmptyRunsOnceTheyOutnumberTheOthers)
{
    struct Edge {
        int emptied;
        int runsAfter;
        int emptyAfter;
    };
    for (const Edge& edge : {Edge{132, 200, 132}, Edge{133, 67, 0}}) {
        SCOPED_TRACE(edge.emptied);
        for (int k = 0; k < 200; ++k) Insert(Made(k), static_cast<float>(k));
        for (int k = 0; k < edge.emptied; ++k) Take(Made(k));
        EXPECT_EQ(room->instances.EmptyIndexRuns(), edge.emptied);
        Insert(Made(200), 199.0f);
        EXPECT_EQ(room->instances.IndexRuns(), edge.runsAfter);
        EXPECT_EQ(room->instances.EmptyIndexRuns(), edge.emptyAfter);
        Check("after the insertion");
        // Back in at their own depths and between them.
        for (int k = 0; k < edge.emptied; ++k) {
            Insert(Made(k), static_cast<float>(k));
            Insert(Made(300 + k), static_cast<float>(k) + 0.5f);
        }
        Check("after the others");
        EXPECT_EQ(room->instances.EmptyIndexRuns(), 0);
        room->FreeInstances();
        made.clear();
        model.clear();
    }
}

// Long random runs over few depths: runs empty, come back, change depth and
// are dropped all the time; after every insertion the empty runs are at most
// 64 more than the others.
TEST_F(InstanceListOrder, MatchesTheWalkUnderRandomSequencesOverFewDepths)
{
    std::mt19937 random(5);
    std::vector<CInstance*> out;
    int sweeps = 0;
    for (int step = 0; step < 8000; ++step) {
        // Phases that grow the list and phases that shrink it, so that empty
        // runs pile up and are swept.
        const bool growing = step / 1000 % 2 == 0;
        const uint32_t r = random() % 10;
        const uint32_t inserts = growing ? 6 : 3;
        const int emptyBefore = room->instances.EmptyIndexRuns();
        const float depth = static_cast<float>(static_cast<int>(random() % 1000)) / 2.0f;
        if (r < inserts || model.empty()) {
            CInstance* instance = out.empty() || r == 0 ? Made(static_cast<int>(made.size())) : out.back();
            if (!out.empty() && instance == out.back()) out.pop_back();
            Insert(instance, depth);
            const CInstanceList& list = room->instances;
            ASSERT_LE(list.EmptyIndexRuns(), list.IndexRuns() - list.EmptyIndexRuns() + 64) << "step " << step;
            if (emptyBefore > 64 && list.EmptyIndexRuns() == 0) ++sweeps;
        } else if (r < 9) {
            CInstance* instance = model[random() % model.size()];
            Take(instance);
            out.push_back(instance);
        } else {
            CInstance* instance = model[random() % model.size()];
            std::erase(model, instance);
            Insert(instance, depth);
        }
        Check("step " + std::to_string(step));
        if (HasFatalFailure()) return;
    }
    EXPECT_GT(sweeps, 0);
}

}  // namespace
