#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "IO/IO_LoadSave.h"
#include "Profiler/Profiler_Main.h"
#include "Support/Support_Clock.h"

namespace {

// The clock: moved by the test, and by `perRead` at every read so that the
// profiler's own cost (two reads per Push) is visible.
int64_t g_now = 0;
int64_t g_perRead = 0;
int64_t FakeClock()
{
    const int64_t now = g_now;
    g_now += g_perRead;
    return now;
}

void Nothing(RValue*, CInstance*, CInstance*, int, RValue*) {}

class ProfilerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_now = 1000000;
        g_perRead = 0;
        Timing_SetClockHook(FakeClock);
        Builtin_FreeAll();
        Builtin_Register("first_builtin", Nothing, 0, 0);
        Builtin_Register("shared_builtin", Nothing, 0, 0);
        // Code units 0 to 3; unit 3 is named, the others have no name.
        for (int32_t i = 0; i < 4; ++i) m_units.push_back(new CCode(i, 0));
        m_units[3]->name = "scr_shared";
        m_dir = testing::TempDir() + "profiler_test_" + std::to_string(getpid());
        std::string command = "mkdir -p " + m_dir;
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void TearDown() override
    {
        P().Free();
        for (CCode* unit : m_units) delete unit;
        m_units.clear();
        Builtin_FreeAll();
        Timing_SetClockHook(nullptr);
        std::string command = "rm -rf " + m_dir;
        (void)system(command.c_str());
    }
    static Profiler& P() { return Profiler_Get(); }
    // A section of the given length in microseconds.
    static void Section(int kind, int32_t id, int64_t length)
    {
        P().Push(kind, id);
        g_now += length;
        P().Pop();
    }
    std::string Path(const char* name) const { return m_dir + "/" + name; }
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::vector<CCode*> m_units;
    std::string m_dir;
};

// A frame of 1 ms: the same built-in and code unit under two engine
// sections, the step around both.
void ScriptedFrame()
{
    Profiler& p = Profiler_Get();
    p.BeginFrame();
    p.BeginStep();
    p.Push(kProfileKindEngine, PROFILE_HANDLE_STEP);
    p.Push(kProfileKindCode, 3);
    g_now += 100;
    p.Push(kProfileKindBuiltin, 1);
    g_now += 20;
    p.Pop();
    p.Pop();
    p.Pop();
    p.Push(kProfileKindEngine, PROFILE_HANDLE_ALARM);
    p.Push(kProfileKindCode, 3);
    g_now += 300;
    p.Pop();
    p.Pop();
    g_now += 80;
    p.EndStep();
    g_now += 500;
    p.EndFrame();
}

TEST_F(ProfilerTest, OneUnitUnderTwoParentsIsTwoRecordsAndOneReportLine)
{
    P().Start(Path("profile.txt").c_str(), 0);
    ASSERT_TRUE(P().DumpMode());
    ASSERT_TRUE(P().Enabled());
    ScriptedFrame();
    ScriptedFrame();

    // root, step, HandleStep, unit 3, built-in 1, HandleAlarm, unit 3 again.
    const std::vector<ProfileRecord>& r = P().Records();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0].firstChild, 1);
    EXPECT_EQ(r[1].key, (6u << 28) | 21u);
    EXPECT_EQ(r[1].firstChild, 2);
    EXPECT_EQ(r[2].nextSibling, 5);
    EXPECT_EQ(r[3].key, (1u << 28) | 3u);
    EXPECT_EQ(r[6].key, r[3].key);
    EXPECT_EQ(r[3].calls, 2u);
    EXPECT_EQ(r[3].totalTime, 240u);
    EXPECT_EQ(r[6].totalTime, 600u);
    EXPECT_EQ(r[1].totalTime, 1000u);
    EXPECT_EQ(P().FrameCount(), 2);
    EXPECT_EQ(P().TotalFrameTime(), 2000u);
    EXPECT_EQ(P().TotalStepTime(), 1000u);
    EXPECT_EQ(P().TotalFrameToFrameTime(), 1000u);

    ASSERT_TRUE(P().Dump());
    const std::string expected =
        // No game was loaded: the name is empty.
        " (Win32)\n"
        "\n"
        "Frame Count:                   2\n"
        "Frame total ms:                2\n"
        "Average frame time(ms):        1.00\n"
        "Average step time(ms):         0.50\n"
        "\n"
        "CALL                                               MS/FRAME     MS/CALL      CALLS/FRAME\n"
        "[DoAStep]                                          0.500        0.500        1.000\n"
        "scr_shared                                         0.420        0.210        2.000\n"
        "[HandleAlarm]                                      0.300        0.300        1.000\n"
        "[HandleStep]                                       0.120        0.120        1.000\n"
        "shared_builtin                                     0.020        0.020        1.000\n";
    EXPECT_EQ(ReadFile(Path("profile.txt")), expected);
}

TEST_F(ProfilerTest, NamesOfSections)
{
    P().Start(nullptr, 0);
    P().SetEnabled(true);
    P().BeginFrame();
    Section(kProfileKindBuiltin, 0, 10);
    Section(kProfileKindBuiltin, 7, 9);      // past the registry
    Section(kProfileKindCode, 2, 8);         // a unit without a name
    Section(kProfileKindCode, 40, 7);        // no such unit
    Section(kProfileKindEngine, 26, 6);
    Section(kProfileKindEngine, 27, 5);      // no engine section has this id
    Section(3, 1, 4);                        // no such kind
    P().EndFrame();
    const std::string text = P().ReportText();
    for (const char* line : {"first_builtin ", "<?>  ", "[End_Frame] "}) EXPECT_NE(text.find(line), std::string::npos) << line;
    size_t unknown = 0;
    for (size_t at = text.find("\n<?>"); at != std::string::npos; at = text.find("\n<?>", at + 1)) ++unknown;
    EXPECT_EQ(unknown, 5u);
    EXPECT_STREQ(Profiler_PlatformName(6), "Linux");
    EXPECT_STREQ(Profiler_PlatformName(18), "Windows UWP");
    EXPECT_STREQ(Profiler_PlatformName(19), "?");
    EXPECT_STREQ(Profiler_PlatformName(-1), "?");
}

TEST_F(ProfilerTest, DumpWithNoFrameShowsZeroAverages)
{
    P().Start(Path("empty.txt").c_str(), 0);
    P().Stop();
    const std::string text = ReadFile(Path("empty.txt"));
    EXPECT_NE(text.find("Average frame time(ms):        0.00\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Average step time(ms):         0.00\n"), std::string::npos);
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);

    // A section opened but never closed has no calls: its per-call time is 0 too.
    P().BeginFrame();
    P().Push(kProfileKindEngine, PROFILE_DRAW_ROOM);
    g_now += 10;
    P().EndFrame();
    const std::string open = P().ReportText();
    EXPECT_NE(open.find("[DrawRoom]                                         0.000        0.000        0.000\n"),
              std::string::npos)
        << open;
}

TEST_F(ProfilerTest, DumpRewrittenEveryIntervalAndAtShutdown)
{
    const std::string path = Path("interval.txt");
    P().Start(path.c_str(), 5);
    auto frame = [] {
        P().BeginFrame();
        g_now += 1000000;
        P().EndFrame();
    };
    // The first frame ends at +1 s; no dump until a frame ends more than 5 s later.
    for (int i = 0; i < 6; ++i) frame();
    EXPECT_FALSE(LoadSave_FileExists(path.c_str()));
    frame();  // ends at +7 s
    ASSERT_TRUE(LoadSave_FileExists(path.c_str()));
    EXPECT_NE(ReadFile(path).find("Frame Count:                   7\n"), std::string::npos);
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_NE(ReadFile(path).find("Frame Count:                   7\n"), std::string::npos);
    frame();  // +13 s: 6 s after the last dump
    EXPECT_NE(ReadFile(path).find("Frame Count:                   13\n"), std::string::npos);
    frame();
    P().Stop();
    EXPECT_NE(ReadFile(path).find("Frame Count:                   14\n"), std::string::npos);
}

TEST_F(ProfilerTest, BareNameGoesToTheSaveAreaAndAFolderPathIsKept)
{
    P().Start("bare_profile.txt", 0);
    char expected[kLoadSavePathSize];
    ASSERT_TRUE(LoadSave_SaveFilename(expected, sizeof expected, "bare_profile.txt"));
    EXPECT_STREQ(P().DumpPath(), expected);
    const std::string given = Path("sub/../given.txt");
    P().Start(given.c_str(), 0);
    EXPECT_EQ(P().DumpPath(), given);
    // A bare name the save area refuses leaves no dump path: the shutdown writes nothing.
    P().Start("..", 0);
    EXPECT_STREQ(P().DumpPath(), "");
    EXPECT_TRUE(P().DumpMode());
    P().Stop();
}

TEST_F(ProfilerTest, IdsKeepTwentyEightBitsAndFindTheirRecord)
{
    P().Start(nullptr, 0);
    P().SetEnabled(true);
    P().BeginFrame();
    Section(kProfileKindBuiltin, 1 << 28, 5);
    Section(kProfileKindBuiltin, 1 << 28, 5);
    Section(kProfileKindBuiltin, (1 << 28) | 9, 5);
    Section(kProfileKindBuiltin, 9, 5);
    P().EndFrame();
    const std::vector<ProfileRecord>& r = P().Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].key, 0u);
    EXPECT_EQ(r[1].calls, 2u);
    EXPECT_EQ(r[2].Id(), 9);
    EXPECT_EQ(r[2].calls, 2u);
}

TEST_F(ProfilerTest, PushOverheadIsLeftOutOfEveryTime)
{
    P().Start(nullptr, 0);
    P().SetEnabled(true);
    P().BeginFrame();
    g_perRead = 3;  // every clock read costs 3 us from here on
    P().Push(kProfileKindEngine, PROFILE_HANDLE_STEP);
    P().Push(kProfileKindEngine, PROFILE_HANDLE_ALARM);
    g_now += 100;
    P().Pop();
    P().Pop();
    P().EndFrame();
    g_perRead = 0;
    const std::vector<ProfileRecord>& r = P().Records();
    ASSERT_EQ(r.size(), 3u);
    // The alarm: its 100 us and the Pop's read; the step: the alarm's time,
    // the reads between its own start and end, none of the Push costs.
    EXPECT_EQ(r[2].totalTime, 103u);
    EXPECT_EQ(r[1].totalTime, 109u);
    P().BeginFrame();
    EXPECT_EQ(Profiler_LastFrameOverhead(), 6);
}

TEST_F(ProfilerTest, HistoryModeSamplesOnlyWhenEnabledAndNotSuspended)
{
    P().Start(nullptr, 0);
    EXPECT_TRUE(P().HistoryMode());
    P().BeginFrame();
    EXPECT_FALSE(ProfilerSampling());
    P().EndFrame();
    EXPECT_EQ(P().FrameCount(), 0);

    P().SetEnabled(true);
    P().BeginFrame();
    EXPECT_TRUE(ProfilerSampling());
    P().SetSuspended(true);  // a modal dialog mid-frame
    EXPECT_FALSE(ProfilerSampling());
    P().EndFrame();
    EXPECT_EQ(P().FrameCount(), 0);
    P().BeginFrame();
    EXPECT_FALSE(ProfilerSampling());
    P().SetSuspended(false);
    P().BeginFrame();
    EXPECT_TRUE(ProfilerSampling());
    P().SetEnabled(false);
    EXPECT_FALSE(ProfilerSampling());

    // Not started: never samples.
    P().Free();
    P().SetEnabled(true);
    P().BeginFrame();
    EXPECT_FALSE(ProfilerSampling());
}

// Reads the little-endian words the profiler wrote.
struct Reader {
    const uint8_t* at;
    int32_t S32()
    {
        int32_t v;
        memcpy(&v, at, 4);
        at += 4;
        return v;
    }
    uint32_t U32() { return static_cast<uint32_t>(S32()); }
    float F32()
    {
        float v;
        memcpy(&v, at, 4);
        at += 4;
        return v;
    }
};

TEST_F(ProfilerTest, WriteToBufferLayoutWithHistory)
{
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    P().Start(nullptr, 0);
    P().SetEnabled(true);

    // No frame yet, and mid-frame: a lone s32 0, the records kept.
    P().WriteToBuffer(&buffer);
    EXPECT_EQ(buffer.m_position, 4);
    P().BeginFrame();
    Section(kProfileKindEngine, PROFILE_HANDLE_STEP, 40);
    P().WriteToBuffer(&buffer);
    EXPECT_EQ(buffer.m_position, 8);
    EXPECT_EQ(P().Records().size(), 2u);
    g_now += 60;
    P().EndFrame();

    buffer.Seek(0, 0);
    P().WriteToBuffer(&buffer);
    Reader r{buffer.m_data};
    EXPECT_EQ(r.S32(), 1);                 // frames
    EXPECT_FLOAT_EQ(r.F32(), 0.1f);        // frame ms
    EXPECT_FLOAT_EQ(r.F32(), 0.0f);        // step ms
    EXPECT_FLOAT_EQ(r.F32(), 0.0f);        // frame-to-frame ms
    ASSERT_EQ(r.S32(), 2);                 // records
    EXPECT_EQ(r.U32(), 0u);                // the root
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.S32(), 1);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 600004u);           // HandleStep: 4 + 6 x 100000
    EXPECT_EQ(r.U32(), 1u);
    EXPECT_EQ(r.U32(), 40u);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.S32(), -1);
    EXPECT_EQ(r.U32(), 1u);                // history follows
    EXPECT_EQ(r.S32(), 100);               // frame time
    EXPECT_EQ(r.S32(), 0);                 // step time
    EXPECT_EQ(r.S32(), 2);                 // records in the entry
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(r.S32(), 0);
    EXPECT_EQ(r.U32(), 0xffff0001u);       // next sibling -1, first child 1
    EXPECT_EQ(r.U32(), 600004u);
    EXPECT_EQ(r.S32(), 40);
    EXPECT_EQ(r.U32(), 0xffffffffu);
    EXPECT_EQ(static_cast<int32_t>(r.at - buffer.m_data), buffer.m_position);

    // Emptied: the next frame with only the root writes no records, in the
    // buffer and in the history alike.
    EXPECT_EQ(P().Records().size(), 1u);
    EXPECT_TRUE(P().History().empty());
    P().BeginFrame();
    g_now += 10;
    P().EndFrame();
    buffer.Seek(0, 0);
    P().WriteToBuffer(&buffer);
    Reader e{buffer.m_data};
    EXPECT_EQ(e.S32(), 1);
    e.F32();
    e.F32();
    e.F32();
    EXPECT_EQ(e.S32(), 1);
    EXPECT_EQ(e.U32(), 1u);
    EXPECT_EQ(e.S32(), 10);
    EXPECT_EQ(e.S32(), 0);
    EXPECT_EQ(e.S32(), 1);
    EXPECT_EQ(static_cast<int32_t>(e.at - buffer.m_data), buffer.m_position);
}

TEST_F(ProfilerTest, WriteToBufferInDumpModeHasNoHistory)
{
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    P().Start(Path("unused.txt").c_str(), 0);
    P().BeginFrame();
    g_now += 10;
    P().EndFrame();
    P().WriteToBuffer(&buffer);
    Reader r{buffer.m_data};
    EXPECT_EQ(r.S32(), 1);
    r.F32();
    r.F32();
    r.F32();
    EXPECT_EQ(r.S32(), 1);
    EXPECT_EQ(r.U32(), 0u);
    EXPECT_EQ(buffer.m_position, 24);
    EXPECT_EQ(P().FrameCount(), 0);
}

TEST_F(ProfilerTest, EngineSectionScopeClosesOnlyWhatItOpened)
{
    P().Start(nullptr, 0);
    {
        const ProfileSection closed(PROFILE_DRAW_ROOM);  // not sampling: nothing
    }
    EXPECT_EQ(P().Records().size(), 1u);
    P().SetEnabled(true);
    P().BeginFrame();
    {
        const ProfileSection outer(PROFILE_DRAW_ROOM);
        g_now += 7;
        {
            const ProfileSection inner(PROFILE_DRAW_THE_ROOM);
            g_now += 5;
        }
    }
    P().EndFrame();
    const std::vector<ProfileRecord>& r = P().Records();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].Id(), PROFILE_DRAW_ROOM);
    EXPECT_EQ(r[1].totalTime, 12u);
    EXPECT_EQ(r[2].Id(), PROFILE_DRAW_THE_ROOM);
    EXPECT_EQ(r[2].totalTime, 5u);
    EXPECT_STREQ(Profiler_EngineSectionName(PROFILE_ROOM_SPEED_SYNC), "RoomSpeedSync");
    EXPECT_EQ(Profiler_EngineSectionName(27), nullptr);
}

}  // namespace
