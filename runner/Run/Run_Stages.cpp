#include "Run/Run_Stages.h"

#include <cstring>

#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"

CollisionPair* g_CollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;
int32_t g_CollisionPairCapacity = 0;
bool g_CollisionSpatialTree = false;
StagePointer g_StagePointer;

namespace {

constexpr int32_t kListGrowth = 5;
constexpr int kFirstKey = 8;
constexpr int kLastKey = 255;
constexpr int kLastListedSubEvent = 128;  // mouse, other and gesture lists

// Mouse sub-events.
constexpr int kMouseNoButton = 3;
constexpr int kMouseGlobalPress = 12;
constexpr int kMouseGlobalRelease = 13;
constexpr int kMouseEnter = 10;
constexpr int kMouseLeave = 11;
constexpr int kMouseWheelUp = 60;
constexpr int kMouseWheelDown = 61;

ObjectEventList g_lists[EVENT_TYPE_COUNT][OBJECT_LIST_SUBEVENTS];

StageHooks g_hooks;
StageInput g_input;
StageMotion g_motion;

void ListAppend(ObjectEventList& list, int32_t objectIndex)
{
    if (list.count == list.capacity) {
        const int32_t capacity = list.capacity + kListGrowth;
        list.objects = static_cast<int32_t*>(
            MEM_REALLOC(list.objects, sizeof(int32_t) * static_cast<size_t>(capacity)));
        memset(list.objects + list.capacity, 0, sizeof(int32_t) * kListGrowth);
        list.capacity = capacity;
    }
    list.objects[list.count++] = objectIndex;
}

bool ListHas(const ObjectEventList& list, int32_t objectIndex)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.objects[i] == objectIndex) return true;
    return false;
}

// Appends every existing object index, ascending, that finds (type, sub-event).
void FillList(ObjectEventList& list, int type, int subEvent)
{
    for (int32_t index = 0; index < g_ObjectCount; ++index)
        if (Object_Exists(index) && Event_FindHandler(index, type, subEvent, nullptr))
            ListAppend(list, index);
}

// The own instances of a definition that take part, successor read first.
void WalkObject(CObject* object, int type, int subEvent, uint64_t stamp, StageAction action,
                void* context)
{
    for (CObjectInstanceNode* node = object->instances.first; node;) {
        CObjectInstanceNode* next = node->next;
        CInstance* instance = node->instance;
        if (instance && Stage_Includes(instance, stamp)) action(instance, type, subEvent, context);
        node = next;
    }
}

void PerformOn(CInstance* instance, int type, int subEvent, void*)
{
    Perform_Event(instance, instance, type, subEvent);
}

// ---- alarms ---------------------------------------------------------------------

void CountDownAlarm(CInstance* instance, int type, int alarm, void*)
{
    int32_t& value = instance->alarm[alarm];
    if (value < 0) return;
    if (--value == 0) Perform_Event(instance, instance, type, alarm);
}

// ---- time lines --------------------------------------------------------------------

void RunTimeLine(CInstance* instance)
{
    const int32_t timeLine = instance->timeline_index;
    if (timeLine < 0 || TimeLine_MomentCount(timeLine) <= 0) return;
    const float start = instance->timeline_position;
    const double p = start;
    const double v = instance->timeline_speed;
    const double q = instance->timelinePrevPosition;
    if (v > 0) {
        // The moments in [p, p + v), ascending.
        const int32_t end = TimeLine_FindMomentAtOrAfter(timeLine, p + v);
        for (int32_t i = TimeLine_FindMomentAtOrAfter(timeLine, p); i < end; ++i)
            Perform_TimeLineMoment(instance, instance, timeLine, i);
    } else if (v < 0) {
        // The moments in (p + v, p], descending: a moment exactly at p + v
        // runs on the next step, when the position has arrived there.
        const int32_t end = TimeLine_FindMomentAtOrBefore(timeLine, p + v);
        for (int32_t i = TimeLine_FindMomentAtOrBefore(timeLine, p); i > end; --i)
            Perform_TimeLineMoment(instance, instance, timeLine, i);
    } else {
        // Speed 0: the moments from where the last step left the position up
        // to where game code has put it since.
        const int32_t end = TimeLine_FindMomentAtOrAfter(timeLine, p);
        for (int32_t i = TimeLine_FindMomentAtOrAfter(timeLine, q); i < end; ++i)
            Perform_TimeLineMoment(instance, instance, timeLine, i);
    }
    if (instance->timeline_position == start)
        instance->timeline_position = static_cast<float>(p + v);
    const int32_t count = TimeLine_MomentCount(timeLine);
    if (instance->timeline_loop && count > 0) {
        const float last = static_cast<float>(TimeLine_MomentTime(timeLine, count - 1));
        if (v >= 0) {
            if (instance->timeline_position > last) instance->timeline_position = 0.0f;
        } else if (instance->timeline_position < 0.0f) {
            instance->timeline_position = last;
        }
    }
    // Remember where this step left the position, so that a following step
    // at speed 0 runs only what game code skips over, not these moments again.
    instance->timelinePrevPosition = instance->timeline_position;
}

// ---- mouse ---------------------------------------------------------------------------

bool PointOn(CInstance* instance)
{
    return g_input.pointOnInstance &&
           g_input.pointOnInstance(instance, static_cast<float>(g_StagePointer.x),
                                   static_cast<float>(g_StagePointer.y));
}

void PerformUnderPointer(CInstance* instance, int type, int subEvent, void*)
{
    if (PointOn(instance)) Perform_Event(instance, instance, type, subEvent);
}

void PerformMouseUnderPointer(int subEvent)
{
    Stage_WalkList(EVENT_MOUSE, subEvent, Stage_TakeStamp(), PerformUnderPointer, nullptr);
}

bool Held(int button)
{
    return (g_input.buttonHeld && g_input.buttonHeld(button)) ||
           (g_input.buttonPressed && g_input.buttonPressed(button));
}

void MouseHeldButtons()
{
    bool any = false;
    for (int button = 1; button <= 3; ++button) {
        if (!Held(button)) continue;
        any = true;
        PerformMouseUnderPointer(button - 1);
        Stage_PerformList(EVENT_MOUSE, 49 + button);
    }
    if (!any) PerformMouseUnderPointer(kMouseNoButton);
}

// Hover state: bits 0-1 the state now (1 under the pointer, 2 not), bits 2
// and 3 which of them changed since the last evaluation.
void EvaluateHover(CInstance* instance, int, int, void*)
{
    const int32_t now = PointOn(instance) ? 1 : 2;
    instance->hoverState = now | ((now ^ (instance->hoverState & 3)) << 2);
}

void PerformIfHoverBits(CInstance* instance, int type, int subEvent, void* bits)
{
    const int32_t mask = *static_cast<const int32_t*>(bits);
    if ((instance->hoverState & mask) == mask) Perform_Event(instance, instance, type, subEvent);
}

void MouseEnterLeave()
{
    // Evaluate each instance once, even when its object has both events.
    const uint64_t stamp = Stage_TakeStamp();
    Stage_WalkList(EVENT_MOUSE, kMouseEnter, stamp, EvaluateHover, nullptr);
    const ObjectEventList& enter = g_lists[EVENT_MOUSE][kMouseEnter];
    const ObjectEventList& leave = g_lists[EVENT_MOUSE][kMouseLeave];
    for (int32_t i = 0; i < leave.count; ++i) {
        if (ListHas(enter, leave.objects[i])) continue;
        if (CObject* object = Object_FindByIndex(leave.objects[i]))
            WalkObject(object, EVENT_MOUSE, kMouseLeave, stamp, EvaluateHover, nullptr);
    }
    int32_t entered = 4 | 1;
    Stage_WalkList(EVENT_MOUSE, kMouseEnter, Stage_TakeStamp(), PerformIfHoverBits, &entered);
    int32_t left = 8 | 2;
    Stage_WalkList(EVENT_MOUSE, kMouseLeave, Stage_TakeStamp(), PerformIfHoverBits, &left);
}

// ---- motion ----------------------------------------------------------------------------

void MoveTo(CInstance* instance, float x, float y)
{
    if (g_motion.setPosition) g_motion.setPosition(instance, x, y);
    else instance->SetPosition(x, y);
}

// After a stage: the pending list changes, then whether the step goes on.
bool StageDone()
{
    UpdateActiveLists();
    return RoomChangeRequest == ROOM_CHANGE_NONE;
}

void RunHook(void (*hook)())
{
    if (hook) hook();
}

}  // namespace

// ---- object event lists -------------------------------------------------------------------

const ObjectEventList* ObjectLists_Get(int type, int subEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subEvent < 0 || subEvent >= OBJECT_LIST_SUBEVENTS)
        return nullptr;
    return &g_lists[type][subEvent];
}

int32_t ObjectLists_Count(int type, int subEvent)
{
    const ObjectEventList* list = ObjectLists_Get(type, subEvent);
    return list ? list->count : 0;
}

void ObjectLists_BuildForType(int type, int lastSubEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT) return;
    for (ObjectEventList& list : g_lists[type]) list.count = 0;
    if (lastSubEvent >= OBJECT_LIST_SUBEVENTS) lastSubEvent = OBJECT_LIST_SUBEVENTS - 1;
    for (int subEvent = 0; subEvent <= lastSubEvent; ++subEvent)
        FillList(g_lists[type][subEvent], type, subEvent);
}

void ObjectLists_Build()
{
    for (int type : {EVENT_CREATE, EVENT_DESTROY, EVENT_DRAW}) {
        g_lists[type][0].count = 0;
        FillList(g_lists[type][0], type, 0);
    }
    ObjectLists_BuildForType(EVENT_ALARM, 12);
    ObjectLists_BuildForType(EVENT_STEP, 16);
    for (ObjectEventList& list : g_lists[EVENT_COLLISION]) list.count = 0;
    // Key codes run up to 255 (the left and right Shift, Control and Alt
    // keys, the punctuation keys), so the key lists cover them all.
    ObjectLists_BuildForType(EVENT_KEYBOARD, kLastKey);
    ObjectLists_BuildForType(EVENT_KEYPRESS, kLastKey);
    ObjectLists_BuildForType(EVENT_KEYRELEASE, kLastKey);
    ObjectLists_BuildForType(EVENT_MOUSE, kLastListedSubEvent);
    ObjectLists_BuildForType(EVENT_OTHER, kLastListedSubEvent);
    ObjectLists_BuildForType(EVENT_GESTURE, kLastListedSubEvent);
    ObjectLists_BuildCollisionPairs();
}

void ObjectLists_BuildCollisionPairs()
{
    g_CollisionPairCount = 0;
    bool anyWithoutPhysics = false;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        if (CObject* object = Object_FindByIndex(i)) {
            object->flags &= ~OBJECT_FLAG_COLLISION_EVENTS;
            if (!object->usesPhysics) anyWithoutPhysics = true;
        }
    }
    const bool treeFindsPairs = g_CollisionSpatialTree && anyWithoutPhysics;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* first = Object_FindByIndex(i);
        if (!first) continue;
        for (int32_t j = 0; j < g_ObjectCount; ++j) {
            CObject* second = Object_FindByIndex(j);
            if (!second || !Event_FindHandler(i, EVENT_COLLISION, j, nullptr)) continue;
            first->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            second->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            if (treeFindsPairs) continue;
            const int32_t low = i < j ? i : j;
            const int32_t high = i < j ? j : i;
            bool listed = false;
            for (int32_t k = 0; k < g_CollisionPairCount && !listed; ++k) {
                const CollisionPair& pair = g_CollisionPairs[k];
                listed = (pair.first == low && pair.second == high) ||
                         (pair.first == high && pair.second == low);
            }
            if (listed) continue;
            if (g_CollisionPairCount == g_CollisionPairCapacity) {
                const int32_t capacity = g_CollisionPairCapacity + kListGrowth;
                g_CollisionPairs = static_cast<CollisionPair*>(MEM_REALLOC(
                    g_CollisionPairs, sizeof(CollisionPair) * static_cast<size_t>(capacity)));
                g_CollisionPairCapacity = capacity;
            }
            g_CollisionPairs[g_CollisionPairCount++] = {i, j, first, second, 1};
        }
    }
}

void ObjectLists_Free()
{
    for (auto& row : g_lists) {
        for (ObjectEventList& list : row) {
            MEM_FREE(list.objects);
            list = ObjectEventList{};
        }
    }
    MEM_FREE(g_CollisionPairs);
    g_CollisionPairs = nullptr;
    g_CollisionPairCount = g_CollisionPairCapacity = 0;
}

// ---- stage walks ----------------------------------------------------------------------------

uint64_t Stage_TakeStamp() { return Instance_StageStamp++; }

bool Stage_Includes(const CInstance* instance, uint64_t stamp)
{
    return !instance->markedDestroyed && !instance->deactivated && instance->creationStamp <= stamp;
}

void Stage_WalkList(int type, int subEvent, uint64_t stamp, StageAction action, void* context)
{
    const ObjectEventList* list = ObjectLists_Get(type, subEvent);
    if (!list) return;
    // The list is read afresh at every entry: a handler may rebuild the lists.
    for (int32_t i = 0; i < list->count; ++i)
        if (CObject* object = Object_FindByIndex(list->objects[i]))
            WalkObject(object, type, subEvent, stamp, action, context);
}

void Stage_PerformList(int type, int subEvent)
{
    Stage_WalkList(type, subEvent, Stage_TakeStamp(), PerformOn, nullptr);
}

// ---- the stages --------------------------------------------------------------------------------

void HandleStep(int subEvent) { Stage_PerformList(EVENT_STEP, subEvent); }

void HandleAlarm()
{
    const uint64_t stamp = Stage_TakeStamp();
    for (int alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm)
        Stage_WalkList(EVENT_ALARM, alarm, stamp, CountDownAlarm, nullptr);
}

void HandleTimeLines()
{
    const uint64_t stamp = Stage_TakeStamp();
    if (!RunRoom) return;
    for (CInstance* instance = RunRoom->instances.head; instance;) {
        CInstance* next = instance->listNext;
        if (Stage_Includes(instance, stamp) && instance->timeline_running) RunTimeLine(instance);
        instance = next;
    }
}

void HandleKeyboard()
{
    bool anyHeld = false;
    bool anyPressed = false;
    bool anyReleased = false;
    for (int key = kFirstKey; key <= kLastKey; ++key) {
        const bool pressed = g_input.keyPressed && g_input.keyPressed(key);
        if (pressed || (g_input.keyHeld && g_input.keyHeld(key))) {
            anyHeld = true;
            Stage_PerformList(EVENT_KEYBOARD, key);
        }
        if (pressed) {
            anyPressed = true;
            Stage_PerformList(EVENT_KEYPRESS, key);
        }
        if (g_input.keyReleased && g_input.keyReleased(key)) {
            anyReleased = true;
            Stage_PerformList(EVENT_KEYRELEASE, key);
        }
    }
    // Row 1 is any key, row 0 no key.
    Stage_PerformList(EVENT_KEYBOARD, anyHeld ? 1 : 0);
    Stage_PerformList(EVENT_KEYPRESS, anyPressed ? 1 : 0);
    Stage_PerformList(EVENT_KEYRELEASE, anyReleased ? 1 : 0);
}

void HandleMouse()
{
    if (g_input.windowVisible && !g_input.windowVisible()) return;
    if (g_input.processGestures) g_input.processGestures();
    g_StagePointer.previousX = g_StagePointer.x;
    g_StagePointer.previousY = g_StagePointer.y;
    int32_t x = 0;
    int32_t y = 0;
    if (g_input.pointerInRoom && g_input.pointerInRoom(&x, &y)) {
        g_StagePointer.x = x;
        g_StagePointer.y = y;
    }
    // Held buttons come after the presses in layer mode, before them otherwise.
    if (!g_Version2) MouseHeldButtons();
    for (int button = 1; button <= 3; ++button) {
        if (!g_input.buttonPressed || !g_input.buttonPressed(button)) continue;
        PerformMouseUnderPointer(button + 3);
        Stage_PerformList(EVENT_MOUSE, kMouseGlobalPress);
        Stage_PerformList(EVENT_MOUSE, 52 + button);
    }
    if (g_Version2) MouseHeldButtons();
    for (int button = 1; button <= 3; ++button) {
        if (!g_input.buttonReleased || !g_input.buttonReleased(button)) continue;
        PerformMouseUnderPointer(button + 6);
        Stage_PerformList(EVENT_MOUSE, kMouseGlobalRelease);
        Stage_PerformList(EVENT_MOUSE, 55 + button);
    }
    MouseEnterLeave();
    if (g_input.wheelUp && g_input.wheelUp()) Stage_PerformList(EVENT_MOUSE, kMouseWheelUp);
    if (g_input.wheelDown && g_input.wheelDown()) Stage_PerformList(EVENT_MOUSE, kMouseWheelDown);
}

bool HandleInstanceMovement(bool anyPath)
{
    if (g_motion.physicsStep && g_motion.physicsStep(anyPath)) return true;
    const uint64_t stamp = Stage_TakeStamp();
    if (!RunRoom) return false;
    for (CInstance* instance = RunRoom->instances.head; instance;) {
        CInstance* next = instance->listNext;
        // A destroyed instance (its Clean Up already run) neither moves nor
        // ends a path.
        if (instance->markedDestroyed) {
            instance = next;
            continue;
        }
        if (g_motion.applyFrictionGravity) g_motion.applyFrictionGravity(instance);
        else instance->ApplyFrictionGravity();
        const bool pathEnded = g_motion.stepPath ? g_motion.stepPath(instance) : instance->StepPath();
        if (pathEnded && instance->creationStamp <= stamp)
            Perform_Event(instance, instance, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
        MoveTo(instance, instance->x + instance->hspeed, instance->y + instance->vspeed);
        instance = next;
    }
    return false;
}

bool Run_EventStages(bool anyTimeLine, bool anyPath)
{
    HandleStep(1);
    if (!StageDone()) return false;
    RunHook(g_hooks.networkPoll);
    if (!StageDone()) return false;
    if (anyTimeLine) {
        HandleTimeLines();
        if (!StageDone()) return false;
    }
    HandleAlarm();
    if (!StageDone()) return false;
    HandleKeyboard();
    if (!StageDone()) return false;
    RunHook(g_hooks.joystick);
    if (!StageDone()) return false;
    HandleMouse();
    if (!StageDone()) return false;
    HandleStep(0);
    if (!StageDone()) return false;
    const bool physicsRan = HandleInstanceMovement(anyPath);
    if (!StageDone()) return false;
    RunHook(g_hooks.boundary);
    if (!StageDone()) return false;
    RunHook(g_hooks.async);
    if (!StageDone()) return false;
    if (!physicsRan) {
        RunHook(g_hooks.collision);
        if (!StageDone()) return false;
    }
    HandleStep(2);
    return StageDone();
}

// ---- services -------------------------------------------------------------------------------------

void Stage_SetHooks(const StageHooks& hooks) { g_hooks = hooks; }
void Stage_SetInput(const StageInput& input) { g_input = input; }
void Stage_SetMotion(const StageMotion& motion) { g_motion = motion; }
