// The per-frame event stages and the object event lists they walk.
//
// For each event type and sub-event the runner keeps the ascending list of
// object indexes whose definitions have that event, on themselves or on an
// ancestor. A stage walks only those objects, and of each only the instances
// bound to it (its own-instance list), so every instance is reached once.
//
// Stage counter rule: every stage takes the current value of the stage
// counter (Instance_StageStamp) as its stamp and raises the counter by one;
// it skips instances whose creation stamp is above its stamp. An instance
// created while a stage runs therefore first takes part in the next stage.
// Stages also skip instances marked destroyed or deactivated.
//
// Run_EventStages runs the stages of one step in their fixed order, applies
// the pending list changes after each one and stops early once a room change
// is requested. Stages owned by other modules (network polls, joystick,
// boundary events, asynchronous results, collisions) are slots in StageHooks;
// input and motion come through StageInput and StageMotion.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"

class CInstance;
class CObject;

// Sub-events per type kept in the object event lists.
constexpr int OBJECT_LIST_SUBEVENTS = 256;

// Other-event sub-events raised by the stages here.
constexpr int EVENT_OTHER_END_OF_PATH = 8;

// ---- object event lists -------------------------------------------------------

struct ObjectEventList {
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t* objects = nullptr;  // ascending object indexes
};

// The list of (type, sub-event); null for a type outside 0 to 13 or a
// sub-event outside 0 to 255.
const ObjectEventList* ObjectLists_Get(int type, int subEvent);
// Its count; 0 outside.
int32_t ObjectLists_Count(int type, int subEvent);

// Rebuilds every list and the collision pairs: at game start, after
// object_event_clear and after a parent change. Lists built: Create and
// Destroy (sub-event 0), Alarm 0 to 12, Step 0 to 16, Keyboard, Key Press
// and Key Release 0 to 255, Mouse, Other and Gesture 0 to 128, Draw 0;
// Collision lists stay empty (the pair list serves collisions).
void ObjectLists_Build();
// Empties the 256 lists of the type, then fills sub-events 0 to last.
void ObjectLists_BuildForType(int type, int lastSubEvent);

// A pair of objects with a collision event between them.
struct CollisionPair {
    int32_t first;
    int32_t second;
    CObject* firstObject;
    CObject* secondObject;
    uint8_t flag;  // 1
};
extern CollisionPair* g_CollisionPairs;
extern int32_t g_CollisionPairCount;
extern int32_t g_CollisionPairCapacity;
// With the instance spatial tree on (g_CollisionSpatialTree,
// Object/Object_Collision.h) and some definition without physics, no pairs
// are listed: the tree finds them.

// Clears the collision-events flag of every definition, then, for each pair
// of objects (i, j) where i finds a collision event against j, sets it on
// both and, unless the tree serves collisions, lists the unordered pair once
// (ascending i, then j).
void ObjectLists_BuildCollisionPairs();
// Frees every list and the pair list.
void ObjectLists_Free();

// ---- stage walks ---------------------------------------------------------------

// Takes a stage stamp: the counter's value, raising the counter by one.
uint64_t Stage_TakeStamp();
// The instance takes part in a stage of that stamp.
bool Stage_Includes(const CInstance* instance, uint64_t stamp);

// The common walk: for each object of the list (type, sub-event), in order,
// each of its own instances that takes part (the successor is read before
// the action runs).
using StageAction = void (*)(CInstance* instance, int type, int subEvent, void* context);
void Stage_WalkList(int type, int subEvent, uint64_t stamp, StageAction action, void* context);

// Hints for the walks of a step, which find each instance only once the one
// before it has been read. Instances made one after another lie evenly
// spaced in the record pool and the lists mostly keep that order, so the
// walk starts loading the instance as many places ahead as the step from
// the current instance to the next, repeated, would put it (a wrong guess
// costs only the load), and the one after next exactly, through the link
// the list holds now. Nothing is changed. (Always inlined: a function of
// loads and prefetches alone counts as free of effects, and a call to it
// would be dropped.)
constexpr intptr_t STAGE_PREFETCH_AHEAD = 8;

// Starts loading, at the address given, the fields the instance at model
// has at the same places.
template <class... Fields>
[[gnu::always_inline]] inline void Stage_PrefetchAt(const CInstance* model, uintptr_t at, const Fields*... fields)
{
    const auto base = reinterpret_cast<uintptr_t>(model);
    (__builtin_prefetch(reinterpret_cast<const void*>(at + (reinterpret_cast<uintptr_t>(fields) - base)), 0, 3), ...);
}

// Field sets of the walks over the room: the start of the step's (links,
// position and image, previous position, path, time line), the motion
// stage's (links and flags, position, motion, path) and the time-line
// stage's (links and flags, creation stamp, time line).
[[gnu::always_inline]] inline void Stage_PrefetchStartFields(const CInstance* model, uintptr_t at)
{
    Stage_PrefetchAt(model, at, &model->listNext, &model->x, &model->xprevious, &model->path_index,
                     &model->timeline_running);
}
[[gnu::always_inline]] inline void Stage_PrefetchMotionFields(const CInstance* model, uintptr_t at)
{
    Stage_PrefetchAt(model, at, &model->listNext, &model->x, &model->speed, &model->path_index);
}
[[gnu::always_inline]] inline void Stage_PrefetchTimeLineFields(const CInstance* model, uintptr_t at)
{
    Stage_PrefetchAt(model, at, &model->listNext, &model->creationStamp, &model->timeline_running);
}

// For a walk along the room list at instance, whose successor is next:
// fields(model, address) loads the walk's fields.
template <class Fields>
[[gnu::always_inline]] inline void Stage_PrefetchRoomAhead(const CInstance* instance, const CInstance* next,
                                                          Fields fields)
{
    if (!next) return;
    const auto from = reinterpret_cast<uintptr_t>(instance);
    const auto to = reinterpret_cast<uintptr_t>(next);
    fields(instance, to + static_cast<uintptr_t>(STAGE_PREFETCH_AHEAD - 1) * (to - from));
    // Off the even spacing the guess missed this one.
    const CInstance* after = next->listNext;
    if (after && reinterpret_cast<uintptr_t>(after) - to != to - from) fields(instance, reinterpret_cast<uintptr_t>(after));
}

// One instance pass: a new stamp, then Perform_Event (instance, instance,
// type, sub-event) over the common walk.
void Stage_PerformList(int type, int subEvent);

// ---- the stages -------------------------------------------------------------------

// Step events: sub-event 1 begin step, 0 step, 2 end step.
void HandleStep(int subEvent);
// One stamp for all twelve alarms; alarm a of an instance whose object has
// an Alarm a handler counts down when 0 or more and runs at exactly 0.
void HandleAlarm();
// Runs the time-line moments crossed since the last step by every active
// instance whose time line runs, then advances and wraps the position.
void HandleTimeLines();
// Keyboard, Key Press and Key Release events from the committed key state.
void HandleKeyboard();
// Mouse button, enter and leave, and wheel events.
void HandleMouse();
// Friction and gravity, paths (End of Path) and motion of every active
// instance; true when the room's physics world ran instead.
bool HandleInstanceMovement(bool anyPath);

// Runs the event stages of one step: begin step, network and platform polls,
// time lines (only with anyTimeLine), alarms, keyboard, joystick, mouse,
// step, movement, boundary events, asynchronous results, collisions (not
// when the physics world ran), end step. After each: UpdateActiveLists, and
// a stop when a room change is pending. True when every stage ran and no
// room change is pending (a request made in End Step also ends the step).
bool Run_EventStages(bool anyTimeLine, bool anyPath);

// ---- services ------------------------------------------------------------------------

// Stages of other modules, in their place in the step. Null: nothing.
struct StageHooks {
    void (*networkPoll)() = nullptr;  // network, then Steam
    void (*joystick)() = nullptr;     // HandleJoystick
    void (*boundary)() = nullptr;     // HandleOther: room and view boundary events
    void (*async)() = nullptr;        // HandleAsync: asynchronous results
    void (*collision)() = nullptr;    // HandleCollision
};
void Stage_SetHooks(const StageHooks& hooks);

// The committed input of the step. Each member left null answers "no" (the
// window counts as visible, the pointer stays where it was).
struct StageInput {
    // Key codes 0 to 255.
    bool (*keyHeld)(int key) = nullptr;
    bool (*keyPressed)(int key) = nullptr;
    bool (*keyReleased)(int key) = nullptr;
    // Buttons of the first mouse: 1 left, 2 right, 3 middle.
    bool (*buttonHeld)(int button) = nullptr;
    bool (*buttonPressed)(int button) = nullptr;
    bool (*buttonReleased)(int button) = nullptr;
    bool (*wheelUp)() = nullptr;
    bool (*wheelDown)() = nullptr;
    bool (*windowVisible)() = nullptr;
    // The first mouse's pointer in room coordinates; false leaves it.
    bool (*pointerInRoom)(int32_t* x, int32_t* y) = nullptr;
    // The point touches the instance (precise test).
    bool (*pointOnInstance)(CInstance* instance, float x, float y) = nullptr;
    // Gesture recognition, once per mouse stage.
    void (*processGestures)() = nullptr;
};
void Stage_SetInput(const StageInput& input);

// Where the mouse stage saw the pointer, in room coordinates.
struct StagePointer {
    int32_t x = 0;
    int32_t y = 0;
    int32_t previousX = 0;
    int32_t previousY = 0;
};
extern StagePointer g_StagePointer;

// Instance motion. Null members: no friction or gravity, no path, and the
// default move sets x and y and marks the bounding box for recomputation.
// Overrides of the movement stage; an unset entry uses the instance's own
// motion (CInstance::ApplyFrictionGravity, StepPath, SetPosition).
struct StageMotion {
    // Steps the run room's physics world when it has one; true then.
    bool (*physicsStep)(bool anyPath) = nullptr;
    void (*applyFrictionGravity)(CInstance* instance) = nullptr;
    // Advances the instance on its path; true when the path ended.
    bool (*stepPath)(CInstance* instance) = nullptr;
    void (*setPosition)(CInstance* instance, float x, float y) = nullptr;
};
void Stage_SetMotion(const StageMotion& motion);
const StageMotion& Stage_GetMotion();
