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

#include "Asset/Asset_Game.h"
#include "Code/Code_Compiled.h"
#include "Font/Font_Main.h"
#include "Assets_Art.h"
#include "Assets_Manifest.h"
#include "Game_Assets.h"
#include "Game_TestSupport.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"
#include "Sound/Audio_Main.h"
#include "Room/Room_Run.h"
#include "Room/Room_Life.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

#if !defined(GAME_ARCHIVE_PATH) || !defined(GAME_MANIFEST_PATH)
#error "the build names the game's archive and manifest"
#endif

namespace {

class GameArchive : public game_test::GameLoadTest {
protected:
    void SetUp() override
    {
        GameLoadTest::SetUp();
        // A compiled game whose every unit is still an empty entry.
        static const std::vector<COMPILED_CODE_ENTRY> table(assets::unit::kCount);
        game_test::TestLink().code = table.data();
        game_test::TestLink().codeCount = static_cast<int32_t>(table.size());
        game_test::TestLink().frameHead = &g_pCurrentFrame;
        RunnerGame_RegisterChunkReaders();
        Rooms_InstallModuleServices();
        LoadGame(GAME_ARCHIVE_PATH);
        ASSERT_TRUE(LoadAndPrepare()) << GameData_Error();
    }
    void TearDown() override
    {
        Sprite_Clear();
        Font_Clear();
        Audio_FreeAll();
        RunnerGame_UnregisterChunkReaders();
        GameLoadTest::TearDown();
    }
};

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
        {"con_Music", 0, -1, -1, false, true, true},
        {"obj_Daz", 90, -1, -1, false, true, false},
        {"obj_Pyrel", 128, -1, -1, true, true, false},
        {"obj_Pyrel_Red", 132, 128, assets::sprite::spr_1_bullet, false, true, false},
        {"par_SuperCombo", 133, -1, -1, false, false, false},
        {"obj_Turret", 155, 110, -1, false, true, false},
        {"obj_Scoreboard", 208, -1, -1, false, true, true},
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

// The manifest's art, drawn again: every frame has an opaque pixel inside the
// sprite's box.
TEST(GameArt, EveryFrameIsOpaqueInsideItsBox)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    ASSERT_FALSE(m.sprites.empty());
    for (const assets::SpriteEntry& s : m.sprites) {
        SCOPED_TRACE(s.name);
        const int32_t l = std::max(0, s.left), t = std::max(0, s.top);
        const int32_t r = s.right >= 0 ? s.right : s.width - 1, b = s.bottom >= 0 ? s.bottom : s.height - 1;
        const std::vector<assets::Frame> frames = assets::DrawSprite(s);
        ASSERT_EQ(static_cast<int32_t>(frames.size()), s.frames);
        for (size_t f = 0; f < frames.size(); ++f) {
            bool opaque = false;
            for (int32_t y = t; y <= b && !opaque; ++y)
                for (int32_t x = l; x <= r && !opaque; ++x)
                    opaque = frames[f].rgba[(static_cast<size_t>(y) * s.width + x) * 4 + 3] == 255;
            EXPECT_TRUE(opaque) << "frame " << f;
        }
    }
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
