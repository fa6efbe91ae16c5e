// What a player sees of the puzzle mode, read from the game's own
// screenshots (screen_save of the 960 x 480 room, one room pixel a picture
// pixel): the entry screen's check box and caption, the level select's
// locked and unlocked buttons, a switch beside the targets, coils facing
// either way after their activation, and the hidden platformer's ledges
// under the figure, which stands on them. About a thousand frames: in the
// tree without the sanitizers.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "Game_Assets.h"
#include "PuzzlePieces_TestSupport.h"

using namespace harness_test;
using namespace puzzle_test;

namespace {

struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;

    bool Read(const std::string& path)
    {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
        image.format = PNG_FORMAT_RGBA;
        rgba.resize(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return false;
        width = static_cast<int>(image.width);
        height = static_cast<int>(image.height);
        return true;
    }
    const uint8_t* At(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    double Luma(int x, int y) const
    {
        const uint8_t* p = At(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
    // How far apart two pixels' colours are (0 to 441).
    double Apart(int x1, int y1, int x2, int y2) const
    {
        const uint8_t *a = At(x1, y1), *b = At(x2, y2);
        return std::sqrt(std::pow(a[0] - b[0], 2.0) + std::pow(a[1] - b[1], 2.0) + std::pow(a[2] - b[2], 2.0));
    }
};

// The level buttons' places in rm_puzzleselect.
constexpr int kButtons[20][2] = {{336, 117}, {410, 117}, {485, 117}, {558, 117}, {633, 117}, {335, 192}, {410, 192},
                                 {483, 192}, {558, 192}, {632, 192}, {336, 264}, {411, 266}, {484, 265}, {558, 265},
                                 {633, 264}, {336, 339}, {411, 339}, {485, 339}, {558, 338}, {633, 339}};

// Frames of the run: the entry screen reached from the menu by two clicks,
// then the select, rm_puzzle14, rm_puzzle5 with two coils and the
// platformer, each entered by a room line and shown when it has settled.
constexpr int kEntryShot = 205, kSelect = 210, kSelectShot = kSelect + 150, kSwitchRoom = 370, kSwitchShot = 380,
              kCoilRoom = 390, kCoilShot = kCoilRoom + 60, kPlatformer = 460, kPlatformerShot = kPlatformer + 90;
// The coils: facing right at (300, 240), left at (600, 240).
constexpr int kCoilY = 240, kRightCoil = 300, kLeftCoil = 600;

class PuzzleArt : public GameHarness {
protected:
    void SetUp() override
    {
        GameHarness::SetUp();
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "a thousand drawn frames: runs in the release test tree";
#endif
    }
    std::filesystem::path SaveFile(const std::string& name) const { return folder.Path() / "save" / "Pyrel" / name; }
    void WriteSave(const std::string& name, const std::string& json) const { WriteSecureSave(SaveFile(name), json); }
    Picture Shot(const std::string& name) const
    {
        Picture p;
        EXPECT_TRUE(p.Read(SaveFile(name).string())) << name;
        EXPECT_EQ(p.width, 960) << name;
        EXPECT_EQ(p.height, 480) << name;
        return p;
    }
};

std::string At(int frame) { return "at " + F(frame) + " "; }

TEST_F(PuzzleArt, ThePuzzlePiecesAndScreensReadAsWhatTheyAre)
{
    WriteSave("puzzles.dat", R"({"Furthest Level":5})");
    std::string s = DefaultBindings(0) + "at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\n" +
                    "at 25 mouse move 864 112\nat 26 mouse press left\nat 30 mouse move 848 240\n"
                    "at 31 mouse press left\n" +
                    At(kEntryShot) + "dump room\n" + At(kEntryShot) + "call screen_save args \"entry.png\"\n" +
                    At(kSelect) + "room rm_puzzleselect\n" + At(kSelectShot) + "mouse move 150 440\n" +
                    At(kSelectShot) + "call screen_save args \"select.png\"\n" + At(kSwitchRoom) +
                    "room rm_puzzle14\n" + At(kSwitchShot) + "call screen_save args \"switch.png\"\n" +
                    At(kCoilRoom) + "room rm_puzzle5\n";
    for (const auto& [x, angle] : {std::pair{kRightCoil, 0}, std::pair{kLeftCoil, 180}}) {
        const std::string label = "c" + F(x);
        s += At(kCoilRoom + 1) + "create obj_Coil " + F(x) + " " + F(kCoilY) + " as " + label + "\n" +
             At(kCoilRoom + 1) + "set " + label + ".angle " + F(angle) + "\n";
    }
    s += At(kCoilShot) + "dump vars obj_Coil sprite_index image_angle\n" + At(kCoilShot) +
         "call screen_save args \"coils.png\"\n" + At(kPlatformer) + "room rm_EasterEgg11\n" + At(kPlatformerShot) +
         "dump vars obj_GroundMask x y image_xscale image_yscale\n" + At(kPlatformerShot) + "get obj_Player1.x\n" +
         At(kPlatformerShot) + "get obj_Player1.y\n" + At(kPlatformerShot) +
         "call screen_save args \"platformer.png\"\n" + At(kPlatformerShot + 1) + "end\n";
    const ScenarioRun run = RunScenario(PYREL_EXE_PATH, {}, folder, s, {"ALSOFT_DRIVERS=null"});
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    const PuzzleDumps d(run.lines);

    {
        SCOPED_TRACE("the entry screen, the pointer away from the box");
        EXPECT_EQ(d.Room(kEntryShot), "rm_Pre_Puzzles");
        const Picture p = Shot("entry.png");
        // The empty box (frame 0) in the middle of its frame at (22, 373): a
        // light frame round a dark square from (26, 377) to (41, 392).
        for (const auto& [x, y] : {std::pair{27, 385}, std::pair{40, 385}, std::pair{33, 378}, std::pair{33, 391}})
            EXPECT_GT(p.Luma(x, y), 200) << x << "," << y;
        EXPECT_LT(p.Luma(33, 385), 60);
        // The caption, from (48, 367): light writing on the dark picture.
        int light = 0;
        for (int y = 367; y < 395; ++y)
            for (int x = 46; x < 280; ++x) light += p.Luma(x, y) > 200;
        EXPECT_GT(light, 300);
    }
    {
        SCOPED_TRACE("the select, puzzles 1 to 5 open");
        const Picture p = Shot("select.png");
        for (int level = 1; level <= 20; ++level) {
            SCOPED_TRACE(level);
            const int x = kButtons[level - 1][0], y = kButtons[level - 1][1];
            const uint8_t* plate = p.At(x - 30, y);
            if (level <= 5) {
                // A blue plate.
                EXPECT_GT(plate[2], 170);
                EXPECT_GT(plate[2] - plate[0], 100);
            } else {
                // A dark grey plate with a light padlock at its lower right.
                EXPECT_LT(p.Luma(x - 30, y), 80);
                EXPECT_LT(std::abs(plate[2] - plate[0]), 30);
                EXPECT_GT(p.Luma(x + 20, y + 27), 170);
            }
            // An open button's plate and a locked one's are far apart.
            EXPECT_GT(p.Apart(x - 30, y, kButtons[level <= 5 ? 5 : 0][0] - 30, kButtons[level <= 5 ? 5 : 0][1]), 120);
        }
    }
    {
        SCOPED_TRACE("rm_puzzle14's switch at (480, 96) and its targets at (480, 128) and (576, 160)");
        const Picture p = Shot("switch.png");
        // The switch is a filled diamond, its light at the heart and the
        // room showing beyond its straight edges; a target is a ring whose
        // middle shows the room.
        EXPECT_GT(p.Luma(480, 96), 100);
        EXPECT_GT(p.Apart(480, 96, 480 + 7, 96 - 7), 80);
        EXPECT_LT(p.Luma(480 + 7, 96 - 7), 70);
        for (const auto& [x, y] : {std::pair{480, 128}, std::pair{576, 160}}) {
            EXPECT_LT(p.Luma(x, y), 70) << x << "," << y;
            EXPECT_GT(p.Apart(480, 96, x, y), 80) << x << "," << y;
        }
    }
    {
        SCOPED_TRACE("two White coils after their activation, facing right and left");
        const std::vector<Inst> coils = d.Vars(kCoilShot);
        ASSERT_EQ(coils.size(), 2u);
        for (const Inst& c : coils) EXPECT_EQ(c["sprite_index"], assets::sprite::spr_Coil_White_Idle);
        const Picture p = Shot("coils.png");
        // The bright mirror plate on the side it faces, the dark housing
        // behind (the picture turns about its origin pixel, so a pixel's
        // width either way), a chevron beyond the plate.
        for (const auto& [x, sign] : {std::pair{kRightCoil, 1}, std::pair{kLeftCoil, -1}}) {
            SCOPED_TRACE(x);
            EXPECT_GT(std::max(p.Luma(x + sign * 6, kCoilY), p.Luma(x + sign * 7, kCoilY)), 200);
            EXPECT_LT(std::min(p.Luma(x - sign * 6, kCoilY), p.Luma(x - sign * 7, kCoilY)), 80);
            double ahead = 0, behind = 0;
            for (int dy = -6; dy <= 6; ++dy)
                for (int dx = 12; dx <= 17; ++dx) {
                    ahead = std::max(ahead, p.Luma(x + sign * dx, kCoilY + dy));
                    behind = std::max(behind, p.Luma(x - sign * dx, kCoilY + dy));
                }
            EXPECT_GT(ahead, behind + 60);
        }
    }
    {
        SCOPED_TRACE("the platformer");
        const Picture p = Shot("platformer.png");
        // The figure has fallen from (64, 64) onto the first floor (its top at y 255).
        const double fx = d.Got("obj_Player1.x", kPlatformerShot), fy = d.Got("obj_Player1.y", kPlatformerShot);
        EXPECT_NEAR(fy + 20, 255, 1);
        for (int dx = -8; dx <= 8; dx += 4) EXPECT_GT(p.Luma(static_cast<int>(fx) + dx, 257), 225) << dx;
        // It stands on it: its tentacles' tips (cyan) reach the rows just
        // above the floor's top, where its mask meets the floor.
        int tips = 0;
        for (int y = 252; y < 255; ++y)
            for (int dx = -12; dx <= 12; ++dx) {
                const uint8_t* q = p.At(static_cast<int>(fx) + dx, y);
                tips += q[2] > q[0] + 60 && q[1] > q[0] + 40;
            }
        EXPECT_GT(tips, 3) << "the figure floats above its floor";
        // Every floor strip: snow along its top, under an edge that sets it
        // off from whatever lies behind it.
        std::vector<Inst> floors = d.Vars(kPlatformerShot);
        std::erase_if(floors, [](const Inst& f) { return f.object != "obj_GroundMask"; });  // the moving platform
        ASSERT_EQ(floors.size(), 6u);
        for (const Inst& f : floors) {
            const int left = static_cast<int>(f["x"]), top = static_cast<int>(f["y"]);
            const int right = left + static_cast<int>(32 * f["image_xscale"]) - 1;
            SCOPED_TRACE("the floor at " + F(left) + "," + F(top));
            int samples = 0, snow = 0, apart = 0;
            for (int x = std::max(0, left + 8); x <= std::min(959, right - 8); x += 8) {
                ++samples;
                snow += p.Luma(x, top + 2) > 225;
                apart += p.Luma(x, top) < p.Luma(x, top + 2) - 40;
            }
            ASSERT_GT(samples, 0);
            EXPECT_GE(snow, samples * 9 / 10);
            EXPECT_GE(apart, samples * 9 / 10);
        }
    }
}

}  // namespace
