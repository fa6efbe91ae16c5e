/*
 * Drives the runner's Steam built-ins against a scriptable shared library that is linked into a
 * temporary program folder as libsteam_api.so. A typical test installs the library, sets what
 * interface slots answer, brings Steam up, calls built-ins by name, and checks their results, the
 * console text and the library's call log. Asynchronous work takes three moves: the library
 * completes a call or posts a callback, Step lets the runner handle it, and Posted collects the
 * finished event maps. The built-in table, the async list, the data structure pools and Steam's
 * own state are global to the process, so the fixture clears them before and after each test.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer/Buffer_Table.h"
#include "Code/Code_Function.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_Steam.h"
#include "IO/IO_Async.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"
#include "Steam/Steam_Binding.h"
#include "Steam/Steam_Callbacks.h"
#include "Steam/Steam_Leaderboards.h"
#include "Steam/Steam_UserStats.h"
#include "runner/Function/library_calls.h"
#include "runner/IO/async_game.h"
#include "runner/Extension/extension_folder.h"
#include "runner/console_capture.h"

namespace {

namespace fs = std::filesystem;

// The control API of the stand-in library.
struct Fake {
    // Forgets scripted answers; Install runs it before setting the baseline answers, so a test
    // must script its own after Install.
    void (*reset)();
    // Sets a standing answer for a slot, named by interface and number: answer("friends", 37, 1)
    // holds for all later calls of that slot.
    void (*answer)(const char*, int, long long);
    // Queues an answer for a single call. Answers queued for the same slot are used up in order,
    // and afterwards the standing answer applies again.
    void (*answerNext)(const char*, int, long long);
    void (*text)(const char*, int, const char*);
    void (*out)(const char*, int, double);
    // The recorded calls, one line each, written as interface.slot(arguments), for example
    // friends.28("Achievements").
    const char* (*log)();
    void (*clearLog)();
    // Takes a callback id, its data and the data's size. The runner sees the callback at the next
    // Step.
    void (*post)(int, const void*, int);
    // Finishes an asynchronous call: its handle, the result data, the data's size, and a last flag
    // that is 1 for an IO failure.
    void (*complete)(uint64_t, const void*, int, int);
    // Handle of the newest asynchronous call. Read it before the next call is issued if an older
    // one is to be completed later.
    uint64_t (*lastCall)();
    void (*initSafe)(int);
    // Makes one accessor of the client interface return null, chosen by its slot number.
    void (*nullAccessor)(int);
    void (*warn)(const char*);
};

// Gives each test a fresh program folder and cleared global state. Tests that need the library
// call Install first and Start second, because Start brings Steam up at once and looks for the
// library then.
class SteamTest : public ::testing::Test {
protected:
    // Clears the globals as well as TearDown does, since whatever ran earlier in the same process
    // may have left built-ins, async records or maps behind.
    void SetUp() override
    {
        Builtin_FreeAll();
        Async_Shutdown();
        DS_FreeAllPools();
        Async_Init();
        Steam_ResetForTests();
        // A writable array, not a literal pointer, because mkdtemp replaces the X characters in
        // place.
        char pattern[] = "/tmp/steam_test_XXXXXX";
        folder = mkdtemp(pattern);
        Steam_SetProgramFolder(folder.c_str());
    }
    // Resets Steam before the fixture's library handle is closed, so the library's code stays
    // mapped while runner state may still point into it.
    void TearDown() override
    {
        Steam_ResetForTests();
        // Takes back the app id that Start forced, so it doesn't reach the next test.
        Steam_SetAppIdForTests(false, 0);
        Steam_SetProgramFolder(nullptr);
        Async_Shutdown();
        DS_FreeAllPools();
        Builtin_FreeAll();
        // Stays null in tests that run without Install.
        if (library) dlclose(library);
        // The library in this folder is a symbolic link; remove_all deletes the link and leaves
        // its target alone.
        fs::remove_all(folder);
    }

    // Puts the library beside the "program" and opens it for its controls.
    void Install(const char* path = FAKE_STEAM_LIBRARY)
    {
        const std::string target = folder + "/libsteam_api.so";
        ASSERT_EQ(symlink(path, target.c_str()), 0);
        // Opening a file that is already loaded yields the same loaded object. The controls
        // fetched here therefore act on the very copy the runner loads from the program folder.
        library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr);
        auto get = [&](const char* name) { return dlsym(library, name); };
        fake.reset = reinterpret_cast<void (*)()>(get("fake_steam_reset"));
        fake.answer = reinterpret_cast<void (*)(const char*, int, long long)>(get("fake_steam_answer"));
        fake.answerNext = reinterpret_cast<void (*)(const char*, int, long long)>(get("fake_steam_answer_next"));
        fake.text = reinterpret_cast<void (*)(const char*, int, const char*)>(get("fake_steam_text"));
        fake.out = reinterpret_cast<void (*)(const char*, int, double)>(get("fake_steam_out"));
        fake.log = reinterpret_cast<const char* (*)()>(get("fake_steam_log"));
        fake.clearLog = reinterpret_cast<void (*)()>(get("fake_steam_clear_log"));
        fake.post = reinterpret_cast<void (*)(int, const void*, int)>(get("fake_steam_post_callback"));
        fake.complete = reinterpret_cast<void (*)(uint64_t, const void*, int, int)>(get("fake_steam_complete"));
        fake.lastCall = reinterpret_cast<uint64_t (*)()>(get("fake_steam_last_call"));
        fake.initSafe = reinterpret_cast<void (*)(int)>(get("fake_steam_set_init_safe"));
        fake.nullAccessor = reinterpret_cast<void (*)(int)>(get("fake_steam_null_accessor"));
        fake.warn = reinterpret_cast<void (*)(const char*)>(get("fake_steam_warn"));
        ASSERT_TRUE(fake.reset && fake.warn);
        fake.reset();
        // The running game's app id for the tests. It returns as 4242u in logged workshop calls,
        // and statistics count only when they arrive for this id.
        fake.answer("utils", 9, 4242);
        fake.answer("user", 1, 1);
        // The user's 64-bit id. Its low 32 bits are 0x42, which is the 66u that user queries pass
        // as the account.
        fake.answer("user", 2, 0x0110000100000042LL);
    }

    // The registration with its bring-up; what it printed.
    std::string Start(int32_t appId)
    {
        // Must precede the registration, which acts on the id at once. Zero keeps Steam off, a
        // positive id also writes steam_appid.txt, and a negative one is used without its sign and
        // writes no file.
        Steam_SetAppIdForTests(true, appId);
        ConsoleCapture capture;
        InitSteamFunctions();
        return capture.Text();
    }

    // Copies the text into a string, so a result stays valid after clearLog.
    std::string Log() { return fake.log(); }

    // Steam_Process with what it printed.
    std::string Step()
    {
        ConsoleCapture capture;
        Steam_Process();
        return capture.Text();
    }

    // The posted Steam maps, oldest first, taken off the request list.
    std::vector<SeenMap> Posted()
    {
        // Works in two passes: it gathers the record pointers under the lock, then handles them
        // outside it. Handling removes records from the list, which would break a walk still going
        // through their next pointers.
        std::vector<SeenMap> maps;
        std::vector<HTTP_REQ_CONTEXT*> records;
        {
            DSLockGuard lock;
            for (HTTP_REQ_CONTEXT* r = Async_ListHead(); r; r = r->next) records.push_back(r);
        }
        for (HTTP_REQ_CONTEXT* r : records) {
            // Unfinished records stay listed, so a later call can still pick them up.
            if (r->state.load() != ASYNC_STATE_FINISHED) continue;
            int32_t index = -1;
            // Two kinds of record occur. A posted event already has its map and only its index is
            // read; any other record builds its map now, in its process function. Whatever that
            // function looks up is therefore looked up here, not in the Step that finished the
            // record.
            if (r->process == Async_EventProcess) {
                index = static_cast<ASYNC_EVENT_DATA*>(r->userData)->mapIndex;
            } else {
                EXPECT_EQ(r->process(r, r->userData, &index), kSteamEventSubtype);
            }
            // Has to copy the contents now, because the clean-up just below destroys the map.
            maps.push_back(ReadMap(index));
            // What the stage does after the event: the posted map and its
            // data go with the clean-up, a record's own map is destroyed.
            if (r->cleanup) r->cleanup(r);
            else DSMap_Destroy(index);
            // Comes last, as the record is still used above. Removal also means that a second call
            // returns only newer events.
            HTTP_RemoveRequest(r);
        }
        return maps;
    }

    // Delivers the statistics callback and runs the step that handles it. The defaults are the
    // running game and result 1, Steam's code for success.
    void StatsArrive(uint64_t gameId = 4242, int32_t result = 1)
    {
        SteamUserStatsReceived d{gameId, result, 1};
        fake.post(kSteamIdUserStatsReceived, &d, sizeof d);
        Step();
    }

    // The program folder of this test: the library link and steam_appid.txt live here.
    std::string folder;
    // The fixture's own reference to the library, separate from the one the runner takes; null
    // until Install.
    void* library = nullptr;
    // Value-initialised, so the controls are null pointers until Install has run.
    Fake fake = {};
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::string& text, const std::string& part)
{
    int n = 0;
    // Searches on from one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// ---- off ---------------------------------------------------------------------------------

TEST_F(SteamTest, AppIdZeroLoadsWritesAndPrintsNothingAndEveryBuiltinAnswersOff)
{
    EXPECT_EQ(Start(0), "");
    EXPECT_FALSE(fs::exists(folder + "/steam_appid.txt"));
    EXPECT_FALSE(Steam_IsInitialised());

    // One expected built-in: its name, its declared argument count and a letter for what it
    // answers while Steam is off.
    struct Row {
        const char* name;
        int argc;
        char off;  // r: -1, i: 64-bit -1, s: "", z: 0, n: untouched
    };
    // The order matters: row i is compared with the built-in registered at index i. A new built-in
    // needs its row at the same position.
    const std::vector<Row> rows = {
        {"steam_initialised", 0, 'z'}, {"steam_get_app_id", 0, 'r'}, {"steam_get_user_account_id", 0, 'r'},
        {"steam_get_user_steam_id", 0, 'i'}, {"steam_is_user_logged_on", 0, 'r'}, {"steam_get_persona_name", 0, 's'},
        {"steam_get_user_persona_name", 1, 'z'}, {"steam_current_game_language", 1, 's'},
        {"steam_available_languages", 1, 's'}, {"steam_activate_overlay", 1, 'r'},
        {"steam_activate_overlay_browser", 1, 'z'}, {"steam_activate_overlay_store", 1, 'z'},
        {"steam_activate_overlay_user", 2, 'z'}, {"steam_is_overlay_enabled", 0, 'r'},
        {"steam_is_overlay_activated", 0, 'r'}, {"steam_stats_ready", 0, 'r'}, {"steam_set_achievement", 1, 'r'},
        {"steam_get_achievement", 1, 'r'}, {"steam_clear_achievement", 1, 'r'}, {"steam_set_stat_int", 2, 'r'},
        {"steam_set_stat_float", 2, 'r'}, {"steam_set_stat_avg_rate", 3, 'r'}, {"steam_get_stat_int", 1, 'r'},
        {"steam_get_stat_float", 1, 'r'}, {"steam_get_stat_avg_rate", 1, 'r'}, {"steam_reset_all_stats", 0, 'n'},
        {"steam_reset_all_stats_achievements", 0, 'n'}, {"steam_create_leaderboard", 3, 'r'},
        {"steam_download_scores", 3, 'r'}, {"steam_download_scores_around_user", 3, 'r'},
        {"steam_download_friends_scores", 1, 'r'}, {"steam_upload_score", 2, 'r'},
        {"steam_upload_score_buffer", 3, 'r'}, {"steam_upload_score_ext", 3, 'r'},
        {"steam_upload_score_buffer_ext", 4, 'r'}, {"steam_is_cloud_enabled_for_app", 0, 'r'},
        {"steam_is_cloud_enabled_for_account", 0, 'r'}, {"steam_get_quota_total", 0, 'r'},
        {"steam_get_quota_free", 0, 'r'}, {"steam_file_exists", 1, 'r'}, {"steam_file_persisted", 1, 'r'},
        {"steam_file_size", 1, 'r'}, {"steam_file_delete", 1, 'r'}, {"steam_file_read", 1, 's'},
        {"steam_file_write", 3, 'r'}, {"steam_file_write_file", 2, 'r'}, {"steam_file_share", 1, 'r'},
        {"steam_publish_workshop_file", 4, 'r'}, {"steam_ugc_create_item", 2, 'r'},
        {"steam_ugc_start_item_update", 2, 'n'}, {"steam_ugc_set_item_title", 2, 'r'},
        {"steam_ugc_set_item_description", 2, 'r'}, {"steam_ugc_set_item_visibility", 2, 'r'},
        {"steam_ugc_set_item_tags", 2, 'r'}, {"steam_ugc_set_item_content", 2, 'r'},
        {"steam_ugc_set_item_preview", 2, 'r'}, {"steam_ugc_submit_item_update", 2, 'r'},
        {"steam_ugc_get_item_update_progress", 2, 'r'}, {"steam_ugc_subscribe_item", 1, 'r'},
        {"steam_ugc_unsubscribe_item", 1, 'r'}, {"steam_ugc_num_subscribed_items", 0, 'r'},
        {"steam_ugc_get_subscribed_items", 1, 'r'}, {"steam_ugc_get_item_install_info", 2, 'r'},
        {"steam_ugc_get_item_update_info", 2, 'r'}, {"steam_ugc_request_item_details", 2, 'r'},
        {"steam_ugc_create_query_user", 4, 'i'}, {"steam_ugc_create_query_user_ex", 7, 'i'},
        {"steam_ugc_create_query_all", 3, 'i'}, {"steam_ugc_create_query_all_ex", 5, 'i'},
        {"steam_ugc_query_add_required_tag", 2, 'r'}, {"steam_ugc_query_add_excluded_tag", 2, 'r'},
        {"steam_ugc_query_set_return_long_description", 2, 'r'}, {"steam_ugc_query_set_return_total_only", 2, 'r'},
        {"steam_ugc_query_set_allow_cached_response", 2, 'r'},
        {"steam_ugc_query_set_cloud_filename_filter", 2, 'r'}, {"steam_ugc_query_set_match_any_tag", 2, 'r'},
        {"steam_ugc_query_set_search_text", 2, 'r'}, {"steam_ugc_query_set_ranked_by_trend_days", 2, 'r'},
        {"steam_ugc_send_query", 1, 'r'}, {"steam_ugc_download", 2, 'r'}, {"steam_is_screenshot_requested", 0, 'r'},
        {"steam_send_screenshot", 3, 'r'},
    };
    // Stops the test on a mismatch, because the loop uses one index for both tables.
    ASSERT_EQ(g_BuiltinCount, static_cast<int>(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const BUILTIN_FUNCTION* record = Builtin_Record(static_cast<int>(i));
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(record->name, rows[i].name);
        EXPECT_EQ(record->argumentCount, rows[i].argc) << rows[i].name;
        std::vector<Val> args;
        // Passes strings even where a number is expected; the off answer must not depend on the
        // arguments.
        for (int a = 0; a < rows[i].argc; ++a) args.push_back(Str("x"));
        // A result the built-in must leave alone when it has none.
        int id = -1;
        BuiltinFn fn = nullptr;
        // Finds the function by name instead of reusing index i, so the name lookup is exercised
        // as well.
        ASSERT_TRUE(Builtin_Find(rows[i].name, &id));
        Builtin_Get(id, nullptr, &fn, nullptr, nullptr);
        // 77 is none of the off answers, so a built-in that leaves its result alone can be told
        // from one that writes 0 or -1.
        Val result = Real(77);
        // Hands over the address of the first v as an argument array, which works only while Val
        // adds no size of its own to the value it wraps.
        fn(result.p(), nullptr, nullptr, rows[i].argc, args.empty() ? nullptr : &args[0].v);
        // The kind is checked apart from the number, since a real -1 and a 64-bit -1 sit in
        // different fields of the value.
        switch (rows[i].off) {
        case 'r': EXPECT_EQ(result.v.Kind(), VALUE_REAL) << rows[i].name; EXPECT_EQ(result.v.val, -1) << rows[i].name; break;
        case 'z': EXPECT_EQ(result.v.Kind(), VALUE_REAL) << rows[i].name; EXPECT_EQ(result.v.val, 0) << rows[i].name; break;
        case 'n': EXPECT_EQ(result.v.val, 77) << rows[i].name; break;
        case 'i': EXPECT_EQ(result.v.Kind(), VALUE_INT64) << rows[i].name; EXPECT_EQ(result.v.v64, -1) << rows[i].name; break;
        case 's': EXPECT_EQ(result.v.Kind(), VALUE_STRING) << rows[i].name; EXPECT_STREQ(RValue_StringText(result.p()), "") << rows[i].name; break;
        }
    }
    // Built-ins that normally answer later with an event must not queue one while Steam is off.
    EXPECT_EQ(Async_ListCount(), 0);
}

TEST_F(SteamTest, PositiveAppIdWritesTheFileBesideTheProgramNegativeWritesNone)
{
    const std::string printed = Start(123456);
    std::ifstream file(folder + "/steam_appid.txt", std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    // Compares the whole content, read in binary mode, so even a trailing line break would fail.
    EXPECT_EQ(text.str(), "123456");
    EXPECT_TRUE(Contains(printed, "steamfile:" + folder + "/steam_appid.txt\n"));
    // No library there: the load fails with its lines.
    EXPECT_TRUE(Contains(printed, "ERROR: Failed to load steam_api.dll error "));
    EXPECT_TRUE(Contains(printed, "Failed LoadSteamLib() call: Error loading steam_api.dll\n"));
    EXPECT_TRUE(Contains(printed, "SteamInit failed: Error loading steam_api.dll\n"));

    // Without this the second Start would only report that Steam is already initialised. The file
    // goes too, so the last check can't be met by the first pass's copy, and the built-ins are
    // freed because Start registers them again.
    Steam_ResetForTests();
    fs::remove(folder + "/steam_appid.txt");
    Builtin_FreeAll();
    EXPECT_TRUE(Contains(Start(-123456), "Steam being initialised with appId 123456\n"));
    EXPECT_FALSE(fs::exists(folder + "/steam_appid.txt"));
}

TEST_F(SteamTest, AFailedBringUpOnlySaysAlreadyInitialisedLater)
{
    Install();
    // Has to follow Install, whose reset would undo it.
    fake.initSafe(0);
    const std::string printed = Start(-1);
    EXPECT_TRUE(Contains(printed, "SteamAPI_InitSafe() failed\n"));
    EXPECT_TRUE(Contains(printed, "SteamInit failed: Steam must be running to play this game (SteamAPI_InitSafe() failed)\n"));
    EXPECT_FALSE(Steam_IsInitialised());
    ConsoleCapture capture;
    // The failed attempt still counts as made: a second one doesn't try again and prints just this
    // line, although Steam_IsInitialised stays false.
    Steam_Init();
    EXPECT_EQ(capture.Text(), "Steam already initialised\n");
}

TEST_F(SteamTest, AMissingEntryPointIsReportedAndTheOthersStillLookedUp)
{
    // Uses a variant of the library without SteamAPI_RunCallbacks. That one gap is enough to fail
    // the whole bring-up, and it must be reported exactly once.
    Install(FAKE_STEAM_NORUN_LIBRARY);
    const std::string printed = Start(-1);
    EXPECT_EQ(Count(printed, "ERROR: Failed to find function "), 1);
    EXPECT_TRUE(Contains(printed, "ERROR: Failed to find function SteamAPI_RunCallbacks error "));
    EXPECT_TRUE(Contains(printed, "SteamInit failed: Failed to find steam api functions\n"));
    EXPECT_FALSE(Steam_IsInitialised());
}

TEST_F(SteamTest, BringUpFillsInterfacesInOrderAndStopsAtTheFirstNull)
{
    Install();
    fake.nullAccessor(13);  // user statistics
    const std::string printed = Start(-1);
    // A null interface ends the filling but not the bring-up: Steam counts as initialised, with
    // the interfaces from that point on left null.
    EXPECT_TRUE(Steam_IsInitialised());
    EXPECT_TRUE(Contains(printed, "LoadSteamLib and _steamInit both ok\n"));
    const std::string log = Log();
    const char* fills[] = {"client.5(11,22,\"SteamUser018\")", "client.8(11,22,\"SteamFriends015\")",
                           "client.9(22,\"SteamUtils007\")", "client.10(11,22,\"SteamMatchMaking009\")",
                           "client.11(11,22,\"SteamMatchMakingServers002\")",
                           "client.13(11,22,\"STEAMUSERSTATS_INTERFACE_VERSION011\")"};
    // Each search starts where the last match was found, so a fill that is logged too early isn't
    // found and the order is enforced.
    size_t at = 0;
    for (const char* fill : fills) {
        const size_t next = log.find(fill, at);
        ASSERT_NE(next, std::string::npos) << fill;
        at = next;
    }
    // The accessor after the null one must never be asked.
    EXPECT_FALSE(Contains(log, "client.15("));
    EXPECT_EQ(Steam_Interface(STEAM_USER_STATS), nullptr);
    EXPECT_EQ(Steam_Interface(STEAM_UGC), nullptr);
    // Missing interfaces: the rows' own answers, no call into a null object.
    EXPECT_EQ(CallReal("steam_set_achievement", {Str("A")}), 0);
    EXPECT_EQ(CallText("steam_get_persona_name", {}), "");  // friends there: its text
    EXPECT_EQ(CallReal("steam_ugc_num_subscribed_items", {}), -1);
    EXPECT_TRUE(Contains(printed, "SteamUGC is NULL, stopping init\n"));
    // The warning hook prints the library's text as data.
    ConsoleCapture capture;
    // Used as a format string, this text would read arguments that don't exist, and %n would even
    // write through one. It has to come out unchanged.
    fake.warn("100% %s %n");
    EXPECT_EQ(capture.Text(), "100% %s %n");
}

TEST_F(SteamTest, ACleanShutdownLetsTheNextPassBringSteamUpAgain)
{
    Install();
    Start(-1);
    // Slot 24 supplies the name for a board handle; it must match the requested name for the found
    // board to be recognised.
    fake.text("userstats", 24, "B");
    CallReal("steam_create_leaderboard", {Str("B"), Real(1), Real(0)});
    SteamLeaderboardFindResult found{9, 1};
    fake.complete(fake.lastCall(), &found, sizeof found, 0);
    Step();
    CallReal("steam_download_scores", {Str("B"), Real(1), Real(2)});
    // Board handle 9, entries handle 55, two entries.
    SteamLeaderboardScoresDownloaded got{9, 55, 2};
    fake.complete(fake.lastCall(), &got, sizeof got, 0);
    // Finishes the download record but doesn't build its map yet. That happens in Posted, after
    // the shutdown below, which is what this test needs.
    Step();
    ConsoleCapture capture;
    Steam_Shutdown();
    EXPECT_TRUE(Contains(capture.Text(), "Steam_Shutdown\n"));
    EXPECT_FALSE(Steam_IsInitialised());
    // Shutdown also releases the publish result, which otherwise stays alive for as long as Steam
    // is up.
    EXPECT_EQ(Steam_LiveCallResults(), 0);
    // Delivered after the library went: the entries carry no names.
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_TRUE(Contains(maps[0].Text("entries"), "{ \"name\":\"\" , \"score\":10 , \"rank\":1 }"));

    // The built-ins have to be freed before they are registered again. Steam_ResetForTests isn't
    // called here: a clean shutdown alone must allow the next bring-up.
    Builtin_FreeAll();
    EXPECT_TRUE(Contains(Start(-1), "LoadSteamLib and _steamInit both ok\n"));
    EXPECT_TRUE(Steam_IsInitialised());
}

// ---- statistics ------------------------------------------------------------------------

TEST_F(SteamTest, StatisticsWaitForTheirArrivalAndStoreOncePerStep)
{
    Install();
    Start(-1);
    // The library would accept the achievement, so the 0 below comes from the runner, which
    // refuses until statistics have arrived.
    fake.answer("userstats", 7, 1);
    EXPECT_EQ(CallReal("steam_set_achievement", {Str("A")}), 0);
    EXPECT_EQ(CallReal("steam_get_stat_int", {Str("S")}), 0);
    EXPECT_FALSE(Contains(Step(), "StoreStats called"));

    // The low 32 bits are still 4242. Only a comparison of the full 64-bit game id rejects it.
    StatsArrive(4242ull | (1ull << 32));  // another game's
    EXPECT_EQ(CallReal("steam_stats_ready", {}), 0);
    StatsArrive();
    EXPECT_EQ(CallReal("steam_stats_ready", {}), 1);

    EXPECT_EQ(CallReal("steam_set_achievement", {Str("A")}), 1);
    EXPECT_EQ(CallReal("steam_set_achievement", {Str("B")}), 1);
    // Two changes are pending. The first step stores once and is refused with 0, the second asks
    // again and gets 1, and the third has nothing left to store.
    fake.answerNext("userstats", 10, 0);
    fake.answerNext("userstats", 10, 1);
    EXPECT_EQ(Count(Step(), "StoreStats called\n"), 1);
    EXPECT_EQ(Count(Step(), "StoreStats called\n"), 1);  // refused once: asked again
    EXPECT_EQ(Count(Step(), "StoreStats called\n"), 0);

    fake.answer("userstats", 3, 1);
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_set_stat_float", {Str("F"), Real(2.5)}), 1);
    EXPECT_TRUE(Contains(Log(), "userstats.3(\"F\",f2.5)"));
    fake.answer("userstats", 10, 1);
    // Cleared after the change and with no Step in between, so a logged slot 10 can only come from
    // the shutdown.
    fake.clearLog();
    // A change in the last step is stored at shutdown.
    Steam_Shutdown();
    EXPECT_TRUE(Contains(Log(), "userstats.10()"));
}

TEST_F(SteamTest, OverlayPagesOutsideTheTableAreRefused)
{
    Install();
    Start(-1);
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_activate_overlay", {Real(6)}), 0);
    EXPECT_EQ(CallReal("steam_activate_overlay", {Real(-1)}), 0);
    // Pages 6 and -1 are turned away before any library call; 5 is the last page in the table.
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(CallReal("steam_activate_overlay", {Real(5)}), 1);
    EXPECT_EQ(Log(), "friends.28(\"Achievements\")\n");
}

TEST_F(SteamTest, PersonaNameRequestsAlwaysGetTheirEvent)
{
    Install();
    Start(-1);
    fake.text("friends", 7, "Ann");
    // Two answers of 1 mean the name isn't there yet. The built-in's own call uses the first and
    // the first Step the second; at the second Step the answer is no longer 1 and the event is
    // posted.
    fake.answerNext("friends", 37, 1);
    fake.answerNext("friends", 37, 1);
    const double first = CallReal("steam_get_user_persona_name", {Real(99)});
    EXPECT_TRUE(Posted().empty());
    Step();  // still on its way
    EXPECT_TRUE(Posted().empty());
    Step();
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Real("id"), first);
    EXPECT_EQ(maps[0].Text("persona_name"), "Ann");
    // Asking for the same user again starts a new request with its own id.
    EXPECT_NE(CallReal("steam_get_user_persona_name", {Real(99)}), first);
}

// ---- handlers --------------------------------------------------------------------------

TEST_F(SteamTest, CallResultsIgnoreSupersededHandlesAndHandleZero)
{
    Install();
    Start(-1);
    // The first subscription gets call handle 0. The built-in still returns an id, but no
    // completion can reach it and it never posts an event.
    fake.answerNext("ugc", 48, 0);
    const double idZero = CallReal("steam_ugc_subscribe_item", {Real(5)});
    EXPECT_GE(idZero, 0);
    const double id = CallReal("steam_ugc_subscribe_item", {Real(6)});
    const uint64_t call = fake.lastCall();
    SteamSubscribeResult d{1, 6};
    // A completion for a handle nobody waits for must post nothing.
    fake.complete(call + 50, &d, sizeof d, 0);  // not its handle
    Step();
    EXPECT_TRUE(Posted().empty());
    // The data says result 1, but the IO failure flag wins: the event is still posted, with result
    // 0.
    fake.complete(call, &d, sizeof d, 1);  // IO failure
    Step();
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Real("id"), id);
    EXPECT_EQ(maps[0].Text("event_type"), "ugc_subscribe_item");
    EXPECT_EQ(maps[0].Real("result"), 0);
    EXPECT_EQ(Steam_LiveCallResults(), 2);  // the permanent publish result and handle 0's
}

// ---- leaderboards ------------------------------------------------------------------------

TEST_F(SteamTest, UploadsBeforeTheBoardIsKnownAreQueuedWithTheirForceFlag)
{
    Install();
    Start(-1);
    // Read before the upload, which must return this id; the event later carries it as post_id.
    const int32_t post = Steam_NextPostId();
    EXPECT_EQ(CallReal("steam_upload_score_ext", {Str("Best"), Real(500), Real(1)}), post);
    // Uploading to an unknown board starts a lookup first. Its handle is kept here because the
    // queued upload issues a newer call once the board is found.
    const uint64_t lookup = fake.lastCall();
    EXPECT_EQ(Steam_QueuedLeaderboardRequests(), 1);
    fake.text("userstats", 24, "Best");
    fake.clearLog();
    SteamLeaderboardFindResult found{77, 1};
    fake.complete(lookup, &found, sizeof found, 0);
    const std::string printed = Step();
    EXPECT_TRUE(Contains(printed, "found leaderboard: Best\n"));
    EXPECT_TRUE(Contains(printed, "Sending queued LB post: Best, 500 \n"));
    // The board handle is 77, and the script's force flag of 1 has become upload method 2, Steam's
    // forced update. The flag thus survives the wait in the queue.
    EXPECT_TRUE(Contains(Log(), "userstats.31(77,2,500,null,0)"));
    SteamLeaderboardScoreUploaded up{1, 77, 500, 1, 1, 2};
    // The newest call is now the upload itself, sent during the Step above.
    fake.complete(fake.lastCall(), &up, sizeof up, 0);
    Step();
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Text("event_type"), "leaderboard_upload");
    EXPECT_EQ(maps[0].Real("post_id"), post);
    EXPECT_EQ(maps[0].Real("updated"), 1);
}

TEST_F(SteamTest, ABoardNotFoundFailsQueuedDownloadsAndDropsUploads)
{
    Install();
    Start(-1);
    const double id = CallReal("steam_download_scores", {Str("Gone"), Real(1), Real(10)});
    const uint64_t lookup = fake.lastCall();
    // Joins the queue behind the same lookup. When that fails, the download gets an event with
    // status -1, while the upload is dropped without one.
    CallReal("steam_upload_score", {Str("Gone"), Real(3)});
    SteamLeaderboardFindResult missing{0, 0};
    fake.complete(lookup, &missing, sizeof missing, 0);
    EXPECT_TRUE(Contains(Step(), "Failed to find leaderboard \"Gone\"\n"));
    EXPECT_EQ(Steam_QueuedLeaderboardRequests(), 0);
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Real("id"), id);
    EXPECT_EQ(maps[0].Real("status"), -1);
}

TEST_F(SteamTest, LookupsFailingWithIOErrorsAreRetriedAFewTimes)
{
    Install();
    Start(-1);
    CallReal("steam_download_scores", {Str("Flaky"), Real(1), Real(10)});
    SteamLeaderboardFindResult none{0, 0};
    int retries = 0;
    // Runs three rounds beyond the limit to show that retrying stops. Each retry issues a new
    // lookup, so the handle is fetched anew every round.
    for (int i = 0; i < kSteamLeaderboardLookupRetries + 3; ++i) {
        fake.complete(fake.lastCall(), &none, sizeof none, 1);
        retries += Count(Step(), "- retrying\n");
    }
    EXPECT_EQ(retries, kSteamLeaderboardLookupRetries);
    EXPECT_EQ(Posted().size(), 1u);  // the download, failed
}

TEST_F(SteamTest, DownloadsKeepAHundredEntriesAndUploadDetailWordsFromTheBuffer)
{
    Install();
    Start(-1);
    fake.text("userstats", 24, "Board");
    CallReal("steam_create_leaderboard", {Str("Board"), Real(1), Real(0)});
    SteamLeaderboardFindResult found{9, 1};
    fake.complete(fake.lastCall(), &found, sizeof found, 0);
    Step();
    // Asks for ranks 1 to 150 and is told of 150 entries, of which 100 are kept.
    const double id = CallReal("steam_download_scores", {Str("Board"), Real(1), Real(150)});
    SteamLeaderboardScoresDownloaded got{9, 55, 150};
    fake.complete(fake.lastCall(), &got, sizeof got, 0);
    EXPECT_TRUE(Contains(Step(), "got scores for lb:Board 100 entries\n"));
    std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Real("id"), id);
    EXPECT_EQ(maps[0].Real("status"), 0);
    EXPECT_EQ(maps[0].Real("num_entries"), 100);

    const int32_t buffer = Buffer_Create(512, 1, 1);
    // The buffer's position, not its size, decides how many bytes are sent. 300 is cut to 256,
    // which makes 64 words of four bytes.
    Buffer_Get(buffer)->m_position = 300;
    fake.clearLog();
    ConsoleCapture capture;
    CallReal("steam_upload_score_buffer", {Str("Board"), Real(1), Real(buffer)});
    EXPECT_TRUE(Contains(capture.Text(), "requested upload of 300 bytes was truncated to max of 256 bytes\n"));
    EXPECT_TRUE(Contains(Log(), ",ptr,64)"));
    Buffer_Get(buffer)->m_position = 5;
    fake.clearLog();
    CallReal("steam_upload_score_buffer", {Str("Board"), Real(1), Real(buffer)});
    // Five bytes are rounded up to two words, so the last, partly filled word isn't lost.
    EXPECT_TRUE(Contains(Log(), ",ptr,2)"));
}

TEST_F(SteamTest, TheTableGrowsByBlocksAndKeepsFoundBoards)
{
    Install();
    Start(-1);
    fake.answer("userstats", 23, 0);
    for (int i = 0; i < 63; ++i) CallReal("steam_upload_score", {Str("b" + std::to_string(i)), Real(1)});
    EXPECT_EQ(Steam_LeaderboardCapacity(), 64);
    // The table grows when the 64th board fills it, not when a 65th arrives: 64 boards already
    // have a capacity of 128.
    CallReal("steam_upload_score", {Str("b63"), Real(1)});
    EXPECT_EQ(Steam_LeaderboardCount(), 64);
    EXPECT_EQ(Steam_LeaderboardCapacity(), 128);
}

// Needs no fixture, because the text is built from the entries alone. The caller owns the result
// and frees it with MEM_FREE.
TEST(SteamEntriesText, ExactLayoutAndEscaping)
{
    char* empty = Steam_LeaderboardEntriesText(nullptr, 0);
    EXPECT_STREQ(empty, "{\n\"entries\": [\n]}");
    MEM_FREE(empty);
    // Stored little-endian, the word is the bytes 41 42 43 00, and their base64 form is QUJDAA==.
    const uint32_t words[1] = {0x00434241};
    // The first entry has no detail words and so gets no data key. Its name holds a quote and a
    // backslash, which both must be escaped.
    const SteamDownloadEntry entries[] = {{"a\"b\\c", 10, 1, nullptr, 0}, {"d", 5, 2, words, 1}};
    char* text = Steam_LeaderboardEntriesText(entries, 2);
    EXPECT_STREQ(text, "{\n\"entries\": [\n"
                       "{ \"name\":\"a\\\"b\\\\c\" , \"score\":10 , \"rank\":1 },\n"
                       "{ \"name\":\"d\" , \"score\":5 , \"rank\":2, \"data\":\"QUJDAA==\" }\n"
                       "]}");
    MEM_FREE(text);
}

// ---- cloud -----------------------------------------------------------------------------

TEST_F(SteamTest, CloudWritesCallTheirOperationsInOrderAndNeverPastTheText)
{
    Install();
    Start(-1);
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_file_write", {Str("save.txt"), Str("abc"), Real(3)}), 1);
    EXPECT_EQ(Log(), "storage.5(\"save.txt\")\nstorage.0(\"save.txt\",\"abc\",3)\nstorage.8(\"save.txt\",-1)\n");
    fake.clearLog();
    // The script claims 1000 characters but the text has 3, so the length is cut to 3. A negative
    // length fails before any library call.
    EXPECT_EQ(CallReal("steam_file_write", {Str("s"), Str("abc"), Real(1000)}), 1);
    EXPECT_TRUE(Contains(Log(), "storage.0(\"s\",\"abc\",3)"));
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_file_write", {Str("s"), Str("abc"), Real(-4)}), 0);
    EXPECT_EQ(Log(), "");

    ConsoleCapture capture;
    // Slot 13 has no scripted answer yet, so the file counts as missing. Once it answers 1, slot
    // 15 gives the size and slot 1 the content.
    EXPECT_EQ(CallText("steam_file_read", {Str("none")}), "");
    EXPECT_TRUE(Contains(capture.Text(), "File read failed: file does not exist\n"));
    fake.answer("storage", 13, 1);
    fake.text("storage", 1, "hello");
    fake.answer("storage", 15, 5);
    EXPECT_EQ(CallText("steam_file_read", {Str("f")}), "hello");
}

TEST_F(SteamTest, OnePublishAtATime)
{
    Install();
    Start(-1);
    fake.answer("storage", 13, 1);
    fake.clearLog();
    // The preview name is empty, so a single file is shared.
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("f"), Str(""), Str("T"), Str("D")}), 1);
    EXPECT_EQ(Count(Log(), "storage.7("), 1);
    ConsoleCapture capture;
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("f"), Str("p"), Str("T"), Str("D")}), 0);
    EXPECT_TRUE(Contains(capture.Text(), "Workshop publish already in progress...\n"));
    // Publishing has two stages: only after the share has completed does the next Step send the
    // publish call, with the running app's id filled in.
    SteamFileShareResult share{1, 3, "f"};
    fake.complete(fake.lastCall(), &share, sizeof share, 0);
    Step();
    EXPECT_TRUE(Contains(Log(), "storage.30(\"f\",\"\",4242u,\"T\",\"D\",0,0,0)"));
}

// ---- workshop and screenshots -----------------------------------------------------------

TEST_F(SteamTest, WorkshopArgumentsTagsDownloadsAndScreenshots)
{
    Install();
    Start(-1);
    fake.clearLog();
    CallBuiltin("steam_ugc_create_query_user", {Real(1), Real(2), Real(3), Real(4)});
    CallBuiltin("steam_ugc_create_query_all_ex", {Real(1), Real(2), Real(3), Real(4), Real(5)});
    // The script's four arguments are 1, 2, 3, 4. The account 66 goes in front, the app ids 0 and
    // 4242 are filled in, and the script's last argument stays last.
    EXPECT_TRUE(Contains(Log(), "ugc.0(66u,1,2,3,0u,4242u,4)\n"));
    // Here the script's third argument moves to the end, behind the two app ids.
    EXPECT_TRUE(Contains(Log(), "ugc.1(1,2,4u,5u,3)\n"));

    Val tags;
    RValue_SetNewArray(tags.p());
    // The number among the tags is skipped, which leaves two tags, a and b.
    const Val items[] = {Str("a"), Real(5), Str("b")};
    for (int i = 0; i < 3; ++i) CSharedArray::SetElement(tags.p(), &items[i].v, i);
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_ugc_set_item_tags", {Real(8), tags}), 1);
    EXPECT_EQ(Log(), "ugc.37(8,\"a|b\",2)\n");

    fake.clearLog();
    // Destinations that climb out of the save area or are absolute give -1, and the empty log
    // shows that the library wasn't asked.
    EXPECT_EQ(CallReal("steam_ugc_download", {Real(3), Str("../out.bin")}), -1);
    EXPECT_EQ(CallReal("steam_ugc_download", {Real(3), Str("/etc/passwd")}), -1);
    EXPECT_EQ(Log(), "");

    fake.clearLog();
    const int32_t map = DSMap_Create();
    EXPECT_EQ(CallReal("steam_ugc_get_item_update_progress", {Real(4), Real(-1)}), 1);
    (void)map;

    SteamScreenshotRequested request{0};
    fake.post(kSteamIdScreenshotRequested, &request, sizeof request);
    // Two requests before one step still set a single flag, and reading the flag clears it: 1
    // first, then 0.
    fake.post(kSteamIdScreenshotRequested, &request, sizeof request);
    Step();
    EXPECT_EQ(CallReal("steam_is_screenshot_requested", {}), 1);
    EXPECT_EQ(CallReal("steam_is_screenshot_requested", {}), 0);
}

TEST_F(SteamTest, InstalledItemsJoinTheSaveWhitelistAndOtherAppsAreIgnored)
{
    Install();
    Start(-1);
    fake.answer("ugc", 52, 2);  // legacy item
    // A legacy item's path names the file itself. The map reports it unchanged, but the whitelist
    // receives the folder that holds it.
    fake.text("ugc", 53, "/tmp/workshop/item9/file.bin");
    const int32_t map = DSMap_Create();
    EXPECT_EQ(CallReal("steam_ugc_get_item_install_info", {Real(9), Real(map)}), 1);
    EXPECT_EQ(ReadMap(map).Text("folder"), "/tmp/workshop/item9/file.bin");
    EXPECT_TRUE(FileWhitelist_Contains(SaveWhitelist, "/tmp/workshop/item9"));
    // The whitelist is global and the fixture doesn't clear it, so the entry is taken out here.
    FileWhitelist_Remove(&SaveWhitelist, "/tmp/workshop/item9", true);

    // App 1 isn't the running 4242, so the installation must raise no event.
    SteamItemInstalled other{1, 9};
    fake.post(kSteamIdItemInstalled, &other, sizeof other);
    Step();
    EXPECT_TRUE(Posted().empty());
}

TEST_F(SteamTest, PersonaNamesStillOnTheirWayAreAnsweredAfterTheStepLimit)
{
    Install();
    Start(-1);
    // A standing answer, so the name never arrives and only the step limit can end the wait.
    fake.answer("friends", 37, 1);
    CallReal("steam_get_user_persona_name", {Real(5)});
    size_t seen = 0;
    // Goes five steps past the limit to catch a second event for the same request. Posted removes
    // what it returns, so the sum counts each event once.
    for (int i = 0; i < kSteamPersonaNameSteps + 5; ++i) {
        Step();
        seen += Posted().size();
    }
    EXPECT_EQ(seen, 1u);
}

TEST_F(SteamTest, CloudReadsOfEmptyFilesAndPublishesWithAPreview)
{
    Install();
    Start(-1);
    fake.answer("storage", 13, 1);
    fake.answer("storage", 15, 0);
    ConsoleCapture capture;
    EXPECT_EQ(CallText("steam_file_read", {Str("empty")}), "");
    // An empty file that exists is a successful read: the result is an empty string and, unlike
    // for a missing file, nothing is printed.
    EXPECT_EQ(capture.Text(), "");
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_publish_workshop_file", {Str("f"), Str("p"), Str("T"), Str("D")}), 1);
    // With a preview named, both the file and the preview are shared.
    EXPECT_EQ(Count(Log(), "storage.7("), 2);
}

TEST_F(SteamTest, QueryCreatorsPassTheirArgumentsInOrder)
{
    Install();
    Start(-1);
    fake.clearLog();
    CallBuiltin("steam_ugc_create_query_user_ex", {Real(1), Real(2), Real(3), Real(4), Real(5), Real(6), Real(7)});
    CallBuiltin("steam_ugc_create_query_all", {Real(1), Real(2), Real(3)});
    // Arguments 1 to 7 come out rearranged: 5 is the account in front, 6 and 7 are the app ids,
    // and 4 goes last.
    EXPECT_TRUE(Contains(Log(), "ugc.0(5u,1,2,3,6u,7u,4)\n"));
    // The short form fills in the app ids itself: 0 and the running 4242.
    EXPECT_TRUE(Contains(Log(), "ugc.1(1,2,0u,4242u,3)\n"));
}

// Extends the fixture with a game folder and a save folder for built-ins that touch local files.
// The base is set up first and torn down last, so the folders exist only while the base state is
// valid.
class SteamFolders : public SteamTest {
protected:
    void SetUp() override
    {
        SteamTest::SetUp();
        roots.Make();
    }
    void TearDown() override
    {
        roots.Remove();
        SteamTest::TearDown();
    }
    void Put(const std::string& folder, const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before a
        // built-in reads it.
        std::ofstream(folder + "/" + name, std::ios::binary) << text;
    }
    ExtensionFolder roots;
};

TEST_F(SteamFolders, CloudCopiesOfLocalFilesPreferTheSaveArea)
{
    Install();
    Start(-1);
    // The same name exists in both folders with different contents, so the logged text and length
    // show which copy was read. Once the save copy is removed, the game folder's is used.
    Put(roots.game, "f.txt", "bundle");
    Put(roots.save, "f.txt", "save");
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_file_write_file", {Str("c"), Str("f.txt")}), 1);
    EXPECT_TRUE(Contains(Log(), "storage.0(\"c\",\"save\",4)"));
    fs::remove(roots.save + "/f.txt");
    fake.clearLog();
    EXPECT_EQ(CallReal("steam_file_write_file", {Str("c"), Str("f.txt")}), 1);
    EXPECT_TRUE(Contains(Log(), "storage.0(\"c\",\"bundle\",6)"));
    ConsoleCapture capture;
    EXPECT_EQ(CallReal("steam_file_write_file", {Str("c"), Str("none.txt")}), 0);
    EXPECT_TRUE(Contains(capture.Text(), "Failed to find local file none.txt\n"));
}

TEST_F(SteamFolders, DownloadsLandInTheSaveAreaAndReportTheirDestination)
{
    Install();
    Start(-1);
    fake.clearLog();
    const double id = CallReal("steam_ugc_download", {Real(3), Str("out.bin")});
    // The library is given the full path inside the save area, while the event below reports the
    // destination as the script wrote it.
    EXPECT_TRUE(Contains(Log(), "storage.54(3,\"" + roots.save + "/out.bin\",0u)"));
    SteamDownloadUGCResult d{1, 3, 4242, 10, "orig.bin", 1};
    fake.complete(fake.lastCall(), &d, sizeof d, 0);
    Step();
    const std::vector<SeenMap> maps = Posted();
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(maps[0].Real("id"), id);
    EXPECT_EQ(maps[0].Text("dest_filename"), "out.bin");
    EXPECT_EQ(maps[0].Text("original_filename"), "orig.bin");

    Put(roots.save, "shot.png", "png");
    // 12 is the screenshot handle that the built-in passes back; a file that can't be found gives
    // -1 instead.
    fake.answer("screenshots", 1, 12);
    EXPECT_EQ(CallReal("steam_send_screenshot", {Str("shot.png"), Real(4), Real(3)}), 12);
    EXPECT_EQ(CallReal("steam_send_screenshot", {Str("missing.png"), Real(4), Real(3)}), -1);
}

}  // namespace
