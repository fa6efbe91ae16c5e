/*
 * Exercises the table of named constants. Code_ConstantsInit appends the built-in rows, and which
 * ones depends on two flags that must be set before it; user names are trimmed, checked and
 * appended after them. Two searches read the table back: Constant_Find ignores case, while
 * Constant_Lookup is case sensitive and asks the asset tables first. In both, the last matching
 * row wins. Table, flags and hooks are global, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "Code/Code_Constant.h"
#include "Code/Code_Value.h"

namespace {

// Receives the texts that the message hook reports. The hook is a plain function without a
// context, so they have to be collected in a global.
std::vector<std::string> g_messages;
void CaptureMessage(const char* text) { g_messages.emplace_back(text); }

struct Constants : ::testing::Test {
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Empties the table and restores the settings the tests start from: version-2 rows off,
    // external calls on, no asset look-ups and no user names. The capturing hook is installed
    // again each time, and earlier messages are dropped last.
    static void Reset()
    {
        Constant_FreeAll();
        Constant_SetVersion2(false);
        Constant_SetExternalCalls(true);
        for (int k = 0; k < CONSTANT_ASSET_KIND_COUNT; ++k)
            Constant_SetAssetLookup(static_cast<ConstantAssetKind>(k), nullptr);
        Constant_SetUserConstantSource(nullptr);
        Constant_SetMessageHook(CaptureMessage);
        g_messages.clear();
    }

    // Searches from the end and with exact case, so for a name that occurs twice it gives the
    // later row, and -1 for a name that is not there.
    static int IndexOf(const char* name)
    {
        for (int i = Constant_Count() - 1; i >= 0; --i)
            if (strcmp(Constant_NameAt(i), name) == 0) return i;
        return -1;
    }
    // Reads through Constant_Find, so case does not matter. A missing name is reported and yields
    // -12345, a number no row here expects, instead of dereferencing null.
    static double Value(const char* name)
    {
        const RValue* v = Constant_Find(name);
        EXPECT_NE(v, nullptr) << name;
        return v ? v->val : -12345.0;
    }
};

// Platform rows: 93 with os_psp, 92 without.
constexpr int kBuiltinAlways = 425;
// ev_cleanup, ev_gesture, six ev_gesture_ rows and six ev_global_gesture_ rows.
constexpr int kBuiltinVersion2 = 14;
// dll_cdecl and dll_stdcall.
constexpr int kBuiltinExternal = 2;
constexpr int kOSRows = 93;

// The counts are sums of the groups. With both flags at their start values that is 425 + 2 + 93 =
// 520 rows. Version 2 adds 14 but drops os_psp, giving 425 + 14 + 2 + 92 = 533, and without the
// external rows 531. With neither it is 518.
TEST_F(Constants, RowCountsFollowTheFlags)
{
    struct Case {
        bool version2, external;
        int count;
    } cases[] = {
        {false, true, kBuiltinAlways + kBuiltinExternal + kOSRows},
        {true, true, kBuiltinAlways + kBuiltinVersion2 + kBuiltinExternal + kOSRows - 1},
        {true, false, kBuiltinAlways + kBuiltinVersion2 + kOSRows - 1},
        {false, false, kBuiltinAlways + kOSRows},
    };
    for (const Case& c : cases) {
        // The cases share one table, so it is emptied before the flags change and the rows are
        // added anew.
        Constant_FreeAll();
        Constant_SetVersion2(c.version2);
        Constant_SetExternalCalls(c.external);
        Code_ConstantsInit();
        EXPECT_EQ(Constant_Count(), c.count) << c.version2 << c.external;
        // Each row is a real, including true and false.
        for (int i = 0; i < Constant_Count(); ++i)
            ASSERT_EQ(Constant_ValueAt(i)->Kind(), VALUE_REAL) << Constant_NameAt(i);
    }
}

TEST_F(Constants, RowsComeInTheirFixedOrderWithThePlatformRowsLast)
{
    Code_ConstantsInit();
    const char* first[] = {"self", "other", "all", "noone", "global", "local", "true", "false",
                           "pi", "pr_pointlist"};
    for (int i = 0; i < 10; ++i) EXPECT_STREQ(Constant_NameAt(i), first[i]);

    // Families follow each other as listed.
    EXPECT_EQ(IndexOf("c_aqua"), IndexOf("pr_trianglefan") + 1);
    EXPECT_EQ(IndexOf("dll_cdecl"), IndexOf("ty_string") + 1);
    EXPECT_EQ(IndexOf("cr_default"), IndexOf("dll_stdcall") + 1);
    // The last row before the platform rows is at index 425 + 2 - 1 = 426, so these start at 427
    // and run to the end of the table.
    EXPECT_EQ(IndexOf("timezone_utc"), kBuiltinAlways + kBuiltinExternal - 1);
    EXPECT_EQ(IndexOf("os_unknown"), IndexOf("timezone_utc") + 1);
    EXPECT_STREQ(Constant_NameAt(Constant_Count() - 1), "fb_login_forcing_safari");
    // Without the version-2 flag clean-up sits right after ev_keyrelease.
    EXPECT_EQ(IndexOf("ev_left_button"), IndexOf("ev_keyrelease") + 1);
}

// Values are compared exactly. The one for pi is the single-precision pi widened to a double, so a
// full-precision pi would fail. Colours hold red in the lowest byte: c_orange is 4235519, or
// 0x40A0FF, which means red 255, green 160 and blue 64.
TEST_F(Constants, SampleRowsOfEachFamily)
{
    Code_ConstantsInit();
    struct Row {
        const char* name;
        double value;
    } rows[] = {
        {"noone", -4}, {"local", -7}, {"true", 1},
        {"pi", 3.1415927410125732},
        {"pr_trianglefan", 6},
        {"c_orange", 4235519}, {"c_silver", 12632256}, {"c_white", 16777215},
        {"bm_src_alpha_sat", 11}, {"bm_inv_dest_colour", 10},
        {"se_equalizer", 64}, {"fa_archive", 32}, {"mb_any", -1},
        {"vk_f12", 123}, {"vk_ralt", 165}, {"vk_printscreen", 44},
        {"gp_face1", 32769}, {"gp_axisrv", 32788},
        {"ev_clean_up", 12}, {"ev_keyrelease", 10}, {"ev_joystick2_button8", 43},
        {"ev_mouse_wheel_down", 61}, {"ev_user15", 25}, {"ev_close_button", 30},
        {"ev_step_end", 2}, {"ev_async", 62}, {"ev_system_event", 75},
        {"ty_string", 1}, {"dll_stdcall", 1},
        {"cr_size_nesw", -6}, {"cr_size_all", -22},
        {"pt_shape_pyrel", 9}, {"pt_shape_snow", 13}, {"ps_distr_invgaussian", 2},
        {"ps_shape_line", 3}, {"ps_force_quadratic", 2}, {"ps_deflect_horizontal", 1},
        {"ps_change_motion", 2}, {"ef_snow", 11}, {"display_portrait_flipped", 3},
        {"phy_joint_angle", 8}, {"phy_joint_motor_speed", 7}, {"phy_joint_frequency", 18},
        {"phy_debug_render_collision_pairs", 64},
        {"audio_falloff_exponent_distance_clamped", 6}, {"audio_3d", 2},
        {"ov_achievements", 5}, {"lb_sort_descending", 2}, {"lb_disp_time_ms", 3},
        {"ugc_result_success", 1}, {"ugc_filetype_microtrans", 1},
        {"ugc_visibility_private", 2}, {"ugc_query_RankedByTextSearch", 11},
        {"ugc_sortorder_ForModeration", 6}, {"ugc_list_Followed", 8},
        {"ugc_match_ControllerBindings", 11}, {"timezone_utc", 1},
        // Platform rows.
        {"os_unknown", -1}, {"os_windows", 0}, {"os_macosx", 1}, {"os_psp", 2},
        {"os_ios", 3}, {"os_linux", kOSTypeThisPlatform}, {"os_amazon", 19},
        {"os_llvm_win32", 65536}, {"os_llvm_winphone", 65543},
        {"device_ios_unknown", -1}, {"device_ios_iphone5", 4}, {"device_emulator", 256},
        {"device_tablet", 2}, {"browser_not_a_browser", -1}, {"browser_unknown", 0},
        {"browser_ie_mobile", 10}, {"of_challenge_tie", 2},
        {"leaderboard_type_time_mins_secs", 1}, {"achievement_our_info", 1002},
        {"achievement_challenge_launched", 1011}, {"achievement_filter_friends_alt", 3},
        {"achievement_type_achievement_score", 1}, {"asset_unknown", -1},
        {"asset_object", 0}, {"asset_timeline", 8}, {"ds_type_map", 1},
        {"ds_type_priority", 6}, {"fb_login_forcing_safari", 5},
    };
    for (const Row& row : rows) EXPECT_EQ(Value(row.name), row.value) << row.name;
    // The os_linux row is built from this constant, so its number is pinned separately; otherwise
    // the row would agree with whatever the constant became.
    EXPECT_EQ(kOSTypeThisPlatform, 6);
}

// The clean-up event has two names. ev_clean_up is there with and without the flag, ev_cleanup
// only with it, and both are 12. The added rows go in among their relatives and not at the end, so
// the index of each row behind them shifts.
TEST_F(Constants, VersionTwoRowsAndTheirPlaces)
{
    Code_ConstantsInit();
    const char* v2[] = {"ev_cleanup", "ev_gesture", "ev_gesture_tap", "ev_global_gesture_flick"};
    for (const char* name : v2) EXPECT_EQ(Constant_Find(name), nullptr) << name;
    EXPECT_NE(Constant_Find("ev_clean_up"), nullptr);
    EXPECT_NE(Constant_Find("os_psp"), nullptr);

    Constant_FreeAll();
    Constant_SetVersion2(true);
    Code_ConstantsInit();
    struct Row {
        const char* name;
        double value;
    } rows[] = {
        {"ev_cleanup", 12}, {"ev_gesture", 13}, {"ev_gesture_tap", 0},
        {"ev_gesture_double_tap", 1}, {"ev_gesture_drag_start", 2}, {"ev_gesture_dragging", 3},
        {"ev_gesture_drag_end", 4}, {"ev_gesture_flick", 5}, {"ev_global_gesture_tap", 64},
        {"ev_global_gesture_double_tap", 65}, {"ev_global_gesture_drag_start", 66},
        {"ev_global_gesture_dragging", 67}, {"ev_global_gesture_drag_end", 68},
        {"ev_global_gesture_flick", 69}, {"ev_clean_up", 12},
    };
    for (const Row& row : rows) EXPECT_EQ(Value(row.name), row.value) << row.name;
    EXPECT_EQ(IndexOf("ev_cleanup"), IndexOf("ev_keyrelease") + 1);
    EXPECT_EQ(IndexOf("ev_gesture"), IndexOf("ev_cleanup") + 1);
    EXPECT_EQ(IndexOf("ev_gesture_tap"), IndexOf("ev_step_end") + 1);
    EXPECT_EQ(IndexOf("ev_async"), IndexOf("ev_global_gesture_flick") + 1);
    // The archive's major version is above 1: no os_psp, os_ios still 3.
    EXPECT_EQ(Constant_Find("os_psp"), nullptr);
    // Dropping os_psp closes the gap in the indices but not in the values: os_macosx, 1, is now
    // followed directly by os_ios, still 3.
    EXPECT_EQ(IndexOf("os_ios"), IndexOf("os_macosx") + 1);
    EXPECT_EQ(Value("os_ios"), 3);
}

TEST_F(Constants, ExternalRowsWithheldWithTheExternalCalls)
{
    Constant_SetExternalCalls(false);
    Code_ConstantsInit();
    EXPECT_EQ(Constant_Find("dll_cdecl"), nullptr);
    EXPECT_EQ(Constant_Find("dll_stdcall"), nullptr);
    // With the two rows left out, the cursor family moves up to follow ty_string directly.
    EXPECT_EQ(IndexOf("cr_default"), IndexOf("ty_string") + 1);
}

// A valid name starts with an ASCII letter or an underscore and goes on with those or digits.
// Empty and null names are refused, and so is a byte above 0x7f in any position.
TEST_F(Constants, ValidNames)
{
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"_a1", true}, {"A", true}, {"_", true}, {"abc_DEF_09", true},
        {"", false}, {nullptr, false}, {"1a", false}, {"a-b", false}, {"a b", false},
        {"\xc3\xa9t\xc3\xa9", false}, {"a\xc3\xa9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Constant_IsValidName(c.text), c.valid) << (c.text ? c.text : "(null)");
}

// A user name is stored without its surrounding blanks as a new last row with the value 0. Since
// the last match wins, c_red reads 0 afterwards and no longer 255. This depends on the built-in
// rows being added first.
TEST_F(Constants, UserNameHidesTheBuiltinRowForBothLookups)
{
    Code_ConstantsInit();
    RValue out = RValue_Undefined();
    ASSERT_TRUE(Constant_Lookup("c_red", &out));
    EXPECT_EQ(out.val, 255);

    EXPECT_TRUE(Constant_AddName("  c_red\t"));
    EXPECT_STREQ(Constant_NameAt(Constant_Count() - 1), "c_red");
    ASSERT_TRUE(Constant_Lookup("c_red", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, 0);
    EXPECT_EQ(Value("c_red"), 0);
    // The search that ignores case must also stop at the user's row.
    EXPECT_EQ(Value("C_RED"), 0);
    EXPECT_TRUE(g_messages.empty());
}

TEST_F(Constants, FindIgnoresCaseLookupDoesNot)
{
    Code_ConstantsInit();
    EXPECT_EQ(Value("C_RED"), 255);
    EXPECT_EQ(Value("Vk_F1"), 112);
    // Starts as 99, so that the -1 read below can only come from the failed look-up: a miss
    // overwrites the result with a real -1.
    RValue out = RValue_Real(99);
    EXPECT_FALSE(Constant_Lookup("C_RED", &out));
    EXPECT_EQ(out.Kind(), VALUE_REAL);
    EXPECT_EQ(out.val, -1);
    EXPECT_FALSE(Constant_Lookup("no_such_constant", &out));
    EXPECT_EQ(out.val, -1);
    // A null name counts as a miss in both searches.
    EXPECT_FALSE(Constant_Lookup(nullptr, &out));
    EXPECT_EQ(out.val, -1);
    EXPECT_EQ(Constant_Find("no_such_constant"), nullptr);
    EXPECT_EQ(Constant_Find(nullptr), nullptr);
    // The prefix of a name is not the name.
    EXPECT_EQ(Constant_Find("c_re"), nullptr);
    EXPECT_EQ(Constant_Find("c_redd"), nullptr);
}

// The message shows the name after trimming, followed by two blanks. A name of blanks only trims
// to nothing, which leaves three blanks in a row in its message. Each refused name reports exactly
// once and adds no row.
TEST_F(Constants, InvalidNamesReportAndAreNotAdded)
{
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"1abc", "Constant name 1abc  is not valid."},
        {"  a-b ", "Constant name a-b  is not valid."},
        {"   ", "Constant name   is not valid."},
    };
    for (const Case& c : cases) {
        g_messages.clear();
        EXPECT_FALSE(Constant_AddName(c.text));
        ASSERT_EQ(g_messages.size(), 1u);
        EXPECT_EQ(g_messages[0], c.message);
    }
    EXPECT_EQ(Constant_Count(), 0);

    // A long name is cut to the 1024-byte message, not overrun.
    g_messages.clear();
    // The leading dash makes the name invalid, so that its 3001 characters reach the message.
    const std::string longName = "-" + std::string(3000, 'x');
    EXPECT_FALSE(Constant_AddName(longName.c_str()));
    ASSERT_EQ(g_messages.size(), 1u);
    // 1024 bytes less the terminating zero.
    EXPECT_EQ(g_messages[0].size(), 1023u);
    EXPECT_EQ(g_messages[0].rfind("Constant name -xxx", 0), 0u);
}

TEST_F(Constants, TrimmingTakesHighBytesAsBlanks)
{
    // The bytes 0xa0 and 0x80 at the two ends are trimmed like spaces, which leaves a valid name.
    EXPECT_TRUE(Constant_AddName("\xa0value_1\x80"));
    EXPECT_STREQ(Constant_NameAt(0), "value_1");
    EXPECT_FALSE(Constant_AddName("a\xc3\xa9z"));  // inside the name they are no blanks
}

// The list UserName reads from, ended by a null pointer. The source function is given only an
// index, so the list has to be reachable from a global. It points at arrays local to the test, so
// it is valid only while that test runs.
const char* const* g_userList = nullptr;
// Walks from the start and does not index directly, so an index at or past the end gives null
// without reading beyond the terminator. That null is what ends the list for the caller.
const char* UserName(int index)
{
    for (int k = 0; g_userList[k]; ++k)
        if (k == index) return g_userList[k];
    return nullptr;
}

// Names are added one by one until the source returns null. An invalid one ends the run with false
// but undoes nothing: of "one", "2two" and "three" the first stays in the table and the last is
// never added.
TEST_F(Constants, PrepareStopsAtTheFirstInvalidUserName)
{
    const char* good[] = {"alpha", " beta ", nullptr};
    g_userList = good;
    Constant_SetUserConstantSource(UserName);
    EXPECT_TRUE(Code_Constant_Prepare());
    EXPECT_EQ(Constant_Count(), 2);
    EXPECT_STREQ(Constant_NameAt(1), "beta");

    Constant_FreeAll();
    const char* bad[] = {"one", "2two", "three", nullptr};
    g_userList = bad;
    EXPECT_FALSE(Code_Constant_Prepare());
    EXPECT_EQ(Constant_Count(), 1);
    EXPECT_STREQ(Constant_NameAt(0), "one");
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], "Constant name 2two  is not valid.");

    // Without a source there is nothing to prepare.
    Constant_SetUserConstantSource(nullptr);
    // Succeeds although no names can be read, since having no user constants is not an error.
    EXPECT_TRUE(Code_Constant_Prepare());
}

// Each asset look-up notes that it was asked and finds the names it holds.
std::vector<int> g_asked;
// A look-up function is told the name but not the asset kind, so each kind gets its own instance
// of this template, which records its number in g_asked. "thing" exists both as an object and as a
// room to show which table comes first; a name it does not hold gives -1.
template <int Kind>
int Asset(const char* name)
{
    g_asked.push_back(Kind);
    if (Kind == CONSTANT_ASSET_SPRITE && strcmp(name, "c_red") == 0) return 4;
    if (Kind == CONSTANT_ASSET_OBJECT && strcmp(name, "thing") == 0) return 7;
    if (Kind == CONSTANT_ASSET_ROOM && strcmp(name, "thing") == 0) return 2;
    if (Kind == CONSTANT_ASSET_SHADER && strcmp(name, "sh_glow") == 0) return 0;
    return -1;
}

TEST_F(Constants, LookupTriesTheAssetTablesInOrderBeforeTheConstants)
{
    // Entry k records kind k, so the order here must follow the enum; the assertion below ties the
    // length to the number of kinds.
    const ConstantAssetLookupFn fns[] = {
        Asset<0>, Asset<1>, Asset<2>, Asset<3>, Asset<4>, Asset<5>,
        Asset<6>, Asset<7>, Asset<8>, Asset<9>, Asset<10>,
    };
    static_assert(std::size(fns) == CONSTANT_ASSET_KIND_COUNT);
    for (int k = 0; k < CONSTANT_ASSET_KIND_COUNT; ++k)
        Constant_SetAssetLookup(static_cast<ConstantAssetKind>(k), fns[k]);
    Code_ConstantsInit();

    RValue out = RValue_Undefined();
    g_asked.clear();
    // No asset table holds vk_space, so all of them are asked before the constants supply 32. That
    // makes the full order visible in g_asked.
    EXPECT_TRUE(Constant_Lookup("vk_space", &out));
    EXPECT_EQ(out.val, 32);
    const std::vector<int> all = {CONSTANT_ASSET_SPRITE,   CONSTANT_ASSET_SOUND,
                                  CONSTANT_ASSET_OBJECT,   CONSTANT_ASSET_AUDIO,
                                  CONSTANT_ASSET_BACKGROUND, CONSTANT_ASSET_PATH,
                                  CONSTANT_ASSET_FONT,     CONSTANT_ASSET_TIMELINE,
                                  CONSTANT_ASSET_SCRIPT,   CONSTANT_ASSET_ROOM,
                                  CONSTANT_ASSET_SHADER};
    EXPECT_EQ(g_asked, all);

    // A sprite of a constant's name wins over the constant.
    g_asked.clear();
    EXPECT_TRUE(Constant_Lookup("c_red", &out));
    EXPECT_EQ(out.val, 4);
    // The sprite table is asked first and has the name, so the search ends there.
    EXPECT_EQ(g_asked, std::vector<int>{CONSTANT_ASSET_SPRITE});
    // The first table that has the name wins; index 0 counts as found.
    EXPECT_TRUE(Constant_Lookup("thing", &out));
    // The object's index and not the room's 2, because objects are asked before rooms.
    EXPECT_EQ(out.val, 7);
    EXPECT_TRUE(Constant_Lookup("sh_glow", &out));
    // The test for a hit has to be "not negative": 0 is a real index, and only -1 means that the
    // name is absent.
    EXPECT_EQ(out.val, 0);
    EXPECT_FALSE(Constant_Lookup("nothing", &out));
    EXPECT_EQ(out.val, -1);
}

TEST_F(Constants, StringValuesAreSharedAndReleased)
{
    RValue text = RValue_Undefined();
    RValue_SetString(&text, "hello");
    Constant_Add("greeting", text);
    // The count follows the owners: 1 for text, 2 with the table's row, 3 while out holds it, and
    // 2 again once out is undefined. The row "again" makes it 3, and emptying the table leaves
    // only text's own reference.
    EXPECT_EQ(text.pStr->refCount, 2);

    RValue out = RValue_Undefined();
    ASSERT_TRUE(Constant_Lookup("greeting", &out));
    EXPECT_EQ(out.Kind(), VALUE_STRING);
    EXPECT_STREQ(RValue_StringText(&out), "hello");
    EXPECT_EQ(text.pStr->refCount, 3);
    RValue_SetUndefined(&out);

    // A value taken from the table itself stays valid while the table grows.
    for (int i = 0; i < 50; ++i) Constant_AddReal("filler", i);
    // The argument refers to a row of the very table that is being extended, and growing may move
    // the rows, so its value must not be read from the old place afterwards.
    Constant_Add("again", *Constant_Find("greeting"));
    EXPECT_EQ(text.pStr->refCount, 3);
    EXPECT_STREQ(RValue_StringText(Constant_Find("again")), "hello");

    Constant_FreeAll();
    EXPECT_EQ(text.pStr->refCount, 1);
    EXPECT_EQ(Constant_Count(), 0);
    EXPECT_EQ(Constant_Find("greeting"), nullptr);
    // Gives up the last reference.
    RValue_SetUndefined(&text);
}

// Adding never replaces a row, even one whose name differs only in case. Constant_Find searches
// without case and takes the later row, 2, whereas Constant_Lookup matches only the exact spelling
// and gets 1. A null name is stored as an empty one.
TEST_F(Constants, DuplicatesAreKeptAndTheLastOneWins)
{
    Constant_AddReal("twice", 1);
    Constant_AddReal("TWICE", 2);
    Constant_AddReal(nullptr, 3);
    EXPECT_EQ(Constant_Count(), 3);
    EXPECT_STREQ(Constant_NameAt(2), "");
    EXPECT_EQ(Value("twice"), 2);
    RValue out = RValue_Undefined();
    ASSERT_TRUE(Constant_Lookup("twice", &out));
    EXPECT_EQ(out.val, 1);
    // Three rows have the indices 0 to 2, so 3 and -1 are both out of range and give null.
    EXPECT_EQ(Constant_NameAt(3), nullptr);
    EXPECT_EQ(Constant_ValueAt(-1), nullptr);
}

}  // namespace
