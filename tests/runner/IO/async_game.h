// Fixture of the asynchronous stage tests: the event test game, empty
// container pools, an empty request list and default services around each
// test, and readers of result maps.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Function/Function_Data_Structures.h"
#include "IO/IO_Async.h"
#include "IO/IO_Http.h"
#include "Variable/Variable_Instance.h"
#include "runner/Run/event_game.h"

// A copy of a result map as an event saw it: texts and numbers by key.
struct SeenMap {
    int32_t index = -1;
    std::map<std::string, std::string> texts;
    std::map<std::string, double> reals;

    bool Has(const std::string& key) const { return texts.count(key) || reals.count(key); }
    double Real(const std::string& key) const
    {
        auto it = reals.find(key);
        return it == reals.end() ? -999999 : it->second;
    }
    std::string Text(const std::string& key) const
    {
        auto it = texts.find(key);
        return it == texts.end() ? "<none>" : it->second;
    }
};

inline SeenMap ReadMap(int32_t index)
{
    SeenMap seen;
    seen.index = index;
    DSLockGuard lock;
    CDS_Map* map = DSMap_Get(index);
    if (!map) return seen;
    map->ForEach([&](CDS_MapEntry* e) {
        const char* key = RValue_StringText(&e->key);
        if (!key) return;
        if (e->value.Kind() == VALUE_STRING) {
            const char* text = RValue_StringText(&e->value);
            seen.texts[key] = text ? text : "";
        } else {
            seen.reals[key] = e->value.val;
        }
    });
    return seen;
}

inline bool MapExists(int32_t index) { return DSMap_Get(index) != nullptr; }

inline int32_t NewMap(std::initializer_list<std::pair<const char*, const char*>> pairs)
{
    const int32_t index = DSMap_Create();
    for (const auto& [k, v] : pairs) DSMap_AddStringLocked(index, k, v);
    return index;
}

struct AsyncGame : EventGame {
    void SetUp() override
    {
        EventGame::SetUp();
        DS_FreeAllPools();
        Async_Shutdown();
        Buffer_FreeAll();
        Async_Init();
        Async_SetStageServices({});
        g_AsyncLoad = -1;
        RoomChangeRequest = -1;
    }
    void TearDown() override
    {
        Async_Shutdown();
        Async_SetStageServices({});
        Buffer_FreeAll();
        DS_FreeAllPools();
        RoomChangeRequest = -1;
        EventGame::TearDown();
    }
};
