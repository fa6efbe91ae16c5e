/*
 * Keeps the table of time lines, each an array of moments sorted by step, where a moment holds an
 * event, a script number or neither. Time lines come from an archive chunk through TimeLine_Load
 * or are added empty by TimeLine_Add and filled moment by moment. The lookups are binary searches,
 * so every change to the array has to keep the step order. TimeLine_Load takes the moment counts
 * in the records as they are and relies on TimeLine_CheckChunk having passed for the same chunk.
 * Other code gets at the moments by index through the functions in TimeLine_MomentServices.
 */
#include "TimeLine/TimeLine_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Table.h"
#include "Asset/Asset_Validate.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"

namespace {

// Byte offsets within a time line's record: the name's position, the moment count, then the
// moments. Each moment is a 4-byte step and the 4-byte position of its event, so moment 2 starts
// at 8 + 2 * 8 = 24.
constexpr uint32_t kRecordName = 0;
constexpr uint32_t kRecordCount = 4;
constexpr uint32_t kRecordMoments = 8;
constexpr uint32_t kMomentSize = 8;

AssetTable<CTimeLine> g_timeLines;

}  // namespace

// ---- CTimeLine -----------------------------------------------------------------------------

CTimeLine::~CTimeLine() { Clear(); }

void CTimeLine::Clear()
{
    // The array is a raw block whose release runs no destructors, so the events it owns are
    // deleted one by one first. Moments without an event hold null, which delete ignores.
    for (int32_t i = 0; i < m_count; ++i) delete m_moments[i].event;
    MEM_FREE(m_moments);
    m_moments = nullptr;
    m_count = m_capacity = 0;
}

bool CTimeLine::Reserve(int32_t count)
{
    if (count <= m_capacity) return true;
    // Spare room keeps single insertions from reallocating each time: a request for 1 gives 8, and
    // one for 9 gives 13.
    const int32_t grown = count < 8 ? 8 : count + count / 2;
    // The result goes to a local first, so on failure the members still describe the old block.
    // Moments are moved as plain bytes here and in the memmove calls, so Moment has to stay
    // trivially copyable.
    auto* block = static_cast<Moment*>(MEM_REALLOC(m_moments, sizeof(Moment) * static_cast<size_t>(grown)));
    if (!block) return false;
    m_moments = block;
    m_capacity = grown;
    return true;
}

// The caller picks a position from 0 to m_count that keeps the step order. When no room can be had
// the moment is dropped without a report.
void CTimeLine::Insert(int32_t at, const Moment& moment)
{
    if (!Reserve(m_count + 1)) return;
    memmove(m_moments + at + 1, m_moments + at, sizeof(Moment) * static_cast<size_t>(m_count - at));
    m_moments[at] = moment;
    ++m_count;
}

bool CTimeLine::LoadFromChunk(const uint8_t* record, const uint8_t* archive, size_t limitStart,
                              size_t limitEnd)
{
    Clear();
    const uint32_t n = Archive_U32(record + kRecordCount);
    // Room for all the moments is taken at once, which lets the loop below store them without
    // further checks. A failed reservation leaves the time line empty and still answers true.
    if (n == 0 || !Reserve(static_cast<int32_t>(n))) return true;
    for (uint32_t k = 0; k < n; ++k) {
        const uint8_t* moment = record + kRecordMoments + k * kMomentSize;
        auto* event = new CEvent();
        // An event that fails to load leaves a moment with neither event nor script, so the step
        // and the moment count still match the record.
        if (!event->LoadFromChunk(archive, limitStart, limitEnd, Archive_U32(moment + 4))) {
            delete event;
            event = nullptr;
        }
        m_moments[m_count++] = {Archive_I32(moment), -1, event};
    }
    // The archive lists the moments in step order; an archive that does not
    // still gets ordered moments, which the binary searches rely on.
    std::stable_sort(m_moments, m_moments + m_count,
                     [](const Moment& a, const Moment& b) { return a.step < b.step; });
    return true;
}

// Index of the first moment whose step is not below the given one, or m_count. With steps 0, 10,
// 10, 30, step 10 gives 1, step 11 gives 3 and step 99 gives 4.
int32_t CTimeLine::LowerBound(int32_t step) const
{
    int32_t lo = 0, hi = m_count;
    while (lo < hi) {
        // Moments before lo are below step and those from hi on are not; each pass narrows the gap
        // until the two meet at the answer.
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_moments[mid].step < step) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

int32_t CTimeLine::FindMoment(int32_t step) const
{
    const int32_t at = LowerBound(step);
    // The bound can be m_count, so it is tested before the element is read. Of several loaded
    // moments with the same step, the first is found.
    return at < m_count && m_moments[at].step == step ? at : -1;
}

void CTimeLine::AddMoment(int32_t step, int32_t script)
{
    // A moment already at this step stays as it is; SetMomentScript is the way to change it.
    if (FindMoment(step) >= 0) return;
    // After the last moment whose step is not greater: the lower bound, as
    // no moment has this step.
    Insert(LowerBound(step), Moment{step, script, nullptr});
}

void CTimeLine::SetMomentScript(int32_t step, int32_t script)
{
    const int32_t at = FindMoment(step);
    if (at < 0) return;
    // The event has to go, because GetMomentAction prefers an event and would hide the new script.
    delete m_moments[at].event;
    m_moments[at].event = nullptr;
    m_moments[at].script = script;
}

void CTimeLine::ClearMoment(int32_t step)
{
    const int32_t at = FindMoment(step);
    if (at < 0) return;
    delete m_moments[at].event;
    // Closes the gap: with 4 moments and at = 1, the 2 behind it move down. The block keeps its
    // capacity for later insertions.
    memmove(m_moments + at, m_moments + at + 1, sizeof(Moment) * static_cast<size_t>(m_count - at - 1));
    --m_count;
}

TimeLineAction CTimeLine::GetMomentAction(int32_t index) const
{
    TimeLineAction action;
    if (index < 0 || index >= m_count) return action;
    action.event = m_moments[index].event;
    // A moment with an event reports script -1, so a caller never gets both.
    action.script = m_moments[index].event ? -1 : m_moments[index].script;
    return action;
}

int32_t CTimeLine::GetMomentTime(int32_t index) const
{
    // The 0 for a bad index is also a possible step, so callers have to check the index against
    // the count.
    return index >= 0 && index < m_count ? m_moments[index].step : 0;
}

int32_t CTimeLine::FindMomentAtOrAfter(double position) const
{
    // NaN fails every comparison and has no integer value, so it is answered first, as a position
    // with no moment after it.
    if (std::isnan(position)) return m_count;
    // The first step >= position: steps are integers, so the first step
    // >= ceil(position).
    const double c = std::ceil(position);
    // Both limits are tested before the cast, since converting a double outside the int32_t range
    // is undefined.
    if (c > 2147483647.0) return m_count;
    if (c < -2147483648.0) return 0;
    return LowerBound(static_cast<int32_t>(c));
}

int32_t CTimeLine::FindMomentAtOrBefore(double position) const
{
    if (std::isnan(position)) return -1;
    const double f = std::floor(position);
    if (f < -2147483648.0) return -1;
    // No step can be larger than this, so the last moment is the answer; an empty time line gives
    // -1.
    if (f >= 2147483647.0) return m_count - 1;
    // The last step <= floor(position): one before the first step above it.
    const auto limit = static_cast<int64_t>(f) + 1;
    int32_t lo = 0, hi = m_count;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (m_moments[mid].step < limit) lo = mid + 1;
        else hi = mid;
    }
    // With steps 10 and 20, position 20.9 gives limit 21 and returns 1, while 9.5 gives limit 10
    // and returns -1, meaning none.
    return lo - 1;
}

// ---- the table -----------------------------------------------------------------------------

bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* base)
{
    g_timeLines.Clear();
    const uint32_t count = Archive_ListCount(body);
    if (!g_timeLines.Resize(static_cast<int32_t>(count))) return true;
    // The chunk's range is passed on as offsets from the archive's base, the same terms in which
    // events are located.
    const size_t start = static_cast<size_t>(body - base);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* record = Archive_ListEntry(body, i, kRecordMoments);
        // A missing entry leaves its slot unfilled instead of moving the others up, so later time
        // lines keep their archive indexes.
        if (!record) continue;
        auto* timeLine = Mem_New<CTimeLine>();
        if (!timeLine) continue;
        timeLine->LoadFromChunk(record, base, start, start + length);
        g_timeLines.Set(static_cast<int32_t>(i), timeLine);
        g_timeLines.SetName(static_cast<int32_t>(i), Archive_String(Archive_U32(record + kRecordName)));
    }
    return true;
}

bool TimeLine_CheckChunk(ArchiveCheck& check)
{
    static const uint32_t kNames[] = {kRecordName};
    const uint64_t body = check.BodyOffset();
    // This has to pass first, as the loop below reads the count field of each record.
    if (!check.ListOfEntries(body, kRecordMoments, "time line", 4, kNames, 1)) return false;
    uint32_t count = 0;
    check.List(body, "time line list", &count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t entry = check.ListEntry(body, i);
        if (entry == 0) continue;
        // The count is held in 64 bits so that the product cannot wrap: 0x20000000 moments of 8
        // bytes would come to 0 in 32 bits and pass the check.
        const uint64_t n = check.U32(uint64_t{entry} + kRecordCount);
        if (!check.InChunk(uint64_t{entry} + kRecordMoments, n * kMomentSize, "time-line moments"))
            return false;
    }
    return true;
}

ChunkReader TimeLine_ChunkReader()
{
    ChunkReader reader;
    reader.tag = "TMLN";
    reader.read = TimeLine_Load;
    reader.check = TimeLine_CheckChunk;
    reader.reset = TimeLine_Clear;
    return reader;
}

int32_t TimeLine_Add()
{
    auto* timeLine = Mem_New<CTimeLine>();
    if (!timeLine) return -1;
    const int32_t index = g_timeLines.Append(timeLine, "__newtimeline");
    // When the table does not take the time line, it still belongs to this function and is freed
    // here.
    if (index < 0) Mem_Delete(timeLine);
    return index;
}

bool TimeLine_Delete(int32_t index) { return g_timeLines.Delete(index); }
CTimeLine* TimeLine_Get(int32_t index) { return g_timeLines.Get(index); }
bool TimeLine_Exists(int32_t index) { return g_timeLines.Exists(index); }
int32_t TimeLine_Find(const char* name) { return g_timeLines.Find(name); }
const char* TimeLine_GetName(int32_t index) { return g_timeLines.GetName(index); }
int32_t TimeLine_Count() { return g_timeLines.Count(); }
bool TimeLine_Prepare() { return true; }
void TimeLine_Clear() { g_timeLines.Clear(); }
void TimeLine_FreeAll() { g_timeLines.Clear(); }

namespace {

int32_t MomentCount(int32_t index)
{
    const CTimeLine* t = g_timeLines.Get(index);
    // The -1 tells a missing time line from one that exists but has no moments, which gives 0.
    return t ? t->GetCount() : -1;
}

int32_t MomentTime(int32_t index, int32_t moment)
{
    const CTimeLine* t = g_timeLines.Get(index);
    return t ? t->GetMomentTime(moment) : 0;
}

bool MomentAction(int32_t index, int32_t moment, TimeLineAction* out)
{
    const CTimeLine* t = g_timeLines.Get(index);
    if (!t) return false;
    *out = t->GetMomentAction(moment);
    // True only when there is something to run. *out is filled in even when this is false, but
    // stays untouched for a missing time line.
    return out->event != nullptr || out->script >= 0;
}

}  // namespace

// Hands out plain function pointers that take a time line's index and look it up on each call, so
// the receiver holds no CTimeLine pointer that a deletion could leave dangling.
TimeLineMoments TimeLine_MomentServices()
{
    TimeLineMoments m;
    m.count = MomentCount;
    m.time = MomentTime;
    m.action = MomentAction;
    return m;
}
