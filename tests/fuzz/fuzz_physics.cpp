// Random sequences of physics built-ins with arbitrary numbers (NaN,
// infinities, extremes) on a small world of four instances, stepped between
// calls: no input may reach a Box2D assertion or trip a sanitizer.
//
// Input: repeated records {built-in byte, then one byte per argument}; an
// argument byte picks a special value, or takes the next four bytes as a
// float. Nothing is held back: update speed, iterations and particle counts
// are the runner's own to bound.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_Physics.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Physics/Physics_Draw.h"
#include "Physics/Physics_Install.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_World.h"
#include "Room/Room_Run.h"
#include "Run/Run_Stages.h"

namespace {

constexpr int kInstances = 4;
CInstance* g_instances[kInstances];

// Errors back to none, shown nowhere.
void Quiet()
{
    Error_Reset();
    g_ErrorOptions.headless = true;
    g_ErrorOptions.displayErrors = false;
}

void SetUpOnce()
{
    VM_SetScriptErrorHandler([](const char*) {});
    Console_SetStandardStream(fopen("/dev/null", "w"));
    Quiet();
    Object_Init();
    Physics_Install([] { return true; });
    Physics_SetCollisionEventHook([](CInstance*, CInstance*, int, int) {});
    PhysicsDrawServices draw;
    draw.setColour = [](uint32_t) {};
    draw.line = [](float, float, float, float) {};
    draw.triangle = [](float, float, float, float, float, float) {};
    draw.ellipse = [](float, float, float, float, bool) {};
    Physics_SetDrawServices(draw);
    Function_Physics_Init();
    RunRoom = new CRoom();
    RunRoom->speed = 60;
    const int32_t a = Object_Add();
    const int32_t b = Object_Add();
    for (int i = 0; i < kInstances; ++i) {
        auto* instance = new CInstance(40.0f * i, 30.0f * i, 100000 + i, i < 2 ? a : b, true);
        Instance_IdMapAdd(instance->id, instance);
        RunRoom->instances.AddByDepth(instance);
        g_instances[i] = instance;
    }
    static CollisionPair pairs[] = {{a, b, nullptr, nullptr, 1}, {a, a, nullptr, nullptr, 1}};
    g_CollisionPairs = pairs;
    g_CollisionPairCount = 2;
}

float Special(uint8_t pick)
{
    switch (pick % 16) {
    case 0: return std::numeric_limits<float>::quiet_NaN();
    case 1: return std::numeric_limits<float>::infinity();
    case 2: return -std::numeric_limits<float>::infinity();
    case 3: return 0.0f;
    case 4: return -0.0f;
    case 5: return 1.0f;
    case 6: return -1.0f;
    case 7: return 1e30f;
    case 8: return -1e30f;
    case 9: return 1e-30f;
    case 10: return 100000.0f;  // an instance id
    case 11: return 0.5f;
    default: return static_cast<float>((pick >> 4) * 10 - 40);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool ready = (SetUpOnce(), true);
    (void)ready;
    if (size > 4096) return 0;
    RunRoom->physicsWorld = new CPhysicsWorld(0.1f, 60);
    
    size_t at = 0;
    int calls = 0;
    while (at < size && calls < 64) {
        const int index = data[at++] % g_BuiltinCount;
        const BUILTIN_FUNCTION* record = Builtin_Record(index);
        if (!record) break;
        const int argc = record->argumentCount;
        RValue args[16];
        for (int i = 0; i < argc && i < 16; ++i) {
            float v = 0.0f;
            if (at < size) {
                const uint8_t pick = data[at++];
                if (pick == 0xFF && at + 4 <= size) {
                    memcpy(&v, data + at, 4);
                    at += 4;
                } else {
                    v = Special(pick);
                }
            }
            args[i] = RValue_Real(v);
        }
        RValue result = RValue_Undefined();
        CInstance* self = g_instances[calls % kInstances];
        CInstance* other = g_instances[(calls + 1) % kInstances];
        Builtin_SetCurrentName(record->name);
        record->function(&result, self, other, argc, args);
        RValue::Free(&result);
        ++calls;
        if (calls % 4 == 0) PhysicsWorldUpdate(RunRoom->physicsWorld, 60, true);
        Quiet();
    }
    delete RunRoom->physicsWorld;
    RunRoom->physicsWorld = nullptr;
    Physics_FreeAll();
    Quiet();
    return 0;
}
