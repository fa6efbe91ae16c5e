// sprite_set_offset against the number of instances showing the sprite:
// 1 000, 10 000 and 100 000 instances of one sprite, its origin moved as
// each layer of a pyrel's Draw moves the shade sprites' (the sprite's
// origin set, then its users' boxes refreshed), with the instance spatial
// tree off and on. Without the tree a box goes stale by the sprite's
// geometry generation, so the call costs the same at every count; with it
// every tree entry is marked to move, one per instance.
#include <benchmark/benchmark.h>

#include "Function/Function_Resource.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "bench_world.h"

namespace {

void SetOffset(benchmark::State& state, bool tree)
{
    const auto n = static_cast<int32_t>(state.range(0));
    bench::World world(tree);
    const int32_t sprite = Sprite_CreateEmpty();  // the world's objects show sprite 0
    world.Populate(n, bench::kRock);
    CSprite* s = Sprite_Get(sprite);
    int32_t x = 0;
    for (auto _ : state) {
        s->SetOrigin(x & 7, 4);
        Sprite_RefreshInstanceBounds(sprite);
        ++x;
    }
    // The tree mode's marks are taken up by the next query; here, at the end.
    Collision_UpdateDirty();
    Sprite_FreeAll();
    state.counters["instances"] = static_cast<double>(n);
}

void BM_SpriteSetOffsetNoTree(benchmark::State& state) { SetOffset(state, false); }
void BM_SpriteSetOffsetTree(benchmark::State& state) { SetOffset(state, true); }

BENCHMARK(BM_SpriteSetOffsetNoTree)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_SpriteSetOffsetTree)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(200);

}  // namespace
