#include "Run/Run_Event.h"

#include "Asset/Asset_Header.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Code/Code_Value.h"
#include "IO/IO_InstanceEvents.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Room/Room_Loop.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Command.h"
#include "Run/Run_CommandLine.h"
#include "Run/Run_Main.h"
#include "Run/Run_Stages.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Runner.h"

int32_t g_EventDepth = 0;

namespace {

TimeLineMoments g_moments;

// Parent links are checked for loops when they are made; the walks still stop
// after as many steps as there can be definitions, so a loop made some other
// way cannot hang dispatch.
int32_t WalkLimit() { return g_ObjectCount > 0 ? g_ObjectCount : 1; }

// The definition's own present event, or null.
CEvent* OwnHandler(const CObject* object, int type, int subEvent)
{
    const CEventRow& row = object->events[type];
    if (subEvent >= row.count) return nullptr;
    CEvent* event = row.events[subEvent];
    return event && event->name ? event : nullptr;
}

// The handler on object or its nearest ancestor; *found gets the index of the
// definition that holds it.
CEvent* FindOwnOrInherited(CObject* object, int type, int subEvent, int32_t* found)
{
    int32_t steps = WalkLimit();
    for (CObject* o = object; o && steps-- > 0; o = o->parent) {
        if (CEvent* event = OwnHandler(o, type, subEvent)) {
            *found = o->index;
            return event;
        }
    }
    return nullptr;
}

// Whether any definition has its own handler for a non-collision event:
// without one no instance can run it, so a walk over the room would do
// nothing (collision handlers are also found through the other object's
// ancestors, so a collision event always walks).
bool AnyOwnHandler(int type, int subEvent)
{
    if (type == EVENT_COLLISION || !g_ObjectTable) return true;
    bool any = false;
    g_ObjectTable->ForEach([&](int32_t, CObject* object) {
        if (!any && object && OwnHandler(object, type, subEvent)) any = true;
    });
    return any;
}

// Event_FindHandler's search from the definition itself (type and sub-event
// checked, found not null).
CEvent* FindHandlerOf(CObject* object, int type, int subEvent, int32_t* found)
{
    if (!object) return nullptr;
    if (CEvent* event = FindOwnOrInherited(object, type, subEvent, found)) return event;
    // A collision handler declared against an ancestor of the other object,
    // the nearest ancestor first.
    if (type != EVENT_COLLISION) return nullptr;
    CObject* other = Object_FindByIndex(subEvent);
    if (!other) return nullptr;
    int32_t steps = WalkLimit();
    for (CObject* a = other->parent; a && steps-- > 0; a = a->parent)
        if (CEvent* event = FindOwnOrInherited(object, EVENT_COLLISION, a->index, found))
            return event;
    return nullptr;
}

bool ValidEvent(int type, int subEvent)
{
    return static_cast<unsigned>(type) < static_cast<unsigned>(EVENT_TYPE_COUNT) && subEvent >= 0;
}

[[gnu::noinline, gnu::cold]] void RefuseTooDeep()
{
    VM_ScriptError("%s", kEventDepthMessage);
    --g_EventDepth;
}

// Runs a found handler on self with other, counted against the depth limit.
[[gnu::always_inline]] inline void RunFound(CInstance* self, CInstance* other, CEvent* event, int32_t found, int type,
                                            int subEvent)
{
    if (++g_EventDepth > EVENT_DEPTH_LIMIT) [[unlikely]] {
        RefuseTooDeep();
        return;
    }
    const EventContext saved = Event_SetCurrent(found, type, subEvent);
    event->Execute(self, other);
    --g_EventDepth;
    Event_RestoreCurrent(saved);
}

// RunFound out of line, so that the search before it, and an event without
// a handler, cost the callers no saved registers.
[[gnu::noinline]] void RunHandler(CInstance* self, CInstance* other, CEvent* event, int32_t found, int type, int subEvent)
{
    RunFound(self, other, event, found, type, subEvent);
}

// PerformFrom when the definition has no handler of its own: one an ancestor
// holds or, for a collision, one declared against an ancestor of the other
// object.
[[gnu::noinline]] void PerformInheritedFrom(CInstance* self, CInstance* other, CObject* object, int type,
                                           int subEvent)
{
    int32_t found;
    if (CEvent* event = FindHandlerOf(object, type, subEvent, &found))
        RunHandler(self, other, event, found, type, subEvent);
}

// PerformEvent from the definition (type and sub-event checked). Its own
// handler, what most events find, takes one read of its row; the walk only
// follows when it has none and has a parent or the event is a collision.
inline void PerformFrom(CInstance* self, CInstance* other, CObject* object, int type, int subEvent)
{
    if (!object) return;
    if (CEvent* event = OwnHandler(object, type, subEvent)) {
        RunHandler(self, other, event, object->index, type, subEvent);
        return;
    }
    if (object->parent || type == EVENT_COLLISION) PerformInheritedFrom(self, other, object, type, subEvent);
}

void PerformFromInstance(CInstance* self, CInstance* other, int type, int number)
{
    Perform_Event(self, other, type, number);
}

// CInstance::Destroy's events: Destroy, then Clean Up, each gated and found
// as Perform_Event does. One call for both, the gate and the search made for
// these two types and the definition's own Destroy handler run inline: a
// frame that destroys many instances waits on each one's record, and the
// fewer instructions each takes, the more records load at once.
void PerformDestroyEvents(CInstance* instance)
{
    if (RoomChangeRequest == ROOM_CHANGE_NONE || Event_MayRun(instance, EVENT_DESTROY)) {
        if (CObject* object = Object_FindByIndex(instance->object_index)) {
            if (CEvent* event = OwnHandler(object, EVENT_DESTROY, 0))
                RunFound(instance, instance, event, object->index, EVENT_DESTROY, 0);
            else if (object->parent)
                PerformInheritedFrom(instance, instance, object, EVENT_DESTROY, 0);
        }
    }
    // The Destroy event may have raised an error or changed the instance's
    // object: both are read again.
    if (!g_RuntimeError) PerformFrom(instance, instance, Object_FindByIndex(instance->object_index), EVENT_CLEANUP, 0);
}

}  // namespace

CEvent* Event_FindHandler(int32_t objectIndex, int type, int subEvent, int32_t* found)
{
    if (!ValidEvent(type, subEvent)) return nullptr;
    int32_t unused;
    return FindHandlerOf(Object_FindByIndex(objectIndex), type, subEvent, found ? found : &unused);
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    const bool relative = g_ActionRelative;
    g_ActionRelative = false;
    const bool ok = Code_RunHandlerOrReport(self, other, code);
    g_ActionRelative = relative;
    return ok;
}

void Event_Init()
{
    g_EventDepth = 0;
    Instance_PerformEventHook = PerformFromInstance;
    Instance_DestroyEventsHook = PerformDestroyEvents;
}

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int type, int subEvent)
{
    if (ValidEvent(type, subEvent)) PerformFrom(self, other, Object_FindByIndex(objectIndex), type, subEvent);
}

bool Event_MayRun(const CInstance* instance, int type)
{
    if (type == EVENT_CLEANUP) return !g_RuntimeError;
    if (RoomChangeRequest == ROOM_CHANGE_NONE) return true;
    const bool persistent = (instance && instance->persistent) || (RunRoom && RunRoom->persistent);
    if (!persistent) return false;
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM ||
           type == EVENT_OTHER;
}

void Perform_Event(CInstance* instance, CInstance* other, int type, int subEvent)
{
    if (!instance || !Event_MayRun(instance, type) || !ValidEvent(type, subEvent)) return;
    PerformFrom(instance, other, Object_FindByIndex(instance->object_index), type, subEvent);
}

void Perform_EventOf(CObject* object, CInstance* instance, int type, int subEvent)
{
    if (!object || !instance || object->index != instance->object_index) {
        Perform_Event(instance, instance, type, subEvent);
        return;
    }
    if (!Event_MayRun(instance, type) || !ValidEvent(type, subEvent)) return;
    PerformFrom(instance, instance, object, type, subEvent);
}

void Perform_Event_Object(CInstance* instance, CInstance* other, int32_t objectIndex, int type,
                          int subEvent)
{
    if (!instance || !Event_MayRun(instance, type)) return;
    PerformEvent(instance, other, objectIndex, type, subEvent);
}

void Perform_Event_All(int type, int subEvent)
{
    if (RoomChangeRequest != ROOM_CHANGE_NONE || !RunRoom) return;
    if (type < 0 || type >= EVENT_TYPE_COUNT || subEvent < 0 || !AnyOwnHandler(type, subEvent)) return;
    for (CInstance* instance = RunRoom->instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (next) Instance_PrefetchStride(instance, next);
        if (Instance_IsLive(instance) && Event_MayRun(instance, type))
            PerformEvent(instance, instance, instance->object_index, type, subEvent);
        instance = next;
    }
}

void Event_PerformInherited(CInstance* self, CInstance* other)
{
    const EventContext context = Event_GetCurrent();
    if (context.eventType == EVENT_TYPE_TIMELINE) return;  // a moment has no object
    CObject* object = Object_FindByIndex(context.objectIndex);
    if (!object || !Object_Exists(object->parentIndex)) return;
    Perform_Event_Object(self, other, object->parentIndex, context.eventType, context.eventNumber);
}

// ---- time lines -----------------------------------------------------------------

void TimeLine_SetMoments(const TimeLineMoments& moments) { g_moments = moments; }

int32_t TimeLine_MomentCount(int32_t timeLine)
{
    return g_moments.count ? g_moments.count(timeLine) : -1;
}

int32_t TimeLine_MomentTime(int32_t timeLine, int32_t moment)
{
    return g_moments.time ? g_moments.time(timeLine, moment) : 0;
}

int32_t TimeLine_FindMomentAtOrAfter(int32_t timeLine, double position)
{
    const int32_t count = TimeLine_MomentCount(timeLine);
    for (int32_t i = 0; i < count; ++i)
        if (TimeLine_MomentTime(timeLine, i) >= position) return i;
    return count > 0 ? count : 0;
}

int32_t TimeLine_FindMomentAtOrBefore(int32_t timeLine, double position)
{
    for (int32_t i = TimeLine_MomentCount(timeLine) - 1; i >= 0; --i)
        if (TimeLine_MomentTime(timeLine, i) <= position) return i;
    return -1;
}

void Perform_TimeLineMoment(CInstance* self, CInstance* other, int32_t timeLineIndex,
                            int32_t moment)
{
    if (RoomChangeRequest != ROOM_CHANGE_NONE) return;
    if (TimeLine_MomentCount(timeLineIndex) < 0 || !g_moments.action) return;
    TimeLineAction action;
    if (!g_moments.action(timeLineIndex, moment, &action)) return;
    if (!action.event && action.script < 0) return;
    const EventContext saved = Event_SetCurrent(timeLineIndex, EVENT_TYPE_TIMELINE,
                                                TimeLine_MomentTime(timeLineIndex, moment));
    if (action.event) {
        action.event->Execute(self, other);
    } else {
        RValue result = RValue_Undefined();
        Script_Run(action.script, self, other, 0, &result, nullptr);
        RValue::Free(&result);
    }
    Event_RestoreCurrent(saved);
}

// ---- what the rooms call back ------------------------------------------------------------

namespace {

RoomLoopServices LoopServicesForRooms();

}  // namespace

void Run_FillRoomLoopServices() { Room_SetLoopServices(LoopServicesForRooms()); }

namespace {

RoomLoopServices LoopServicesForRooms()
{
    RoomLoopServices s;
    s.performEvent = Perform_Event;
    s.performEventObject = Perform_Event_Object;
    s.performEventAll = Perform_Event_All;
    s.buildObjectLists = ObjectLists_Build;
    s.collisionAdd = Collision_AddInstance;
    s.collisionRemove = Collision_RemoveInstance;
    s.spatialTree = [] { return g_CollisionSpatialTree; };
    s.dropTree = [] {
        delete g_InstanceTree;
        g_InstanceTree = nullptr;
    };
    s.rebuildTree = Collision_RebuildTree;
    s.destroyTarget = Command_DestroyTarget;
    s.setStepCounter = Run_SetStepCounter;
    s.endProcess = Run_EndProcess;
    s.headless = [] { return Runner_Options().headless; };
    return s;
}

// Filled when the program loads, so the rooms find the loop before any
// start-up code runs (the rooms' own table is constant-initialised).
const bool g_roomLoopFilled = [] {
    Run_FillRoomLoopServices();
    return true;
}();

void PerformUngated(CInstance* instance, int type, int subEvent, void*)
{
    PerformEvent(instance, instance, instance->object_index, type, subEvent);
}

InstanceEventServices InstanceEventsOfTheLoop()
{
    InstanceEventServices s;
    s.otherPass = [](int subEvent, bool gated) {
        if (gated) Stage_PerformList(EVENT_OTHER, subEvent);
        else Stage_WalkList(EVENT_OTHER, subEvent, Stage_TakeStamp(), PerformUngated, nullptr);
    };
    s.mousePass = [](int subEvent) { Stage_PerformList(EVENT_MOUSE, subEvent); };
    s.mouseObjects = [](int subEvent) { return ObjectLists_Count(EVENT_MOUSE, subEvent); };
    s.takeStamp = Stage_TakeStamp;
    s.takesPart = Stage_Includes;
    s.walk = Stage_WalkList;
    s.perform = [](CInstance* instance, int type, int subEvent) { Perform_Event(instance, instance, type, subEvent); };
    return s;
}

RunnerGameInfo GameInfoOfTheHeader()
{
    const GameHeader& h = GameHeader_Get();
    RunnerGameInfo info;
    info.gameId = static_cast<int32_t>(h.gameId);
    info.displayName = h.displayName;
    info.projectName = h.projectName;
    info.debugMode = Header_DebugMode();
    info.startWidth = h.startWidth;
    info.startHeight = h.startHeight;
    return info;
}

// The same for the modules below the loop that send events to instances,
// the spatial tree's bookkeeping of box computations and the archive header
// the runner variables read.
const bool g_lowerServicesFilled = [] {
    InstanceEvents_Set(InstanceEventsOfTheLoop());
    Collision_SetTreeEntryHook(Collision_UpdateEntry);
    RunnerVar_SetGameInfo(GameInfoOfTheHeader);
    return true;
}();

}  // namespace
