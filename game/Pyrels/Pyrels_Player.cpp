// The player's pyrel objects each step and frame: spin, homing, the +x
// look-ahead that merges a lower colour once the pyrel is active, chain
// links and super-combo detection; the tinted shade layers they draw.
#include "Pyrels/Pyrels_Shared.h"

using namespace pyrels;
namespace object = assets::object;
namespace script = assets::script;

namespace {

// Homing arguments of seekingMovement2, by colour.
struct Homing {
    double interval, notch, divisor;
};

// Steps 1 to 5 of every colour: the parent's step, the animation, homing
// under the power-up flags and the motion restore.
void Fly(CInstance* self, CInstance* other, const Val& animated, double rate, Homing homing)
{
    Call(fn::event_inherited, self, other);
    Script(script::Animate, self, other, animated, rate, 1);
    if (Get(self, v::accelerate).True())
        Script(script::seekingMovement, self, other, Get(self, v::updateTime), Get(self, v::chaseSpeed));
    if (Get(self, v::seeking).True())
        Script(script::seekingMovement2, self, other, homing.interval, homing.notch, homing.divisor);
    if (Get(self, v::reset).True()) {
        Call(fn::motion_set, self, other, Get(self, v::bulletAngle), Get(self, v::bulletSpeed));
        Set(self, v::reset, 0);
    }
}

// The look-ahead point: one step of the pyrel's own speed to the right,
// whatever way it flies.
Val Probe(CInstance* self, CInstance* other, const GameVariable& flag, int32_t colour)
{
    const Val hit = Call(fn::place_meeting, self, other, Get(self, v::x) + Get(self, v::bulletSpeed), Get(self, v::y),
                         colour);
    Set(self, flag, hit);
    return hit;
}

// The partner: the first pyrel of any colour at the look-ahead point.
void FindPartner(CInstance* self, CInstance* other)
{
    Set(self, v::instance, Call(fn::instance_place, self, other, Get(self, v::x) + Get(self, v::bulletSpeed),
                                Get(self, v::y), object::obj_Pyrel));
}

// Active from the fifth step on.
void Activate(CInstance* self)
{
    Add(self, v::activateTimer, 1);
    if (Get(self, v::activateTimer) > Get(self, v::activateTime)) Set(self, v::active, 1);
}

// The end of every colour's step: clean-up, chains, the cp test. A merged
// (destroyed) pyrel still runs it; it meets nothing any more.
void Chains(CInstance* self, CInstance* other, bool assigns)
{
    Script(script::objectCleanup, self, other);
    if (assigns) Script(script::comboParentAssignor, self, other);
    Script(script::superComboDetect, self, other);
    if (!Get(self, v::cp).True()) Set(self, v::comboParent, kNoone);
}

// One tinted shade layer at the sprite's own origin; LayerAt draws it with
// the origin given, for that draw only (DrawWithOrigin).
void Layer(CInstance* self, CInstance* other, const GameVariable& picker, const Val& tint, double dx, double dy,
           const Val& angle)
{
    const Val shade = Get(self, v::shade, Get(self, picker));
    Call(fn::draw_sprite_ext, self, other, shade, 0, Get(self, v::x) + dx, Get(self, v::y) + dy, 1, 1, angle, tint,
         Get(self, v::alpha));
}
void LayerAt(CInstance* self, CInstance* other, const GameVariable& picker, double ox, double oy, const Val& tint,
             double dx, double dy, const Val& angle)
{
    DrawWithOrigin(self, other, Get(self, v::shade, Get(self, picker)), ox, oy, 0, Get(self, v::x) + dx,
                   Get(self, v::y) + dy, angle, tint, Get(self, v::alpha));
}

void ClearDeflected(CInstance* self) { Set(self, v::deflected, 0); }

}  // namespace

// ---- White ----------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_White_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_White_Step_0");
    Fly(self, other, Get(self, v::sprite_index), 0.9, {1, 3, 3});
    Chains(self, other, false);
}

void ksl_Object_obj_Pyrel_White_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_White_Alarm_0");
    ClearDeflected(self);
}

void ksl_Object_obj_Pyrel_White_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_White_Draw_0");
    Layer(self, other, v::shadePicker, Get(self, v::cBlue), 0, 0, Get(self, v::rot));
}

// ---- Green ----------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Green_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Green_Step_0");
    Fly(self, other, Get(self, v::sprite_index), 0.75, {1, 3, 3});
    const Val white = Probe(self, other, v::whiteCollision, object::obj_Pyrel_White);
    FindPartner(self, other);
    Activate(self);
    if (Get(self, v::active).True() && white.True()) Script(script::White_into_Green, self, other);
    Chains(self, other, true);
}

void ksl_Object_obj_Pyrel_Green_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Green_Alarm_0");
    ClearDeflected(self);
}

void ksl_Object_obj_Pyrel_Green_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Green_Draw_0");
    const Val tint = Get(self, v::cGreen), rot = Get(self, v::rot);
    LayerAt(self, other, v::shadePicker, 17, 4, tint, -2.5, -2.5, rot);
    LayerAt(self, other, v::shadePicker2, 20, 8, tint, 2.5, 2.5, rot - 180);
}

// ---- Yellow ---------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Yellow_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Yellow_Step_0");
    Fly(self, other, Get(self, v::spriteIndex), 0.55, {1, 2, 2});
    const Val white = Probe(self, other, v::whiteCollision, object::obj_Pyrel_White);
    const Val green = Probe(self, other, v::greenCollision, object::obj_Pyrel_Green);
    FindPartner(self, other);
    Activate(self);
    // Both rules when both colours are met: two fans from one Yellow.
    if (Get(self, v::active).True()) {
        if (white.True()) Script(script::White_into_Yellow, self, other);
        if (green.True()) Script(script::Green_into_Yellow, self, other);
    }
    Chains(self, other, true);
}

void ksl_Object_obj_Pyrel_Yellow_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Yellow_Alarm_0");
    ClearDeflected(self);
}

// The standing Yellow of a White-into-Red merge ends here.
void ksl_Object_obj_Pyrel_Yellow_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Yellow_Alarm_1");
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Pyrel_Yellow_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Yellow_Draw_0");
    const Val tint = Get(self, v::cYellow), rot = Get(self, v::rot);
    LayerAt(self, other, v::shadePicker, 21.5, 8.5, tint, -2.5, -2.5, rot);
    LayerAt(self, other, v::shadePicker2, 16.5, 6, tint, 2.5, 0, rot);
    LayerAt(self, other, v::shadePicker3, 21.5, 3.5, tint, -2.5, 2.5, rot);
}

// ---- Red ------------------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Red_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Red_Step_0");
    Fly(self, other, Get(self, v::spriteIndex), 0.35, {1, 1, 2});
    const Val white = Probe(self, other, v::WhiteCollision, object::obj_Pyrel_White);
    const Val green = Probe(self, other, v::GreenCollision, object::obj_Pyrel_Green);
    const Val yellow = Probe(self, other, v::YellowCollision, object::obj_Pyrel_Yellow);
    FindPartner(self, other);
    Activate(self);
    // Each flag runs its full rule, on whatever pyrel the probe found.
    if (Get(self, v::active).True()) {
        if (white.True()) Script(script::White_into_Red, self, other);
        if (green.True()) Script(script::Green_into_Red, self, other);
        if (yellow.True()) Script(script::Yellow_into_Red, self, other);
    }
    Chains(self, other, true);
}

void ksl_Object_obj_Pyrel_Red_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Red_Alarm_0");
    ClearDeflected(self);
}

// A spinning cluster of four red-tinted shades.
void ksl_Object_obj_Pyrel_Red_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Red_Draw_0");
    const Val tint = Get(self, v::cRed), rot = Get(self, v::rot);
    LayerAt(self, other, v::shadePicker, 21.5, 8.5, tint, -2.5, -2.5, rot);
    LayerAt(self, other, v::shadePicker2, 16.5, 6, tint, 2.5, 0, rot);
    LayerAt(self, other, v::shadePicker3, 21.5, 4.5, tint, -2.5, 2.5, rot);
    LayerAt(self, other, v::shadePicker4, 24, 6, tint, -5, 0, rot);
}
