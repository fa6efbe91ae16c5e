// The world as the program wires it: rooms make worlds through the room
// services, instances of physics objects get their bodies from their
// object's settings, the movement stage steps the world and the variable
// table reads the body.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "runner/Object/collision_sprites.h"
#include "runner/Physics/physics_world.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Collision.h"
#include "Physics/Physics_Install.h"
#include "Room/Room_Life.h"
#include "Run/Run_Collision.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Instance.h"

namespace {

// Installs collision and physics for one test and puts the process-wide service tables back
// afterwards. The three saved tables are member initialisers, so they are read before SetUp
// installs anything. The test then makes its world through Room_GetServices, steps it through
// Stage_GetMotion and reads the body through the variable table. TearDown has to free the room's
// world first, while the installed physicsFree is still in the table.
struct PhysicsInstalled : ObjectWorld {
    StubSpriteService sprites;
    RoomServices savedRooms = Room_GetServices();
    StageMotion savedMotion = Stage_GetMotion();
    InstanceVarServices savedVariables = InstanceVar_GetServices();

    void SetUp() override
    {
        ObjectWorld::SetUp();
        Error_Reset();
        g_ErrorOptions.headless = true;
        AddStubSprite(0, Plain(16, 16));
        Collision_Install();
        Physics_Install([] { return true; });
    }
    void TearDown() override
    {
        if (room->physicsWorld) Room_GetServices().physicsFree(room->physicsWorld);
        room->physicsWorld = nullptr;
        Room_SetServices(savedRooms);
        Stage_SetMotion(savedMotion);
        InstanceVar_SetServices(savedVariables);
        Collision_SetPhysicsServices({});
        Collision_Reset();
        Physics_FreeAll();
        ObjectWorld::TearDown();
        Error_Reset();
    }
};

}  // namespace

TEST_F(PhysicsInstalled, APhysicsObjectsInstanceFallsInItsRoomsWorld)
{
    room->speed = 60;
    // The room has no world yet, so the step has nothing to move and answers false.
    EXPECT_FALSE(Stage_GetMotion().physicsStep(false));
    // Scale 0.1 makes a pixel a tenth of a metre. Gravity is +10 on y, and y grows downwards in
    // the room, so falling raises y.
    room->physicsWorld = Room_GetServices().physicsCreate(0.1f, 60, 0.0f, 10.0f);
    ASSERT_NE(room->physicsWorld, nullptr);

    CObject* object = Def();
    object->usesPhysics = true;
    object->physicsShape = 1;
    object->physicsDensity = 1.0f;
    object->physicsAwake = true;
    const CPhysicsPoint box[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
    object->physicsPointCount = 4;
    object->physicsPoints = static_cast<CPhysicsPoint*>(MEM_ALLOC(sizeof box));
    std::copy(std::begin(box), std::end(box), object->physicsPoints);
    CInstance* instance = Make(object);
    instance->sprite_index = 0;
    instance->x = 100;
    instance->y = 50;
    instance->InitPhysicsInRoom(room);
    ASSERT_NE(instance->physicsObject, nullptr);
    EXPECT_EQ(instance->physicsObject->body->GetType(), b2_dynamicBody);
    EXPECT_EQ(instance->physicsObject->fixtureCounter, 1);

    // Thirty frames at 60 a second are half a second. Undamped free fall from rest covers about
    // 1.25 m in that time, or 12.5 pixels; the test asks only that y grows.
    for (int frame = 0; frame < 30; ++frame) EXPECT_TRUE(Stage_GetMotion().physicsStep(false));
    EXPECT_GT(instance->y, 50.0f);
    // phy_position_y and phy_linear_velocity_x through the variable table.
    BuiltinVar_FreeAll();
    BuiltinVar_RegisterInstanceVars();
    RValue v = RValue_Real(0);
    ASSERT_TRUE(BuiltinVar_Get(56)->getter(instance, ARRAY_INDEX_NONE, &v));
    EXPECT_NEAR(v.val, instance->y, 1e-3);
    v = RValue_Real(25);
    // The row takes pixels a second: 25 times the scale 0.1 is the 2.5 m/s found on the body.
    ASSERT_TRUE(BuiltinVar_Get(58)->setter(instance, ARRAY_INDEX_NONE, &v));
    EXPECT_NEAR(instance->physicsObject->body->GetLinearVelocity().x, 2.5f, 1e-5f);
    BuiltinVar_FreeAll();

    // A copied room gets a world of its own, without bodies.
    CPhysicsWorld* copy = Room_GetServices().physicsCopy(room->physicsWorld);
    EXPECT_EQ(copy->World()->GetBodyCount(), 0);
    EXPECT_EQ(copy->Scale(), 0.1f);
    EXPECT_EQ(copy->World()->GetGravity().y, 10.0f);
    // TearDown frees only the room's own world, so the copy has to go here.
    Room_GetServices().physicsFree(copy);

    // The instance's end frees its body.
    Instance_DeleteAll();
    EXPECT_EQ(room->physicsWorld->World()->GetBodyCount(), 0);
}
