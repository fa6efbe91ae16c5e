// A small compiled test game for event dispatch and the stages: a code table
// of kGameUnits event units, unit i being the C++ function GameUnit<i>, whose
// body each test sets with On(i, ...). Objects come from an "OBJT" chunk
// whose events name those units; the object event lists are built after
// loading, as at game start. Every service of the stages is back to its
// default around each test.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"
#include "runner/Object/object_world.h"

constexpr int kGameUnits = 64;

using UnitBody = std::function<void(CInstance* self, CInstance* other)>;

inline UnitBody& GameUnitBody(int unit)
{
    static UnitBody bodies[kGameUnits];
    return bodies[unit];
}

template <int N>
void GameUnit(CInstance* self, CInstance* other)
{
    if (GameUnitBody(N)) GameUnitBody(N)(self, other);
}

template <int... N>
std::array<COMPILED_CODE_ENTRY, sizeof...(N)> GameCodeTable(std::integer_sequence<int, N...>)
{
    static const std::array<std::string, sizeof...(N)> names = {
        ("ksl_Object_game_unit_" + std::to_string(N))...};
    return {COMPILED_CODE_ENTRY(names[N].c_str(), GameUnit<N>)...};
}

inline const COMPILED_CODE_LINK* GameCodeLink()
{
    static const auto table = GameCodeTable(std::make_integer_sequence<int, kGameUnits>());
    static COMPILED_CODE_LINK link = [] {
        COMPILED_CODE_LINK l = {};
        l.code = table.data();
        l.codeCount = kGameUnits;
        return l;
    }();
    return &link;
}

// The events a test game's handlers record, in order.
inline std::vector<std::string>& GameLog()
{
    static std::vector<std::string> log;
    return log;
}

struct EventGame : ObjectWorld {
    BuiltArchive archive;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        Code_InstallLink(GameCodeLink());
        Error_Reset();
        g_ErrorOptions.headless = true;
        ResetServices();
        Event_Init();
        g_ActionRelative = false;
        g_StagePointer = {};
    }
    void TearDown() override
    {
        ResetServices();
        ObjectLists_Free();
        g_CollisionSpatialTree = false;
        ObjectWorld::TearDown();
        Error_Reset();
        g_EventDepth = 0;
    }
    static void ResetServices()
    {
        for (int i = 0; i < kGameUnits; ++i) GameUnitBody(i) = nullptr;
        GameLog().clear();
        TimeLine_SetMoments({});
        Stage_SetHooks({});
        Stage_SetInput({});
        Stage_SetMotion({});
    }

    // Loads the objects (index = position) and builds the event lists.
    void Game(const std::vector<ObjSpec>& objects)
    {
        archive = BuildObjt(objects, 15);
        ASSERT_TRUE(archive.Load(15)) << Object_LoadError();
        ObjectLists_Build();
    }
    static void On(int unit, UnitBody body) { GameUnitBody(unit) = std::move(body); }
    // A unit that only records the text.
    static void Logs(int unit, std::string text)
    {
        GameUnitBody(unit) = [text](CInstance*, CInstance*) { GameLog().push_back(text); };
    }
    CInstance* Make(int32_t objectIndex, float depth = 0.0f)
    {
        return ObjectWorld::Make(Object_FindByIndex(objectIndex), depth);
    }
};

inline ObjSpec Obj(const char* name, std::vector<EventSpec> events, int32_t parent = -1)
{
    ObjSpec o;
    o.name = name;
    o.parent = parent;
    o.events = std::move(events);
    return o;
}
