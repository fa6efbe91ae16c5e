// Every screen of the game as a player sees it: one scenario a screen takes
// its screenshots (drawing only those frames), and the tests read their
// pixels: each caption inside the screen and clear of the others, every
// overlay over no more than its part of the screen (pictures clear where
// the screen's controls lie, the damage and laser glows clear in the
// middle, pop-ups above what they cover), the laser's beam visible, the
// story and the modes' pictures showing scenes, the letterbox black, and
// the full-screen box working on a window that keeps its size.
// They draw hundreds of frames under Mesa's software rasteriser: they run in
// the test tree without the sanitizers.
#include <gtest/gtest.h>

#include <mutex>
#include <set>

#include "Display_TestServer.h"
#include "PuzzlePieces_TestSupport.h"
#include "Screens_TestSupport.h"

using namespace screens_test;

namespace {

std::string F(int frame) { return std::to_string(frame); }

class GameScreens : public harness_test::GameHarness {
protected:
    void SetUp() override
    {
#if defined(ARCHIVE_TESTS_SANITIZED)
        GTEST_SKIP() << "drawn in the test tree without the sanitizers";
#endif
        GameHarness::SetUp();
    }
    std::map<std::string, Shot> Take(const std::string& scenario, int end, const std::vector<std::string>& env = {})
    {
        return TakeShots(folder, scenario, end, nullptr, env);
    }
};

bool White(const uint8_t* p) { return p[0] > 225 && p[1] > 225 && p[2] > 225; }
bool Black(const uint8_t* p) { return p[0] < 10 && p[1] < 10 && p[2] < 10; }
// A bright, bluish-white pixel: a bolt of the arc, the laser's beam.
bool Electric(const uint8_t* p) { return p[2] > 200 && p[1] > 170 && p[0] > 130; }
double Redness(const Shot& s, const Rect& r) { return s.Mean(r, 0) - (s.Mean(r, 1) + s.Mean(r, 2)) / 2; }

// The share of a drawn sprite's opaque art pixels that the screenshot shows
// as the art has them (within a tolerance): 1 when nothing covers it.
double Shown(const Shot& shot, const Drawn& d, const std::vector<Rect>& skip = {})
{
    const assets::Frame& art = Art(d.sprite, d.frame);
    const Rect at = Placed(d);
    int opaque = 0, same = 0;
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x) {
            const uint8_t* a = &art.rgba[(static_cast<size_t>(y) * art.width + x) * 4];
            const int sx = at.left + x, sy = at.top + y;
            if (a[3] < 255 || sx < 0 || sy < 0 || sx >= shot.Width() || sy >= shot.Height()) continue;
            if (std::any_of(skip.begin(), skip.end(), [&](const Rect& r) { return r.Contains(sx, sy); })) continue;
            ++opaque;
            same += Near(shot.At(sx, sy), a, 40);
        }
    return opaque ? static_cast<double>(same) / opaque : 0;
}

const Drawn* DrawnSprite(const Shot& shot, const std::string& sprite)
{
    for (const Drawn& d : shot.sprites)
        if (d.sprite == sprite) return &d;
    return nullptr;
}

Rect Box(const Caption& c)
{
    return Rect{static_cast<int>(c.left), static_cast<int>(c.top), static_cast<int>(c.right), static_cast<int>(c.bottom)};
}

// Whether a picture's art leaves the rectangle (in room coordinates, the
// picture drawn at `x`, `y`) see-through.
bool ArtClear(const std::string& sprite, float x, float y, const Rect& r)
{
    const assets::SpriteEntry& s = Sprite(sprite);
    const assets::Frame& art = Art(sprite, 0);
    for (int ry = r.top; ry <= r.bottom; ++ry)
        for (int rx = r.left; rx <= r.right; ++rx) {
            const int ax = rx - static_cast<int>(x) + s.xOrigin, ay = ry - static_cast<int>(y) + s.yOrigin;
            if (ax < 0 || ay < 0 || ax >= art.width || ay >= art.height) continue;
            if (art.rgba[(static_cast<size_t>(ay) * art.width + ax) * 4 + 3] > 8) return false;
        }
    return true;
}

// Where a drawn sprite's art is not transparent, in room coordinates (its
// placed rectangle, less the clear margins of its frame).
Rect Inked(const Drawn& d)
{
    const assets::Frame& art = Art(d.sprite, d.frame);
    const Rect at = Placed(d);
    Rect r{at.right, at.bottom, at.left, at.top};
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x)
            if (art.rgba[(static_cast<size_t>(y) * art.width + x) * 4 + 3] > 0)
                r = Rect{std::min(r.left, at.left + x), std::min(r.top, at.top + y), std::max(r.right, at.left + x),
                         std::max(r.bottom, at.top + y)};
    return r;
}

// A screen's picture shows a scene: many colours over its area, not a
// plain panel or gradient.
int Colours(const Shot& s, const Rect& r)
{
    std::set<int> seen;
    for (int y = r.top; y <= r.bottom; y += 2)
        for (int x = r.left; x <= r.right; x += 2) {
            const uint8_t* p = s.At(x, y);
            seen.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
        }
    return static_cast<int>(seen.size());
}

}  // namespace

TEST_F(GameScreens, TheLogoShowsItsPictureAndCaptions)
{
    auto shots = Take(ShotAt(100, "logo"), 101);
    const Shot& logo = shots["logo"];
    ASSERT_TRUE(logo.Loaded());
    ExpectCaptionsFitAndApart(logo);
    const Drawn* picture = DrawnSprite(logo, "bg_DuskwrightGames_Intro");
    ASSERT_NE(picture, nullptr) << logo.draws;
    EXPECT_GT(logo.Count(Rect{80, 230, 880, 310}, White), 5000) << "the maker's name";
}

// The four slides, each shown on its first frame after a skip: a scene in
// the top half over the curtain, its line of the story along its bottom.
TEST_F(GameScreens, TheStorySlidesShowTheirScenes)
{
    std::string s = "at 0 room rm_Story_1\n" + ShotAt(100, "slide1");
    for (int k = 2; k <= 4; ++k)
        s += "at " + F(90 + 10 * k) + " key press vk_space\n" + ShotAt(96 + 10 * k, "slide" + F(k));
    auto shots = Take(s, 137);
    std::set<double> looks;
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE("slide " + F(k));
        const Shot& slide = shots["slide" + F(k)];
        ASSERT_TRUE(slide.Loaded());
        ExpectCaptionsFitAndApart(slide);
        ASSERT_NE(DrawnSprite(slide, "spr_Story_" + F(k)), nullptr) << slide.draws;
        EXPECT_GT(Colours(slide, Rect{0, 0, 959, 195}), 150) << "a scene, not a plain panel";
        EXPECT_GT(slide.Count(Rect{20, 200, 940, 236}, White), 800) << "its line of the story";
        looks.insert(slide.Mean(Rect{0, 0, 959, 195}, 0) + 3 * slide.Mean(Rect{0, 0, 959, 195}, 2));
    }
    EXPECT_EQ(looks.size(), 4u) << "four different pictures";
}

// The main menu with Play under the pointer and its arc, then the mode and
// story groups, each opened by a click whose press and release come
// between two steps (a touchpad tap): the descriptions one line each.
TEST_F(GameScreens, TheMenuGroupsOpenOnQuickClicksAndTheirDescriptionsFit)
{
    std::string s = "at 0 seed 5\nat 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\nat 60 mouse move 864 112\n";
    for (int k = 0; k < 6; ++k) s += ShotAt(80 + k, "main" + F(k));
    s += "at 90 mouse hold left\nat 90 mouse release left\nat 96 mouse move 848 176\n" + ShotAt(120, "mode");
    s += "at 126 mouse move 864 112\nat 140 mouse hold left\nat 140 mouse release left\nat 146 mouse move 832 176\n" +
         ShotAt(170, "story");
    auto shots = Take(s, 171);
    int arcs = 0;
    for (int k = 0; k < 6; ++k) {
        const Shot& main = shots["main" + F(k)];
        ASSERT_TRUE(main.Loaded());
        ExpectCaptionsFitAndApart(main);
        ASSERT_NE(main.CaptionOf("Select from different modes"), nullptr) << main.draws;
        // The arc around Play (864, 112), outside the button itself: bolts,
        // never a filled box.
        const Rect around{620, 0, 959, 265}, button{739, 85, 989, 140};
        const int bolt = main.Count(around, Electric) - main.Count(button, Electric);
        EXPECT_LT(bolt, 12000) << "the arc fills its box";
        arcs += bolt > 150;
    }
    EXPECT_GT(arcs, 0) << "no arc in six frames";
    const Shot& mode = shots["mode"];
    ASSERT_TRUE(mode.Loaded());
    ExpectCaptionsFitAndApart(mode);
    const Caption* survival = mode.CaptionOf("Survive an endless wave of enemies");
    ASSERT_NE(survival, nullptr) << mode.draws;
    EXPECT_EQ(survival->lines.size(), 1u);
    EXPECT_LE(survival->right - survival->left, 500);
    const Shot& story = shots["story"];
    ASSERT_TRUE(story.Loaded());
    ExpectCaptionsFitAndApart(story);
    EXPECT_NE(story.CaptionOf("Start a new adventure"), nullptr) << story.draws;
}

// The options screen's three pop-ups (a key refused at leaving, the reset
// question, a write the disk refuses) lie above the rebinding buttons: the
// panel's art shows wherever nothing drawn after it lies.
TEST_F(GameScreens, TheOptionsPopUpsLieAboveTheButtons)
{
    std::string s = "at 0 room rm_Options\nat 129 mouse move 60 160\nat 130 mouse press left\n"
                    "at 132 key press vk_f1\nat 135 key press vk_escape\n" +
                    ShotAt(140, "error");
    s += "at 150 mouse press left\nat 160 mouse move 795 412\nat 161 mouse press left\n" + ShotAt(170, "reset");
    s += "at 172 mouse move 580 240\nat 173 mouse press left\nat 175 call file_delete args \"controls.dat\"\n"
         "at 175 call directory_create args \"controls.dat\"\nat 179 mouse move 928 267\nat 180 mouse hold left\n"
         "at 181 mouse move 800 300\nat 184 mouse release left\n" +
         ShotAt(190, "unsaved");
    auto shots = Take(s, 191);
    for (const char* name : {"error", "reset", "unsaved"}) {
        SCOPED_TRACE(name);
        const Shot& shot = shots[name];
        ASSERT_TRUE(shot.Loaded());
        ExpectCaptionsFitAndApart(shot);
        auto panel = std::find_if(shot.sprites.begin(), shot.sprites.end(),
                                  [](const Drawn& d) { return d.sprite == "spr_PopUpMessage"; });
        ASSERT_NE(panel, shot.sprites.end()) << shot.draws;
        // Only its own answers and captions lie over it.
        std::vector<Rect> own;
        for (const Drawn& d : shot.sprites)
            if (d.order > panel->order && (d.sprite == "spr_Select_Yes" || d.sprite == "spr_Select_No" ||
                                           d.sprite == "spr_mouse"))
                own.push_back(Placed(d));
        const Rect on = Placed(*panel);
        for (const Caption& c : shot.captions)
            if (c.order > panel->order) {
                own.push_back(Box(c));
                EXPECT_TRUE(c.left >= on.left && c.right <= on.right && c.top >= on.top && c.bottom <= on.bottom)
                    << "\"" << c.text << "\" leaves the pop-up";
            }
        EXPECT_GT(Shown(shot, *panel, own), 0.97) << "something is drawn over the pop-up";
        // The rebinding buttons it covers are drawn before it.
        for (const char* button : {"spr_laser_select", "spr_down_select", "spr_powerup_select"}) {
            const Drawn* d = DrawnSprite(shot, button);
            ASSERT_NE(d, nullptr);
            EXPECT_LT(d->order, panel->order) << button;
        }
    }
    EXPECT_NE(shots["unsaved"].CaptionOf("NOT SAVED"), nullptr) << shots["unsaved"].draws;
}

// The pictures before survival and puzzles, reached from the menu as a
// player does (the caption of the check box is drawn in the font the menu
// left in force): a scene, clear where the back button, the check box and
// its caption lie, so those show.
TEST_F(GameScreens, ThePicturesBeforeTheModesLeaveTheirControlsShowing)
{
    struct Row {
        const char* button;  // the mode's button, under (x, 240)
        int x, y;
        const char* room;
        const char* picture;
        Rect box;  // the check box
    };
    const Row rows[] = {{"Survival", 848, 176, "rm_Pre_Survival", "spr_pre_survival", Rect{21, 396, 44, 419}},
                        {"Puzzles", 848, 240, "rm_Pre_Puzzles", "spr_Pre_Puzzle", Rect{22, 373, 45, 396}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.room);
        // Play, then the mode's button (Puzzles is armed ten steps after it shows).
        auto shots = Take("at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\nat 60 mouse move 864 112\n"
                          "at 61 mouse press left\nat 80 mouse move " +
                              F(row.x) + " " + F(row.y) + "\nat 100 mouse press left\nat 150 dump room\n" +
                              ShotAt(330, row.picture),
                          331);
        const Shot& shot = shots[row.picture];
        ASSERT_TRUE(shot.Loaded());
        ExpectCaptionsFitAndApart(shot);
        const Drawn* picture = DrawnSprite(shot, row.picture);
        const Drawn* back = DrawnSprite(shot, "spr_Back");
        const Caption* label = shot.CaptionOf("DO NOT SHOW THIS MESSAGE AGAIN");
        ASSERT_TRUE(picture && back && label) << shot.draws;
        EXPECT_GT(Shown(shot, *back), 0.97) << "the back button is covered";
        EXPECT_TRUE(ArtClear(row.picture, picture->x, picture->y, Placed(*back)));
        EXPECT_TRUE(ArtClear(row.picture, picture->x, picture->y, row.box));
        EXPECT_TRUE(ArtClear(row.picture, picture->x, picture->y, Box(*label)));
        EXPECT_GT(Colours(shot, Rect{100, 150, 940, 360}), 120) << "a scene";
        // Both screens write the caption in white whatever the menu left in
        // the draw state.
        EXPECT_GT(shot.Count(Box(*label), White), 300) << "the caption is hidden";
        // The caption's writing starts clear of the box's square (whose edge
        // is light too), and the heading clear of the banner over the room.
        const Drawn* toggle = DrawnSprite(shot, "spr_toggle");
        const Drawn* wip = DrawnSprite(shot, "spr_Work_In_Progress");
        ASSERT_TRUE(toggle && wip) << shot.draws;
        const Rect square = Inked(*toggle), caption = Box(*label);
        int nearest = shot.Width();
        for (int y = std::min(caption.top, square.top) - 2; y <= std::max(caption.bottom, square.bottom) + 2; ++y)
            for (int x = square.left - 2; x <= caption.right; ++x)
                if (!square.Contains(x, y) && White(shot.At(x, y))) nearest = std::min(nearest, x);
        EXPECT_GT(nearest, square.right + 2) << "the caption meets the box";
        EXPECT_LT(nearest, square.right + 16) << "the caption stands away from its box";
        EXPECT_TRUE(ArtClear(row.picture, picture->x, picture->y, Placed(*wip))) << "the heading lies under the banner";
    }
}

// A run: the damage glow after a hit and the laser's glow leave the middle
// of the screen as it was, the beam shows, and the score lies above an
// enemy under it.
TEST_F(GameScreens, SurvivalOverlaysLeaveTheMiddleAndTheBeamShowing)
{
    std::string s = "at 0 seed 3\nat 0 room rm_Survival\nat 99 create obj_Enemy1 900 30 as e\n"
                    "from 100 to 101 set e.x 900\nfrom 100 to 101 set e.y 30\n" +
                    ShotAt(102, "calm") + "at 103 create obj_Pyrel_Gray 50 50\n" + ShotAt(107, "hit");
    s += "at 260 set obj_Laserbar.charge 500\n" + ShotAt(262, "before") + "at 262 key press F\n" + ShotAt(300, "laser");
    auto shots = Take(harness_test::DefaultBindings(0) + s, 301);
    const Shot& calm = shots["calm"];
    const Shot& hit = shots["hit"];
    ASSERT_TRUE(calm.Loaded() && hit.Loaded());
    ExpectCaptionsFitAndApart(calm);
    ASSERT_NE(DrawnSprite(hit, "spr_Damage"), nullptr) << hit.draws;
    const Rect middle{200, 120, 760, 360};
    EXPECT_LT(std::fabs(Redness(hit, middle) - Redness(calm, middle)), 12) << "the damage covers the middle";
    for (const Rect edge : {Rect{0, 100, 14, 380}, Rect{945, 100, 959, 380}, Rect{200, 466, 760, 479}})
        EXPECT_GT(Redness(hit, edge) - Redness(calm, edge), 35) << "no glow at an edge";
    // The score (900, 30) over the enemy placed under it.
    const Caption* score = nullptr;
    for (const Caption& c : calm.captions)
        if (c.left < 900 && c.right > 900 && c.top < 30 && c.bottom > 30 && c.alpha > 0) score = &c;
    ASSERT_NE(score, nullptr) << calm.draws;
    ASSERT_NE(DrawnSprite(calm, "spr_Enemy_1"), nullptr) << calm.draws;
    EXPECT_GT(calm.Count(Box(*score), White), 15) << "the score lies under the enemy";

    const Shot& before = shots["before"];
    const Shot& laser = shots["laser"];
    ASSERT_TRUE(before.Loaded() && laser.Loaded());
    ASSERT_NE(DrawnSprite(laser, "spr_Laser_Blur"), nullptr) << laser.draws;
    const Drawn* beam = DrawnSprite(laser, "spr_Laser_Animation");
    ASSERT_NE(beam, nullptr) << laser.draws;
    // The beam's middle row (its part is drawn from its top, 50 above), from
    // the ship to the right edge.
    const int row = static_cast<int>(beam->y) + 50;
    EXPECT_GT(laser.Count(Rect{150, row - 3, 900, row + 3}, Electric), 0.8 * 751 * 7) << "the beam is hidden";
    const Rect below{200, std::max(row + 90, 160), 760, 420};
    for (int channel = 0; channel < 3; ++channel)
        EXPECT_LT(std::fabs(laser.Mean(below, channel) - before.Mean(below, channel)), 20) << "the glow covers the room";
}

// The name entry: the run's score lies in the banner's window, below its
// words.
TEST_F(GameScreens, TheNameEntrysScoreLiesBelowTheBannersWords)
{
    auto shots = Take("at 5 room rm_NameEnter\n" + ShotAt(205, "name"), 206, {"PYREL_BACKEND_URL=http://127.0.0.1:9"});
    const Shot& name = shots["name"];
    ASSERT_TRUE(name.Loaded());
    ExpectCaptionsFitAndApart(name);
    const Drawn* banner = DrawnSprite(name, "spr_entername");
    ASSERT_NE(banner, nullptr) << name.draws;
    const Caption* score = nullptr;
    for (const Caption& c : name.captions)
        if (c.left < 480 && c.right > 480 && std::fabs(c.top - 48) < 1) score = &c;
    ASSERT_NE(score, nullptr) << name.draws;
    // The banner's words: its white rows, in room coordinates.
    const assets::Frame& art = Art("spr_entername", 0);
    const Rect at = Placed(*banner);
    int wordsBottom = -1;
    for (int y = 0; y < art.height; ++y)
        for (int x = 0; x < art.width; ++x)
            if (White(&art.rgba[(static_cast<size_t>(y) * art.width + x) * 4])) wordsBottom = std::max(wordsBottom, at.top + y);
    EXPECT_LE(wordsBottom, score->top + 6) << "the score lies on the banner's words";
    EXPECT_GT(name.Count(Rect{at.left, 0, at.right, wordsBottom}, White), 1500) << "the words";
    EXPECT_GT(name.Count(Box(*score), White), 60) << "the score";
}

// The name entry after a lost run: while it fades in (the frames after a
// loss at 200 that a player saw it in) nothing red shows through the
// banner, and once it rests the banner hides the work-in-progress banner
// whole, nothing of it beside the plate.
TEST_F(GameScreens, TheNameEntrysBannerHidesWhatLiesUnderIt)
{
    std::string s = harness_test::DefaultBindings(5) + "at 5 room rm_Survival\nat 200 set obj_Healthbar.hp 0\n";
    for (const int frame : {345, 350, 355, 410}) s += ShotAt(frame, "name" + F(frame));
    auto shots = Take(s, 411, {"PYREL_BACKEND_URL=http://127.0.0.1:9"});
    for (const int frame : {345, 350, 355}) {
        SCOPED_TRACE(frame);
        const Shot& shot = shots["name" + F(frame)];
        ASSERT_TRUE(shot.Loaded());
        const Drawn* banner = DrawnSprite(shot, "spr_entername");
        ASSERT_NE(banner, nullptr) << shot.draws;
        EXPECT_GT(banner->alpha, 0.05f);
        EXPECT_LT(banner->alpha, 0.99f) << "not fading in";
        // The banner down to the statistics panel's top.
        const Rect plate = Placed(*banner);
        const int red = shot.Count(Rect{plate.left, 0, plate.right, 115},
                                   [](const uint8_t* p) { return p[0] > std::max(p[1], p[2]) + 10; });
        EXPECT_EQ(red, 0) << "red writing under the banner";
    }
    const Shot& rests = shots["name410"];
    ASSERT_TRUE(rests.Loaded());
    ExpectCaptionsFitAndApart(rests);
    const Drawn* banner = DrawnSprite(rests, "spr_entername");
    const Drawn* wip = DrawnSprite(rests, "spr_Work_In_Progress");
    ASSERT_TRUE(banner && wip) << rests.draws;
    EXPECT_GT(banner->alpha, 0.99f);
    EXPECT_LT(wip->order, banner->order);
    // Every pixel of the work-in-progress banner's art lies under the
    // banner's opaque art, and right of the banner the room is dark.
    const Rect words = Inked(*wip), plate = Placed(*banner);
    const assets::Frame& art = Art("spr_entername", 0);
    int outside = 0;
    for (int y = words.top; y <= words.bottom; ++y)
        for (int x = words.left; x <= words.right; ++x) {
            const int ax = x - plate.left, ay = y - plate.top;
            outside += ax < 0 || ay < 0 || ax >= art.width || ay >= art.height ||
                       art.rgba[(static_cast<size_t>(ay) * art.width + ax) * 4 + 3] < 255;
        }
    EXPECT_EQ(outside, 0) << "the work-in-progress banner shows beside the name entry's";
    EXPECT_EQ(rests.Count(Rect{plate.right + 1, 0, 959, 40}, [](const uint8_t* p) { return p[0] + p[1] + p[2] > 60; }),
              0);
}

// The statistics heading stands clear of the work-in-progress banner that
// lies over every room (from the logo on).
TEST_F(GameScreens, TheStatisticsHeadingStandsClearOfTheBanner)
{
    auto shots = Take("at 5 room rm_Stats\n" + ShotAt(205, "stats"), 206);
    const Shot& stats = shots["stats"];
    ASSERT_TRUE(stats.Loaded());
    ExpectCaptionsFitAndApart(stats);
    const Drawn* panel = DrawnSprite(stats, "spr_Stats_Menu");
    const Drawn* wip = DrawnSprite(stats, "spr_Work_In_Progress");
    ASSERT_TRUE(panel && wip) << stats.draws;
    EXPECT_TRUE(ArtClear("spr_Stats_Menu", panel->x, panel->y, Placed(*wip))) << "the heading lies under the banner";
    EXPECT_GT(stats.Count(Rect{140, 18, 460, 48}, White), 800) << "the heading";
}

// The all-time board without a server: its captions and the error line fit.
TEST_F(GameScreens, TheBoardsCaptionsFit)
{
    auto shots = Take("at 5 room rm_Leaderboard_AllTime\n" + ShotAt(205, "board"), 206,
                      {"PYREL_BACKEND_URL=http://127.0.0.1:9"});
    ASSERT_TRUE(shots["board"].Loaded());
    ExpectCaptionsFitAndApart(shots["board"]);
    EXPECT_NE(DrawnSprite(shots["board"], "spr_leaderAllTimeROOM"), nullptr) << shots["board"].draws;
}

TEST_F(GameScreens, ThePuzzleSelectsCaptionsFit)
{
    auto shots = Take("at 0 room rm_puzzleselect\n" + ShotAt(150, "select"), 151);
    ASSERT_TRUE(shots["select"].Loaded());
    ExpectCaptionsFitAndApart(shots["select"]);
    EXPECT_NE(DrawnSprite(shots["select"], "spr_level1"), nullptr) << shots["select"].draws;
}

// Every puzzle room as a player enters it, by its button on the select
// with all twenty open: the level label reads "Level N" above the pieces
// that some rooms place over its place (puzzle 10 has none, as its room
// places no label), and no caption lies under a piece.
TEST_F(GameScreens, EveryPuzzleRoomEnteredFromTheSelectShowsItsLevel)
{
    puzzle_test::WriteSecureSave(folder.Path() / "save" / "Pyrel" / "puzzles.dat", R"({"Furthest Level":20.0})");
    // The buttons' places on the select, its panel resting 130 frames after
    // its entry; a press chooses the room two frames after its frame.
    constexpr int kButtons[20][2] = {{336, 117}, {410, 117}, {485, 117}, {558, 117}, {633, 117},
                                     {335, 192}, {410, 192}, {483, 192}, {558, 192}, {632, 192},
                                     {336, 264}, {411, 266}, {484, 265}, {558, 265}, {633, 264},
                                     {336, 339}, {411, 339}, {485, 339}, {558, 338}, {633, 339}};
    constexpr int kEach = 180, kClick = 130, kShot = kClick + 45;
    std::string s = harness_test::DefaultBindings(0);
    for (int level = 1; level <= 20; ++level) {
        const int at = kEach * (level - 1);
        s += "at " + F(at) + " room rm_puzzleselect\nat " + F(at + kClick) + " mouse move " +
             F(kButtons[level - 1][0]) + " " + F(kButtons[level - 1][1]) + "\nat " + F(at + kClick + 1) +
             " mouse press left\nat " + F(at + kClick + 2) + " mouse release left\nat " + F(at + kShot) +
             " dump room\n" + ShotAt(at + kShot, "puzzle" + F(level));
    }
    harness_test::ScenarioRun run;
    auto shots = TakeShots(folder, s, kEach * 20, &run);
    for (int level = 1; level <= 20; ++level) {
        SCOPED_TRACE("puzzle " + F(level));
        const int frame = kEach * (level - 1) + kShot;
        bool entered = false;
        for (const std::string& line : run.lines)
            entered |= line.rfind("{\"frame\":" + F(frame) + ",\"room\":", 0) == 0 &&
                       line.find("\"rm_puzzle" + F(level) + "\"") != std::string::npos;
        EXPECT_TRUE(entered) << "not entered from the select";
        const Shot& shot = shots["puzzle" + F(level)];
        ASSERT_TRUE(shot.Loaded());
        ExpectCaptionsFitAndApart(shot);
        const Caption* word = nullptr;
        const Caption* number = nullptr;
        for (const Caption& c : shot.captions) {
            // The white copies, 2 px under the black shadows.
            if (c.text == "Level" && std::fabs(c.left - 407) < 1 && c.top > 27) word = &c;
            if (c.text == F(level) && c.left < 480 && c.right > 480 && c.top > 27) number = &c;
        }
        if (level == 10) {
            EXPECT_EQ(shot.CaptionOf("Level"), nullptr) << shot.draws;
            continue;
        }
        ASSERT_TRUE(word && number) << shot.draws;
        // White writing where the boxes lie, whatever the room put there.
        EXPECT_GT(shot.Count(Box(*word), White), 40) << "\"Level\" is hidden";
        EXPECT_GT(shot.Count(Box(*number), White), level < 10 ? 8 : 16) << "the number is hidden";
    }
    // The ship, in its bubble (its body may be blinking).
    EXPECT_NE(DrawnSprite(shots["puzzle1"], "spr_Back_Bubble"), nullptr) << shots["puzzle1"].draws;
}

// The tutorial's lesson on the cockpit (its third section's step 2): the
// text box's message fits, and the marker it shows is a red ring.
TEST_F(GameScreens, TheTutorialsCaptionsFitAndItsCockpitMarkerIsRed)
{
    auto shots = Take(harness_test::DefaultBindings(0) +
                          "at 0 room rm_Tutorial\nat 0 seed 7\nat 0 set con_Tutorial.tutorialSection 3\n"
                          "at 0 set con_Tutorial.section 2\nat 0 set con_Tutorial.condition 0\n" +
                          ShotAt(40, "tutorial"),
                      41);
    const Shot& tutorial = shots["tutorial"];
    ASSERT_TRUE(tutorial.Loaded());
    ExpectCaptionsFitAndApart(tutorial);
    const bool message = std::any_of(tutorial.captions.begin(), tutorial.captions.end(), [](const Caption& c) {
        return c.text.find("The Red Circle shows the vulnerable spot") != std::string::npos;
    });
    EXPECT_TRUE(message) << tutorial.draws;
    const Drawn* marker = DrawnSprite(tutorial, "spr_Daz_Hitbox_Outline");
    ASSERT_NE(marker, nullptr) << tutorial.draws;
    const Rect ring = Placed(*marker);
    const int red = tutorial.Count(ring, [](const uint8_t* p) { return p[0] > 170 && p[1] < 90 && p[2] < 110; });
    EXPECT_GT(red, 60) << "the Red Circle";
}

// A window of another shape than the game's: the bars beside it are black.
TEST_F(GameScreens, TheLetterboxIsBlack)
{
    // The window takes its new size in a drawn frame.
    auto shots = Take("at 0 room rm_Menu\nat 4 call draw_enable_drawevent args 1\nat 5 window resize 1280 560\n"
                      "at 8 call draw_enable_drawevent args 0\n" +
                          ShotAt(60, "wide"),
                      61);
    const Shot& wide = shots["wide"];
    ASSERT_TRUE(wide.Loaded());
    ASSERT_EQ(wide.Width(), 1280);
    const Rect left{0, 0, 79, 559}, right{1200, 0, 1279, 559};
    EXPECT_EQ(wide.Count(left, Black), 80 * 560);
    EXPECT_EQ(wide.Count(right, Black), 80 * 560);
    EXPECT_GT(Colours(wide, Rect{80, 0, 1199, 60}), 20) << "the game between them";
}

// The options' FULL SCREEN box on an X server without a window manager
// (the tests' own), which leaves the window at its size: the window then
// shows the whole options screen as before (the drawing follows the size
// the window really has, not the display's), so the box stays under the
// pointer and a second click goes back to windowed mode. The game stops on
// each frame the test looks at: an http_get to the test, held until the
// screen is read, and a settle line.
TEST_F(GameScreens, TheFullScreenBoxWorksOnAWindowThatKeepsItsSize)
{
    display_test::PrivateDisplay x(folder.Path().string());
    ASSERT_TRUE(x.Up()) << "no X server of the test's own (Xvfb)";
    struct Seen {
        std::vector<display_test::WindowPlace> windows;
        display_test::ScreenImage screen;
    };
    std::mutex lock;
    std::map<std::string, Seen> seen;
    display_test::HeldRequests held([&](const std::string& path) {
        Seen now{x.Windows(), x.Screen()};
        const std::lock_guard<std::mutex> hold(lock);
        seen[path] = std::move(now);
    });
    ASSERT_GT(held.Port(), 0);
    auto look = [&](int frame, const std::string& name) {
        return "at " + F(frame) + " call http_get args \"http://127.0.0.1:" + F(held.Port()) + "/" + name +
               "\"\nat " + F(frame + 1) + " settle\n";
    };
    auto click = [](int frame) {
        return "at " + F(frame) + " mouse move 916 148\nat " + F(frame + 1) + " mouse press left\nat " +
               F(frame + 2) + " mouse release left\n";
    };
    // The screen has faded in by frame 170.
    const std::string s = "at 0 room rm_Options\n" + look(170, "windowed") + click(180) + look(250, "full") +
                          "at 252 call window_get_fullscreen\n" + click(260) + look(330, "back") +
                          "at 332 call window_get_fullscreen\n";
    std::vector<std::string> env = x.Env();
    env.insert(env.end(), {"ALSOFT_DRIVERS=null", "PYREL_BACKEND_URL=http://127.0.0.1:9"});
    const harness_test::ScenarioRun run = harness_test::RunScenario(PYREL_EXE_PATH, {}, folder, s + "at 340 end\n", env);
    ASSERT_EQ(run.run.exitCode, 0) << run.run.output;
    auto result = [&](int frame) {
        for (const std::string& line : run.lines)
            if (line.rfind("{\"frame\":" + F(frame) + ",\"call\":\"window_get_fullscreen\"", 0) == 0)
                return line.substr(line.rfind(':') + 1, 1);
        return std::string("(none)");
    };
    EXPECT_EQ(result(252), "1") << "the first click set no full screen";
    EXPECT_EQ(result(332), "0") << "the second click did not reach the box";

    const std::lock_guard<std::mutex> hold(lock);
    ASSERT_EQ(seen.size(), 3u);
    const Seen& windowed = seen["/windowed"];
    ASSERT_EQ(windowed.windows.size(), 1u);
    const display_test::WindowPlace w = windowed.windows[0];
    EXPECT_EQ(w.width, 960);
    EXPECT_EQ(w.height, 480);
    // Where the options screen stands still (the back button, the headings,
    // the bindings' captions, the sliders), the window shows what it showed
    // before the click: nothing magnified, nothing cut off.
    const Rect still[] = {{4, 4, 60, 60}, {220, 80, 420, 120}, {30, 140, 600, 370}, {660, 120, 880, 370}};
    for (const char* name : {"/full", "/back"}) {
        SCOPED_TRACE(name);
        const Seen& now = seen[name];
        ASSERT_EQ(now.windows.size(), 1u);
        EXPECT_EQ(now.windows[0].width, 960) << "no window manager: the window keeps its size";
        EXPECT_EQ(now.windows[0].height, 480);
        EXPECT_EQ(now.windows[0].x, w.x);
        double apart = 0, pixels = 0;
        for (const Rect& r : still)
            for (int y = r.top; y <= r.bottom; ++y)
                for (int x0 = r.left; x0 <= r.right; ++x0) {
                    const uint8_t* a = windowed.screen.At(w.x + x0, w.y + y);
                    const uint8_t* b = now.screen.At(w.x + x0, w.y + y);
                    for (int k = 0; k < 3; ++k) apart += std::abs(a[k] - b[k]);
                    pixels += 1;
                }
        EXPECT_LT(apart / pixels / 3, 4.0) << "the window shows another picture than the options screen";
        // Lit writing where the FULL SCREEN caption is.
        int lit = 0;
        for (int y = 130; y <= 160; ++y)
            for (int x0 = 690; x0 <= 862; ++x0) lit += now.screen.At(w.x + x0, w.y + y)[0] > 200;
        EXPECT_GT(lit, 400) << "no FULL SCREEN caption";
    }
}

