// A small running world for the instance and collision benchmarks: a
// compiled-code table of small event units, four objects made in memory, a
// 16x16 box sprite, a run room, and the services the real program installs
// for events and collisions. Instances are made and destroyed through the
// same commands game code calls.
#pragma once

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Code/Code_Exec.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Life.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"

namespace bench {

// Objects of the world.
constexpr int32_t kThing = 0;  // Create and Destroy events
constexpr int32_t kShip = 1;   // a collision event against rocks
constexpr int32_t kRock = 2;
constexpr int32_t kStepper = 3;  // Step and Destroy events: destroys itself when chosen
// Rooms of this size hold the instances at one per 32x32 cell on average.
inline float RoomSide(int32_t instances)
{
    float side = 64.0f;
    while (side * side < 1024.0f * static_cast<float>(instances)) side *= 2.0f;
    return side;
}

inline int64_t& EventsRun()
{
    static int64_t count = 0;
    return count;
}

inline void CountEvent(CInstance*, CInstance*) { ++EventsRun(); }

// The instances a frame destroys, by id: what a game's own test in the
// instance's code (its health, a timer) decides.
inline std::vector<uint8_t>& ChosenById()
{
    static std::vector<uint8_t> chosen;
    return chosen;
}
inline bool Chosen(const CInstance* instance)
{
    const std::vector<uint8_t>& chosen = ChosenById();
    const auto id = static_cast<size_t>(instance->id);
    return id < chosen.size() && chosen[id];
}
inline void Choose(const std::vector<CInstance*>& instances)
{
    std::vector<uint8_t>& chosen = ChosenById();
    chosen.clear();
    for (const CInstance* instance : instances) {
        const auto id = static_cast<size_t>(instance->id);
        if (id >= chosen.size()) chosen.resize(id + 1, 0);
        chosen[id] = 1;
    }
}

// The Step event of a stepper: instance_destroy() on itself when chosen.
inline void StepEvent(CInstance* self, CInstance*)
{
    if (Chosen(self)) Command_InstanceDestroy(self);
}

inline const COMPILED_CODE_LINK* Link()
{
    static const COMPILED_CODE_ENTRY table[] = {
        COMPILED_CODE_ENTRY("ksl_Object_bench_create", CountEvent),
        COMPILED_CODE_ENTRY("ksl_Object_bench_destroy", CountEvent),
        COMPILED_CODE_ENTRY("ksl_Object_bench_collision", CountEvent),
        COMPILED_CODE_ENTRY("ksl_Object_bench_step", StepEvent),
    };
    static COMPILED_CODE_LINK link = [] {
        COMPILED_CODE_LINK l = {};
        l.code = table;
        l.codeCount = 4;
        return l;
    }();
    return &link;
}

inline bool BoxSprite(int32_t sprite, SpriteCollisionInfo* out)
{
    if (sprite != 0) return false;
    *out = SpriteCollisionInfo{};
    out->frameCount = 1;
    out->width = out->height = 16;
    out->bbox = {0, 0, 15, 15};
    return true;
}

inline int32_t BoxFrames(int32_t sprite) { return sprite == 0 ? 1 : -1; }

// Gives a definition its own event (type, sub-event) running a code unit.
inline void AddEvent(CObject* object, int type, int32_t subEvent, int32_t unit)
{
    CEventRow& row = object->events[type];
    if (subEvent >= row.count) {
        row.events = static_cast<CEvent**>(
            MEM_REALLOC(row.events, sizeof(CEvent*) * static_cast<size_t>(subEvent + 1)));
        for (int32_t s = row.count; s <= subEvent; ++s) row.events[s] = nullptr;
        row.count = subEvent + 1;
    }
    auto* event = new CEvent();
    event->name = "";
    event->codeIndex = unit;
    event->code = new CCode(unit, 0);
    row.events[subEvent] = event;
}

// The world; one at a time.
struct World {
    CRoom* room = nullptr;

    explicit World(bool tree)
    {
        Code_InstallLink(Link());
        Object_Init();
        for (int32_t k = 0; k < 4; ++k) {
            CObject* object = Object_FindByIndex(Object_Add());
            object->spriteIndex = 0;
        }
        AddEvent(Object_FindByIndex(kThing), EVENT_CREATE, 0, 0);
        AddEvent(Object_FindByIndex(kThing), EVENT_DESTROY, 0, 1);
        AddEvent(Object_FindByIndex(kShip), EVENT_COLLISION, kRock, 2);
        AddEvent(Object_FindByIndex(kStepper), EVENT_STEP, 0, 3);
        AddEvent(Object_FindByIndex(kStepper), EVENT_DESTROY, 0, 1);
        Object_LinkParents();
        Event_Init();
        CInstanceServices services = Instance_GetServices();
        services.spriteFrameCount = BoxFrames;
        Instance_SetServices(services);
        Collision_Install();
        Collision_SetSpriteServices({BoxSprite});
        Collision_Reset();
        g_CollisionSpatialTree = tree;
        ObjectLists_Build();
        room = new CRoom();
        Room_SetCurrent(room);
    }
    ~World()
    {
        Room_SetCurrent(nullptr);
        delete room;
        Instance_DeleteAll();
        Run_ClearPendingLists();
        Collision_Reset();
        ObjectLists_Free();
        Object_FreeAll();
        g_CollisionSpatialTree = false;
        Collision_SetSpriteServices({});
        Instance_SetServices({});
        Code_InstallLink(nullptr);
    }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // n instances of the object spread at random over a room sized for n,
    // each at a depth of its own; made as instance_create_depth makes them.
    std::vector<CInstance*> Populate(int32_t n, int32_t object, uint32_t seed = 1,
                                     int32_t roomInstances = 0)
    {
        return Spawn(Places(n, seed, roomInstances), object);
    }

    // The spots Populate puts n instances on.
    static std::vector<float> Places(int32_t n, uint32_t seed = 1, int32_t roomInstances = 0)
    {
        std::mt19937 random(seed);
        const float side = RoomSide(roomInstances > 0 ? roomInstances : n);
        std::uniform_real_distribution<float> at(0.0f, side);
        std::vector<float> places(2 * static_cast<size_t>(n));
        for (float& p : places) p = at(random);
        return places;
    }

    // One instance on each spot (x, y pairs), instance i at depth -i.
    std::vector<CInstance*> Spawn(const std::vector<float>& places, int32_t object)
    {
        const auto n = static_cast<int32_t>(places.size() / 2);
        std::vector<CInstance*> made(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            made[static_cast<size_t>(i)] = Command_InstanceCreateDepth(
                places[2 * static_cast<size_t>(i)], places[2 * static_cast<size_t>(i) + 1], -i, object);
        return made;
    }
};

}  // namespace bench
