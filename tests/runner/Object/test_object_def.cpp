#include "object_world.h"

namespace {

using ObjectDef = ObjectWorld;

// ---- the "OBJT" reader ------------------------------------------------------------

TEST_F(ObjectDef, LoadReadsEveryFieldOfARecord)
{
    ObjSpec o;
    o.name = "obj_Player";
    o.spriteWord = 7;
    o.visible = 0;
    o.solid = 1;
    o.depth = -25;
    o.persistent = 1;
    o.parent = 1;
    o.mask = 9;
    o.usesPhysics = 1;
    o.sensor = 1;
    o.shape = 2;
    o.group = -3;
    o.density = 0.75f;
    o.restitution = 0.25f;
    o.linearDamping = 0.5f;
    o.angularDamping = 0.125f;
    o.friction = 0.625f;
    o.awake = 0;
    o.kinematic = 1;
    o.points = {{1.5f, 2.5f}, {-3.0f, 4.0f}, {5.0f, -6.0f}};
    o.events = {{EVENT_CREATE, 0, 40}, {EVENT_STEP, 2, 41, 3}, {EVENT_OTHER, 25, 42}};
    ObjSpec parent;
    parent.name = "obj_Base";
    BuiltArchive archive = BuildObjt({o, parent}, 15);
    ASSERT_TRUE(archive.Load(15)) << Object_LoadError();

    EXPECT_EQ(g_ObjectCount, 2);
    CObject* def = Object_FindByIndex(0);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, "obj_Player");
    EXPECT_NE(def->name, reinterpret_cast<const char*>(archive.a.b.data() + archive.places[0].name));
    EXPECT_EQ(def->index, 0);
    EXPECT_EQ(def->spriteIndex, 7);
    EXPECT_FALSE(def->spriteHighBit);
    EXPECT_EQ(def->flags, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT | OBJECT_FLAG_COLLISIONS);
    EXPECT_EQ(def->depth, -25);
    EXPECT_EQ(def->parentIndex, 1);
    EXPECT_EQ(def->parent, Object_FindByIndex(1));
    EXPECT_EQ(def->maskIndex, 9);
    EXPECT_TRUE(def->usesPhysics);
    EXPECT_TRUE(def->physicsSensor);
    EXPECT_EQ(def->physicsShape, 2);
    EXPECT_EQ(def->physicsGroup, -3);
    EXPECT_FLOAT_EQ(def->physicsDensity, 0.75f);
    EXPECT_FLOAT_EQ(def->physicsRestitution, 0.25f);
    EXPECT_FLOAT_EQ(def->physicsLinearDamping, 0.5f);
    EXPECT_FLOAT_EQ(def->physicsAngularDamping, 0.125f);
    EXPECT_FLOAT_EQ(def->physicsFriction, 0.625f);
    EXPECT_FALSE(def->physicsAwake);
    EXPECT_TRUE(def->physicsKinematic);
    ASSERT_EQ(def->physicsPointCount, 3);
    EXPECT_FLOAT_EQ(def->physicsPoints[1].x, -3.0f);
    EXPECT_FLOAT_EQ(def->physicsPoints[2].y, -6.0f);

    // Rows: one per type, as long as the highest sub-event + 1.
    EXPECT_EQ(def->events[EVENT_CREATE].count, 1);
    EXPECT_EQ(def->events[EVENT_STEP].count, 3);
    EXPECT_EQ(def->events[EVENT_STEP].events[0], nullptr);
    EXPECT_EQ(def->events[EVENT_STEP].events[1], nullptr);
    // Only the first action gives the code.
    EXPECT_EQ(def->GetEvent(EVENT_STEP, 2)->codeIndex, 41);
    EXPECT_STREQ(def->GetEvent(EVENT_STEP, 2)->name, "");
    EXPECT_EQ(def->GetEvent(EVENT_CREATE, 0)->codeIndex, 40);
    // An event at sub-event 25 of type 7 makes the row 26 long, 0 to 24 null.
    ASSERT_EQ(def->events[EVENT_OTHER].count, 26);
    for (int s = 0; s < 25; ++s) EXPECT_EQ(def->events[EVENT_OTHER].events[s], nullptr) << s;
    EXPECT_EQ(def->GetEvent(EVENT_OTHER, 25)->codeIndex, 42);
    EXPECT_EQ(def->events[EVENT_DRAW].count, 0);

    CObject* base = Object_FindByIndex(1);
    EXPECT_EQ(base->flags, OBJECT_FLAGS_NEW);
    EXPECT_EQ(base->parent, nullptr);
}

TEST_F(ObjectDef, PhysicsFieldsFollowTheArchiveVersion)
{
    struct Case {
        int version;
        bool physics;
        float friction;
        bool awake;
        bool kinematic;
    } cases[] = {
        {5, false, 0.0f, false, false},   // no physics words: events follow the mask
        {6, true, 0.2f, true, false},     // no friction words: fixed values
        {8, true, 0.2f, true, false},
        {9, true, 0.75f, false, true},
        {15, true, 0.75f, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        Object_Init();
        ObjSpec o;
        o.usesPhysics = 1;
        o.friction = 0.75f;
        o.awake = 0;
        o.kinematic = 1;
        o.points = {{1, 2}, {3, 4}};
        o.events = {{EVENT_DRAW, 0, 11}};
        BuiltArchive archive = BuildObjt({o}, c.version);
        ASSERT_TRUE(archive.Load(c.version)) << Object_LoadError();
        CObject* def = Object_FindByIndex(0);
        EXPECT_EQ(def->usesPhysics, c.physics);
        EXPECT_FLOAT_EQ(def->physicsFriction, c.friction);
        EXPECT_EQ(def->physicsAwake, c.awake);
        EXPECT_EQ(def->physicsKinematic, c.kinematic);
        EXPECT_EQ(def->physicsPointCount, c.physics ? 2 : 0);
        ASSERT_NE(def->GetEvent(EVENT_DRAW, 0), nullptr);
        EXPECT_EQ(def->GetEvent(EVENT_DRAW, 0)->codeIndex, 11);
    }
}

TEST_F(ObjectDef, SpriteWordBit31IsAMarkerOnlyWithBits28To30Clear)
{
    struct Case {
        uint32_t word;
        int32_t sprite;
        bool marker;
    } cases[] = {
        {5, 5, false},
        {0x80000005u, 5, true},
        {0x80000000u, 0, true},
        {0xffffffffu, -1, false},
        {0x90000005u, static_cast<int32_t>(0x90000005u), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        Object_Init();
        ObjSpec o;
        o.spriteWord = c.word;
        ASSERT_TRUE(BuildObjt({o}, 15).Load(15));
        EXPECT_EQ(Object_FindByIndex(0)->spriteIndex, c.sprite);
        EXPECT_EQ(Object_FindByIndex(0)->spriteHighBit, c.marker);
    }
}

TEST_F(ObjectDef, EmptyEntryLeavesTheIndexFree)
{
    ObjSpec a, gap, c;
    a.name = "a";
    gap.present = false;
    c.name = "c";
    ASSERT_TRUE(BuildObjt({a, gap, c}, 15).Load(15));
    EXPECT_EQ(g_ObjectCount, 3);
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_STREQ(Object_GetName(2), "c");
    EXPECT_STREQ(Object_GetName(-1), "<undefined>");
    EXPECT_EQ(Object_FindByName("c"), 2);
    EXPECT_EQ(Object_FindByName("C"), -1);
}

TEST_F(ObjectDef, RecordThatDoesNotFitTheChunkIsRefused)
{
    ObjSpec good, damaged;
    good.name = "good";
    damaged.name = "damaged";
    damaged.points = {{1, 1}, {2, 2}};
    damaged.events = {{EVENT_STEP, 0, 3, 2}};
    const BuiltArchive full = BuildObjt({good, damaged}, 15);
    const RecordPlaces& at = full.places[1];
    struct Cut {
        const char* what;
        uint32_t end;  // archive offset where the chunk is cut
    } cuts[] = {
        {"fixed fields", at.record + 20},
        {"shape points", at.pointCount + 20},
        {"event type offsets", at.eventList + 12},
        {"event entry", at.firstEntry + 2},
        {"first action", at.lastAction - 14 * 4 + 20},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        Object_Init();
        BuiltArchive archive = full;
        EXPECT_FALSE(archive.Load(15, cut.end - archive.body));
        EXPECT_TRUE(Object_Exists(0));
        EXPECT_FALSE(Object_Exists(1));
        EXPECT_NE(strstr(Object_LoadError(), "Object 1 refused"), nullptr) << Object_LoadError();
    }
    Object_Init();
    BuiltArchive whole = full;
    EXPECT_TRUE(whole.Load(15));
    EXPECT_STREQ(Object_LoadError(), "");
}

TEST_F(ObjectDef, RecordWithImpossibleValuesIsRefused)
{
    struct Case {
        const char* what;
        const char* reason;
        void (*damage)(BuiltArchive&);
    } cases[] = {
        {"name outside the archive", "name lies outside",
         [](BuiltArchive& b) { b.a.Patch(b.places[0].name, static_cast<uint32_t>(b.a.b.size()) + 8); }},
        {"name without an end", "name lies outside",
         [](BuiltArchive& b) {
             // Text bytes after the chunk that run to the archive's end.
             b.a.b.insert(b.a.b.end(), {'a', 'b', 'c'});
             b.a.Patch(b.places[0].name, static_cast<uint32_t>(b.a.b.size()) - 3);
         }},
        {"point count too large", "shape point count", [](BuiltArchive& b) { b.a.Patch(b.places[0].pointCount, 0x20000000u); }},
        {"negative sub-event", "impossible sub-event", [](BuiltArchive& b) { b.a.Patch(b.places[0].firstEntry, 0xffffffffu); }},
        {"entry offset outside the chunk", "record runs past",
         [](BuiltArchive& b) { b.a.Patch(b.body + 4, b.body + b.length + 4); }},
        {"object count past the chunk", "object count", [](BuiltArchive& b) { b.a.Patch(b.body, 0x40000000u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Object_Init();
        ObjSpec o;
        o.events = {{EVENT_STEP, 0, 1}};
        BuiltArchive archive = BuildObjt({o}, 15);
        c.damage(archive);
        EXPECT_FALSE(archive.Load(15));
        EXPECT_FALSE(Object_Exists(0));
        EXPECT_NE(strstr(Object_LoadError(), c.reason), nullptr) << Object_LoadError();
    }
}

TEST_F(ObjectDef, ChunkOutsideTheArchiveIsRefused)
{
    BuiltArchive archive = BuildObjt({ObjSpec{}}, 15);
    EXPECT_FALSE(Object_Load(archive.a.b.data() + archive.body, archive.length + 1, archive.a.b.data(),
                             archive.a.b.size(), 15));
    EXPECT_FALSE(Object_Exists(0));
}

TEST_F(ObjectDef, ParentCycleIsRefusedAndCutWhereItCloses)
{
    ObjSpec a, b, c, self;
    a.parent = 1;
    b.parent = 2;
    c.parent = 0;
    self.parent = 3;
    EXPECT_FALSE(BuildObjt({a, b, c, self}, 15).Load(15));
    EXPECT_NE(strstr(Object_LoadError(), "leads back"), nullptr) << Object_LoadError();
    // Walking up from the first of the loop, the last link is dropped.
    EXPECT_EQ(Object_FindByIndex(0)->parent, Object_FindByIndex(1));
    EXPECT_EQ(Object_FindByIndex(1)->parent, Object_FindByIndex(2));
    EXPECT_EQ(Object_FindByIndex(2)->parent, nullptr);
    EXPECT_EQ(Object_FindByIndex(2)->parentIndex, 0);
    EXPECT_EQ(Object_FindByIndex(3)->parent, nullptr);
    // Walks up the chain end.
    EXPECT_TRUE(Object_FindByIndex(0)->InheritsFrom(2));
    EXPECT_FALSE(Object_FindByIndex(2)->InheritsFrom(0));
    EXPECT_FALSE(Object_FindByIndex(0)->HasEvent(EVENT_STEP, 0));
    // Linking again cuts it again.
    EXPECT_FALSE(Object_LinkParents());
    EXPECT_EQ(Object_FindByIndex(2)->parent, nullptr);
    EXPECT_TRUE(Object_Prepare());
}

TEST_F(ObjectDef, ParentIndexOutsideTheTableGivesNoParent)
{
    ObjSpec far, missing, none;
    far.parent = -100;
    missing.parent = 50;
    none.parent = 100000;
    EXPECT_TRUE(BuildObjt({far, missing, none}, 15).Load(15));
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Object_FindByIndex(i)->parent, nullptr) << i;
}

// ---- the object table -----------------------------------------------------------------

TEST_F(ObjectDef, AddAfterLoadingTakesTheNextIndexAndDeletedIndexesAreNotReused)
{
    std::vector<ObjSpec> objects(220);
    ASSERT_TRUE(BuildObjt(objects, 15).Load(15));
    EXPECT_EQ(Object_Add(), 220);
    EXPECT_STREQ(Object_GetName(220), "__newobject220");
    CObject* added = Object_FindByIndex(220);
    EXPECT_EQ(added->flags, 18u);
    EXPECT_EQ(added->spriteIndex, -1);
    EXPECT_EQ(added->maskIndex, -1);
    EXPECT_EQ(added->parentIndex, -1);
    EXPECT_TRUE(Object_Delete(220));
    EXPECT_FALSE(Object_Exists(220));
    EXPECT_FALSE(Object_Delete(220));
    EXPECT_EQ(Object_Add(), 221);
    EXPECT_EQ(g_ObjectCount, 222);
    // Table order is index order.
    EXPECT_EQ(Object_FindByName("obj"), 0);
}

TEST_F(ObjectDef, FindingByIndexAgreesWithTheTableThroughEveryChange)
{
    // The index lookup must give what the table gives for every key, also
    // after a second load over the first and an Add that lands on an index
    // the first load used (the table then holds the key twice and finds the
    // older entry first).
    auto agrees = [](const char* step) {
        SCOPED_TRACE(step);
        for (int32_t i = -3; i < 300; ++i)
            ASSERT_EQ(Object_FindByIndex(i), g_ObjectTable ? g_ObjectTable->Find(i) : nullptr) << i;
        EXPECT_EQ(Object_FindByIndex(INT32_MAX), nullptr);
        EXPECT_EQ(Object_FindByIndex(INT32_MIN), nullptr);
    };
    agrees("empty");
    std::vector<ObjSpec> objects(220);
    ASSERT_TRUE(BuildObjt(objects, 15).Load(15));
    agrees("first load");
    EXPECT_EQ(Object_Add(), 220);
    agrees("added");
    std::vector<ObjSpec> fewer(101);
    ASSERT_TRUE(BuildObjt(fewer, 15).Load(15));
    agrees("second load");
    EXPECT_EQ(Object_FindByIndex(150)->index, 150);  // kept from the first load
    EXPECT_EQ(Object_Add(), 101);                    // beside the first load's 101
    agrees("added twice");
    EXPECT_TRUE(Object_Delete(101));
    agrees("older twin deleted");
    EXPECT_TRUE(Object_Exists(101));
    EXPECT_TRUE(Object_Delete(101));
    EXPECT_TRUE(Object_Delete(220));
    agrees("deleted");
    EXPECT_FALSE(Object_Exists(101));
    Object_FreeAll();
    agrees("freed");
    Object_Init();
    agrees("made again");
}

TEST_F(ObjectDef, DeleteIsRefusedWhileInstancesPointAtTheDefinition)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    const int32_t parentIndex = parent->index;
    CInstance* instance = Make(parent);
    EXPECT_FALSE(Object_Delete(parentIndex));
    // Not in any list any more, but still bound.
    instance->LeaveObjectLists();
    EXPECT_FALSE(Object_Delete(parentIndex));
    // An instance of the child is listed under the parent.
    Instance_IdMapRemove(instance->id);
    delete instance;
    CInstance* ofChild = Make(child);
    EXPECT_FALSE(Object_Delete(parentIndex));
    Instance_IdMapRemove(ofChild->id);
    delete ofChild;
    EXPECT_TRUE(Object_Delete(parentIndex));
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(child->parentIndex, parentIndex);
}

TEST_F(ObjectDef, FreeAllAndInitLeaveAnEmptyTable)
{
    Def();
    Object_FreeAll();
    EXPECT_EQ(g_ObjectTable, nullptr);
    EXPECT_EQ(g_ObjectCount, 0);
    EXPECT_EQ(Object_FindByIndex(0), nullptr);
    EXPECT_EQ(Object_FindByName("__newobject0"), -1);
    Object_Init();
    EXPECT_EQ(g_ObjectTable->Count(), 0);
    EXPECT_EQ(g_ObjectTable->Mask(), 511);
}

// ---- events ----------------------------------------------------------------------------------

TEST_F(ObjectDef, EventsAreFoundOnTheNearestAncestor)
{
    ObjSpec base, middle, leaf, other, otherChild;
    base.events = {{EVENT_STEP, 0, 1}, {EVENT_DRAW, 0, 2}};
    middle.parent = 0;
    middle.events = {{EVENT_DRAW, 0, 3}};
    leaf.parent = 1;
    // Collisions: against object 4 itself and against its parent 3.
    leaf.events = {{EVENT_COLLISION, 3, 5}};
    other.name = "other";
    otherChild.parent = 3;
    ASSERT_TRUE(BuildObjt({base, middle, leaf, other, otherChild}, 15).Load(15));
    CObject* def = Object_FindByIndex(2);
    int32_t found = -1;
    EXPECT_EQ(def->FindEvent(EVENT_STEP, 0, &found)->codeIndex, 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(def->FindEvent(EVENT_DRAW, 0, &found)->codeIndex, 3);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(def->GetEvent(EVENT_DRAW, 0), nullptr);
    EXPECT_TRUE(def->HasEvent(EVENT_STEP, 0));
    EXPECT_FALSE(def->HasEvent(EVENT_STEP, 1));
    // A handler against the other object's parent fires for the child ...
    EXPECT_EQ(def->FindEvent(EVENT_COLLISION, 4, &found)->codeIndex, 5);
    EXPECT_EQ(found, 2);
    // ... but HasEvent knows no such rule.
    EXPECT_FALSE(def->HasEvent(EVENT_COLLISION, 4));
    EXPECT_EQ(Event_Find(2, EVENT_DRAW, 0, &found)->codeIndex, 3);
    EXPECT_EQ(Event_Find(99, EVENT_DRAW, 0, &found), nullptr);
    EXPECT_TRUE(def->InheritsFrom(0));
    EXPECT_FALSE(def->InheritsFrom(2));
}

// The per-frame event tests over a deep chain read the inherited sets: the
// answers are the chain's, and asking again walks no chain until a link or
// an event changes.
TEST_F(ObjectDef, InheritedEventsAnswerADeepChainWithoutWalkingIt)
{
    constexpr int kDepth = 5000;
    std::vector<ObjSpec> chain(kDepth);
    for (int i = 1; i < kDepth; ++i) chain[i].parent = i - 1;
    chain[0].events = {{EVENT_DRAW, 64, 1}, {EVENT_DRAW, 300, 2}};  // one past what the sets cover
    chain[kDepth / 2].events = {{EVENT_DRAW, 0, 3}};
    ASSERT_TRUE(BuildObjt(chain, 15).Load(15));
    CObject* leaf = Object_FindByIndex(kDepth - 1);
    CObject* top = Object_FindByIndex(0);
    EXPECT_TRUE(leaf->HasEvent(EVENT_DRAW, 64));
    EXPECT_TRUE(leaf->HasEvent(EVENT_DRAW, 0));
    EXPECT_FALSE(top->HasEvent(EVENT_DRAW, 0));
    EXPECT_FALSE(leaf->HasEvent(EVENT_DRAW, 65));
    EXPECT_FALSE(leaf->HasEvent(EVENT_STEP, 64));
    EXPECT_TRUE(Object_AnyHasEvent(EVENT_DRAW, 0));
    EXPECT_FALSE(Object_AnyHasEvent(EVENT_DRAW, 72));

    // Three frames' worth of tests: every definition, every draw sub-event.
    const uint64_t walks = Object_EventChainWalks();
    for (int frame = 0; frame < 3; ++frame) {
        for (int s = 0; s < 80; ++s) {
            EXPECT_EQ(Object_AnyHasEvent(EVENT_DRAW, s), s == 0 || s == 64);
            for (int i = 0; i < kDepth; i += 97)
                ASSERT_EQ(Object_FindByIndex(i)->HasEvent(EVENT_DRAW, s), s == 64 || (s == 0 && i >= kDepth / 2))
                    << i << " " << s;
        }
    }
    EXPECT_EQ(Object_EventChainWalks(), walks);
    // Beyond the sets the chain is walked as before.
    EXPECT_TRUE(leaf->HasEvent(EVENT_DRAW, 300));
    EXPECT_EQ(Object_EventChainWalks(), walks + 1);

    // A link cut by hand: below it the top's event is no longer inherited.
    CObject* cut = Object_FindByIndex(kDepth / 4);
    cut->parentIndex = -1;
    cut->parent = nullptr;
    Object_ParentLinksChanged();
    EXPECT_FALSE(leaf->HasEvent(EVENT_DRAW, 64));
    EXPECT_TRUE(leaf->HasEvent(EVENT_DRAW, 0));
    EXPECT_TRUE(Object_FindByIndex(kDepth / 4 - 1)->HasEvent(EVENT_DRAW, 64));
    EXPECT_TRUE(Object_AnyHasEvent(EVENT_DRAW, 64));
    // A definition's own parent pointer set without telling is noticed.
    cut->parent = top;
    EXPECT_TRUE(cut->HasEvent(EVENT_DRAW, 64));
}

TEST_F(ObjectDef, CollisionHandlerAgainstTheObjectItselfWinsOverItsParent)
{
    ObjSpec a, parent, child;
    a.events = {{EVENT_COLLISION, 1, 10}, {EVENT_COLLISION, 2, 20}};
    child.parent = 1;
    ASSERT_TRUE(BuildObjt({a, parent, child}, 15).Load(15));
    EXPECT_EQ(Object_FindByIndex(0)->FindEvent(EVENT_COLLISION, 2)->codeIndex, 20);
}

TEST_F(ObjectDef, InvalidEventArgumentIsReported)
{
    ErrorCapture errors;
    CObject* def = Def();
    EXPECT_EQ(def->GetEvent(14, 0), nullptr);
    EXPECT_EQ(def->GetEvent(3, -1), nullptr);
    EXPECT_EQ(def->GetEvent(-1, 0), nullptr);
    EXPECT_EQ(def->GetEvent(3, 1000), nullptr);  // not an error: just absent
    ASSERT_EQ(ErrorCapture::Messages().size(), 3u);
    EXPECT_EQ(ErrorCapture::Messages()[0], "Invalid event argument");
}

TEST_F(ObjectDef, EachEventOwnsTheCodeUnitOfItsFirstAction)
{
    ObjSpec o;
    o.events = {{EVENT_CREATE, 0, 7}, {EVENT_STEP, 0, 8, 2}};
    EXPECT_TRUE(BuildObjt({o}, 15).Load(15));
    CObject* def = Object_FindByIndex(0);
    ASSERT_NE(def->GetEvent(EVENT_CREATE, 0)->code, nullptr);
    EXPECT_EQ(def->GetEvent(EVENT_CREATE, 0)->code->index, 7);
    EXPECT_EQ(def->GetEvent(EVENT_CREATE, 0)->code->compiledEntry, Code_CompiledEntry(7));
    EXPECT_EQ(def->GetEvent(EVENT_STEP, 0)->code->index, 8);
    // The units go with the definitions (the leak checker sees any left).
    Object_FreeAll();
}

TEST_F(ObjectDef, WithoutCodeUnitsEventsStayAbsent)
{
    Code_InstallLink(nullptr);
    ObjSpec o;
    o.events = {{EVENT_STEP, 0, 3}};
    EXPECT_TRUE(BuildObjt({o}, 15).Load(15));
    CObject* def = Object_FindByIndex(0);
    ASSERT_NE(def->GetEvent(EVENT_STEP, 0), nullptr);
    EXPECT_EQ(def->GetEvent(EVENT_STEP, 0)->name, nullptr);
    EXPECT_EQ(def->GetEvent(EVENT_STEP, 0)->code, nullptr);
    EXPECT_FALSE(def->HasEvent(EVENT_STEP, 0));
}

TEST_F(ObjectDef, EventWithoutActionsIsPresentWithoutCode)
{
    ObjSpec o;
    o.events = {{EVENT_STEP, 0, 0, 0}};
    ASSERT_TRUE(BuildObjt({o}, 15).Load(15));
    CEvent* event = Object_FindByIndex(0)->GetEvent(EVENT_STEP, 0);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->codeIndex, -1);
    EXPECT_TRUE(Object_FindByIndex(0)->HasEvent(EVENT_STEP, 0));
}

// ---- instance lists ------------------------------------------------------------------------------

TEST_F(ObjectDef, InstanceListsHoldOwnAndDescendantInstances)
{
    CObject* base = Def();
    CObject* middle = Def(base->index);
    CObject* leaf = Def(middle->index);
    CObject* other = Def();
    CInstance* b = Make(base);
    CInstance* m = Make(middle);
    CInstance* l = Make(leaf);
    CInstance* o = Make(other);
    using V = std::vector<CInstance*>;
    EXPECT_EQ(Walk(base->instances), V{b});
    EXPECT_EQ(Walk(base->instancesAll), (V{b, m, l}));
    EXPECT_EQ(Walk(middle->instances), V{m});
    EXPECT_EQ(Walk(middle->instancesAll), (V{m, l}));
    EXPECT_EQ(Walk(leaf->instancesAll), V{l});
    EXPECT_EQ(Walk(other->instancesAll), V{o});
    EXPECT_EQ(base->instancesAll.count, 3);

    leaf->RemoveInstance(l);
    EXPECT_EQ(Walk(base->instancesAll), (V{b, m}));
    EXPECT_EQ(Walk(middle->instancesAll), V{m});
    EXPECT_EQ(leaf->instances.count, 0);
    leaf->AddInstance(l);

    Object_ClearInstanceLists();
    EXPECT_EQ(base->instancesAll.first, nullptr);
    EXPECT_EQ(base->instancesAll.count, 0);
    EXPECT_EQ(leaf->instances.count, 0);
}

// ---- the iterator ------------------------------------------------------------------------------

TEST_F(ObjectDef, IteratorOverAnObjectRunsListsThenPendingChangesThenActivations)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    CObject* other = Def();
    CInstance* p1 = Make(parent);
    CInstance* c1 = Make(child);
    CInstance* p2 = Make(parent);
    CInstance* d1 = Make(parent);
    Deactivate(d1, true);
    CInstance* x1 = Make(other);
    CInstance* x2 = Make(other);
    x1->ChangeObject(parent->index);
    x2->ChangeObject(child->index);  // not exactly the target: not met
    d1->SetDeactivated(false);
    PendingActivationList.AddUnique(d1);

    using V = std::vector<CInstance*>;
    EXPECT_EQ(Iterate(parent->index), (V{p1, c1, p2, x1, d1}));
    EXPECT_EQ(Iterate(child->index), (V{c1, x2}));

    UpdateActiveLists();
    EXPECT_EQ(Iterate(parent->index), (V{p1, c1, p2, d1, x1, x2}));
    EXPECT_EQ(Iterate(other->index), V{});
}

TEST_F(ObjectDef, IteratorYieldsDeactivatedDescendantsLastWhenAsked)
{
    CObject* parent = Def();
    CObject* child = Def(parent->index);
    CInstance* c1 = Make(child);
    CInstance* p1 = Make(parent);
    CInstance* c2 = Make(child);
    Deactivate(c1, true);
    using V = std::vector<CInstance*>;
    EXPECT_EQ(Iterate(parent->index), (V{p1, c2}));
    EXPECT_EQ(Iterate(parent->index, true), (V{p1, c2, c1}));
    EXPECT_EQ(Iterate(child->index, true), (V{c2, c1}));
    Deactivate(p1, true);
    EXPECT_EQ(Iterate(parent->index, true), (V{c2, c1, p1}));
    EXPECT_EQ(Iterate(child->index, true), (V{c2, c1}));
}

TEST_F(ObjectDef, IteratorOverOtherTargets)
{
    CObject* def = Def();
    CInstance* a = Make(def, 5);
    CInstance* b = Make(def, -5);
    using V = std::vector<CInstance*>;
    EXPECT_EQ(Iterate(TARGET_SELF, false, a, b), V{a});
    EXPECT_EQ(Iterate(TARGET_OTHER, false, a, b), V{b});
    EXPECT_EQ(Iterate(TARGET_SELF, false, nullptr, b), V{});
    EXPECT_EQ(Iterate(TARGET_ALL), (V{b, a}));
    EXPECT_EQ(Iterate(a->id), V{a});
    EXPECT_EQ(Iterate(nextId), V{});
    EXPECT_EQ(Iterate(TARGET_NOONE), V{});
    EXPECT_EQ(Iterate(-5), V{});
    EXPECT_EQ(Iterate(4321), V{});  // an object index with no definition
    RunRoom = nullptr;
    EXPECT_EQ(Iterate(TARGET_ALL), V{});
    EXPECT_EQ(Iterate(def->index, true), (V{a, b}));
    RunRoom = room;
}

}  // namespace

namespace {

TEST_F(ObjectDef, PrepareLeavesNoEventContextBehind)
{
    ObjSpec a, b;
    a.events = {{EVENT_STEP, 2, 1}};
    b.events = {{EVENT_CREATE, 0, 2}, {EVENT_ALARM, 4, 3}};
    ASSERT_TRUE(BuildObjt({a, b}, 15).Load(15));
    // Preparing leaves no context behind: code that runs later outside any
    // event was reported as the last prepared event (the Create event of
    // the game's last object).
    const EventContext saved = g_CurrentEvent;
    const EventContext outside{};
    g_CurrentEvent = outside;
    EXPECT_TRUE(Object_Prepare());
    EXPECT_EQ(g_CurrentEvent.objectIndex, -1);
    EXPECT_EQ(g_CurrentEvent.eventType, 0);
    EXPECT_EQ(g_CurrentEvent.eventNumber, 0);
    EXPECT_EQ(g_CurrentEvent.code, RunningCode::Outside);
    Event_RestoreCurrent(saved);
}

}  // namespace
