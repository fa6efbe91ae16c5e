/*
 * Gives game code its built-in instance variables, such as x, alarm, sprite_index and the physics
 * values, as a table of names with a getter and an optional setter.
 * BuiltinVar_RegisterInstanceVars hands the table row by row to the built-in variable table, and a
 * read or write by game code then arrives at one of the small functions here. A getter puts a real
 * into the result, and a setter converts the value and then stores it, calls an instance method or
 * calls a hook. Work belonging to layers, physics, sprites and the display goes through the shared
 * hook set g_services, looked up at the time of the call, so registration and
 * InstanceVar_SetServices may come in either order.
 */
#include "Variable/Variable_Instance.h"

#include <cmath>

#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Builtin.h"

// Game code sees these two through the event_data and iap_data rows, which have no setter, so a
// new value has to be stored from C++.
int32_t g_EventData = -1;
int32_t g_IapData = -1;

namespace {

// One hook set for all instances. Each use below tests its hook for null first and has a plain
// result for that case; a new use must do the same.
InstanceVarServices g_services;

// ---- results and conversions ----------------------------------------------------------------

// Numeric results overwrite the (empty) result value without releasing it.
bool Put(RValue* out, double d)
{
    *out = RValue_Real(d);
    // The constant true lets a getter be one expression, instance && Put(...): a null instance
    // stops before Put, so the result is false and out is not written.
    return true;
}

float Single(RValue* value) { return Real_ToSingle(RValue_AsReal(value)); }
int32_t IntSingle(RValue* value) { return Real_RoundInt32Single(RValue_AsReal(value)); }
// The integer conversion comes before the test, so a fraction that converts to 0 counts as false,
// while a negative integer such as -1 counts as true.
bool FlagSingle(RValue* value) { return IntSingle(value) != 0; }

// alarm[0] to alarm[11]; any other index, or none, is alarm 0.
uint32_t AlarmIndex(int arrayIndex)
{
    // The range is tested while the index is still signed; cast first, -1 would turn into
    // 4294967295.
    return arrayIndex >= 0 && arrayIndex < INSTANCE_ALARM_COUNT ? static_cast<uint32_t>(arrayIndex) : 0;
}

// ---- rows over one field --------------------------------------------------------------------
// Every instance row answers false for a missing instance.

template <float CInstance::*F>
bool GetFloat(CInstance* instance, int, RValue* out)
{
    return instance && Put(out, instance->*F);
}

// The field is a template argument, so each field gets a plain function of its own, which is what
// the table's function pointers need. A double holds every int32_t exactly, so nothing is lost in
// the result.
template <int32_t CInstance::*F>
bool GetInt(CInstance* instance, int, RValue* out)
{
    return instance && Put(out, instance->*F);
}

template <bool CInstance::*F>
bool GetFlag(CInstance* instance, int, RValue* out)
{
    return instance && Put(out, instance->*F ? 1.0 : 0.0);
}

template <float CInstance::*F>
bool SetFloat(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    instance->*F = Single(value);
    return true;
}

template <int32_t CInstance::*F>
bool SetIntSingle(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    instance->*F = IntSingle(value);
    return true;
}

template <bool CInstance::*F>
bool SetFlag(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    instance->*F = FlagSingle(value);
    return true;
}

// The real rounded to the nearest integer (ties to even) is 1 or more.
template <bool CInstance::*F>
bool SetRoundedFlag(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // Differs from FlagSingle for negative values: -1 gives false here and true there. With ties
    // going to even, 0.5 rounds to 0 and gives false, while 1.5 rounds to 2 and gives true.
    instance->*F = std::nearbyint(RValue_AsReal(value)) >= 1.0;
    return true;
}

// A single value handed to a setter method.
template <void (CInstance::*M)(float)>
bool SetThrough(CInstance* instance, int, RValue* value)
{
    // For fields whose change must go through an instance method rather than a bare store; the
    // method receives the value already narrowed to single precision.
    if (!instance) return false;
    (instance->*M)(Single(value));
    return true;
}

// ---- rows with their own rules ----------------------------------------------------------------

bool SetX(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // SetPosition takes both coordinates, so the current y is handed back unchanged. SetY does the
    // same with x.
    instance->SetPosition(Single(value), instance->y);
    return true;
}

bool SetY(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    instance->SetPosition(instance->x, Single(value));
    return true;
}

bool GetAlarm(CInstance* instance, int arrayIndex, RValue* out)
{
    return instance && Put(out, instance->GetAlarm(AlarmIndex(arrayIndex)));
}

bool SetAlarm(CInstance* instance, int arrayIndex, RValue* value)
{
    if (!instance) return false;
    instance->SetAlarm(AlarmIndex(arrayIndex), IntSingle(value));
    return true;
}

bool SetDepth(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    const float depth = Single(value);
    // Compared after narrowing to single precision, so a double that rounds to the depth already
    // held counts as no change. That still succeeds, but skips both the layer hook and the pending
    // list.
    if (depth == instance->depth) return true;
    // Stored before the hook is called, because the hook is given only the instance and would
    // otherwise find the old depth in it.
    instance->depth = depth;
    if (g_services.layerChangeInstanceDepth) g_services.layerChangeInstanceDepth(instance);
    // The room list is re-sorted after the current stage.
    PendingDepthChangeList.AddUnique(instance);
    return true;
}

template <int32_t CInstance::*F>
bool GetBox(CInstance* instance, int, RValue* out)
{
    if (!instance) return false;
    // The box is brought up to date only when it is read and found stale, so several moves between
    // two reads cost one computation. Without the hook the edges last stored are returned. This is
    // also why the bbox rows give the table no field to read directly.
    if (g_services.computeBoundingBox && Collision_BoxStale(instance)) g_services.computeBoundingBox(instance);
    return Put(out, instance->*F);
}

bool SetSpriteIndex(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // Truncated, and text is read as a base-10 integer.
    instance->SetSpriteIndex(RValue_AsInt32(value));
    return true;
}

bool GetImageSingle(CInstance* instance, int, RValue* out)
{
    // Reads -1 while the image is animating and the current image_index once image_speed is 0.
    return instance && Put(out, instance->image_speed != 0.0f ? -1.0 : instance->image_index);
}

bool SetImageSingle(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    const double d = RValue_AsReal(value);
    // Writing 3 sets image_index to 3 and stops the animation, so the row then reads 3. Writing -1
    // leaves image_index alone and sets image_speed to 1, so the row then reads -1.
    if (d < 0.0) {
        instance->image_speed = 1.0f;
    } else {
        instance->image_index = Real_ToSingle(d);
        instance->image_speed = 0.0f;
    }
    return true;
}

bool GetImageNumber(CInstance* instance, int, RValue* out)
{
    return instance && Put(out, instance->GetImageNumber());
}

// The values double as indexes into the size array of GetSpriteMetric, so their order must match
// the order in which its elements are passed to the hook.
enum SpriteMetric { SPRITE_WIDTH, SPRITE_HEIGHT, SPRITE_XOFFSET, SPRITE_YOFFSET };

// The sprite's size or origin times the image scale on that axis (single
// precision); 0 without a sprite.
template <SpriteMetric M>
bool GetSpriteMetric(CInstance* instance, int, RValue* out)
{
    if (!instance) return false;
    int32_t size[4] = {0, 0, 0, 0};
    if (!g_services.spriteMetrics ||
        !g_services.spriteMetrics(instance->sprite_index, &size[0], &size[1], &size[2], &size[3]))
        return Put(out, 0.0);
    const float scale = (M == SPRITE_WIDTH || M == SPRITE_XOFFSET) ? instance->image_xscale : instance->image_yscale;
    // The scale keeps its sign: a width of 32 at scale 1.5 gives 48, and at scale -1 gives -32.
    return Put(out, static_cast<float>(size[M]) * scale);
}

bool GetImageBlend(CInstance* instance, int, RValue* out)
{
    return instance && Put(out, instance->image_blend);
}

bool SetImageBlend(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // The cast wraps a negative number, so -1 is stored as 4294967295.
    instance->image_blend = static_cast<uint32_t>(IntSingle(value));
    return true;
}

bool SetMaskIndex(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // Converts with IntSingle where sprite_index uses RValue_AsInt32, so the same fraction can
    // give the two rows different indexes.
    instance->SetMaskIndex(IntSingle(value));
    return true;
}

// ---- runner-wide rows ---------------------------------------------------------------------------

bool GetAsyncLoad(CInstance*, int, RValue* out) { return Put(out, g_AsyncLoad); }
// The getters of this group do not look at the instance, so they succeed even when it is null.
bool GetEventData(CInstance*, int, RValue* out) { return Put(out, g_EventData); }
bool GetIapData(CInstance*, int, RValue* out) { return Put(out, g_IapData); }

bool GetDisplayAA(CInstance*, int, RValue* out)
{
    return Put(out, g_services.displayAA ? g_services.displayAA() : 0);
}

bool GetDeltaTime(CInstance*, int, RValue* out)
{
    // Reads 0 until a frame time hook is installed.
    return Put(out, static_cast<double>(g_services.frameTimeMicros ? g_services.frameTimeMicros() : 0));
}

bool GetWebglEnabled(CInstance*, int, RValue* out) { return Put(out, 1.0); }

// ---- physics rows -----------------------------------------------------------------------------------

// The physics rows go to the physics module; without it they answer as for
// an instance without a body, false with nothing read or written.
template <int Row>
bool GetPhysics(CInstance* instance, int arrayIndex, RValue* out)
{
    // The hook fills this local, and it reaches out only when the hook returns true, so a refused
    // read leaves the caller's result as it was.
    double value = 0.0;
    if (!instance || !g_services.physicsGet || !g_services.physicsGet(instance, Row, arrayIndex, &value)) return false;
    return Put(out, value);
}

template <int Row>
bool SetPhysics(CInstance* instance, int arrayIndex, RValue* value)
{
    // The value is converted only once the instance and the hook are known to exist, and the
    // hook's own answer becomes the result of the write.
    return instance && g_services.physicsSet && g_services.physicsSet(instance, Row, arrayIndex, RValue_AsReal(value));
}

// ---- layer ----------------------------------------------------------------------------------------------

bool GetLayer(CInstance* instance, int, RValue* out)
{
    if (!instance) return false;
    // Being on no layer is still a successful read: the result is -1 and the return value is true.
    // Only a null instance gives false.
    if (!instance->onLayer) return Put(out, -1.0);
    bool dynamic = false;
    const bool found = g_services.layerFind && g_services.layerFind(instance->layer, &dynamic);
    // The layers the runner makes for a depth are not shown to game code.
    return Put(out, found && !dynamic ? instance->layer : -1);
}

bool SetLayer(CInstance* instance, int, RValue* value)
{
    if (!instance) return false;
    // Leaving the old layer must come before the new id is stored: the hook gets only the
    // instance, and after the store the old id is gone from it. Without the hook the two fields
    // are cleared here.
    if (g_services.layerRemoveInstance) {
        g_services.layerRemoveInstance(instance);
    } else if (instance->onLayer) {
        instance->onLayer = false;
        instance->layer = -1;
    }
    instance->layer = Real_ToInt32(RValue_AsReal(value));
    // A layer that does not exist leaves the instance on none, keeping the id.
    bool dynamic = false;
    // A layer made for a depth is accepted here too, though GetLayer then reports -1 for it.
    if (g_services.layerFind && g_services.layerFind(instance->layer, &dynamic) && g_services.layerAddInstance)
        g_services.layerAddInstance(instance, instance->layer);
    return true;
}

// ---- the rows in table order -------------------------------------------------------------------------

struct Row {
    const char* name;
    BuiltinVarGetFn get;
    // Null marks a variable that game code can read but not assign.
    BuiltinVarSetFn set;
    float CInstance::* field = nullptr;  // GetFloat's field, for the inline reads
    // The default sends writes through set. A row may offer its field for inline reads and still
    // need this: depth does, since a bare store would skip the layer hook and the pending list.
    BuiltinFieldStore store = BUILTIN_STORE_SETTER;
};

using I = CInstance;

// A row whose getter is GetFloat of the field; store says what its setter
// does (a plain SetFloat, a coordinate's SetPosition, or a setter of its own).
template <float CInstance::*F>
constexpr Row FloatRow(const char* name, BuiltinVarSetFn set, BuiltinFieldStore store = BUILTIN_STORE_SETTER)
{
    // Getter and field come from the same F, so an inline read of the field cannot differ from
    // what the getter gives.
    return Row{name, GetFloat<F>, set, F, store};
}
template <float CInstance::*F>
constexpr Row PlainFloatRow(const char* name)
{
    // BUILTIN_STORE_SINGLE belongs only with SetFloat, whose whole effect is to store the value as
    // a single. A field whose setter does more must use FloatRow.
    return FloatRow<F>(name, SetFloat<F>, BUILTIN_STORE_SINGLE);
}

// The numbers given to GetPhysics and SetPhysics equal the zero-based place of their row:
// phy_rotation is entry 54 and phy_col_normal_y entry 81. A row inserted above them would shift
// the places but not the numbers. Rows written in plain braces have no field, so their reads go
// through the getter.
const Row kRows[] = {
    FloatRow<&I::x>("x", SetX, BUILTIN_STORE_X),
    FloatRow<&I::y>("y", SetY, BUILTIN_STORE_Y),
    PlainFloatRow<&I::xprevious>("xprevious"),
    PlainFloatRow<&I::yprevious>("yprevious"),
    PlainFloatRow<&I::xstart>("xstart"),
    PlainFloatRow<&I::ystart>("ystart"),
    FloatRow<&I::hspeed>("hspeed", SetThrough<&I::SetHspeed>),
    FloatRow<&I::vspeed>("vspeed", SetThrough<&I::SetVspeed>),
    FloatRow<&I::direction>("direction", SetThrough<&I::SetDirection>),
    FloatRow<&I::speed>("speed", SetThrough<&I::SetSpeed>),
    PlainFloatRow<&I::friction>("friction"),
    PlainFloatRow<&I::gravity>("gravity"),
    PlainFloatRow<&I::gravity_direction>("gravity_direction"),
    {"object_index", GetInt<&I::object_index>, nullptr},
    {"id", GetInt<&I::id>, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetFlag<&I::solid>, SetFlag<&I::solid>},
    {"visible", GetFlag<&I::visible>, SetFlag<&I::visible>},
    {"persistent", GetFlag<&I::persistent>, SetFlag<&I::persistent>},
    FloatRow<&I::depth>("depth", SetDepth),
    {"bbox_left", GetBox<&I::bbox_left>, nullptr},
    {"bbox_right", GetBox<&I::bbox_right>, nullptr},
    {"bbox_top", GetBox<&I::bbox_top>, nullptr},
    {"bbox_bottom", GetBox<&I::bbox_bottom>, nullptr},
    {"sprite_index", GetInt<&I::sprite_index>, SetSpriteIndex},
    PlainFloatRow<&I::image_index>("image_index"),
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteMetric<SPRITE_WIDTH>, nullptr},
    {"sprite_height", GetSpriteMetric<SPRITE_HEIGHT>, nullptr},
    {"sprite_xoffset", GetSpriteMetric<SPRITE_XOFFSET>, nullptr},
    {"sprite_yoffset", GetSpriteMetric<SPRITE_YOFFSET>, nullptr},
    FloatRow<&I::image_xscale>("image_xscale", SetThrough<&I::SetImageXscale>),
    FloatRow<&I::image_yscale>("image_yscale", SetThrough<&I::SetImageYscale>),
    FloatRow<&I::image_angle>("image_angle", SetThrough<&I::SetImageAngle>),
    PlainFloatRow<&I::image_alpha>("image_alpha"),
    {"image_blend", GetImageBlend, SetImageBlend},
    PlainFloatRow<&I::image_speed>("image_speed"),
    {"mask_index", GetInt<&I::mask_index>, SetMaskIndex},
    {"path_index", GetInt<&I::path_index>, nullptr},
    FloatRow<&I::path_position>("path_position", SetThrough<&I::SetPathPosition>),
    FloatRow<&I::path_positionprevious>("path_positionprevious", SetThrough<&I::SetPathPositionPrevious>),
    FloatRow<&I::path_speed>("path_speed", SetThrough<&I::SetPathSpeed>),
    PlainFloatRow<&I::path_scale>("path_scale"),
    PlainFloatRow<&I::path_orientation>("path_orientation"),
    {"path_endaction", GetInt<&I::path_endaction>, SetIntSingle<&I::path_endaction>},
    {"timeline_index", GetInt<&I::timeline_index>, SetIntSingle<&I::timeline_index>},
    PlainFloatRow<&I::timeline_position>("timeline_position"),
    PlainFloatRow<&I::timeline_speed>("timeline_speed"),
    {"timeline_running", GetFlag<&I::timeline_running>, SetRoundedFlag<&I::timeline_running>},
    {"timeline_loop", GetFlag<&I::timeline_loop>, SetRoundedFlag<&I::timeline_loop>},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"iap_data", GetIapData, nullptr},
    // Physics rows: settable ones first, then the read-only ones.
    {"phy_rotation", GetPhysics<54>, SetPhysics<54>},
    {"phy_position_x", GetPhysics<55>, SetPhysics<55>},
    {"phy_position_y", GetPhysics<56>, SetPhysics<56>},
    {"phy_angular_velocity", GetPhysics<57>, SetPhysics<57>},
    {"phy_linear_velocity_x", GetPhysics<58>, SetPhysics<58>},
    {"phy_linear_velocity_y", GetPhysics<59>, SetPhysics<59>},
    {"phy_speed_x", GetPhysics<60>, SetPhysics<60>},
    {"phy_speed_y", GetPhysics<61>, SetPhysics<61>},
    {"phy_angular_damping", GetPhysics<62>, SetPhysics<62>},
    {"phy_linear_damping", GetPhysics<63>, SetPhysics<63>},
    {"phy_bullet", GetPhysics<64>, SetPhysics<64>},
    {"phy_fixed_rotation", GetPhysics<65>, SetPhysics<65>},
    {"phy_active", GetPhysics<66>, SetPhysics<66>},
    {"phy_mass", GetPhysics<67>, nullptr},
    {"phy_inertia", GetPhysics<68>, nullptr},
    {"phy_com_x", GetPhysics<69>, nullptr},
    {"phy_com_y", GetPhysics<70>, nullptr},
    {"phy_speed", GetPhysics<71>, nullptr},
    {"phy_dynamic", GetPhysics<72>, nullptr},
    {"phy_kinematic", GetPhysics<73>, nullptr},
    {"phy_sleeping", GetPhysics<74>, nullptr},
    {"phy_position_xprevious", GetPhysics<75>, nullptr},
    {"phy_position_yprevious", GetPhysics<76>, nullptr},
    {"phy_collision_points", GetPhysics<77>, nullptr},
    {"phy_collision_x", GetPhysics<78>, nullptr},
    {"phy_collision_y", GetPhysics<79>, nullptr},
    {"phy_col_normal_x", GetPhysics<80>, nullptr},
    {"phy_col_normal_y", GetPhysics<81>, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetWebglEnabled, nullptr},
    {"layer", GetLayer, SetLayer},
};

// Stops the build when a row is added or removed without changing kInstanceVarCount. It checks the
// count only, so two swapped rows would pass.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == kInstanceVarCount);

}  // namespace

void BuiltinVar_RegisterInstanceVars()
{
    for (const Row& row : kRows) BuiltinVar_Add(row.name, row.get, row.set, row.field, row.store);
}

// Replaces the whole set, so a hook left null in the argument is switched off. To change one hook,
// copy the current set, alter the copy and pass it back.
void InstanceVar_SetServices(const InstanceVarServices& services) { g_services = services; }
// Returns the live set, not a copy, so a reference kept by a caller shows later changes.
const InstanceVarServices& InstanceVar_GetServices() { return g_services; }
