#include "Object/Object_Instance.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <utility>

#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Memory/Memory_RecordPool.h"
#include "Object/Object_Def.h"
#include "Object/Object_VarList.h"
#include "Room/Room_Run.h"

uint64_t Instance_StageStamp = 0;
int32_t Instance_DestroyedCount = 0;

namespace {

void NoEvent(CInstance*, CInstance*, int, int) {}

// The marked instances, and the marks made through MarkDestroyed since the
// last removal.
CInstanceMarkedList g_marked;
int32_t g_marksNoted = 0;
bool g_marksElsewhere = false;
// Some mark could not be noted (memory ran out): from then on every removal
// checks the whole room list, as such an instance may come back to it later.
bool g_marksLost = false;

// Room for one more entry; false (the mark lost) when memory ran out.
[[gnu::noinline]] bool MarkedGrow()
{
    const int32_t capacity = g_marked.capacity ? g_marked.capacity * 2 : 64;
    auto* items =
        static_cast<CInstance**>(MEM_REALLOC(g_marked.items, sizeof(CInstance*) * static_cast<size_t>(capacity)));
    if (!items) {
        g_marksLost = true;
        return false;
    }
    g_marked.items = items;
    g_marked.capacity = capacity;
    return true;
}

// Inline in the marking calls: a frame that destroys many instances waits
// on each one's record, and the shorter each call, the sooner the next
// one's record starts loading behind it.
inline void MarkedAppend(CInstance* instance)
{
    if (instance->markedSlot >= 0) return;
    if (g_marked.count == g_marked.capacity && !MarkedGrow()) return;
    instance->markedSlot = g_marked.count;
    g_marked.items[g_marked.count++] = instance;
}

void MarkedForget(CInstance* instance)
{
    if (instance->markedSlot < 0) return;
    g_marked.items[instance->markedSlot] = nullptr;
    instance->markedSlot = -1;
}

CInstanceServices g_services;

void MarkDirty(CInstance* instance) { Instance_CollisionMarkDirty(instance); }

void DeleteSkeleton(CInstance* instance)
{
    if (instance->skeleton && g_services.skeletonDelete) g_services.skeletonDelete(instance->skeleton);
    instance->skeleton = nullptr;
}

// Frame count of a sprite, -1 when it does not exist.
int32_t SpriteFrames(int32_t sprite)
{
    return g_services.spriteFrameCount ? g_services.spriteFrameCount(sprite) : -1;
}


}  // namespace

void (*Instance_PerformEventHook)(CInstance* self, CInstance* other, int type, int number) = NoEvent;
void (*Instance_DestroyEventsHook)(CInstance* instance) = Instance_DestroyEventsThroughHook;

void Instance_DestroyEventsThroughHook(CInstance* instance)
{
    Instance_PerformEventHook(instance, instance, EVENT_DESTROY, 0);
    Instance_PerformEventHook(instance, instance, EVENT_CLEANUP, 0);
}

void (*g_InstanceCollisionMarkDirty)(CInstance* instance) = nullptr;

void Instance_SetServices(const CInstanceServices& services)
{
    g_services = services;
    g_InstanceCollisionMarkDirty = services.collisionMarkDirty;
}
const CInstanceServices& Instance_GetServices() { return g_services; }

const CInstanceMarkedList& Instance_Marked() { return g_marked; }

void Instance_CompactMarked()
{
    int32_t kept = 0;
    for (int32_t k = 0; k < g_marked.count; ++k) {
        CInstance* instance = g_marked.items[k];
        if (!instance) continue;
        instance->markedSlot = kept;
        g_marked.items[kept++] = instance;
    }
    g_marked.count = kept;
}

void Instance_NoteMarked(CInstance* instance)
{
    MarkedAppend(instance);
    g_marksElsewhere = true;
}

void Instance_ForgetMarked(CInstance* instance) { MarkedForget(instance); }

bool Instance_MarksAllNoted()
{
    return !g_marksElsewhere && !g_marksLost && g_marksNoted == Instance_DestroyedCount;
}

void Instance_ResetMarkCount()
{
    Instance_DestroyedCount = 0;
    g_marksNoted = 0;
    g_marksElsewhere = false;
}

// ---- links ------------------------------------------------------------------------

void CInstanceLink::Init(CInstance* carrier)
{
    next = prev = this;
    owner = nullptr;
    instance = carrier;
}

void CInstanceLink::LinkAfter(CInstanceLink* at, void* ring)
{
    prev = at;
    next = at->next;
    at->next->prev = this;
    at->next = this;
    owner = ring;
    ++linkedCount;
}

void CInstanceLink::Unlink()
{
    if (!owner) return;
    prev->next = next;
    next->prev = prev;
    next = prev = this;
    owner = nullptr;
    --linkedCount;
}

// ---- the record pool ------------------------------------------------------------------

namespace {
// Instances made one after another lie one after another in memory, so a
// walk over a room (or its deletion) streams through memory.
MemRecordPool& Records()
{
    static MemRecordPool pool(sizeof(CInstance));
    return pool;
}
}  // namespace

void* CInstance::operator new(size_t size) noexcept
{
    if (size != sizeof(CInstance) || !MemoryManager::Heap().Pooled())
        return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
    // Not cleared: the constructors set every member read before it is
    // written.
    return Records().Take();
}

void CInstance::operator delete(void* block)
{
    if (!block) return;
    if (!MemoryManager::Heap().Pooled()) {
        MemoryManager::Free(block);
        return;
    }
    Records().Give(block);
}

// ---- prefetching ahead of deletion ------------------------------------------------------

namespace {
void PrefetchWrite(const void* at)
{
    if (at) __builtin_prefetch(at, 1, 3);
}

// GCC finds a function that only prefetches free of effects and drops the
// calls to it made in its own file (Instance_DeleteAll's): an empty
// volatile statement keeps them.
inline void KeepCalls() { asm volatile(""); }
}  // namespace

namespace {
// The list nodes whose line Instance_Prefetch loads with the record: the
// first two (one line, the two lists of an instance without ancestors), or
// all of them while the lines up to the ring links load too.
int32_t NodesWithRecord(const CInstance* instance)
{
    if (instance->objectNodes != instance->inlineNodes) return 0;
    return std::min(instance->objectNodeCount, CInstanceLink::NoneLinked() ? 2 : INSTANCE_INLINE_NODES);
}
}  // namespace

void Instance_Prefetch(const CInstance* instance)
{
    KeepCalls();
    // What a deletion touches ends with the first two list nodes, or, while
    // some instance waits in a ring, with the ring links (see the member
    // order). A third node, on the line after, comes with
    // Instance_PrefetchLinks once the node count is in.
    const auto* from = reinterpret_cast<const char*>(instance);
    const auto* to = CInstanceLink::NoneLinked() ? reinterpret_cast<const char*>(instance->inlineNodes + 2)
                                                 : reinterpret_cast<const char*>(&instance->envLink + 1);
    for (const char* at = from; at < to; at += 64) PrefetchWrite(at);
    PrefetchWrite(to - 1);
}

void Instance_PrefetchLinks(const CInstance* instance, bool roomLinks)
{
    KeepCalls();
    const int32_t near = NodesWithRecord(instance);
    for (int32_t k = 0; k < near; ++k) {
        PrefetchWrite(instance->objectNodes[k].prev);
        PrefetchWrite(instance->objectNodes[k].next);
    }
    // The other nodes are not in yet: their lines start loading, their
    // neighbours follow with Instance_PrefetchFarLinks.
    for (int32_t k = near; k < instance->objectNodeCount; ++k) PrefetchWrite(&instance->objectNodes[k]);
    Instance_IdMap.PrefetchSlot(instance->id);
    if (instance->tableIndex >= 0 && instance->tableIndex < g_ObjectSlotTable.capacity)
        PrefetchWrite(&g_ObjectSlotTable.entries[instance->tableIndex]);
    PrefetchWrite(instance->depthGroup);
    // The pool's free map of the record's block.
    if (MemoryManager::Heap().Pooled()) Records().PrefetchGive(instance);
    // The rings the instance waits in (none while no instance waits).
    if (!CInstanceLink::NoneLinked()) {
        for (const CInstanceLink* link : {&instance->movedLink, &instance->dirtyLink, &instance->envLink}) {
            if (!link->IsLinked()) continue;
            PrefetchWrite(link->prev);
            PrefetchWrite(link->next);
        }
    }
    // The neighbours' lines with their links (a record starts part way into
    // a line: its own address is on the line before).
    if (roomLinks) {
        if (instance->listPrev) PrefetchWrite(&instance->listPrev->listNext);
        if (instance->listNext) PrefetchWrite(&instance->listNext->listNext);
    }
}

void Instance_PrefetchFarLinks(const CInstance* instance)
{
    KeepCalls();
    for (int32_t k = NodesWithRecord(instance); k < instance->objectNodeCount; ++k) {
        PrefetchWrite(instance->objectNodes[k].prev);
        PrefetchWrite(instance->objectNodes[k].next);
    }
}

// ---- CInstance ------------------------------------------------------------------------

CInstance::CInstance(float xPos, float yPos, int32_t instanceId, int32_t objectIndex,
                     bool addToObjectLists)
    : CInstance(xPos, yPos, instanceId, objectIndex, Object_FindByIndex(objectIndex), addToObjectLists)
{
}

// SetObject's binding for an instance in no list yet whose members still
// hold their defaults: every field is stored before the first call that can
// see the instance (so the compiler drops the defaults they replace), and the
// box is queued once.
CInstance::CInstance(float xPos, float yPos, int32_t instanceId, int32_t objectIndex, CObject* def,
                     bool addToObjectLists)
    : KQObjectBase(g_InstanceVariableNames.capacity, VALUE_UNSET)
{
    creationStamp = Instance_StageStamp;
    id = instanceId;
    x = xstart = xprevious = xPos;
    y = ystart = yprevious = yPos;
    for (int32_t& a : alarm) a = -1;
    movedLink.Init(this);
    dirtyLink.Init(this);
    envLink.Init(this);
    // An index of -1 (no object) is stored as 0, as SetObject stores it.
    object_index = objectIndex == -1 ? 0 : objectIndex;
    if (def) {
        object = def;
        mask_index = def->maskIndex;
        depth = static_cast<float>(def->depth);
        solid = def->IsSolid();
        visible = def->IsVisible();
        persistent = def->IsPersistent();
        sprite_index = def->spriteIndex;
        bboxDirty = true;
        if (addToObjectLists) def->AddInstance(this);
        // An image index of 0 lies inside any frame count, so of what
        // SetSpriteIndex does only the skeleton is left to make.
        if (g_services.skeletonCreate) GetSkeletonInstance();
        MarkDirty(this);
    }
    tableIndex = ObjectSlotTable_Add(this);
    if (ObjectRuntimeEnabled && g_services.addBuiltinAccessors) g_services.addBuiltinAccessors(this);
    kind = OBJECT_KIND_INSTANCE;
}

CInstance::~CInstance()
{
    LeaveObjectLists();
    if (physicsObject && g_services.physicsFree) g_services.physicsFree(this);
    physicsObject = nullptr;
    DeleteSkeleton(this);
    ObjectSlotTable_Remove(this);
    if (g_services.collisionRemove) g_services.collisionRemove(this);
    if (!CInstanceLink::NoneLinked()) {
        movedLink.Unlink();
        dirtyLink.Unlink();
        envLink.Unlink();
    }
    MarkedForget(this);
    // Nothing may keep pointing at a deleted instance.
    if (listOwner) listOwner->Remove(this);
    Instance_IdMapRemoveInstance(this);
    Run_ForgetPending(this);
}

VarLayout* KQObjectBase::CellLayout()
{
    // An instance keeps its variables in the slot map unless it has a dense
    // array or a property list (the script object runtime).
    if (kind != OBJECT_KIND_INSTANCE || slots || properties) return nullptr;
    CObject* def = static_cast<CInstance*>(this)->object;
    if (!def) return nullptr;
    if (!def->cellLayout) def->cellLayout = VarLayout::New(length);
    return def->cellLayout;
}

void CInstance::LeaveObjectLists()
{
    // Each node knows its list; a list that was cleared (or whose definition
    // went) has already let go of it.
    for (int32_t k = 0; k < objectNodeCount; ++k)
        if (CObjectInstanceList* list = objectNodes[k].owner) list->Unlink(&objectNodes[k]);
    if (objectNodes != inlineNodes) MEM_FREE(objectNodes);
    objectNodes = nullptr;
    objectNodeCount = 0;
    listedObject = nullptr;
}

void CInstance::JoinObjectLists(CObject* def)
{
    LeaveObjectLists();
    if (def) def->AddInstance(this);
}

void CInstance::SetObject(int32_t objectIndex, bool addToObjectLists)
{
    LeaveObjectLists();
    object = nullptr;
    previousObject = nullptr;
    // An index of -1 (no object) is stored as 0: callers have always seen
    // an unbound instance report object 0.
    object_index = objectIndex == -1 ? 0 : objectIndex;
    CObject* def = Object_FindByIndex(objectIndex);
    if (!def) return;
    object = def;
    if (addToObjectLists) JoinObjectLists(def);
    mask_index = def->maskIndex;
    depth = static_cast<float>(def->depth);
    solid = def->IsSolid();
    visible = def->IsVisible();
    persistent = def->IsPersistent();
    SetSpriteIndex(def->spriteIndex);
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::ChangeObject(int32_t objectIndex)
{
    PendingObjectChangeList.AddUnique(this);
    if (!previousObject) previousObject = object;
    object_index = objectIndex;
    object = Object_FindByIndex(objectIndex);
    if (!object) return;
    mask_index = object->maskIndex;
    if (!g_Version2) depth = static_cast<float>(object->depth);
    solid = object->IsSolid();
    visible = object->IsVisible();
    persistent = object->IsPersistent();
    SetSpriteIndex(object->spriteIndex);
    if (!g_Version2) PendingDepthChangeList.AddUnique(this);
    if (physicsObject && g_services.physicsDestroyBody) g_services.physicsDestroyBody(this);
    if (object->usesPhysics && g_services.physicsCreateBody)
        g_services.physicsCreateBody(this, RunRoom);
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::ApplyObjectChange()
{
    previousObject = nullptr;
    // A deactivated instance stays out of every definition's lists; its
    // activation puts it into its (new) definition's lists.
    if (deactivated) LeaveObjectLists();
    else JoinObjectLists(object);
    if (!deactivated && RunRoom && RunRoom->instances.Contains(this)) {
        RunRoom->instances.Remove(this);
        RunRoom->instances.AddByDepth(this);
    }
}

void CInstance::CopyFrom(const CInstance* source, bool addToObjectLists)
{
    if (!source || source == this) return;
    LeaveObjectLists();
    carriedOver = false;

    id = source->id;
    sprite_index = source->sprite_index;
    image_index = source->image_index;
    image_speed = source->image_speed;
    image_xscale = source->image_xscale;
    image_yscale = source->image_yscale;
    image_angle = source->image_angle;
    image_alpha = source->image_alpha;
    image_blend = source->image_blend;
    mask_index = source->mask_index;
    depth = source->depth;
    preciseCollision = source->preciseCollision;
    x = source->x;
    y = source->y;
    xstart = source->xstart;
    ystart = source->ystart;
    xprevious = source->xprevious;
    yprevious = source->yprevious;
    direction = source->direction;
    speed = source->speed;
    friction = source->friction;
    gravity_direction = source->gravity_direction;
    gravity = source->gravity;
    hspeed = source->hspeed;
    vspeed = source->vspeed;
    bboxDirty = source->bboxDirty;
    if (bboxDirty) MarkDirty(this);
    bbox_left = source->bbox_left;
    bbox_top = source->bbox_top;
    bbox_right = source->bbox_right;
    bbox_bottom = source->bbox_bottom;
    visible = source->visible;
    solid = source->solid;
    persistent = source->persistent;
    object_index = source->object_index;
    object = source->object;
    if (addToObjectLists && object) JoinObjectLists(object);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) alarm[i] = source->alarm[i];

    if (properties && source->properties) properties->CopyFrom(*source->properties);
    if (source->slotMap) {
        // A map of our own would be lost under the copy: release it first.
        ReleaseSlotMap();
        MakeSlotMap();
        const SlotHashMap& from = *source->slotMap;
        for (int32_t i = 0; i < from.capacity; ++i) {
            const SlotHashEntry& entry = from.entries[i];
            if (entry.hash <= 0) continue;
            RValue* cell = slotMap->TakeCell(entry.key);
            cell->v64 = 0;
            cell->flags = 0;
            cell->kind = VALUE_UNDEFINED;
            RValue::Assign(cell, entry.cell);
            slotMap->Insert(entry.key, cell);
        }
    }

    markedDestroyed = source->markedDestroyed;
    if (markedDestroyed) Instance_NoteMarked(this);
    deactivated = source->deactivated;
    path_index = source->path_index;
    path_position = source->path_position;
    path_positionprevious = source->path_positionprevious;
    path_speed = source->path_speed;
    path_scale = source->path_scale;
    path_orientation = source->path_orientation;
    path_endaction = source->path_endaction;
    timeline_index = source->timeline_index;
    timelinePrevPosition = source->timelinePrevPosition;
    timeline_position = source->timeline_position;
    timeline_speed = source->timeline_speed;
    timeline_running = source->timeline_running;
    timeline_loop = source->timeline_loop;
    creationCode = source->creationCode;
    outsideRoom = source->outsideRoom;
    if (source->skeleton && g_services.skeletonCopy) {
        DeleteSkeleton(this);
        skeleton = g_services.skeletonCopy(source->skeleton);
    }
    layer = source->layer;
}

void CInstance::SetDeactivated(bool deactivate)
{
    deactivated = deactivate;
    if (g_Version2 && g_services.layerUpdateActivation)
        g_services.layerUpdateActivation(RunRoom, this);
}

void CInstance::Destroy()
{
    if (destroyEventsDone) return;
    destroyEventsDone = true;
    Instance_DestroyEventsHook(this);
    // Counted even when an earlier mark without events was counted already.
    markedDestroyed = true;
    ++Instance_DestroyedCount;
    ++g_marksNoted;
    MarkedAppend(this);
}

void CInstance::MarkDestroyed()
{
    if (markedDestroyed) return;
    markedDestroyed = true;
    ++Instance_DestroyedCount;
    ++g_marksNoted;
    MarkedAppend(this);
}

void CInstance::SetSpriteIndex(int32_t index)
{
    sprite_index = index;
    int32_t frames = 0;
    const int32_t count = SpriteFrames(index);
    if (count >= 0) {
        frames = count;
        DeleteSkeleton(this);
        GetSkeletonInstance();
    }
    // NaN resets too.
    if (!(std::trunc(image_index) < static_cast<float>(frames))) image_index = 0.0f;
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::SetMaskIndex(int32_t index)
{
    mask_index = index;
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::SetImageAngle(float angle)
{
    if (angle == image_angle) return;
    image_angle = angle;
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::SetImageXscale(float scale)
{
    if (scale == image_xscale) return;
    image_xscale = scale;
    bboxDirty = true;
    MarkDirty(this);
}

void CInstance::SetImageYscale(float scale)
{
    if (scale == image_yscale) return;
    image_yscale = scale;
    bboxDirty = true;
    MarkDirty(this);
}

int32_t CInstance::GetImageNumber()
{
    const int32_t frames = SpriteFrames(sprite_index);
    if (frames < 0) return 0;
    if (CSkeletonInstance* s = GetSkeletonInstance(); s && g_services.skeletonFrameCount)
        return g_services.skeletonFrameCount(s, 0);
    return frames;
}

int32_t CInstance::GetAlarm(uint32_t index) const
{
    return index < INSTANCE_ALARM_COUNT ? alarm[index] : -1;
}

void CInstance::SetAlarm(uint32_t index, int32_t value)
{
    if (index < INSTANCE_ALARM_COUNT) alarm[index] = value;
}

CSkeletonInstance* CInstance::GetSkeletonInstance()
{
    if (!skeleton && g_services.skeletonCreate && SpriteFrames(sprite_index) >= 0)
        skeleton = g_services.skeletonCreate(sprite_index);
    return skeleton;
}

void CInstance::InitPhysicsInRoom(CRoom* room)
{
    if (physicsObject && g_services.physicsDestroyBody) g_services.physicsDestroyBody(this);
    if (object && object->usesPhysics && g_services.physicsCreateBody)
        g_services.physicsCreateBody(this, room);
}

// ---- pending lists -----------------------------------------------------------------------

bool CInstancePendingList::Holds(const CInstance* instance) const
{
    return instance && (instance->pendingLists & m_bit) != 0;
}

int CInstancePendingList::AddUnique(CInstance* instance)
{
    if (Holds(instance)) {
        for (int i = Count() - 1; i >= 0; --i)
            if ((*this)[i] == instance) return i;
    }
    if (instance) instance->pendingLists |= m_bit;
    return List<CInstance>::Add(instance);
}

void CInstancePendingList::Remove(int index)
{
    if (index < 0 || index >= Count()) return;
    if (CInstance* instance = (*this)[index]) instance->pendingLists &= static_cast<uint8_t>(~m_bit);
    List<CInstance>::Remove(index);
}

void CInstancePendingList::Forget(CInstance* instance)
{
    if (!Holds(instance)) return;
    for (int i = Count() - 1; i >= 0; --i) {
        if ((*this)[i] == instance) {
            Remove(i);
            return;
        }
    }
}

void CInstancePendingList::Drop(int index)
{
    if (index < 0 || index >= Count()) return;
    if (CInstance* instance = (*this)[index]) instance->pendingLists &= static_cast<uint8_t>(~m_bit);
    Items()[index] = nullptr;
}

void CInstancePendingList::Clear()
{
    for (int i = 0; i < Count(); ++i)
        if (CInstance* instance = (*this)[i]) instance->pendingLists &= static_cast<uint8_t>(~m_bit);
    List<CInstance>::Clear();
}

// The table gives its instances in id order (from some id on, wrapping round
// once), ids are handed out in the order instances are made, and the record
// pool hands out records in address order within each of its chunks, though
// not from one chunk to the next. So the list is mostly a few runs in address
// order: merging them costs a few passes where a sort takes many (and a
// turned run is a slow case of the library's sort). Anything else is sorted.
CInstance** Instance_SortByAddress(CInstance** items, size_t count)
{
    const std::less<CInstance*> before;
    constexpr size_t kMaxRuns = 64;
    // Where each run starts, then count.
    size_t starts[kMaxRuns + 1];
    size_t runs = 0;
    for (size_t i = 0; i < count && runs <= kMaxRuns; ++i)
        if (i == 0 || before(items[i], items[i - 1])) {
            if (runs < kMaxRuns) starts[runs] = i;
            ++runs;
        }
    if (runs <= 1) return items;
    auto* other = runs <= kMaxRuns ? static_cast<CInstance**>(MEM_ALLOC_NOCLEAR(sizeof(CInstance*) * count))
                                   : nullptr;
    if (!other) {
        std::sort(items, items + count, before);
        return items;
    }
    starts[runs] = count;
    // Neighbouring runs merged pairwise, from one array into the other.
    CInstance** from = items;
    CInstance** to = other;
    while (runs > 1) {
        size_t merged = 0;
        for (size_t r = 0; r < runs; r += 2) {
            const size_t begin = starts[r];
            const size_t middle = starts[r + 1];
            const size_t end = r + 1 < runs ? starts[r + 2] : middle;
            std::merge(from + begin, from + middle, from + middle, from + end, to + begin, before);
            starts[merged++] = begin;
        }
        starts[merged] = count;
        runs = merged;
        std::swap(from, to);
    }
    MEM_FREE(to);
    return from;
}

namespace {
// The room lists the instances are linked into, with how many of them each
// holds: at most kLists (the run room's two and a few stored rooms'); the
// instances of any other list leave it one by one.
struct OwnerCounts {
    static constexpr int kLists = 8;
    CInstanceList* lists[kLists] = {};
    int32_t held[kLists] = {};
    int used = 0;

    void Count(CInstanceList* list)
    {
        for (int k = 0; k < used; ++k) {
            if (lists[k] == list) {
                ++held[k];
                return;
            }
        }
        if (used == kLists) return;
        lists[used] = list;
        held[used++] = 1;
    }
    // A list none of whose instances stays goes at once; the others are
    // forgotten here.
    void AbandonWhole()
    {
        int kept = 0;
        for (int k = 0; k < used; ++k) {
            if (held[k] != lists[k]->count) continue;
            lists[k]->Abandon();
            lists[kept++] = lists[k];
        }
        used = kept;
    }
    bool Abandoned(const CInstanceList* list) const
    {
        for (int k = 0; k < used; ++k)
            if (lists[k] == list) return true;
        return false;
    }
};
}  // namespace

void Instance_DeleteAll()
{
    // The instances go in address order, which is mostly the order they were
    // made in: the bucket order would jump across the whole heap for every
    // one of them. The table is emptied first, so no destructor looks for
    // its node; an instance held by two nodes is deleted once.
    const auto capacity = static_cast<size_t>(Instance_IdMap.Count());
    auto** instances = capacity ? static_cast<CInstance**>(MEM_ALLOC_NOCLEAR(sizeof(CInstance*) * capacity)) : nullptr;
    if (capacity && !instances) {
        // No memory for the list: entry by entry, each gone from the table
        // before its instance goes.
        Instance_IdMap.TakeEach([](CInstance* instance) { delete instance; });
    }
    size_t count = instances ? Instance_IdMap.TakeAll(instances, capacity) : 0;
    instances = Instance_SortByAddress(instances, count);
    count = static_cast<size_t>(std::unique(instances, instances + count) - instances);

    // A room list all of whose instances go here is emptied at once, and its
    // instances only drop their links to it, instead of each leaving its
    // place in the list and the list's depth index.
    OwnerCounts owners;
    for (size_t i = 0; i < count; ++i) {
        if (i + 16 < count) __builtin_prefetch(&instances[i + 16]->listOwner, 0, 3);
        if (CInstanceList* list = instances[i]->listOwner) owners.Count(list);
    }
    owners.AbandonWhole();

    for (size_t i = 0; i < count; ++i) {
        // Eight ahead: its record; four ahead (its record in by now): the
        // neighbours its removal joins (none in an abandoned list).
        if (i + 8 < count) Instance_Prefetch(instances[i + 8]);
        if (i + 4 < count)
            Instance_PrefetchLinks(instances[i + 4], !owners.Abandoned(instances[i + 4]->listOwner));
        CInstance* instance = instances[i];
        if (owners.Abandoned(instance->listOwner)) CInstanceList::Drop(instance);
        delete instance;
    }
    MEM_FREE(instances);
    // No instance is left to remove: the marked list (whose entries now read
    // as null) and the marks counted since the last removal start afresh.
    Instance_CompactMarked();
    Instance_ResetMarkCount();
}
