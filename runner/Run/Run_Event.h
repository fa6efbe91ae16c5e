// Event dispatch: every event an instance receives runs through PerformEvent,
// which finds the handler on the given object or its nearest ancestor, keeps
// the nesting depth within 32, and sets the current event context (the error
// report and the inherited-event built-ins read it) for the handler's run.
//
// The gated entry points (Perform_Event, Perform_Event_Object,
// Perform_Event_All) first decide whether the event may still run:
// - Clean Up never runs while the runtime-error flag is set, and is not held
//   back by a pending room change (rooms run it while they end);
// - any other event runs while no room change is pending;
// - while one is pending, only Create, Destroy, Alarm and Other events of a
//   persistent instance, or of any instance in a persistent room, run.
// Asynchronous results call PerformEvent directly and so bypass the gate.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "TimeLine/TimeLine_Moments.h"
#include "Variable/Variable_Runner.h"

class CEvent;
class CInstance;
class CObject;

// Nested handlers allowed; the next one is refused with kEventDepthMessage.
constexpr int32_t EVENT_DEPTH_LIMIT = 32;
inline constexpr const char kEventDepthMessage[] =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

// Handlers running inside each other now.
extern int32_t g_EventDepth;

// The action library's relative flag, g_ActionRelative, is kept with the
// runner variables (Variable/Variable_Runner.h), which read it; every event
// run starts with it clear and gives the caller's value back after.

// Installs Perform_Event as the instances' event hook, and for their
// Destroy and Clean Up events one call that gates and runs both as it would,
// and sets the depth to 0.
void Event_Init();
// Hands the rooms what they call back in the loop (RoomLoopServices). Done
// when the program loads; a program that links the rooms without the loop's
// start-up (a fuzz target) calls it itself.
void Run_FillRoomLoopServices();

// Runs the handler of (type, subEvent) found from objectIndex on self with
// other; no gate. Nothing when no handler is found.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int type, int subEvent);

// The handler of (type, subEvent) on objectIndex or its nearest ancestor; for
// a collision event also one declared against an ancestor of the other
// object (sub-event), the nearest first. *found gets the index of the
// definition holding it. Null when there is none.
CEvent* Event_FindHandler(int32_t objectIndex, int type, int subEvent, int32_t* found);

// Whether an event of the type may run on the instance now (the gate above).
bool Event_MayRun(const CInstance* instance, int type);

// Gated dispatch on the instance's own object; a null instance does nothing.
void Perform_Event(CInstance* instance, CInstance* other, int type, int subEvent);
// Perform_Event (instance as self and other) for an instance of object, the
// definition a walk over its instances holds: the handler is looked for from
// it directly (an instance bound to another definition meanwhile goes
// through Perform_Event).
void Perform_EventOf(CObject* object, CInstance* instance, int type, int subEvent);
// Gated dispatch as objectIndex defines the event (event_perform_object,
// event_inherited); a null instance does nothing.
void Perform_Event_Object(CInstance* instance, CInstance* other, int32_t objectIndex, int type,
                          int subEvent);
// Gated dispatch to every live instance of the run room, head to tail, each
// as self and other. Nothing at all while a room change is pending; a change
// requested by one handler holds back the ordinary events of the rest.
void Perform_Event_All(int type, int subEvent);

// event_inherited: runs the running event (the context's type and number) as
// the parent of the context's object defines it, on self with other. Nothing
// when the object or its parent does not exist.
void Event_PerformInherited(CInstance* self, CInstance* other);

// Runs moment `moment` of a time line on self with other, with the context
// (time line, EVENT_TYPE_TIMELINE, the moment's time). Nothing while a room
// change is pending or when the time line or the moment is missing. Moments
// do not count towards the depth.
void Perform_TimeLineMoment(CInstance* self, CInstance* other, int32_t timeLineIndex,
                            int32_t moment);

// ---- time lines ---------------------------------------------------------------

// The moment lists (TimeLineMoments, TimeLine/TimeLine_Moments.h) the
// time-line stage reads; the time-line module fills them.
void TimeLine_SetMoments(const TimeLineMoments& moments);

// Number of moments of a time line, -1 when it does not exist.
int32_t TimeLine_MomentCount(int32_t timeLine);
int32_t TimeLine_MomentTime(int32_t timeLine, int32_t moment);
// Index of the first moment whose time is at or after the position; the
// count when there is none.
int32_t TimeLine_FindMomentAtOrAfter(int32_t timeLine, double position);
// Index of the last moment whose time is at or before the position; -1 when
// there is none.
int32_t TimeLine_FindMomentAtOrBefore(int32_t timeLine, double position);
