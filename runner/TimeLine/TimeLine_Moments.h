// What the time-line stage of the loop reads of the time lines: the moment
// lists by time-line index. The time-line module fills them
// (TimeLine_MomentServices) and the loop installs them (TimeLine_SetMoments,
// Run/Run_Event.h), so the time lines need nothing of the loop.
#pragma once

#include <cstdint>

class CEvent;

// What a moment runs: an event handler of the time line, or a script added
// at run time (event null, script its index).
struct TimeLineAction {
    CEvent* event = nullptr;
    int32_t script = -1;
};

// The moment lists of the time lines, by time-line index. Moments are in
// ascending time order. Each member left null answers "none".
struct TimeLineMoments {
    // Number of moments; -1 when no time line has the index.
    int32_t (*count)(int32_t timeLine) = nullptr;
    // Time (step number) of a moment, 0 outside the list.
    int32_t (*time)(int32_t timeLine, int32_t moment) = nullptr;
    // The moment's action; false outside the list or for an empty action.
    bool (*action)(int32_t timeLine, int32_t moment, TimeLineAction* out) = nullptr;
};
