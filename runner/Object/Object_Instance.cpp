#include "Object/Object_Instance.h"

#include <cmath>

#include "Code/Code_Variable.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Def.h"
#include "Object/Object_VarList.h"
#include "Room/Room_Run.h"

Hash<CInstance> Instance_IdMap(INSTANCE_ID_BUCKETS);
uint64_t Instance_StageStamp = 0;
int32_t Instance_DestroyedCount = 0;

namespace {

void NoEvent(CInstance*, CInstance*, int, int) {}

CInstanceServices g_services;

void MarkDirty(CInstance* instance)
{
    if (g_services.collisionMarkDirty) g_services.collisionMarkDirty(instance);
}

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

void Instance_SetServices(const CInstanceServices& services) { g_services = services; }
const CInstanceServices& Instance_GetServices() { return g_services; }

void Instance_CollisionMarkDirty(CInstance* instance) { MarkDirty(instance); }

// ---- links ------------------------------------------------------------------------

void CInstanceLink::Init(CInstance* carrier)
{
    next = prev = this;
    owner = nullptr;
    instance = carrier;
}

void CInstanceLink::Unlink()
{
    if (!owner) return;
    prev->next = next;
    next->prev = prev;
    next = prev = this;
    owner = nullptr;
}

// ---- CInstance ------------------------------------------------------------------------

CInstance::CInstance(float xPos, float yPos, int32_t instanceId, int32_t objectIndex,
                     bool addToObjectLists)
    : KQObjectBase(g_InstanceVariableNames.capacity, VALUE_UNSET)
{
    creationStamp = Instance_StageStamp;
    collisionStamp = -1;
    movedLink.Init(this);
    dirtyLink.Init(this);
    envLink.Init(this);
    SetObject(objectIndex, addToObjectLists);

    x = xstart = xprevious = xPos;
    y = ystart = yprevious = yPos;
    id = instanceId;
    image_index = 0.0f;
    image_speed = 1.0f;
    image_xscale = image_yscale = 1.0f;
    image_angle = 0.0f;
    image_alpha = 1.0f;
    image_blend = 0xffffff;
    direction = speed = friction = gravity = hspeed = vspeed = 0.0f;
    gravity_direction = 270.0f;
    for (int32_t& a : alarm) a = -1;
    path_index = -1;
    path_position = path_positionprevious = path_speed = path_orientation = 0.0f;
    path_scale = 1.0f;
    path_endaction = 0;
    timeline_index = -1;
    timelinePrevPosition = timeline_position = 0.0f;
    timeline_speed = 1.0f;
    timeline_running = timeline_loop = false;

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
    movedLink.Unlink();
    dirtyLink.Unlink();
    envLink.Unlink();
    // Nothing may keep pointing at a deleted instance.
    if (listOwner) listOwner->Remove(this);
    Instance_IdMapRemoveInstance(this);
    Run_ForgetPending(this);
}

void CInstance::LeaveObjectLists()
{
    if (listedObject) listedObject->RemoveInstance(this);
    listedObject = nullptr;
}

void CInstance::JoinObjectLists(CObject* def)
{
    LeaveObjectLists();
    if (!def) return;
    def->AddInstance(this);
    listedObject = def;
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
        slotMap = new SlotHashMap();
        slotMap->Init(8);
        const SlotHashMap& from = *source->slotMap;
        for (int32_t i = 0; i < from.capacity; ++i) {
            const SlotHashEntry& entry = from.entries[i];
            if (entry.hash <= 0) continue;
            RValue* cell = RValuePool_Alloc();
            cell->v64 = 0;
            cell->flags = 0;
            cell->kind = VALUE_UNDEFINED;
            RValue::Assign(cell, entry.cell);
            slotMap->Insert(entry.key, cell);
        }
    }

    markedDestroyed = source->markedDestroyed;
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
    Instance_PerformEventHook(this, this, EVENT_DESTROY, 0);
    Instance_PerformEventHook(this, this, EVENT_CLEANUP, 0);
    markedDestroyed = true;
    ++Instance_DestroyedCount;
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

// ---- CInstanceList ----------------------------------------------------------------------

void CInstanceList::AddByDepth(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    ++count;
    instance->listOwner = this;
    if (!head) {
        head = tail = instance;
        instance->listNext = instance->listPrev = nullptr;
    } else {
        CInstance* p = tail;
        while (p && instance->depth < p->sortDepth) p = p->listPrev;
        if (p) {
            instance->listPrev = p;
            instance->listNext = p->listNext;
            if (p->listNext) p->listNext->listPrev = instance;
            else tail = instance;
            p->listNext = instance;
        } else {
            instance->listPrev = nullptr;
            instance->listNext = head;
            head->listPrev = instance;
            head = instance;
        }
    }
    instance->sortDepth = instance->depth;
}

void CInstanceList::Append(CInstance* instance)
{
    if (instance->listOwner) instance->listOwner->Remove(instance);
    ++count;
    instance->listOwner = this;
    instance->listNext = nullptr;
    instance->listPrev = tail;
    if (tail) tail->listNext = instance;
    else head = instance;
    tail = instance;
}

void CInstanceList::Remove(CInstance* instance)
{
    if (!Contains(instance)) return;
    if (instance->listPrev) instance->listPrev->listNext = instance->listNext;
    else head = instance->listNext;
    if (instance->listNext) instance->listNext->listPrev = instance->listPrev;
    else tail = instance->listPrev;
    instance->listNext = instance->listPrev = nullptr;
    instance->listOwner = nullptr;
    --count;
}

// ---- the id table ------------------------------------------------------------------------

void Instance_IdMapAdd(int32_t id, CInstance* instance) { Instance_IdMap.Insert(id, instance); }

bool Instance_IdMapRemove(int32_t id) { return Instance_IdMap.Delete(id, HASH_RELEASE_NONE); }

void Instance_IdMapRemoveInstance(CInstance* instance)
{
    auto& bucket = Instance_IdMap.BucketOf(instance->id);
    for (auto* node = bucket.head; node;) {
        auto* next = node->next;
        if (node->value == instance) Instance_IdMap.RemoveNode(node);
        node = next;
    }
}

CInstance* Instance_FindById(int32_t id)
{
    // Also safe before the table's constructor has run (start-up order).
    if (id < 0 || !Instance_IdMap.Buckets()) return nullptr;
    return Instance_IdMap.Find(id);
}

void Instance_IdMapClear(int mode) { Instance_IdMap.Clear(mode); }

void Instance_DeleteAll()
{
    auto* buckets = Instance_IdMap.Buckets();
    for (int b = 0; b <= Instance_IdMap.Mask(); ++b) {
        // Each node is unlinked and freed before its instance goes; the
        // instance's destructor drops any other node that still holds it.
        while (auto* node = buckets[b].head) {
            CInstance* instance = node->value;
            Instance_IdMap.RemoveNode(node);
            delete instance;
        }
    }
    Instance_IdMap.Clear(HASH_RELEASE_DELETE);
}
