/*
 * Carries out what game code asks of instances, the screen and the room order. A search is
 * described by a Query and run as a scan over an instance list or through the instance tree; both
 * end in Counts, so the same test accepts an instance either way. Tree searches call
 * Collision_UpdateDirty first, because entries of changed instances are refreshed late. Tests for
 * a free place or a meeting put self at the asked position with TrialPosition, and the contact,
 * outside and bounce motions are built from them. Room commands switch nothing themselves; they
 * leave a number in RoomChangeRequest.
 */
#include "Run/Run_Command.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Object/Object_InstanceState.h"
#include "Room/Room_Run.h"
#include "Run/Run_Collision.h"
#include "Run/Run_Event.h"
#include "Run/Run_Stages.h"
#include "Variable/Variable_Runner.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kDefaultSteps = 1000;
// Steps of 10 degrees: 35 of them reach 350 degrees from the start, so every multiple of ten
// around the circle is tried except the heading itself.
constexpr int kBounceTries = 35;

// One buffer shared by every formatted message; a text in it lasts until the next
// Run_FormatMessageInt.
char g_message[256];

// Null until a reader is set; Command_Snapshot then returns false without reporting an error.
SnapshotReadFn g_snapshotRead = nullptr;

// Whether the instance is one that the target names.
bool BelongsTo(const CInstance* instance, int32_t target)
{
    // Settled before the number ranges are looked at, so the all target works whatever its own
    // value is.
    if (target == TARGET_ALL) return true;
    if (target >= INSTANCE_ID_FIRST) return instance->id == target;
    if (target < 0) return false;
    // An instance of a descendant belongs to the ancestor's index too, which keeps the tree search
    // in line with the scan of instancesAll.
    return instance->object_index == target ||
           (instance->object && instance->object->InheritsFrom(target));
}

bool SpriteExists(int32_t sprite)
{
    // A sprite exists here when its collision data can be fetched; the data itself is dropped.
    SpriteCollisionInfo info;
    return Collision_GetSprite(sprite, &info);
}

// ---- one query over a target ------------------------------------------------------------------

struct Query;
using QueryTest = bool (*)(CInstance* instance, const Query& q);

// What is looked for and how. Point tests read x1 and y1 alone, and TestMeetsSelf reads no
// coordinates but needs self set, while a shape query may leave self null.
struct Query {
    CInstance* self = nullptr;
    int32_t target = TARGET_NOONE;
    bool notMe = false;
    bool precise = true;
    bool solidOnly = false;
    float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
    QueryTest test = nullptr;
    // Written by TreeVisit alone; Scan returns its hit directly. It has to be null before a tree
    // search, or an older hit would be returned when nothing matches.
    CInstance* found = nullptr;
};

// The cheap refusals come first, so q.test is run on live instances and, with notMe, never on
// self.
bool Counts(CInstance* instance, const Query& q)
{
    if (!Instance_IsLive(instance) || (q.notMe && instance == q.self)) return false;
    return q.test(instance, q);
}

// The scan: the room list, one instance by id, or the object's
// all-instances list, in order; the first instance that passes.
CInstance* Scan(const Query& q)
{
    if (q.target == TARGET_ALL) {
        if (!RunRoom) return nullptr;
        for (CInstance* i = RunRoom->instances.head; i; i = i->listNext)
            if (Counts(i, q)) return i;
        return nullptr;
    }
    if (q.target >= INSTANCE_ID_FIRST) {
        if (q.notMe && q.self && q.self->id == q.target) return nullptr;
        CInstance* i = Instance_FindById(q.target);
        return i && Counts(i, q) ? i : nullptr;
    }
    if (q.target < 0) return nullptr;
    CObject* object = Object_FindByIndex(q.target);
    if (!object) return nullptr;
    // Nodes can be without an instance, hence the check before the test.
    for (CObjectInstanceNode* n = object->instancesAll.first; n; n = n->next)
        if (n->instance && Counts(n->instance, q)) return n->instance;
    return nullptr;
}

// Returning true lets the search go on, false ends it. The tree mixes instances of all objects, so
// the target is checked here, where the scan gets that from the list it walks. The hit is the
// first in tree order, which need not be the one a scan would find first.
bool TreeVisit(CInstance* entry, void* data)
{
    auto* q = static_cast<Query*>(data);
    if (!entry || !BelongsTo(entry, q->target) || !Counts(entry, *q)) return true;
    q->found = entry;
    return false;
}

// The tree rectangle of a float rectangle: the pixels its corners lie in.
CollisionBox PixelRect(float x1, float y1, float x2, float y2)
{
    // Floor rather than a plain cast, so that negative positions land in the right pixel: -0.5
    // belongs to pixel -1, not 0.
    auto pixel = [](float v) { return Real_ToInt32(std::floor(static_cast<double>(v))); };
    // The corners may come in any order. From (10.5, 4) to (-0.5, 8.9) the rectangle is {-1, 4,
    // 10, 8}.
    return {pixel(std::fmin(x1, x2)), pixel(std::fmin(y1, y2)), pixel(std::fmax(x1, x2)),
            pixel(std::fmax(y1, y2))};
}

bool TestPoint(CInstance* i, const Query& q) { return Collision_Point(i, q.x1, q.y1, q.precise); }
bool TestRectangle(CInstance* i, const Query& q)
{
    return Collision_Rectangle(i, q.x1, q.y1, q.x2, q.y2, q.precise);
}
bool TestEllipse(CInstance* i, const Query& q)
{
    return Collision_Ellipse(i, q.x1, q.y1, q.x2, q.y2, q.precise);
}
bool TestLine(CInstance* i, const Query& q) { return Collision_Line(i, q.x1, q.y1, q.x2, q.y2, q.precise); }
// It is the other instance's solid flag that counts, not self's. The shape test is asked to be
// precise whatever q.precise says.
bool TestMeetsSelf(CInstance* i, const Query& q)
{
    return (!q.solidOnly || i->solid) && Collision_Instance(i, q.self, true);
}

// The collision commands: the tree for lines and rectangles when it is
// chosen for the target, else the scan.
enum class TreeUse { None, Rectangle, Segment };

CInstance* Collide(Query& q, TreeUse use)
{
    if (use != TreeUse::None) {
        const int how = Collision_ChooseQuery(q.target, nullptr);
        // The target is an object that does not exist, so there is nothing to scan either.
        if (how == COLLISION_QUERY_NONE) return nullptr;
        if (how == COLLISION_QUERY_TREE) {
            // Must come before the search: an instance that moved since the last update would
            // still be found under its old box, or missed.
            Collision_UpdateDirty();
            q.found = nullptr;
            // The tree merely narrows the candidates by their boxes; TreeVisit still runs the
            // exact shape test on each one it is given.
            if (use == TreeUse::Segment)
                Collision_Tree()->SearchSegment(q.x1, q.y1, q.x2, q.y2, TreeVisit, &q);
            else Collision_Tree()->Search(PixelRect(q.x1, q.y1, q.x2, q.y2), TreeVisit, &q);
            return q.found;
        }
    }
    return Scan(q);
}

// Self moved to (x, y) for the time of a test, then put back.
class TrialPosition {
public:
    // The old position is read in the initialisers, before the body moves self. Self must not be
    // null.
    TrialPosition(CInstance* self, float x, float y) : m_self(self), m_x(self->x), m_y(self->y)
    {
        self->SetPosition(x, y);
    }
    // Putting back goes through SetPosition like the move out, so the tree bookkeeping hears of
    // both changes.
    ~TrialPosition() { m_self->SetPosition(m_x, m_y); }
    // A copy would put self back a second time, at the end of its own life, and undo any move made
    // in between.
    TrialPosition(const TrialPosition&) = delete;
    TrialPosition& operator=(const TrialPosition&) = delete;

private:
    CInstance* m_self;
    float m_x;
    float m_y;
};

// The tree search with self's current box for an instance that q accepts.
CInstance* SearchAroundSelf(Query& q)
{
    // First the boxes of the others are brought up to date, then self is prepared, since its box
    // at the trial position is the rectangle searched below.
    Collision_UpdateDirty();
    Collision_PrepareInstance(q.self);
    q.found = nullptr;
    Collision_Tree()->Search(Instance_Box(q.self), TreeVisit, &q);
    return q.found;
}

// Whether self at (x, y) meets no instance (no solid one).
bool IsClear(CInstance* self, float x, float y, bool solidOnly)
{
    // Without a self there is nothing to collide, which counts as clear.
    if (!self) return true;
    // Stays in force until the function returns, so the query below sees self at (x, y) and every
    // way out puts it back.
    TrialPosition trial(self, x, y);
    Query q;
    q.self = self;
    q.target = TARGET_ALL;
    // Without this self would be among the candidates for its own test.
    q.notMe = true;
    q.solidOnly = solidOnly;
    q.test = TestMeetsSelf;
    // The option can be asked directly because the target is all, for which Collision_ChooseQuery
    // would pick the tree whenever there is one.
    const CInstance* hit = g_CollisionSpatialTree ? SearchAroundSelf(q) : Scan(q);
    return hit == nullptr;
}

// Turns the commands' flag round: with all set any instance blocks, otherwise solid ones alone.
bool Clear(CInstance* self, float x, float y, bool all) { return IsClear(self, x, y, !all); }

// Halves away from zero; NaN and out of range 0.
int32_t RoundAway(float v) { return Real_ToInt32(std::round(static_cast<double>(v))); }

// The conversion is done in float and widened afterwards, so the cosine of 90 degrees is a tiny
// number and not exactly zero.
double Radians(float degrees) { return static_cast<double>(degrees * kPi / 180.0f); }
float Cos(float degrees) { return static_cast<float>(std::cos(Radians(degrees))); }
float Sin(float degrees) { return static_cast<float>(std::sin(Radians(degrees))); }

// No positive distance means the default count. Otherwise one step per unit, rounded: 2.5 gives 3
// steps and 0.4 gives none.
int32_t Steps(float maxDistance) { return maxDistance <= 0.0f ? kDefaultSteps : RoundAway(maxDistance); }

// Every live instance of the room list whose shape covers the point, in list
// order, collected before anything is done to them.
void CollectAtPoint(List<CInstance>& out, float x, float y)
{
    if (!RunRoom) return;
    for (CInstance* i = RunRoom->instances.head; i; i = i->listNext)
        if (Instance_IsLive(i) && Collision_Point(i, x, y, true)) out.Add(i);
}

CInstance* Created(CInstance* instance)
{
    if (!instance) return nullptr;
    // The create event runs before the created flag is set, so the flag tells that the event has
    // finished.
    Perform_Event(instance, instance, EVENT_CREATE, 0);
    instance->created = true;
    return instance;
}

// The definition to make an instance of; null (the error reported) when
// the object does not exist.
CObject* ObjectForCreation(int32_t objectIndex)
{
    // Looked up before the callers check the room, so a bad index is reported even when no room is
    // running.
    if (CObject* def = Object_FindByIndex(objectIndex)) return def;
    Error_ReportRuntime(Run_FormatMessageInt("Creating instance for non-existing object: ", objectIndex),
                        false);
    return nullptr;
}

void Request(int32_t request)
{
    // A later request overwrites an earlier one that has not been acted on yet. The transition
    // kind is cleared with it, so one set for an earlier request does not carry over.
    RoomChangeRequest = request;
    g_TransitionKind = 0;
}

void FatalQuit(const char* message)
{
    Error_ReportRuntime(message, true);
    Request(ROOM_CHANGE_QUIT);
}

}  // namespace

const char* Run_FormatMessageInt(const char* text, int32_t n)
{
    // A null text counts as empty, and a result longer than 255 characters is cut.
    snprintf(g_message, sizeof g_message, "%s%d", text ? text : "", n);
    return g_message;
}

// ---- creating, destroying and changing ------------------------------------------------

CInstance* Command_InstanceCreate(float x, float y, int32_t objectIndex)
{
    CObject* def = ObjectForCreation(objectIndex);
    if (!def || !RunRoom) return nullptr;
    return Created(RunRoom->AddInstanceOf(x, y, objectIndex, def, nullptr, nullptr));
}

CInstance* Command_InstanceCreateDepth(float x, float y, int32_t depth, int32_t objectIndex)
{
    CObject* def = ObjectForCreation(objectIndex);
    if (!def || !RunRoom) return nullptr;
    // A named local because the room takes the depth by pointer, where null means that none was
    // given.
    const auto at = static_cast<float>(depth);
    return Created(RunRoom->AddInstanceOf(x, y, objectIndex, def, &at, nullptr));
}

CInstance* Command_InstanceCreateLayer(float x, float y, int32_t layerId, int32_t objectIndex)
{
    CObject* def = ObjectForCreation(objectIndex);
    if (!def || !RunRoom) return nullptr;
    CLayer* layer = Room_LayerFromId(RunRoom, layerId);
    if (!layer) {
        // An unknown layer id is just noted on the console and gives null, while an unknown layer
        // name below raises a script error.
        Console_Debug()->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return Created(RunRoom->AddInstanceOf(x, y, objectIndex, def, nullptr, layer));
}

CInstance* Command_InstanceCreateLayerName(float x, float y, const char* layerName,
                                           int32_t objectIndex)
{
    CObject* def = ObjectForCreation(objectIndex);
    if (!def || !RunRoom) return nullptr;
    CLayer* layer = Room_LayerFromName(RunRoom, layerName);
    if (!layer) {
        VM_ScriptError("instance_create_layer :: specified layer \"%s\" does not exist",
                       layerName ? layerName : "");
        return nullptr;
    }
    return Created(RunRoom->AddInstanceOf(x, y, objectIndex, def, nullptr, layer));
}

void Command_InstanceDestroy(CInstance* instance)
{
    if (instance) instance->Destroy();
}

void Command_PositionDestroy(float x, float y)
{
    List<CInstance> hits;
    CollectAtPoint(hits, x, y);
    // Walks the collected list, so instances that destroy events create at the point are left
    // alone.
    for (int32_t i = 0; i < hits.Count(); ++i) Command_InstanceDestroy(hits[i]);
}

void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!instance) return;
    if (!Object_Exists(objectIndex)) {
        Error_ReportRuntime(
            Run_FormatMessageInt("Asking to change into non-existing object: ", objectIndex), false);
        return;
    }
    // Changing into the same object does nothing at all; even with performEvents no event is run.
    if (instance->object_index == objectIndex) return;
    // Destroy and cleanup run while the instance still has its old object, and not again when they
    // have already been run for it. The create event follows after ChangeObject, for the new
    // object.
    if (performEvents && !instance->destroyEventsDone) {
        Perform_Event(instance, instance, EVENT_DESTROY, 0);
        Perform_Event(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(objectIndex);
    if (performEvents) Perform_Event(instance, instance, EVENT_CREATE, 0);
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents)
{
    List<CInstance> hits;
    CollectAtPoint(hits, x, y);
    for (int32_t i = 0; i < hits.Count(); ++i)
        Command_ChangeInstance(hits[i], objectIndex, performEvents);
}

void Command_DestroyTarget(CInstance* self, CInstance* other, int32_t target, bool performEvents)
{
    // Collected first: the events run below may create instances or change
    // the lists being walked. An instance met twice is no longer live the
    // second time it comes up below.
    List<CInstance> targets;
    CInstanceIterator it;
    it.Begin(target, self, other);
    bool collected = true;
    // A failed Add clears collected, which ends the loop before another instance is looked at.
    for (CInstance* i; collected && (i = it.Current()) != nullptr; it.Advance())
        if (Instance_IsLive(i)) collected = targets.Add(i) >= 0;
    // Those memory held are destroyed; the call is a runtime error.
    if (!collected) Error_ReportOutOfMemory();
    for (int32_t n = 0; n < targets.Count(); ++n) {
        CInstance* instance = targets[n];
        // The events of an earlier target may have destroyed this one since it was collected.
        if (!Instance_IsLive(instance)) continue;
        if (performEvents) {
            Command_InstanceDestroy(instance);
        } else {
            // Without events the destroy event is left out, but cleanup still runs before the
            // instance is marked.
            Perform_Event(instance, instance, EVENT_CLEANUP, 0);
            instance->MarkDestroyed();
        }
    }
}

// ---- finding and counting ----------------------------------------------------------------

int32_t Command_InstanceNumber(int32_t target)
{
    int32_t count = 0;
    if (target == TARGET_ALL) {
        if (!RunRoom) return 0;
        for (CInstance* i = RunRoom->instances.head; i; i = i->listNext)
            if (Instance_IsLive(i)) ++count;
        return count;
    }
    if (target >= INSTANCE_ID_FIRST) return Instance_IsLive(Instance_FindById(target)) ? 1 : 0;
    if (target < 0) return 0;
    CObject* object = Object_FindByIndex(target);
    if (object) {
        for (CObjectInstanceNode* n = object->instancesAll.first; n; n = n->next)
            if (Instance_IsLive(n->instance)) ++count;
    }
    // An instance that changed object has its new object_index at once but stays in the old
    // object's list for a while. Changed from 3 to an unrelated 8, it is missing from the list
    // walked above for target 8 and is added here.
    for (int32_t k = 0; k < PendingObjectChangeList.Count(); ++k) {
        CInstance* i = PendingObjectChangeList[k];
        if (i->object_index != target || !Instance_IsLive(i)) continue;
        // Still listed under the object or a descendant: counted above.
        const CObject* listed = i->listedObject;
        if (listed && (listed->index == target || listed->InheritsFrom(target))) continue;
        ++count;
    }
    return count;
}

namespace {

// The instance of an all or object target whose squared distance from (x,
// y) beats the best so far; the first one met keeps a tie.
CInstance* ByDistance(float x, float y, int32_t target, bool nearest)
{
    CInstance* best = nullptr;
    // Nearest starts above every finite distance, so that any instance is
    // found; furthest from -1.
    double bestDistance = nearest ? std::numeric_limits<double>::infinity() : -1.0;
    // Squares are compared, as the order is the same without the root: (3, 4) from the origin
    // gives 25. The start of -1 lets furthest accept an instance at distance 0. A NaN position
    // fails both comparisons and is never chosen.
    auto consider = [&](CInstance* i) {
        if (!Instance_IsLive(i)) return;
        const double dx = static_cast<double>(i->x) - x;
        const double dy = static_cast<double>(i->y) - y;
        const double d = dx * dx + dy * dy;
        if (nearest ? d < bestDistance : d > bestDistance) {
            bestDistance = d;
            best = i;
        }
    };
    if (target == TARGET_ALL) {
        if (!RunRoom) return nullptr;
        for (CInstance* i = RunRoom->instances.head; i; i = i->listNext) consider(i);
    } else if (target >= 0 && target < INSTANCE_ID_FIRST) {
        CObject* object = Object_FindByIndex(target);
        if (!object) return nullptr;
        for (CObjectInstanceNode* n = object->instancesAll.first; n; n = n->next) consider(n->instance);
    }
    // Null also for an instance id and for negative targets other than all, which match neither
    // branch.
    return best;
}

}  // namespace

CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return ByDistance(x, y, target, true); }

CInstance* Command_InstanceFurthest(float x, float y, int32_t target) { return ByDistance(x, y, target, false); }

// Always a scan with the precise test, and since no self is set, the caller's own instance can be
// the answer.
CInstance* Command_InstancePosition(float x, float y, int32_t target)
{
    Query q;
    q.target = target;
    q.x1 = x;
    q.y1 = y;
    q.test = TestPoint;
    return Scan(q);
}

bool Command_PositionMeeting(float x, float y, int32_t target)
{
    return Command_InstancePosition(x, y, target) != nullptr;
}

CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target)
{
    if (!self) return nullptr;
    // Placed before the search because SearchAroundSelf uses self's box, which has to be the one
    // at (x, y).
    TrialPosition trial(self, x, y);
    Query q;
    q.self = self;
    q.target = target;
    q.notMe = true;
    q.test = TestMeetsSelf;
    const int how = Collision_ChooseQuery(target, nullptr);
    if (how == COLLISION_QUERY_NONE) return nullptr;
    return how == COLLISION_QUERY_TREE ? SearchAroundSelf(q) : Scan(q);
}

bool Command_PlaceMeeting(CInstance* self, float x, float y, int32_t target)
{
    return Command_InstancePlace(self, x, y, target) != nullptr;
}

// Empty means that no instance at all is met; free, below, ignores those that are not solid.
bool Command_IsEmpty(CInstance* self, float x, float y) { return IsClear(self, x, y, false); }

bool Command_IsFree(CInstance* self, float x, float y) { return IsClear(self, x, y, true); }

namespace {

// Corners are stored as given, unsorted; PixelRect orders them for the tree.
Query ShapeQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                 bool precise, bool notMe, QueryTest test)
{
    Query q;
    q.self = self;
    q.target = target;
    q.precise = precise;
    q.notMe = notMe;
    q.x1 = x1;
    q.y1 = y1;
    q.x2 = x2;
    q.y2 = y2;
    q.test = test;
    return q;
}

}  // namespace

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise,
                                  bool notMe)
{
    // The point fills both corners, though TestPoint reads the first alone.
    Query q = ShapeQuery(self, x, y, x, y, target, precise, notMe, TestPoint);
    return Collide(q, TreeUse::None);
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2,
                                    int32_t target, bool precise, bool notMe)
{
    Query q = ShapeQuery(self, x1, y1, x2, y2, target, precise, notMe, TestEllipse);
    return Collide(q, TreeUse::None);
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2,
                                 int32_t target, bool precise, bool notMe)
{
    Query q = ShapeQuery(self, x1, y1, x2, y2, target, precise, notMe, TestLine);
    return Collide(q, TreeUse::Segment);
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2,
                                      int32_t target, bool precise, bool notMe)
{
    Query q = ShapeQuery(self, x1, y1, x2, y2, target, precise, notMe, TestRectangle);
    return Collide(q, TreeUse::Rectangle);
}

bool Command_PositionMeetingTarget(CInstance* self, CInstance* other, float x, float y,
                                   int32_t treeX, int32_t treeY, int32_t target)
{
    // Resolved first, because the choice of query and the target checks need an actual id or
    // object index rather than a reference to self or other.
    target = Instance_TargetId(target, self, other);
    const int how = Collision_ChooseQuery(target, nullptr);
    if (how == COLLISION_QUERY_NONE) return false;
    if (how == COLLISION_QUERY_SCAN) return Command_InstancePosition(x, y, target) != nullptr;
    Collision_UpdateDirty();
    // The tree way tests the whole-number point, the scan above the float one. Self is null, so no
    // instance is left out.
    Query q = ShapeQuery(nullptr, static_cast<float>(treeX), static_cast<float>(treeY), 0.0f, 0.0f,
                         target, true, false, TestPoint);
    // Both corners are the same pixel; bounds are inclusive, so this still matches boxes that
    // cover it.
    Collision_Tree()->Search({treeX, treeY, treeX, treeY}, TreeVisit, &q);
    return q.found != nullptr;
}

// ---- motion --------------------------------------------------------------------------------

void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!self) return;
    const int32_t steps = Steps(maxDistance);
    const float dx = Cos(direction);
    // Negated because y grows downwards: direction 90 moves up by one unit a step.
    const float dy = -Sin(direction);
    // Self already in contact where it stands is not moved at all.
    if (!Clear(self, self->x, self->y, all)) return;
    for (int32_t n = 0; n < steps; ++n) {
        const float nx = self->x + dx;
        const float ny = self->y + dy;
        // The next position is tested before it is taken, so self stops at the last clear one,
        // less than a full step from the obstacle.
        if (!Clear(self, nx, ny, all)) return;
        self->SetPosition(nx, ny);
    }
}

bool Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all)
{
    if (!self) return true;
    const int32_t steps = Steps(maxDistance);
    const float dx = Cos(direction);
    const float dy = -Sin(direction);
    // Tested before each step, so self does not move when it is already clear.
    for (int32_t n = 0; n < steps && !Clear(self, self->x, self->y, all); ++n)
        self->SetPosition(self->x + dx, self->y + dy);
    // The loop may have ended by running out of steps, so the final position is tested once more.
    return Clear(self, self->x, self->y, all);
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed)
{
    if (!self) return;
    // The offset goes in as the two speed components to give the heading. SetSpeed has to come
    // last, or the speed would be the distance: 5 for an offset of (3, 4).
    self->SetHspeed(x - self->x);
    self->SetVspeed(y - self->y);
    self->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap)
{
    if (!self) return;
    float x = self->x;
    float y = self->y;
    // A snap of zero or less leaves the axis alone and avoids dividing by zero. With a snap of 16,
    // 37 goes to 32 and 40, halfway, to 48.
    if (hsnap > 0.0f) x = hsnap * std::round(x / hsnap);
    if (vsnap > 0.0f) y = vsnap * std::round(y / vsnap);
    self->SetPosition(x, y);
}

void Command_Bounce(CInstance* self, bool precise, bool all)
{
    if (!self) return;
    bool stuck = false;
    // Already overlapping: the bounce is worked out from the previous position, and stuck
    // remembers that a contact did take place.
    if (!Clear(self, self->x, self->y, all)) {
        self->SetPosition(self->xprevious, self->yprevious);
        stuck = true;
    }
    const float x = self->x;
    const float y = self->y;
    if (precise) {
        const float s = self->speed;
        // The probes start from the nearest multiple of ten, so 47 becomes 50.
        const float h = std::round(self->direction / 10.0f) * 10.0f;
        auto clearAt = [&](float a) { return Clear(self, x + s * Cos(a), y - s * Sin(a), all); };
        // Stays true while nothing shows a contact: self was not stuck and the first probe on each
        // side is clear. In that case the direction is left as it is.
        bool immediate = !stuck;
        float e = h;
        // Turns down from the heading to the first direction in which a step of the current speed
        // is clear; the next loop does the same upwards.
        for (int n = 1; n <= kBounceTries; ++n) {
            e = h - 10.0f * static_cast<float>(n);
            if (clearAt(e)) break;
            immediate = false;
        }
        float l = h;
        for (int n = 1; n <= kBounceTries; ++n) {
            l = h + 10.0f * static_cast<float>(n);
            if (clearAt(l)) {
                if (n == 1 && immediate) return;
                break;
            }
            immediate = false;
        }
        // Mirrors the heading on the surface lying between the two clear directions. Under a
        // ceiling with h = 50, e = 0 and l = 180 the result is 310, down at the same slant. When
        // no probe is clear, e and l are h - 350 and h + 350, and the result is h + 180, straight
        // back.
        self->SetDirection(l + e + 180.0f - h);
        return;
    }
    const bool horizontal = Clear(self, x + self->hspeed, y, all);
    const bool vertical = Clear(self, x, y + self->vspeed, all);
    const bool diagonal = Clear(self, x + self->hspeed, y + self->vspeed, all);
    // An axis reverses when it is blocked alone, or when the other axis is clear but the combined
    // move is not. Against a side wall only the horizontal speed turns; at a corner hit by the
    // diagonal move alone, both do.
    const bool reverseH = !horizontal || (vertical && !diagonal);
    const bool reverseV = !vertical || (horizontal && !diagonal);
    if (reverseH) self->SetHspeed(-self->hspeed);
    if (reverseV) self->SetVspeed(-self->vspeed);
}

void Command_Wrap(CInstance* self, bool horizontal, bool vertical)
{
    if (!self || !RunRoom) return;
    SpriteCollisionInfo sprite;
    // Stay zero without a sprite, so wrapping then goes by the position alone.
    float w = 0.0f;
    float h = 0.0f;
    if (Collision_GetSprite(self->sprite_index, &sprite)) {
        w = static_cast<float>(sprite.width) * self->image_xscale;
        h = static_cast<float>(sprite.height) * self->image_yscale;
    }
    const float roomW = static_cast<float>(RunRoom->width);
    const float roomH = static_cast<float>(RunRoom->height);
    float x = self->x;
    float y = self->y;
    if (horizontal) {
        // The speed check keeps self from being sent straight back. In a room 640 wide with a
        // sprite of 32, x = -5 moving left becomes 667, which is past the right edge, but that
        // edge acts only on a move to the right.
        if (self->hspeed < 0.0f && x < 0.0f) x = roomW + x + w;
        else if (self->hspeed > 0.0f && x >= roomW) x = x - roomW - w;
    }
    if (vertical) {
        if (self->vspeed < 0.0f && y < 0.0f) y = roomH + y + h;
        else if (self->vspeed > 0.0f && y >= roomH) y = y - roomH - h;
    }
    self->SetPosition(x, y);
}

void Command_SetSprite(CInstance* instance, int32_t sprite)
{
    if (!instance) return;
    // A missing sprite is reported and the instance keeps the one it has.
    if (!SpriteExists(sprite)) {
        Error_ReportRuntime(Run_FormatMessageInt("Setting instance to non-existing sprite: ", sprite), false);
        return;
    }
    instance->SetSpriteIndex(sprite);
}

// ---- the screen ------------------------------------------------------------------------------

SnapshotReadFn Command_SetSnapshotRead(SnapshotReadFn fn)
{
    // The former reader is handed back so that the caller can restore it.
    const SnapshotReadFn previous = g_snapshotRead;
    g_snapshotRead = fn;
    return previous;
}

namespace {

// Names written by the snapshot land in the save area, as every file game
// code writes.
bool SaveAreaPath(const char* name, char* path, size_t pathSize)
{
    // Adapts the argument order: the resolver is given the name first, the save function takes it
    // last.
    return LoadSave_SaveFilename(path, pathSize, name);
}

}  // namespace

bool Command_Snapshot(const char* fileName)
{
    if (!fileName || !*fileName) {
        Error_ReportRuntime("Trying to save screen to empty image file name.", false);
        return false;
    }
    if (!g_snapshotRead) return false;
    int32_t width = 0;
    int32_t height = 0;
    PixelOrder order = PixelOrder::BGRA;
    uint8_t* pixels = g_snapshotRead(&width, &height, &order);
    if (!pixels) return false;
    // Set just for this write and put back afterwards, so other image saves keep their own path
    // rule.
    const SavePathResolver previous = Image_SetSavePathResolver(SaveAreaPath);
    // A bad size skips the write but not the steps below, which restore the resolver and free the
    // pixels.
    const bool ok = width > 0 && height > 0 && write_png_file(fileName, pixels, width, height, order);
    Image_SetSavePathResolver(previous);
    // The reader's buffer belongs to this function once returned.
    MEM_FREE(pixels);
    return ok;
}

// ---- rooms and the game --------------------------------------------------------------------------

bool Command_RoomGoto(int32_t room)
{
    // A missing room ends the game: the error is reported as fatal and quitting is requested in
    // place of the room. True means that the change was requested, not that it has happened.
    if (!RunnerVar_RoomExists(room)) {
        FatalQuit(Run_FormatMessageInt("Unexisting room number: ", room));
        return false;
    }
    Request(room);
    return true;
}

// A restart is a request for the current room, with the same existence check.
bool Command_RoomRestart() { return Command_RoomGoto(RunnerVar_RoomIndex()); }

bool Command_RoomGotoNext()
{
    const int32_t room = RunnerVar_RoomIndex();
    // Checked before the next room is asked for, as the last one has none.
    if (room == RunnerVar_RoomLast()) {
        FatalQuit("Moving to next room after the last room.");
        return false;
    }
    return Command_RoomGoto(RunnerVar_RoomNext(room));
}

bool Command_RoomGotoPrevious()
{
    const int32_t room = RunnerVar_RoomIndex();
    if (room == RunnerVar_RoomFirst()) {
        FatalQuit("Moving to previous room before the first room.");
        return false;
    }
    return Command_RoomGoto(RunnerVar_RoomPrevious(room));
}

// Ending and restarting the game travel as special room numbers through the same request, so
// either replaces a room change still waiting.
void Command_GameEnd() { Request(ROOM_CHANGE_END_GAME); }

void Command_GameRestart() { Request(ROOM_CHANGE_RESTART); }
