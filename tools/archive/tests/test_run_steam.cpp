// The Steam layer in the real program: an archive with a Steam app id brings
// the stand-in client library up during start-up, every frame runs its
// callbacks, and the game's end shuts it down.
#include <dlfcn.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Archive_Rooms.h"
#include "Game_TestSupport.h"
#include "Run/Run_Main.h"
#include "Steam/Steam_Binding.h"

using namespace archive;
using namespace archive_test;
using namespace game_test;

namespace {

class SteamRun : public GameLoadTest {
protected:
    // The environment and the Steam layer's program folder belong to the whole process, so they
    // are put back here even when an ASSERT ends the test early.
    void TearDown() override
    {
        unsetenv("RUNNER_FRAMES");
        Steam_SetProgramFolder(nullptr);
        Steam_ResetForTests();
        GameLoadTest::TearDown();
    }
};

TEST_F(SteamRun, AnArchiveWithAnAppIdRunsTheLibraryEveryFrame)
{
    ScratchFolder folder;
    const std::string game = folder.Write("game.win", Build([](Writer& w) {
        HeaderDesc h;
        h.projectName = "Steamed";
        h.roomOrder = {0};
        h.steamAppId = 4242;
        WriteHeader(w, h);
        WriteOptions(w, OptionsDesc{});
        RoomDesc room;
        room.name = "rm_only";
        WriteRooms(w, {room}, h.version);
    }));
    const std::string program = folder.Path().string();
    const std::string library = program + "/libsteam_api.so";
    ASSERT_EQ(symlink(FAKE_STEAM_LIBRARY, library.c_str()), 0);
    // Opening a file that is already loaded gives the same copy, so the counters read through this
    // handle are the ones the runner's calls change. Holding it also keeps them readable after the
    // game has shut the library down.
    void* fake = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(fake, nullptr);
    auto runs = reinterpret_cast<int (*)()>(dlsym(fake, "fake_steam_runs"));
    auto log = reinterpret_cast<const char* (*)()>(dlsym(fake, "fake_steam_log"));
    reinterpret_cast<void (*)()>(dlsym(fake, "fake_steam_reset"))();
    Steam_SetProgramFolder(program.c_str());

    setenv("RUNNER_FRAMES", "4", 1);
    std::vector<std::string> all = {"runner", "-game", game, "-headless"};
    // These pointers lead into the strings of `all`, which must stay unchanged until Runner_Main
    // returns.
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    int code = -1;
    Captured([&] { code = Runner_Main(static_cast<int>(argv.size()), argv.data()); }, true);
    EXPECT_EQ(code, 0);

    // One callback run per frame: RUNNER_FRAMES=4 gives 4.
    EXPECT_EQ(runs(), 4);
    const std::string calls = log();
    // These searches show that each call was made, not in which order.
    EXPECT_NE(calls.find("InitSafe\n"), std::string::npos);
    EXPECT_NE(calls.find("RegisterCallback(1101,24)\n"), std::string::npos);
    EXPECT_NE(calls.find("Shutdown\n"), std::string::npos);
    EXPECT_FALSE(Steam_IsInitialised());
    // A missing file leaves the text empty, which fails the comparison with 4242.
    std::ifstream file(program + "/steam_appid.txt");
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "4242");
    // Closed last, because `runs` and `log` point into the library.
    dlclose(fake);
}

}  // namespace
