// Shared fixture of the physics tests: the object fixture's room with a
// physics world of scale 0.1 (10 pixels to the metre) at update speed 60,
// room speed 60, bodies freed with their instances, collision events
// recorded instead of run, and the assertion report on.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Object/object_world.h"
#include "Code/Code_Error.h"
#include "Physics/Physics_Body.h"
#include "Physics/Physics_Fixture.h"
#include "Physics/Physics_Joint.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_World.h"
#include "Run/Run_Stages.h"

struct CollisionRecord {
    CInstance* self;
    CInstance* other;
    int subEvent;
    int32_t manifolds;  // of the contact being reported
};

inline std::vector<CollisionRecord>& RecordedCollisions()
{
    static std::vector<CollisionRecord> records;
    return records;
}

struct PhysicsWorldTest : ObjectWorld {
    CPhysicsWorld* world = nullptr;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
        g_CollisionSpatialTree = false;
        CInstanceServices services;
        services.physicsFree = Physics_FreeInstanceBody;
        services.physicsDestroyBody = Physics_FreeInstanceBody;
        Instance_SetServices(services);
        room->speed = 60;
        world = new CPhysicsWorld(0.1f, 60);
        room->physicsWorld = world;
        RecordedCollisions().clear();
        Physics_SetCollisionEventHook([](CInstance* self, CInstance* other, int, int subEvent) {
            const PHYSICS_CONTACT* c = Physics_CurrentWorld()->CurrentContact();
            RecordedCollisions().push_back({self, other, subEvent, c ? c->manifoldCount : -1});
        });
        Physics_InstallAssertHandler([] { return true; });
        Error_SetLastError(nullptr);
    }
    void TearDown() override
    {
        delete room->physicsWorld;
        room->physicsWorld = nullptr;
        world = nullptr;
        Physics_SetCollisionEventHook(nullptr);
        Physics_InstallAssertHandler(nullptr);
        PhysicsJoint_ClearAll();
        PhysicsFixture_ClearAll();
        SetPairs({});
        Error_Reset();
        ObjectWorld::TearDown();
    }

    // The collision pairs the categories are made from.
    void SetPairs(std::vector<std::pair<int32_t, int32_t>> pairs)
    {
        m_pairs.clear();
        for (auto& p : pairs)
            m_pairs.push_back({p.first, p.second, Object_FindByIndex(p.first), Object_FindByIndex(p.second), 1});
        g_CollisionPairs = m_pairs.empty() ? nullptr : m_pairs.data();
        g_CollisionPairCount = static_cast<int32_t>(m_pairs.size());
        g_CollisionPairCapacity = g_CollisionPairCount;
    }

    // An instance at (x, y) pixels with a box of the half size bound to it.
    CInstance* BoxAt(CObject* object, float x, float y, float halfWidth, float halfHeight, float density,
                     bool kinematic = false)
    {
        CInstance* instance = Make(object);
        instance->x = x;
        instance->y = y;
        CPhysicsFixture* f = PhysicsFixture_Create();
        f->SetBoxShape(halfWidth * world->Scale(), halfHeight * world->Scale());
        f->def.density = density;
        f->kinematic = kinematic;
        EXPECT_EQ(world->CreateBody(f, instance, 0.0f, 0.0f), 0);
        PhysicsFixture_Delete(f->id);
        return instance;
    }

    static std::string LastError()
    {
        const char* text = Error_GetLastErrorText();
        return text ? text : "";
    }

private:
    std::vector<CollisionPair> m_pairs;
};
