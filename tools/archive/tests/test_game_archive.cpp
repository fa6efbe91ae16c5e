// The game's own archive as the build writes it from game/assets/: it loads
// in the runner with the indexes, sizes and boxes the game's data fixes, the
// generated header agrees with it, and the generated art keeps its promises
// (opaque pixels in every frame's box, pyrel colours told apart by hue).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "Assets_Art.h"
#include "Assets_Manifest.h"
#include "Game_ArchiveFixture.h"
#include "Object/Object_Def.h"
#include "Room/Room_Def.h"

namespace {

using game_test::GameArchive;

struct Hsv {
    double h, s, v;
};

Hsv ToHsv(assets::Rgb c)
{
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), d = hi - lo;
    double h = 0;
    if (d > 0) {
        if (hi == r) h = std::fmod((g - b) / d + 6, 6);
        else if (hi == g) h = (b - r) / d + 2;
        else h = (r - g) / d + 4;
    }
    return Hsv{h * 60, hi > 0 ? d / hi : 0, hi};
}

// Colours told apart: two chromatic ones at least 25 degrees of hue apart,
// the grey ones from them by saturation and from each other by lightness.
void ExpectApart(const Hsv& a, const Hsv& b)
{
    const bool greyA = a.s < 0.2, greyB = b.s < 0.2;
    if (greyA && greyB) {
        EXPECT_GE(std::fabs(a.v - b.v), 0.25);
    } else if (!greyA && !greyB) {
        const double dh = std::fabs(a.h - b.h);
        EXPECT_GE(std::min(dh, 360 - dh), 25.0);
    }
}

const assets::SpriteEntry& SpriteNamed(const assets::Manifest& m, const std::string& name)
{
    for (const assets::SpriteEntry& s : m.sprites)
        if (s.name == name) return s;
    throw std::runtime_error("no sprite " + name);
}

uint8_t Alpha(const assets::Frame& f, int32_t x, int32_t y)
{
    return f.rgba[(static_cast<size_t>(y) * f.width + x) * 4 + 3];
}

// The share of a frame's pixels with alpha 0.
double ClearShare(const assets::Frame& f)
{
    size_t clear = 0;
    for (size_t i = 3; i < f.rgba.size(); i += 4) clear += f.rgba[i] == 0;
    return static_cast<double>(clear) / (f.rgba.size() / 4);
}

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
    EXPECT_EQ(assets::unit::kCount, 1093);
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
    // Every room clears to its chosen colour: black, the platformer's sky.
    for (int32_t index = 0; index < Room_Count(); ++index) {
        const CRoom* r = Room_FindByIndex(index);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->showColour) << index;
        EXPECT_EQ(r->colour, index == assets::room::rm_EasterEgg11 ? 0xcdaf96u : 0u) << index;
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
    // The menu font measures what the menu's layout was made for ("Solve
    // increasingly difficult puzzles" 471 pixels), and every button's
    // description stays on one line at its wrap width (drawn with a line
    // separation of 0, a second line would lie on the first).
    CFontZR* menu = Font_Get(Font_Find("fnt_menu"));
    ASSERT_NE(menu, nullptr);
    auto width = [menu](const std::string& s) {
        std::vector<uint16_t> text(s.begin(), s.end());
        text.push_back(0);
        return menu->TextWidth(text.data());
    };
    EXPECT_NEAR(width("Solve increasingly difficult puzzles"), 471, 3);
    const std::pair<const char*, int32_t> descriptions[] = {
        {"Select from different modes", 500}, {"Career Statistics", 500},
        {"Customize your key bindings", 500}, {"Adventure mode", 500},
        {"Survive an endless wave of enemies", 500}, {"Solve increasingly difficult puzzles", 800},
        {"Learn the basics", 500}, {"Continue your adventure", 500},
        {"Start a new adventure", 500}};
    for (const auto& [text, wrap] : descriptions) EXPECT_LE(width(text), wrap) << text;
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
        for (size_t f = 0; f < frames.size(); ++f) {
            // A frame the art leaves transparent on purpose (the empty toggle, the spacers).
            const bool clear = assets::FrameLeftClear(s, static_cast<int32_t>(f));
            bool opaque = false;
            for (int32_t y = t; y <= b && !opaque; ++y)
                for (int32_t x = l; x <= r && !opaque; ++x)
                    opaque = frames[f].rgba[(static_cast<size_t>(y) * s.width + x) * 4 + 3] == 255;
            EXPECT_TRUE(opaque || clear) << "frame " << f;
        }
    }
}

// A precise mask is its mask art's alpha (the frame's own, a coil's core):
// set exactly where alpha is above 0, one mask per frame.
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
        const std::vector<assets::Frame> frames = assets::DrawMasks(e);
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

// The eight pyrel colours of the palette are told apart, and the player's
// four keep their values.
TEST(GameArt, ThePyrelColoursHaveClearlyDifferentHues)
{
    const char* names[] = {"White", "Green", "Yellow", "Red", "Gray", "Orange", "Blue", "Purple"};
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = i + 1; j < 8; ++j) {
            SCOPED_TRACE(std::string(names[i]) + " and " + names[j]);
            ExpectApart(ToHsv(assets::ColourByName(names[i])), ToHsv(assets::ColourByName(names[j])));
        }
    struct Player {
        const char* name;
        uint8_t r, g, b;
    };
    for (const Player& p : {Player{"White", 235, 240, 255}, Player{"Green", 0, 184, 60}, Player{"Yellow", 255, 197, 18},
                            Player{"Red", 220, 20, 60}}) {
        const assets::Rgb c = assets::ColourByName(p.name);
        EXPECT_EQ((std::vector<int>{c.r, c.g, c.b}), (std::vector<int>{p.r, p.g, p.b})) << p.name;
    }
}

// The game draws an enemy pyrel's frames in white, one to four images by
// its kind (Gray one ... Purple four), each of a random frame: so the frames
// carry no colour of their own (a frame would paint a Gray purple). They
// differ in shape (their masks) and shade (their mean brightness) only.
TEST(GameArt, EnemyPyrelFramesDifferInShapeAndShadeOnly)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    const std::vector<assets::Frame> frames = assets::DrawSprite(SpriteNamed(m, "spr_Enemy_Bullet1"));
    ASSERT_EQ(frames.size(), 4u);
    std::vector<double> shade;
    std::vector<std::vector<std::string>> masks;
    for (const assets::Frame& f : frames) {
        double sum = 0, n = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4) {
            if (f.rgba[i + 3] < 128) continue;
            const assets::Rgb c{f.rgba[i], f.rgba[i + 1], f.rgba[i + 2]};
            EXPECT_LT(ToHsv(c).s, 0.06) << "a coloured pixel";
            sum += (c.r + c.g + c.b) / 3.0, n += 1;
        }
        ASSERT_GT(n, 20);
        shade.push_back(sum / n);
        assets::Frame solid = f;
        for (size_t i = 3; i < solid.rgba.size(); i += 4) solid.rgba[i] = solid.rgba[i] >= 128 ? 255 : 0;
        masks.push_back(assets::MaskRows(solid));
    }
    for (size_t i = 0; i < 4; ++i)
        for (size_t j = i + 1; j < 4; ++j) {
            SCOPED_TRACE(std::to_string(i) + " and " + std::to_string(j));
            EXPECT_GT(std::fabs(shade[i] - shade[j]), 6.0);
            int differ = 0;
            for (size_t y = 0; y < masks[i].size(); ++y)
                for (size_t x = 0; x < masks[i][y].size(); ++x) differ += masks[i][y][x] != masks[j][y][x];
            EXPECT_GT(differ, 20);
        }
}

// Backdrop layers: the back one opaque, each layer in front of it clear
// where the layers behind must show (a share of its pixels with alpha 0;
// the snowfall also holds the platformer's ledges); the spacers empty and
// the menus' curtain black.
TEST(GameArt, LayersInFrontOfTheBackOneAreClearWhereTheBackShows)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    struct Layer {
        const char* name;
        double clearAtLeast, clearAtMost;
    };
    const Layer table[] = {
        {"bg_Circuit_M1", 0, 0},         {"bg_Circuit_M2", 0.8, 1},       {"bg_Circuit_M3", 0.8, 1},
        {"bg_Circuit_M4", 0.7, 1},       {"bg_Snowy_Mountains", 0.2, 0.6}, {"bg_Snowy_Trees", 0.5, 0.95},
        {"bg_Snowy_Trees2", 0.6, 0.97},  {"bg_Snowy_Fog2", 0.3, 0.5},      {"bg_Snowy_Ground", 0.75, 0.95},
        {"bg_Snowy_Main", 0.75, 0.999},  {"bg_blank", 1, 1},              {"spr_Blank", 1, 1},
    };
    for (const Layer& l : table) {
        SCOPED_TRACE(l.name);
        const double share = ClearShare(assets::DrawSprite(SpriteNamed(m, l.name))[0]);
        EXPECT_GE(share, l.clearAtLeast);
        EXPECT_LE(share, l.clearAtMost);
    }
    // The tiled far trees leave their bottom rows clear: tiled downwards
    // they show nothing of their feet above the picture.
    const assets::Frame trees = assets::DrawSprite(SpriteNamed(m, "bg_Snowy_Trees2"))[0];
    for (int32_t y = trees.height - 30; y < trees.height; ++y)
        for (int32_t x = 0; x < trees.width; ++x) ASSERT_EQ(Alpha(trees, x, y), 0) << x << "," << y;
    const assets::Frame curtain = assets::DrawSprite(SpriteNamed(m, "spr_blackbox"))[0];
    for (size_t i = 0; i < curtain.rgba.size(); i += 4)
        ASSERT_EQ((std::vector<int>{curtain.rgba[i], curtain.rgba[i + 1], curtain.rgba[i + 2], curtain.rgba[i + 3]}),
                  (std::vector<int>{0, 0, 0, 255}));
}

// The enemy kinds, the turret and the boss have silhouettes of their own:
// their first frames' masks, each laid over a 48 by 48 grid of its box,
// differ in at least a fifth of the cells either covers.
TEST(GameArt, EnemyKindsHaveSilhouettesOfTheirOwn)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    const char* names[] = {"spr_Enemy_1", "spr_Enemy_2", "spr_Enemy_3", "spr_Enemy_4", "spr_Enemy_5", "spr_Enemy_6",
                           "spr_Enemy_7", "spr_Enemy_8", "spr_Enemy_9", "spr_Turret_Gray", "spr_1_Boss_Back"};
    constexpr int32_t kGrid = 48;
    std::vector<std::vector<bool>> masks;
    for (const char* name : names) {
        const assets::SpriteEntry& s = SpriteNamed(m, name);
        const assets::Frame f = assets::DrawSprite(s)[0];
        const int32_t l = std::max(0, s.left), t = std::max(0, s.top);
        const int32_t w = (s.right >= 0 ? s.right : s.width - 1) - l + 1, h = (s.bottom >= 0 ? s.bottom : s.height - 1) - t + 1;
        std::vector<bool> grid(kGrid * kGrid);
        for (int32_t gy = 0; gy < kGrid; ++gy)
            for (int32_t gx = 0; gx < kGrid; ++gx)
                grid[gy * kGrid + gx] = Alpha(f, l + (gx * 2 + 1) * w / (2 * kGrid), t + (gy * 2 + 1) * h / (2 * kGrid)) >= 128;
        masks.push_back(grid);
    }
    for (size_t i = 0; i < masks.size(); ++i)
        for (size_t j = i + 1; j < masks.size(); ++j) {
            int32_t differ = 0, either = 0;
            for (size_t k = 0; k < masks[i].size(); ++k) {
                differ += masks[i][k] != masks[j][k];
                either += masks[i][k] || masks[j][k];
            }
            EXPECT_GE(differ, either / 5) << names[i] << " and " << names[j];
        }
}

// The enemies' eye overlays read as eyes: white around a dark pupil when
// open, the white gone in the blink of the middle frame.
TEST(GameArt, EyeOverlaysShowTheWhiteAroundAPupilAndBlink)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    for (const char* name : {"spr_Enemy_1_Eyes", "spr_Enemy_3_Eyes", "spr_Enemy_4_Eyes", "spr_Enemy_5_Eyes",
                             "spr_Enemy_5_Eyes_Animate", "spr_Enemy_7_Eyes"}) {
        SCOPED_TRACE(name);
        const assets::SpriteEntry& s = SpriteNamed(m, name);
        const std::vector<assets::Frame> frames = assets::DrawSprite(s);
        auto count = [](const assets::Frame& f, bool white) {
            int32_t n = 0;
            for (size_t i = 0; i < f.rgba.size(); i += 4) {
                if (f.rgba[i + 3] < 255) continue;
                const int lo = std::min({f.rgba[i], f.rgba[i + 1], f.rgba[i + 2]});
                const int hi = std::max({f.rgba[i], f.rgba[i + 1], f.rgba[i + 2]});
                n += white ? lo >= 200 : hi <= 40;
            }
            return n;
        };
        const int32_t whites = count(frames[0], true), pupils = count(frames[0], false);
        EXPECT_GT(whites, pupils);
        EXPECT_GT(pupils, 4);
        EXPECT_LT(count(frames[static_cast<size_t>(s.frames / 2)], true), whites / 4);
    }
}

// The career statistics panel carries its twelve captions where the numbers
// stand below them: rows ending at y 136, 218, 302, 387, columns from x 15,
// 345, 668 in the room, the sprite drawn with its origin (480, 240) at
// (472, 245).
TEST(GameArt, TheStatisticsCaptionsStandAboveTheirNumbers)
{
    const assets::Manifest m = assets::ReadManifest(GAME_MANIFEST_PATH);
    const assets::Frame f = assets::DrawSprite(SpriteNamed(m, "spr_Stats_Menu"))[0];
    auto bright = [&f](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        int32_t n = 0;
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                const uint8_t* p = &f.rgba[(static_cast<size_t>(y) * f.width + x) * 4];
                n += p[3] == 255 && p[0] + p[1] + p[2] > 450;
            }
        return n;
    };
    for (int32_t column : {15, 345, 668})
        for (int32_t row : {136, 218, 302, 387}) {
            SCOPED_TRACE(std::to_string(column) + "," + std::to_string(row));
            const int32_t x = column + 8, y = row - 5;
            EXPECT_GT(bright(x, y - 11, x + 80, y), 40);             // the caption's capitals
            EXPECT_EQ(bright(x - 8, y + 3, x + 110, y + 18), 0);     // clear where the number goes
            EXPECT_EQ(bright(x - 12, y - 11, x - 4, y), 0);          // starting at its column
        }
}

}  // namespace
