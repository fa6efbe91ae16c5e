// The frame profiler: where each frame's time goes.
//
// Instrumented code opens and closes sections, each a pair (kind, id): kind 0
// a built-in by registry index, kind 1 a code unit by index, kind 6 one of
// the engine sections below. The profiler keeps them as a call tree of
// records (the same section under two parents is two records) with call
// counts and microsecond totals, and per-frame totals for the frame and for
// the step. Its own cost (the time spent in Push) is measured and left out of
// every time, and the frame pacing subtracts it too (LastFrameOverhead).
//
// Two modes, chosen by Start:
//   dump mode ("-profiledump <file> <seconds>"): on from the first frame; a
//     text report is written to the file every interval and at shutdown
//     (Stop). A bare file name is placed in the save area; a path with a
//     folder is used as given.
//   history mode (the remote debugger): off until the debugger enables it;
//     every sampled frame appends a history entry, and the debugger reads
//     records and history through WriteToBuffer, which empties them.
//
// States: not started (nothing samples) -> started; each frame then samples
// when the profiler is enabled and not suspended at BeginFrame. Disabling or
// suspending mid-frame stops sampling at once and that frame's EndFrame
// records nothing. Free ends everything.
//
// The profiler sits below the objects, rooms and drawing so that every engine
// module can open sections; it uses only the clock, the registry, the code
// list, files and buffers. Callers test ProfilerSampling() before Push and
// Pop (ProfileSection does both). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IBuffer;

// Section kinds.
constexpr int kProfileKindBuiltin = 0;
constexpr int kProfileKindCode = 1;
constexpr int kProfileKindEngine = 6;

// Engine sections (kind 6), by id.
enum ProfileEngineSection : int {
    PROFILE_HANDLE_COLLISION = 0,
    PROFILE_COLLISION_INSTANCE = 1,
    PROFILE_COMPUTE_BOUNDING_BOX = 2,
    PROFILE_PRECISE_COLLISION = 3,
    PROFILE_HANDLE_STEP = 4,
    PROFILE_HANDLE_INSTANCE_MOVEMENT = 5,
    PROFILE_PHYSICS_WORLD_UPDATE = 6,
    PROFILE_UPDATE_ACTIVE_LISTS = 7,
    PROFILE_HANDLE_ALARM = 8,
    PROFILE_HANDLE_MOUSE = 9,
    PROFILE_HANDLE_OTHER = 10,
    PROFILE_PARTICLES_UPDATE = 11,
    PROFILE_DRAW_ROOM = 12,
    PROFILE_DRAW_THE_ROOM = 13,
    PROFILE_GRAPHICS_FLUSH = 14,
    PROFILE_SPRITE_DRAW = 15,
    PROFILE_SPRITE_DRAW_SIMPLE = 16,
    PROFILE_SOUND_TICK = 17,
    PROFILE_PROCESS_MESSAGES = 18,
    PROFILE_MAINLOOP_PROCESS = 19,
    PROFILE_ROOM_SPEED_SYNC = 20,
    PROFILE_DO_A_STEP = 21,
    PROFILE_ROUND_TRIP = 22,
    PROFILE_PROFILE_CODE = 23,
    PROFILE_TICK_DEBUGGER = 24,
    PROFILE_START_FRAME = 25,
    PROFILE_END_FRAME = 26,
};
constexpr int kProfileEngineSectionCount = 27;
// The engine section's name ("HandleCollision" ...), null above 26.
const char* Profiler_EngineSectionName(int id);
// The report's name of a platform value ("Win32" ... "Windows UWP"), "?"
// outside 0..18.
const char* Profiler_PlatformName(int osType);

// Ids keep 28 bits; the kind takes the top 4 bits of a record's key.
constexpr uint32_t kProfileIdMask = 0x0fffffffu;

struct ProfileRecord {
    uint32_t key = 0;         // kind << 28 | id
    uint64_t calls = 0;
    uint64_t totalTime = 0;   // microseconds, the profiler's overhead excluded
    int32_t firstChild = -1;
    int32_t nextSibling = -1;
    int64_t frameTime = 0;    // this frame's share of totalTime; cleared by the history entry

    int Kind() const { return static_cast<int>(key >> 28); }
    int32_t Id() const { return static_cast<int32_t>(key & kProfileIdMask); }
};

class Profiler {
public:
    // Dump mode with a path (null or "": history mode) and the interval in
    // seconds (0 or less: only the shutdown dump).
    void Start(const char* dumpPath, int32_t intervalSeconds);
    void SetEnabled(bool on);
    void SetSuspended(bool on);
    void BeginFrame();
    void EndFrame();
    void BeginStep();
    void EndStep();
    void Push(int kind, int32_t id);
    void Pop();
    // The shutdown dump, in dump mode with a path.
    void Stop();
    void Free();
    // The debugger's read: the totals, the records and (history mode) the
    // history, then Reset. A single s32 0 while a frame is in progress or
    // with no frame counted, and the records stay.
    void WriteToBuffer(IBuffer* buffer);
    // Frame count and totals 0, the tree back to its root alone.
    void Reset();
    // Writes the report to the dump path now; false when the file does not
    // open (the console says so).
    bool Dump();

    bool Initialised() const { return m_initialised; }
    bool Enabled() const { return m_enabled; }
    bool Suspended() const { return m_suspended; }
    bool InFrame() const { return m_inFrame; }
    bool HistoryMode() const { return m_historyMode; }
    bool DumpMode() const { return m_dumpMode; }
    const char* DumpPath() const { return m_dumpPath.c_str(); }
    int32_t FrameCount() const { return m_frameCount; }
    uint64_t TotalFrameTime() const { return m_totalFrameTime; }
    uint64_t TotalStepTime() const { return m_totalStepTime; }
    uint64_t TotalFrameToFrameTime() const { return m_totalFrameToFrame; }
    uint64_t LastStepTime() const { return m_lastStepTime; }
    const std::vector<ProfileRecord>& Records() const { return m_records; }
    const std::vector<int32_t>& History() const { return m_history; }
    // The report's text as Dump writes it.
    std::string ReportText();

private:
    struct Marker {
        int32_t kind;
        int32_t id;
        int32_t record;
        int64_t start;  // on the compensated clock
    };
    int32_t FindOrAddSection(int kind, int32_t id);
    int64_t Compensated() const;
    void AppendHistory(int64_t frameTime);
    const char* SectionName(const ProfileRecord& record, char* scratch, size_t size);

    int64_t m_overhead = 0;
    std::vector<Marker> m_markers;
    std::vector<ProfileRecord> m_records;
    bool m_initialised = false;
    bool m_enabled = false;
    bool m_suspended = false;
    bool m_inFrame = false;
    bool m_historyMode = false;
    bool m_dumpMode = false;
    std::string m_dumpPath;
    bool m_dumpInSaveArea = false;
    bool m_haveLastDump = false;
    int64_t m_lastDump = 0;
    std::vector<std::string> m_codeNames;
    bool m_codeNamesBuilt = false;
    int32_t m_interval = 0;
    int32_t m_frameCount = 0;
    bool m_haveFrameStart = false;
    int64_t m_frameStart = 0;
    uint64_t m_totalFrameTime = 0;
    uint64_t m_totalFrameToFrame = 0;
    int64_t m_stepStart = 0;
    uint64_t m_totalStepTime = 0;
    uint64_t m_lastStepTime = 0;
    int32_t m_current = 0;
    std::vector<int32_t> m_history;
};

// The one profiler of the runner.
Profiler& Profiler_Get();

// Where the report's first line takes the game's name from; the start-up
// installs the loader's game file name. Without a source the name is empty.
using ProfilerGameNameFn = const char* (*)();
void Profiler_SetGameNameSource(ProfilerGameNameFn source);

// The sampling flag every instrumented caller tests before Push and Pop.
extern bool g_ProfilerSampling;
inline bool ProfilerSampling() { return g_ProfilerSampling; }
// The overhead of the last sampled frame (microseconds), which the frame
// pacing subtracts from its measured time while sampling.
int64_t Profiler_LastFrameOverhead();

// An engine section for a scope: opened when sampling at its start, closed
// at its end when still sampling (a section that a suspension cut off stays
// open until the next frame empties the stack).
class ProfileSection {
public:
    explicit ProfileSection(int engineId) : m_open(g_ProfilerSampling)
    {
        if (m_open) Profiler_Get().Push(kProfileKindEngine, engineId);
    }
    ~ProfileSection()
    {
        if (m_open && g_ProfilerSampling) Profiler_Get().Pop();
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    bool m_open;
};
