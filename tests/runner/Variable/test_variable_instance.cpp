/*
 * Checks the built-in variables that belong to an instance, along with a few program-wide rows
 * that need none. Every test starts from a freshly registered table, empty services and a new
 * instance at (10, 20) with id 100001. Write and Read turn a name into an id, go through
 * Variable_WriteById and Variable_ReadById, and report a refusal as false or NaN. The functions
 * near the top take the place of the box, sprite and layer modules, and some count their calls in
 * globals that SetUp zeroes. A test installs the ones it needs with InstanceVar_SetServices, and
 * TearDown takes them out again.
 */
#include <cmath>
#include <limits>
#include <string>

#include "Code/Code_Value.h"
#include "Variable/Variable_Access.h"
#include "Variable/Variable_Builtin.h"
#include "Variable/Variable_Instance.h"
#include "runner/Object/object_world.h"

namespace {

// Read returns this for a refused read. NaN compares unequal to any number, itself included, so a
// refusal can't pass an EXPECT_EQ by accident.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---- replaceable services ----------------------------------------------------------------------

int g_boxComputes = 0;
// The four edges are different numbers, so a row that reads the wrong edge shows up at once.
void ComputeBox(CInstance* instance)
{
    ++g_boxComputes;
    instance->bbox_left = 1, instance->bbox_top = 2, instance->bbox_right = 30, instance->bbox_bottom = 40;
    // The box test reads four edges and expects one computation, which relies on the flag being
    // cleared here.
    instance->bboxDirty = false;
}

// Sprite 1: 32 x 16 with origin (8, 4); no other sprite exists.
bool SpriteMetrics(int32_t sprite, int32_t* w, int32_t* h, int32_t* xo, int32_t* yo)
{
    // The outputs stay unwritten on this path, so a caller has to look at the result before using
    // them.
    if (sprite != 1) return false;
    *w = 32, *h = 16, *xo = 8, *yo = 4;
    return true;
}
// Gives -1 for an unknown sprite; image_number is expected to turn that into 0 rather than pass it
// on.
int32_t FrameCount(int32_t sprite) { return sprite == 1 ? 4 : -1; }

// Layer 7 is a room layer at depth 300, layer 9 a dynamic one.
bool FindLayer(int32_t id, bool* dynamic)
{
    *dynamic = id == 9;
    // The dynamic flag is written even for a missing layer: id 5 gives false for both the flag and
    // the result.
    return id == 7 || id == 9;
}
int g_removes = 0, g_adds = 0, g_depthChanges = 0;
// Wipes the layer id as well as the flag, so an id found on the instance after a removal was
// written later than this call.
void RemoveFromLayer(CInstance* instance)
{
    ++g_removes;
    instance->onLayer = false;
    instance->layer = -1;
}
// The depth is 300 whatever the id, so a depth of 300 after a write to the layer row shows that
// the instance was added through this function.
void AddToLayer(CInstance* instance, int32_t id)
{
    ++g_adds;
    instance->layer = id;
    instance->onLayer = true;
    instance->depth = 300;
}
void DepthChanged(CInstance*) { ++g_depthChanges; }

// Owns one instance, and one result value that the reads reuse. The table and the services are
// process-wide, so both are reset at either end of a test.
struct InstanceVars : ObjectWorld {
    CInstance* self = nullptr;
    RValue out = RValue_Undefined();

    void SetUp() override
    {
        ObjectWorld::SetUp();
        // Emptying the table first makes the ids start at 0, which the row order test depends on.
        BuiltinVar_FreeAll();
        BuiltinVar_RegisterInstanceVars();
        InstanceVar_SetServices({});
        // One test changes these three globals and leaves them changed, so they are put back here
        // before the next one.
        g_AsyncLoad = g_EventData = g_IapData = -1;
        g_boxComputes = g_removes = g_adds = g_depthChanges = 0;
        self = new CInstance(10, 20, 100001, -1, false);
    }
    void TearDown() override
    {
        // Takes things down in the reverse order of SetUp: the instance, the services, the table,
        // then the base world.
        RValue::Clear(&out);
        delete self;
        InstanceVar_SetServices({});
        BuiltinVar_FreeAll();
        ObjectWorld::TearDown();
    }

    // An unknown name fails the test but still returns the negative id, because the fatal ASSERT
    // macros of GoogleTest can't be used in a function that returns a value.
    static int Id(const char* name)
    {
        const int id = BuiltinVar_Find(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }
    // Takes over the value and releases it after the write, so a caller that passes Text(...) must
    // not clear it again. The result is false when the row refuses.
    bool Write(const char* name, RValue value, int32_t index = ARRAY_INDEX_NONE)
    {
        const bool done = Variable_WriteById(self, Id(name), index, &value);
        RValue::Clear(&value);
        return done;
    }
    bool Write(const char* name, double d, int32_t index = ARRAY_INDEX_NONE)
    {
        return Write(name, RValue_Real(d), index);
    }
    // The getter's result, NaN when it refused.
    double Read(const char* name, int32_t index = ARRAY_INDEX_NONE)
    {
        RValue::Clear(&out);
        // Puts the kind back to undefined, so that the kind check below sees what the getter wrote
        // and not what an earlier read left.
        out = RValue_Undefined();
        if (!Variable_ReadById(self, Id(name), index, &out)) return kNaN;
        EXPECT_EQ(out.Kind(), VALUE_REAL) << name;
        return out.val;
    }
};

// The returned value holds a string record that the receiver has to release; Write does so.
RValue Text(const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    return v;
}

// ---- the table -------------------------------------------------------------------------------------

// The inline field paths (the interpreter's and compiled code's) are open
// for the table's field entries while the built-in variables get the object
// itself: another cast closes them, the default opens them again, and an
// emptied table has none.
TEST_F(InstanceVars, FieldPathsFollowTheInstanceCastAndTheTable)
{
    // The ids are looked up while the table is full, because they are still used after it is
    // emptied below, when a lookup by name would find nothing.
    const int x = Id("x"), y = Id("y"), id = Id("id");
    EXPECT_EQ(Variable_FieldOf(self, x), BuiltinVar_Get(x));
    EXPECT_EQ(Variable_FieldStoreOf(self, x), BUILTIN_STORE_X);
    EXPECT_EQ(Variable_FieldStoreOf(self, y), BUILTIN_STORE_Y);
    // The id row can't be assigned, so it has no direct store and is sent to the setter path.
    EXPECT_EQ(Variable_FieldStoreOf(self, id), BUILTIN_STORE_SETTER);

    Variable_SetInstanceOf([](KQObjectBase*) -> CInstance* { return nullptr; });
    EXPECT_EQ(Variable_FieldOf(self, x), nullptr);
    EXPECT_EQ(Variable_FieldToRead(self, x), nullptr);
    EXPECT_EQ(Variable_FieldStoreOf(self, x), BUILTIN_STORE_SETTER);
    Variable_SetInstanceOf(nullptr);
    EXPECT_EQ(Variable_FieldStoreOf(self, x), BUILTIN_STORE_X);

    // The default cast is back by now, so the null results below come from the empty table and not
    // from the cast.
    BuiltinVar_FreeAll();
    EXPECT_EQ(Variable_FieldToRead(self, x), nullptr);
    EXPECT_EQ(Variable_FieldStoreOf(self, x), BUILTIN_STORE_SETTER);
}

// A row's id is its position in the table, so the array index here is the expected id. A row put
// in the middle shifts the ids after it.
TEST_F(InstanceVars, RowsAreRegisteredInOrderWithTheirSettableFlags)
{
    const struct {
        const char* name;
        bool settable;
    } rows[] = {
        {"x", true},
        {"y", true},
        {"xprevious", true},
        {"yprevious", true},
        {"xstart", true},
        {"ystart", true},
        {"hspeed", true},
        {"vspeed", true},
        {"direction", true},
        {"speed", true},
        {"friction", true},
        {"gravity", true},
        {"gravity_direction", true},
        {"object_index", false},
        {"id", false},
        {"alarm", true},
        {"solid", true},
        {"visible", true},
        {"persistent", true},
        {"depth", true},
        {"bbox_left", false},
        {"bbox_right", false},
        {"bbox_top", false},
        {"bbox_bottom", false},
        {"sprite_index", true},
        {"image_index", true},
        {"image_single", true},
        {"image_number", false},
        {"sprite_width", false},
        {"sprite_height", false},
        {"sprite_xoffset", false},
        {"sprite_yoffset", false},
        {"image_xscale", true},
        {"image_yscale", true},
        {"image_angle", true},
        {"image_alpha", true},
        {"image_blend", true},
        {"image_speed", true},
        {"mask_index", true},
        {"path_index", false},
        {"path_position", true},
        {"path_positionprevious", true},
        {"path_speed", true},
        {"path_scale", true},
        {"path_orientation", true},
        {"path_endaction", true},
        {"timeline_index", true},
        {"timeline_position", true},
        {"timeline_speed", true},
        {"timeline_running", true},
        {"timeline_loop", true},
        {"async_load", false},
        {"event_data", false},
        {"iap_data", false},
        {"phy_rotation", true},
        {"phy_position_x", true},
        {"phy_position_y", true},
        {"phy_angular_velocity", true},
        {"phy_linear_velocity_x", true},
        {"phy_linear_velocity_y", true},
        {"phy_speed_x", true},
        {"phy_speed_y", true},
        {"phy_angular_damping", true},
        {"phy_linear_damping", true},
        {"phy_bullet", true},
        {"phy_fixed_rotation", true},
        {"phy_active", true},
        {"phy_mass", false},
        {"phy_inertia", false},
        {"phy_com_x", false},
        {"phy_com_y", false},
        {"phy_speed", false},
        {"phy_dynamic", false},
        {"phy_kinematic", false},
        {"phy_sleeping", false},
        {"phy_position_xprevious", false},
        {"phy_position_yprevious", false},
        {"phy_collision_points", false},
        {"phy_collision_x", false},
        {"phy_collision_y", false},
        {"phy_col_normal_x", false},
        {"phy_col_normal_y", false},
        {"display_aa", false},
        {"delta_time", false},
        {"webgl_enabled", false},
        {"layer", true},
    };
    // Both counts are fatal checks because the loop indexes rows by id up to kInstanceVarCount.
    ASSERT_EQ(std::size(rows), static_cast<size_t>(kInstanceVarCount));
    ASSERT_EQ(g_BuiltinVariableCount, kInstanceVarCount);
    for (int id = 0; id < kInstanceVarCount; ++id) {
        const BUILTIN_VARIABLE* row = BuiltinVar_Get(id);
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, rows[id].name) << id;
        EXPECT_EQ(row->canSet != 0, rows[id].settable) << rows[id].name;
        EXPECT_NE(row->getter, nullptr) << rows[id].name;
    }
    // Pins the two ends of the id range that the physics test walks.
    EXPECT_STREQ(BuiltinVar_NameOf(kInstanceVarFirstPhysics), "phy_rotation");
    EXPECT_STREQ(BuiltinVar_NameOf(kInstanceVarLastPhysics), "phy_col_normal_y");
}

TEST_F(InstanceVars, ReadOnlyRowsRefuseWrites)
{
    for (const char* name : {"object_index", "id", "path_index", "bbox_left", "image_number", "async_load",
                             "phy_mass", "webgl_enabled"})
        EXPECT_FALSE(Write(name, 5)) << name;
    // A false result alone wouldn't show that the fields were left as they were, so they are
    // looked at too.
    EXPECT_EQ(self->id, 100001);
    EXPECT_EQ(self->path_index, -1);
    EXPECT_EQ(Read("id"), 100001);
    EXPECT_EQ(Read("object_index"), 0);
}

// ---- conversions on assignment -------------------------------------------------------------------------

TEST_F(InstanceVars, AssignmentsConvertByTheRowsKind)
{
    // Two flag rules meet in these cases. For solid, -1 gives 1 because the rounded value is not
    // zero, while timeline_running turns -3 into 0 because it needs 1 or more. An image_blend of
    // -1 keeps its 32 bits and reads back as 4294967295, which is 2^32 - 1. For sprite_index, -2.9
    // gives -2, so the fraction is dropped towards zero.
    const struct {
        const char* name;
        double value;
        double read;
    } cases[] = {
        // single
        {"xprevious", 0.1, static_cast<double>(0.1f)},
        {"image_alpha", 7.5, 7.5},  // no clamping
        {"image_index", 9.5, 9.5},  // no wrapping
        {"friction", 1e300, std::numeric_limits<double>::infinity()},
        // integer (single): ties to even; NaN, infinities and out-of-range values give 0
        {"mask_index", 2.9, 3},
        {"mask_index", 2.5, 2},
        {"mask_index", 3.5, 4},
        {"mask_index", -2.5, -2},
        {"mask_index", 1e10, 0},
        {"mask_index", kNaN, 0},
        {"path_endaction", 1.5, 2},
        {"timeline_index", -0.5, 0},
        {"image_blend", 16777215, 16777215},
        {"image_blend", -1, 4294967295.0},  // read back unsigned
        // flag (single)
        {"solid", 0.5, 0},
        {"solid", 0.51, 1},
        {"solid", 0.6, 1},
        {"solid", -0.6, 1},
        {"solid", -1, 1},
        {"visible", 0.4, 0},
        {"visible", 1.5, 1},
        {"persistent", kNaN, 0},
        // the real rounded, then 1 or more
        {"timeline_running", 0.7, 1},
        {"timeline_running", -3, 0},
        {"timeline_running", 0.5, 0},
        {"timeline_loop", 1.5, 1},
        {"timeline_loop", 1e10, 1},
        // clamped path positions
        {"path_position", 1.5, 1},
        {"path_position", -0.2, 0},
        {"path_positionprevious", 1.5, 1},
        {"path_positionprevious", -0.2, 0},
        // sprite_index truncates
        {"sprite_index", 2.9, 2},
        {"sprite_index", -2.9, -2},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Write(c.name, c.value)) << c.name << " " << c.value;
        EXPECT_EQ(Read(c.name), c.read) << c.name << " " << c.value;
    }
}

TEST_F(InstanceVars, SpriteIndexTextIsABase10Integer)
{
    EXPECT_TRUE(Write("sprite_index", Text("3")));
    EXPECT_EQ(self->sprite_index, 3);
    // A leading zero doesn't switch to octal, which would give 8.
    EXPECT_TRUE(Write("sprite_index", Text("010")));
    EXPECT_EQ(self->sprite_index, 10);
    // The other rows read text as a real.
    EXPECT_TRUE(Write("mask_index", Text("2.5")));
    // The text becomes the real 2.5 first, and the tie then goes to the even 2.
    EXPECT_EQ(self->mask_index, 2);
}

// A missing index selects alarm 0 as well. The write still succeeds, so a bad index overwrites
// alarm 0 without any sign of it.
TEST_F(InstanceVars, AlarmIndexesOutsideTheTwelveMeanAlarmZero)
{
    EXPECT_TRUE(Write("alarm", 5));  // no index
    EXPECT_EQ(self->alarm[0], 5);
    EXPECT_TRUE(Write("alarm", 7, 3));
    EXPECT_EQ(self->alarm[3], 7);
    EXPECT_EQ(Read("alarm", 3), 7);
    EXPECT_TRUE(Write("alarm", 2.5, 11));  // integer (single)
    EXPECT_EQ(self->alarm[11], 2);

    for (int32_t index : {12, -1, ARRAY_INDEX_STRIDE + 1}) {
        // The value differs for each index (12 writes 1012, -1 writes 999), so a leftover from the
        // pass before can't satisfy the checks.
        EXPECT_TRUE(Write("alarm", index + 1000, index)) << index;
        EXPECT_EQ(self->alarm[0], index + 1000) << index;
        EXPECT_EQ(Read("alarm", index), index + 1000) << index;
    }
    EXPECT_EQ(Read("alarm"), self->alarm[0]);
    EXPECT_EQ(self->alarm[3], 7);
}

// The row has no field of its own. It reads -1 while the animation runs and image_index once
// image_speed is 0. Writing -1 sets the speed to 1 and keeps the frame; writing 2 goes to frame 2
// and stops there.
TEST_F(InstanceVars, ImageSingleStopsOrRestartsTheAnimation)
{
    self->image_index = 1.5f;
    self->image_speed = 0.5f;
    EXPECT_EQ(Read("image_single"), -1);
    EXPECT_TRUE(Write("image_single", -1));
    EXPECT_EQ(self->image_speed, 1.0f);
    EXPECT_EQ(self->image_index, 1.5f);
    EXPECT_TRUE(Write("image_single", 2));
    EXPECT_EQ(self->image_index, 2.0f);
    EXPECT_EQ(self->image_speed, 0.0f);
    EXPECT_EQ(Read("image_single"), 2);
}

// ---- setters with side effects ---------------------------------------------------------------------------

TEST_F(InstanceVars, MotionRowsKeepTheTwoFormsInStep)
{
    // With hspeed 3 and vspeed -4 the speed is sqrt(9 + 16) = 5. The direction is about 53.13
    // degrees, because y grows downwards and a negative vspeed therefore points up.
    EXPECT_TRUE(Write("hspeed", 3));
    EXPECT_TRUE(Write("vspeed", -4));
    EXPECT_NEAR(Read("direction"), 53.130102, 1e-4);
    EXPECT_EQ(Read("speed"), 5);
    // 450 wraps to 90, straight up. The speed of 5 is kept, so it moves wholly into vspeed as -5.
    EXPECT_TRUE(Write("direction", 450));
    EXPECT_EQ(Read("direction"), 90);
    // Exact equality is meant here: the cosine of 90 degrees comes out as a tiny nonzero number in
    // floating point, and the row must still read 0.
    EXPECT_EQ(Read("hspeed"), 0);
    EXPECT_EQ(Read("vspeed"), -5);
    EXPECT_TRUE(Write("speed", 2));
    EXPECT_EQ(Read("vspeed"), -2);
    // Cleared by hand so that the mark seen below can only come from the write to x.
    self->bboxDirty = false;
    EXPECT_TRUE(Write("x", 12.5));
    EXPECT_EQ(self->x, 12.5f);
    EXPECT_EQ(self->y, 20.0f);
    EXPECT_TRUE(self->bboxDirty);
    EXPECT_TRUE(Write("y", -3));
    EXPECT_EQ(self->x, 12.5f);
    EXPECT_EQ(self->y, -3.0f);
}

TEST_F(InstanceVars, ScaleAndAngleRowsMarkTheBox)
{
    for (const char* name : {"image_xscale", "image_yscale", "image_angle"}) {
        // Cleared on each pass, or the mark left by the first row would satisfy the other two.
        self->bboxDirty = false;
        EXPECT_TRUE(Write(name, 2)) << name;
        EXPECT_TRUE(self->bboxDirty) << name;
        EXPECT_EQ(Read(name), 2) << name;
    }
}

TEST_F(InstanceVars, DepthChangesQueueTheInstanceOnce)
{
    InstanceVarServices services;
    services.layerChangeInstanceDepth = DepthChanged;
    InstanceVar_SetServices(services);
    // Set directly on the field, past the setter, so that writing 5 next is no change: nothing is
    // queued and the service isn't called.
    self->depth = 5;
    EXPECT_TRUE(Write("depth", 5));
    EXPECT_EQ(PendingDepthChangeList.Count(), 0);
    EXPECT_EQ(g_depthChanges, 0);
    EXPECT_TRUE(Write("depth", -10));
    EXPECT_TRUE(Write("depth", 20));
    EXPECT_EQ(self->depth, 20.0f);
    // Two real changes leave one entry in the queue, while the service hears of both.
    EXPECT_EQ(PendingDepthChangeList.Count(), 1);
    EXPECT_EQ(PendingDepthChangeList.Items()[0], self);
    EXPECT_EQ(g_depthChanges, 2);
    EXPECT_EQ(self->sortDepth, 0.0f);  // the room list is sorted later
}

// ---- computed rows ---------------------------------------------------------------------------------------

TEST_F(InstanceVars, BoxRowsBringADirtyBoxUpToDate)
{
    self->bbox_left = 100;
    self->bboxDirty = true;
    EXPECT_EQ(Read("bbox_left"), 100);  // no collision module: the stored box
    InstanceVarServices services;
    services.computeBoundingBox = ComputeBox;
    InstanceVar_SetServices(services);
    // The box is still dirty, since the read above had no service to refresh it with, so this read
    // is the one that computes.
    EXPECT_EQ(Read("bbox_left"), 1);
    EXPECT_EQ(Read("bbox_right"), 30);
    EXPECT_EQ(Read("bbox_top"), 2);
    EXPECT_EQ(Read("bbox_bottom"), 40);
    EXPECT_EQ(g_boxComputes, 1);
}

TEST_F(InstanceVars, SpriteRowsScaleTheSpritesSizeAndOrigin)
{
    // Only the mask names sprite 1 at first, which shows that the size rows go by sprite_index.
    self->mask_index = 1;
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset"})
        EXPECT_EQ(Read(name), 0) << name;  // no sprite module
    InstanceVarServices services;
    services.spriteMetrics = SpriteMetrics;
    InstanceVar_SetServices(services);
    EXPECT_EQ(Read("sprite_width"), 0);  // no sprite, whatever the mask
    self->sprite_index = 1;
    self->image_xscale = -2;
    self->image_yscale = 0.5f;
    // Sizes and origins are multiplied by the signed scale: 32 * -2 = -64, 16 * 0.5 = 8, 8 * -2 =
    // -16 and 4 * 0.5 = 2. A mirrored sprite therefore has a negative width.
    EXPECT_EQ(Read("sprite_width"), -64);
    EXPECT_EQ(Read("sprite_height"), 8);
    EXPECT_EQ(Read("sprite_xoffset"), -16);
    EXPECT_EQ(Read("sprite_yoffset"), 2);

    // The frame count comes from the instance's own services, a separate set from the one
    // installed above.
    CInstanceServices frames;
    frames.spriteFrameCount = FrameCount;
    Instance_SetServices(frames);
    EXPECT_EQ(Read("image_number"), 4);
    self->sprite_index = 5;
    EXPECT_EQ(Read("image_number"), 0);
}

TEST_F(InstanceVars, LayerRowHidesDynamicLayersAndKeepsAMissingId)
{
    EXPECT_EQ(Read("layer"), -1);  // on no layer
    InstanceVarServices services;
    services.layerFind = FindLayer;
    services.layerRemoveInstance = RemoveFromLayer;
    services.layerAddInstance = AddToLayer;
    InstanceVar_SetServices(services);

    // 7.9 is cut to 7; rounding would give 8, which FindLayer doesn't know. The removal runs even
    // though the instance was on no layer.
    EXPECT_TRUE(Write("layer", 7.9));
    EXPECT_EQ(g_removes, 1);
    EXPECT_EQ(g_adds, 1);
    EXPECT_EQ(self->depth, 300.0f);
    EXPECT_EQ(Read("layer"), 7);

    self->layer = 9;  // a layer made for a depth
    EXPECT_EQ(Read("layer"), -1);

    EXPECT_TRUE(Write("layer", 5));  // no such layer
    EXPECT_EQ(g_removes, 2);
    EXPECT_EQ(g_adds, 1);
    EXPECT_FALSE(self->onLayer);
    // RemoveFromLayer wiped the id to -1, so the setter must store 5 after the removal. The field
    // keeps the missing id while the row reads -1.
    EXPECT_EQ(self->layer, 5);
    EXPECT_EQ(Read("layer"), -1);
}

TEST_F(InstanceVars, LayerRowWithoutALayerModule)
{
    self->onLayer = true;
    self->layer = 3;
    EXPECT_EQ(Read("layer"), -1);  // no layer exists
    // With no service to call, the setter clears the flag itself. -2.5 is cut to -2 and stored.
    EXPECT_TRUE(Write("layer", -2.5));
    EXPECT_FALSE(self->onLayer);
    EXPECT_EQ(self->layer, -2);
}

// ---- runner-wide rows ------------------------------------------------------------------------------------

int32_t AntiAliasing() { return 8; }
int64_t FrameTime() { return 16667; }

TEST_F(InstanceVars, RunnerWideRowsAndTheirStartValues)
{
    EXPECT_EQ(Read("async_load"), -1);
    EXPECT_EQ(Read("event_data"), -1);
    EXPECT_EQ(Read("iap_data"), -1);
    EXPECT_EQ(Read("display_aa"), 0);
    EXPECT_EQ(Read("delta_time"), 0);
    EXPECT_EQ(Read("webgl_enabled"), 1);

    // Changed behind the table's back, to show that the rows read the globals at the moment of the
    // call.
    g_AsyncLoad = 4;
    g_EventData = 5;
    g_IapData = 6;
    InstanceVarServices services;
    services.displayAA = AntiAliasing;
    services.frameTimeMicros = FrameTime;
    InstanceVar_SetServices(services);
    EXPECT_EQ(Read("async_load"), 4);
    EXPECT_EQ(Read("event_data"), 5);
    EXPECT_EQ(Read("iap_data"), 6);
    EXPECT_EQ(Read("display_aa"), 8);
    EXPECT_EQ(Read("delta_time"), 16667);

    // They need no instance.
    RValue v = RValue_Undefined();
    // Calls the getter directly, so the null instance reaches the row with no access layer in
    // between.
    EXPECT_TRUE(BuiltinVar_Get(Id("async_load"))->getter(nullptr, ARRAY_INDEX_NONE, &v));
    EXPECT_EQ(v.val, 4);
    // Instance rows refuse a missing instance.
    EXPECT_FALSE(BuiltinVar_Get(Id("x"))->getter(nullptr, ARRAY_INDEX_NONE, &v));
    EXPECT_FALSE(BuiltinVar_Get(Id("x"))->setter(nullptr, ARRAY_INDEX_NONE, &v));
}

TEST_F(InstanceVars, PhysicsRowsAnswerAsWithoutABody)
{
    for (int id = kInstanceVarFirstPhysics; id <= kInstanceVarLastPhysics; ++id) {
        const BUILTIN_VARIABLE* row = BuiltinVar_Get(id);
        // A marker value: a getter that refuses must leave it as it is.
        RValue v = RValue_Real(42);
        EXPECT_FALSE(row->getter(self, ARRAY_INDEX_NONE, &v)) << row->name;
        EXPECT_EQ(v.val, 42) << row->name;  // untouched
        // Read-only rows may have no setter, so the pointer is looked at before the call.
        if (row->setter) {
            EXPECT_FALSE(row->setter(self, ARRAY_INDEX_NONE, &v)) << row->name;
        }
    }
}

}  // namespace
