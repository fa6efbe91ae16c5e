/*
 * Checks how a CInstance is written to a buffer by Save and read back by Load, down to byte
 * offsets. The record is a 256-byte fixed part, followed by a counted run of slot values or a
 * property list when the game state calls for one. Tests build an instance in the ObjectWorld
 * fixture, save it, rewind or edit the bytes, and load them into a blank instance. What follows
 * the fixed part depends on two pieces of global state, the runtime flag and the variable name
 * tables, so these must be set before an instance is made, saved or loaded.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../console_capture.h"
#include "Buffer/Buffer_Core.h"
#include "Code/Code_Variable.h"
#include "Object/Object_Base.h"
#include "Object/Object_Collision.h"
#include "Object/Object_VarList.h"
#include "collision_sprites.h"
#include "object_world.h"

namespace {

// Puts the runtime flag and the name tables into a known state around each test, since both change
// the length of a record. Tests that need the runtime on set the flag themselves before making any
// instance.
struct SaveRecord : ObjectWorld {
    void SetUp() override
    {
        ObjectWorld::SetUp();
        ObjectRuntimeEnabled = false;
        // No instance variables unless a test declares some.
        Variable_ResizeNameTables(0, 0);
    }
    void TearDown() override
    {
        // Load can put an instance on its object's instance list, so these are deleted before
        // ObjectWorld::TearDown runs.
        for (CInstance* i : loose) delete i;
        ObjectWorld::TearDown();
        ObjectRuntimeEnabled = false;
        Variable_ResizeNameTables(0, 0);
        Variable_ResetNames();
    }
    // An instance as the room constructs one before loading into it.
    CInstance* Blank()
    {
        // A blank starts with id 0, x 0, sprite_index -1 and no slot map. ExpectRefused depends on
        // those starting values to tell that nothing was loaded. The pointer is kept in loose, so
        // tests never delete it themselves.
        auto* i = new CInstance(0, 0, 0, 0, false);
        loose.push_back(i);
        return i;
    }
    // Copies only the used bytes, not the whole allocation, so the vector's size is the length of
    // the record.
    static std::vector<uint8_t> Bytes(const IBuffer& b)
    {
        return std::vector<uint8_t>(b.m_data, b.m_data + b.m_usedSize);
    }
    std::vector<CInstance*> loose;
};

// Reads four bytes in host byte order. memcpy keeps this valid at any offset, aligned or not; the
// caller must make sure that at + 4 does not pass the end of the vector.
int32_t S32At(const std::vector<uint8_t>& b, size_t at)
{
    int32_t v;
    memcpy(&v, &b[at], 4);
    return v;
}
float F32At(const std::vector<uint8_t>& b, size_t at)
{
    float v;
    memcpy(&v, &b[at], 4);
    return v;
}
void PutS32(std::vector<uint8_t>& b, size_t at, int32_t v) { memcpy(&b[at], &v, 4); }

// Every stored field set to a value of its own.
void Fill(CInstance* i)
{
    // The id, like the other values here, differs from what a blank instance holds, so a field
    // that Load skipped would show up. deactivated and object_index are not set here; tests that
    // care about them set them on their own.
    i->id = 100123;
    i->sprite_index = 7;
    i->image_index = 2.5f;
    i->image_speed = 0.25f;
    i->image_xscale = -1.5f;
    i->image_yscale = 3.0f;
    i->image_angle = 45.0f;
    i->image_alpha = 0.5f;
    i->image_blend = 0xffffff;
    i->mask_index = 9;
    i->depth = -12.0f;
    i->preciseCollision = true;
    // Steps by 1.25 before each store, so x gets 2.25, y gets 3.5 and vspeed, the thirteenth, gets
    // 17.25. No two fields match, so a swap in the save order is caught. The steps are exact in
    // binary, which lets the floats be compared with EXPECT_EQ.
    float v = 1.0f;
    for (float* f : {&i->x, &i->y, &i->xstart, &i->ystart, &i->xprevious, &i->yprevious,
                     &i->direction, &i->speed, &i->friction, &i->gravity_direction, &i->gravity,
                     &i->hspeed, &i->vspeed})
        *f = (v += 1.25f);
    i->visible = false;
    i->solid = true;
    i->persistent = true;
    // Gives -3, 7, 17 and so on up to 107 for alarm 11, so each alarm can be told from its
    // neighbours and a negative value is covered too.
    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k) i->alarm[k] = 10 * k - 3;
    i->markedDestroyed = true;
    i->path_index = 4;
    i->path_position = 0.125f;
    i->path_positionprevious = 0.0625f;
    i->path_speed = -2.0f;
    i->path_scale = 1.5f;
    i->path_orientation = 90.0f;
    i->path_endaction = 3;
    i->pathXStart = 11.0f;
    i->pathYStart = 12.0f;
    i->timeline_index = 5;
    i->timelinePrevPosition = 6.0f;
    i->timeline_position = 7.0f;
    i->timeline_speed = 0.75f;
    i->timeline_running = true;
    i->timeline_loop = true;
    i->outsideRoom = true;
    i->layer = 1234;
    // Marks the box as up to date. With the flag left on, Save would work the box out again and
    // the four hand-set edges below would be lost.
    i->bboxDirty = false;
    i->bbox_left = -5;
    i->bbox_right = 20;
    i->bbox_top = 3;
    i->bbox_bottom = 40;
}

// Compares exactly, floats included, because a round trip copies values without any arithmetic. A
// field added to the record needs a line both here and in Fill, or its loss would go unnoticed.
void ExpectSameFields(const CInstance* a, const CInstance* b)
{
    EXPECT_EQ(a->id, b->id);
    EXPECT_EQ(a->deactivated, b->deactivated);
    EXPECT_EQ(a->object_index, b->object_index);
    EXPECT_EQ(a->sprite_index, b->sprite_index);
    EXPECT_EQ(a->image_index, b->image_index);
    EXPECT_EQ(a->image_speed, b->image_speed);
    EXPECT_EQ(a->image_xscale, b->image_xscale);
    EXPECT_EQ(a->image_yscale, b->image_yscale);
    EXPECT_EQ(a->image_angle, b->image_angle);
    EXPECT_EQ(a->image_alpha, b->image_alpha);
    EXPECT_EQ(a->image_blend, b->image_blend);
    EXPECT_EQ(a->mask_index, b->mask_index);
    EXPECT_EQ(a->depth, b->depth);
    EXPECT_EQ(a->preciseCollision, b->preciseCollision);
    EXPECT_EQ(a->x, b->x);
    EXPECT_EQ(a->y, b->y);
    EXPECT_EQ(a->xstart, b->xstart);
    EXPECT_EQ(a->ystart, b->ystart);
    EXPECT_EQ(a->xprevious, b->xprevious);
    EXPECT_EQ(a->yprevious, b->yprevious);
    EXPECT_EQ(a->direction, b->direction);
    EXPECT_EQ(a->speed, b->speed);
    EXPECT_EQ(a->friction, b->friction);
    EXPECT_EQ(a->gravity_direction, b->gravity_direction);
    EXPECT_EQ(a->gravity, b->gravity);
    EXPECT_EQ(a->hspeed, b->hspeed);
    EXPECT_EQ(a->vspeed, b->vspeed);
    EXPECT_EQ(a->bbox_left, b->bbox_left);
    EXPECT_EQ(a->bbox_right, b->bbox_right);
    EXPECT_EQ(a->bbox_top, b->bbox_top);
    EXPECT_EQ(a->bbox_bottom, b->bbox_bottom);
    EXPECT_EQ(a->visible, b->visible);
    EXPECT_EQ(a->solid, b->solid);
    EXPECT_EQ(a->persistent, b->persistent);
    for (int k = 0; k < INSTANCE_ALARM_COUNT; ++k) EXPECT_EQ(a->alarm[k], b->alarm[k]) << k;
    EXPECT_EQ(a->markedDestroyed, b->markedDestroyed);
    EXPECT_EQ(a->path_index, b->path_index);
    EXPECT_EQ(a->path_position, b->path_position);
    EXPECT_EQ(a->path_positionprevious, b->path_positionprevious);
    EXPECT_EQ(a->path_speed, b->path_speed);
    EXPECT_EQ(a->path_scale, b->path_scale);
    EXPECT_EQ(a->path_orientation, b->path_orientation);
    EXPECT_EQ(a->path_endaction, b->path_endaction);
    EXPECT_EQ(a->pathXStart, b->pathXStart);
    EXPECT_EQ(a->pathYStart, b->pathYStart);
    EXPECT_EQ(a->timeline_index, b->timeline_index);
    EXPECT_EQ(a->timelinePrevPosition, b->timelinePrevPosition);
    EXPECT_EQ(a->timeline_position, b->timeline_position);
    EXPECT_EQ(a->timeline_speed, b->timeline_speed);
    EXPECT_EQ(a->timeline_running, b->timeline_running);
    EXPECT_EQ(a->timeline_loop, b->timeline_loop);
    EXPECT_EQ(a->outsideRoom, b->outsideRoom);
    EXPECT_EQ(a->layer, b->layer);
}

TEST_F(SaveRecord, EveryFieldAndSlotSurvivesARoundTrip)
{
    // Five slots: a number, a string, one left unset, a 64-bit integer and a pointer, so the kinds
    // of value are mixed within a single record.
    Variable_ResizeNameTables(0, 5);
    CObject* def = Def();
    def->flags = 0;  // the object's flags differ from the saved ones
    CInstance* a = Make(def);
    Fill(a);
    a->object_index = def->index;
    RValue v = RValue_Real(2.5);
    RValue::Assign(a->GetSlot(0), &v);
    RValue_SetString(a->GetSlot(1), "text");
    // Too large for 32 bits, so a value cut to its low half on the way would not compare equal.
    RValue_SetInt64(a->GetSlot(3), -9000000000LL);
    // A pointer is never restored.
    RValue* p = a->GetSlot(4);
    p->ptr = a;
    p->flags = 0;
    p->kind = VALUE_PTR;

    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    // Position after saving, compared with the position after loading: Load must consume exactly
    // what Save wrote, or whatever follows the record in a larger save would be read from the
    // wrong place.
    const int32_t written = buffer.m_position;
    buffer.Seek(0, 0);
    CInstance* b = Blank();
    ASSERT_TRUE(b->Load(&buffer));
    EXPECT_EQ(buffer.m_position, written);
    ExpectSameFields(a, b);
    // The record holds only the object's index; Load has to turn it back into the object pointer.
    EXPECT_EQ(b->object, def);

    EXPECT_EQ(b->GetSlot(0)->Kind(), VALUE_REAL);
    EXPECT_EQ(b->GetSlot(0)->val, 2.5);
    EXPECT_STREQ(RValue_StringText(b->GetSlot(1)), "text");
    // A slot that was never assigned comes back unset, which is distinct from the undefined that
    // replaces the pointer in slot 4.
    EXPECT_EQ(b->GetSlot(2)->Kind(), VALUE_UNSET);
    EXPECT_EQ(b->GetSlot(3)->Kind(), VALUE_INT64);
    EXPECT_EQ(b->GetSlot(3)->v64, -9000000000LL);
    EXPECT_EQ(b->GetSlot(4)->Kind(), VALUE_UNDEFINED);
    // Takes the hand-made pointer to the instance itself out of the slot, so that it is not there
    // when the instance is destroyed.
    a->GetSlot(4)->kind = VALUE_UNDEFINED;
}

TEST_F(SaveRecord, FixedPartLayout)
{
    CInstance* a = Make(nullptr);
    Fill(a);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    // These offsets are the saved format. Moving a field changes what existing records mean, even
    // though a round trip through the same code would still pass.
    a->Save(&buffer);
    const std::vector<uint8_t> b = Bytes(buffer);
    // No variables in the game: the record is the fixed part alone.
    ASSERT_EQ(b.size(), 256u);
    EXPECT_EQ(S32At(b, 0), 100123);
    EXPECT_EQ(S32At(b, 40), 0xffffff);  // image_blend
    EXPECT_EQ(F32At(b, 48), -12.0f);    // depth
    EXPECT_EQ(S32At(b, 52), 1);         // precise
    // Box in the order left, right, top, bottom.
    EXPECT_EQ(S32At(b, 108), -5);
    EXPECT_EQ(S32At(b, 112), 20);
    EXPECT_EQ(S32At(b, 116), 3);
    EXPECT_EQ(S32At(b, 120), 40);
    // Twelve alarms of 4 bytes run from 136 to 183, so alarm 11 sits at 136 + 11 * 4 = 180 and
    // markedDestroyed follows at 184.
    EXPECT_EQ(S32At(b, 136), -3);  // alarm[0]
    EXPECT_EQ(S32At(b, 180), 107); // alarm[11]
    EXPECT_EQ(S32At(b, 184), 1);   // markedDestroyed
    EXPECT_EQ(S32At(b, 252), 1234);
}

TEST_F(SaveRecord, RecordLengthWithVariables)
{
    Variable_ResizeNameTables(0, 3);
    // Only slot 1 is assigned, yet the count written is 3, the number of declared variables. The
    // record comes to 256 + 4 + 4 + 12 + 4 = 280 bytes.
    CInstance* a = Make(nullptr);
    RValue v = RValue_Real(1);
    RValue::Assign(a->GetSlot(1), &v);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    // Count, then an unset (4 bytes), a number (4 + 8) and an unset.
    EXPECT_EQ(buffer.m_usedSize, 256 + 4 + 4 + 12 + 4);
    EXPECT_EQ(S32At(Bytes(buffer), 256), 3);
    // Saving made no slots.
    EXPECT_EQ(a->slotMap->Find(0), -1);
}

TEST_F(SaveRecord, DirtyBoxIsRecomputedBeforeSaving)
{
    StubSpriteService sprites;
    AddStubSprite(1, Plain(10, 8));
    CObject* def = Def();
    def->spriteIndex = 1;
    CInstance* a = Make(def);
    // Moving the instance only marks its box as out of date; nothing has worked out the new one
    // when Save is called.
    a->SetPosition(30, 40);
    ASSERT_TRUE(a->bboxDirty);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    const std::vector<uint8_t> b = Bytes(buffer);
    // The 10 by 8 sprite at (30, 40) covers 30 to 39 across and 40 to 47 down. Right and bottom
    // are the last pixels covered, hence 30 + 10 - 1 and 40 + 8 - 1.
    EXPECT_EQ(S32At(b, 108), 30);
    EXPECT_EQ(S32At(b, 112), 39);
    EXPECT_EQ(S32At(b, 116), 40);
    EXPECT_EQ(S32At(b, 120), 47);
}

TEST_F(SaveRecord, DeactivatedInstanceStaysOutOfItsObjectLists)
{
    CObject* def = Def();
    CInstance* a = Make(def);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    for (bool off : {false, true}) {
        // Set directly on the field, so the only thing that differs between the two passes is the
        // saved flag. The second pass writes over the first record from position 0.
        a->deactivated = off;
        buffer.Seek(0, 0);
        a->Save(&buffer);
        buffer.Seek(0, 0);
        CInstance* b = Blank();
        ASSERT_TRUE(b->Load(&buffer));
        EXPECT_EQ(b->deactivated, off);
        // The instance loaded in the first pass is still alive in the second, so the search is for
        // this pass's pointer and not for a list length.
        const std::vector<CInstance*> listed = Walk(def->instances);
        EXPECT_EQ(std::find(listed.begin(), listed.end(), b) != listed.end(), !off);
    }
}

TEST_F(SaveRecord, AnyNonZeroFlagReadsAsTrue)
{
    CInstance* a = Make(nullptr);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    std::vector<uint8_t> bytes = Bytes(buffer);
    // Flags take a whole 32-bit word each. Writing 5 and -1 checks that Load tests for non-zero
    // instead of comparing with 1 or keeping the low bit; persistent, left at 0, must stay false.
    PutS32(bytes, 128, 5);    // solid
    PutS32(bytes, 240, -1);   // timeline_running
    Buffer_Standard in(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
    // The used size is what marks the end of the record for Load, so it is set by hand for a
    // buffer laid over ready-made bytes.
    in.m_usedSize = in.m_size;
    CInstance* b = Blank();
    ASSERT_TRUE(b->Load(&in));
    EXPECT_TRUE(b->solid);
    EXPECT_TRUE(b->timeline_running);
    EXPECT_FALSE(b->persistent);
}

TEST_F(SaveRecord, PropertyListRoundTrip)
{
    // Must come before Make and Blank: an instance gets its property list while it is being made,
    // and only if the runtime is on.
    ObjectRuntimeEnabled = true;
    const int32_t id = Variable_IdByName("score");
    CInstance* a = Make(nullptr);
    ASSERT_NE(a->properties, nullptr);
    RValue v = RValue_Real(77);
    a->properties->SetVar(id, ARRAY_INDEX_NONE, &v);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    // With no slot variables declared, the word after the fixed part is the number of properties.
    EXPECT_EQ(S32At(Bytes(buffer), 256), 1);
    buffer.Seek(0, 0);
    CInstance* b = Blank();
    ASSERT_TRUE(b->Load(&buffer));
    EXPECT_EQ(buffer.m_position, buffer.m_usedSize);
    RValue out = RValue_Undefined();
    EXPECT_TRUE(b->properties->GetVar(id, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.val, 77.0);
    RValue::Free(&out);
}

// What follows the fixed part is what a freshly made instance reads, however
// the saved instance came to differ from one.
TEST_F(SaveRecord, TheLayoutIsTheOneAFreshInstanceReads)
{
    // Each case makes the saved instance differ from a fresh one in some way. The length to expect
    // follows from the global state at saving time, not from what the instance happens to own.
    struct Case {
        const char* name;
        bool runtime;
        int32_t variablesBefore;  // when the instance is made
        int32_t variablesAfter;   // when it is saved and loaded
        bool ownList;             // a named property made outside the runtime
        bool dropList;            // made before the runtime came on: no list
        size_t length;
    };
    const Case cases[] = {
        {"a list made outside the runtime is left out", false, 0, 0, true, false, 256},
        {"the runtime on, an instance without a list", true, 0, 0, false, true, 260},
        {"variables added after the instance was made", false, 0, 2, false, false, 256 + 4 + 2 * 4},
        {"both, outside the runtime", false, 0, 2, true, false, 256 + 4 + 2 * 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectRuntimeEnabled = c.runtime;
        Variable_ResizeNameTables(0, c.variablesBefore);
        CInstance* a = Make(nullptr);
        if (c.ownList) {
            RValue v = RValue_Real(3);
            RValue::Assign(a->FindOrAllocProperty("shield"), &v);
            ASSERT_NE(a->properties, nullptr);
        }
        if (c.dropList) {
            // Stands in for an instance made while the runtime was off. Save must still write a
            // count of zero, which gives 256 + 4 = 260 bytes, because the blank that loads it will
            // have a list and expect one.
            delete a->properties;
            a->properties = nullptr;
        }
        // Resized between making and saving. In the cases with two new variables the record holds
        // a count of 2 and two unset values of 4 bytes, 268 bytes in all.
        Variable_ResizeNameTables(0, c.variablesAfter);
        Buffer_Standard buffer(16, BUFFER_GROW, 1);
        a->Save(&buffer);
        EXPECT_EQ(static_cast<size_t>(buffer.m_position), c.length);
        buffer.Seek(0, 0);
        // CheckSaved steps over the record without an instance and must stop where Save and Load
        // do, so the position is compared as well as the result.
        EXPECT_TRUE(CInstance::CheckSaved(&buffer));
        EXPECT_EQ(static_cast<size_t>(buffer.m_position), c.length);
        buffer.Seek(0, 0);
        CInstance* b = Blank();
        ASSERT_TRUE(b->Load(&buffer));
        EXPECT_EQ(buffer.m_position, buffer.m_usedSize);
        EXPECT_EQ(b->id, a->id);
        EXPECT_EQ(b->properties != nullptr, c.runtime);
    }
}

// A refused record leaves the instance and the buffer's position as they were.
void ExpectRefused(CInstance* b, IBuffer* in, int32_t position)
{
    EXPECT_FALSE(b->Load(in));
    EXPECT_EQ(in->m_position, position);
    // The record in TruncatedRecordIsRefused holds id 100123, x 2.25 and sprite 7, so finding the
    // blank's own values here shows that Load copied nothing before it gave up.
    EXPECT_EQ(b->id, 0);
    EXPECT_EQ(b->x, 0.0f);
    EXPECT_EQ(b->sprite_index, -1);
    EXPECT_EQ(b->slotMap, nullptr);
}

TEST_F(SaveRecord, TruncatedRecordIsRefused)
{
    Variable_ResizeNameTables(0, 2);
    CInstance* a = Make(nullptr);
    Fill(a);
    // The string comes first and the number last, so the final 12 bytes are known to be the
    // number: 4 for its kind and 8 for its value.
    RValue_SetString(a->GetSlot(0), "abcdef");
    RValue v = RValue_Real(3);
    RValue::Assign(a->GetSlot(1), &v);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    const std::vector<uint8_t> whole = Bytes(buffer);
    // Cut inside the fixed part, before the count, inside the count, inside
    // a string, before the last value and one byte short of the end.
    for (size_t cut : {size_t{0}, size_t{100}, size_t{255}, size_t{256}, size_t{258}, size_t{266},
                       whole.size() - 12, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        part.resize(cut + 8, 0);  // room past the written part is not record
        Buffer_Standard in(part.data(), static_cast<int32_t>(part.size()), BUFFER_FIXED, 1, false);
        // Load must go by this size. The spare zero bytes after the cut are in the buffer and
        // would otherwise read as valid data.
        in.m_usedSize = static_cast<int32_t>(cut);
        ExpectRefused(Blank(), &in, 0);
    }
    // A wrap buffer goes back to its start instead of growing, so 16 bytes cannot hold even the
    // fixed part. Reads from it would go round and never run out, so Load cannot rely on a failed
    // read to refuse it.
    Buffer_Standard wrap(16, BUFFER_WRAP, 1);
    a->Save(&wrap);
    wrap.Seek(0, 0);
    ExpectRefused(Blank(), &wrap, 0);
}

TEST_F(SaveRecord, ImpossibleVariableCountsAreRefused)
{
    Variable_ResizeNameTables(0, 1);
    CInstance* a = Make(nullptr);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    const std::vector<uint8_t> whole = Bytes(buffer);
    ASSERT_EQ(whole.size(), 256u + 4 + 4);

    // Each count fails for a different reason. The first times 4 does not fit in 32 bits; the last
    // comes with all of its 280000 bytes, so only an upper limit on the count can refuse it.
    struct Case {
        const char* what;
        int32_t count;
        size_t values;  // undefined values (4 bytes each) following the count
    } cases[] = {
        {"more than the bytes left", 0x7fffffff, 1},
        {"negative", -1, 1},
        {"above the cap, bytes there", 70000, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(whole.begin(), whole.begin() + 256);
        bytes.resize(256 + 4 + 4 * c.values, 0);
        PutS32(bytes, 256, c.count);
        for (size_t k = 0; k < c.values; ++k) PutS32(bytes, 260 + 4 * k, VALUE_UNDEFINED);
        Buffer_Standard in(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
        in.m_usedSize = in.m_size;
        ExpectRefused(Blank(), &in, 0);
    }
}

TEST_F(SaveRecord, PropertyCountBeyondTheBytesIsRefused)
{
    ObjectRuntimeEnabled = true;
    CInstance* a = Make(nullptr);
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    std::vector<uint8_t> bytes = Bytes(buffer);
    ASSERT_EQ(bytes.size(), 260u);
    // Replaces a count of 0 with 1000 while no bytes follow. The instance record is refused as a
    // whole, unlike a bare list, whose Load keeps the entries it could read.
    PutS32(bytes, 256, 1000);
    Buffer_Standard in(bytes.data(), static_cast<int32_t>(bytes.size()), BUFFER_FIXED, 1, false);
    in.m_usedSize = in.m_size;
    CInstance* b = Blank();
    EXPECT_FALSE(b->Load(&in));
    EXPECT_EQ(in.m_position, 0);
    EXPECT_EQ(b->id, 0);
}

TEST_F(SaveRecord, VariableCountMismatchWarnsAndLoadsEverySlot)
{
    Variable_ResizeNameTables(0, 4);
    CInstance* a = Make(nullptr);
    for (int32_t k = 0; k < 4; ++k) {
        RValue v = RValue_Real(k + 10);
        RValue::Assign(a->GetSlot(k), &v);
    }
    Buffer_Standard buffer(16, BUFFER_GROW, 1);
    a->Save(&buffer);
    buffer.Seek(0, 0);
    // Four values were saved and only two variables are declared now. The count is possible and
    // its bytes are all there, so this is a warning and not a refusal.
    Variable_ResizeNameTables(0, 2);
    CInstance* b = Blank();
    ConsoleCapture console;
    ASSERT_TRUE(b->Load(&buffer));
    EXPECT_NE(console.Text().find("WARNING! game_load variable mismatch - unpredictable results!"),
              std::string::npos);
    EXPECT_EQ(buffer.m_position, buffer.m_usedSize);
    // Values beyond the current count still land in their slots.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(b->GetSlot(k)->val, k + 10.0) << k;
}

}  // namespace
