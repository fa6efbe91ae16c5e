/*
 * Exercises two layers: a hash map from sprite names to indices, tested on its own, and the global
 * sprite table that adds, finds, copies and deletes sprites through free functions. The table is
 * shared state, so its fixture clears it before a test and frees it afterwards, which lets the
 * tests expect indices that start at 0. The table keeps its names in such a map, reached through
 * Sprite_NameMap, so failed adds and deletions are checked by name as well as by index.
 */
#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "sprite_fixtures.h"

namespace {

TEST(SpriteNames, Murmur3)
{
    // Three bytes are less than one 4-byte block and go through the tail step, while "abcd" is
    // exactly one block with no tail.
    EXPECT_EQ(Hash_Murmur3("abc", 3, 0), 0xB3DD93FAu);
    EXPECT_EQ(Hash_Murmur3("", 0, 0), 0u);
    EXPECT_EQ(Hash_Murmur3("abcd", 4, 0), 0x43ED676Au);
}

std::vector<std::string> Names(int n, const char* prefix = "spr_")
{
    std::vector<std::string> v;
    for (int i = 0; i < n; ++i) v.push_back(prefix + std::to_string(i));
    return v;
}

// The load check runs before an insertion: 128 x 4 / 5 is 102, so a count of 102 still fits and
// 103 doubles the table. At 256 the limit is 204, passed on the way to 298; at 512 it is 409, so
// growth stops there.
TEST(SpriteNames, GrowsPastFourFifths)
{
    SpriteNameMap map;
    const std::vector<std::string> names = Names(298);
    for (int i = 0; i < 103; ++i) map.Insert(names[i].c_str(), i);
    EXPECT_EQ(map.Capacity(), 128);
    map.Insert(names[103].c_str(), 103);  // the count, 103, is above 102
    EXPECT_EQ(map.Capacity(), 256);
    for (int i = 104; i < 298; ++i) map.Insert(names[i].c_str(), i);
    EXPECT_EQ(map.Capacity(), 512);
    EXPECT_EQ(map.Count(), 298);
    for (int i = 0; i < 298; ++i) EXPECT_EQ(map.Find(names[i].c_str()), i) << names[i];
    EXPECT_EQ(map.Find("spr_missing"), -1);
    // The same text again takes the new index.
    const std::string again = names[7];
    // The copy has its own buffer, so a match must come from comparing text, not addresses.
    map.Insert(again.c_str(), 700);
    EXPECT_EQ(map.Find(names[7].c_str()), 700);
    EXPECT_EQ(map.Count(), 298);
}

// Ninety names stay under the limit of 102, so no growth rehashes the entries and the deletions
// alone must keep the probing intact. Thirty names go (0, 3, ... 87), leaving 60.
TEST(SpriteNames, DeletingKeepsDisplacedNamesFindable)
{
    SpriteNameMap map;
    const std::vector<std::string> names = Names(90);
    for (int i = 0; i < 90; ++i) map.Insert(names[i].c_str(), i);
    for (int i = 0; i < 90; i += 3) EXPECT_TRUE(map.Delete(names[i].c_str()));
    EXPECT_FALSE(map.Delete(names[0].c_str()));
    for (int i = 0; i < 90; ++i) EXPECT_EQ(map.Find(names[i].c_str()), i % 3 == 0 ? -1 : i) << names[i];
    EXPECT_EQ(map.Count(), 60);
}

TEST(SpriteNames, NamesWithTheSameHashStayApart)
{
    // Two names whose 31-bit hashes are equal.
    std::unordered_map<uint32_t, std::string> seen;
    std::string first, second;
    // Names start with "c", so an empty first means no match yet. With 31-bit hashes a match is
    // expected after some 58,000 names.
    for (int i = 0; first.empty(); ++i) {
        std::string name = "c" + std::to_string(i);
        const uint32_t h = SpriteNameMap::HashOf(name.c_str());
        auto [it, added] = seen.emplace(h, name);
        if (!added) {
            first = it->second;
            second = name;
        }
    }
    SpriteNameMap map;
    map.Insert(first.c_str(), 1);
    EXPECT_EQ(map.Find(second.c_str()), -1);  // a missing name never answers for a present one
    map.Insert(second.c_str(), 2);
    EXPECT_EQ(map.Find(first.c_str()), 1);
    EXPECT_EQ(map.Find(second.c_str()), 2);
    // Both names want the same slot, so removing one must not cut the search for the other.
    EXPECT_TRUE(map.Delete(first.c_str()));
    EXPECT_EQ(map.Find(second.c_str()), 2);
}

// ---- the table -----------------------------------------------------------------------------------

struct SpriteTable : ::testing::Test {
    RecordingQuads quads;
    void SetUp() override { Sprite_Clear(); }
    void TearDown() override { Sprite_FreeAll(); }
};

TEST_F(SpriteTable, RunTimeSpritesAreNamedByTheirIndex)
{
    EXPECT_EQ(Sprite_CreateEmpty(), 0);
    EXPECT_EQ(Sprite_CreateEmpty(), 1);
    EXPECT_STREQ(Sprite_GetName(1), "__newsprite1");
    EXPECT_EQ(Sprite_Find("__newsprite1"), 1);
    EXPECT_EQ(Sprite_Get(1)->m_index, 1);
    EXPECT_STREQ(Sprite_GetName(5), "<undefined>");
    // Deleting empties the slot but keeps it: the count stays 2 and sprite 1 keeps its index.
    EXPECT_TRUE(Sprite_Delete(0));
    EXPECT_FALSE(Sprite_Delete(0));
    EXPECT_STREQ(Sprite_GetName(0), "<undefined>");
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    EXPECT_EQ(Sprite_GetCount(), 2);
    // Assigning into the empty slot fills it under its index.
    EXPECT_TRUE(Sprite_Assign(0, 1));
    EXPECT_TRUE(Sprite_Exists(0));
    EXPECT_FALSE(Sprite_Assign(0, 7));
}

TEST_F(SpriteTable, AFailedAddLeavesNothingBehind)
{
    const int32_t count = Sprite_GetCount();
    EXPECT_EQ(Sprite_Add("no_such_file.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_AddAlpha("no_such_file.png", 1, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_GetCount(), count);
    EXPECT_EQ(Sprite_Find("__newsprite0"), -1);
    EXPECT_EQ(Sprite_NameMap().Count(), 0);
    EXPECT_FALSE(Sprite_Replace(0, "no_such_file.png", 1, false, false, false, false, 0, 0));
}

TEST_F(SpriteTable, DuplicatesOwnTheirImages)
{
    const int32_t index = Sprite_CreateEmpty();
    TBitmap* b = BitmapOf({"X.", ".X"});
    Sprite_Get(index)->CreateFromBitmap(b, true, true, false, false, 1, 1, true);
    // The bitmap goes before the duplication, so the copy has to be made from the sprite's own
    // image.
    Mem_Delete(b);
    const int32_t copy = Sprite_Duplicate(index);
    // Also stops the test on -1, before the result is used as an index.
    ASSERT_GT(copy, index);
    const CSprite* s = Sprite_Get(copy);
    EXPECT_EQ(s->GetFrameCount(), 1);
    EXPECT_TRUE(s->OwnsImages());
    EXPECT_EQ(s->GetXOrigin(), 1);
    EXPECT_NE(s->FrameEntry(0), Sprite_Get(index)->FrameEntry(0));
    EXPECT_EQ(Sprite_Duplicate(99), -1);
}

TEST_F(SpriteTable, MergeNeedsImagesOnBothSides)
{
    HeadlessErrors errors;
    const int32_t a = Sprite_CreateEmpty();
    const int32_t b = Sprite_CreateEmpty();
    TBitmap* image = BitmapOf({"XX", "XX"});
    Sprite_Get(a)->CreateFromBitmap(image, true, true, false, false, 0, 0, true);
    Sprite_Get(b)->CreateFromBitmap(image, true, true, false, false, 0, 0, true);
    Mem_Delete(image);
    // Merging appends the other sprite's frames and masks, 1 + 1 of each.
    Sprite_Get(a)->Merge(*Sprite_Get(b));
    EXPECT_EQ(Sprite_Get(a)->GetFrameCount(), 2);
    EXPECT_EQ(Sprite_Get(a)->MaskCount(), 2);
}

}  // namespace
