// The eight super-combo effects, children of par_SuperCombo: a glowing
// point where a chain's front pyrel was, which fires volleys of pyrels on
// its own schedule, bursts particles with some of them and destroys itself
// after its last volley. Each keeps a stream of particles in a system of
// its own and its bursts in a second system.
//
// The burst system outlives the effect, so the last burst's particles live
// out their 10 to 20 steps after it is gone. It is not leaked: the Destroy
// hands the burst system, its emitter and the burst type back to a pool of
// the effect's object (the global `superComboBursts`, row by object, [r][0]
// the free count, then system, emitter and type per free entry), and the
// next effect of that object takes a free entry, whose settings are that
// object's, before it makes one. The stream system and type are destroyed
// with the effect. obj_SC_YYW destroys its burst system itself.
#include <cmath>
#include <utility>

#include "Pyrels/Pyrels_CombosNames.h"

using namespace pyrels::combos;

namespace {

namespace obj = assets::object;

constexpr double kRed = 255;
constexpr double kYellow = 65535;
constexpr double kGreen = 32768;
constexpr double kWhite = 16777215;

// colour1 (to < 0) or colour2 from..to of a particle type.
struct Tint {
    double from;
    double to = -1;
};

// ---- the burst pool -----------------------------------------------------------------------

constexpr int kPoolRows = obj::obj_SC_GGW - obj::obj_SC_RRY + 1;
constexpr int32_t kRow = 32000;  // packed index of [r][c]: r * 32000 + c

int32_t PoolRow(CInstance* self) { return (Get(self, v::object_index).Int() - obj::obj_SC_RRY) * kRow; }

// The pool array with every row's count, made on first use.
void EnsurePool()
{
    if (Global(v::superComboBursts).get()->Kind() == VALUE_ARRAY) return;
    for (int r = 0; r < kPoolRows; ++r) SetGlobal(v::superComboBursts, 0, r * kRow);
}

// Takes a free entry of self's object into its burst_system, burst_emitter
// and type2; false when there is none.
bool TakeBurst(CInstance* self)
{
    EnsurePool();
    const int32_t row = PoolRow(self);
    const int count = Global(v::superComboBursts, row).Int();
    if (count <= 0) return false;
    const int32_t at = row + 1 + 3 * (count - 1);
    Set(self, v::burst_system, Global(v::superComboBursts, at));
    Set(self, v::burst_emitter, Global(v::superComboBursts, at + 1));
    Set(self, v::type2, Global(v::superComboBursts, at + 2));
    SetGlobal(v::superComboBursts, count - 1, row);
    return true;
}

void ReturnBurst(CInstance* self)
{
    EnsurePool();
    const int32_t row = PoolRow(self);
    const int count = Global(v::superComboBursts, row).Int();
    const int32_t at = row + 1 + 3 * count;
    SetGlobal(v::superComboBursts, Get(self, v::burst_system), at);
    SetGlobal(v::superComboBursts, Get(self, v::burst_emitter), at + 1);
    SetGlobal(v::superComboBursts, Get(self, v::type2), at + 2);
    SetGlobal(v::superComboBursts, count + 1, row);
}

// ---- set-up -----------------------------------------------------------------------------

void Tinted(CInstance* self, CInstance* other, const Val& type, const Tint& tint)
{
    if (tint.to < 0) Call(fn::part_type_colour1, self, other, type, tint.from);
    else Call(fn::part_type_colour2, self, other, type, tint.from, tint.to);
}

// A ring particle: the stream's slow and long-lived, the burst's fast and short.
Val RingType(CInstance* self, CInstance* other, bool burst, const Tint& tint)
{
    Val type = Call(fn::part_type_create, self, other);
    if (burst) Call(fn::part_type_alpha2, self, other, type, 1, 0.05);
    else Call(fn::part_type_alpha2, self, other, type, 0.75, 0);
    Call(fn::part_type_shape, self, other, type, 6);  // pt_shape_ring
    Tinted(self, other, type, tint);
    Call(fn::part_type_size, self, other, type, 0.005, 0.1, 0, 0.025);
    if (burst) Call(fn::part_type_life, self, other, type, 10, 20);
    else Call(fn::part_type_life, self, other, type, 30, 90);
    Call(fn::part_type_orientation, self, other, type, 0, 360, 0, 0, 0);
    if (burst) Call(fn::part_type_speed, self, other, type, 1, 3, -0.02, 0);
    else Call(fn::part_type_speed, self, other, type, 0.25, 0.75, -0.02, 0);
    Call(fn::part_type_direction, self, other, type, 0, 359, -1, 2);
    return type;
}

// The stream of 5 particles a step and the burst emitter, both over a
// 6-pixel ellipse around the effect.
void SetUpParticles(CInstance* self, CInstance* other, const Tint& stream, const Tint& burst)
{
    Set(self, v::type, RingType(self, other, false, stream));
    // initPyrel keeps its arguments in the caller, so `type` holds an
    // object index after the first Step volley: the Destroy reads this copy.
    Set(self, v::streamType, Get(self, v::type));
    const bool pooled = TakeBurst(self);
    if (!pooled) Set(self, v::type2, RingType(self, other, true, burst));
    Set(self, v::system, Call(fn::part_system_create, self, other));
    if (!pooled) Set(self, v::burst_system, Call(fn::part_system_create, self, other));
    Set(self, v::emitter, Call(fn::part_emitter_create, self, other, Get(self, v::system)));
    if (!pooled)
        Set(self, v::burst_emitter, Call(fn::part_emitter_create, self, other, Get(self, v::burst_system)));
    const Val x = Get(self, v::x);
    const Val y = Get(self, v::y);
    Call(fn::part_emitter_region, self, other, Get(self, v::system), Get(self, v::emitter), x - 3, x + 3, y - 3,
         y + 3, 1, 0);
    Call(fn::part_emitter_region, self, other, Get(self, v::burst_system), Get(self, v::burst_emitter), x - 3,
         x + 3, y - 3, y + 3, 1, 0);
    Call(fn::part_emitter_stream, self, other, Get(self, v::system), Get(self, v::emitter), Get(self, v::type), 5);
}

void Start(CInstance* self)
{
    Set(self, v::timer, 0);
    Set(self, v::seeking, 0);
}

// ---- volleys ----------------------------------------------------------------------------

void Fire(CInstance* self, CInstance* other, int32_t object, double angle)
{
    Script(assets::script::initPyrel, self, other, Get(self, v::x), Get(self, v::y), object, angle, 1, 0,
           Get(self, v::seeking));
}

void Burst(CInstance* self, CInstance* other)
{
    Call(fn::part_emitter_burst, self, other, Get(self, v::burst_system), Get(self, v::burst_emitter),
         Get(self, v::type2), 45);
}

enum class Bursts { None, Each, Once };

// A counted loop of angles as the game writes them: from start while below
// (step > 0) or above (step < 0) the bound, 1e-10 tolerance.
void Volley(CInstance* self, CInstance* other, int32_t object, double start, double bound, double step,
            Bursts bursts = Bursts::None)
{
    for (double a = start; step > 0 ? a < bound - 1e-10 : a > bound + 1e-10; a += step) {
        Fire(self, other, object, a);
        if (bursts == Bursts::Each) Burst(self, other);
    }
    if (bursts == Bursts::Once) Burst(self, other);
}

// timer += 1; the new value.
double Tick(CInstance* self)
{
    Add(self, v::timer, 1);
    return Get(self, v::timer).Num();
}

bool MultipleOf(double value, double n) { return std::fabs(std::fmod(value, n)) <= 1e-10; }

void End(CInstance* self, CInstance* other) { Call(fn::instance_destroy, self, other); }

// The Destroy of every effect but YYW: the stream goes with its particles;
// the burst system goes back to the pool with its last particles alive.
void Release(CInstance* self, CInstance* other)
{
    Call(fn::part_emitter_destroy, self, other, Get(self, v::system), Get(self, v::emitter));
    Call(fn::part_system_destroy, self, other, Get(self, v::system));
    Call(fn::part_type_destroy, self, other, Get(self, v::streamType));
    ReturnBurst(self);
}

}  // namespace

// par_SuperCombo's Create: empty, and never run for the effects, whose own
// Creates do not inherit it.
void ksl_Object_par_SuperCombo_Create_0(CInstance*, CInstance*) {}

// ---- RRY: six Reds, then at 75 six Yellows ----------------------------------------------------

void ksl_Object_obj_SC_RRY_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRY_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Red, 315, 360, 15);
    Volley(self, other, obj::obj_Pyrel_Red, 0, 45, 15);
    SetUpParticles(self, other, {kRed}, {kYellow});
}

void ksl_Object_obj_SC_RRY_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRY_Step_0");
    if (Tick(self) != 75) return;
    Volley(self, other, obj::obj_Pyrel_Yellow, 315, 360, 15, Bursts::Each);
    Volley(self, other, obj::obj_Pyrel_Yellow, 0, 45, 15, Bursts::Each);
    End(self, other);
}

void ksl_Object_obj_SC_RRY_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRY_Destroy_0");
    Release(self, other);
}

// ---- RRG: ten Reds, then at 46 ten Greens -----------------------------------------------------

void ksl_Object_obj_SC_RRG_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRG_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Red, 210, 360, 30);
    Volley(self, other, obj::obj_Pyrel_Red, 30, 180, 30);
    SetUpParticles(self, other, {kRed}, {kGreen});
}

void ksl_Object_obj_SC_RRG_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRG_Step_0");
    if (Tick(self) <= 45) return;
    Volley(self, other, obj::obj_Pyrel_Green, 210, 360, 30, Bursts::Each);
    Volley(self, other, obj::obj_Pyrel_Green, 30, 180, 30, Bursts::Each);
    End(self, other);
}

void ksl_Object_obj_SC_RRG_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRG_Destroy_0");
    Release(self, other);
}

// ---- RRW: four Reds, then four Whites at 75, 100 and 120 --------------------------------------

void ksl_Object_obj_SC_RRW_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRW_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Red, 45, 360, 90);
    SetUpParticles(self, other, {kRed}, {kWhite});
}

void ksl_Object_obj_SC_RRW_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRW_Step_0");
    const double timer = Tick(self);
    if (timer != 75 && timer != 100 && timer != 120) return;
    Volley(self, other, obj::obj_Pyrel_White, 45, 360, 90, Bursts::Once);
    if (timer == 120) End(self, other);
}

void ksl_Object_obj_SC_RRW_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RRW_Destroy_0");
    Release(self, other);
}

// ---- RYG: eighteen Greens all round, then at 21 eighteen Whites -------------------------------

void ksl_Object_obj_SC_RYG_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RYG_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Green, 0, 360, 20);
    SetUpParticles(self, other, {kRed}, {kYellow, kGreen});
}

void ksl_Object_obj_SC_RYG_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RYG_Step_0");
    if (Tick(self) <= 20) return;
    Volley(self, other, obj::obj_Pyrel_White, 0, 360, 20, Bursts::Each);
    End(self, other);
}

void ksl_Object_obj_SC_RYG_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_RYG_Destroy_0");
    Release(self, other);
}

// ---- YYG: four Yellows to the left, then at 26 four Greens ------------------------------------

void ksl_Object_obj_SC_YYG_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYG_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Yellow, 140, 220, 20);
    SetUpParticles(self, other, {kYellow}, {kGreen});
}

void ksl_Object_obj_SC_YYG_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYG_Step_0");
    if (Tick(self) <= 25) return;
    Volley(self, other, obj::obj_Pyrel_Green, 140, 220, 20, Bursts::Each);
    End(self, other);
}

void ksl_Object_obj_SC_YYG_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYG_Destroy_0");
    Release(self, other);
}

// ---- YYW: a red sweep from up-left to up-right, then a green one --------------------------------

void ksl_Object_obj_SC_YYW_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYW_Create_0");
    Start(self);
    Set(self, v::i, 135);
    Set(self, v::j, 135);
    SetUpParticles(self, other, {kYellow, kWhite}, {kWhite});
}

// Reds at 15, 30, ..., 180 and Greens at 231, 252, ..., 462, at 135 down to
// 52.5; the effect ends right after the twelfth Green.
void ksl_Object_obj_SC_YYW_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYW_Step_0");
    const double timer = Tick(self);
    if (MultipleOf(timer, 15) && Get(self, v::i) > Val(45)) {
        Fire(self, other, obj::obj_Pyrel_Red, Get(self, v::i).Num());
        Burst(self, other);
        Add(self, v::i, -7.5);
    }
    if (timer > 220 && MultipleOf(timer, 21)) {
        Fire(self, other, obj::obj_Pyrel_Green, Get(self, v::j).Num());
        Burst(self, other);
        Add(self, v::j, -7.5);
        if (Get(self, v::j) <= Val(45)) End(self, other);
    }
}

// The burst system goes too, so the last burst is never shown; no pool.
void ksl_Object_obj_SC_YYW_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YYW_Destroy_0");
    Call(fn::part_emitter_destroy, self, other, Get(self, v::system), Get(self, v::emitter));
    Call(fn::part_system_destroy, self, other, Get(self, v::system));
    Call(fn::part_system_destroy, self, other, Get(self, v::burst_system));
    Call(fn::part_type_destroy, self, other, Get(self, v::streamType));
    Call(fn::part_type_destroy, self, other, Get(self, v::type2));
}

// ---- YGW: Yellows left and Reds right, then at 41 Greens and Yellows --------------------------

void ksl_Object_obj_SC_YGW_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YGW_Create_0");
    Start(self);
    Volley(self, other, obj::obj_Pyrel_Yellow, 120, 240, 40);
    Volley(self, other, obj::obj_Pyrel_Red, 0, 60, 40);
    Volley(self, other, obj::obj_Pyrel_Red, 300, 360, 40);
    SetUpParticles(self, other, {kYellow}, {kGreen, kWhite});
}

void ksl_Object_obj_SC_YGW_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YGW_Step_0");
    if (Tick(self) <= 40) return;
    Volley(self, other, obj::obj_Pyrel_Green, 120, 240, 40);
    Volley(self, other, obj::obj_Pyrel_Yellow, 0, 60, 40);
    Volley(self, other, obj::obj_Pyrel_Yellow, 300, 360, 40);
    End(self, other);
}

void ksl_Object_obj_SC_YGW_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_YGW_Destroy_0");
    Release(self, other);
}

// ---- GGW: Greens every 15 steps and Whites every 18 from step 31 to 102 -------------------------

void ksl_Object_obj_SC_GGW_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_GGW_Create_0");
    Start(self);
    SetUpParticles(self, other, {kGreen}, {kWhite});
}

// Greens at 45, 60, 75, 90 and Whites at 36, 54, 72, 90 (the Greens first),
// each volley fanning 45 down to 15 and 360 down to 330.
void ksl_Object_obj_SC_GGW_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_GGW_Step_0");
    const double timer = Tick(self);
    if (timer > 30) {
        for (const auto& [object, every] : {std::pair{obj::obj_Pyrel_Green, 15.0}, std::pair{obj::obj_Pyrel_White, 18.0}}) {
            if (!MultipleOf(timer, every)) continue;
            Volley(self, other, object, 45, 0, -15, Bursts::Each);
            Volley(self, other, object, 360, 315, -15, Bursts::Each);
        }
    }
    if (timer > 102) End(self, other);
}

void ksl_Object_obj_SC_GGW_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SC_GGW_Destroy_0");
    Release(self, other);
}
