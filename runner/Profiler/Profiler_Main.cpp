/*
 * Times nested sections of each sampled frame and turns them into a text report or a binary stream
 * for a debugger. BeginFrame raises the sampling flag and empties the marker stack; between it and
 * EndFrame, Push walks down a tree of records held in one vector and Pop adds the elapsed time and
 * walks back up. Links between records are vector indices, with record 0 as the root that Reset
 * puts in place, so Start must run before sections are opened. EndFrame adds the frame to the
 * totals, then appends a history entry or writes a report when one is due. WriteToBuffer hands
 * over the data and starts a new period, whereas Dump leaves the totals running.
 */
#include "Profiler/Profiler_Main.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Function.h"
#include "Code/Code_Main.h"
#include "IO/IO_FileSystem.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_Clock.h"

// Raised only by BeginFrame, so sampling starts on a frame boundary; Start, Free, disabling and
// suspending lower it at once.
bool g_ProfilerSampling = false;

namespace {

Profiler g_profiler;
int64_t g_lastFrameOverhead = 0;
ProfilerGameNameFn g_gameName = nullptr;

// Indexed by section id, so the order must follow ProfileEngineSection.
constexpr const char* kEngineNames[kProfileEngineSectionCount] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame",
};

constexpr const char* kPlatformNames[] = {
    "Win32", "MacOSX", "PSP", "iOS", "Android", "Symbian", "Linux", "WindowsPhone", "Tizen", "Windows8Native",
    "WiiU", "3DS", "PSVita", "BB10", "PS4", "XboxOne", "PS3", "Xbox360", "Windows UWP",
};

constexpr size_t kInitialMarkers = 10;
constexpr size_t kInitialRecords = 128;
constexpr size_t kInitialHistory = 32768;
constexpr size_t kLineLimit = 1022;

uint32_t MakeKey(int kind, int32_t id)
{
    // Kind 6 with id 21 gives 0x60000015. The mask keeps a large or negative id from spilling into
    // the kind bits.
    return (static_cast<uint32_t>(kind) << 28) | (static_cast<uint32_t>(id) & kProfileIdMask);
}

// The id the debugger sees for a record: id + kind x 100000, in 32 bits.
uint32_t WireId(const ProfileRecord& record)
{
    // Kind 6 with id 21 is sent as 600021.
    return static_cast<uint32_t>(record.Id()) + static_cast<uint32_t>(record.Kind()) * 100000u;
}

// One report line: at most 1022 characters, then a newline.
void AppendLine(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AppendLine(std::string& out, const char* format, ...)
{
    // The extra byte holds the terminator. vsnprintf cuts longer text, and since the newline is
    // added outside the buffer, a cut line still ends properly.
    char line[kLineLimit + 1];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
    out += '\n';
}

void WriteNumber(IBuffer* buffer, int type, double value)
{
    // The number travels as a double, which holds every 32-bit integer exactly; the type argument
    // selects the format written.
    RValue v = RValue_Real(value);
    buffer->Write(type, &v);
}

// A division the report guards: no frame (or no call) counted gives 0, not
// the infinity or NaN a reader could not use.
double Ratio(double numerator, double denominator) { return denominator != 0.0 ? numerator / denominator : 0.0; }

}  // namespace

Profiler& Profiler_Get() { return g_profiler; }

void Profiler_SetGameNameSource(ProfilerGameNameFn source) { g_gameName = source; }
int64_t Profiler_LastFrameOverhead() { return g_lastFrameOverhead; }

const char* Profiler_EngineSectionName(int id)
{
    return id >= 0 && id < kProfileEngineSectionCount ? kEngineNames[id] : nullptr;
}

const char* Profiler_PlatformName(int osType)
{
    constexpr int count = static_cast<int>(sizeof kPlatformNames / sizeof kPlatformNames[0]);
    return osType >= 0 && osType < count ? kPlatformNames[osType] : "?";
}

// ---- life ---------------------------------------------------------------------------

void Profiler::Start(const char* dumpPath, int32_t intervalSeconds)
{
    // Drops the records, history, code names and path of an earlier run, so a restart inherits
    // none of them.
    Free();
    m_initialised = true;
    m_enabled = false;
    m_suspended = false;
    m_inFrame = false;
    m_dumpMode = dumpPath && *dumpPath;
    m_historyMode = !m_dumpMode;
    m_haveLastDump = false;
    m_lastDump = 0;
    m_interval = intervalSeconds;
    m_overhead = 0;
    m_haveFrameStart = false;
    m_frameStart = 0;
    m_stepStart = 0;
    m_lastStepTime = 0;
    m_markers.reserve(kInitialMarkers);
    m_records.reserve(kInitialRecords);
    // Puts the root record in place; without it the first Push would index an empty vector.
    Reset();
    g_ProfilerSampling = false;
    if (m_historyMode) m_history.reserve(kInitialHistory);
    if (!m_dumpMode) return;
    m_enabled = true;
    // A bare name belongs in the save area (and goes through its checks); a
    // path with a folder is the user's own choice and is used as given.
    char* folder = File_GetDirectory(dumpPath);
    // Has to be worked out before the folder string is released on the next line.
    const bool bare = !folder || folder[0] == '\0';
    if (folder) MEM_FREE(folder);
    if (bare) {
        char path[kLoadSavePathSize];
        m_dumpInSaveArea = LoadSave_SaveFilename(path, sizeof path, dumpPath);
        // If no save path can be made, the path stays empty: Stop then skips its dump, and an
        // interval dump reports failure.
        m_dumpPath = m_dumpInSaveArea ? path : "";
    } else {
        m_dumpInSaveArea = false;
        m_dumpPath = dumpPath;
    }
}

void Profiler::Free()
{
    if (!m_initialised) return;
    m_initialised = false;
    m_enabled = false;
    m_inFrame = false;
    g_ProfilerSampling = false;
    // Swapping with an empty vector gives the memory back, which clear() would not. The root
    // record goes too, which is why Push tests m_initialised.
    std::vector<Marker>().swap(m_markers);
    std::vector<ProfileRecord>().swap(m_records);
    std::vector<int32_t>().swap(m_history);
    std::vector<std::string>().swap(m_codeNames);
    m_codeNamesBuilt = false;
    m_dumpPath.clear();
    m_dumpInSaveArea = false;
}

void Profiler::Stop()
{
    // Has to run before Free, which clears both the flag and the path tested here.
    if (m_initialised && m_dumpMode && !m_dumpPath.empty()) Dump();
}

void Profiler::SetEnabled(bool on)
{
    m_enabled = on;
    // Switching on doesn't raise the flag here: the next BeginFrame does, so no frame is sampled
    // from its middle.
    if (!on) g_ProfilerSampling = false;
}

void Profiler::SetSuspended(bool on)
{
    m_suspended = on;
    if (on) g_ProfilerSampling = false;
}

void Profiler::Reset()
{
    // Leaves m_history and m_overhead alone; WriteToBuffer clears the history itself.
    m_frameCount = 0;
    m_totalFrameTime = 0;
    m_totalStepTime = 0;
    m_totalFrameToFrame = 0;
    m_markers.clear();
    m_records.clear();
    // The root has key 0, the same as built-in 0, but is never mistaken for it: searches start at
    // a first child and the report starts at index 1.
    m_records.push_back(ProfileRecord{});
    m_current = 0;
}

// ---- frames and steps ---------------------------------------------------------------

int64_t Profiler::Compensated() const { return Timing_Time() - m_overhead; }

void Profiler::BeginFrame()
{
    if (!(m_initialised && m_enabled && !m_suspended)) {
        g_ProfilerSampling = false;
        // Forgets the last start, so a stretch of unsampled frames isn't counted as one long
        // frame-to-frame time.
        m_haveFrameStart = false;
        return;
    }
    g_ProfilerSampling = true;
    m_inFrame = true;
    // Saved before the reset below, so the pacing reads the cost of the previous sampled frame.
    g_lastFrameOverhead = m_overhead;
    m_overhead = 0;
    // Marker starts were measured against the old m_overhead, so they must go once that returns to
    // zero.
    m_markers.clear();
    m_current = 0;
    const int64_t now = Timing_Time();
    // Measures start to start, including time between frames: starts at 1000 and 17600 add 16600.
    // The first sampled frame has no predecessor and adds nothing.
    if (m_haveFrameStart) m_totalFrameToFrame += static_cast<uint64_t>(std::max<int64_t>(0, now - m_frameStart));
    m_frameStart = now;
    m_haveFrameStart = true;
}

void Profiler::EndFrame()
{
    // Cleared before the sampling test, so a frame cut off by a suspension doesn't keep blocking
    // WriteToBuffer.
    m_inFrame = false;
    if (!g_ProfilerSampling) return;
    ++m_frameCount;
    const int64_t now = Timing_Time();
    // With a start at 1000, an end at 17000 and 200 of overhead, the frame counts 15800
    // microseconds.
    const int64_t frameTime = std::max<int64_t>(0, now - m_overhead - m_frameStart);
    m_totalFrameTime += static_cast<uint64_t>(frameTime);
    if (m_historyMode) AppendHistory(frameTime);
    if (m_dumpMode && m_interval > 0) {
        // The first sampled frame only arms the timer, so the first report comes more than one
        // full interval later.
        if (!m_haveLastDump) {
            m_lastDump = now;
            m_haveLastDump = true;
        }
        // Widened before multiplying: 3600 seconds is 3600000000 microseconds, more than 32 signed
        // bits hold.
        if (now - m_lastDump > int64_t{m_interval} * 1000000) {
            Dump();
            // Set whether or not the dump succeeded, so a failing path is retried once per
            // interval and not on every frame.
            m_lastDump = now;
        }
    }
}

void Profiler::BeginStep()
{
    // Read on the compensated clock, where the cost of Pushes inside the step cancels out: 5000 -
    // 40 at the start and 9000 - 70 at the end give 3970, the 4000 elapsed less 30 of overhead.
    // The sampling flag isn't tested here, so the caller must do it.
    m_stepStart = Compensated();
    m_lastStepTime = 0;
    Push(kProfileKindEngine, PROFILE_DO_A_STEP);
}

void Profiler::EndStep()
{
    Pop();
    m_lastStepTime = static_cast<uint64_t>(std::max<int64_t>(0, Compensated() - m_stepStart));
    m_totalStepTime += m_lastStepTime;
}

// ---- sections -----------------------------------------------------------------------

int32_t Profiler::FindOrAddSection(int kind, int32_t id)
{
    // Both sides compare the 28 bits a record keeps: an id of 2^28 or more
    // finds its record again instead of adding one at every Push.
    const uint32_t key = MakeKey(kind, id);
    // Remembers the tail of the sibling list, so a new record is linked last and children stay in
    // the order first seen.
    int32_t last = -1;
    for (int32_t i = m_records[static_cast<size_t>(m_current)].firstChild; i >= 0;
         i = m_records[static_cast<size_t>(i)].nextSibling) {
        if (m_records[static_cast<size_t>(i)].key == key) return i;
        last = i;
    }
    ProfileRecord record;
    record.key = key;
    // An index stays valid when push_back moves the vector; a pointer or reference to the parent
    // would not.
    const auto index = static_cast<int32_t>(m_records.size());
    m_records.push_back(record);
    if (last < 0) m_records[static_cast<size_t>(m_current)].firstChild = index;
    else m_records[static_cast<size_t>(last)].nextSibling = index;
    return index;
}

void Profiler::Push(int kind, int32_t id)
{
    if (!m_initialised) return;
    const int64_t t0 = Timing_Time();
    const int32_t record = FindOrAddSection(kind & 0xf, id);
    m_current = record;
    // The start is a placeholder, filled in below, so that the cost of growing the stack is also
    // counted as overhead.
    m_markers.push_back(Marker{kind, id, record, 0});
    const int64_t t1 = Timing_Time();
    m_overhead += t1 - t0;
    // With t0 = 1000, t1 = 1004 and no earlier overhead, the start is 1000. If a nested Push then
    // costs 6 and Pop reads 1110, the section gets 1110 - 10 - 1000 = 100.
    m_markers.back().start = t1 - m_overhead;
}

void Profiler::Pop()
{
    // A Reset or a new frame emptied the stack under an open section.
    if (m_markers.empty()) return;
    // Read before any bookkeeping, so the work of this Pop isn't charged to the section it closes.
    const int64_t now = Timing_Time();
    // Closes whichever section was opened last, so Push and Pop must pair up and nest.
    const Marker marker = m_markers.back();
    m_markers.pop_back();
    const int64_t elapsed = std::max<int64_t>(0, now - m_overhead - marker.start);
    if (marker.record >= 0 && static_cast<size_t>(marker.record) < m_records.size()) {
        ProfileRecord& record = m_records[static_cast<size_t>(marker.record)];
        record.calls += 1;
        // The time includes nested sections, so a parent's total covers its children's.
        record.totalTime += static_cast<uint64_t>(elapsed);
        record.frameTime += elapsed;
    }
    // Returns to the enclosing section's record, or to the root when none is open.
    m_current = m_markers.empty() ? 0 : m_markers.back().record;
}

// ---- the debugger's read ------------------------------------------------------------

void Profiler::AppendHistory(int64_t frameTime)
{
    const size_t n = m_records.size();
    // An entry is three header words plus three per record: 5 records need 18 words.
    const size_t needed = m_history.size() + 3 * (n + 1);
    if (needed > m_history.capacity()) {
        // Doubling keeps reallocations rare: from 32768, a need for 40000 reserves 65536. The
        // lower bound keeps the loop from doubling zero forever.
        size_t capacity = std::max(m_history.capacity(), kInitialHistory);
        while (capacity < needed) capacity *= 2;
        m_history.reserve(capacity);
    }
    m_history.push_back(static_cast<int32_t>(static_cast<uint32_t>(frameTime)));
    m_history.push_back(static_cast<int32_t>(static_cast<uint32_t>(m_lastStepTime)));
    m_history.push_back(static_cast<int32_t>(n));
    // With the root alone, the entry is just its header, and the count of 1 tells the reader that
    // no records follow.
    if (n <= 1) return;
    // The root is written too, so a record's position in the entry equals the index the links use.
    for (ProfileRecord& record : m_records) {
        m_history.push_back(static_cast<int32_t>(WireId(record)));
        m_history.push_back(static_cast<int32_t>(static_cast<uint32_t>(record.frameTime)));
        record.frameTime = 0;
        // Sibling in the high half, child in the low half; -1 becomes 0xffff. First child 2 and no
        // sibling give 0xffff0002.
        const uint32_t links = ((static_cast<uint32_t>(record.nextSibling) & 0xffffu) << 16) |
                               (static_cast<uint32_t>(record.firstChild) & 0xffffu);
        m_history.push_back(static_cast<int32_t>(links));
    }
}

void Profiler::WriteToBuffer(IBuffer* buffer)
{
    if (!buffer) return;
    // Reading ends in Reset, which would empty the stack under open sections. A lone 0 is
    // unambiguous, since a real read starts with a nonzero frame count.
    if (m_inFrame || m_frameCount == 0) {
        WriteNumber(buffer, BUFFER_S32, 0);
        return;
    }
    WriteNumber(buffer, BUFFER_S32, m_frameCount);
    WriteNumber(buffer, BUFFER_F32, static_cast<float>(static_cast<double>(m_totalFrameTime) / 1000.0));
    WriteNumber(buffer, BUFFER_F32, static_cast<float>(static_cast<double>(m_totalStepTime) / 1000.0));
    WriteNumber(buffer, BUFFER_F32, static_cast<float>(static_cast<double>(m_totalFrameToFrame) / 1000.0));
    const auto n = static_cast<int32_t>(m_records.size());
    WriteNumber(buffer, BUFFER_S32, n);
    if (n > 1) {
        for (const ProfileRecord& record : m_records) {
            WriteNumber(buffer, BUFFER_U32, WireId(record));
            // Calls and total time are 64-bit here, but only their low 32 bits are sent.
            WriteNumber(buffer, BUFFER_U32, static_cast<uint32_t>(record.calls));
            WriteNumber(buffer, BUFFER_U32, static_cast<uint32_t>(record.totalTime));
            WriteNumber(buffer, BUFFER_S32, record.firstChild);
            WriteNumber(buffer, BUFFER_S32, record.nextSibling);
        }
    }
    if (m_historyMode) {
        // This word says whether history follows. The history's length isn't sent, but each entry
        // carries its record count, from which its size follows.
        WriteNumber(buffer, BUFFER_U32, 1);
        if (!m_history.empty())
            buffer->WriteBytes(m_history.data(), 4, static_cast<int32_t>(m_history.size()));
        // Keeps the capacity, so the next period can fill it without allocating again.
        m_history.clear();
    } else {
        WriteNumber(buffer, BUFFER_U32, 0);
    }
    Reset();
}

// ---- the report ---------------------------------------------------------------------

const char* Profiler::SectionName(const ProfileRecord& record, char* scratch, size_t size)
{
    // The returned pointer may refer to scratch, so the caller must use it before reusing that
    // buffer. Code names must have been gathered first, as ReportText does.
    const int32_t id = record.Id();
    switch (record.Kind()) {
    case kProfileKindBuiltin: {
        const BUILTIN_FUNCTION* builtin = id < g_BuiltinCount ? Builtin_Record(id) : nullptr;
        return builtin ? builtin->name : "<?>";
    }
    case kProfileKindCode:
        if (static_cast<size_t>(id) < m_codeNames.size() && !m_codeNames[static_cast<size_t>(id)].empty())
            return m_codeNames[static_cast<size_t>(id)].c_str();
        return "<?>";
    case kProfileKindEngine:
        if (const char* name = Profiler_EngineSectionName(id)) {
            // The brackets set engine sections apart from built-ins and code units in the report.
            snprintf(scratch, size, "[%s]", name);
            return scratch;
        }
        return "<?>";
    default:
        return "<?>";
    }
}

std::string Profiler::ReportText()
{
    if (!m_codeNamesBuilt) {
        // The clamp stops a negative count from turning into a huge size. Units without a name
        // leave an empty slot, reported as "<?>".
        m_codeNames.assign(static_cast<size_t>(std::max(0, g_CodeUnitCount)), std::string());
        for (const CCode* unit = g_CodeUnits; unit; unit = unit->next) {
            if (unit->index >= 0 && static_cast<size_t>(unit->index) < m_codeNames.size() && unit->name)
                m_codeNames[static_cast<size_t>(unit->index)] = unit->name;
        }
        m_codeNamesBuilt = true;
    }

    // One line per section whatever its parents: calls and times summed, in
    // the order first seen, then by total time, largest first.
    struct Aggregate {
        uint32_t key;
        size_t record;  // the first record of the section, for its name
        uint64_t calls;
        uint64_t total;
    };
    std::vector<Aggregate> aggregates;
    std::unordered_map<uint32_t, size_t> byKey;
    for (size_t i = 1; i < m_records.size(); ++i) {
        const ProfileRecord& record = m_records[i];
        // Offers the index a new aggregate would get; if the key is known, the old index stays.
        // Two records of one section with 200 and 300 microseconds become one line of 500.
        auto [it, added] = byKey.try_emplace(record.key, aggregates.size());
        if (added) aggregates.push_back(Aggregate{record.key, i, 0, 0});
        Aggregate& aggregate = aggregates[it->second];
        aggregate.calls += record.calls;
        aggregate.total += record.totalTime;
    }
    // Stable, so sections with equal totals keep the order first seen.
    std::stable_sort(aggregates.begin(), aggregates.end(),
                     [](const Aggregate& a, const Aggregate& b) { return a.total > b.total; });

    const double frames = m_frameCount;
    const auto frameMs = static_cast<float>(static_cast<double>(m_totalFrameTime) / 1000.0);
    const auto stepMs = static_cast<float>(static_cast<double>(m_totalStepTime) / 1000.0);
    std::string text;
    const char* game = g_gameName ? g_gameName() : nullptr;
    // The newline in the format plus the one from AppendLine leaves a blank line under the title.
    AppendLine(text, "%s (%s)\n", game ? game : "", Profiler_PlatformName(kOSTypeForGames));
    AppendLine(text, "%-30s %d", "Frame Count:", m_frameCount);
    AppendLine(text, "%-30s %d", "Frame total ms:", static_cast<int>(frameMs));
    AppendLine(text, "%-30s %.2f", "Average frame time(ms):", static_cast<float>(Ratio(frameMs, frames)));
    AppendLine(text, "%-30s %.2f", "Average step time(ms):", static_cast<float>(Ratio(stepMs, frames)));
    AppendLine(text, "%s", "");
    AppendLine(text, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
    for (const Aggregate& aggregate : aggregates) {
        char scratch[64];
        const char* name = SectionName(m_records[aggregate.record], scratch, sizeof scratch);
        const auto total = static_cast<double>(aggregate.total);
        // A total of 30000 microseconds over 20 frames and 60 calls prints 1.500 ms per frame,
        // 0.500 ms per call and 3.000 calls per frame.
        AppendLine(text, "%-50s %-12.3f %-12.3f %.3f", name, static_cast<float>(Ratio(total, frames) * 0.001),
                   static_cast<float>(Ratio(total, static_cast<double>(aggregate.calls)) * 0.001),
                   static_cast<float>(Ratio(static_cast<double>(aggregate.calls), frames)));
    }
    return text;
}

bool Profiler::Dump()
{
    Console_Debug()->Output("Dumping profile data to %s\n", m_dumpPath.c_str());
    // The save area is made on first use.
    if (m_dumpInSaveArea) File_CreateDirectoryFor(m_dumpPath.c_str());
    FILE* file = m_dumpPath.empty() ? nullptr : LoadSave_OpenFile(m_dumpPath.c_str(), "w");
    if (!file) {
        Console_Debug()->Output("...FAILED to open file\n");
        return false;
    }
    const std::string text = ReportText();
    const bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose comes first so the file is closed even after a short write; it also flushes, so its
    // failure means the report may be incomplete.
    return fclose(file) == 0 && written;
}
