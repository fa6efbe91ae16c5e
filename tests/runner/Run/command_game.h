// Fixture of the command and game-family tests: the event test game with
// stub sprites, the game family registered, instance ids from 200000 on,
// the room, saved-game, sleep and snapshot services back to their
// defaults, fatal errors kept from posting a quit message, and helpers that
// call a registered built-in by name.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Function/Function_Interaction.h"
#include "Object/Object_Base.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_SaveGame.h"
#include "Variable/Variable_Runner.h"
#include "event_game.h"
#include "runner/Object/collision_sprites.h"

constexpr int32_t kSprite8 = 0;  // 8 x 8, origin 0, no masks
constexpr int32_t kFirstNewId = 200001;

// An object of the test game that has the 8 x 8 sprite.
inline ObjSpec Sprited(const char* name, std::vector<EventSpec> events = {}, bool solid = false,
                       int32_t parent = -1)
{
    ObjSpec o = Obj(name, std::move(events), parent);
    o.spriteWord = kSprite8;
    o.solid = solid ? 1 : 0;
    return o;
}

struct CommandGame : EventGame {
    StubSpriteService sprites;
    ErrorActionFn previousPostQuit = nullptr;

    void SetUp() override
    {
        EventGame::SetUp();
        Collision_Reset();
        Collision_Install();
        AddStubSprite(kSprite8, Plain(8, 8));
        Room_SetInstanceIdCounter(kFirstNewId - 1);
        RunnerVar_SetServices({});
        Game_SetSaveServices({});
        Game_SetSleep(nullptr);
        Command_SetSnapshotRead(nullptr);
        ObjectRuntimeEnabled = false;
        g_TransitionKind = 0;
        previousPostQuit = Error_SetPostQuitHook([] {});
        Builtin_FreeAll();
        InitGameFunctions();
    }
    void TearDown() override
    {
        Builtin_FreeAll();
        Error_SetPostQuitHook(previousPostQuit);
        RunnerVar_SetServices({});
        Game_SetSaveServices({});
        Game_SetSleep(nullptr);
        Command_SetSnapshotRead(nullptr);
        ObjectRuntimeEnabled = false;
        EventGame::TearDown();
        Collision_Reset();
    }

    // An instance at (x, y) as the room would have it.
    CInstance* At(int32_t object, float x, float y, float depth = 0.0f)
    {
        CInstance* i = Make(object, depth);
        i->x = i->xprevious = x;
        i->y = i->yprevious = y;
        i->bboxDirty = true;
        Collision_AddInstance(i);
        return i;
    }

    // Calls the registered built-in with the arguments; the result value
    // starts undefined and is the caller's to release.
    static RValue Call(const char* name, std::initializer_list<RValue> argList,
                       CInstance* self = nullptr, CInstance* other = nullptr)
    {
        int id = -1;
        EXPECT_TRUE(Builtin_Find(name, &id)) << name;
        BuiltinFn fn = nullptr;
        Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
        std::vector<RValue> args(argList);
        RValue result = RValue_Undefined();
        if (fn) fn(&result, self, other, static_cast<int>(args.size()), args.data());
        return result;
    }
    // The real result of a call (NaN when it is not a real).
    static double Real(const char* name, std::initializer_list<RValue> args,
                       CInstance* self = nullptr, CInstance* other = nullptr)
    {
        RValue r = Call(name, args, self, other);
        const double d = r.Kind() == VALUE_REAL ? r.val : std::nan("");
        RValue::Free(&r);
        return d;
    }
    static RValue N(double d) { return RValue_Real(d); }
};

// The instances of the room list, from the head.
inline std::vector<CInstance*> RoomList() { return Walk(RunRoom->instances); }
inline std::vector<CInstance*> DeactivatedList() { return Walk(RunRoom->deactivated); }
