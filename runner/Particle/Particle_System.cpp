// The particle system table, the birth of a particle, the update step and
// the systems' places on room layers.
#include <algorithm>
#include <cmath>
#include <new>

#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Readback.h"
#include "Particle/Particle_Internal.h"
#include "Particle/Particle_Slots.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Support/Support_Math.h"
#include "Support/Support_Random.h"

namespace {

// Keeps the particle systems in a table by index and runs them: creation and clearing, the birth
// of particles, the update, and the layer element that stands for a system in the current room. An
// update first ages the particles, spawns from them and drops the dead, then moves the rest, then
// changes their size, colour and alpha, and last runs the emitter streams. The spawn budget and
// the generation of new particles pass between these steps in the two file globals, not as
// arguments. In layer mode a system's element goes at room end, and room start makes a new one
// from the remembered layer or depth.
ParticleSlots<CParticleSystem> g_systems;

// The generation given to particles born now: above 0 only while the
// ageing pass spawns.
int32_t g_spawnGeneration = 0;

// Outweighs doubling only while the capacity is below 100.
constexpr size_t kParticleGrowth = 100;

// Leaves the layer fields and spawnsCutSaid alone: ParticleSystem_Clear resets the former itself,
// and a cleared system does not repeat its message about cut spawns.
void ResetSettings(CParticleSystem* s)
{
    s->oldToNew = true;
    s->depth = 0;
    s->x = s->y = 0;
    s->autoUpdate = s->autoDraw = true;
}

// ---- layer elements

// Puts a new element of the system on the current room's layer of the
// depth, made when missing; its id, -1 when there is no room.
int32_t AddAtDepth(int32_t index, int32_t depth)
{
    if (!RunRoom) return -1;
    CLayerParticleElement* e = CLayerManager::AllocParticleElement();
    if (!e) {
        Error_ReportOutOfMemory();
        return -1;
    }
    // The element knows its system by table index, so it must leave the room before that index is
    // given to another system.
    e->systemId = index;
    const int32_t id = CLayerManager::AddElementAtDepth(RunRoom, depth, e, true, true);
    // The element was not attached, so it is still ours to hand back.
    if (id == -1) CLayerManager::ReturnElement(e);
    return id;
}

// The same onto a given layer of the current room.
int32_t AddToLayer(int32_t index, CLayer* layer)
{
    // A null layer is accepted, so callers can pass the result of GetLayerFromID straight in and
    // fall back to a depth on -1.
    if (!RunRoom || !layer) return -1;
    CLayerParticleElement* e = CLayerManager::AllocParticleElement();
    if (!e) {
        Error_ReportOutOfMemory();
        return -1;
    }
    e->systemId = index;
    const int32_t id = CLayerManager::AddElement(RunRoom, layer, e, true);
    if (id == -1) CLayerManager::ReturnElement(e);
    return id;
}

int32_t DepthLayer(float depth) { return Real_ToInt32(depth); }

// Takes the system's element off the current room (a layer made for it
// that is left empty goes too).
void RemoveElement(CParticleSystem* s)
{
    // The id is forgotten even when there is no current room, since ParticleSystem_OnRoomStart
    // skips any system whose id is not -1.
    if (s->layerElementId != -1 && RunRoom) CLayerManager::RemoveElement(RunRoom, s->layerElementId, true, false);
    s->layerElementId = -1;
}

// What the running update may still spawn, and whether it dropped any:
// while an update runs, a spawn or stream past the limits is cut and counted
// here rather than written out each time.
struct UpdateSpawns {
    bool running = false;
    // Set afresh for each system's update; only Spawn lowers it.
    size_t left = 0;
    bool cut = false;
};
UpdateSpawns g_update;

// Makes the least of three numbers: what is asked, what the update has left and what the system
// can still hold. With 50 asked, 30 left and room for 1000 it makes 30, sets the cut flag and
// leaves 0. The index must be that of a live system.
void Spawn(int32_t index, const CParticle& parent, int32_t number, int32_t type)
{
    // Must come before the casts below, where a negative number would turn into a huge size_t.
    if (number <= 0) return;
    const CParticleSystem* s = g_systems.Get(index);
    // The min keeps the unsigned subtraction from wrapping round.
    const size_t room = kMaxParticlesPerSystem - std::min(s->particles.size(), kMaxParticlesPerSystem);
    const size_t made = std::min({static_cast<size_t>(number), g_update.left, room});
    if (made < static_cast<size_t>(number)) g_update.cut = true;
    if (made == 0) return;
    g_update.left -= made;
    g_spawnGeneration = parent.generation + 1;
    ParticleSystem_CreateParticles(index, parent.x, parent.y, type, static_cast<int32_t>(made));
    // Back to 0, so that births outside the ageing pass count as first generation.
    g_spawnGeneration = 0;
}

// Step 1 of the update. Particles appended during the pass are aged in it
// too, as they always were; only a chain deeper than the generation cap
// waits for the next update, so a type that dies at once and spawns itself
// ends the pass instead of running it for ever.
void Age(int32_t index)
{
    CParticleSystem* s = g_systems.Get(index);
    // The size is read again on each turn, which is how appended particles get their visit; an
    // index is used because an iterator would not survive the list growing.
    for (size_t i = 0; i < s->particles.size(); ++i) {
        CParticle* p = &s->particles[i];
        // Stays in the list with its age unchanged; the clean-up below sets its generation to 0,
        // so the next update ages it.
        if (p->generation > kParticleMaxSpawnGenerations) continue;
        ++p->age;
        // The age rises before the test: a life of 3 survives at ages 1 and 2 and ends in the
        // third pass. A life of 0 or 1 ends in the first.
        if (p->age >= p->life) {
            // Only marked here; erasing it now would shift the indices the loop is walking over.
            p->alive = false;
            if (const CParticleType* t = ParticleType_Get(p->type)) {
                const CParticle parent = *p;  // the list may grow under it
                Spawn(index, parent, Particle_ChanceCount(t->deathNumber), t->deathType);
            }
        }
        // Fetched again, because the death spawn may have moved the list to new memory and left
        // the old pointer dangling.
        p = &s->particles[i];
        if (!p->alive) continue;
        const CParticleType* t = ParticleType_Get(p->type);
        if (!t) continue;
        const int32_t n = Particle_ChanceCount(t->stepNumber);
        if (n <= 0) continue;
        // Only step spawns refuse their own type. A death may spawn the same type again, held in
        // by the generation cap and the spawn budget.
        if (t->stepType == p->type) {
            Error_ReportRuntime("Error: a particle cannot spawn another of the same type", false);
            continue;
        }
        const CParticle parent = *p;
        Spawn(index, parent, n, t->stepType);
    }
    // The dead go; the survivors keep their order and start the next pass
    // as the first generation.
    size_t kept = 0;
    // Moves survivors down in place. With alive, dead, alive the third record is copied to slot 1
    // and the list is cut to 2.
    for (size_t i = 0; i < s->particles.size(); ++i) {
        CParticle& p = s->particles[i];
        if (!p.alive) continue;
        p.generation = 0;
        if (kept != i) s->particles[kept] = p;
        ++kept;
    }
    s->particles.resize(kept);
}

// Increments come first, then gravity, then the position, so a change of speed or direction
// already counts in this step. Angles are degrees, with y growing downwards, hence the minus signs
// on the sines.
void Move(CParticle& p, const CParticleType& t)
{
    p.speed += t.speedIncrement;
    // A negative increment brakes the particle to a halt instead of driving it backwards.
    if (p.speed < 0) p.speed = 0;
    p.direction += t.directionIncrement;
    p.orientation += t.orientationIncrement;
    // Adds gravity as a vector and turns the sum back into speed and direction. Speed 3 at
    // direction 0 with gravity 4 towards 270 gives vx 3 and vy 4, so speed 5 and direction about
    // 306.9. If the two cancel out, the direction is kept.
    if (t.gravityAmount != 0) {
        const float d = Particle_Radians(p.direction), g = Particle_Radians(t.gravityDirection);
        const float vx = std::cos(d) * p.speed + std::cos(g) * t.gravityAmount;
        const float vy = -std::sin(d) * p.speed - std::sin(g) * t.gravityAmount;
        if (vx != 0) {
            const float a = std::atan2(vy, vx) * 180.0f / kMathPiF;
            p.direction = a <= 0 ? -a : 360.0f - a;
        } else if (vy > 0) {
            p.direction = 270;
        } else if (vy < 0) {
            p.direction = 90;
        }
        // Brings the angle into one turn, so -90 becomes 270. Without gravity this is not reached
        // and the direction runs on past 360, which the sines and cosines do not mind.
        p.direction -= 360.0f * std::floor(p.direction / 360.0f);
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    // The wobbles move the particle without changing its speed or direction.
    const float d = p.direction + t.directionWiggle * Particle_Wobble(p.age, 3, p.seed, 24);
    // Other factors and periods than for the direction, so the two wobbles do not run in step. A
    // wiggle larger than the speed can make the sum negative, a step backwards.
    const float s = p.speed + t.speedWiggle * Particle_Wobble(p.age, 4, p.seed, 20);
    const float r = Particle_Radians(d);
    p.x += std::cos(r) * s;
    p.y -= std::sin(r) * s;
}

void Change(CParticle& p, const CParticleType& t)
{
    p.size += t.sizeIncrement;
    if (p.size < 0) p.size = 0;
    const float life = static_cast<float>(p.life);
    const float age = static_cast<float>(p.age);
    if (t.colourMode == PARTICLE_COLOUR_TWO) {
        p.colour = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(t.colour1), static_cast<uint32_t>(t.colour2),
                                                     std::min(1.0f, age / life)));
    } else if (t.colourMode == PARTICLE_COLOUR_THREE) {
        // Runs from 0 to 2 over the life, with colour2 at the middle. At age 15 of 20 it is 1.5,
        // halfway between colour2 and colour3.
        const float k = std::min(2.0f, 2.0f * age / life);
        p.colour = static_cast<int32_t>(
            k < 1 ? Colour_Merge(static_cast<uint32_t>(t.colour1), static_cast<uint32_t>(t.colour2), k)
                  : Colour_Merge(static_cast<uint32_t>(t.colour2), static_cast<uint32_t>(t.colour3), k - 1));
    }
    // Alpha always blends over three stops, whichever setter filled them. At age 5 of 20, g is 0.5
    // and the result is the mean of alpha1 and alpha2.
    const float g = 2.0f * age / life;
    p.alpha = g < 1 ? (1 - g) * t.alpha1 + g * t.alpha2 : (2 - g) * t.alpha2 + (g - 1) * t.alpha3;
}

// Keeps the low byte only, so a bound outside 0 to 255 wraps: 300 becomes 44.
uint8_t Component(int32_t min, int32_t max)
{
    return static_cast<uint8_t>(Real_ToInt32(Particle_Range(min, max)) & 0xFF);
}

}  // namespace

// ---- helpers shared by the module

double Particle_Range(double min, double max)
{
    // An empty or reversed range gives min and draws no random number: 5 to 2 is always 5.
    const double d = max - min;
    return d > 0 ? min + Random_Real(1) * d : min;
}

int32_t Particle_ChanceCount(int32_t number)
{
    if (number >= 0) return number;
    // A negative number is a chance: -4 draws over a span of 4 and gives 1 only if the draw
    // converts to 0, so larger values spawn more rarely. Negating as a double avoids overflow at
    // the lowest int32_t.
    const double k = -static_cast<double>(number);
    return Real_ToInt64(Random_Real(1) * k) == 0 ? 1 : 0;
}

float Particle_Radians(float degrees) { return degrees * kMathPiF / 180.0f; }

// A triangle wave between -1 and 1, worked out from age and seed so nothing is stored. With period
// 24, phases 0, 6, 12 and 18 give -1, 0, 1 and 0. The period must be a multiple of 4, as the
// quarter is an integer division.
float Particle_Wobble(int32_t age, int32_t seedFactor, int32_t seed, int32_t period)
{
    const int64_t phase = (static_cast<int64_t>(age) + static_cast<int64_t>(seedFactor) * seed) % period;
    const float u = static_cast<float>(phase < 0 ? phase + period : phase) / static_cast<float>(period / 4);
    return (u > 2 ? 4 - u : u) - 1;
}

// ---- birth

void Particle_Init(CParticle* p, int32_t type, float x, float y)
{
    *p = CParticle{};
    p->alive = true;
    p->type = type;
    p->x = x, p->y = y;
    p->generation = g_spawnGeneration;
    const CParticleType* t = ParticleType_Get(type);
    // The particle is alive and in place even so, with the record's defaults for the rest.
    if (!t) return;
    p->speed = static_cast<float>(Particle_Range(t->speedMin, t->speedMax));
    p->direction = static_cast<float>(Particle_Range(t->directionMin, t->directionMax));
    p->orientation = static_cast<float>(Particle_Range(t->orientationMin, t->orientationMax));
    p->life = Real_ToInt32(Particle_Range(t->lifeMin, t->lifeMax));
    p->age = 0;
    // RGB, HSV and MIX draw a colour once, and Change leaves it alone. The other modes start at
    // colour1; of those, TWO and THREE are blended anew by Change on each update.
    switch (t->colourMode) {
    case PARTICLE_COLOUR_RGB: {
        const uint32_t r = Component(t->colour1, t->colour2);
        const uint32_t g = Component(t->colour3, t->range4);
        const uint32_t b = Component(t->range5, t->range6);
        // Red is the lowest byte: 10, 20, 30 gives 10 + 5120 + 1966080 = 1971210.
        p->colour = static_cast<int32_t>(r + 256 * g + 65536 * b);
        break;
    }
    case PARTICLE_COLOUR_HSV: {
        const uint8_t h = Component(t->colour1, t->colour2);
        const uint8_t s = Component(t->colour3, t->range4);
        const uint8_t v = Component(t->range5, t->range6);
        p->colour = static_cast<int32_t>(Colour_HSVToRGB(h, s, v));
        break;
    }
    case PARTICLE_COLOUR_MIX:
        p->colour = static_cast<int32_t>(Colour_Merge(static_cast<uint32_t>(t->colour1), static_cast<uint32_t>(t->colour2),
                                                      static_cast<float>(Random_Real(1))));
        break;
    default:
        p->colour = t->colour1;
        break;
    }
    p->alpha = t->alpha1;
    p->size = static_cast<float>(Particle_Range(t->sizeMin, t->sizeMax));
    // Drawn without looking at the sprite, so it is not bounded by its number of frames.
    p->image = t->randomImage ? static_cast<int32_t>(Random_Int(10000)) : 0;
    // Shifts the phase of the wobbles, so particles born together do not sway as one.
    p->seed = static_cast<int32_t>(Random_Int(100000));
}

// ---- the table

CParticleSystem* ParticleSystem_Get(int32_t index) { return g_systems.Get(index); }
// Counts empty slots too, so a loop up to it must expect null from ParticleSystem_Get.
int32_t ParticleSystem_TableLength() { return g_systems.Length(); }
bool ParticleSystem_Exists(int32_t index) { return g_systems.Get(index) != nullptr; }

int32_t ParticleSystem_Create(int32_t layerId, bool persistent)
{
    const bool layerMode = Header_LayerMode();
    CLayer* layer = nullptr;
    bool onCurrent = true;
    if (layerMode && layerId != -1) {
        CRoom* target = CLayerManager::GetTargetRoom();
        layer = target ? CLayerManager::GetLayerFromID(target, layerId) : nullptr;
        // Returns before the insertion, so an unknown layer leaves the table untouched.
        if (!layer) return -1;
        onCurrent = target == RunRoom;
    }
    // Inserted before the layer work, because the element needs the index.
    const int32_t index = g_systems.Insert(new CParticleSystem{});
    CParticleSystem* s = g_systems.Get(index);
    if (layerMode) {
        if (layer && onCurrent) {
            s->layerElementId = AddToLayer(index, layer);
            // A named layer that cannot take the element undoes the creation, which frees the slot
            // again.
            if (s->layerElementId == -1) {
                g_systems.Remove(index);
                return -1;
            }
        } else {
            // Here -1 is no failure: without a room the system simply waits for
            // ParticleSystem_OnRoomStart.
            s->layerElementId = AddAtDepth(index, 0);
        }
        s->destroyAtRoomEnd = !persistent;
        if (layer) {
            s->layerId = layerId;
            s->depth = static_cast<float>(layer->depth);
        }
    }
    Particle_DepthsChanged();
    return index;
}

// The system keeps its index and stays usable. In layer mode it has no element afterwards until a
// depth, a layer or the next room start gives it one.
void ParticleSystem_Clear(int32_t index)
{
    CParticleSystem* s = g_systems.Get(index);
    if (!s) return;
    s->particles = {};
    s->emitters = {};
    s->freeEmitters.clear();
    ResetSettings(s);
    if (Header_LayerMode()) {
        RemoveElement(s);
        s->layerId = -1;
        s->destroyAtRoomEnd = false;
    }
    Particle_DepthsChanged();
}

void ParticleSystem_Destroy(int32_t index)
{
    if (!g_systems.Get(index)) return;
    // Takes the element off the room while the record that holds its id still exists.
    ParticleSystem_Clear(index);
    g_systems.Remove(index);
    Effect_SystemDestroyed(index);
    Particle_DepthsChanged();
}

void ParticleSystem_DestroyAll()
{
    // One by one, so that each leaves its layer and the effects hear of it; Clear then drops the
    // empty slots and indices start from 0 again.
    for (int32_t i = 0; i < g_systems.Length(); ++i) ParticleSystem_Destroy(i);
    g_systems.Clear();
    Particle_DepthsChanged();
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew)
{
    if (CParticleSystem* s = g_systems.Get(index)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetDepth(int32_t index, float depth)
{
    CParticleSystem* s = g_systems.Get(index);
    if (!s) return;
    s->depth = depth;
    if (Header_LayerMode()) {
        RemoveElement(s);
        s->layerElementId = AddAtDepth(index, DepthLayer(depth));
        // From now on room starts place the system by depth, not by its former layer.
        s->layerId = -1;
    }
    Particle_DepthsChanged();
}

void ParticleSystem_SetPosition(int32_t index, float x, float y)
{
    if (CParticleSystem* s = g_systems.Get(index)) s->x = x, s->y = y;
}

void ParticleSystem_SetAutoUpdate(int32_t index, bool on)
{
    if (CParticleSystem* s = g_systems.Get(index)) s->autoUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t index, bool on)
{
    if (CParticleSystem* s = g_systems.Get(index)) s->autoDraw = on;
    Particle_DepthsChanged();
}

void ParticleSystem_SetLayer(int32_t index, int32_t layerId)
{
    CParticleSystem* s = g_systems.Get(index);
    if (!s || !Header_LayerMode()) return;
    RemoveElement(s);
    // Remembered even if the layer is not found now, since room start looks the id up again in the
    // next room.
    s->layerId = layerId;
    CRoom* target = CLayerManager::GetTargetRoom();
    if (!target) return;
    if (target == RunRoom) s->layerElementId = AddToLayer(index, CLayerManager::GetLayerFromID(target, layerId));
    // Reached with -1 when the target is another room or lacks the layer; the system's own depth,
    // which this method does not change, then decides.
    if (s->layerElementId == -1) s->layerElementId = AddAtDepth(index, DepthLayer(s->depth));
}

int32_t ParticleSystem_GetLayer(int32_t index)
{
    const CParticleSystem* s = g_systems.Get(index);
    return s ? s->layerId : -1;
}

// ---- particles

void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number)
{
    CParticleSystem* s = g_systems.Get(index);
    if (!s) {
        Console_Release()->Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        Console_Release()->Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    if (number <= 0) return;
    std::vector<CParticle>& list = s->particles;
    const size_t need = list.size() + static_cast<size_t>(number);
    // All or nothing: a call that would pass the cap makes no particles. Spawn trims its number
    // beforehand and so does not run into this.
    if (need > kMaxParticlesPerSystem) {
        if (g_update.running) {
            g_update.cut = true;  // a stream: the update says so once
            return;
        }
        Console_Release()->Output("part_particles_create :: a particle system holds at most %d particles\n",
                                  static_cast<int>(kMaxParticlesPerSystem));
        return;
    }
    // The list doubles (at least 100 records at a time), so bursts of one
    // particle a call cost constant time each; it shrinks only when cleared.
    if (need > list.capacity()) {
        // From an empty list one particle reserves 100; from a full 300 it reserves 600.
        const size_t grown = std::max({need, list.capacity() * 2, list.capacity() + kParticleGrowth});
        try {
            // Reserving up front means the loop below cannot reallocate, and a failure here leaves
            // the list as it was. The min cannot fall below need, which was checked against the
            // cap.
            list.reserve(std::min(grown, kMaxParticlesPerSystem));
        } catch (const std::bad_alloc&) {
            Error_ReportRuntime("part_particles_create :: out of memory for the particles", false);
            return;
        }
    }
    for (int32_t i = 0; i < number; ++i) {
        list.emplace_back();
        Particle_Init(&list.back(), type, x, y);
    }
}

void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, int32_t colour, int32_t number)
{
    CParticleSystem* s = g_systems.Get(index);
    // The old size marks where the new particles begin; if none are made, the loop below paints
    // nothing.
    const size_t before = s ? s->particles.size() : 0;
    ParticleSystem_CreateParticles(index, x, y, type, number);
    if (!s) return;
    for (size_t i = before; i < s->particles.size(); ++i) s->particles[i].colour = colour;
}

void ParticleSystem_ClearParticles(int32_t index)
{
    if (CParticleSystem* s = g_systems.Get(index)) s->particles = {};
}

int32_t ParticleSystem_CountParticles(int32_t index)
{
    const CParticleSystem* s = g_systems.Get(index);
    return s ? static_cast<int32_t>(s->particles.size()) : 0;
}

void ParticleSystem_Update(int32_t index)
{
    CParticleSystem* s = g_systems.Get(index);
    if (!s) return;
    g_update = {true, kMaxSpawnsPerUpdate, false};
    if (!s->particles.empty()) {
        Age(index);
        // A particle whose type is gone still ages and dies, but no longer moves or changes.
        for (CParticle& p : s->particles)
            if (const CParticleType* t = ParticleType_Get(p.type)) Move(p, *t);
        for (CParticle& p : s->particles)
            if (const CParticleType* t = ParticleType_Get(p.type)) Change(p, *t);
    }
    // Runs for an empty system too, and after the ageing, so streamed particles are first aged and
    // moved in the next update.
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        const CParticleEmitter& e = s->emitters[i];
        if (e.inUse && e.streamNumber != 0)
            ParticleEmitter_Burst(index, static_cast<int32_t>(i), e.streamType, e.streamNumber);
    }
    // Read before the reset, which also ends the quiet handling of cuts in
    // ParticleSystem_CreateParticles.
    const bool cut = g_update.cut;
    g_update = {};
    if (cut && !s->spawnsCutSaid) {
        s->spawnsCutSaid = true;
        Console_Release()->Output("part_system_update :: particle system %d made fewer particles than its types and "
                                  "streams asked for (at most %d spawned in an update, %d in a system); this is said "
                                  "once\n",
                                  index, static_cast<int>(kMaxSpawnsPerUpdate),
                                  static_cast<int>(kMaxParticlesPerSystem));
    }
}

void ParticleSystem_UpdateAll()
{
    const ProfileSection section(PROFILE_PARTICLES_UPDATE);
    for (int32_t i = 0; i < g_systems.Length(); ++i) {
        const CParticleSystem* s = g_systems.Get(i);
        if (s && s->autoUpdate) ParticleSystem_Update(i);
    }
}

// ---- rooms

void ParticleSystem_OnRoomStart()
{
    if (!Header_LayerMode() || !RunRoom) return;
    for (int32_t i = 0; i < g_systems.Length(); ++i) {
        CParticleSystem* s = g_systems.Get(i);
        if (!s || s->layerElementId != -1) continue;
        // The remembered layer is tried first; if this room has no such layer, the depth is used.
        if (s->layerId != -1) s->layerElementId = AddToLayer(i, CLayerManager::GetLayerFromID(RunRoom, s->layerId));
        if (s->layerElementId == -1) s->layerElementId = AddAtDepth(i, DepthLayer(s->depth));
    }
}

void ParticleSystem_OnRoomEnd()
{
    if (!Header_LayerMode()) return;
    // All elements come off first, so this must run while RunRoom is still the room that ends.
    // Systems that outlive it keep their layer id and depth for the next room start.
    for (int32_t i = 0; i < g_systems.Length(); ++i)
        if (CParticleSystem* s = g_systems.Get(i)) RemoveElement(s);
    for (int32_t i = 0; i < g_systems.Length(); ++i) {
        const CParticleSystem* s = g_systems.Get(i);
        if (s && s->destroyAtRoomEnd) ParticleSystem_Destroy(i);
    }
}

void Particle_ClearAll()
{
    ParticleType_DestroyAll();
    ParticleSystem_DestroyAll();
}

void Particle_Shutdown()
{
    for (int32_t i = 0; i < g_systems.Length(); ++i)
        if (CParticleSystem* s = g_systems.Get(i)) {
            s->particles = {};
            s->emitters = {};
            s->freeEmitters.clear();
        }
    ParticleType_DestroyAll();
    // Still reaches the layer manager and the effects, so shutdown has to come before those are
    // torn down.
    ParticleSystem_DestroyAll();
    Particle_FreeTextures();
}
