// Instances colliding through the sprite table's own masks, as the runner
// wires the sprite module into the collision code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Object/Object_Collision.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Resources.h"
#include "Run/Run_Stages.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Variable/Variable_Instance.h"
#include "runner/Object/object_world.h"
#include "sprite_fixtures.h"

namespace {

struct SpriteInstances : ObjectWorld {
    RecordingQuads quads;
    int32_t dot = -1;
    int32_t block = -1;

    void SetUp() override
    {
        ObjectWorld::SetUp();
        Sprite_Clear();
        Resources_InstallServices();
        g_CollisionSpatialTree = false;
        dot = MakeSprite({"X...", "....", "....", "...."});
        block = MakeSprite({"XXXX", "XXXX", "XXXX", "XXXX"});
    }
    void TearDown() override
    {
        ObjectWorld::TearDown();
        Collision_SetSpriteServices({});
        InstanceVar_SetServices({});
        Sprite_FreeAll();
    }
    int32_t MakeSprite(const std::vector<std::string>& rows)
    {
        const int32_t index = Sprite_CreateEmpty();
        TBitmap* b = BitmapOf(rows);
        Sprite_Get(index)->CreateFromBitmap(b, true, true, false, false, 0, 0, true);
        Mem_Delete(b);
        return index;
    }
    CInstance* Place(int32_t sprite, float x, float y)
    {
        CInstance* i = Make(Def());
        i->SetSpriteIndex(sprite);
        i->SetPosition(x, y);
        Compute_BoundingBox(i, false);
        return i;
    }
};

TEST_F(SpriteInstances, MasksDecideWhereBoxesMeet)
{
    CInstance* a = Place(dot, 0, 0);
    CInstance* b = Place(block, 3, 3);
    // The dot sprite's box is its one opaque pixel.
    EXPECT_EQ(a->bbox_right, 0);
    EXPECT_FALSE(Collision_Instance(a, b, true));
    b->SetPosition(0, 0);
    Compute_BoundingBox(b, false);
    EXPECT_TRUE(Collision_Instance(a, b, true));
    // Scaled by 4 the dot covers (0..3, 0..3): it reaches a block at (3, 3).
    a->image_xscale = a->image_yscale = 4;
    b->SetPosition(3, 3);
    a->bboxDirty = b->bboxDirty = true;
    Compute_BoundingBox(a, false);
    Compute_BoundingBox(b, false);
    EXPECT_TRUE(Collision_Instance(a, b, true));
    EXPECT_TRUE(Collision_Point(a, 1, 1, true));
    EXPECT_FALSE(Collision_Point(a, 9, 9, true));
}

TEST_F(SpriteInstances, ChangedMasksReachTheInstances)
{
    CInstance* a = Place(block, 0, 0);
    EXPECT_TRUE(Collision_Point(a, 3, 3, true));
    // A diamond mask leaves the corner empty.
    Sprite_Get(block)->CollisionMask(true, SPRITE_BOX_FULL, {}, SPRITE_MASK_DIAMOND, 0);
    EXPECT_FALSE(Collision_Point(a, 3, 3, true));
    EXPECT_TRUE(Collision_Point(a, 1, 1, true));
    // Without precision the box decides.
    EXPECT_TRUE(Collision_Point(a, 3, 3, false));
}

}  // namespace
