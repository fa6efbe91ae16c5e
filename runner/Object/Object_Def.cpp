/*
 * Builds the table of object definitions from an archive chunk and answers lookups of events,
 * ancestors and instances on it. Object_Load checks the chunk's bounds, reads one record per index
 * into the hash table and its index array, and then Object_LinkParents turns parent numbers into
 * pointers and cuts loops. Event and ancestry queries keep per-definition caches that are valid
 * for one value of a shared link epoch, so a change to events or parent links has to raise that
 * epoch. Instances are linked into the lists of their definition and its ancestors, which
 * CInstanceIterator walks before the pending and deactivated instances.
 */
#include "Object/Object_Def.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"

// Owns the definitions: entries are removed with HASH_RELEASE_DELETE, so the array below only
// borrows its pointers.
Hash<CObject>* g_ObjectTable = nullptr;
// Slot i mirrors what the table finds for key i. NoteSlot must run after each insert or delete of
// a key, or the slot keeps a stale pointer.
CObject** g_ObjectsByIndex = nullptr;
int32_t g_ObjectsByIndexCount = 0;
// One past the highest index handed out, not the number of live definitions: empty or refused
// entries count, and Object_Delete does not lower it.
int32_t g_ObjectCount = 0;
bool g_Version2 = false;

namespace {

// Holds only the latest message, cut to 255 characters; when a load refuses several objects, the
// last report is the one that stays.
char g_loadError[256] = "";

// Bounded little-endian reads of the archive: every read must lie wholly in
// [start, end).
struct ArchiveSpan {
    const uint8_t* base;
    size_t start;
    size_t end;

    bool Fits(size_t offset, size_t bytes) const
    {
        // The test offset <= end must come before the subtraction, since both are unsigned and end
        // - offset would wrap to a huge size for an offset past the end.
        return offset >= start && offset <= end && end - offset >= bytes;
    }
    // Assembles the word byte by byte, so neither the alignment of the offset nor the byte order
    // of the machine matters. On failure *out keeps its old value, which is why callers preset
    // their variables.
    bool Word(size_t offset, uint32_t* out) const
    {
        if (!Fits(offset, 4)) return false;
        const uint8_t* p = base + offset;
        *out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
        return true;
    }
    bool Int(size_t offset, int32_t* out) const
    {
        uint32_t word;
        if (!Word(offset, &word)) return false;
        *out = static_cast<int32_t>(word);
        return true;
    }
    bool Float(size_t offset, float* out) const
    {
        uint32_t word;
        if (!Word(offset, &word)) return false;
        // Copies the bit pattern; a pointer cast would break the aliasing rules.
        memcpy(out, &word, sizeof *out);
        return true;
    }
    // A list {count, count words} at offset, wholly inside the span.
    bool List(size_t offset, uint32_t* count) const
    {
        // Once Word has succeeded, at least 4 bytes follow offset, so the subtraction cannot wrap.
        // Dividing the rest by 4 avoids overflow in count * 4: with 15 bytes left from offset, 11
        // follow the count, room for 2 words, and a count of 3 is refused.
        return Word(offset, count) && (end - offset - 4) / 4 >= *count;
    }
};

void ReportLoad(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ReportLoad(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsnprintf(g_loadError, sizeof g_loadError, format, args);
    va_end(args);
    Console_Release()->Output("Error on load\n%s\n", g_loadError);
}

// The definition's own present event (name set), or null; no reporting.
CEvent* OwnEvent(const CObject* object, int type, int subEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subEvent < 0) return nullptr;
    const CEventRow& row = object->events[type];
    if (subEvent >= row.count) return nullptr;
    CEvent* event = row.events[subEvent];
    return event && event->name ? event : nullptr;
}

// Cuts a parent chain from start that loops back: the definition whose
// parent link closes the loop (the one whose parent is the first definition
// of the loop met from start) loses it. Definitions walked are marked with
// walk; a walk stops at a definition an earlier walk has marked, since
// everything past it was looked at then. Each definition is walked once per
// Object_LinkParents, so the check is linear in the definitions.
bool CutLoopFrom(CObject* start, uint32_t walk)
{
    CObject* previous = nullptr;
    for (CObject* o = start; o; previous = o, o = o->parent) {
        // Meeting this walk's own mark means a loop. For A -> B -> C -> B started at A, the walk
        // marks A, B and C, meets B again with previous at C, and clears C's parent. previous
        // cannot be null here, because the caller passes a fresh walk number that no definition
        // carries yet.
        if (o->linkWalk == walk) {
            ReportLoad("Object %s (%d): parent %d leads back to it; parent not linked",
                       previous->name ? previous->name : "<undefined>", previous->index,
                       previous->parentIndex);
            // Only the pointer is cleared. parentIndex keeps the number from the record, so a
            // later Object_LinkParents sets the link again and has to cut it again.
            previous->parent = nullptr;
            return true;
        }
        if (o->linkWalk != 0) return false;
        o->linkWalk = walk;
    }
    return false;
}

}  // namespace

// ---- CEvent ----------------------------------------------------------------------

void* CEvent::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CEvent::operator delete(void* block) { MemoryManager::Free(block); }

// The event owns its code unit but not its name, which LoadFromChunk points at a literal.
CEvent::~CEvent()
{
    delete code;
    code = nullptr;
}

// Reads the list of action offsets at archiveOffset and takes the code index from the first action
// only; later actions are neither read nor checked. An empty list is valid and gives -1. The
// result is written only on success, and codeIndex may be null when the caller just wants the
// check.
bool CEvent::ReadActionList(const uint8_t* archive, size_t limitStart, size_t limitEnd,
                            uint32_t archiveOffset, int32_t* codeIndex)
{
    const ArchiveSpan span{archive, limitStart, limitEnd};
    uint32_t actions = 0;
    if (!span.List(archiveOffset, &actions)) return false;
    int32_t index = -1;
    if (actions > 0) {
        uint32_t action = 0;
        // The whole first action, 14 words or 56 bytes, must lie in the span, although only the
        // word at byte 32 is used.
        if (!span.Word(archiveOffset + 4, &action) || !span.Fits(action, 14 * 4) ||
            !span.Int(action + 32, &index))
            return false;
    }
    if (codeIndex) *codeIndex = index;
    return true;
}

bool CEvent::LoadFromChunk(const uint8_t* archive, size_t limitStart, size_t limitEnd,
                           uint32_t archiveOffset)
{
    int32_t index = -1;
    if (!ReadActionList(archive, limitStart, limitEnd, archiveOffset, &index)) return false;
    // Stored even when no code is available, so the event still knows its index in that case.
    codeIndex = index;
    if (!Code_IsAvailable()) return true;
    // A non-null name is what marks the event as present for OwnEvent. Without available code the
    // method returned before this line, so a newly made event does not get its name here.
    name = "";
    // An event listed twice keeps the unit of its last entry.
    delete code;
    code = index >= 0 ? new CCode(index, 0) : nullptr;
    return true;
}

// ---- instance lists ----------------------------------------------------------------

void CObjectInstanceList::Link(CObjectInstanceNode* node, CInstance* instance)
{
    node->instance = instance;
    node->owner = this;
    node->next = nullptr;
    node->prev = last;
    if (last) last->next = node;
    else first = node;
    last = node;
    ++count;
}

void CObjectInstanceList::Unlink(CObjectInstanceNode* node)
{
    // The owner test makes unlinking harmless for a node that is in another list, was already
    // unlinked or was detached by Clear; without it count and the end pointers would go wrong.
    if (node->owner != this) return;
    if (node->prev) node->prev->next = node->next;
    else first = node->next;
    if (node->next) node->next->prev = node->prev;
    else last = node->prev;
    node->next = node->prev = nullptr;
    node->owner = nullptr;
    --count;
}

// Detaches the nodes without freeing them, since their memory belongs to the instances. The next
// pointer is saved first because the loop wipes it.
void CObjectInstanceList::Clear()
{
    for (CObjectInstanceNode* node = first; node;) {
        CObjectInstanceNode* next = node->next;
        node->next = node->prev = nullptr;
        node->owner = nullptr;
        node = next;
    }
    first = last = nullptr;
    count = 0;
}

// ---- CObject -----------------------------------------------------------------------

void* CObject::operator new(size_t size)
{
    return MemoryManager::Alloc(size, __FILE__, __LINE__, true);
}
void CObject::operator delete(void* block) { MemoryManager::Free(block); }

CObject::CObject() { Clear(); }

CObject::~CObject() { Free(); }

// Releases what the definition owns and returns it to the defaults of a new one. Pointers are
// freed before they are reset, so they must hold null or an owned block on entry, in the
// constructor too. index is left alone: Object_Load sets it before LoadFromChunk calls this.
void CObject::Clear()
{
    VarLayout::Release(cellLayout);
    cellLayout = nullptr;
    flags = OBJECT_FLAGS_NEW;
    spriteIndex = -1;
    spriteHighBit = false;
    depth = 0;
    parentIndex = -1;
    parent = nullptr;
    MEM_FREE(m_ancestors);
    m_ancestors = nullptr;
    m_ancestorCount = 0;
    // 0 is never a current epoch, so the next InheritsFrom on a definition with a parent gathers
    // the list afresh.
    m_ancestorEpoch = 0;
    m_ancestorParent = nullptr;
    maskIndex = -1;
    SetName(nullptr);
    usesPhysics = physicsSensor = physicsAwake = physicsKinematic = false;
    physicsShape = physicsGroup = 0;
    physicsDensity = physicsRestitution = physicsLinearDamping = physicsAngularDamping = 0.0f;
    physicsFriction = 0.0f;
    MEM_FREE(physicsPoints);
    physicsPoints = nullptr;
    physicsPointCount = 0;
    Object_ParentLinksChanged();  // the inherited event sets
    for (CEventRow& row : events) {
        for (int32_t s = 0; s < row.count; ++s) delete row.events[s];
        MEM_FREE(row.events);
        row.events = nullptr;
        row.count = 0;
    }
    instances.Clear();
    instancesAll.Clear();
}

void CObject::Free()
{
    Clear();
    instances = CObjectInstanceList{};
    instancesAll = CObjectInstanceList{};
}

// Copies the text, so the caller keeps its own; null and empty text both leave the definition
// without a name.
void CObject::SetName(const char* text)
{
    SetNameOwned(text && *text ? Mem_CopyText(text) : nullptr);
}

// Takes ownership of block. Passing the current name back is a no-op, as freeing it would leave
// name dangling. An empty block is freed and stored as null, so a name is either null or has at
// least one character.
void CObject::SetNameOwned(char* block)
{
    if (block == name) return;
    MEM_FREE(name);
    name = nullptr;
    if (block && !*block) {
        MEM_FREE(block);
        return;
    }
    name = block;
}

// Makes slot subEvent exist while keeping the events already in the row. With count 2 and subEvent
// 5 the row grows to 6 slots, and slots 2 to 5 are zeroed, because null means no event. The caller
// must have checked that type is in range and subEvent is not negative.
void CObject::GrowRow(int type, int32_t subEvent)
{
    CEventRow& row = events[type];
    if (subEvent < row.count) return;
    const int32_t grown = subEvent + 1;
    row.events = static_cast<CEvent**>(
        MEM_REALLOC(row.events, sizeof(CEvent*) * static_cast<size_t>(grown)));
    memset(static_cast<void*>(row.events + row.count), 0,
           sizeof(CEvent*) * static_cast<size_t>(grown - row.count));
    row.count = grown;
}

// On failure the object may be partly filled, as fields and events are stored while the record is
// read. Object_Load deletes such an object.
bool CObject::LoadFromChunk(const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                            uint32_t entryOffset, int version, const char** error)
{
    Clear();
    return ReadRecord(this, archive, chunkStart, chunkEnd, entryOffset, version, error);
}

bool CObject::CheckRecord(const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                          uint32_t entryOffset, int version, const char** error)
{
    return ReadRecord(nullptr, archive, chunkStart, chunkEnd, entryOffset, version, error);
}

// One walk over a record for both uses: with an object it fills it; without
// one it checks every part of the record and keeps nothing, which is what
// the archive's validator runs, so the reader never meets a record it would
// refuse.
bool CObject::ReadRecord(CObject* into, const uint8_t* archive, size_t chunkStart, size_t chunkEnd,
                         uint32_t entryOffset, int version, const char** error)
{
    static const char* kOutside = "record runs past the end of the chunk";
    const ArchiveSpan span{archive, chunkStart, chunkEnd};
    const size_t at = entryOffset;
    // The fixed part grows with the version: 32 bytes, 68 with the physics fields and point count,
    // 80 with the three words that follow. Checking it once here lets the reads inside it ignore
    // their results.
    const size_t fixedBytes = version >= OBJT_VERSION_FRICTION ? 80
                              : version >= OBJT_VERSION_PHYSICS ? 68
                                                                : 32;
    if (!span.Fits(at, fixedBytes)) {
        *error = kOutside;
        return false;
    }
    if (into) into->ReadFixedFields(archive, chunkStart, chunkEnd, at, version);

    size_t eventList = at + 32;
    if (version >= OBJT_VERSION_PHYSICS) {
        uint32_t points = 0;
        span.Word(at + 64, &points);
        const size_t pointsAt = version >= OBJT_VERSION_FRICTION ? at + 80 : at + 68;
        // pointsAt is at most chunkEnd after the check above, so the subtraction cannot wrap. Each
        // point takes 8 bytes: 20 bytes left hold 2 points, and a count of 3 is refused. The first
        // test keeps the count within int32_t for physicsPointCount.
        if (points > 0x7fffffffu || (chunkEnd - pointsAt) / 8 < points) {
            *error = "shape point count runs past the end of the chunk";
            return false;
        }
        if (into && points > 0) {
            into->physicsPoints = static_cast<CPhysicsPoint*>(MEM_ALLOC(sizeof(CPhysicsPoint) * points));
            for (uint32_t i = 0; i < points; ++i) {
                span.Float(pointsAt + 8 * i, &into->physicsPoints[i].x);
                span.Float(pointsAt + 8 * i + 4, &into->physicsPoints[i].y);
            }
            into->physicsPointCount = static_cast<int32_t>(points);
        }
        // The event list starts right after the points, so its position depends on the version and
        // the point count.
        eventList = pointsAt + 8 * static_cast<size_t>(points);
    }

    uint32_t typeCount = 0;
    if (!span.List(eventList, &typeCount)) {
        *error = "event list runs past the end of the chunk";
        return false;
    }
    // Event types beyond those known here are ignored, not refused, and their lists are not
    // checked either.
    if (typeCount > EVENT_TYPE_COUNT) typeCount = EVENT_TYPE_COUNT;
    for (uint32_t type = 0; type < typeCount; ++type) {
        uint32_t listAt = 0;
        span.Word(eventList + 4 + 4 * type, &listAt);
        // A zero offset stands for an empty entry and is skipped, both here and for the entries of
        // a type.
        if (listAt == 0) continue;
        uint32_t entries = 0;
        if (!span.List(listAt, &entries)) {
            *error = "event type list runs past the end of the chunk";
            return false;
        }
        for (uint32_t k = 0; k < entries; ++k) {
            uint32_t entryAt = 0;
            span.Word(listAt + 4 + 4 * k, &entryAt);
            if (entryAt == 0) continue;
            int32_t subEvent = 0;
            if (!span.Int(entryAt, &subEvent)) {
                *error = "event entry runs past the end of the chunk";
                return false;
            }
            // The upper limit also bounds memory, since GrowRow allocates a slot for each number
            // up to subEvent.
            if (subEvent < 0 || subEvent >= OBJECT_INDEX_LIMIT) {
                *error = "event entry has an impossible sub-event number";
                return false;
            }
            bool read = false;
            if (into) {
                into->GrowRow(static_cast<int>(type), subEvent);
                // Taken after GrowRow, which may move the row. A sub-event listed twice meets the
                // existing event here and reloads it instead of leaking it.
                CEvent*& event = into->events[type].events[subEvent];
                if (!event) event = new CEvent();
                read = event->LoadFromChunk(archive, chunkStart, chunkEnd, entryAt + 4);
                Object_ParentLinksChanged();  // the inherited event sets
            } else {
                read = CEvent::ReadActionList(archive, chunkStart, chunkEnd, entryAt + 4, nullptr);
            }
            if (!read) {
                *error = "action list runs past the end of the chunk";
                return false;
            }
        }
    }
    return true;
}

// Reads without checking results, so the caller must have verified that the fixed part for this
// version lies in the chunk. The word at offset 0 is the name offset, which Object_Load reads, and
// the point count at 64 is left to ReadRecord.
void CObject::ReadFixedFields(const uint8_t* archive, size_t chunkStart, size_t chunkEnd, size_t at, int version)
{
    const ArchiveSpan span{archive, chunkStart, chunkEnd};
    uint32_t word = 0;
    int32_t value = 0;
    span.Word(at + 4, &word);
    // Bit 31 alone (bits 28 to 30 clear) is a marker, not part of the index.
    if ((word & 0x80000000u) && !(word & 0x70000000u)) {
        spriteHighBit = true;
        word &= 0x7fffffffu;
    }
    spriteIndex = static_cast<int32_t>(word);
    uint32_t flagWord = 0;
    span.Int(at + 8, &value);
    if (value) flagWord |= OBJECT_FLAG_VISIBLE;
    span.Int(at + 12, &value);
    if (value) flagWord |= OBJECT_FLAG_SOLID;
    span.Int(at + 16, &depth);
    span.Int(at + 20, &value);
    if (value) flagWord |= OBJECT_FLAG_PERSISTENT;
    // Replaces the flags from Clear entirely. The collision flag has no field in the record and is
    // always set.
    flags = flagWord | OBJECT_FLAG_COLLISIONS;
    span.Int(at + 24, &parentIndex);
    span.Int(at + 28, &maskIndex);
    // Older records carry no physics, so these fields keep the values Clear gave them.
    if (version < OBJT_VERSION_PHYSICS) return;
    span.Int(at + 32, &value);
    usesPhysics = value != 0;
    span.Int(at + 36, &value);
    physicsSensor = value != 0;
    span.Int(at + 40, &physicsShape);
    span.Float(at + 44, &physicsDensity);
    span.Float(at + 48, &physicsRestitution);
    span.Int(at + 52, &physicsGroup);
    span.Float(at + 56, &physicsLinearDamping);
    span.Float(at + 60, &physicsAngularDamping);
    if (version >= OBJT_VERSION_FRICTION) {
        span.Float(at + 68, &physicsFriction);
        span.Int(at + 72, &value);
        physicsAwake = value != 0;
        span.Int(at + 76, &value);
        physicsKinematic = value != 0;
    } else {
        // Records with physics but without the last three words get these values, which differ
        // from Clear's zero friction and false awake state.
        physicsFriction = 0.2f;
        physicsAwake = true;
        physicsKinematic = false;
    }
}

// Looks only at this definition's own row, not at parents. An argument out of range raises a
// script error, but a sub-event past the end of the row just gives null.
CEvent* CObject::GetEvent(int type, int subEvent)
{
    if (type < 0 || type >= EVENT_TYPE_COUNT || subEvent < 0) {
        VM_ScriptError("Invalid event argument");
        return nullptr;
    }
    const CEventRow& row = events[type];
    return subEvent < row.count ? row.events[subEvent] : nullptr;
}

// Searches this definition and then its parents, so the nearest declaration wins. foundIndex
// receives the index of the declaring definition and is left untouched when nothing is found.
CEvent* CObject::FindEvent(int type, int subEvent, int32_t* foundIndex)
{
    for (CObject* o = this; o; o = o->parent) {
        if (CEvent* event = OwnEvent(o, type, subEvent)) {
            if (foundIndex) *foundIndex = o->index;
            return event;
        }
    }
    // A collision handler declared against an ancestor of the other object.
    if (type == EVENT_COLLISION) {
        if (CObject* other = Object_FindByIndex(subEvent)) {
            // The other object's nearest ancestor takes priority over the nearest declaration on
            // this side. If the other object is 7 with parent 3 and grandparent 1, a handler for 3
            // declared by this object's parent is chosen before one for 1 declared by this object
            // itself.
            for (CObject* a = other->parent; a; a = a->parent) {
                for (CObject* o = this; o; o = o->parent) {
                    if (CEvent* event = OwnEvent(o, EVENT_COLLISION, a->index)) {
                        if (foundIndex) *foundIndex = o->index;
                        return event;
                    }
                }
            }
        }
    }
    return nullptr;
}

namespace {

// Raised by every change of the parent links or events; 0 is never current.
uint32_t g_ObjectLinkEpoch = 1;
// Counts cache gathers and uncached walks. A HasEvent call answered from a current set does not
// raise it.
uint64_t g_eventChainWalks = 0;

// The limit must be a multiple of 64, or the sub-events in the last partial word would index past
// the array.
constexpr int kInheritedWords = OBJECT_INHERITED_SUBEVENTS / 64;

bool CoveredEvent(int type, int subEvent)
{
    return type >= 0 && type < EVENT_TYPE_COUNT && subEvent >= 0 && subEvent < OBJECT_INHERITED_SUBEVENTS;
}

bool TestBit(const uint64_t (&bits)[EVENT_TYPE_COUNT][kInheritedWords], int type, int subEvent)
{
    // The upper part of the number selects the word and the low six bits the bit: sub-event 70 is
    // bit 6 of word 1. The caller must have passed CoveredEvent, as nothing is checked here.
    return (bits[type][subEvent >> 6] >> (subEvent & 63)) & 1u;
}

// The walk HasEvent made before the sets, for what they do not cover.
bool WalkForEvent(CObject* start, int type, int subEvent)
{
    ++g_eventChainWalks;
    for (CObject* o = start; o; o = o->parent)
        if (OwnEvent(o, type, subEvent)) return true;
    return false;
}

}  // namespace

// Makes the stored event sets and ancestor lists out of date at once, without visiting them; each
// is rebuilt when a query next needs it.
void Object_ParentLinksChanged()
{
    if (++g_ObjectLinkEpoch == 0) g_ObjectLinkEpoch = 1;
}

uint64_t Object_EventChainWalks() { return g_eventChainWalks; }

// Comparing the parent pointer catches a link of this definition set by hand. The same change
// further up the chain is not seen from here, so it needs Object_ParentLinksChanged.
bool CObject::InheritedCurrent() const
{
    return m_inheritedEpoch == g_ObjectLinkEpoch && m_inheritedParent == parent;
}

// Only sets bits and never clears them, so the caller must pass a zeroed array. Sub-events past
// the covered range are left to WalkForEvent.
void CObject::OwnEventBits(uint64_t into[EVENT_TYPE_COUNT][kInheritedWords]) const
{
    for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
        const CEventRow& row = events[type];
        const int32_t end = std::min<int32_t>(row.count, OBJECT_INHERITED_SUBEVENTS);
        for (int32_t s = 0; s < end; ++s)
            if (row.events[s] && row.events[s]->name) into[type][s >> 6] |= uint64_t{1} << (s & 63);
    }
}

void CObject::GatherInheritedEvents() const
{
    ++g_eventChainWalks;
    // The definitions from this one up to the first whose set is current,
    // then each set from the top down as its own events and its parent's
    // set: every definition of a chain is gathered once, however deep. A
    // loop made by hand ends: no chain has more distinct definitions than
    // the table.
    static std::vector<const CObject*> stale;
    stale.clear();
    const size_t limit = static_cast<size_t>(std::max<int32_t>(g_ObjectCount, 0)) + 1;
    for (const CObject* o = this; o && !o->InheritedCurrent() && stale.size() <= limit; o = o->parent)
        stale.push_back(o);
    // Runs from the topmost stale definition down, because each set is built from its parent's
    // finished one. In C -> B -> A with A current, stale holds C and B; B is completed from A
    // first, then C from B.
    for (size_t k = stale.size(); k-- > 0;) {
        const CObject* o = stale[k];
        uint64_t bits[EVENT_TYPE_COUNT][kInheritedWords] = {};
        o->OwnEventBits(bits);
        if (o->parent && o->parent != o)
            for (int type = 0; type < EVENT_TYPE_COUNT; ++type)
                for (int w = 0; w < kInheritedWords; ++w) bits[type][w] |= o->parent->m_inherited[type][w];
        memcpy(o->m_inherited, bits, sizeof bits);
        o->m_inheritedEpoch = g_ObjectLinkEpoch;
        o->m_inheritedParent = o->parent;
    }
}

// Tests this definition and its parents for exactly this sub-event. Unlike FindEvent it does not
// try the ancestors of the other object in a collision, so it can say false where FindEvent finds
// a handler.
bool CObject::HasEvent(int type, int subEvent)
{
    if (!CoveredEvent(type, subEvent)) return WalkForEvent(this, type, subEvent);
    if (!InheritedCurrent()) GatherInheritedEvents();
    return TestBit(m_inherited, type, subEvent);
}

bool Object_AnyHasEvent(int type, int subEvent)
{
    // Every definition below the object count, as the frame's tests ask.
    if (!CoveredEvent(type, subEvent)) {
        for (int32_t i = 0; i < g_ObjectCount; ++i)
            if (CObject* object = Object_FindByIndex(i); object && WalkForEvent(object, type, subEvent)) return true;
        return false;
    }
    // Union of the sets of all definitions below the object count, kept until the epoch or the
    // count changes. The starting epoch of 0 is never current, so the first call builds it.
    static uint64_t any[EVENT_TYPE_COUNT][kInheritedWords];
    static uint32_t anyEpoch = 0;
    static int32_t anyCount = -1;
    if (anyEpoch != g_ObjectLinkEpoch || anyCount != g_ObjectCount) {
        memset(any, 0, sizeof any);
        for (int32_t i = 0; i < g_ObjectCount; ++i) {
            CObject* object = Object_FindByIndex(i);
            if (!object) continue;
            if (!object->InheritedCurrent()) object->GatherInheritedEvents();
            for (int t = 0; t < EVENT_TYPE_COUNT; ++t)
                for (int w = 0; w < kInheritedWords; ++w) any[t][w] |= object->m_inherited[t][w];
        }
        anyEpoch = g_ObjectLinkEpoch;
        anyCount = g_ObjectCount;
    }
    return TestBit(any, type, subEvent);
}

// Stores the indices of the ancestors sorted and without duplicates, for the binary search in
// InheritsFrom: parents 9, 4 and 12 become 4, 9, 12. The definition itself is not included, unless
// a loop leads back to it.
void CObject::GatherAncestors() const
{
    // A chain made into a loop by hand (past the check at load) still ends:
    // no chain has more distinct ancestors than there are definitions.
    const int64_t limit = std::max<int64_t>(g_ObjectCount, 0) + 1;
    int64_t count = 0;
    for (const CObject* o = parent; o && count <= limit; o = o->parent) ++count;
    MEM_FREE(m_ancestors);
    m_ancestors = count ? static_cast<int32_t*>(MEM_ALLOC_NOCLEAR(sizeof(int32_t) * static_cast<size_t>(count)))
                        : nullptr;
    m_ancestorCount = 0;
    if (m_ancestors) {
        int32_t n = 0;
        // The bound n < count keeps the second pass within the block even when the chain loops.
        for (const CObject* o = parent; o && n < count; o = o->parent) m_ancestors[n++] = o->index;
        std::sort(m_ancestors, m_ancestors + n);
        m_ancestorCount = static_cast<int32_t>(std::unique(m_ancestors, m_ancestors + n) - m_ancestors);
    }
    m_ancestorEpoch = g_ObjectLinkEpoch;
    m_ancestorParent = parent;
}

bool CObject::InheritsFrom(int32_t objectIndex) const
{
    if (!parent) return false;
    // The direct parent is answered without needing the gathered list.
    if (parent->index == objectIndex) return true;
    // A parent set by hand since is noticed too.
    if (m_ancestorEpoch != g_ObjectLinkEpoch || m_ancestorParent != parent) GatherAncestors();
    return std::binary_search(m_ancestors, m_ancestors + m_ancestorCount, objectIndex);
}

// Links the instance into this definition's own list and into instancesAll of this definition and
// each ancestor. The parent links at this moment decide which lists those are; later changes to
// them do not move the instance.
void CObject::AddInstance(CInstance* instance)
{
    // A new instance is in no list yet: nothing to leave.
    if (instance->objectNodes) instance->LeaveObjectLists();
    // One node for instances plus one per definition in the chain. With two ancestors that makes
    // 4: node 0 for instances, node 1 for this definition's instancesAll, nodes 2 and 3 for the
    // ancestors.
    int32_t lists = 1;
    for (CObject* o = this; o; o = o->parent) ++lists;
    auto* nodes = lists <= INSTANCE_INLINE_NODES
                      ? instance->inlineNodes
                      : static_cast<CObjectInstanceNode*>(
                            MEM_ALLOC_NOCLEAR(sizeof(CObjectInstanceNode) * static_cast<size_t>(lists)));
    // When the allocation fails the instance ends up in no list, and its list fields are not set.
    if (!nodes) return;
    instances.Link(&nodes[0], instance);
    int32_t k = 1;
    for (CObject* o = this; o; o = o->parent) o->instancesAll.Link(&nodes[k++], instance);
    instance->objectNodes = nodes;
    instance->objectNodeCount = lists;
    instance->listedObject = this;
}

void CObject::RemoveInstance(CInstance* instance)
{
    // An instance listed under another definition is left where it is, so a late call cannot take
    // it out of its new lists.
    if (instance->listedObject == this) instance->LeaveObjectLists();
}

bool CObject::Prepare()
{
    for (int type = 0; type < EVENT_TYPE_COUNT; ++type) {
        const CEventRow& row = events[type];
        for (int32_t s = 0; s < row.count; ++s) {
            if (!row.events[s]) continue;
            // An error while preparing names this event; nothing of it is
            // left once the event is prepared.
            const EventContext saved = Event_SetCurrent(index, type, s);
            const bool compiled = row.events[s]->Compile();
            // Restored before the result is tested, so a failed compile does not leave this event
            // as the current one.
            Event_RestoreCurrent(saved);
            if (!compiled) return false;
        }
    }
    return true;
}

// ---- the object table ----------------------------------------------------------------

namespace {

// Sets the index's slot to what the table finds for the key after a change
// to its entries (the oldest entry of the key, as Find gives).
void NoteSlot(int32_t index)
{
    if (index < 0) return;
    CObject* object = g_ObjectTable ? g_ObjectTable->Find(index) : nullptr;
    if (index >= g_ObjectsByIndexCount) {
        // A key without an object needs no slot beyond the end, so a delete never grows the array.
        if (!object) return;
        // Grows to at least 64 slots and at least double, so adding indices one by one seldom
        // reallocates: index 64 with 64 slots gives 128. The arithmetic is in 64 bits because
        // doubling could overflow int32_t.
        const int64_t count = std::max<int64_t>({int64_t{index} + 1, int64_t{g_ObjectsByIndexCount} * 2, 64});
        const int32_t slots = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
        g_ObjectsByIndex = static_cast<CObject**>(
            MEM_REALLOC(g_ObjectsByIndex, sizeof(CObject*) * static_cast<size_t>(slots)));
        std::fill(g_ObjectsByIndex + g_ObjectsByIndexCount, g_ObjectsByIndex + slots, nullptr);
        g_ObjectsByIndexCount = slots;
    }
    g_ObjectsByIndex[index] = object;
}

}  // namespace

void Object_Init()
{
    Object_FreeAll();
    g_ObjectTable = Mem_New<Hash<CObject>>(OBJECT_TABLE_BUCKETS);
    g_ObjectCount = 0;
}

const char* Object_LoadError() { return g_loadError; }

// A refused object does not stop the load: the others are still read and linked, and the result is
// false. Only a bad chunk position or object count ends it early.
bool Object_Load(const uint8_t* body, size_t length, const uint8_t* archive, size_t archiveSize,
                 int version)
{
    g_loadError[0] = '\0';
    if (!g_ObjectTable) Object_Init();
    // The order matters: body must not precede archive before the difference is cast to unsigned,
    // and the offset must be within archiveSize before it is subtracted from it.
    if (!body || !archive || body < archive || static_cast<size_t>(body - archive) > archiveSize ||
        archiveSize - static_cast<size_t>(body - archive) < length) {
        ReportLoad("OBJT chunk lies outside the archive");
        return false;
    }
    const size_t chunkStart = static_cast<size_t>(body - archive);
    const size_t chunkEnd = chunkStart + length;
    const ArchiveSpan chunk{archive, chunkStart, chunkEnd};
    // Records must lie inside the chunk, but names are stored elsewhere in the archive, so they
    // are checked against its full size.
    const ArchiveSpan whole{archive, 0, archiveSize};
    uint32_t count = 0;
    if (!chunk.List(chunkStart, &count) || count > static_cast<uint32_t>(OBJECT_INDEX_LIMIT)) {
        ReportLoad("OBJT chunk: object count does not fit the chunk");
        return false;
    }
    g_ObjectCount = static_cast<int32_t>(count);
    bool ok = true;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        chunk.Word(chunkStart + 4 + 4 * i, &entry);
        if (entry == 0) continue;
        const int32_t index = static_cast<int32_t>(i);
        CObject* object = new CObject();
        object->index = index;
        const char* why = nullptr;
        bool loaded = object->LoadFromChunk(archive, chunkStart, chunkEnd, entry, version, &why);
        const char* name = nullptr;
        if (loaded) {
            uint32_t nameAt = 0;
            chunk.Word(entry, &nameAt);
            if (nameAt != 0) {
                // The name is a NUL-terminated text somewhere in the archive.
                const void* nul = whole.Fits(nameAt, 1)
                                      ? memchr(archive + nameAt, 0, archiveSize - nameAt)
                                      : nullptr;
                if (nul) {
                    name = reinterpret_cast<const char*>(archive + nameAt);
                } else {
                    loaded = false;
                    why = "name lies outside the archive";
                }
            }
        }
        if (!loaded) {
            ReportLoad("Object %d refused: %s", index, why);
            delete object;
            ok = false;
            continue;
        }
        object->SetName(name);
        // Removes a definition already loaded under this index, so loading again replaces it.
        // NoteSlot has to follow the insert, or the slot would still point at the freed
        // definition.
        g_ObjectTable->Delete(index, HASH_RELEASE_DELETE);
        g_ObjectTable->Insert(index, object);
        NoteSlot(index);
    }
    if (!Object_LinkParents()) ok = false;
    return ok;
}

// Runs after the records are in the table, because a parent may have a higher index than its
// child. A parent number that is out of range or names no definition gives a null parent without
// an error; false means that a loop was cut.
bool Object_LinkParents()
{
    Object_ParentLinksChanged();
    if (!g_ObjectTable) return true;
    g_ObjectTable->ForEach([](int32_t, CObject* object) {
        const int32_t p = object->parentIndex;
        object->parent = (p >= 0 && p < OBJECT_INDEX_LIMIT) ? Object_FindByIndex(p) : nullptr;
    });
    // The marks of an earlier call must go first, since walk numbers start again at 1 and 0 means
    // not yet visited.
    g_ObjectTable->ForEach([](int32_t, CObject* object) { object->linkWalk = 0; });
    bool ok = true;
    uint32_t walk = 0;
    g_ObjectTable->ForEach([&ok, &walk](int32_t, CObject* object) {
        if (CutLoopFrom(object, ++walk)) ok = false;
    });
    return ok;
}

bool Object_Prepare()
{
    Console_Progress()->Output("Preparing %d objects:\n", g_ObjectCount);
    bool ok = true;
    if (g_ObjectTable) {
        g_ObjectTable->ForEach([&ok](int32_t, CObject* object) {
            // After the first failure the remaining definitions are passed over, so nothing more
            // is compiled.
            if (!ok) return;
            Console_Progress()->Output("\tObjects %d: %s\n", object->index,
                                       object->name ? object->name : "");
            if (!object->Prepare()) ok = false;
        });
    }
    if (!ok) return false;
    // The result is dropped: a loop cut here is reported on the console but does not fail the
    // preparation.
    Object_LinkParents();
    return true;
}

const char* Object_GetName(int32_t index)
{
    const CObject* object = Object_FindByIndex(index);
    return object && object->name ? object->name : "<undefined>";
}

// The comparison is case-sensitive. When several definitions share a name, the first in the
// table's walk order is returned; -1 means none.
int32_t Object_FindByName(const char* name)
{
    if (!name || !g_ObjectTable) return -1;
    int32_t found = -1;
    g_ObjectTable->ForEach([&](int32_t, CObject* object) {
        if (found < 0 && object->name && strcmp(object->name, name) == 0) found = object->index;
    });
    return found;
}

// The new definition has no parent and no events, and its name is built from its index, such as
// __newobject5 for index 5. The index is the old object count, so it does not reuse the number of
// a deleted definition.
int32_t Object_Add()
{
    if (!g_ObjectTable) Object_Init();
    const int32_t index = g_ObjectCount;
    CObject* object = new CObject();
    object->index = index;
    char name[32];
    snprintf(name, sizeof name, "__newobject%d", index);
    object->SetName(name);
    g_ObjectTable->Insert(index, object);
    NoteSlot(index);
    ++g_ObjectCount;
    return index;
}

// Refuses while an instance still refers to the definition, because instances hold plain pointers
// to it. The index stays unused afterwards, as the object count is not lowered.
bool Object_Delete(int32_t index)
{
    CObject* object = Object_FindByIndex(index);
    if (!object) return false;
    bool inUse = object->instances.count > 0 || object->instancesAll.count > 0;
    // previousObject counts too: an instance in the middle of an object change may still point at
    // the definition it came from.
    auto pointsAt = [object](const CInstance* instance) {
        return instance->object == object || instance->previousObject == object ||
               instance->listedObject == object;
    };
    Instance_IdMap.ForEach([&](int32_t, CInstance* instance) {
        if (instance && pointsAt(instance)) inUse = true;
    });
    if (RunRoom) {
        for (const CInstanceList* list : {&RunRoom->instances, &RunRoom->deactivated})
            for (CInstance* i = list->head; i && !inUse; i = i->listNext) inUse = pointsAt(i);
    }
    for (int32_t k = 0; k < PendingObjectChangeList.Count() && !inUse; ++k)
        inUse = pointsAt(PendingObjectChangeList[k]);
    if (inUse) {
        Console_Debug()->Output("Object %d (%s) still has instances; it is not deleted\n", index,
                                Object_GetName(index));
        return false;
    }
    // Children must lose their pointer before the definition is freed. Their parentIndex stays, so
    // a later Object_LinkParents links them again if that index is filled.
    g_ObjectTable->ForEach([object](int32_t, CObject* other) {
        if (other->parent == object) other->parent = nullptr;
    });
    g_ObjectTable->Delete(index, HASH_RELEASE_DELETE);
    NoteSlot(index);
    Object_ParentLinksChanged();
    return true;
}

// Empties the lists without visiting the instances, whose listedObject and node fields stay as
// they were. The detached nodes have no owner, so unlinking them later does nothing.
void Object_ClearInstanceLists()
{
    if (!g_ObjectTable) return;
    g_ObjectTable->ForEach([](int32_t, CObject* object) {
        object->instances.Clear();
        object->instancesAll.Clear();
    });
}

void Object_FreeAll()
{
    g_ObjectCount = 0;
    // Forgotten first: nothing finds a definition while they are freed.
    MEM_FREE(g_ObjectsByIndex);
    g_ObjectsByIndex = nullptr;
    g_ObjectsByIndexCount = 0;
    if (!g_ObjectTable) return;
    g_ObjectTable->Clear(HASH_RELEASE_DELETE);
    Mem_Delete(g_ObjectTable);
    g_ObjectTable = nullptr;
}

CEvent* Event_Find(int32_t objectIndex, int type, int subEvent, int32_t* foundIndex)
{
    CObject* object = Object_FindByIndex(objectIndex);
    return object ? object->FindEvent(type, subEvent, foundIndex) : nullptr;
}

// ---- CInstanceIterator -------------------------------------------------------------------

namespace {

// Whether the walk of the definition's instance list meets the instance: it
// is listed under the definition or one of its descendants.
bool ListedUnder(const CInstance* instance, const CObject* definition)
{
    // Uses the definition the instance was listed under, not its current object, because the two
    // can differ while a change is pending. A null definition has no list, so the answer is then
    // false.
    const CObject* listed = instance->listedObject;
    return definition && listed && (listed == definition || listed->InheritsFrom(definition->index));
}

}  // namespace

// Sets up the walk for a special target, an instance id or an object index. Current gives the
// instance at the position and Advance moves on, so a caller alternates the two until Current
// returns null.
void CInstanceIterator::Begin(int32_t targetValue, CInstance* self, CInstance* other,
                              bool withDeactivated)
{
    *this = CInstanceIterator{};
    target = targetValue;
    includeDeactivated = withDeactivated;
    if (target == TARGET_SELF || target == TARGET_OTHER) {
        single = target == TARGET_SELF ? self : other;
        state = STATE_SINGLE;
    } else if (target == TARGET_ALL) {
        roomInstance = RunRoom ? RunRoom->instances.head : nullptr;
        state = STATE_ROOM;
    } else if (target >= INSTANCE_ID_FIRST) {
        single = Instance_FindById(target);
        state = STATE_SINGLE;
    } else if (target >= 0) {
        definition = Object_FindByIndex(target);
        node = definition ? definition->instancesAll.first : nullptr;
        state = STATE_OBJECT;
        // With an empty list, or an index without a definition, the walk goes straight on to the
        // pending lists, which are matched by number.
        if (!node || !node->instance) EnterPendingChanges();
    }
}

void CInstanceIterator::EnterPendingChanges()
{
    state = STATE_PENDING_CHANGES;
    pendingPosition = 0;
}

void CInstanceIterator::AfterPendingActivations()
{
    pendingPosition = 0;
    if (!includeDeactivated) {
        state = STATE_END;
        return;
    }
    state = STATE_DEACTIVATED;
    deactivatedInstance = RunRoom ? RunRoom->deactivated.head : nullptr;
}

// Returns the same instance until Advance is called, but is not a pure read: in the later stages
// it skips entries that do not match and moves to the next stage when one runs out.
CInstance* CInstanceIterator::Current()
{
    switch (state) {
    case STATE_SINGLE:
        return single;
    case STATE_ROOM:
        return roomInstance;
    case STATE_OBJECT:
        return node ? node->instance : nullptr;
    // An instance met by an earlier part of the walk is not met again: one
    // deactivated and activated again in the same stage is still in its
    // definition's list, and one whose object changed may be in a list that
    // holds the target too.
    case STATE_PENDING_CHANGES:
        for (; pendingPosition < PendingObjectChangeList.Count(); ++pendingPosition) {
            CInstance* instance = PendingObjectChangeList[pendingPosition];
            // Pending entries match only the exact object index, not descendants, unlike the
            // definition's list before them and the deactivated instances after them.
            if (instance->object_index == target && !ListedUnder(instance, definition)) return instance;
        }
        state = STATE_PENDING_ACTIVATIONS;
        pendingPosition = 0;
        [[fallthrough]];
    case STATE_PENDING_ACTIVATIONS:
        for (; pendingPosition < PendingActivationList.Count(); ++pendingPosition) {
            CInstance* instance = PendingActivationList[pendingPosition];
            const bool changed = instance->previousObject != nullptr;  // met among the changes
            if (instance->object_index == target && !changed && !ListedUnder(instance, definition))
                return instance;
        }
        AfterPendingActivations();
        // The stage just chosen is either the end or the deactivated instances, and only the
        // latter may fall through.
        if (state != STATE_DEACTIVATED) return nullptr;
        [[fallthrough]];
    case STATE_DEACTIVATED:
        for (; deactivatedInstance; deactivatedInstance = deactivatedInstance->listNext) {
            CInstance* instance = deactivatedInstance;
            if (instance->object_index == target ||
                (instance->object && instance->object->InheritsFrom(target)))
                return instance;
        }
        return nullptr;
    default:
        return nullptr;
    }
}

// Steps over one entry without testing the next one; Current does the filtering.
void CInstanceIterator::Advance()
{
    switch (state) {
    case STATE_SINGLE:
        single = nullptr;
        break;
    case STATE_ROOM:
        if (roomInstance) roomInstance = roomInstance->listNext;
        break;
    case STATE_OBJECT:
        // Needs the current node to be linked still. Unlink clears next, so if the instance has
        // left its list by now, the rest of that list is skipped and the walk goes on with the
        // pending changes.
        node = node ? node->next : nullptr;
        if (!node || !node->instance) EnterPendingChanges();
        break;
    case STATE_PENDING_CHANGES:
        if (pendingPosition < PendingObjectChangeList.Count()) ++pendingPosition;
        else {
            state = STATE_PENDING_ACTIVATIONS;
            pendingPosition = 0;
        }
        break;
    case STATE_PENDING_ACTIVATIONS:
        if (pendingPosition < PendingActivationList.Count()) ++pendingPosition;
        else AfterPendingActivations();
        break;
    case STATE_DEACTIVATED:
        if (deactivatedInstance) deactivatedInstance = deactivatedInstance->listNext;
        break;
    default:
        break;
    }
}
