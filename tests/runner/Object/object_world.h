// Shared fixture of the object definition and instance tests: a fresh object
// table, a run room, empty pending lists, default services and a compiled-code
// table of 64 unnamed entries for each test; everything made is freed again
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/archive_bytes.h"
#include "Code/Code_Error.h"
#include "Code/Code_Main.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"

// The table and the link are statics of an inline function, so test files that include this header
// share one pair, and the pointer handed to Code_InstallLink stays good after a fixture is gone.
inline const COMPILED_CODE_LINK* TestCodeLink()
{
    static COMPILED_CODE_ENTRY table[64];
    // Filled once, on the first call; members other than the table and its count stay zero.
    static COMPILED_CODE_LINK link = [] {
        COMPILED_CODE_LINK l = {};
        l.code = table;
        l.codeCount = 64;
        return l;
    }();
    return &link;
}

struct ObjectWorld : ::testing::Test {
    CRoom* room = nullptr;
    int32_t nextId = 100000;
    // Saved in SetUp and put back in TearDown, so a test may replace the hook without undoing it.
    void (*savedHook)(CInstance*, CInstance*, int, int) = nullptr;
    void (*savedDestroyHook)(CInstance*) = nullptr;

    void SetUp() override
    {
        Object_Init();
        room = new CRoom();
        RunRoom = room;
        Run_ClearPendingLists();
        g_Version2 = false;
        Instance_SetServices({});
        savedHook = Instance_PerformEventHook;
        // Destroy's events go through the hook a test sets, whatever dispatch
        // an earlier test installed.
        savedDestroyHook = Instance_DestroyEventsHook;
        Instance_DestroyEventsHook = Instance_DestroyEventsThroughHook;
        Instance_StageStamp = 0;
        Instance_DestroyedCount = 0;
        Code_InstallLink(TestCodeLink());
    }
    void TearDown() override
    {
        // Instances go first, while the room and the definitions whose lists hold them still
        // exist; the definitions are freed after the room.
        Instance_DeleteAll();
        delete room;
        RunRoom = nullptr;
        Run_ClearPendingLists();
        Object_FreeAll();
        Instance_SetServices({});
        Instance_PerformEventHook = savedHook;
        Instance_DestroyEventsHook = savedDestroyHook;
        g_Version2 = false;
        Code_InstallLink(nullptr);
    }

    // A new definition; parent links are made again.
    CObject* Def(int32_t parent = -1, int32_t depth = 0)
    {
        // The parent is only an index until Object_LinkParents runs, so the links are made after
        // parentIndex is set.
        CObject* object = Object_FindByIndex(Object_Add());
        object->parentIndex = parent;
        object->depth = depth;
        Object_LinkParents();
        return object;
    }
    // An instance in the room list, the id table and its definition's lists.
    CInstance* Make(CObject* object, float depth = 0.0f)
    {
        // A null object gives definition index -1. Ids count up from 100000 within a test, so two
        // calls don't share one.
        auto* instance = new CInstance(0, 0, nextId++, object ? object->index : -1, true);
        // Set before AddByDepth, which picks the place in the list from this field.
        instance->depth = depth;
        // The id table still holds an instance that a test takes out of the room list, which lets
        // TearDown free it.
        Instance_IdMapAdd(instance->id, instance);
        room->instances.AddByDepth(instance);
        return instance;
    }
    // Deactivates and applies the change as a step would.
    void Deactivate(CInstance* instance, bool on)
    {
        // This marks the instance; it changes lists when UpdateActiveLists works through the
        // pending list. Passing false for `on` activates it again.
        instance->SetDeactivated(on);
        PendingActivationList.AddUnique(instance);
        UpdateActiveLists();
    }
};

// Instances met walking a list from the head.
inline std::vector<CInstance*> Walk(const CInstanceList& list)
{
    // Follows listNext alone, so wrong listPrev links don't show here. Instances added at depths
    // 1, 3 and 2 come out as 1, 2, 3.
    std::vector<CInstance*> out;
    for (CInstance* i = list.head; i; i = i->listNext) out.push_back(i);
    return out;
}

// Definition lists link separate nodes instead of the instances themselves, so one instance can
// stand in the lists of its own definition and of its ancestors.
inline std::vector<CInstance*> Walk(const CObjectInstanceList& list)
{
    std::vector<CInstance*> out;
    for (CObjectInstanceNode* n = list.first; n; n = n->next) out.push_back(n->instance);
    return out;
}

inline std::vector<CInstance*> Iterate(int32_t target, bool withDeactivated = false,
                                       CInstance* self = nullptr, CInstance* other = nullptr)
{
    std::vector<CInstance*> out;
    CInstanceIterator it;
    it.Begin(target, self, other, withDeactivated);
    for (CInstance* i; (i = it.Current()) != nullptr; it.Advance()) out.push_back(i);
    return out;
}

// ---- an archive holding an "OBJT" chunk ---------------------------------------------


struct EventSpec {
    // BuildObjt writes types 0 to 13; an event with another type is left out of the archive.
    int type;
    int32_t subEvent;
    // Code index of the first action; each further action gets the next number.
    int32_t codeIndex;
    int actions = 1;
};

// The physics fields reach the archive from version 6 on, and friction, awake and kinematic from
// version 9; in older versions values set here have no effect.
struct ObjSpec {
    const char* name = "obj";
    bool present = true;
    uint32_t spriteWord = 0xffffffffu;
    int32_t visible = 1, solid = 0, depth = 0, persistent = 0, parent = -1, mask = -1;
    int32_t usesPhysics = 0, sensor = 0, shape = 0, group = 0;
    float density = 0.5f, restitution = 0.1f, linearDamping = 0.1f, angularDamping = 0.1f;
    float friction = 0.2f;
    int32_t awake = 1, kinematic = 0;
    std::vector<std::pair<float, float>> points;
    std::vector<EventSpec> events;
};

// Where the parts of each record were written (archive offsets).
struct RecordPlaces {
    // Zero means not written: the archive starts with the "FORM" word, so no part of a record lies
    // at offset 0. `name` is the place of the word that points to the string, not of the string.
    uint32_t record = 0, name = 0, pointCount = 0, eventList = 0, firstEntry = 0, lastAction = 0;
};

struct BuiltArchive {
    ArchiveBytes a;
    uint32_t body = 0;
    uint32_t length = 0;
    std::vector<RecordPlaces> places;

    // A lengthOverride of 0 selects the built length, so an empty chunk can't be asked for this
    // way. The pointers are taken at the call, so bytes changed after building are seen.
    bool Load(int version, size_t lengthOverride = 0)
    {
        return Object_Load(a.b.data() + body, lengthOverride ? lengthOverride : length, a.b.data(),
                           a.b.size(), version);
    }
};

// Offsets are written as zero words first and patched once the place they point to is known. The
// outer table, the event types, the entries and the actions each follow this pattern.
inline BuiltArchive BuildObjt(const std::vector<ObjSpec>& objects, int version)
{
    BuiltArchive out;
    ArchiveBytes& a = out.a;
    a.U32(0x4d524f46u);  // "FORM": offsets count from the archive start
    a.U32(0);
    std::vector<uint32_t> names;
    // Strings are written ahead of the body, so they lie outside the chunk's length and are
    // reached by archive offset. A null name becomes offset 0.
    for (const ObjSpec& o : objects) names.push_back(o.name ? a.Str(o.name) : 0);
    out.body = a.Here();
    a.U32(static_cast<uint32_t>(objects.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < objects.size(); ++i) slots.push_back(a.U32(0));
    out.places.resize(objects.size());
    for (size_t i = 0; i < objects.size(); ++i) {
        const ObjSpec& o = objects[i];
        // An absent object keeps its zero slot and a RecordPlaces of zeros, while later objects
        // keep their index.
        if (!o.present) continue;
        RecordPlaces& at = out.places[i];
        at.record = a.Here();
        a.Patch(slots[i], at.record);
        at.name = a.U32(names[i]);
        a.U32(o.spriteWord);
        a.I32(o.visible);
        a.I32(o.solid);
        a.I32(o.depth);
        a.I32(o.persistent);
        a.I32(o.parent);
        a.I32(o.mask);
        if (version >= 6) {
            a.I32(o.usesPhysics);
            a.I32(o.sensor);
            a.I32(o.shape);
            a.F32(o.density);
            a.F32(o.restitution);
            a.I32(o.group);
            a.F32(o.linearDamping);
            a.F32(o.angularDamping);
            at.pointCount = a.U32(static_cast<uint32_t>(o.points.size()));
            if (version >= 9) {
                a.F32(o.friction);
                a.I32(o.awake);
                a.I32(o.kinematic);
            }
            for (auto [px, py] : o.points) {
                a.F32(px);
                a.F32(py);
            }
        }
        at.eventList = a.U32(14);
        uint32_t typeSlots[14];
        for (uint32_t& s : typeSlots) s = a.U32(0);
        // A type without events still gets a list, with count 0, so none of the 14 slots stays
        // zero.
        for (int type = 0; type < 14; ++type) {
            a.Patch(typeSlots[type], a.Here());
            std::vector<const EventSpec*> mine;
            for (const EventSpec& e : o.events)
                if (e.type == type) mine.push_back(&e);
            a.U32(static_cast<uint32_t>(mine.size()));
            std::vector<uint32_t> entrySlots;
            for (size_t k = 0; k < mine.size(); ++k) entrySlots.push_back(a.U32(0));
            for (size_t k = 0; k < mine.size(); ++k) {
                const uint32_t entry = a.Here();
                // Kept from the first entry written, which belongs to the lowest type that has
                // events, not to the first event of the spec.
                if (!at.firstEntry) at.firstEntry = entry;
                a.Patch(entrySlots[k], entry);
                a.I32(mine[k]->subEvent);
                a.U32(static_cast<uint32_t>(mine[k]->actions));
                std::vector<uint32_t> actionSlots;
                for (int n = 0; n < mine[k]->actions; ++n) actionSlots.push_back(a.U32(0));
                for (int n = 0; n < mine[k]->actions; ++n) {
                    at.lastAction = a.Here();
                    a.Patch(actionSlots[n], at.lastAction);
                    // An action is 14 words, zero except word 8. With codeIndex 5 and 3 actions,
                    // that word holds 5, 6 and 7 in turn.
                    for (int w = 0; w < 14; ++w) a.I32(w == 8 ? mine[k]->codeIndex + n : 0);
                }
            }
        }
    }
    out.length = a.Here() - out.body;
    return out;
}

// Collects the messages of runtime errors while it lives.
struct ErrorCapture {
    // Static because the handler captures nothing and can't reach an ErrorCapture object. The
    // messages outlast the capture until the next one clears them, so a nested capture also
    // empties the outer one's.
    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }
    // Put back by the destructor, so captures must end in the reverse order of their creation.
    ScriptErrorHandler previous;
    ErrorCapture()
    {
        Messages().clear();
        previous = VM_SetScriptErrorHandler([](const char* m) { Messages().push_back(m); });
    }
    ~ErrorCapture() { VM_SetScriptErrorHandler(previous); }
};
