// The logo intro, the title and backdrop, the main menu's buttons and tree,
// the pop-ups and the pause screen of the game itself, driven by scenarios
// in the test build's pyrel. The logo room's step n runs in frame n - 1;
// the menu is entered by a room line at frame 0, so its step n runs in
// frame n - 1 too. A pad is a virtual controller in slot 0: con_GamePad's
// Create chooses that slot (dvc 0) and its layout (gp_bottom_button 32769,
// gp_right_button 32770) whether or not a pad is plugged in yet, and the
// scenarios also set those globals and its selectPressed to the same values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Harness_TestSupport.h"

using namespace harness_test;

namespace {

// Reads one object's number from a counts line, where each entry has the form "name":number. An
// object that isn't listed counts as 0, so a test can expect 0 without telling "absent" from "none
// left". Text after the key that isn't a number makes std::stoi throw.
int CountOf(const std::string& line, const std::string& object)
{
    // The quotes and colon belong to the key so that a longer name with the same beginning or
    // ending can't match.
    const std::string key = "\"" + object + "\":";
    const size_t at = line.find(key);
    return at == std::string::npos ? 0 : std::stoi(line.substr(at + key.size()));
}

// Counts plain text matches, not entries: a name that also appears inside a longer name is counted
// there too. Callers that need an exact value put the closing delimiter in the text.
int Occurrences(const std::string& line, const std::string& text)
{
    int n = 0;
    // The search resumes one character after the last match, so overlapping matches would each
    // count.
    for (size_t at = line.find(text); at != std::string::npos; at = line.find(text, at + 1)) ++n;
    return n;
}

// The values of one member of every entry of a line, in order.
std::vector<std::string> Members(const std::string& line, const std::string& member)
{
    // Values stay as raw text. A string keeps its quotes, which is why the tests compare against
    // "\"rm_Menu\"", and a number keeps its printed digits. A member that never occurs gives an
    // empty vector, so comparing with a one-element vector fails without any indexing.
    std::vector<std::string> values;
    const std::string key = "\"" + member + "\":";
    for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
        const size_t start = at + key.size();
        // The value ends at the first comma, brace or bracket. A string holding one of these would
        // be cut short, and an array yields only its opening bracket and first element.
        values.push_back(line.substr(start, line.find_first_of(",}]", start) - start));
    }
    return values;
}

// The entry of one object in a vars line ("{...}"), "" when absent.
std::string EntryOf(const std::string& line, const std::string& object)
{
    // Only the first entry of the object is returned, so this suits objects with a single instance
    // on the line.
    const size_t at = line.find("\"object\":\"" + object + "\"");
    if (at == std::string::npos) return "";
    // The entry is cut from the nearest brace before the match to the nearest closing brace after
    // it. That holds only for flat entries: a nested object would end the cut too early.
    const size_t open = line.rfind('{', at);
    return line.substr(open, line.find('}', at) - open + 1);
}

std::string RoomAt(const ScenarioRun& r, int frame)
{
    // The comma after the number is part of the match, so asking for frame 2 doesn't pick up frame
    // 20. The scenario must have a "dump room" for that very frame; otherwise the result is "" and
    // every comparison with a room name fails.
    for (const std::string& line : With(r, "room"))
        if (line.find("{\"frame\":" + std::to_string(frame) + ",") == 0) return Members(line, "name").front();
    return "";
}

// The bindings of a fresh "controls.dat" (the ship reads them every step,
// and a room entered by a room line skips the start-up that loads them),
// then the menu or the survival room.
const std::string kBindings = R"(at 0 set global.white_button "32"
at 0 set global.green_button "97"
at 0 set global.yellow_button "98"
at 0 set global.red_button "99"
at 0 set global.up_button "87"
at 0 set global.down_button "83"
at 0 set global.left_button "65"
at 0 set global.right_button "68"
at 0 set global.laser_button "70"
at 0 set global.powerup_button "101"
at 0 set global.gp_white_button gp_face1
at 0 set global.gp_green_button gp_face2
at 0 set global.gp_yellow_button gp_face3
at 0 set global.gp_red_button gp_face4
)";
// Built from kBindings during static initialisation, which runs in order of definition within one
// source file, so kBindings has to stay above it.
const std::string kMenu = kBindings + "at 0 room rm_Menu\nat 0 set con_GamePad.selectPressed 0\n";

// A click at a room position (the window shows the room one to one).
std::string ClickAt(int frame, int x, int y)
{
    // The pointer moves one frame before the press, so a click given as frame 25 takes effect in
    // frame 26. Frame numbers in the tests count from that press. The text ends in a newline, so
    // scripts can be joined with a plain +.
    return "at " + std::to_string(frame) + " mouse move " + std::to_string(x) + " " + std::to_string(y) + "\nat " +
           std::to_string(frame + 1) + " mouse press left\n";
}

// ---- logo -------------------------------------------------------------------------------------

// A press in frame 0 does not reach the game (the harness's first frame),
// so the skips on the first step are pressed on step 2: the sound started
// in step 1 is stopped in the step of the press.
TEST_F(GameHarness, TheLogoGoesOnToTheStoryOnItsStepOrOnASkip)
{
    // One way to leave, or not leave, the intro. Every row gets a run of its own.
    struct Row {
        const char* name;
        std::string input;
        int changeFrame;  // the first frame in rm_Story_1; -1: none by frame 12
    };
    // Plugs the pad in and sets the two globals at frame 0, long before the pad rows press a
    // button in frame 9.
    const std::string pad = "at 0 pad plug 0 controller\nat 0 set global.dvc 0\n"
                            "at 0 set global.gp_bottom_button 32769\n";
    // A key pressed in frame 1 is handled by step 2, and the room changes at the end of that
    // frame, so frame 2 is the first in rm_Story_1. The pad row works the same way: down in frame
    // 9, new room in frame 10. The last three rows press inputs that must not skip.
    const std::vector<Row> rows = {
        {"no input", "", 322},
        {"space on step 2", "at 1 key press vk_space\n", 2},
        {"left click on step 2", "at 1 mouse press left\n", 2},
        {"pad face1 on step 10", pad + "at 9 pad button 0 a down\n", 10},
        {"enter", "at 1 key press vk_enter\n", -1},
        {"right click", "at 1 mouse press right\n", -1},
        {"pad face2", pad + "at 9 pad button 0 b down\n", -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows that expect no change look at frame 12, which is past their presses in frames 1 and
        // 9. The others look at the frame of the change itself.
        const int last = row.changeFrame < 0 ? 12 : row.changeFrame;
        const std::string f = std::to_string(last);
        const ScenarioRun r = Run(row.input + "at " + std::to_string(last - 1) + " dump room\nat " + f +
                                  " dump room\nat " + f + " dump voices\nat " + f + " dump counts\n");
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        // Checking the frame before as well pins the change to one exact frame; a skip that came
        // too early would fail here.
        EXPECT_EQ(RoomAt(r, last - 1), "\"rm_DuskwrightIntro\"");
        EXPECT_EQ(RoomAt(r, last), row.changeFrame < 0 ? "\"rm_DuskwrightIntro\"" : "\"rm_Story_1\"");
        // Leaving stops the intro sound.
        const std::string voices = With(r, "voices").front();
        // Where the room stays, the sound must still be playing. This shows that the 0 in the
        // other rows comes from leaving and not from a sound that never started.
        EXPECT_EQ(Occurrences(voices, "snd_EpicIntro"), row.changeFrame < 0 ? 1 : 0) << voices;
        if (row.changeFrame > 0) {
            const std::string counts = With(r, "counts").front();
            // These three objects have to survive the room change with exactly one instance each:
            // 0 would mean they were lost, 2 that the new room made another.
            for (const char* kept : {"con_Music", "obj_WIP", "obj_Scoreboard"}) EXPECT_EQ(CountOf(counts, kept), 1) << kept;
        }
    }
}

// ---- title and backdrop --------------------------------------------------------------------------

TEST_F(GameHarness, TheMenuOpensWithItsTrackTitleMainGroupAndScrollingBackdrop)
{
    // The four dumps look at frames 0, 1, 20 and 99. They print in frame order, which is what the
    // indices into vars below rely on.
    const ScenarioRun r = Run(kMenu + "at 0 dump vars con_Music song_to_play play_song\n"
                                                   "at 1 dump vars obj_blackbox x inFinalPosition\n"
                                                   "at 20 dump vars obj_title alpha\nat 20 dump vars par_GamePad alpha\n"
                                                   "at 99 dump draws\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> vars = With(r, "vars");
    // Stops the test before any indexing, since reading past the end of the vector would be
    // undefined behaviour.
    ASSERT_EQ(vars.size(), 4u) << r.run.output;
    // The room's own controller and the persistent one from the logo room.
    for (const std::string& song : Members(vars[0], "song_to_play"))
        EXPECT_TRUE(song == "0" || song == "1" || song == "2" || song == "5") << song;
    // Two values mean two con_Music instances, and both must have play_song set.
    EXPECT_EQ(Members(vars[0], "play_song"), (std::vector<std::string>{"1", "1"}));
    // Matches three neighbouring members as one piece of text, so it depends on the order in which
    // the dump prints them. Position is printed with the entry: y appears although only x was
    // asked for.
    EXPECT_NE(vars[1].find(R"("x":480,"y":240,"inFinalPosition":1)"), std::string::npos) << vars[1];
    // Alpha grows by 0.05 a step. Twenty such additions in double precision end just above 1, and
    // the dump prints all the digits, so the expected text isn't "1".
    EXPECT_EQ(Members(vars[2], "alpha"), std::vector<std::string>{"1.0000000000000002"});
    for (const char* shown : {"obj_Button_Play", "obj_Button_Stats", "obj_Button_Options", "obj_Button_Quit"})
        EXPECT_EQ(Members(EntryOf(vars[3], shown), "alpha"), std::vector<std::string>{"1.0000000000000002"}) << shown;
    // The closing brace makes this match only an alpha of exactly 0; a value such as 0.05 would
    // continue with a decimal point. Eight buttons of the other groups must still be hidden while
    // the four above are fully shown.
    EXPECT_EQ(Occurrences(vars[3], "\"alpha\":0}"), 8) << vars[3];
    // After 100 steps: the seven layers, deepest first.
    const std::string draws = With(r, "draws").front();
    // Collects the x of every draw on the line in drawing order. Only the first seven belong to
    // the backdrop, so the size is checked before the slice below is taken.
    const std::vector<std::string> xs = Members(draws, "x");
    ASSERT_GE(xs.size(), 7u);
    // The layers keep their offsets in single precision: 100 steps of 0.3
    // come to -30 within a float's rounding.
    EXPECT_NEAR(std::stod(xs[0]), -30, 1e-4) << draws;
    // These layers move 1.5, 3, 4.5, 6, 7.5 and 9 pixels a step, for example 100 * 1.5 = 150. Such
    // halves are exact in binary, so the text can be compared directly, unlike the 0.3 of the
    // first layer.
    EXPECT_EQ(std::vector<std::string>(xs.begin() + 1, xs.begin() + 7),
              (std::vector<std::string>{"-150", "-300", "-450", "-600", "-750", "-900"}))
        << draws;
}

// The ship of the pre-game screens waits for the curtain, then fades in and
// runs its tentacles and bubbles through 9 frames every 26 steps.
TEST_F(GameHarness, TheIntroShipWaitsForTheCurtainAndCyclesIn26Steps)
{
    // Frames 140 and 166 are 26 apart, one full cycle, so the three frame counters must read the
    // same in both. Frame 1 shows the state before the fade has begun.
    const ScenarioRun r = Run("at 0 room rm_Pre_Survival\n"
                              "at 1 dump vars obj_Pyrel_Intro alpha subImage bt_SubImage fb_SubImage\n"
                              "at 140 dump vars obj_Pyrel_Intro alpha subImage bt_SubImage fb_SubImage\n"
                              "at 166 dump vars obj_Pyrel_Intro alpha subImage bt_SubImage fb_SubImage\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> vars = With(r, "vars");
    ASSERT_EQ(vars.size(), 3u) << r.run.output;
    EXPECT_NE(vars[0].find(R"("alpha":0,"subImage":0,"bt_SubImage":0,"fb_SubImage":0)"), std::string::npos) << vars[0];
    EXPECT_EQ(Members(vars[1], "alpha"), std::vector<std::string>{"1.0000000000000002"});
    // Compares from "alpha" to the end of the line, because what comes before it includes the
    // frame number, which differs between the two dumps.
    EXPECT_EQ(vars[1].substr(vars[1].find("\"alpha\"")), vars[2].substr(vars[2].find("\"alpha\"")));
}

// ---- buttons and the tree ------------------------------------------------------------------------

TEST_F(GameHarness, HoveringPlaysOnceAndKeepsOneArcAtTheButton)
{
    // The pointer goes onto Stats in frame 25, after the fade-in, and stays until frame 88. If
    // hovering restarted the sound or made a new arc on every step, the dumps in frame 87 would
    // show a voice still playing or more than one obj_lightning. The move to Options then checks
    // that the arc follows.
    const ScenarioRun r = Run(kMenu + "at 25 mouse move 864 176\nat 27 dump voices\n"
                                                   "at 27 dump vars obj_lightning\n"
                                                   "at 87 dump voices\nat 87 dump counts\n"
                                                   "at 88 mouse move 848 240\nat 91 dump vars obj_lightning\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> voices = With(r, "voices");
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(Occurrences(voices[0], "snd_Menu_Scroll"), 1) << voices[0];
    // The hover sound has ended (the menu's music plays on).
    EXPECT_EQ(Occurrences(voices[1], "snd_Menu_Scroll"), 0) << voices[1];
    const std::vector<std::string> arcs = With(r, "vars");
    ASSERT_EQ(arcs.size(), 2u);
    // A dump with no member names still prints the position, which is all that is needed here.
    EXPECT_EQ(Occurrences(arcs[0], "obj_lightning"), 1);
    EXPECT_NE(arcs[0].find(R"("x":864,"y":176)"), std::string::npos) << arcs[0];
    EXPECT_EQ(CountOf(With(r, "counts").front(), "obj_lightning"), 1);
    // Still one entry after the move to the second button: the arc at the first one must be gone,
    // not joined by another.
    EXPECT_EQ(Occurrences(arcs[1], "obj_lightning"), 1) << arcs[1];
    EXPECT_NE(arcs[1].find(R"("x":848,"y":240)"), std::string::npos) << arcs[1];
}

// One path through the menu with what must hold at its end. Each row is run as its own scenario,
// so rows don't affect one another.
struct TreeRow {
    const char* name;
    std::string script;  // mouse lines after the main group has faded in
    // For a row with a room this must be the frame after the last press that starts the fade,
    // because the room checks count from it. Tutorial is pressed in frame 31, so checkFrame is 32,
    // rm_Menu is expected in frame 51 and rm_Tutorial in frame 52.
    int checkFrame;
    // "object.member=value" of the buttons, or a text the dumps hold
    std::vector<std::string> expected;
    const char* room = nullptr;  // the room the fade reaches, if any
};

// Checks "obj.member=value" against the vars line, else looks for the text.
void ExpectIn(const ScenarioRun& r, const std::string& what)
{
    // An expectation is read as "object.member=value" only if it has both signs and begins with
    // "obj_". The texts about globals begin with a quote, so they fall through to the text search.
    const size_t eq = what.find('=');
    const size_t dot = what.find('.');
    if (eq != std::string::npos && dot != std::string::npos && what.rfind("obj_", 0) == 0) {
        // Reads the first vars line only, so a scenario checked this way should have its button
        // dump as the first one. If the object is missing, the entry is empty and the comparison
        // fails.
        const std::string entry = EntryOf(With(r, "vars").front(), what.substr(0, dot));
        EXPECT_EQ(Members(entry, what.substr(dot + 1, eq - dot - 1)), std::vector<std::string>{what.substr(eq + 1)})
            << what << " in " << entry;
        return;
    }
    // The text may be on any line of the run, so it should be specific enough not to match by
    // chance in another dump.
    std::string all;
    for (const std::string& line : r.lines) all += line + "\n";
    EXPECT_NE(all.find(what), std::string::npos) << what << "\n" << all;
}

// Positions: Play/Story (864, 112), Stats/Survival (864, 176), Options/Puzzles
// (848, 240), Quit/Tutorial (848, 304), Back (880, 368), Continue (832, 112),
// NewGame (832, 176), Back2 (880, 240).
TEST_F(GameHarness, TheMenuTreeOpensItsGroupsSetsItsFlagsAndLeadsToEachRoom)
{
    // Frame 25 is late enough for the main group, which has faded in by frame 20.
    const std::string play = ClickAt(25, 864, 112);          // chosen in frame 26
    // Story lies at the same spot as Play and is not armed until ten steps after Play is chosen in
    // frame 26. Clicking in frame 41 leaves room for that; a much earlier click would not choose
    // it.
    const std::string story = play + ClickAt(40, 864, 112);  // frame 41
    // The delay values show which buttons are armed. In "play", checked in frame 30, Story under
    // the pointer is still at 0 while Puzzles is already at 1. After "back", Stats has an alpha of
    // exactly 1 one frame after the press, too soon for a fade, while Play stands at 0.05, its
    // first fade step. In "newgame", the press on Story has already set the flags through
    // Continue, so a greenUnlocked of 0 shows that NewGame cleared it again.
    const std::vector<TreeRow> rows = {
        {"play", play, 30,
         {"obj_Button_Story.active=1", "obj_Button_Story.delay=0", "obj_Button_Back.active=1",
          "obj_Button_Puzzles.delay=1", "obj_Button_Play.active=0", "obj_Button_Stats.alpha=0"}},
        // Armed 10 steps after Play, then highlighted with one scroll voice
        // (at the default effects volume).
        {"play, story armed", play + "at 37 dump voices\n", 37,
         {"obj_Button_Story.delay=1", R"("sound":"snd_Menu_Scroll","gain":0.75)"}},
        // The press that chose Story chose Continue too.
        {"play, story", story, 42,
         {"obj_Button_Back2.active=1", "obj_Button_Back.active=0", "obj_Button_Continue.active=1",
          R"("global.Continue","value":1)", R"("global.whiteUnlocked","value":1)",
          R"("global.greenUnlocked","value":1)", R"("global.yellowUnlocked","value":1)",
          R"("global.redUnlocked","value":1)"}},
        {"play, story, newgame", story + ClickAt(45, 832, 176), 48,
         {R"("global.Continue","value":0)", R"("global.whiteUnlocked","value":1)",
          R"("global.greenUnlocked","value":0)", R"("global.redUnlocked","value":0)", "obj_Button_NewGame.active=1"}},
        {"play, story, back2", story + ClickAt(45, 880, 240), 48,
         {"obj_Button_Story.active=1", "obj_Button_Story.delay=1", "obj_Button_Puzzles.delay=0",
          "obj_Button_Back2.active=0", "obj_Button_Back.active=1"}},
        {"play, story, back2, puzzles armed", story + ClickAt(45, 880, 240), 57, {"obj_Button_Puzzles.delay=1"}},
        {"play, back", play + ClickAt(30, 880, 368), 32,
         {"obj_Button_Stats.alpha=1", "obj_Button_Options.alpha=1", "obj_Button_Quit.active=1",
          "obj_Button_Play.alpha=0.050000000000000003", "obj_Button_Story.delay=0", "obj_Button_Back.active=0"}},
        {"tutorial", play + ClickAt(30, 848, 304), 32,
         {R"("global.whiteUnlocked","value":1)", R"("global.yellowUnlocked","value":1)",
          R"("global.redUnlocked","value":1)"},
         "\"rm_Tutorial\""},
        {"survival", play + ClickAt(30, 864, 176), 32, {R"("global.redUnlocked","value":1)"}, "\"rm_Pre_Survival\""},
        {"puzzles", play + ClickAt(30, 848, 240), 32, {R"("global.greenUnlocked","value":1)"}, "\"rm_Pre_Puzzles\""},
        {"stats", ClickAt(25, 864, 176), 27, {R"("global.redUnlocked","value":0)"}, "\"rm_Stats\""},
        // A second choice during the fade starts no second fade.
        {"options, then stats", ClickAt(25, 848, 240) + ClickAt(30, 864, 176), 27, {}, "\"rm_Options\""},
    };
    // The start-up sets the four flags; cleared here, each row shows what its buttons set.
    std::string cleared;
    // The row "stats" depends on this: it expects redUnlocked to be 0, which holds only because
    // the flag was cleared and Stats doesn't set it.
    for (const char* flag : {"whiteUnlocked", "greenUnlocked", "yellowUnlocked", "redUnlocked"})
        cleared += std::string("at 0 set global.") + flag + " 0\n";
    for (const TreeRow& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string f = std::to_string(row.checkFrame);
        std::string scenario =
            kMenu + cleared + row.script + "at " + f + " dump vars par_GamePad alpha active delay\n";
        // Continue is read here but not cleared above. The rows that check it pass through Story,
        // whose press sets it to 1, before NewGame sets it back to 0.
        for (const char* flag : {"Continue", "whiteUnlocked", "greenUnlocked", "yellowUnlocked", "redUnlocked"})
            scenario += "at " + f + " get global." + flag + "\n";
        // Chosen in frame checkFrame - 1: the fade's 20th step is 20 frames
        // on, and the room changes at the end of that frame.
        if (row.room)
            scenario += "from " + std::to_string(row.checkFrame + 19) + " to " + std::to_string(row.checkFrame + 20) +
                        " dump room\n";
        const ScenarioRun r = Run(scenario);
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        for (const std::string& what : row.expected) ExpectIn(r, what);
        if (row.room) {
            // The old room one frame earlier shows that the fade took its full length and did not
            // jump. In "options, then stats" the room must be rm_Options in frame 47, although
            // Stats was clicked in frame 31.
            EXPECT_EQ(RoomAt(r, row.checkFrame + 19), "\"rm_Menu\"");
            EXPECT_EQ(RoomAt(r, row.checkFrame + 20), row.room);
        }
    }
}

// "Skip ..." of metadata.dat, read at the buttons' creation, leads past the
// introductions.
TEST_F(GameHarness, SurvivalAndPuzzlesSkipTheirIntroductionsOnceSeen)
{
    // Play opens the group that holds Survival and Puzzles; both rows start from it.
    const std::string play = ClickAt(25, 864, 112);
    // The map is saved to disk before the room line that kMenu brings. Placed after it, the
    // buttons would already have been created without seeing the file.
    const std::string metadata = "at 0 call ds_map_create as meta\n"
                                 "at 0 call ds_map_add args meta \"Skip Survival\" 1\n"
                                 "at 0 call ds_map_add args meta \"Skip Puzzles\" 1\n"
                                 "at 0 call ds_map_secure_save args meta \"metadata.dat\"\n";
    struct Row {
        int x, y;
        const char* room;
    };
    // The same positions led to rm_Pre_Survival and rm_Pre_Puzzles in the tree test, so the saved
    // keys make the difference. The press in frame 31 changes the room by frame 52, and frame 55
    // is a little after that.
    for (const Row& row : {Row{864, 176, "\"rm_Survival\""}, Row{848, 240, "\"rm_puzzleselect\""}}) {
        const ScenarioRun r = Run(metadata + kMenu + play + ClickAt(30, row.x, row.y) + "at 55 dump room\n");
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(RoomAt(r, 55), row.room);
    }
}

TEST_F(GameHarness, QuitAsksOnceNoClosesAndYesEndsTheGame)
{
    const std::string quit = ClickAt(25, 864, 304);
    // One run covers four presses: Quit in frame 26, Quit again in frame 29 while the question is
    // open, No in frame 32 and Stats in frame 35. The counts of frame 31 show that the second Quit
    // made no second pop-up, and those of frame 34 that No closed it.
    const ScenarioRun asked = Run(kMenu + quit + "at 28 dump vars obj_Select_Yes\n"
                                                              "at 28 dump vars obj_Select_No\n" +
                                  ClickAt(28, 864, 304) + "at 31 dump counts\n" + ClickAt(31, 581, 240) +
                                  "at 34 dump counts\n" + ClickAt(34, 864, 176) + "at 60 dump room\n");
    EXPECT_EQ(asked.run.exitCode, 0) << asked.run.output;
    const std::vector<std::string> vars = With(asked, "vars");
    ASSERT_EQ(vars.size(), 2u) << asked.run.output;
    // The two answers sit 101.25 pixels either side of x 480. The clicks use the whole pixels 378
    // and 581, which fall on them.
    EXPECT_NE(vars[0].find(R"("x":378.75,"y":240)"), std::string::npos) << vars[0];
    EXPECT_NE(vars[1].find(R"("x":581.25,"y":240)"), std::string::npos) << vars[1];
    const std::vector<std::string> counts = With(asked, "counts");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(CountOf(counts[0], "obj_PopUpSelect"), 1) << counts[0];
    // Counts can't be negative, so a sum of 0 means that both the panel and its No button are
    // gone.
    EXPECT_EQ(CountOf(counts[1], "obj_PopUpSelect") + CountOf(counts[1], "obj_Select_No"), 0) << counts[1];
    // The menu is still usable: Stats fades to its room.
    EXPECT_EQ(RoomAt(asked, 60), "\"rm_Stats\"");

    // The room dump is set for frame 100, well after the press on Yes in frame 29. If the game has
    // ended it is never printed, so an empty result together with exit code 0 is the proof.
    const ScenarioRun yes = Run(kMenu + quit + ClickAt(28, 378, 240) + "at 100 dump room\n");
    EXPECT_EQ(yes.run.exitCode, 0) << yes.run.output;
    EXPECT_TRUE(With(yes, "room").empty()) << "the game went on after Yes";
}

// ---- pop-ups ------------------------------------------------------------------------------------

TEST_F(GameHarness, AMessagePopUpShowsItsTextsAndAnyClickClosesEveryOne)
{
    // Long enough to need wrapping; the check on the drawn lines at the end of this block relies
    // on it.
    const std::string body = "A body that is far wider than the four hundred pixels of the panel";
    // popupMessage is called with an instance as self, so one is made for it, placed outside the
    // room at (-100, -100) to stay clear of the menu. The pop-up is counted in the frame of the
    // call and its drawing is read one frame later.
    const ScenarioRun one = Run(kMenu + "at 5 create par_GamePad -100 -100 as caller\n"
                                "at 5 call popupMessage self caller args \"ERROR\" \"" + body +
                                "\"\nat 5 dump counts\nat 6 dump draws\n");
    EXPECT_EQ(one.run.exitCode, 0) << one.run.output;
    EXPECT_EQ(CountOf(With(one, "counts").front(), "obj_PopUpMessage"), 1);
    const std::string draws = With(one, "draws").front();
    EXPECT_NE(draws.find(R"({"sprite":"spr_PopUpMessage","frame":0,"x":480,"y":240)"), std::string::npos) << draws;
    const size_t title = draws.find(R"({"text":"ERROR")");
    ASSERT_NE(title, std::string::npos) << draws;
    // Cuts out this one draw, up to its closing brace, so that the font and position checks can't
    // be met by another text on the same line.
    const std::string titleDraw = draws.substr(title, draws.find('}', title) - title);
    EXPECT_NE(titleDraw.find(R"("font":"fnt_hints")"), std::string::npos) << titleDraw;
    EXPECT_NE(titleDraw.find(R"("x":480,"y":170)"), std::string::npos) << titleDraw;
    EXPECT_NE(titleDraw.find(R"("halign":1,"valign":1)"), std::string::npos) << titleDraw;
    // Finding the whole body as one piece shows that the text is passed on unbroken; the wrapped
    // pieces are listed separately under "lines".
    const size_t at = draws.find("\"text\":\"" + body + "\"");
    ASSERT_NE(at, std::string::npos) << draws;
    const std::string bodyDraw = draws.substr(at, draws.find('}', at) - at);
    EXPECT_NE(bodyDraw.find(R"("font":"fnt_Leaderboard")"), std::string::npos) << bodyDraw;
    EXPECT_NE(bodyDraw.find(R"("x":480,"y":200)"), std::string::npos) << bodyDraw;
    EXPECT_NE(bodyDraw.find(R"("halign":1,"valign":0,"separation":20)"), std::string::npos) << bodyDraw;
    EXPECT_NE(bodyDraw.find(R"("colour":16777215)"), std::string::npos) << bodyDraw;
    EXPECT_NE(bodyDraw.find(R"("alpha":1)"), std::string::npos) << bodyDraw;
    // The wrapped lines form a list of strings, and each separator between two of them is one
    // match. One separator plus one gives the two lines expected.
    EXPECT_EQ(Occurrences(bodyDraw.substr(bodyDraw.find("\"lines\":")), "\",\"") + 1, 2) << bodyDraw;

    // Two pop-ups are opened in the same frame. The single press comes at (10, 10), far from the
    // panel's position at (480, 240), so it also shows that the click needn't hit a pop-up.
    const ScenarioRun two = Run(kMenu + "at 5 create par_GamePad -100 -100 as caller\n"
                                                     "at 5 call popupMessage self caller args \"A\" \"a\"\n"
                                                     "at 5 call popupMessage self caller args \"B\" \"b\"\n"
                                                     "at 6 dump counts\n"
                                                     "at 6 mouse move 10 10\nat 7 mouse press left\nat 8 dump counts\n");
    EXPECT_EQ(two.run.exitCode, 0) << two.run.output;
    const std::vector<std::string> counts = With(two, "counts");
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(CountOf(counts[0], "obj_PopUpMessage"), 2);
    EXPECT_EQ(CountOf(counts[1], "obj_PopUpMessage"), 0);
}

// ---- pause ----------------------------------------------------------------------------------------

const std::string kSurvival = kBindings + "at 0 room rm_Survival\nat 0 set con_GamePad.selectPressed 0\n";

TEST_F(GameHarness, EscapeFreezesSurvivalAndTheButtonsComeOnceTheCurtainRests)
{
    // The vars dump prints one line for every frame from 6 to 200, whether or not the button
    // exists yet, so entry k of the result belongs to frame 6 + k.
    const ScenarioRun r = Run(kSurvival + "at 5 key press vk_escape\nat 6 call instance_number args obj_Daz\n"
                                                       "at 6 dump counts\nfrom 6 to 200 dump vars obj_Pause_Resume alpha\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    // obj_Daz has no active instance one frame after the press, which is how these tests tell a
    // frozen game from a running one.
    EXPECT_EQ(With(r, "call").front(), R"({"frame":6,"call":"instance_number","result":0})");
    const std::string counts = With(r, "counts").front();
    for (const char* kept : {"con_Pause", "con_Music", "obj_blackbox", "obj_mouse", "con_GamePad"})
        EXPECT_EQ(CountOf(counts, kept), 1) << kept << " " << counts;
    // The first frame with a button: the curtain rested in the step before.
    const std::vector<std::string> vars = With(r, "vars");
    // The frame in which the curtain rests isn't fixed by the test. It looks for the first line
    // that mentions the button and counts on from there.
    int first = -1;
    for (size_t k = 0; k < vars.size(); ++k)
        if (vars[k].find("obj_Pause_Resume") != std::string::npos) {
            first = static_cast<int>(k);
            break;
        }
    ASSERT_GE(first, 0);
    // Keeps the index below in range. With 195 lines, it also demands that the buttons appear by
    // frame 180, which is why the tests of the pause buttons can click in frame 200.
    ASSERT_LT(first + 20, static_cast<int>(vars.size()));
    EXPECT_EQ(Members(vars[first], "alpha"), std::vector<std::string>{"0"}) << vars[first];
    // Twenty steps of 0.05 after the first frame at 0, with the same rounding as the menu's fade.
    EXPECT_EQ(Members(vars[first + 20], "alpha"), std::vector<std::string>{"1.0000000000000002"}) << vars[first + 20];
}

TEST_F(GameHarness, ResumeOptionsAndQuitOfThePause)
{
    // Each of the three runs starts with the same pause in frame 5 and then clicks a different
    // button.
    const std::string paused = kSurvival + "at 5 key press vk_escape\n";
    // The buttons sit at (480, 150), (480, 220), (480, 290) once shown.
    const ScenarioRun resume = Run(paused + ClickAt(200, 480, 150) + "at 203 call instance_number args obj_Daz\n"
                                                                     "at 203 dump counts\nat 210 key press vk_escape\n"
                                                                     "at 211 call instance_number args obj_Daz\n");
    EXPECT_EQ(resume.run.exitCode, 0) << resume.run.output;
    const std::vector<std::string> calls = With(resume, "call");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Members(calls[0], "result"), std::vector<std::string>{"1"});
    // The second Escape, in frame 210, must pause again. This shows that Resume leaves the pause
    // ready for another use.
    EXPECT_EQ(Members(calls[1], "result"), std::vector<std::string>{"0"});
    const std::string counts = With(resume, "counts").front();
    for (const char* gone : {"obj_blackbox", "obj_mouse", "obj_Pause_Resume", "obj_Pause_Quit"})
        EXPECT_EQ(CountOf(counts, gone), 0) << gone;

    const ScenarioRun options = Run(paused + ClickAt(200, 480, 220) + "at 203 dump dialogs\n");
    EXPECT_EQ(options.run.exitCode, 0) << options.run.output;
    const std::string dialogs = With(options, "dialogs").front();
    // Exactly one dialog: a press that was handled on more than one step would open several.
    EXPECT_EQ(Occurrences(dialogs, R"("text":"Not yet implemented...Sorry ={")"), 1) << dialogs;

    // The press falls in frame 201 and the room changes 21 frames later, in 222, the same distance
    // as for the fades of the menu.
    const ScenarioRun quit = Run(paused + ClickAt(200, 480, 290) + "at 222 dump room\n");
    EXPECT_EQ(quit.run.exitCode, 0) << quit.run.output;
    EXPECT_EQ(RoomAt(quit, 222), "\"rm_Menu\"");
}

// The second press comes five frames after the first, while the curtain is still moving, and must
// undo the pause entirely: no curtain, no buttons and obj_Daz active again. Frame 200 is late
// enough that buttons from a pause left standing would have appeared.
TEST_F(GameHarness, TwoEscapesBeforeTheCurtainRestsShowNoButtons)
{
    const ScenarioRun r = Run(kSurvival + "at 5 key press vk_escape\nat 10 key press vk_escape\n"
                                                       "at 200 dump counts\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::string counts = With(r, "counts").front();
    EXPECT_EQ(CountOf(counts, "obj_Pause_Resume"), 0) << counts;
    EXPECT_EQ(CountOf(counts, "obj_blackbox"), 0) << counts;
    EXPECT_EQ(CountOf(counts, "obj_Daz"), 1) << counts;
}

// With the pad in slot 0, Escape in frame 5 leaves obj_Daz active in frame 6, and only the start
// button in frame 8 freezes it. Both presses are in one run, so the first result can't be due to a
// pause that doesn't work at all.
TEST_F(GameHarness, WithAPadStartPausesAndEscapeDoesNot)
{
    const std::string pad = kSurvival + "at 0 pad plug 0 controller\nat 0 set global.dvc 0\n";
    const ScenarioRun r = Run(pad + "at 5 key press vk_escape\nat 6 call instance_number args obj_Daz\n"
                                    "at 8 pad button 0 start down\nat 9 call instance_number args obj_Daz\n");
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> calls = With(r, "call");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(Members(calls[0], "result"), std::vector<std::string>{"1"});
    EXPECT_EQ(Members(calls[1], "result"), std::vector<std::string>{"0"});
}

// In these rooms Escape starts a fade instead of the pause: one obj_Fade and no curtain in the
// next frame. The press in frame 5 brings the new room in frame 26, again 21 frames later, and
// frame 25 must still show the puzzle.
TEST_F(GameHarness, EscapeInAPuzzleRoomLeavesForTheSelectOnce)
{
    for (const char* puzzle : {"rm_puzzle3", "rm_puzzle19"}) {
        SCOPED_TRACE(puzzle);
        const ScenarioRun r = Run(kBindings + "at 0 room " + puzzle + "\nat 5 key press vk_escape\n"
                                  "at 6 dump counts\nat 25 dump room\nat 26 dump room\n");
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        EXPECT_EQ(CountOf(With(r, "counts").front(), "obj_Fade"), 1);
        EXPECT_EQ(CountOf(With(r, "counts").front(), "obj_blackbox"), 0);
        EXPECT_EQ(RoomAt(r, 25), std::string("\"") + puzzle + "\"");
        EXPECT_EQ(RoomAt(r, 26), "\"rm_puzzleselect\"");
    }
}

// ---- pad in the menu; no growth -----------------------------------------------------------------

TEST_F(GameHarness, ThePadsBackButtonReturnsAGroupAndBack2IgnoresTheMouse)
{
    // The position starts at 3 so that the 0 read later shows the back button resetting it; had it
    // started at 0, that check would prove nothing.
    const std::string pad = kMenu + "at 0 pad plug 0 controller\nat 0 set global.dvc 0\n"
                                                 "at 0 set global.gp_right_button 32770\n"
                                                 "at 0 set con_GamePad.position 3\n";
    const std::string play = ClickAt(25, 864, 112);
    // Mode group: face2 back to the main group.
    const ScenarioRun back = Run(pad + play + "at 30 pad button 0 b down\nat 32 dump vars par_GamePad active\n"
                                              "at 32 get con_GamePad.position\n"
                                              "at 33 pad button 0 b up\nat 35 pad button 0 b down\n"
                                              "at 37 dump vars par_GamePad active\n");
    EXPECT_EQ(back.run.exitCode, 0) << back.run.output;
    const std::vector<std::string> vars = With(back, "vars");
    ASSERT_EQ(vars.size(), 2u);
    for (const std::string& line : vars) {
        EXPECT_EQ(Members(EntryOf(line, "obj_Button_Back"), "active"), std::vector<std::string>{"0"}) << line;
        EXPECT_EQ(Members(EntryOf(line, "obj_Button_Stats"), "active"), std::vector<std::string>{"1"}) << line;
    }
    // Compares the whole line, since Members would cut the array after its first element and keep
    // the bracket.
    EXPECT_EQ(With(back, "get").front(), R"({"frame":32,"get":"con_GamePad.position","values":[0]})");
    // Story group: a mouse click on Back2 does nothing while the pad is in.
    const ScenarioRun mouse = Run(pad + play + ClickAt(40, 864, 112) + ClickAt(45, 880, 240) +
                                  "at 48 dump vars obj_Button_Back2 active\n");
    EXPECT_EQ(mouse.run.exitCode, 0) << mouse.run.output;
    EXPECT_EQ(Members(With(mouse, "vars").front(), "active"), std::vector<std::string>{"1"});
}

TEST_F(GameHarness, EnteringTheMenuAgainAndAgainKeepsNoMaps)
{
    // The menu is entered 30 times, in frames 0, 2 and so on up to 58. The dumps in frames 1 and
    // 59 follow the first and the last entry, so a map left behind on each entry would make them
    // differ.
    std::string scenario = NoClientTraffic();
    for (int k = 0; k < 30; ++k) scenario += "at " + std::to_string(k * 2) + " room rm_Menu\n";
    scenario += "at 1 dump containers\nat 59 dump containers\n";
    const ScenarioRun r = Run(scenario);
    EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
    const std::vector<std::string> containers = With(r, "containers");
    ASSERT_EQ(containers.size(), 2u);
    // Takes only the part from "maps" up to "buffers", leaving out the frame number and the other
    // containers. It relies on the dump printing the two in that order.
    const auto maps = [](const std::string& line) { return line.substr(line.find("\"maps\":"), line.find("\"buffers\"") - line.find("\"maps\":")); };
    EXPECT_EQ(maps(containers[0]), maps(containers[1]));
}

}  // namespace
