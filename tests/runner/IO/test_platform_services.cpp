/*
 * Exercises services the runner builds on the platform: locale lookup, pause, priorities, network
 * check, cloud replies, the achievement cache and opening addresses. Much of the state behind them
 * is process-wide, such as environment variables, data structure pools, the achievement queue and
 * the installed spawn and dialog hooks, so tests reset or restore what they touch. Frame-driven
 * services advance only when a test calls their update function, which makes the order of calls
 * part of what is checked. Launching is observed through a replacement spawn function that records
 * its arguments and starts no process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "IO/IO_Achievement.h"
#include "IO/IO_Async.h"
#include "IO/IO_ErrorDialog.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_DSCommon.h"
#include "IO/IO_OpenURL.h"
#include "IO/IO_Platform.h"
#include "Process/Platform_Process.h"
#include "runner/IO/file_area.h"

namespace {

// ---- language and region ------------------------------------------------------------

struct Locale : ::testing::Test {
    void SetUp() override
    {
        // Start each test with none of the three variables set, since a value from the machine's
        // own environment would change the expected answers.
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* v = getenv(name);
            // An unset variable is kept as nullopt, distinct from one set to an empty string, so
            // TearDown knows whether to set it again or remove it.
            saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
            unsetenv(name);
        }
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(Locale, TheLanguageComesFromTheTableByTheLocaleThatNamesMessages)
{
    struct Case {
        const char* lang;
        const char* code;
        const char* region;
    } cases[] = {
        {"da_DK.UTF-8", "da", "DK"},  {"de_AT", "de", "AT"},      {"en_GB.UTF-8@euro", "en", "GB"},
        {"km_KH.UTF-8", "kh", "KH"},  {"nb_NO.UTF-8", "no", "NO"}, {"hsb_DE.UTF-8", "dsb", "DE"},
        {"fa_IR.UTF-8", "--", "IR"},  {"C", "en", ""},             {"POSIX", "en", ""},
        {"C.UTF-8", "en", ""},        {"pt_BR", "pt", "BR"},       {"xx_YY", "--", "YY"},
    };
    // The code comes from a table and need not repeat the locale's own letters: km gives "kh", nb
    // gives "no" and hsb gives "dsb". A language without a match gives "--" but keeps its region,
    // as xx_YY does with "YY". The encoding and modifier suffixes take no part.
    for (const Case& c : cases) {
        setenv("LANG", c.lang, 1);
        EXPECT_STREQ(OS_GetLanguageName(), c.code) << c.lang;
        EXPECT_EQ(OS_GetRegionName(), c.region) << c.lang;
    }
    // Precedence is LC_ALL, then LC_MESSAGES, then LANG: "it" beats the French LANG, and "sv" then
    // beats both.
    setenv("LANG", "fr_FR.UTF-8", 1);
    setenv("LC_MESSAGES", "it_IT.UTF-8", 1);
    EXPECT_STREQ(OS_GetLanguageName(), "it");
    setenv("LC_ALL", "sv_SE.UTF-8", 1);
    EXPECT_STREQ(OS_GetLanguageName(), "sv");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    unsetenv("LANG");
    // With no variable set the answer is the same as for the C locale.
    EXPECT_STREQ(OS_GetLanguageName(), "en");
}

TEST(LanguageTable, FirstRowWinsAndUnknownIdsGiveDashes)
{
    EXPECT_STREQ(OS_LanguageCodeForId(6), "da");
    EXPECT_STREQ(OS_LanguageCodeForId(46), "dsb");
    EXPECT_STREQ(OS_LanguageCodeForId(3), "ca");
    EXPECT_STREQ(OS_LanguageCodeForId(106), "yo");
    // Neither 41 nor 0 yields a language, so both give the same dashes as an unknown locale.
    EXPECT_STREQ(OS_LanguageCodeForId(41), "--");
    EXPECT_STREQ(OS_LanguageCodeForId(0), "--");
}

// ---- the pause event and other services ---------------------------------------------

TEST(PauseEvent, LastsExactlyOneFrame)
{
    OS_ResetPause();
    // This update runs before the first check so that the test begins on a settled frame.
    PlatformServices_Update();
    EXPECT_FALSE(OS_IsPaused());
    OS_RegisterPauseEvent();
    EXPECT_FALSE(OS_IsPaused());  // the next frame sees it
    PlatformServices_Update();
    EXPECT_TRUE(OS_IsPaused());
    // Nothing registered a new event since the last update, so this one ends the pause.
    PlatformServices_Update();
    EXPECT_FALSE(OS_IsPaused());
}

TEST(Priority, EveryValueHasItsNiceLevelAndOthersAreNormal)
{
    // Indexed by p + 3, so priority -3 reads 19 and priority 3 reads -20: a higher priority means
    // a lower nice level.
    const int expected[] = {19, 10, 5, 0, -5, -10, -20};
    for (int p = -3; p <= 3; ++p) EXPECT_EQ(OS_NiceForPriority(p), expected[p + 3]) << p;
    // Values just outside or far outside -3 to 3 fall back to 0 and are not clamped to the nearest
    // end.
    EXPECT_EQ(OS_NiceForPriority(7), 0);
    EXPECT_EQ(OS_NiceForPriority(-4), 0);
}

TEST(NetworkCheck, AnswersWithoutSendingAnything)
{
    // Whatever the machine has: the call looks at interfaces only.
    const bool connected = OS_IsNetworkConnected();
    // The answer depends on the machine, so only agreement between two calls can be expected.
    EXPECT_EQ(connected, OS_IsNetworkConnected());
}

// ---- cloud results ---------------------------------------------------------------------

TEST(CloudResult, MapsFollowTheStatus)
{
    DS_FreeAllPools();
    struct Case {
        int32_t status;
        std::string data;
        const char* error;
        const char* resultText;
        const char* description;
    } cases[] = {
        {-1, "it failed", "it failed", nullptr, nullptr},
        {0, std::string("saved game\0payload", 18), nullptr, "payload", "saved game"},
        {3, "plain", nullptr, "plain", nullptr},
    };
    // A negative status puts the whole data under errorString. Otherwise the data splits at its
    // first zero byte: the 18 bytes are "saved game" (10), the zero, and "payload" (7), giving
    // description and resultString. Without a zero byte all of it is the result and there is no
    // description.
    for (const Case& c : cases) {
        HTTP_REQ_CONTEXT* record = Mem_New<HTTP_REQ_CONTEXT>(nullptr, c.data.size(), nullptr, nullptr, nullptr, false);
        memcpy(record->buffer, c.data.data(), c.data.size());
        // The length travels in this field, because the data may hold zero bytes and no terminator
        // is added here.
        record->received = c.data.size();
        record->httpStatus = c.status;
        int32_t index = -1;
        EXPECT_EQ(Cloud_ProcessResult(record, nullptr, &index), 67);
        // Held to the end of the iteration, so it covers both the map lookup and the walks over
        // its entries.
        DSLockGuard lock;
        CDS_Map* map = DSMap_Get(index);
        ASSERT_NE(map, nullptr);
        auto text = [&](const char* key) -> std::string {
            // This marker stays when the key is missing or its value is not a string, so a nullptr
            // in the table means "no string under this key".
            std::string out = "<real>";
            map->ForEach([&](CDS_MapEntry* e) {
                if (strcmp(RValue_StringText(&e->key), key) == 0 && e->value.Kind() == VALUE_STRING)
                    out = RValue_StringText(&e->value);
            });
            return out;
        };
        EXPECT_EQ(text("errorString"), c.error ? c.error : "<real>") << c.status;
        EXPECT_EQ(text("resultString"), c.resultText ? c.resultText : "<real>") << c.status;
        EXPECT_EQ(text("description"), c.description ? c.description : "<real>") << c.status;
        HTTP_RemoveRequest(record);
    }
    DS_FreeAllPools();
}

// ---- the achievement cache ------------------------------------------------------------

struct AchievementCache : FileArea {
    void SetUp() override
    {
        // The base fixture goes first here and last in TearDown, so the cache is reset while the
        // file area is still set up.
        FileArea::SetUp();
        AchievementCache_Reset();
        Achievement_SetAvailable(false);
    }
    void TearDown() override
    {
        AchievementCache_Reset();
        Achievement_SetAvailable(false);
        Achievement_SetServices({});
        FileArea::TearDown();
    }
    std::string CacheFile() const { return save + "/playerachievementcache.dat"; }
};

TEST_F(AchievementCache, OneEntryIsTenBytesAndRoundTrips)
{
    // A record is a four-byte little-endian number, a zero-terminated name and a four-byte value:
    // 4 + 2 + 4 = 10. The literal is split because "\x00A" would read the A as another hex digit,
    // and the length is explicit because of the embedded zeros.
    const std::string bytes("\x01\x00\x00\x00" "A\x00" "\x05\x00\x00\x00", 10);
    Write(CacheFile(), bytes);
    AchievementCache_Load();
    ASSERT_EQ(AchievementCache_Count(), 1);
    EXPECT_EQ(AchievementCache_Entries()[0].name, "A");
    EXPECT_EQ(AchievementCache_Entries()[0].value, 5);
    // Removed so that the bytes read back below can only come from the save.
    std::filesystem::remove(CacheFile());
    AchievementCache_Save();
    EXPECT_EQ(Read(CacheFile()), bytes);
}

TEST_F(AchievementCache, CutRecordsAreDroppedAndAnEmptiedListRemovesTheFile)
{
    // The second record has its number and name but one byte of its value, 4 + 3 + 1 = 8 bytes, so
    // only the first 10 bytes form an entry.
    const std::string bytes("\x01\x00\x00\x00" "A\x00" "\x05\x00\x00\x00" "\x02\x00\x00\x00" "BB\x00" "\x07", 18);
    const std::vector<AchievementEntry> entries =
        AchievementCache_ParseImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "A");
    const std::string noTerminator("\x01\x00\x00\x00" "ABC", 7);
    EXPECT_TRUE(AchievementCache_ParseImage(reinterpret_cast<const uint8_t*>(noTerminator.data()), 7).empty());

    // Posted entries must not come back after a restart.
    Achievement_SetAvailable(true);
    AchievementCache_Add(1, "A", 5);
    // Adding an entry writes the file at once, without a separate save.
    EXPECT_NE(Read(CacheFile()), "<none>");
    AchievementQueue_Update();
    EXPECT_EQ(AchievementQueue_State(), ACHIEVEMENT_POSTING);
    // Stands in for the service's answer; the queue is checked after one more update.
    AchievementQueue_Report(true);
    AchievementQueue_Update();
    EXPECT_EQ(AchievementCache_Count(), 0);
    EXPECT_EQ(Read(CacheFile()), "<none>");
}

TEST_F(AchievementCache, UnavailableQueuesWaitAndUnknownKindsAreDroppedWithARetryPause)
{
    AchievementCache_Add(7, "odd", 1);
    AchievementCache_Add(1, "next", 2);
    AchievementQueue_Update();
    EXPECT_EQ(AchievementQueue_State(), ACHIEVEMENT_IDLE);  // no service: nothing moves
    EXPECT_EQ(AchievementCache_Count(), 2);

    Achievement_SetAvailable(true);
    AchievementQueue_Update();
    // The unknown kind 7 at the front is removed without being posted, and the queue pauses before
    // it turns to "next".
    EXPECT_EQ(AchievementCache_Count(), 1);
    EXPECT_EQ(AchievementQueue_State(), ACHIEVEMENT_WAITING);
    // Exactly this many updates lead back to idle; "next" is not being posted yet.
    for (int i = 0; i < kAchievementRetryFrames; ++i) AchievementQueue_Update();
    EXPECT_EQ(AchievementQueue_State(), ACHIEVEMENT_IDLE);

    // A failed post goes to the back of the list.
    AchievementCache_Add(2, "last", 0);
    // The list is "next", "last" here. This update starts posting "next", and the failure moves it
    // behind "last" instead of dropping it.
    AchievementQueue_Update();
    AchievementQueue_Report(false);
    AchievementQueue_Update();
    EXPECT_EQ(AchievementCache_Entries().back().name, "next");
}

// ---- opening addresses ---------------------------------------------------------------

std::vector<std::vector<std::string>> g_spawned;

int RecordSpawn(pid_t* pid, const char*, const char*, char* const argv[])
{
    std::vector<std::string> args;
    // The argument list ends with a null pointer, and the program name is its first element.
    for (int i = 0; argv[i]; ++i) args.emplace_back(argv[i]);
    g_spawned.push_back(args);
    *pid = 999999;
    return 0;
}

TEST(OpenURL, SlashesCollapseExceptAfterTheScheme)
{
    EXPECT_EQ(OpenURL_Normalise("https://example.com//a//b\\c"), "https://example.com/a/b/c");
    // Without a scheme in front, a leading double slash collapses too.
    EXPECT_EQ(OpenURL_Normalise("//x"), "/x");
    EXPECT_EQ(OpenURL_Normalise("mailto:someone@example.com"), "mailto:someone@example.com");
    // Backslashes count as slashes, so the text http:\\host\p keeps two after the scheme and one
    // before p.
    EXPECT_EQ(OpenURL_Normalise("http:\\\\host\\p"), "http://host/p");
}

TEST(OpenURL, OnlyWebAndMailAddressesWithoutQuotesOrControlsAreOpened)
{
    struct Case {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://example.com/a?b=c", true}, {"HTTP://EXAMPLE.COM", true}, {"mailto:a@b.c", true},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false}, {"ftp://host", false},
        {"https://a\"b", false},            {"https://a b", false},          {"https://a\nb", false},
        {"http://", false},                 {"-https://x", false},
    };
    // The scheme matches in either case, but it must stand at the very start and, for web
    // addresses, be followed by something.
    for (const Case& c : cases) EXPECT_EQ(OpenURL_IsAllowed(c.url), c.allowed) << c.url;
    // The scheme adds 8 characters to a run already at the maximum length, so the whole is too
    // long.
    EXPECT_FALSE(OpenURL_IsAllowed("https://" + std::string(kOpenURLMaxLength, 'a')));
}

TEST(OpenURL, AllowedAddressesGoToXdgOpenAsOneArgument)
{
    g_spawned.clear();
    const PlatformSpawnFn previous = Platform_SetSpawnFunction(RecordSpawn);
    static std::vector<std::string> shown;
    // The vector is static, so the captureless hook can use it, and it must be emptied in case the
    // test runs again.
    shown.clear();
    const ErrorDialogFn previousDialog = ErrorDialog_SetHook([](const ErrorFormRecord& form) {
        shown.emplace_back(form.text);
        return 0;
    });
    EXPECT_EQ(OpenURL("https://example.com//path"), 0);
    EXPECT_EQ(OpenURL("https://x.y/\"; rm -rf ~"), 1);
    // The script entry returns 0 even when it refuses an address; the refusal shows only in the
    // dialog. The upper-case scheme is recognised as well.
    EXPECT_EQ(OpenURL_FromScript("FILE:/etc/passwd"), 0);
    EXPECT_EQ(OpenURL_FromScript("mailto:a@b.c"), 0);
    // Both hooks are put back before the assertions, because a failing ASSERT leaves the test at
    // once.
    Platform_SetSpawnFunction(previous);
    ErrorDialog_SetHook(previousDialog);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_NE(shown[0].find("Could not launch openUrl"), std::string::npos);
    EXPECT_NE(shown[1].find("file URI protocol not support."), std::string::npos);
    ASSERT_EQ(g_spawned.size(), 2u);
    // The address arrives with its slashes collapsed and as a single element of the argument list.
    EXPECT_EQ(g_spawned[0], (std::vector<std::string>{"xdg-open", "https://example.com/path"}));
    EXPECT_EQ(g_spawned[1], (std::vector<std::string>{"xdg-open", "mailto:a@b.c"}));
}

}  // namespace
