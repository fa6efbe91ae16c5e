// Live instances of object definitions: CInstance with its built-in fields,
// flags and links (the global id -> instance table is Object_IdTable.h), the
// room's depth-ordered CInstanceList, and the global stage counter that
// dates each instance's creation.
//
// An instance leaves every structure that can point at it when it is
// deleted: its definitions' lists, the room list it is linked into, the id
// table, the pending change lists and the collision queues.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Templates.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Object/Object_IdTable.h"

class CCode;
class CInstance;
class CObject;
class CRoom;
class CSkeletonInstance;
struct CObjectInstanceNode;
class CPhysicsObject;
class IBuffer;
struct CInstanceList;
struct CDepthGroup;
struct CDepthGroupBlock;

constexpr int INSTANCE_ALARM_COUNT = 12;
// Object list nodes kept inside the instance: its own-list node and the
// all-instances nodes of its definition and one ancestor. A longer parent
// chain takes a block of nodes of its own.
constexpr int INSTANCE_INLINE_NODES = 3;
// The hover state after construction: not under the pointer.
constexpr int32_t INSTANCE_HOVER_OUTSIDE = 2;

// Link of an instance in a ring list (the collision queues and the `with`
// collection list). Self-linked with no owner when not in a list.
struct CInstanceLink {
    CInstanceLink* next;
    CInstanceLink* prev;
    void* owner;          // the list holding the link, null when not linked
    CInstance* instance;  // the instance that carries the link

    void Init(CInstance* carrier);
    bool IsLinked() const { return owner != nullptr; }
    // Links in after at (the sentinel of ring, or a link in it); the link
    // must not be linked (Unlink it first). Every ring links through here,
    // so that linkedCount stays exact.
    void LinkAfter(CInstanceLink* at, void* ring);
    // Joins the neighbours and self-links; nothing when not linked.
    void Unlink();

    // Links of instances in some ring now. While it is 0 a deletion need not
    // read its own links (two cache lines of a record no walk touches).
    static inline int32_t linkedCount = 0;
    static bool NoneLinked() { return linkedCount == 0; }
};

class CInstance : public KQObjectBase {
public:
    // Bound to objectIndex (see SetObject); with addToObjectLists it joins
    // the definition's lists. Not linked into a room or the id table.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectLists);
    // The same for a definition the caller has already found: def is
    // objectIndex's definition, null when that names none.
    CInstance(float x, float y, int32_t id, int32_t objectIndex, CObject* def, bool addToObjectLists);
    ~CInstance() override;

    // Instances come from a pool of cleared records carved from
    // memory-manager blocks: a room of thousands of them costs no C heap
    // call per instance. (When the memory manager passes every block to the
    // C heap, so do these, so the sanitizers see each instance.) Delete
    // instances with delete, never by freeing their memory. Null when
    // memory runs out (then no instance is made).
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block);

    // Binds to a definition, leaving the lists of the previous one. An index
    // that names no definition leaves the instance unbound with its sprite,
    // mask, depth and flags unchanged.
    void SetObject(int32_t objectIndex, bool addToObjectLists);
    // instance_change: rebinds the fields at once and queues the move of the
    // list memberships (ApplyObjectChange). The caller checks the object.
    void ChangeObject(int32_t objectIndex);
    // Leaves the previous definition's lists and joins the new one's; an
    // active instance is re-inserted into the room list by depth.
    void ApplyObjectChange();
    // Copies another instance's fields, variables and id (not its links,
    // stamps, path origin, created and destroy flags or physics body).
    void CopyFrom(const CInstance* source, bool addToObjectLists);
    // Sets the flag; in layer mode also moves the layer element.
    void SetDeactivated(bool deactivate);
    // Runs the Destroy then the Clean Up event once and marks the instance
    // destroyed; the room removes it later. Nothing the second time.
    void Destroy();
    // Sets markedDestroyed, counts it (Instance_DestroyedCount) and notes the
    // instance for the room's removal; nothing when it is marked already.
    void MarkDestroyed();

    void SetSpriteIndex(int32_t index);
    void SetMaskIndex(int32_t index);
    void SetImageAngle(float angle);
    void SetImageXscale(float scale);
    void SetImageYscale(float scale);
    int32_t GetImageNumber();
    // alarm[index]; -1 for an index above 11.
    int32_t GetAlarm(uint32_t index) const;
    // Ignored for an index above 11.
    void SetAlarm(uint32_t index, int32_t value);
    // Makes the skeleton instance for a skeleton sprite on first use.
    CSkeletonInstance* GetSkeletonInstance();
    // At room start: drops any body and makes one when the object uses physics.
    void InitPhysicsInRoom(CRoom* room);

    // Leaves the lists of the definition that holds the instance, then joins
    // those of def (null: no lists). An instance is listed under at most one
    // definition, so it can never be listed twice.
    void JoinObjectLists(CObject* def);
    void LeaveObjectLists();

    // ---- motion and paths (Object_Motion.cpp) ----
    // The velocity is kept both as direction/speed and as hspeed/vspeed;
    // each setter recomputes the other form. Angles are degrees,
    // counter-clockwise, y downward (direction 90 moves up).

    // direction and speed from hspeed and vspeed; marks the box dirty.
    void ComputeDirSpeed();
    // hspeed and vspeed from direction and speed; marks the box dirty.
    void ComputeHVSpeed();
    // Wraps into [0, 360) (non-finite values give 0) and recomputes hspeed
    // and vspeed, even when the value is unchanged.
    void SetDirection(float value);
    // Each stores and recomputes the other form only when the value changed.
    void SetSpeed(float value);
    void SetHspeed(float value);
    void SetVspeed(float value);
    // Adds a velocity (motion_add): hspeed/vspeed += the vector, then
    // direction and speed follow.
    void AddMotion(float dir, float amount);
    // One step of friction (never reversing the motion) and gravity.
    void ApplyFrictionGravity();
    // Stores both coordinates and marks the box dirty when either differs.
    void SetPosition(float newX, float newY);
    // path_start: follows the path from its start (speed >= 0) or its end.
    // Relative: the path's first point maps to the current position;
    // absolute: the instance jumps onto the path.
    void StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative,
                   int32_t endAction);
    // One step along the path; true when it reached an end of the path
    // while path_speed was not 0.
    bool StepPath();
    // Clamp into [0, 1] and store.
    void SetPathPosition(float value);
    void SetPathPositionPrevious(float value);
    void SetPathSpeed(float value);

    // ---- the saved-game record (Object_Save.cpp) ----
    // Writes the instance's record at the buffer's position: the fixed
    // fields (the box recomputed first when dirty), the property list while
    // the script object runtime is on (empty when the instance has none),
    // and, when the game has instance variables, their count and that many
    // serialised slots. The layout is the one a freshly constructed instance
    // reads; a property list made outside the runtime is not in the record.
    void Save(IBuffer* buffer);
    // Reads a record into a freshly constructed instance. The whole record
    // is read and checked first: a cut record, a wrap buffer, or a count
    // that is negative, larger than the bytes left can hold, or above the
    // cap, leaves the instance and the buffer's position as they were and
    // gives false. A saved pointer reads as undefined.
    bool Load(IBuffer* buffer);
    // Reads one record as Load would into a freshly constructed instance,
    // changing nothing: true (the position past the record) when Load would
    // take it, else false with the position as it was.
    static bool CheckSaved(IBuffer* buffer);

    // The members are in the order of what a walk over a room and a deletion
    // read: a record from the pool starts 16 bytes into a cache line, so
    // after the base's 72 bytes the flags, the sort depth and the room-list
    // links share a line (a walk, and the neighbours a removal joins, touch
    // just that one), the ids and list bookkeeping the next, the first two
    // object-list nodes the one after (the neighbours in a definition's two
    // lists are usually the same instances), then the third node and the
    // collision queue links. The rest follows.
    bool bboxDirty = false;
    bool visible = false;
    bool solid = false;
    bool persistent = false;
    bool markedDestroyed = false;
    bool deactivated = false;
    bool destroyEventsDone = false;
    bool carriedOver = false;
    bool created = false;
    // The pending lists holding the instance (CInstancePendingList bits).
    uint8_t pendingLists = 0;
    bool onLayer = false;
    float sortDepth = 0.0f;
    // Room list links, toward higher and toward lower sort depth.
    CInstance* listNext = nullptr;
    CInstance* listPrev = nullptr;
    // The room list the instance is linked into, null when none.
    CInstanceList* listOwner = nullptr;
    int32_t object_index = 0;
    int32_t id = 0;
    // The run of the room list's depth index that holds the instance.
    CDepthGroup* depthGroup = nullptr;
    int32_t objectNodeCount = 0;
    // The instance's entry in the collision tree: the tree generation it was
    // put into (0: none) and the box it is stored under.
    uint32_t treeGeneration = 0;
    // The definition whose lists hold the instance, null when in none, and
    // the instance's nodes in those lists: its own-list node, then one per
    // all-instances list (that definition's and each ancestor's).
    CObjectInstanceNode* objectNodes = nullptr;
    CObject* listedObject = nullptr;
    CPhysicsObject* physicsObject = nullptr;
    CSkeletonInstance* skeleton = nullptr;
    // The instance's entry in the marked list (Instance_Marked), -1 when none.
    int32_t markedSlot = -1;
    // Not cleared: a node is written when the instance joins a list, and
    // only objectNodes[0, objectNodeCount) is ever read.
    CObjectInstanceNode inlineNodes[INSTANCE_INLINE_NODES];
    CInstanceLink movedLink;
    CInstanceLink dirtyLink;
    CInstanceLink envLink;
    CObject* object = nullptr;
    int32_t treeBox[4] = {0, 0, 0, 0};
    int32_t layer = -1;
    int32_t collisionStamp = -1;
    float depth = 0.0f;
    uint64_t creationStamp = 0;
    // Image block: sprite_index through mask_index.
    int32_t sprite_index = -1;
    float image_index = 0.0f;
    float image_speed = 1.0f;
    float image_xscale = 1.0f;
    float image_yscale = 1.0f;
    float image_angle = 0.0f;
    float image_alpha = 1.0f;
    uint32_t image_blend = 0xffffff;
    int32_t mask_index = -1;
    bool preciseCollision = false;
    // Motion block: x through vspeed, thirteen floats.
    float x = 0.0f;
    float y = 0.0f;
    float xstart = 0.0f;
    float ystart = 0.0f;
    float xprevious = 0.0f;
    float yprevious = 0.0f;
    float direction = 0.0f;
    float speed = 0.0f;
    float friction = 0.0f;
    float gravity_direction = 270.0f;
    float gravity = 0.0f;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    int32_t bbox_left = 0;
    int32_t bbox_top = 0;
    int32_t bbox_right = 0;
    int32_t bbox_bottom = 0;
    // The mask sprite's geometry generation the box was computed with: a
    // sprite whose origin or box changes bumps its generation, and every box
    // made from it goes stale without a walk over the instances.
    uint32_t bboxGeneration = 0;
    int32_t alarm[INSTANCE_ALARM_COUNT];
    // Path block: path_index through path_endaction.
    int32_t path_index = -1;
    float path_position = 0.0f;
    float path_positionprevious = 0.0f;
    float path_speed = 0.0f;
    float path_scale = 1.0f;
    float path_orientation = 0.0f;
    int32_t path_endaction = 0;
    float pathXStart = 0.0f;
    float pathYStart = 0.0f;
    int32_t timeline_index = -1;
    float timelinePrevPosition = 0.0f;
    float timeline_position = 0.0f;
    float timeline_speed = 1.0f;
    bool timeline_running = false;
    bool timeline_loop = false;
    bool outsideRoom = false;
    CCode* creationCode = nullptr;
    // While an object change waits: the definition whose lists it must leave.
    CObject* previousObject = nullptr;
    // Mouse hover: bits 0-1 the last state (1 under the pointer, 2 not),
    // bit 2 and bit 3 set when bit 0 or bit 1 changed at the last check.
    int32_t hoverState = INSTANCE_HOVER_OUTSIDE;
};

// Starts loading what deleting the instance reads and writes: its own record
// (Instance_Prefetch), then, once that has arrived, the neighbours its
// removal joins (Instance_PrefetchLinks; roomLinks adds those of the room
// list). Walks that delete many instances call them a step or two ahead, so
// the cache misses of one instance overlap the work on the one before
// instead of queueing behind it. Hints only: nothing is changed.
void Instance_Prefetch(const CInstance* instance);
void Instance_PrefetchLinks(const CInstance* instance, bool roomLinks);
// A step after Instance_PrefetchLinks: the neighbours in the lists whose
// nodes were not loaded with the record (an instance with ancestors).
void Instance_PrefetchFarLinks(const CInstance* instance);
// What taking the instance out of its room list writes: its depth run in the
// list's index and the lines of its neighbours that hold their sort depths
// and links. The removal changes nothing else of the index, so
// Instance_PrefetchRunDeeper has nothing to load.
void Instance_PrefetchRun(const CInstance* instance);
void Instance_PrefetchRunDeeper(const CInstance* instance);

// For a walk along a room list that has just stepped from instance to next:
// starts loading the list links and flags of the instance a few places
// further on, guessed from that step (instances made one after another lie
// evenly spaced in the record pool, and a list often follows that order,
// forwards or backwards). A wrong guess costs only the load. A walk that
// does little at each instance (only reads it) runs out of loads in flight
// at the default distance and looks further ahead.
constexpr uintptr_t kInstanceStrideAhead = 6;
constexpr uintptr_t kInstanceStrideAheadReading = 16;
inline void Instance_PrefetchStride(const CInstance* instance, const CInstance* next,
                                    uintptr_t ahead = kInstanceStrideAhead)
{
    const auto at = reinterpret_cast<uintptr_t>(&next->listNext);
    const uintptr_t step = reinterpret_cast<uintptr_t>(next) - reinterpret_cast<uintptr_t>(instance);
    __builtin_prefetch(reinterpret_cast<const void*>(at + ahead * step), 0, 3);
}

// Visits a chain of instances lying anywhere in memory (a linked list: each
// item found only once the one before it has been read), in chain order,
// keeping the next few items found and loading while one is visited:
// nextOf(item) gives the item after, end after the last; instanceOf(item)
// its instance. A visit may take its own item out of the chain (even delete
// its instance), but must leave the items after it where they are.
template <class Item, class NextOf, class InstanceOf, class Visit>
void Instance_WalkAhead(Item first, Item end, NextOf nextOf, InstanceOf instanceOf, bool roomLinks, Visit visit)
{
    constexpr int kDepth = 8;  // items found ahead of the visited one
    constexpr int kLinks = 4;  // how far ahead their neighbours start loading
    Item window[kDepth];
    int front = 0;
    int count = 0;
    Item scout = first;  // the next item to take in; its record is loading
    if (scout != end) Instance_Prefetch(instanceOf(scout));
    for (;;) {
        if (scout != end) {
            Item after = nextOf(scout);
            window[(front + count++) % kDepth] = scout;
            scout = after;
            if (scout != end) Instance_Prefetch(instanceOf(scout));
            if (count < kDepth && scout != end) continue;
        }
        if (count == 0) return;
        if (count > kLinks) Instance_PrefetchLinks(instanceOf(window[(front + kLinks) % kDepth]), roomLinks);
        Item item = window[front];
        front = (front + 1) % kDepth;
        --count;
        visit(item);
    }
}

// ---- the room's instance list --------------------------------------------------

// Instances linked through listNext / listPrev, from the head (lowest sort
// depth) to the tail; equal depths in insertion order.
//
// The place of a new instance is the one the walk from the tail gives (after
// the last instance whose sort depth is at most the new depth). While the
// list is in sort order it keeps an ordered index of its sort depths, so an
// insertion costs a logarithmic search instead of that walk. A NaN depth
// (which compares with nothing) leaves the list out of order, and so may an
// instance appended whatever its depth: then insertions walk as described.
// The list counts its neighbours out of order, so it knows when it is in
// order again and then indexes itself at the next insertion.
//
// The index holds one run per depth. A run whose last instance leaves stays
// in it, empty, until an insertion next to it takes it for its own depth or
// the empty runs outnumber the others (then one pass over the index drops
// them all), so a removal changes nothing but its run's own record.

// The depth index of a list: a treap of runs keyed by depth, and the memory
// its runs come from (the list's own blocks when the memory manager pools,
// so emptying the list gives them all back at once). Only the list's code
// reads it.
struct CDepthIndex {
    CDepthGroup* root = nullptr;
    // The runs of the least and the greatest depth (either may be empty).
    CDepthGroup* lowest = nullptr;
    CDepthGroup* highest = nullptr;
    int32_t runs = 0;       // in the tree, empty ones included
    int32_t emptyRuns = 0;  // in the tree without an instance
    CDepthGroupBlock* blocks = nullptr;  // newest first
    CDepthGroupBlock* oldestBlock = nullptr;
    CDepthGroup* spare = nullptr;        // freed runs, chained through their parent links
    unsigned char* carve = nullptr;      // the unused rest of the newest block
    unsigned char* carveEnd = nullptr;
};

struct CInstanceList {
    CInstance* head = nullptr;
    CInstance* tail = nullptr;
    int32_t count = 0;

    CInstanceList() = default;
    ~CInstanceList();
    CInstanceList(const CInstanceList&) = delete;
    CInstanceList& operator=(const CInstanceList&) = delete;

    // Inserts after every instance whose sort depth is at most the
    // instance's depth, walking from the tail; sortDepth := depth. An
    // instance already in a list is taken out of it first.
    void AddByDepth(CInstance* instance);
    // Links at the tail, whatever the depth (the deactivated list).
    void Append(CInstance* instance);
    // Unlinks an instance of this list and clears its links; nothing for an
    // instance that is not in it.
    void Remove(CInstance* instance);
    // Empties the list, handing each instance, head first and already out
    // of it, to release (which may delete it): no neighbours are joined and
    // no depth run is taken out one by one.
    template <class F>
    void ReleaseAll(F&& release)
    {
        CInstance* first = head;
        CDepthIndex runs = TakeAll();
        Instance_WalkAhead(
            first, static_cast<CInstance*>(nullptr), [](CInstance* i) { return i->listNext; },
            [](CInstance* i) { return i; }, false, [&](CInstance* instance) {
                LetGo(instance);
                release(instance);
            });
        FreeIndex(runs);
    }
    // For a caller that deletes every instance of the list in an order of its
    // own (Instance_DeleteAll, by address): the list is empty at once, its
    // depth index freed, and each of its instances must go through Drop
    // before it is deleted or used again (until then it still names the list
    // as its owner, and a freed run).
    void Abandon();
    static void Drop(CInstance* instance);
    bool Contains(const CInstance* instance) const { return instance && instance->listOwner == this; }
    // The list keeps its depth index (it is in sort order).
    bool Indexed() const { return ordered; }
    // No two neighbours are out of sort order.
    bool InOrder() const { return disorder == 0; }
    // The runs of the depth index, and how many of them are empty.
    int32_t IndexRuns() const { return index.runs; }
    int32_t EmptyIndexRuns() const { return index.emptyRuns; }

private:
    void LinkAfter(CInstance* instance, CInstance* after);
    // ReleaseAll's steps: the list emptied, its index handed over (its runs
    // still read through the instances); then one instance out of it; then
    // the index freed once no instance reads it.
    CDepthIndex TakeAll();
    static void LetGo(CInstance* instance);
    static void FreeIndex(CDepthIndex& runs);
    void DropIndex();
    void BuildIndex();
    // Places an instance of depth d by the index: the run that takes it
    // (counted, its last instance still to be set; null when memory ran out)
    // and the instance it goes after (null: at the head).
    CDepthGroup* PlaceByIndex(float d, CInstance*& after);
    // The index without its empty runs, rebuilt in one pass.
    void SweepIndex();

    CDepthIndex index;
    int32_t disorder = 0;  // neighbours whose sort depths are out of order
    bool ordered = true;   // indexed (and so in sort order)
};

// ---- pending lists ---------------------------------------------------------------

// A list of instances waiting for a change the step applies later (object,
// activation, depth). Each list has its own bit in the instances' pending
// mask, so "already listed?" is one test instead of a walk over the list.
// Read it as a List; change it only through these members.
class CInstancePendingList : public List<CInstance> {
public:
    explicit CInstancePendingList(uint8_t bit) : m_bit(bit) {}

    // Index of the instance, added at the end unless it is listed already.
    int AddUnique(CInstance* instance);
    // Removes the entry at index, keeping the order of the others.
    void Remove(int index);
    // Removes the instance's entry, when it has one.
    void Forget(CInstance* instance);
    // Empties the entry at index (it reads as null until the list is cleared).
    void Drop(int index);
    void Clear();
    bool Holds(const CInstance* instance) const;

private:
    using List<CInstance>::Add;  // every addition keeps the bit
    uint8_t m_bit;
};

// Deletes every instance of the table and frees every node once; the marked
// list and the count of marks since the last removal start afresh.
void Instance_DeleteAll();
// Puts the instances in address order (the order Instance_DeleteAll deletes
// them in); the array that holds them comes back: items, or a new
// memory-manager block (items then freed). Reads no instance.
CInstance** Instance_SortByAddress(CInstance** items, size_t count);

// ---- stage counter and counts ----------------------------------------------------

// Raised by each per-frame stage when it starts; copied into every new
// instance's creation stamp.
extern uint64_t Instance_StageStamp;
// Instances marked destroyed since the room last removed them.
extern int32_t Instance_DestroyedCount;

// The instances marked destroyed through CInstance::MarkDestroyed, or noted
// by Instance_NoteMarked, that no room has removed yet, in the order they
// were marked: the room's removal visits these instead of every instance.
// An instance leaves it when it is deleted, or through Instance_ForgetMarked;
// its entry then reads as null until Instance_CompactMarked. Kept as an
// array, not a chain through the instances, so that a removal can load the
// instances ahead of the one it works on.
struct CInstanceMarkedList {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
const CInstanceMarkedList& Instance_Marked();
// Drops the null entries, keeping the order of the others.
void Instance_CompactMarked();
// Notes an instance whose markedDestroyed was set some other way (a copy or
// a loaded record); the next removal then checks the whole room list.
void Instance_NoteMarked(CInstance* instance);
void Instance_ForgetMarked(CInstance* instance);
// True when every mark since the last removal went through MarkDestroyed,
// so the ring holds every instance to remove; the removal resets it.
bool Instance_MarksAllNoted();
void Instance_ResetMarkCount();

// ---- services of later modules ----------------------------------------------------

// Performs an event on an instance (installed by event dispatch; by default
// nothing runs).
extern void (*Instance_PerformEventHook)(CInstance* self, CInstance* other, int type, int number);
// Runs CInstance::Destroy's two events, Destroy then Clean Up, on the
// instance as self and other: event dispatch installs one call for both; by
// default Instance_DestroyEventsThroughHook.
extern void (*Instance_DestroyEventsHook)(CInstance* instance);
// Each of the two through Instance_PerformEventHook.
void Instance_DestroyEventsThroughHook(CInstance* instance);

// What the instance code asks of the sprite, skeleton, physics, collision,
// layer and script object modules. Each member left null does nothing (or
// answers "none": no sprite, no skeleton, no body).
struct CInstanceServices {
    // Frame count of a sprite, -1 when the sprite does not exist.
    int32_t (*spriteFrameCount)(int32_t sprite) = nullptr;
    // A new skeleton animation instance when the sprite is a skeleton sprite.
    CSkeletonInstance* (*skeletonCreate)(int32_t sprite) = nullptr;
    CSkeletonInstance* (*skeletonCopy)(const CSkeletonInstance* source) = nullptr;
    void (*skeletonDelete)(CSkeletonInstance* skeleton) = nullptr;
    int32_t (*skeletonFrameCount)(CSkeletonInstance* skeleton, int track) = nullptr;
    // Destroys the instance's body in the run room's world and clears
    // physicsObject.
    void (*physicsDestroyBody)(CInstance* instance) = nullptr;
    // Makes the instance's body in the room's world.
    void (*physicsCreateBody)(CInstance* instance, CRoom* room) = nullptr;
    // Frees the body when the instance is deleted.
    void (*physicsFree)(CInstance* instance) = nullptr;
    // Collision_MarkDirty: queues the instance for the collision structures.
    void (*collisionMarkDirty)(CInstance* instance) = nullptr;
    // Collision_RemoveInstance: takes it out of the tree and both queues.
    void (*collisionRemove)(CInstance* instance) = nullptr;
    // CLayerManager::UpdateInstanceActivation (layer mode).
    void (*layerUpdateActivation)(CRoom* room, CInstance* instance) = nullptr;
    // With the script object runtime: the accessor properties of the
    // built-in variables.
    void (*addBuiltinAccessors)(CInstance* instance) = nullptr;
};
void Instance_SetServices(const CInstanceServices& services);
// The services installed now (to change some members and install the rest
// as they are).
const CInstanceServices& Instance_GetServices();
// The installed collisionMarkDirty service, null for none (kept by
// Instance_SetServices), read inline by every position store.
extern void (*g_InstanceCollisionMarkDirty)(CInstance* instance);
// Hands the instance to the installed collisionMarkDirty service, if any.
inline void Instance_CollisionMarkDirty(CInstance* instance)
{
    if (g_InstanceCollisionMarkDirty) g_InstanceCollisionMarkDirty(instance);
}

// Inline: compiled code and the interpreter store x and y through it.
inline void CInstance::SetPosition(float newX, float newY)
{
    if (newX == x && newY == y) return;
    x = newX;
    y = newY;
    bboxDirty = true;
    Instance_CollisionMarkDirty(this);
}
