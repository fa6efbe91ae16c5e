// The physics world's frame at 1 000 and 10 000 dynamic boxes bound to
// instances, resting in a heap on a static floor, stepped by
// PhysicsWorldUpdate at 60/60: copy-back, contact stack and collision events
// included (the boxes have a collision event with the floor).
//
// The time column is milliseconds per step. Reference: the same scene
// stepped by Box2D alone (b2World::Step and ClearForces, no contact
// listener), timed in the same run; (ratio - 1) / ratio is the runner's share
// of a step. Also 10 000 particles falling onto
// the floor.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Install.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Stages.h"

namespace {

int64_t g_events = 0;

struct Scene {
    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> instances;

    explicit Scene(int32_t boxes, bool withListener)
    {
        static const bool ready = [] {
            Object_Init();
            Collision_Install();
            Physics_Install([] { return false; });
            Physics_SetCollisionEventHook([](CInstance*, CInstance*, int, int) { ++g_events; });
            return true;
        }();
        (void)ready;
        if (!RunRoom) {
            RunRoom = new CRoom();
            RunRoom->speed = 60;
        }
        while (g_ObjectCount < 2) Object_Add();
        static CollisionPair pair = {0, 1, nullptr, nullptr, 1};
        g_CollisionPairs = &pair;
        g_CollisionPairCount = 1;
        world = std::make_unique<CPhysicsWorld>(0.1f, 60);
        RunRoom->physicsWorld = world.get();
        const int columns = 100;
        Bind(0, 0.5f * columns * 12.0f, 0.0f, 0.5f * columns * 12.0f + 50.0f, 10.0f, 0.0f);
        for (int32_t i = 0; i < boxes; ++i)
            Bind(1, 6.0f + 12.0f * (i % columns), -12.0f - 12.0f * (i / columns), 5.0f, 5.0f, 1.0f);
        if (!withListener) world->World()->SetContactListener(nullptr);
        // Let the heap settle before timing.
        for (int f = 0; f < 120; ++f) Frame(withListener);
    }
    ~Scene()
    {
        RunRoom->physicsWorld = nullptr;
        world.reset();
        for (CInstance* i : instances) delete i;
        PhysicsFixture_ClearAll();
    }
    void Bind(int32_t object, float x, float y, float hw, float hh, float density)
    {
        auto* instance = new CInstance(x, y, 100000 + static_cast<int32_t>(instances.size()), object, false);
        instances.push_back(instance);
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(hw * world->Scale(), hh * world->Scale());
        f->def.density = density;
        world->CreateBody(f, instance, 0.0f, 0.0f);
        PhysicsFixture_Delete(f->id);
    }
    void Frame(bool runner)
    {
        if (runner) {
            PhysicsWorldUpdate(world.get(), 60, false);
        } else {
            world->World()->Step(1.0f / 60.0f, world->Iterations(), world->Iterations());
            world->World()->ClearForces();
        }
    }
};

void BM_PhysicsFrame(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), true);
    for (auto _ : state) scene.Frame(true);
    state.counters["bodies_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * static_cast<double>(state.range(0)), benchmark::Counter::kIsRate);
}

void BM_Box2DStep(benchmark::State& state)
{
    Scene scene(static_cast<int32_t>(state.range(0)), false);
    for (auto _ : state) scene.Frame(false);
}

void BM_Particles(benchmark::State& state)
{
    Scene scene(0, true);
    CPhysicsParticles& p = scene.world->Particles();
    p.radius = 0.25f;
    for (int64_t i = 0; i < state.range(0); ++i)
        p.Create(0, b2Vec2(0.5f * static_cast<float>(i % 200), -0.5f * static_cast<float>(i / 200)), b2Vec2(0, 0),
                 0xFFFFFFFFu, 0);
    for (auto _ : state) scene.Frame(true);
    state.counters["particles"] = static_cast<double>(p.Count());
}

}  // namespace

BENCHMARK(BM_PhysicsFrame)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Box2DStep)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Particles)->Arg(10000)->Unit(benchmark::kMillisecond);

[[maybe_unused]] static const bool g_pairs =
    bench::Compare("world frame / Box2D step alone", "BM_PhysicsFrame", "BM_Box2DStep");

BENCH_MAIN_WITH_RATIOS()
