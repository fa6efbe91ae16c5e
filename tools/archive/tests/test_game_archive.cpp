// The game's own archive as the build writes it from game/assets/: it loads
// in the runner with the indexes, sizes and boxes the game's data fixes, the
// generated header agrees with it, and the generated art keeps its promises
// (opaque pixels in every frame's box, pyrel colours told apart by hue).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Assets_Art.h"
#include "Assets_Manifest.h"
#include "Game_ArchiveFixture.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"

namespace {

using game_test::GameArchive;

TEST_F(GameArchive, SpritesHaveTheirIndexesSizesOriginsFramesAndBoxes)
{
    struct Expected {
        const char* name;
        int32_t index, width, height, xOrigin, yOrigin, frames;
        CollisionBox box;  // left -1: not checked
    };
    const Expected table[] = {
        {"spr_1_bullet", assets::sprite::spr_1_bullet, 25, 12, 19, 6, 7, {15, 2, 23, 10}},
        {"spr_Daz", 93, 41, 41, 20, 20, 1, {-1, 0, 0, 0}},
        {"spr_Daz_Idle_2", 89, 41, 41, 20, 20, 21, {-1, 0, 0, 0}},
        {"spr_Back_Bubble", 104, 100, 110, 50, 55, 9, {-1, 0, 0, 0}},
        {"spr_Laser_Front_Top", 98, 50, 50, -3, 33, 7, {-1, 0, 0, 0}},
        {"spr_Damage", 111, 1000, 520, 10, 10, 1, {-1, 0, 0, 0}},
        {"spr_Blank", 240, 64, 64, 0, 0, 1, {-1, 0, 0, 0}},
        {"spr_Enemy_1", 169, 125, 117, 62, 58, 8, {9, 10, 114, 105}},
        {"spr_Enemy_9", 192, 75, 35, 0, 0, 8, {0, 0, 74, 34}},
        {"par_Smoke", 214, 64, 64, 32, 32, 4, {0, 0, 63, 63}},
        {"spr_Bomb_Wall", assets::sprite::spr_Bomb_Wall, 128, 500, 64, 250, 10, {47, 0, 94, 499}},
        {"spr_Bubble", assets::sprite::spr_Bubble, 250, 250, 125, 125, 11, {43, 41, 208, 208}},
        {"spr_Daz_Hitbox", assets::sprite::spr_Daz_Hitbox, 41, 41, 20, 20, 1, {2, 2, 39, 39}},
        {"spr_slider", assets::sprite::spr_slider, 64, 64, 28, 32, 3, {25, 23, 31, 40}},
        {"spr_Hor_Platform", assets::sprite::spr_Hor_Platform, 114, 125, 0, 0, 1, {9, 29, 103, 44}},
        {"spr_EasterEgg11", assets::sprite::spr_EasterEgg11, 240, 60, 120, 30, 82, {-1, 0, 0, 0}},
        {"spr_level20", assets::sprite::spr_level20, 80, 82, 40, 41, 2, {-1, 0, 0, 0}},
    };
    EXPECT_EQ(Sprite_GetCount(), assets::sprite::kCount);
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(Sprite_Find(e.name), e.index);
        const CSprite* s = Sprite_Get(e.index);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetWidth(), e.width);
        EXPECT_EQ(s->GetHeight(), e.height);
        EXPECT_EQ(s->GetXOrigin(), e.xOrigin);
        EXPECT_EQ(s->GetYOrigin(), e.yOrigin);
        EXPECT_EQ(s->GetFrameCount(), e.frames);
        if (e.box.left >= 0) {
            EXPECT_EQ(s->GetBox().left, e.box.left);
            EXPECT_EQ(s->GetBox().top, e.box.top);
            EXPECT_EQ(s->GetBox().right, e.box.right);
            EXPECT_EQ(s->GetBox().bottom, e.box.bottom);
        }
        for (int32_t f = 0; f < e.frames; ++f) EXPECT_NE(s->FrameEntry(f), nullptr) << "frame " << f;
    }
}

TEST_F(GameArchive, ObjectsKeepTheirIndexesParentsAndFlags)
{
    struct Expected {
        const char* name;
        int32_t index, parent, sprite;
        bool solid, visible, persistent;
    };
    const Expected table[] = {
        {"con_Music", 0, -1, -1, false, false, true},
        {"obj_Daz", 90, -1, -1, false, true, false},
        {"obj_Pyrel", 128, -1, -1, true, true, false},
        {"obj_Pyrel_Red", 132, 128, assets::sprite::spr_1_bullet, false, true, false},
        {"par_SuperCombo", 133, -1, -1, false, false, false},
        {"obj_Turret", 155, 110, -1, false, true, false},
        {"obj_Scoreboard", 208, -1, -1, false, true, true},
        {"con_SurvivalStats", 2, -1, -1, false, true, true},
        {"con_Tutorial", 4, -1, -1, false, true, false},
        {"con_SaveData", 8, -1, -1, false, true, false},
        {"con_GamePad", 13, -1, -1, false, true, false},
        {"obj_Target", 54, 110, assets::sprite::spr_Target, false, true, false},
        {"obj_Coil", 84, -1, assets::sprite::spr_Coil_White_Activate, false, true, false},
        {"obj_Enemy1", 158, 154, assets::sprite::spr_Enemy_1, false, true, false},
        {"objFlox", 179, -1, -1, false, true, true},
        {"obj_LaserSight", 111, -1, assets::sprite::spr_Laser_Animation, false, true, false},
        {"obj_boss1_Front", assets::object::obj_boss1_Front, 110, assets::sprite::spr_1_Boss_Back, false, true, false},
        {"obj_boss1_Back", assets::object::obj_boss1_Back, -1, assets::sprite::spr_1_Boss_Eye_Back, false, true,
         false},
        {"obj_Bomb", assets::object::obj_Bomb, assets::object::par_Powerup, assets::sprite::spr_Atom_Bomb, false,
         false, false},
        {"par_Powerup", assets::object::par_Powerup, -1, -1, false, true, false},
        {"obj_GroundMask", assets::object::obj_GroundMask, assets::object::obj_GroundMask2,
         assets::sprite::spr_Ground_Mask, true, false, false},
        {"obj_puzzle7select", assets::object::obj_puzzle7select, assets::object::par_puzzleIntro,
         assets::sprite::spr_level7, false, true, false},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(Object_FindByName(e.name), e.index);
        const CObject* o = Object_FindByIndex(e.index);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->parentIndex < 0 ? -1 : o->parentIndex, e.parent);
        EXPECT_EQ(o->spriteIndex, e.sprite);
        EXPECT_EQ(o->IsSolid(), e.solid);
        EXPECT_EQ(o->IsVisible(), e.visible);
        EXPECT_EQ(o->IsPersistent(), e.persistent);
    }
    EXPECT_EQ(assets::object::obj_Daz, 90);
    EXPECT_EQ(assets::unit::ksl_Object_obj_Daz_Create_0, 543);
    EXPECT_EQ(assets::unit::ksl_GlobalScript_0, 1090);
    EXPECT_EQ(assets::unit::kCount, 1091);
    // The flash objects' units follow their objects' order.
    EXPECT_EQ(assets::object::obj_Turret_Damage, 156);
    EXPECT_EQ(assets::unit::ksl_Object_obj_Turret_Damage_Create_0, 769);
    EXPECT_EQ(assets::unit::ksl_Object_obj_Enemy8_Damage_Draw_0, 839);
    EXPECT_EQ(assets::unit::ksl_Object_obj_SC_GGW_Step_0, 730);
    EXPECT_EQ(assets::unit::ksl_Script_SpawnEnemies, 74);
}

// Steps run in object order, so the orders the game relies on are index orders.
TEST_F(GameArchive, ObjectIndexesKeepTheStepOrdersTheGameReliesOn)
{
    namespace o = assets::object;
    const int32_t puzzle[] = {o::con_PuzzleController, o::con_LevelSelect, o::con_PuzzleBackground, o::obj_PassedText,
                              o::obj_Target,           o::obj_FailedText,  o::obj_Daz,               o::obj_Pyrel_White};
    const int32_t menu[] = {o::con_GamePad,       o::obj_blackbox,       o::obj_Button_Tutorial, o::obj_Button_Back,
                            o::obj_Button_Stats,  o::obj_Button_Options, o::obj_Button_Quit,     o::obj_Button_Play,
                            o::obj_Button_Puzzles, o::obj_Button_Survival, o::obj_Button_Story,  o::obj_Button_Back2,
                            o::obj_Button_Continue, o::obj_Button_NewGame};
    EXPECT_TRUE(std::is_sorted(std::begin(puzzle), std::end(puzzle)));
    EXPECT_TRUE(std::is_sorted(std::begin(menu), std::end(menu)));
    EXPECT_LT(o::obj_Player1, o::obj_Ground_HorizontalPlatform);
    for (int32_t level = 1; level <= 20; ++level) {
        const std::string name = "obj_puzzle" + std::to_string(level) + "select";
        SCOPED_TRACE(name);
        const int32_t index = Object_FindByName(name.c_str());
        ASSERT_GE(index, 0);
        EXPECT_EQ(Object_FindByIndex(index)->parentIndex, o::par_puzzleIntro);
    }
}

// The rooms in the game's order with their placements: the puzzle rooms hold
// the shared frame (no level label in the tenth, two pause controllers in the
// nineteenth) and their pieces.
TEST_F(GameArchive, RoomsHoldTheirPlacedInstancesInOrder)
{
    EXPECT_EQ(Room_Count(), 34);
    struct Expected {
        const char* name;
        int32_t index, width, height, instances, firstObject;
    };
    const Expected table[] = {
        {"rm_Menu", 1, 960, 480, 19, assets::object::obj_mouse},
        {"rm_Story_1", 2, 960, 480, 5, assets::object::con_GamePad},
        {"rm_Survival", 3, 960, 480, 12, assets::object::obj_Scoreboard},
        {"rm_puzzleselect", 4, 960, 480, 1 + 20 + 4 + 28 + 5 + 3, assets::object::obj_blackbox},
        {"rm_Stage1", 5, 1024, 768, 0, -1},
        {"rm_NameEnter", 6, 960, 480, 10, assets::object::obj_survivalimage},
        {"rm_Tutorial", 7, 960, 480, 5, assets::object::con_Tutorial},
        {"rm_Options", 9, 960, 480, 21, assets::object::con_Options},
        {"rm_Leaderboard_AllTime", 12, 960, 480, 8, assets::object::obj_blackbox},
        {"rm_puzzle1", 13, 960, 480, 8 + 1 + 8, assets::object::con_PuzzleController},
        {"rm_puzzle7", 19, 960, 480, 8 + 12 + 9, assets::object::con_PuzzleController},
        {"rm_puzzle10", 22, 960, 480, 7 + 8 + 16 + 111, assets::object::con_PuzzleController},
        {"rm_puzzle19", 31, 960, 480, 9 + 2 + 11 + 74, assets::object::con_PuzzleController},
        {"rm_puzzle20", 32, 960, 480, 8 + 25, assets::object::con_PuzzleController},
        {"rm_EasterEgg11", 33, 960, 480, 1 + 6 + 4 + 14 + 1, assets::object::obj_Player1},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(Room_FindByName(e.name), e.index);
        const CRoom* r = Room_FindByIndex(e.index);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, e.width);
        EXPECT_EQ(r->height, e.height);
        const int32_t count = r->instanceBlock ? r->instanceBlock->count : 0;
        EXPECT_EQ(count, e.instances);
        if (count > 0) {
            EXPECT_EQ(Archive_I32(r->instanceBlock->records[0] + RoomInstanceRecord::kObject), e.firstObject);
        }
    }
    // Creation code units: the rooms' own, then the instances' numbered per room.
    EXPECT_EQ(assets::unit::ksl_Room_rm_Menu_Create, 989);
    EXPECT_EQ(assets::unit::ksl_RoomCC_rm_Survival_0_Create, 991);
    EXPECT_EQ(assets::unit::ksl_Room_rm_puzzle1_Create, 996);
    EXPECT_EQ(assets::unit::ksl_RoomCC_rm_puzzle19_10_Create, 1089);
}

TEST_F(GameArchive, TheFirstRoomIsTheLogoRoomWithItsSevenInstances)
{
    EXPECT_EQ(Room_First(), assets::room::rm_DuskwrightIntro);
    EXPECT_EQ(Room_FindByName("rm_DuskwrightIntro"), 0);
    const CRoom* r = Room_FindByIndex(0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 960);
    EXPECT_EQ(r->height, 480);
    EXPECT_TRUE(r->viewsEnabled);
    ASSERT_NE(r->instanceBlock, nullptr);
    EXPECT_EQ(r->instanceBlock->count, 7);
}

TEST_F(GameArchive, FontsAreRasterisedWithTheMetricsTheMenusWrapBy)
{
    EXPECT_EQ(Font_Find("fnt_ui"), assets::font::fnt_ui);
    EXPECT_EQ(assets::font::fnt_ui, 1);
    CFontZR* ui = Font_Get(assets::font::fnt_ui);
    ASSERT_NE(ui, nullptr);
    EXPECT_STREQ(ui->GetName(), "Arial");
    EXPECT_EQ(ui->GlyphCount(), 126 - 32 + 1);
    ASSERT_NE(ui->FindGlyph('A'), nullptr);
    EXPECT_GT(ui->FindGlyph('A')->shift, 0);
    // The menu's longest hint stays on one line at its 500-pixel wrap.
    CFontZR* menu = Font_Get(Font_Find("fnt_menu"));
    ASSERT_NE(menu, nullptr);
    const std::string hint = "Solve increasingly difficult puzzles";
    std::vector<uint16_t> text(hint.begin(), hint.end());
    text.push_back(0);
    const int32_t width = menu->TextWidth(text.data());
    EXPECT_GT(width, 400);
    EXPECT_LT(width, 500);
}

// Every sound is at least as long as the offsets the game plays it from.
TEST_F(GameArchive, SoundsHaveTheirIndexesAndAreLongerThanTheirPlayOffsets)
{
    struct Expected {
        const char* name;
        int32_t index;
        double seconds;  // shortest length (0: music, an Ogg entry)
    };
    const Expected table[] = {
        {"msc_Main_DatDoe", 0, 0},      {"msc_SlimyPickle", 5, 0},     {"snd_EpicIntro", 6, 0},
        {"snd_Menu_Click", assets::sound::snd_Menu_Click, 0.15},        {"snd_Laser", 10, 0.25},
        {"snd_Pyrel_White_1", 11, 0.1}, {"snd_Pyrel_Red_1", 14, 0.1},  {"snd_Explosion", 15, 0.35},
        {"snd_PowerUp", assets::sound::snd_PowerUp, 0.1},
        {"snd_PU_Invulnerable", assets::sound::snd_PU_Invulnerable, 0.05},
        {"snd_Boss1_Intro", assets::sound::snd_Boss1_Intro, 10.03},
    };
    for (const Expected& e : table) {
        SCOPED_TRACE(e.name);
        ASSERT_EQ(Audio_Find(e.name), e.index);
        const auto* asset = Audio_GetAsset(e.index);
        ASSERT_NE(asset, nullptr);
        ASSERT_NE(asset->audioEntry, nullptr);
        const uint32_t length = Archive_U32(asset->audioEntry);
        if (e.seconds == 0) {
            EXPECT_EQ(memcmp(asset->audioEntry + 4, "OggS", 4), 0);
            continue;
        }
        ASSERT_EQ(memcmp(asset->audioEntry + 4, "RIFF", 4), 0);
        const uint32_t rate = Archive_U32(asset->audioEntry + 4 + 24);
        ASSERT_GT(rate, 0u);
        EXPECT_GT((length - 44) / 2.0 / rate, e.seconds);
    }
}

// Drawing the whole art again takes a minute under the sanitizers: those
// tests run in the tree without them.
#if defined(ARCHIVE_TESTS_SANITIZED)
#define SKIP_WHOLE_ART_UNDER_SANITIZERS() GTEST_SKIP() << "drawn in the test tree without the sanitizers"
#else
#define SKIP_WHOLE_ART_UNDER_SANITIZERS() (void)0
#endif

// The manifest's art, drawn again: every frame has an opaque pixel inside the
// sprite's box.
TEST(GameArt, EveryFrameIsOpaqueInsideItsBox)
{
    SKIP_WHOLE_ART_UNDER_SANITIZERS();
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    ASSERT_FALSE(m.sprites.empty());
    for (const assets::SpriteEntry& s : m.sprites) {
        SCOPED_TRACE(s.name);
        const int32_t l = std::max(0, s.left), t = std::max(0, s.top);
        const int32_t r = s.right >= 0 ? s.right : s.width - 1, b = s.bottom >= 0 ? s.bottom : s.height - 1;
        const std::vector<assets::Frame> frames = assets::DrawSprite(s);
        ASSERT_EQ(static_cast<int32_t>(frames.size()), s.frames);
        const auto colours = s.art.keys.find("colours");
        for (size_t f = 0; f < frames.size(); ++f) {
            // A frame the art leaves transparent on purpose (the empty toggle).
            const bool clear = colours != s.art.keys.end() && f == 0 && colours->second.starts_with("clear");
            bool opaque = false;
            for (int32_t y = t; y <= b && !opaque; ++y)
                for (int32_t x = l; x <= r && !opaque; ++x)
                    opaque = frames[f].rgba[(static_cast<size_t>(y) * s.width + x) * 4 + 3] == 255;
            EXPECT_TRUE(opaque || clear) << "frame " << f;
        }
    }
}

// A precise mask is the frame's alpha: set exactly where alpha is above 0,
// one mask per frame.
TEST_F(GameArchive, PreciseMasksAreTheFramesAlpha)
{
    SKIP_WHOLE_ART_UNDER_SANITIZERS();
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    int checked = 0;
    for (const assets::SpriteEntry& e : m.sprites) {
        if (!e.precise) continue;
        SCOPED_TRACE(e.name);
        CSprite* s = Sprite_Get(e.index);
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->GetPrecise());
        s->UnpackMasks();
        ASSERT_EQ(s->MaskCount(), e.frames);
        const std::vector<assets::Frame> frames = assets::DrawSprite(e);
        for (int32_t f = 0; f < e.frames; ++f) {
            const uint8_t* mask = s->Mask(f);
            ASSERT_NE(mask, nullptr);
            const std::vector<std::string> rows = assets::MaskRows(frames[static_cast<size_t>(f)]);
            int32_t differ = 0, set = 0, clear = 0;
            for (int32_t y = 0; y < e.height; ++y)
                for (int32_t x = 0; x < e.width; ++x) {
                    const bool want = rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == 'X';
                    const bool got = mask[static_cast<size_t>(y) * e.width + x] != 0;
                    differ += want != got;
                    (want ? set : clear) += 1;
                }
            EXPECT_EQ(differ, 0) << "frame " << f;
            // Precise, not a box: some pixels of the box stay clear.
            EXPECT_GT(set, 0);
            EXPECT_GT(clear, 0);
        }
        ++checked;
    }
    EXPECT_GE(checked, 4);  // the idle coils and the boss's arms
}

// The eight pyrel colours: the chromatic ones at least 25 degrees of hue
// apart, the grey ones told apart from them by saturation and from each
// other by lightness.
TEST(GameArt, ThePyrelColoursHaveClearlyDifferentHues)
{
    struct Hsv {
        double h, s, v;
    };
    auto hsv = [](assets::Rgb c) {
        const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
        const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
        double h = 0;
        if (d > 0) {
            if (hi == r) h = std::fmod((g - b) / d + 6, 6);
            else if (hi == g) h = (b - r) / d + 2;
            else h = (r - g) / d + 4;
        }
        return Hsv{h * 60, hi > 0 ? d / hi : 0, hi};
    };
    const char* names[] = {"White", "Green", "Yellow", "Red", "Gray", "Orange", "Blue", "Purple"};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = i + 1; j < 8; ++j) {
            const Hsv a = hsv(assets::ColourByName(names[i])), b = hsv(assets::ColourByName(names[j]));
            SCOPED_TRACE(std::string(names[i]) + " and " + names[j]);
            const bool greyA = a.s < 0.2, greyB = b.s < 0.2;
            if (greyA && greyB) {
                EXPECT_GE(std::fabs(a.v - b.v), 0.25);
            } else if (!greyA && !greyB) {
                const double dh = std::fabs(a.h - b.h);
                EXPECT_GE(std::min(dh, 360 - dh), 25.0);
            }
        }
}

}  // namespace
