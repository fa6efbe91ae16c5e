// Save data, statistics and the survival run in the game program, driven by
// harness scenarios: the nine save files at first start and across restarts,
// the run's clock, levels and score, and the statistics written when a run
// ends. The files are read and written here in the secure map form of this
// machine (another machine's through other machine-id files).
#include <gtest/gtest.h>
#include <signal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "Harness_TestSupport.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Base64.h"
#include "Support/Support_DSSecure.h"
#include "System/Platform_MachineId.h"

using namespace harness_test;

namespace {

std::string F(int frame) { return std::to_string(frame); }

// A closed loopback port: no server answers.
constexpr const char* kNoServer = "PYREL_BACKEND_URL=http://127.0.0.1:9";

struct GameRun : ScenarioRun {
    // The value of a "get" at that frame, as JSON text ("(none)" when none).
    std::string At(const std::string& what, int frame) const
    {
        const std::regex get(R"re(^\{"frame":)re" + F(frame) + R"re(,"get":")re" + what +
                             R"re(","values?":\[?(.*?)\]?\}$)re");
        std::smatch m;
        for (const std::string& line : lines)
            if (std::regex_match(line, m, get)) return m[1];
        return "(none)";
    }
    double Number(const std::string& what, int frame) const
    {
        const std::string text = At(what, frame);
        return text == "(none)" || text.empty() || text[0] == '"' ? NAN : std::stod(text);
    }
    std::string Dump(const std::string& kind, int frame) const
    {
        const std::string head = "{\"frame\":" + F(frame) + ",\"" + kind + "\":";
        for (const std::string& line : lines)
            if (line.rfind(head, 0) == 0) return line;
        return "";
    }
};

class SaveStatsGame : public GameHarness {
protected:
    std::filesystem::path SaveArea() const { return folder.Path() / "save" / "Pyrel"; }
    std::filesystem::path SaveFile(const std::string& name) const { return SaveArea() / name; }

    // A save file holding the JSON object, in the secure form of this machine.
    void WriteSave(const std::string& name, const std::string& json) const
    {
        std::filesystem::create_directories(SaveArea());
        char* header = DSMap_SecureHeader();
        ASSERT_NE(header, nullptr);
        std::vector<char> body(Base64_EncodedSize(json.size() + 1));
        Base64_Encode(json.c_str(), json.size() + 1, body.data());
        std::ofstream(SaveFile(name), std::ios::binary) << header << body.data();
        MEM_FREE(header);
    }
    // The JSON text of a save file ("" when missing or not this machine's).
    std::string ReadSave(const std::string& name) const
    {
        const std::string text = program_test::ReadAll(SaveFile(name).string());
        if (text.size() < kSecureHeaderLength || !DSMap_CheckSecureHeader(text.c_str())) return "";
        std::vector<uint8_t> out(Base64_DecodedCapacity(text.size()));
        const size_t n = Base64_Decode(text.c_str() + kSecureHeaderLength, out.size(), out.data(), true);
        return std::string(reinterpret_cast<const char*>(out.data()), n > 0 && out[n - 1] == 0 ? n - 1 : n);
    }
    // A key's value as JSON text ("\"32\"", "0.75"), "(none)" when missing.
    std::string Stored(const std::string& name, const std::string& key) const
    {
        const std::string json = ReadSave(name);
        std::smatch m;
        const std::regex value("\"" + key + R"re("\s*:\s*("[^"]*"|[-0-9.eE]+))re");
        return std::regex_search(json, m, value) ? m[1].str() : "(none)";
    }
    double StoredNumber(const std::string& name, const std::string& key) const
    {
        const std::string text = Stored(name, key);
        return text == "(none)" || text[0] == '"' ? NAN : std::stod(text);
    }
    // errorShown: the scenario answers an error dialog the game is meant to raise.
    GameRun Run(const std::string& scenario, const std::string& backend = kNoServer, bool errorShown = false)
    {
        GameRun r;
        static_cast<ScenarioRun&>(r) =
            RunScenario(PYREL_EXE_PATH, {}, folder, scenario, {"ALSOFT_DRIVERS=null", backend});
        EXPECT_EQ(r.run.exitCode, 0) << r.run.output;
        if (!errorShown) {
            EXPECT_EQ(r.run.output.find("ERROR!!!"), std::string::npos) << r.run.output;
        }
        return r;
    }
    GameRun Start() { return Run("at 60 get global.white_button\nat 60 end\n"); }
};

// ---- first start and restarts -------------------------------------------------------------

struct Default {
    std::string file;
    std::string key;
    std::string value;  // JSON text
};

std::vector<Default> AllDefaults()
{
    std::vector<Default> rows = {
        {"controls.dat", "White Button", "\"32\""},  {"controls.dat", "Green Button", "\"97\""},
        {"controls.dat", "Yellow Button", "\"98\""}, {"controls.dat", "Red Button", "\"99\""},
        {"controls.dat", "Up Button", "\"87\""},     {"controls.dat", "Down Button", "\"83\""},
        {"controls.dat", "Left Button", "\"65\""},   {"controls.dat", "Right Button", "\"68\""},
        {"controls.dat", "Laser Button", "\"70\""},  {"controls.dat", "Powerup Button", "\"101\""},
        {"controls.dat", "Music Volume", "1"},       {"controls.dat", "SFX Volume", "0.75"},
        {"metadata.dat", "Version", "\"0.0.9\""},    {"metadata.dat", "Tutorial Completed", "0"},
        {"metadata.dat", "Skip Survival", "0"},      {"metadata.dat", "Skip Puzzles", "0"},
        {"campaign.dat", "Checkpoint", "\"\""},      {"puzzles.dat", "Furthest Level", "0"},
        {"highscores.dat", "All Time", "0"},         {"highscores.dat", "Weekly", "0"},
        {"highscores.dat", "Daily", "0"},            {"highscores.dat", "Initials", "\"AAA\""},
    };
    for (const char* key : {"Total Time Played", "Total Pyrels Created", "Total Combos Created",
                            "Total Super Combos Created", "Total White Pyrels Created", "Total Green Pyrels Created",
                            "Total Yellow Pyrels Created", "Total Red Pyrels Created"})
        rows.push_back({"puzzle_stats.dat", key, "0"});
    for (const char* file : {"survival_stats.dat", "story_stats.dat"})
        for (const char* key :
             {"Total Deaths", "Total Laser Time", "Total Powerups Used", "Total Blue Enemies Killed",
              "Total Cyan Enemies Killed", "Total Red Enemies Killed", "Total Orange Enemies Killed",
              "Total Yellow Enemies Killed", "Total Purple Enemies Killed", "Total Grey Enemies Killed",
              "Total Enemies Killed", "Total Time Played", "Total Pyrels Created", "Total White Pyrels Created",
              "Total Green Pyrels Created", "Total Yellow Pyrels Created", "Total Red Pyrels Created",
              "Total Combos Created", "Total Super Combos Created"})
            rows.push_back({file, key, "0"});
    for (const std::string slot : {"Utility", "Offense", "Defense"}) {
        for (const char* suffix : {"", " ID"}) rows.push_back({"customization.dat", slot + suffix, "\"\""});
        rows.push_back({"customization.dat", slot + " Sprite", "240"});
        for (const char* suffix : {" X", " Y", " Health Mod", " Speed Mod", " Rof Mod"})
            rows.push_back({"customization.dat", slot + suffix, "0"});
    }
    for (const char* key : {"Health Stat", "Speed Stat", "Rof Stat"}) rows.push_back({"customization.dat", key, "0"});
    return rows;
}

TEST_F(SaveStatsGame, FirstStartWritesEveryKeyOfTheNineFilesAndSetsTheGlobals)
{
    const GameRun r = Run("at 60 get global.white_button\nat 60 get global.music_volume\n"
                          "at 60 get global.sfx_volume\nat 60 get global.flox_initialized\n"
                          "at 60 get global.version\nat 60 get global.whiteUnlocked\nat 60 end\n");
    EXPECT_EQ(r.At("global.white_button", 60), "\"32\"");
    EXPECT_EQ(r.Number("global.music_volume", 60), 1);
    EXPECT_EQ(r.Number("global.sfx_volume", 60), 0.75);
    EXPECT_EQ(r.Number("global.flox_initialized", 60), 1);
    EXPECT_EQ(r.At("global.version", 60), "\"0.0.9\"");
    EXPECT_EQ(r.Number("global.whiteUnlocked", 60), 1);
    for (const Default& d : AllDefaults()) {
        const std::string stored = Stored(d.file, d.key);
        if (d.value[0] == '"') EXPECT_EQ(stored, d.value) << d.file << " " << d.key;
        else EXPECT_EQ(StoredNumber(d.file, d.key), std::stod(d.value)) << d.file << " " << d.key << " " << stored;
    }
    EXPECT_NE(r.run.output.find("Flox has been initialized"), std::string::npos) << r.run.output;
}

TEST_F(SaveStatsGame, RestartsKeepTheSameVersionAndWipeAnother)
{
    Start();
    const std::string controls = ReadSave("controls.dat");
    WriteSave("controls.dat", std::regex_replace(controls, std::regex(R"("White Button"\s*:\s*"32")"),
                                                 "\"White Button\":\"75\""));
    GameRun r = Start();
    EXPECT_EQ(r.At("global.white_button", 60), "\"75\"");
    EXPECT_EQ(Stored("controls.dat", "White Button"), "\"75\"");

    WriteSave("metadata.dat", R"({"Version":"0.0.8","Skip Survival":1.0})");
    r = Start();
    EXPECT_EQ(r.At("global.white_button", 60), "\"32\"");
    EXPECT_EQ(Stored("controls.dat", "White Button"), "\"32\"");
    EXPECT_EQ(Stored("metadata.dat", "Version"), "\"0.0.9\"");
    EXPECT_EQ(StoredNumber("metadata.dat", "Skip Survival"), 0);
}

TEST_F(SaveStatsGame, AnotherMachinesMetadataIsSetAsideAndTheOtherFilesStay)
{
    Start();
    WriteSave("controls.dat", std::regex_replace(ReadSave("controls.dat"),
                                                 std::regex(R"("White Button"\s*:\s*"32")"), "\"White Button\":\"75\""));
    // metadata.dat under another machine id.
    const std::string idFile = folder.WriteText("other-machine-id", "0123456789abcdef0123456789abcdef\n");
    const char* paths[] = {idFile.c_str()};
    Platform_SetMachineIdPaths(paths, 1);
    WriteSave("metadata.dat", R"({"Version":"0.0.9","Skip Survival":1.0})");
    Platform_SetMachineIdPaths(nullptr, 0);
    ASSERT_EQ(ReadSave("metadata.dat"), "");

    const GameRun r = Start();
    EXPECT_EQ(r.At("global.white_button", 60), "\"75\"");
    EXPECT_TRUE(std::filesystem::exists(SaveFile("metadata.dat.unreadable")));
    EXPECT_EQ(Stored("metadata.dat", "Version"), "\"0.0.9\"");
    EXPECT_EQ(StoredNumber("metadata.dat", "Skip Survival"), 0);
    EXPECT_NE(r.run.output.find("metadata.dat.unreadable"), std::string::npos) << r.run.output;
}

// ---- the run --------------------------------------------------------------------------------

TEST_F(SaveStatsGame, TheRunsClockLevelsAndScoreFollowTheSpawner)
{
    // Steps of the run: frame 5 + n is the n-th step in rm_Survival.
    const int base = 5;
    std::multimap<int, std::string> at;  // the scenario wants its lines in frame order
    auto line = [&](int step, const std::string& what) { at.emplace(base + step, what); };
    for (int step : {30, 31, 90, 150}) line(step, "get obj_SpawnController.Timer");
    for (int step = 1; step <= 3; ++step) line(step, "get obj_Scoreboard.playerScore");
    line(1, "dump counts");
    for (int step : {100, 101}) line(step, "get obj_Scoreboard.playerScore"), line(step, "get obj_SpawnController.Timer");
    line(2, "get obj_SpawnController.level");
    // gameTime set one step before the Timer of the row's bound.
    const int bounds[][2] = {{3599, 60}, {3659, 61}, {7199, 120}, {7259, 121}, {10799, 180}};
    for (int i = 0; i < 5; ++i) {
        line(200 + 2 * i, "set obj_SpawnController.gameTime " + F(bounds[i][0]));
        line(201 + 2 * i, "get obj_SpawnController.level");
        line(201 + 2 * i, "get obj_SpawnController.Timer");
    }
    line(211, "set obj_Scoreboard.playerScore 1234");
    line(212, "dump draws");
    line(213, "end");
    std::string s = "at 5 room rm_Survival\n" + DefaultBindings(5);
    for (const auto& [frame, what] : at) s += "at " + F(frame) + " " + what + "\n";
    const GameRun r = Run(s);
    EXPECT_EQ(r.Number("obj_SpawnController.Timer", base + 30), 0);
    EXPECT_EQ(r.Number("obj_SpawnController.Timer", base + 31), 1);
    EXPECT_EQ(r.Number("obj_SpawnController.Timer", base + 90), 2);
    EXPECT_EQ(r.Number("obj_SpawnController.Timer", base + 150), 2);
    EXPECT_EQ(r.Number("obj_SpawnController.level", base + 2), 1);
    const int levels[] = {1, 2, 2, 3, 3};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r.Number("obj_SpawnController.Timer", base + 201 + 2 * i), bounds[i][1]);
        EXPECT_EQ(r.Number("obj_SpawnController.level", base + 201 + 2 * i), levels[i]) << bounds[i][1];
    }
    EXPECT_EQ(r.Number("obj_Scoreboard.playerScore", base + 1), 0);
    EXPECT_NE(r.Dump("counts", base + 1).find("obj_enemy"), std::string::npos) << r.Dump("counts", base + 1);
    // The score grows by 2 x Timer: 0 while Timer is 0.
    EXPECT_EQ(r.Number("obj_Scoreboard.playerScore", base + 3), 0);
    const std::string draws = r.Dump("draws", base + 212);
    EXPECT_EQ(r.Number("obj_Scoreboard.playerScore", base + 101) - r.Number("obj_Scoreboard.playerScore", base + 100),
              2 * r.Number("obj_SpawnController.Timer", base + 101));
    // 1234 plus the steps at Timer 180, drawn black at y 28, then white at y 30.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(draws, m, std::regex(R"re(\{"text":"(\d+)","font":"fnt_ui","x":900,"y":28,[^}]*"colour":0,[^}]*\},)re"
                                                       R"re(\{"text":"\1","font":"fnt_ui","x":900,"y":30,[^}]*"colour":16777215,)re")))
        << draws;
    EXPECT_EQ((std::stoi(m[1]) - 1234) % 360, 0) << m[1];
}

// ---- end of run, name entry and the board -------------------------------------------------

// pyrel-backend on a free loopback port with a database of its own; stopped
// when the test ends.
class Backend {
public:
    Backend()
    {
        m_server = program_test::Spawn(PYREL_BACKEND_EXE,
                                       {"--listen", "127.0.0.1:0", "--db", m_folder.File("scores.sqlite"), "--game",
                                        "PyrelLocalGame01:PyrelLocalKey001"},
                                       m_folder);
        std::smatch address;
        program_test::WaitUntil([&] {
            const std::string out = program_test::ReadAll(m_server.outFile);
            if (!std::regex_search(out, address, std::regex(R"(listening on ([0-9.]+:[0-9]+))"))) return false;
            m_url = "http://" + address[1].str();
            return true;
        }, std::chrono::milliseconds(25));
    }
    ~Backend()
    {
        kill(m_server.pid, SIGTERM);
        program_test::Finish(m_server);
    }
    std::string Env() const { return "PYREL_BACKEND_URL=" + m_url; }
    bool Up() const { return !m_url.empty(); }

private:
    program_test::ScratchFolder m_folder;
    program_test::Started m_server;
    std::string m_url;
};

// A survival run from frame 5 whose ship is lost at frame 200; the name
// entry's panel has settled and everything faded in by kTyping.
constexpr int kLost = 200;
constexpr int kTyping = 370;

std::string LostRun()
{
    return "at 5 room rm_Survival\n" + DefaultBindings(5) + "at " + F(kLost) + " set obj_Healthbar.hp 0\n";
}

// The text entries of a draws dump: "text@x,y".
std::vector<std::string> Texts(const std::string& draws)
{
    std::vector<std::string> found;
    const std::regex entry(R"re(\{"text":"([^"]*)","font":"[^"]*","x":([-0-9.e]+),"y":([-0-9.e]+))re");
    for (std::sregex_iterator it(draws.begin(), draws.end(), entry), end; it != end; ++it) {
        char place[64];
        snprintf(place, sizeof place, "@%.1f,%.0f", std::stod((*it)[2]), std::stod((*it)[3]));
        found.push_back((*it)[1].str() + place);
    }
    return found;
}

bool Has(const std::vector<std::string>& texts, const std::string& text)
{
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST_F(SaveStatsGame, ALostRunWritesItsStatsTakesInitialsAndListsTheScoreOnTheBoard)
{
    const Backend server;
    ASSERT_TRUE(server.Up());
    const int t = kTyping;
    const std::string typing = "at " + F(t) + " key press a\nat " + F(t + 2) + " key press b\nat " + F(t + 4) +
                               " key press 1\nat " + F(t + 6) + " key hold vk_shift\nat " + F(t + 6) +
                               " text \"!\"\nat " + F(t + 7) + " key release vk_shift\nat " + F(t + 8) +
                               " key press x\nat " + F(t + 10) + " get obj_highscore_textbox.txt\nat " + F(t + 10) +
                               " get obj_Scoreboard.playerScore\nat " + F(t + 10) + " dump draws\nat " + F(t + 12) +
                               " key press vk_enter\nat " + F(t + 14) + " dump room\n";
    const int board = t + 170;
    const GameRun r = Run(LostRun() + typing + "at " + F(board) + " dump draws\nat " + F(board) +
                              " call screen_save args \"board.png\"\nat " + F(board + 1) +
                              " key press vk_enter\nat " + F(board + 3) + " dump room\nat " + F(board + 3) + " end\n",
                          server.Env());
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t + 10), "\"AB1\"");
    const std::string scores = r.At("obj_Scoreboard.playerScore", t + 10);
    const std::string score = scores.substr(0, scores.find(','));
    ASSERT_FALSE(score.empty());

    // The panel: every count 0, the run time of the written "Time Played".
    // The retry's first steps are a run of their own, written as the game
    // ends: the lost run is the total less them.
    const double retry = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_LE(retry, 5);
    const double played = StoredNumber("survival_stats.dat", "Total Time Played") - retry;
    EXPECT_GT(played, kLost - 10);
    EXPECT_EQ(StoredNumber("survival_stats.dat", "Enemies Killed"), 0);
    const std::vector<std::string> entry = Texts(r.Dump("draws", t + 10));
    EXPECT_TRUE(Has(entry, "AB1@480.0,432")) << r.Dump("draws", t + 10);
    EXPECT_TRUE(Has(entry, score + "@480.0,48"));
    EXPECT_TRUE(Has(entry, "00:00.0" + std::to_string(static_cast<int>(std::round(played / 60))) + "@244.0,340"));

    EXPECT_NE(r.Dump("room", t + 14).find("rm_Leaderboard_AllTime"), std::string::npos);
    EXPECT_EQ(Stored("highscores.dat", "Initials"), "\"AB1\"");
    // A guest has no "Leaderboard_Name": rank and score only.
    const std::vector<std::string> listed = Texts(r.Dump("draws", board));
    EXPECT_TRUE(Has(listed, "1.@87.5,127")) << r.Dump("draws", board);
    EXPECT_TRUE(Has(listed, score + "@304.0,127")) << r.Dump("draws", board);
    EXPECT_FALSE(Has(listed, "AB1@146.9,127"));
    EXPECT_NE(r.Dump("room", board + 3).find("rm_Survival"), std::string::npos);
}

TEST_F(SaveStatsGame, TypedTextBeyondThreeCharactersIsRefusedAndAnyCharacterIsTaken)
{
    const int t = kTyping;
    const GameRun r = Run(LostRun() + "at " + F(t) + " key press a\nat " + F(t + 2) + " text \"!\"\nat " + F(t + 4) +
                          " key press b\nat " + F(t + 6) + " get obj_highscore_textbox.txt\nat " + F(t + 6) + " end\n");
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t + 6), "\"A!B\"");
}

// Every Space that fired a pyrel during the run typed a blank into
// keyboard_string: the name entry starts without them, so the initials typed
// there are taken (with them the box refused every letter and posted "AAA").
TEST_F(SaveStatsGame, TheNameEntryTakesOnlyWhatIsTypedThere)
{
    std::string fired;
    for (int f = 20; f < 60; f += 4) fired += "at " + F(f) + " key press vk_space\n";
    const int t = kTyping;
    // Drawn only in the frame the draws are read of.
    const GameRun r = Run("at 0 call draw_enable_drawevent args 0\nat " + F(t + 3) +
                          " call draw_enable_drawevent args 1\n" + LostRun() + fired + "at " + F(kLost) +
                          " get global.keyboard_string\nat " + F(t) +
                          " key press c\nat " + F(t + 2) + " key press d\nat " + F(t + 4) +
                          " get obj_highscore_textbox.txt\nat " + F(t + 4) + " dump draws\nat " + F(t + 4) + " end\n");
    EXPECT_EQ(r.At("global.keyboard_string", kLost), "\"" + std::string(10, ' ') + "\"");
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t + 4), "\"CD\"");
    EXPECT_TRUE(Has(Texts(r.Dump("draws", t + 4)), "CD@480.0,432")) << r.Dump("draws", t + 4);
}

// What a player types while the ship dies and the name entry slides and
// fades in (Space still hammered, a movement key held with the keyboard's
// auto-repeat, keypad digits with Num Lock on, the last two inside the
// fade) never reaches the box: it takes what is typed once it takes keys,
// and those initials are stored and posted. Before, the box refused every
// key from the fourth character on and posted the stored "AAA".
TEST_F(SaveStatsGame, TheInitialsBoxTakesOnlyWhatIsTypedOnceItTakesKeys)
{
    std::string between;
    for (int f = kLost + 15; f <= kLost + 115; f += 20) between += "at " + F(f) + " key press vk_space\n";
    between += "at 250 key hold d\nfrom 251 to 300 text \"d\"\nat 300 key release d\n";
    for (const int f : {320, 340, 350}) between += "at " + F(f) + " key press vk_numpad1\nat " + F(f) + " text \"1\"\n";
    const int t = kTyping;
    const GameRun r = Run(LostRun() + between + "at " + F(t) + " key press c\nat " + F(t + 2) + " key press d\nat " +
                          F(t + 4) + " key press e\nat " + F(t + 6) + " get obj_highscore_textbox.txt\nat " + F(t + 8) +
                          " key press vk_enter\nat " + F(t + 10) + " dump room\nat " + F(t + 10) + " end\n");
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t + 6), "\"CDE\"");
    EXPECT_NE(r.Dump("room", t + 10).find("rm_Leaderboard_AllTime"), std::string::npos);
    EXPECT_EQ(Stored("highscores.dat", "Initials"), "\"CDE\"");
    // No server answers: the post waits in the client's queue with the name.
    const std::string state = ReadSave("Flox.PyrelLocalGame01.data");
    EXPECT_NE(state.find(R"(\"playerName\": \"CDE\")"), std::string::npos) << state;
}

TEST_F(SaveStatsGame, WithoutAServerTheBoardDrawsTheErrorLineAndThePostWaitsForTheNextStart)
{
    const int t = kTyping;
    const GameRun r = Run(LostRun() + "at " + F(t) + " key press vk_enter\nat " + F(t + 200) + " dump draws\nat " +
                          F(t + 200) + " dump dialogs\nat " + F(t + 200) + " end\n");
    const std::string draws = r.Dump("draws", t + 200);
    EXPECT_TRUE(std::regex_search(draws, std::regex(R"re(\{"text":"[^"]+","font":"fnt_hints","x":496,"y":112,[^}]*"colour":255)re")))
        << draws;
    EXPECT_EQ(r.Dump("dialogs", t + 200).find("\"text\""), std::string::npos) << r.Dump("dialogs", t + 200);

    const Backend server;
    ASSERT_TRUE(server.Up());
    const GameRun later = Run("at 30 room rm_Leaderboard_AllTime\nat 230 dump draws\nat 230 end\n", server.Env());
    const std::vector<std::string> listed = Texts(later.Dump("draws", 230));
    EXPECT_TRUE(Has(listed, "1.@87.5,127")) << later.Dump("draws", 230);
}

TEST_F(SaveStatsGame, ARefusedSecondSetUpShowsTheSorryPopUpAndPostsNothing)
{
    const int t = kTyping;
    // The client's refusal of a second set-up is its error dialog, answered.
    const GameRun r = Run(LostRun() + "at " + F(t) + " set global.flox_initialized 0\nat " + F(t) +
                              " error ignore\nat " + F(t + 1) + " key press vk_enter\nat " + F(t + 4) +
                              " dump room\nat " + F(t + 4) + " dump counts\nat " + F(t + 4) + " end\n",
                          kNoServer, true);
    EXPECT_NE(r.Dump("room", t + 4).find("rm_NameEnter"), std::string::npos);
    EXPECT_NE(r.run.output.find("Flox is already initialized!"), std::string::npos) << r.run.output;
    EXPECT_NE(r.Dump("counts", t + 4).find("obj_PopUpMessage"), std::string::npos) << r.Dump("counts", t + 4);
    EXPECT_EQ(Stored("highscores.dat", "Initials"), "\"AAA\"");
}

// The run-time text's parts are each rounded: 9300 steps (2 min 35 s) read
// "00:03.35", 3599 steps "00:01.60".
TEST_F(SaveStatsGame, TheRunTimeTextRoundsEachPart)
{
    for (const auto& [steps, text] : {std::pair{9300, "00:03.35"}, std::pair{3599, "00:01.60"}, std::pair{0, "00:00.00"}}) {
        SCOPED_TRACE(text);
        WriteSave("survival_stats.dat", R"({"Time Played":)" + std::to_string(steps) + R"(.0,"Enemies Killed":4.0})");
        WriteSave("metadata.dat", R"({"Version":"0.0.9"})");
        const GameRun r = Run("at 5 room rm_NameEnter\nat 200 dump draws\nat 200 end\n");
        const std::vector<std::string> texts = Texts(r.Dump("draws", 200));
        EXPECT_TRUE(Has(texts, std::string(text) + "@244.0,340")) << r.Dump("draws", 200);
        EXPECT_TRUE(Has(texts, "4@476.0,270"));
    }
}

TEST_F(SaveStatsGame, AnEmptyBoxPostsAnEmptyName)
{
    const Backend server;
    ASSERT_TRUE(server.Up());
    const int t = kTyping;
    const GameRun r = Run(LostRun() + "at " + F(t) + " mouse move 480 432\nat " + F(t + 1) + " mouse press left\nat " +
                              F(t + 3) + " get obj_highscore_textbox.txt\nat " + F(t + 4) + " key press vk_enter\nat " +
                              F(t + 170) + " dump draws\nat " + F(t + 170) + " end\n",
                          server.Env());
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t + 3), "\"\"");
    EXPECT_EQ(Stored("highscores.dat", "Initials"), "\"\"");
    EXPECT_TRUE(Has(Texts(r.Dump("draws", t + 170)), "1.@87.5,127")) << r.Dump("draws", t + 170);
}

// ---- the career screen, the entry screen and the banner ---------------------------------------

TEST_F(SaveStatsGame, TheCareerScreenSumsTheThreeModesFiles)
{
    WriteSave("survival_stats.dat", R"({"Total Enemies Killed":7.0,"Total Time Played":5401.0,)"
                                    R"("Total Pyrels Created":20.0,"Total Combos Created":3.0,"Total Super Combos Created":1.0})");
    WriteSave("story_stats.dat", R"({"Total Enemies Killed":2.0,"Total Time Played":1799.0,)"
                                 R"("Total Pyrels Created":5.0,"Total Combos Created":1.0,"Total Super Combos Created":0.0})");
    WriteSave("puzzle_stats.dat", R"({"Total Time Played":3600.0,"Total Pyrels Created":4.0,)"
                                  R"("Total Combos Created":2.0,"Total Super Combos Created":1.0})");
    WriteSave("metadata.dat", R"({"Version":"0.0.9"})");
    const GameRun r = Run("at 5 room rm_Stats\nat 200 dump draws\nat 200 end\n");
    const std::vector<std::string> texts = Texts(r.Dump("draws", 200));
    const char* const expected[] = {"3@125.0,140", "0@125.0,220", "2@125.0,310", "1@125.0,390",
                                    "9@460.0,140", "29@460.0,220", "6@460.0,310", "2@460.0,390",
                                    "0@775.0,140", "0@775.0,220", "0@775.0,310"};
    for (const char* text : expected) EXPECT_TRUE(Has(texts, text)) << text << "\n" << r.Dump("draws", 200);
}

TEST_F(SaveStatsGame, ThePreSurvivalScreenWaitsForThePanelWritesSkipSurvivalAndLeadsToTheRun)
{
    // The box at (21, 396), 24 x 24; the go button at (832, 432).
    const GameRun r = Run("at 5 room rm_Pre_Survival\n"
                          "at 7 mouse move 30 405\nat 8 mouse press left\n"
                          "at 104 dump draws\n"
                          "at 200 mouse move 30 405\nat 201 mouse press left\nat 203 get obj_skip_pre_survival.selected\n"
                          "at 205 mouse press left\nat 207 get obj_skip_pre_survival.selected\n"
                          "at 209 mouse press left\nat 211 get obj_skip_pre_survival.selected\n"
                          "at 215 mouse move 832 432\nat 217 mouse press left\nat 300 dump room\nat 300 end\n");
    // No click took during the slide; three later clicks leave it ticked.
    EXPECT_EQ(r.Number("obj_skip_pre_survival.selected", 203), 1);
    EXPECT_EQ(r.Number("obj_skip_pre_survival.selected", 207), 0);
    EXPECT_EQ(r.Number("obj_skip_pre_survival.selected", 211), 1);
    EXPECT_EQ(StoredNumber("metadata.dat", "Skip Survival"), 1);
    EXPECT_NE(r.Dump("room", 300).find("rm_Survival"), std::string::npos) << r.Dump("room", 300);
    // The backdrop after 100 steps, back to front.
    const std::string draws = r.Dump("draws", 104);
    std::vector<std::pair<std::string, double>> layers;
    const std::regex entry(R"re(\{"sprite":"(bg_[A-Za-z0-9_]+)","frame":\d+,"x":([-0-9.e]+))re");
    for (std::sregex_iterator it(draws.begin(), draws.end(), entry), end; it != end; ++it)
        layers.push_back({(*it)[1], std::stod((*it)[2])});
    const std::pair<const char*, double> expected[] = {{"bg_Circuit_M1", -30}, {"bg_blank", -150},
                                                       {"bg_Circuit_M2", -300}, {"bg_Circuit_M3", -450},
                                                       {"bg_blank", -600},     {"bg_Circuit_M4", -750},
                                                       {"bg_blank", -900}};
    ASSERT_EQ(layers.size(), 7u) << draws;
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(layers[i].first, expected[i].first) << i;
        EXPECT_NEAR(layers[i].second, expected[i].second, 0.01) << i;
    }
}

TEST_F(SaveStatsGame, TheHighlightPlaysOnceAfterThePanelSettles)
{
    std::string s = "at 5 room rm_puzzleselect\n";
    for (int f = 6; f <= 200; ++f)
        s += "at " + F(f) + " get obj_Highlight.subImage\nat " + F(f) + " get obj_Highlight.alpha\nat " + F(f) +
             " get obj_Highlight.animationCompleted\n";
    const GameRun r = Run(s + "at 200 end\n");
    int settled = -1;
    for (int f = 6; f <= 200 && settled < 0; ++f)
        if (r.Number("obj_Highlight.alpha", f) > 0) settled = f - 1;  // the step that raised it
    ASSERT_GE(settled, 0);
    // Read at the start of a frame: what the steps so far made.
    EXPECT_LT(r.Number("obj_Highlight.subImage", settled + 37), 15);
    EXPECT_EQ(std::floor(r.Number("obj_Highlight.subImage", settled + 38)), 15);
    EXPECT_EQ(r.Number("obj_Highlight.animationCompleted", settled + 39), 0);
    EXPECT_EQ(r.Number("obj_Highlight.animationCompleted", settled + 40), 1);
    EXPECT_EQ(std::floor(r.Number("obj_Highlight.subImage", settled + 60)), 15);
}

TEST_F(SaveStatsGame, ARunQuitWithoutTheNameEntryIsWrittenAndNotMergedIntoTheNext)
{
    Run("at 5 room rm_Survival\n" + DefaultBindings(5) + "at 65 room rm_Menu\nat 70 end\n");
    const double first = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_NEAR(first, 60, 2);
    Run(LostRun() + "at " + F(kTyping) + " end\n");
    const double second = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_GT(second, kLost - 10);
    EXPECT_LT(second, kLost + 40);  // the fade to the name entry still counts
    EXPECT_EQ(StoredNumber("survival_stats.dat", "Total Time Played"), first + second);
}

// Closing the game during a run (the scenario's end, as the window's close
// or a signal: Room End and Game End run, no Destroy) writes the run; paused
// steps are not played time, and a pause at the close loses nothing.
TEST_F(SaveStatsGame, ClosingTheGameDuringARunWritesTheRun)
{
    Run("at 5 room rm_Survival\n" + DefaultBindings(5) + "at 305 end\n");
    const double first = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_NEAR(first, 300, 3);
    EXPECT_EQ(StoredNumber("survival_stats.dat", "Total Time Played"), first);

    Run("at 5 room rm_Survival\n" + DefaultBindings(5) + "at 105 key press vk_escape\nat 305 end\n");
    const double second = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_NEAR(second, 100, 3);
    EXPECT_EQ(StoredNumber("survival_stats.dat", "Total Time Played"), first + second);

    // SIGTERM, as a desktop ends the game.
    const std::string dumps = folder.File("signal.jsonl");
    const std::string scenario = folder.WriteText(
        "signal.txt", "at 5 room rm_Survival\n" + DefaultBindings(5) + "at 205 dump room\nat 1000000 end\n");
    program_test::Started run =
        program_test::Spawn(PYREL_EXE_PATH, {}, folder, "",
                            {"RUNNER_SCENARIO=" + scenario, "RUNNER_SCENARIO_OUTPUT=" + dumps,
                             "ALSOFT_DRIVERS=null", kNoServer});
    ASSERT_TRUE(program_test::WaitForText(dumps, "\"frame\":205"));
    kill(run.pid, SIGTERM);
    const program_test::ProgramRun ended = program_test::Finish(run);
    EXPECT_EQ(ended.exitCode, 0) << ended.output;
    const double third = StoredNumber("survival_stats.dat", "Time Played");
    EXPECT_GE(third, 200);
    EXPECT_EQ(StoredNumber("survival_stats.dat", "Total Time Played"), first + second + third);
}

// "Initials" is a text key: a number there (an edited file) falls back to
// the key's first value at start-up, and the name entry takes it as text.
TEST_F(SaveStatsGame, InitialsThatAreNoTextFallBackToTheirDefault)
{
    Start();
    WriteSave("highscores.dat", R"({ "All Time": 0.000000, "Weekly": 0.000000, "Daily": 0.000000, "Initials": 12.000000 })");
    const int t = kTyping;
    const GameRun r = Run(LostRun() + "at " + F(t) + " get obj_highscore_textbox.txt\nat " + F(t + 2) +
                          " key press vk_enter\nat " + F(t + 4) + " dump room\nat " + F(t + 4) + " end\n");
    EXPECT_EQ(r.At("obj_highscore_textbox.txt", t), "\"AAA\"");
    EXPECT_NE(r.Dump("room", t + 4).find("rm_Leaderboard_AllTime"), std::string::npos) << r.run.output;
    EXPECT_EQ(Stored("highscores.dat", "Initials"), "\"AAA\"");
}

}  // namespace
