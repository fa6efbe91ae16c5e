// Object definitions: the templates instances are made from (sprite, mask,
// depth, flags, parent, physics settings and a table of events), the object
// table keyed by object index, the reader of the archive's "OBJT" chunk, and
// CInstanceIterator, the walk over the instances that a target names.
//
// Each definition keeps two lists of live instances: those bound to it, and
// those bound to it or to any of its descendants.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Memory/Memory_Templates.h"

class CCode;
class CInstance;
class CObject;
struct VarLayout;

// Event types: 14 rows, 0 to 13 (row 11 is not used).
constexpr int EVENT_TYPE_COUNT = 14;
constexpr int EVENT_CREATE = 0;
constexpr int EVENT_DESTROY = 1;
constexpr int EVENT_ALARM = 2;
constexpr int EVENT_STEP = 3;
constexpr int EVENT_COLLISION = 4;
constexpr int EVENT_KEYBOARD = 5;
constexpr int EVENT_MOUSE = 6;
constexpr int EVENT_OTHER = 7;
constexpr int EVENT_DRAW = 8;
constexpr int EVENT_KEYPRESS = 9;
constexpr int EVENT_KEYRELEASE = 10;
constexpr int EVENT_CLEANUP = 12;
constexpr int EVENT_GESTURE = 13;

// Sub-events per type that a definition's inherited event set covers.
constexpr int OBJECT_INHERITED_SUBEVENTS = 256;

// Definition flags.
constexpr uint32_t OBJECT_FLAG_SOLID = 1u << 0;
constexpr uint32_t OBJECT_FLAG_VISIBLE = 1u << 1;
constexpr uint32_t OBJECT_FLAG_PERSISTENT = 1u << 2;
constexpr uint32_t OBJECT_FLAG_COLLISION_EVENTS = 1u << 3;  // set by the collision pair lists
constexpr uint32_t OBJECT_FLAG_COLLISIONS = 1u << 4;        // instances go into the spatial tree
constexpr uint32_t OBJECT_FLAGS_NEW = OBJECT_FLAG_VISIBLE | OBJECT_FLAG_COLLISIONS;  // 18

// Object indexes run from 0 to 99999; targets above are instance ids.
constexpr int32_t OBJECT_INDEX_LIMIT = 100000;
constexpr int OBJECT_TABLE_BUCKETS = 512;

// Archive header versions that change the object record.
constexpr int OBJT_VERSION_PHYSICS = 6;     // physics settings follow the mask
constexpr int OBJT_VERSION_FRICTION = 9;    // friction, awake and kinematic stored

// One event handler. An event counts as present only once its name is set
// (the empty text after loading). It owns its code unit.
class CEvent {
public:
    CEvent() = default;
    virtual ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Reads an action list at archiveOffset: a count, then one offset per
    // action of 14 words; the word at byte 32 of the first action is the code
    // index. The list and the first action must lie in [limitStart,
    // limitEnd) of the archive; false (nothing changed) when they do not.
    // When code units can be made (compiled code or a bytecode chunk) the
    // event gets its name and the unit of that index; otherwise it stays
    // absent.
    bool LoadFromChunk(const uint8_t* archive, size_t limitStart, size_t limitEnd,
                       uint32_t archiveOffset);
    // The same check of an action list alone; the first action's code index
    // in *codeIndex (may be null; -1 for a list without actions).
    static bool ReadActionList(const uint8_t* archive, size_t limitStart, size_t limitEnd,
                               uint32_t archiveOffset, int32_t* codeIndex);
    bool Compile() { return true; }
    // Runs the code unit on self with other (its failure is reported, not
    // fatal); false when the run raised an error. The action library's
    // relative flag is clear during the run. Defined with event dispatch.
    bool Execute(CInstance* self, CInstance* other);
    // object_event_clear: does nothing.
    void Clear() {}

    CCode* code = nullptr;
    const char* name = nullptr;
    // Code index of the first action, -1 when the list has none.
    int32_t codeIndex = -1;
};

// One row of the event table: the events of one type, indexed by sub-event;
// missing entries are null.
struct CEventRow {
    int32_t count = 0;
    CEvent** events = nullptr;
};

struct CObjectInstanceList;

// Node of a definition's instance list. The nodes belong to the instance
// (one block per instance: its own-list node, then one per all-instances
// list it is on), so leaving every list costs one unlink per list.
struct CObjectInstanceNode {
    CObjectInstanceNode* next;
    CObjectInstanceNode* prev;
    CInstance* instance;
    CObjectInstanceList* owner;  // the list holding the node, null when in none
};

// A definition's list of instances, appended at the end.
struct CObjectInstanceList {
    CObjectInstanceNode* first = nullptr;
    CObjectInstanceNode* last = nullptr;
    int32_t count = 0;

    // Links the node (of instance) at the end.
    void Link(CObjectInstanceNode* node, CInstance* instance);
    // Unlinks a node of this list; nothing for a node of another list.
    void Unlink(CObjectInstanceNode* node);
    // Empties the list. The nodes stay with their instances, marked as in
    // no list.
    void Clear();
};

struct CPhysicsPoint {
    float x;
    float y;
};

// An object definition. Not virtual; lives in a memory-manager block.
class CObject {
public:
    CObject();
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Back to the new state: flags 18, sprite -1, depth 0, parent index -1,
    // mask -1, no name, no physics points, no events, both instance lists
    // empty (their nodes freed).
    void Clear();
    // Clear, then release the lists.
    void Free();
    // Reads one "OBJT" record at entryOffset of the archive (the whole
    // record must lie in [chunkStart, chunkEnd)) for the given header
    // version. The name is set by the caller. False, with a message in
    // *error, for a record that does not fit or holds impossible values.
    bool LoadFromChunk(const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                       uint32_t entryOffset, int version, const char** error);
    // Whether LoadFromChunk would take the record: the same walk over every
    // part of it (the fixed fields, the shape points, each event list, entry
    // and action list), keeping nothing.
    static bool CheckRecord(const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                            uint32_t entryOffset, int version, const char** error);

    // Replaces the name with a copy; null or empty leaves no name.
    void SetName(const char* text);
    // Takes ownership of a memory-manager block (null or empty: no name).
    void SetNameOwned(char* block);

    // This definition's own event, or null. A type outside 0 to 13 or a
    // negative sub-event reports "Invalid event argument" and finds nothing.
    CEvent* GetEvent(int type, int subEvent);
    // The event on this definition or the nearest ancestor; for a collision
    // event also one declared against an ancestor of the other object.
    CEvent* FindEvent(int type, int subEvent, int32_t* foundIndex = nullptr);
    // This definition or an ancestor has its own event (type, sub-event).
    // Sub-events below OBJECT_INHERITED_SUBEVENTS are answered from a set
    // gathered once per state of the parent links and events (see
    // Object_ParentLinksChanged), so the per-instance tests of each frame
    // walk no chain; higher ones walk it.
    bool HasEvent(int type, int subEvent);
    // The index is the parent, grandparent and so on (not this definition).
    // The ancestors are gathered once per state of the parent links (see
    // Object_ParentLinksChanged) and then found in logarithmic time, so
    // asking for every instance of a deep chain costs no walk each time.
    bool InheritsFrom(int32_t index) const;

    // Appends to the own list, then to the all-instances list of this
    // definition and of each ancestor, through nodes the instance keeps.
    // Instances join through CInstance::JoinObjectLists, which first takes
    // them out of any lists they are on.
    void AddInstance(CInstance* instance);
    // Takes the instance out of the lists it joined through this
    // definition: the own list and the all-instances lists it was appended
    // to, whatever the parent links are now.
    void RemoveInstance(CInstance* instance);
    // Prepares every present event.
    bool Prepare();

    bool IsSolid() const { return (flags & OBJECT_FLAG_SOLID) != 0; }
    bool IsVisible() const { return (flags & OBJECT_FLAG_VISIBLE) != 0; }
    bool IsPersistent() const { return (flags & OBJECT_FLAG_PERSISTENT) != 0; }

    uint32_t flags = OBJECT_FLAGS_NEW;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;  // any negative value: none
    int32_t maskIndex = -1;
    char* name = nullptr;
    int32_t index = 0;

    // Physics settings.
    bool usesPhysics = false;
    bool physicsSensor = false;
    int32_t physicsShape = 0;
    int32_t physicsGroup = 0;
    float physicsDensity = 0.0f;
    float physicsRestitution = 0.0f;
    float physicsLinearDamping = 0.0f;
    float physicsAngularDamping = 0.0f;
    float physicsFriction = 0.0f;
    bool physicsAwake = false;
    bool physicsKinematic = false;
    int32_t physicsPointCount = 0;
    CPhysicsPoint* physicsPoints = nullptr;

    CObject* parent = nullptr;
    CEventRow events[EVENT_TYPE_COUNT];
    CObjectInstanceList instances;     // bound to this definition
    CObjectInstanceList instancesAll;  // bound to this definition or a descendant

    // The record's sprite word had bit 31 set with bits 28 to 30 clear; the
    // bit was cleared from the sprite index. The debug banner shows it as "*".
    bool spriteHighBit = false;
    // Scratch of Object_LinkParents' loop check: the walk that last met it.
    uint32_t linkWalk = 0;
    // The cell layout of its instances' variables (Object_Base.h), made by
    // the first instance that stores one; each slot map laid out by it holds
    // a reference.
    VarLayout* cellLayout = nullptr;

private:
    // The ancestors' indexes in ascending order (memory-manager block), for
    // the link state g_ObjectLinkEpoch had and the parent pointer set then.
    mutable int32_t* m_ancestors = nullptr;
    mutable int32_t m_ancestorCount = 0;
    mutable uint32_t m_ancestorEpoch = 0;
    mutable const CObject* m_ancestorParent = nullptr;
    void GatherAncestors() const;

    // The inherited event set HasEvent reads: one bit per sub-event of each
    // type, for the link state g_ObjectLinkEpoch had and the parent set then.
    mutable uint64_t m_inherited[EVENT_TYPE_COUNT][OBJECT_INHERITED_SUBEVENTS / 64] = {};
    mutable uint32_t m_inheritedEpoch = 0;
    mutable const CObject* m_inheritedParent = nullptr;
    bool InheritedCurrent() const;
    void OwnEventBits(uint64_t into[EVENT_TYPE_COUNT][OBJECT_INHERITED_SUBEVENTS / 64]) const;
    void GatherInheritedEvents() const;
    friend bool Object_AnyHasEvent(int type, int subEvent);

    // Makes row type at least subEvent + 1 entries long.
    void GrowRow(int type, int32_t subEvent);
    static bool ReadRecord(CObject* into, const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                           uint32_t entryOffset, int version, const char** error);
    void ReadFixedFields(const uint8_t* archive, size_t chunkStart, size_t chunkEnd, size_t at, int version);
};

// ---- the object table --------------------------------------------------------

// Hash of object index to definition, 512 buckets by index & 511; null
// before Object_Init and after Object_FreeAll.
extern Hash<CObject>* g_ObjectTable;
// The next index Object_Add gives.
extern int32_t g_ObjectCount;

// Set by the archive header reader when the major version is 2 or more
// (layer mode). With it an object change keeps the instance's depth.
extern bool g_Version2;

// Makes the empty table (freeing any previous one); count 0.
void Object_Init();
// Reads the "OBJT" chunk whose body (length bytes) lies inside the archive
// (archiveSize bytes; every offset counts from its start) for the header
// version byte. Sets the object count to the chunk's count and makes one
// definition per non-zero entry, then links parents. A record that does not
// fit the chunk is refused (its index stays free) with a message on the
// release console; the result is then false. A parent cycle also gives false.
bool Object_Load(const uint8_t* body, size_t length, const uint8_t* archive, size_t archiveSize,
                 int version);
// The message of the last refused record or parent cycle ("" when none).
const char* Object_LoadError();
// Sets parent from the parent index (0 to 99999, when that definition
// exists) for every definition. A parent chain that loops back is cut where
// it closes (that definition gets no parent) and reported; false then.
bool Object_LinkParents();
// Forgets every definition's gathered ancestors and inherited event sets.
// Called by whatever changes parent links other than Object_LinkParents and
// Object_Delete (which call it themselves); a definition's events changing
// (its load and Clear) calls it too.
void Object_ParentLinksChanged();
// Some definition (by itself or through a parent) has the event: what the
// inherited sets hold, merged once per state of the links and events.
bool Object_AnyHasEvent(int type, int subEvent);
// Walks up a parent chain made to find an event since start-up: the
// gathering of inherited event sets and the tests they cannot answer.
// Frames whose links and events stay as they were add none.
uint64_t Object_EventChainWalks();
// Writes the progress lines and prepares every definition's events, then
// links parents again.
bool Object_Prepare();

// The definitions by index, kept beside the table by every change made to
// it (null where the table has none), so that finding one costs a single
// read: event dispatch finds the definition of every event it runs.
extern CObject** g_ObjectsByIndex;
extern int32_t g_ObjectsByIndexCount;  // slots; an index outside them finds nothing

inline CObject* Object_FindByIndex(int32_t index)
{
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_ObjectsByIndexCount)
               ? g_ObjectsByIndex[index]
               : nullptr;
}
inline bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }
// The name, "<undefined>" when missing or nameless.
const char* Object_GetName(int32_t index);
// Index of the first definition in table order with exactly that name, -1.
int32_t Object_FindByName(const char* name);
// A new empty definition at the object count, named "__newobject<index>".
int32_t Object_Add();
// Removes and frees the definition; the object count stays. Refused (false,
// nothing changed) while any instance is bound to it, waits to leave its
// lists, or is listed under it, as those would point at freed memory.
// Definitions whose parent it was keep their parent index but lose the link.
bool Object_Delete(int32_t index);
// Empties both instance lists of every definition.
void Object_ClearInstanceLists();
// Frees every definition and the table; count 0.
void Object_FreeAll();

// Finds the event from an object index as CObject::FindEvent does; the
// index of the definition that holds it goes to *foundIndex.
CEvent* Event_Find(int32_t objectIndex, int type, int subEvent, int32_t* foundIndex);

// ---- iteration over a target's instances ---------------------------------------

// Target values.
constexpr int32_t TARGET_SELF = -1;
constexpr int32_t TARGET_OTHER = -2;
constexpr int32_t TARGET_ALL = -3;
constexpr int32_t TARGET_NOONE = -4;
constexpr int32_t TARGET_GLOBAL = -5;
constexpr int32_t TARGET_BUILTIN = -6;
constexpr int32_t TARGET_LOCAL = -7;
constexpr int32_t INSTANCE_ID_FIRST = 100000;

// Walks the instances of a target: self, other, all (the run room's active
// list), an instance id, or an object index (its and its descendants'
// instances in list order, then the pending object changes to exactly that
// object, then the pending activations, then, when asked, the deactivated
// instances of it and its descendants), each instance once. Callers test the
// destroyed and deactivated flags themselves.
class CInstanceIterator {
public:
    enum State : int32_t {
        STATE_END = 0,
        STATE_SINGLE,
        STATE_ROOM,
        STATE_OBJECT,
        STATE_PENDING_CHANGES,
        STATE_PENDING_ACTIVATIONS,
        STATE_DEACTIVATED,
    };

    void Begin(int32_t target, CInstance* self, CInstance* other, bool includeDeactivated = false);
    // The current instance, null at the end.
    CInstance* Current();
    void Advance();

    CObjectInstanceNode* node = nullptr;
    CInstance* roomInstance = nullptr;
    CInstance* deactivatedInstance = nullptr;
    CInstance* single = nullptr;
    CObject* definition = nullptr;
    int32_t pendingPosition = 0;
    int32_t target = 0;
    int32_t state = STATE_END;
    bool includeDeactivated = false;

private:
    void EnterPendingChanges();
    void AfterPendingActivations();
};
