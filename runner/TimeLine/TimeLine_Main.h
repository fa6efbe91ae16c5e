// Time lines: sorted lists of moments, each a step number and one action
// that runs when an instance's time-line position passes that step (the
// time-line stage runs it as event type 100000 with the step as sub-event),
// and the time-line table.
//
// An action is either an event handler the time line owns (from the archive)
// or a script added at run time; the two are kept apart in their own fields
// (TimeLineAction), never told apart by the bits of one word.
//
// Deleting a time line leaves its slot empty, as every asset table does, so
// the indices other instances hold keep naming the same time line or none.
//
// "TMLN" chunk: a list of records {name, u32 moment count n, n x {u32 step,
// u32 archive offset of the moment's event record}}, steps ascending.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "TimeLine/TimeLine_Moments.h"

class ArchiveCheck;
class CEvent;
struct ChunkReader;

class CTimeLine {
public:
    CTimeLine() = default;
    virtual ~CTimeLine();
    CTimeLine(const CTimeLine&) = delete;
    CTimeLine& operator=(const CTimeLine&) = delete;

    // Reads a "TMLN" record the chunk check accepted; the event records it
    // names must lie in [limitStart, limitEnd) of the archive (a moment whose
    // record does not keeps no action).
    bool LoadFromChunk(const uint8_t* record, const uint8_t* archive, size_t limitStart,
                       size_t limitEnd);
    // Every moment removed (their event handlers deleted).
    void Clear();

    // Index of the moment with exactly that step, -1.
    int32_t FindMoment(int32_t step) const;
    // A moment at that step running the script, in step order; nothing when
    // the step already has a moment.
    void AddMoment(int32_t step, int32_t script);
    // The moment at exactly that step runs the script from now on.
    void SetMomentScript(int32_t step, int32_t script);
    // Removes the moment at exactly that step (nothing when there is none).
    void ClearMoment(int32_t step);

    int32_t GetCount() const { return m_count; }
    // The action (none outside 0 .. count - 1).
    TimeLineAction GetMomentAction(int32_t index) const;
    // The step (0 outside).
    int32_t GetMomentTime(int32_t index) const;
    // First moment whose step is at or after the position; the count past
    // the last step (0 when empty).
    int32_t FindMomentAtOrAfter(double position) const;
    // Last moment whose step is at or before the position; -1 before the
    // first or when empty.
    int32_t FindMomentAtOrBefore(double position) const;

private:
    struct Moment {
        int32_t step;
        int32_t script;  // -1 for an event handler
        CEvent* event;   // owned
    };
    bool Reserve(int32_t count);
    void Insert(int32_t at, const Moment& moment);
    // Index of the first moment whose step is not below the step.
    int32_t LowerBound(int32_t step) const;

    Moment* m_moments = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

// ---- the table --------------------------------------------------------------------

bool TimeLine_Load(uint8_t* body, uint32_t length, uint8_t* base);
bool TimeLine_CheckChunk(ArchiveCheck& check);
// The reader, its check and the reset (TimeLine_Clear) the loader runs.
ChunkReader TimeLine_ChunkReader();

// A new empty time line "__newtimeline<index>"; its index.
int32_t TimeLine_Add();
// Destroys the time line and its name; the slot stays, empty. False for an
// invalid or empty index.
bool TimeLine_Delete(int32_t index);
CTimeLine* TimeLine_Get(int32_t index);
bool TimeLine_Exists(int32_t index);
int32_t TimeLine_Find(const char* name);
const char* TimeLine_GetName(int32_t index);
int32_t TimeLine_Count();
// Game preparation: nothing to compile for native code; true.
bool TimeLine_Prepare();
// Every time line destroyed; no slots.
void TimeLine_Clear();
void TimeLine_FreeAll();

// The moment lists the time-line stage reads (TimeLine_SetMoments).
TimeLineMoments TimeLine_MomentServices();
