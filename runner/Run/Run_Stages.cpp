#include "Run/Run_Stages.h"

#include <cstdlib>
#include <cstring>

#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Profiler/Profiler_Main.h"
#include "Room/Room_Run.h"
#include "Run/Run_Event.h"

CollisionPair* g_CollisionPairs = nullptr;
int32_t g_CollisionPairCount = 0;
int32_t g_CollisionPairCapacity = 0;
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

// Room for at least need entries, still grown in steps of kListGrowth.
bool ListReserve(ObjectEventList& list, int32_t need)
{
    if (need <= list.capacity) return true;
    const int32_t steps = (need - list.capacity + kListGrowth - 1) / kListGrowth;
    const int32_t capacity = list.capacity + steps * kListGrowth;
    // With room to spare, so appending one at a time moves the list rarely.
    void* grown = MEM_REALLOC_SPARE(list.objects, sizeof(int32_t) * static_cast<size_t>(capacity));
    if (!grown) return false;
    list.objects = static_cast<int32_t*>(grown);
    memset(list.objects + list.capacity, 0,
           sizeof(int32_t) * static_cast<size_t>(capacity - list.capacity));
    list.capacity = capacity;
    return true;
}

void ListAppend(ObjectEventList& list, int32_t objectIndex)
{
    if (list.count == list.capacity && !ListReserve(list, list.count + 1)) return;
    list.objects[list.count++] = objectIndex;
}

bool ListHas(const ObjectEventList& list, int32_t objectIndex)
{
    for (int32_t i = 0; i < list.count; ++i)
        if (list.objects[i] == objectIndex) return true;
    return false;
}

// The object table as an array by index for one rebuild of the lists, with
// the scratch the rebuild needs. Whether a definition finds an event (own or
// inherited) is the answer of its nearest ancestor that has decided it, so
// each answer is worked out once per event and every list costs one pass
// over the objects, however deep the parent chains.
struct ObjectIndexView {
    int32_t n = 0;
    CObject** at = nullptr;
    int8_t* finds = nullptr;     // per index: -1 not worked out yet, 0 or 1
    int32_t* path = nullptr;     // indexes met on one walk up a chain
    int32_t* hits = nullptr;     // the indexes one list receives
    int32_t limit = 1;           // steps a walk may take (parent loops are cut at link time)

    ObjectIndexView()
    {
        n = g_ObjectCount > 0 ? g_ObjectCount : 0;
        limit = n > 0 ? n : 1;
        if (n == 0) return;
        at = static_cast<CObject**>(MEM_ALLOC(sizeof(CObject*) * static_cast<size_t>(n)));
        finds = static_cast<int8_t*>(MEM_ALLOC(static_cast<size_t>(n)));
        path = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(n)));
        hits = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(n)));
        if (!at || !finds || !path || !hits) {
            Release();
            return;
        }
        if (g_ObjectTable) {
            g_ObjectTable->ForEach([this](int32_t index, CObject* object) {
                if (index >= 0 && index < n && object && object->index == index) at[index] = object;
            });
        }
    }
    ~ObjectIndexView() { Release(); }
    ObjectIndexView(const ObjectIndexView&) = delete;
    ObjectIndexView& operator=(const ObjectIndexView&) = delete;

    void Release()
    {
        MEM_FREE(at);
        MEM_FREE(finds);
        MEM_FREE(path);
        MEM_FREE(hits);
        at = nullptr;
        finds = nullptr;
        path = nullptr;
        hits = nullptr;
        n = 0;
    }
    bool Ready() const { return at != nullptr || g_ObjectCount <= 0; }
    CObject* Get(int32_t index) const { return index >= 0 && index < n ? at[index] : nullptr; }
    bool Viewed(const CObject* object) const { return object && Get(object->index) == object; }

    // Whether the definition of index finds (type, sub-event), as
    // Event_FindHandler answers for every type but collisions.
    bool Finds(int32_t index, int type, int subEvent)
    {
        int32_t walked = 0;
        bool found = false;
        for (CObject* o = at[index]; o; o = o->parent) {
            if (Viewed(o) && finds[o->index] >= 0) {
                found = finds[o->index] != 0;
                break;
            }
            if (walked == limit || !Viewed(o)) {
                // Outside what the view can follow: ask the dispatch itself.
                found = Event_FindHandler(index, type, subEvent, nullptr) != nullptr;
                walked = 0;
                path[walked++] = index;
                break;
            }
            path[walked++] = o->index;
            const CEventRow& row = o->events[type];
            if (subEvent < row.count && row.events[subEvent] && row.events[subEvent]->name) {
                found = true;
                break;
            }
        }
        for (int32_t k = 0; k < walked; ++k) finds[path[k]] = found ? 1 : 0;
        return found;
    }
};

// Fills the list of (type, sub-event): every existing object index,
// ascending, that finds the event. An event no definition has leaves it empty.
void FillList(ObjectIndexView& view, ObjectEventList& list, int type, int subEvent, bool present)
{
    if (!present) return;
    if (!view.Ready()) {
        for (int32_t index = 0; index < g_ObjectCount; ++index)
            if (Object_Exists(index) && Event_FindHandler(index, type, subEvent, nullptr))
                ListAppend(list, index);
        return;
    }
    if (view.n == 0) return;
    memset(view.finds, -1, static_cast<size_t>(view.n));
    int32_t found = 0;
    for (int32_t index = 0; index < view.n; ++index)
        if (view.at[index] && view.Finds(index, type, subEvent)) view.hits[found++] = index;
    if (!ListReserve(list, list.count + found)) return;
    for (int32_t k = 0; k < found; ++k) list.objects[list.count++] = view.hits[k];
}

// Which sub-events (below OBJECT_LIST_SUBEVENTS) of a type some definition
// has its own event for.
void PresentSubEvents(const ObjectIndexView& view, int type, bool present[OBJECT_LIST_SUBEVENTS])
{
    for (int s = 0; s < OBJECT_LIST_SUBEVENTS; ++s) present[s] = !view.Ready();
    if (!view.Ready()) return;
    for (int32_t index = 0; index < view.n; ++index) {
        const CObject* o = view.at[index];
        if (!o) continue;
        const CEventRow& row = o->events[type];
        const int32_t end = row.count < OBJECT_LIST_SUBEVENTS ? row.count : OBJECT_LIST_SUBEVENTS;
        for (int32_t s = 0; s < end; ++s)
            if (row.events[s] && row.events[s]->name) present[s] = true;
    }
}

void BuildType(ObjectIndexView& view, int type, int lastSubEvent)
{
    for (ObjectEventList& list : g_lists[type]) list.count = 0;
    if (lastSubEvent >= OBJECT_LIST_SUBEVENTS) lastSubEvent = OBJECT_LIST_SUBEVENTS - 1;
    bool present[OBJECT_LIST_SUBEVENTS];
    PresentSubEvents(view, type, present);
    for (int subEvent = 0; subEvent <= lastSubEvent; ++subEvent)
        FillList(view, g_lists[type][subEvent], type, subEvent, present[subEvent]);
}

// ---- walk hints ------------------------------------------------------------------

// A stage's walk over a definition's instances follows the same hints as the
// walks over the room (Stage_PrefetchRoomAhead), and also loads the
// variables ahead, which lie two more loads away (the slot map, then its
// entries): the slot map of the instance after next, the entries of next,
// each load started a visit after the one it follows.
// The fields a stage's visit reads: the object's first line (its slot
// array), flags and slot map, definition, creation stamp and position.
[[gnu::always_inline]] inline void PrefetchVisitFields(const CInstance* model, uintptr_t at)
{
    Stage_PrefetchAt(model, at, model, &model->markedDestroyed, &model->object_index, &model->creationStamp);
}

[[gnu::always_inline]] inline void PrefetchNodesAhead(const CObjectInstanceNode* node, const CObjectInstanceNode* next)
{
    if (!next) return;
    const CInstance* model = node->instance;
    const CInstance* nextInstance = next->instance;
    if (!model || !nextInstance) return;
    const auto from = reinterpret_cast<uintptr_t>(node);
    const auto to = reinterpret_cast<uintptr_t>(next);
    const uintptr_t guess = to + static_cast<uintptr_t>(STAGE_PREFETCH_AHEAD - 1) * (to - from);
    __builtin_prefetch(reinterpret_cast<const void*>(guess), 0, 3);
    // The node sits inside its instance (or in a block of its own, where the
    // guess is simply wrong).
    PrefetchVisitFields(model, guess - (from - reinterpret_cast<uintptr_t>(model)));
    if (const CObjectInstanceNode* after = next->next) {
        if (const CInstance* afterInstance = after->instance) {
            // Off the even spacing the guess missed this one.
            if (reinterpret_cast<uintptr_t>(after) - to != to - from)
                PrefetchVisitFields(model, reinterpret_cast<uintptr_t>(afterInstance));
            if (const SlotHashMap* map = afterInstance->slotMap) __builtin_prefetch(map, 0, 3);
        }
    }
    if (const SlotHashMap* map = nextInstance->slotMap) {
        // The block of cells behind the header (its first cell shares the
        // header's line), where most of a step's variables are read.
        const char* block = reinterpret_cast<const char*>(map->Block());
        if (map->blockCells > 1) __builtin_prefetch(block + 16, 0, 3);
        if (map->blockCells > 5) __builtin_prefetch(block + 80, 0, 3);
        if (const char* entries = reinterpret_cast<const char*>(map->entries)) {
            __builtin_prefetch(entries, 0, 3);
            if (map->capacity * static_cast<int32_t>(sizeof(SlotHashEntry)) > 64) __builtin_prefetch(entries + 64, 0, 3);
        }
    }
}

// The own instances of a definition that take part, successor read first.
template <class Visit>
void WalkObject(CObject* object, uint64_t stamp, Visit visit)
{
    for (CObjectInstanceNode* node = object->instances.first; node;) {
        CObjectInstanceNode* next = node->next;
        PrefetchNodesAhead(node, next);
        CInstance* instance = node->instance;
        if (instance && Stage_Includes(instance, stamp)) visit(instance);
        node = next;
    }
}

// The common walk over the objects of the list (type, sub-event).
template <class Visit>
void WalkList(int type, int subEvent, Visit visit)
{
    const ObjectEventList* list = ObjectLists_Get(type, subEvent);
    if (!list) return;
    // The list is read afresh at every entry: a handler may rebuild the lists.
    for (int32_t i = 0; i < list->count; ++i)
        if (CObject* object = Object_FindByIndex(list->objects[i])) visit(object);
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
            WalkObject(object, stamp,
                       [](CInstance* instance) { EvaluateHover(instance, EVENT_MOUSE, kMouseLeave, nullptr); });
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
    ObjectIndexView view;
    BuildType(view, type, lastSubEvent);
}

void ObjectLists_Build()
{
    ObjectIndexView view;
    for (int type : {EVENT_CREATE, EVENT_DESTROY, EVENT_DRAW}) {
        g_lists[type][0].count = 0;
        bool present[OBJECT_LIST_SUBEVENTS];
        PresentSubEvents(view, type, present);
        FillList(view, g_lists[type][0], type, 0, present[0]);
    }
    BuildType(view, EVENT_ALARM, 12);
    BuildType(view, EVENT_STEP, 16);
    for (ObjectEventList& list : g_lists[EVENT_COLLISION]) list.count = 0;
    // Key codes run up to 255 (the left and right Shift, Control and Alt
    // keys, the punctuation keys), so the key lists cover them all.
    BuildType(view, EVENT_KEYBOARD, kLastKey);
    BuildType(view, EVENT_KEYPRESS, kLastKey);
    BuildType(view, EVENT_KEYRELEASE, kLastKey);
    BuildType(view, EVENT_MOUSE, kLastListedSubEvent);
    BuildType(view, EVENT_OTHER, kLastListedSubEvent);
    BuildType(view, EVENT_GESTURE, kLastListedSubEvent);
    ObjectLists_BuildCollisionPairs();
}

namespace {

// Unordered object pairs already listed: an open-addressing set of
// {low, high} keys.
struct PairSet {
    uint64_t* keys = nullptr;  // 0 marks an empty slot (Key never gives 0)
    int32_t capacity = 0;
    int32_t used = 0;

    ~PairSet() { MEM_FREE(keys); }
    static uint64_t Key(int32_t low, int32_t high)
    {
        // One more than the packed pair, so that {0, 0} is not the empty mark.
        return ((static_cast<uint64_t>(static_cast<uint32_t>(low)) << 32) |
                static_cast<uint32_t>(high)) + 1;
    }
    static uint32_t Home(uint64_t key, int32_t capacity)
    {
        return static_cast<uint32_t>((key * 0x9E3779B97F4A7C15ull) >> 32) &
               static_cast<uint32_t>(capacity - 1);
    }
    bool Grow()
    {
        const int32_t grown = capacity ? capacity * 2 : 64;
        auto* fresh = static_cast<uint64_t*>(MEM_ALLOC(sizeof(uint64_t) * static_cast<size_t>(grown)));
        if (!fresh) return false;
        for (int32_t k = 0; k < capacity; ++k) {
            if (!keys[k]) continue;
            uint32_t i = Home(keys[k], grown);
            while (fresh[i]) i = (i + 1) & static_cast<uint32_t>(grown - 1);
            fresh[i] = keys[k];
        }
        MEM_FREE(keys);
        keys = fresh;
        capacity = grown;
        return true;
    }
    // True when the pair was not in the set (it is now).
    bool Insert(int32_t low, int32_t high)
    {
        if ((used + 1) * 2 > capacity && !Grow()) return false;
        const uint64_t key = Key(low, high);
        uint32_t i = Home(key, capacity);
        while (keys[i]) {
            if (keys[i] == key) return false;
            i = (i + 1) & static_cast<uint32_t>(capacity - 1);
        }
        keys[i] = key;
        ++used;
        return true;
    }
};

int CompareIndex(const void* a, const void* b)
{
    const int32_t x = *static_cast<const int32_t*>(a);
    const int32_t y = *static_cast<const int32_t*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

bool AppendPair(int32_t i, int32_t j, CObject* first, CObject* second)
{
    if (g_CollisionPairCount == g_CollisionPairCapacity) {
        const int32_t capacity = g_CollisionPairCapacity + kListGrowth;
        // With room to spare, as for the event lists.
        void* grown = MEM_REALLOC_SPARE(g_CollisionPairs, sizeof(CollisionPair) * static_cast<size_t>(capacity));
        if (!grown) return false;
        g_CollisionPairs = static_cast<CollisionPair*>(grown);
        g_CollisionPairCapacity = capacity;
    }
    g_CollisionPairs[g_CollisionPairCount++] = {i, j, first, second, 1};
    return true;
}

// Definition i finds a collision event against j (Event_FindHandler's rule:
// an event of i or an ancestor against j or against an ancestor of j)
// exactly when some object s that i or an ancestor declares an event
// against is j or an ancestor of j. So the objects i pairs with are the
// subtrees, in the parent links, of those s: found without testing every
// pair of objects. The targets i and its ancestors declare are listed once
// per object, each list the object's own new targets in front of its
// parent's list (one walk down the parent forest), so that no chain is
// walked per object: the cost is the objects, the declarations and the
// pairs found, however deep the chains.
bool BuildPairsByView(ObjectIndexView& view, bool treeFindsPairs)
{
    const int32_t n = view.n;
    if (n == 0) return true;
    const size_t count = static_cast<size_t>(n);
    auto* childFirst = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    auto* childNext = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    auto* seen = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    auto* targets = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    auto* stack = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    // The head of each object's list of inherited targets: -1 for none, -2
    // while the walk down the forest has not reached it.
    auto* listHead = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * count));
    // Each definition's own collision targets (existing objects), found by
    // one pass over its collision row: first[o] .. first[o + 1] in declared.
    auto* first = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (count + 1)));
    int64_t total = 0;
    for (int32_t o = 0; o < n && first; ++o) {
        first[o] = static_cast<int32_t>(total);
        if (!view.at[o]) continue;
        const CEventRow& row = view.at[o]->events[EVENT_COLLISION];
        const int32_t end = row.count < n ? row.count : n;
        for (int32_t s = 0; s < end; ++s)
            if (row.events[s] && row.events[s]->name && view.at[s]) ++total;
    }
    // A row holds at most n targets, so total stays below n * n; past 32
    // bits the lists cannot be indexed and the plain rule answers.
    const bool indexable = total < INT32_MAX;
    const size_t cells = static_cast<size_t>(total > 0 && indexable ? total : 1);
    auto* declared = static_cast<int32_t*>(indexable ? MEM_ALLOC(sizeof(int32_t) * cells) : nullptr);
    // The list cells: a target and the next cell (-1 ends the list).
    auto* cellTarget = static_cast<int32_t*>(indexable ? MEM_ALLOC(sizeof(int32_t) * cells) : nullptr);
    auto* cellNext = static_cast<int32_t*>(indexable ? MEM_ALLOC(sizeof(int32_t) * cells) : nullptr);
    if (first && declared) {
        first[n] = static_cast<int32_t>(total);
        int32_t k = 0;
        for (int32_t o = 0; o < n; ++o) {
            if (!view.at[o]) continue;
            const CEventRow& row = view.at[o]->events[EVENT_COLLISION];
            const int32_t end = row.count < n ? row.count : n;
            for (int32_t s = 0; s < end; ++s)
                if (row.events[s] && row.events[s]->name && view.at[s]) declared[k++] = s;
        }
    }
    PairSet listed;
    const bool ready = childFirst && childNext && seen && targets && stack && listHead && first && declared &&
                       cellTarget && cellNext;
    if (ready) {
        for (int32_t k = 0; k < n; ++k) childFirst[k] = childNext[k] = -1;
        for (int32_t k = n - 1; k >= 0; --k) {
            const CObject* o = view.at[k];
            if (!o || !view.Viewed(o->parent)) continue;
            const int32_t p = o->parent->index;
            childNext[k] = childFirst[p];
            childFirst[p] = k;
        }
        // Down each tree of the forest from its root, without a stack: the
        // parent links lead back up. targets[] counts, per object, the
        // objects on the way from the root that declare it; an object's own
        // target that none of them declares starts a cell of its list.
        for (int32_t k = 0; k < n; ++k) {
            listHead[k] = -2;
            targets[k] = 0;
        }
        int32_t used = 0;
        auto enter = [&](int32_t o, int32_t head) {
            for (int32_t d = first[o]; d < first[o + 1]; ++d) {
                const int32_t s = declared[d];
                if (targets[s]++ > 0) continue;
                cellTarget[used] = s;
                cellNext[used] = head;
                head = used++;
            }
            listHead[o] = head;
        };
        auto leave = [&](int32_t o) {
            for (int32_t d = first[o]; d < first[o + 1]; ++d) --targets[declared[d]];
        };
        for (int32_t root = 0; root < n; ++root) {
            const CObject* r = view.at[root];
            if (!r || view.Viewed(r->parent)) continue;
            int32_t o = root;
            enter(o, -1);
            for (;;) {
                if (childFirst[o] >= 0) {
                    const int32_t parent = o;
                    o = childFirst[o];
                    enter(o, listHead[parent]);
                    continue;
                }
                bool done = false;
                for (;;) {
                    leave(o);
                    if (o == root) {
                        done = true;
                        break;
                    }
                    const int32_t parent = view.at[o]->parent->index;
                    if (childNext[o] >= 0) {
                        o = childNext[o];
                        enter(o, listHead[parent]);
                        break;
                    }
                    o = parent;
                }
                if (done) break;
            }
        }
        // seen[] holds the stamp i + 1 of the definition whose sets are
        // being made: declared targets and paired objects share it, as a
        // paired object is always met through a declared one.
        for (int32_t k = 0; k < n; ++k) seen[k] = 0;
        for (int32_t i = 0; i < n; ++i) {
            CObject* firstObject = view.at[i];
            if (!firstObject) continue;
            const int32_t stamp = i + 1;
            int32_t paired = 0;
            // The whole subtree of s pairs with i.
            auto pairWithSubtree = [&](int32_t s) {
                if (seen[s] == stamp) return;
                int32_t top = 0;
                stack[top++] = s;
                seen[s] = stamp;
                while (top > 0) {
                    const int32_t j = stack[--top];
                    targets[paired++] = j;
                    for (int32_t c = childFirst[j]; c >= 0; c = childNext[c]) {
                        if (seen[c] == stamp) continue;
                        seen[c] = stamp;
                        stack[top++] = c;
                    }
                }
            };
            if (listHead[i] != -2) {
                for (int32_t c = listHead[i]; c >= 0; c = cellNext[c]) pairWithSubtree(cellTarget[c]);
            } else {
                // Not under any root (a parent loop the link did not cut):
                // its chain, as far as the view can follow it.
                int32_t steps = 0;
                for (CObject* o = firstObject; o && steps < view.limit && view.Viewed(o); o = o->parent, ++steps)
                    for (int32_t d = first[o->index]; d < first[o->index + 1]; ++d) pairWithSubtree(declared[d]);
            }
            if (paired == 0) continue;
            qsort(targets, static_cast<size_t>(paired), sizeof(int32_t), CompareIndex);
            firstObject->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            for (int32_t k = 0; k < paired; ++k) {
                const int32_t j = targets[k];
                CObject* second = view.at[j];
                second->flags |= OBJECT_FLAG_COLLISION_EVENTS;
                if (treeFindsPairs) continue;
                if (!listed.Insert(i < j ? i : j, i < j ? j : i)) continue;
                AppendPair(i, j, firstObject, second);
            }
        }
    }
    MEM_FREE(first);
    MEM_FREE(declared);
    MEM_FREE(cellTarget);
    MEM_FREE(cellNext);
    MEM_FREE(listHead);
    MEM_FREE(childFirst);
    MEM_FREE(childNext);
    MEM_FREE(seen);
    MEM_FREE(targets);
    MEM_FREE(stack);
    return ready;
}

}  // namespace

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
    ObjectIndexView view;
    if (view.Ready() && BuildPairsByView(view, treeFindsPairs)) return;
    // Without memory for the view: the same pairs, one test per pair.
    PairSet listed;
    for (int32_t i = 0; i < g_ObjectCount; ++i) {
        CObject* first = Object_FindByIndex(i);
        if (!first) continue;
        for (int32_t j = 0; j < g_ObjectCount; ++j) {
            CObject* second = Object_FindByIndex(j);
            if (!second || !Event_FindHandler(i, EVENT_COLLISION, j, nullptr)) continue;
            first->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            second->flags |= OBJECT_FLAG_COLLISION_EVENTS;
            if (treeFindsPairs) continue;
            if (!listed.Insert(i < j ? i : j, i < j ? j : i)) continue;
            AppendPair(i, j, first, second);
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
    return Instance_IsLive(instance) && instance->creationStamp <= stamp;
}

void Stage_WalkList(int type, int subEvent, uint64_t stamp, StageAction action, void* context)
{
    WalkList(type, subEvent, [&](CObject* object) {
        WalkObject(object, stamp, [&](CInstance* instance) { action(instance, type, subEvent, context); });
    });
}

void Stage_PerformList(int type, int subEvent)
{
    // Perform_Event for each, the handler found from the definition in hand.
    const uint64_t stamp = Stage_TakeStamp();
    WalkList(type, subEvent, [&](CObject* object) {
        WalkObject(object, stamp, [&](CInstance* instance) { Perform_EventOf(object, instance, type, subEvent); });
    });
}

// ---- the stages --------------------------------------------------------------------------------

void HandleStep(int subEvent)
{
    const ProfileSection section(PROFILE_HANDLE_STEP);
    Stage_PerformList(EVENT_STEP, subEvent);
}

void HandleAlarm()
{
    const ProfileSection section(PROFILE_HANDLE_ALARM);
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
        Stage_PrefetchRoomAhead(instance, next, Stage_PrefetchTimeLineFields);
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
    const ProfileSection section(PROFILE_HANDLE_MOUSE);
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
    const ProfileSection section(PROFILE_HANDLE_INSTANCE_MOVEMENT);
    if (g_motion.physicsStep && g_motion.physicsStep(anyPath)) return true;
    const uint64_t stamp = Stage_TakeStamp();
    if (!RunRoom) return false;
    for (CInstance* instance = RunRoom->instances.head; instance;) {
        CInstance* next = instance->listNext;
        Stage_PrefetchRoomAhead(instance, next, Stage_PrefetchMotionFields);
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
const StageMotion& Stage_GetMotion() { return g_motion; }
