// Pyrel creation: initPyrel, the parent obj_Pyrel and the Create events of
// the player's colours, with the counters of pyrels made.
#include "Pyrels/Pyrels_Names.h"
#include "Pyrels/Pyrels_Shared.h"

using namespace pyrels;
namespace object = assets::object;
namespace sprite = assets::sprite;

namespace pyrels {

// Adds one to a counter kept on a statistics controller. The Create events below call it for both
// the survival and the story controller, and a controller with no live instance is skipped.
void CountIn(CInstance* self, CInstance* other, int32_t controller, const GameVariable& counter)
{
    // The sum below reads the counter from the controller itself, so the controller has to exist
    // before it is touched.
    if (!Call(fn::instance_exists, self, other, controller).True()) return;
    SetOn(self, other, controller, counter, GetOn(self, other, controller, counter) + 1);
}

// Fills slots 0 to 4 of the shade list. Picker draws from the same range, so a shade added here
// needs the wider range there too.
void SetShades(CInstance* self)
{
    Set(self, v::shade, sprite::spr_1_bullet, 0);
    Set(self, v::shade, sprite::spr_2_bullet, 1);
    Set(self, v::shade, sprite::spr_3_bullet, 2);
    Set(self, v::shade, sprite::spr_4_bullet, 3);
    Set(self, v::shade, sprite::spr_5_bullet, 4);
}

}  // namespace pyrels

namespace {

// The speed of a colour by its object; another object keeps its own.
bool SpeedOf(int32_t colourObject, double* speed)
{
    // These speeds repeat the ones the Create events set, so a change to a colour's speed belongs
    // in both places. The default leaves *speed unwritten, and initPyrel then keeps what Create
    // gave.
    switch (colourObject) {
    case object::obj_Pyrel_White: *speed = 10; return true;
    case object::obj_Pyrel_Yellow: *speed = 2.5; return true;
    case object::obj_Pyrel_Green: *speed = 5; return true;
    case object::obj_Pyrel_Red: *speed = 1.25; return true;
    default: return false;
    }
}

// What every colour's Create sets after the parent's (the shared part).
void ColourCommon(CInstance* self, CInstance* other, int32_t type, double speed, double power, double alarmTime)
{
    // The parent's Create has to run first: it also writes alpha, seeking, accelerate and reset,
    // and the values below must be the last ones written.
    Call(fn::event_inherited, self, other);
    // The codes match PyrelColour in the combo chain (White 0, Green 1, Yellow 2, Red 3);
    // comboDetect compares them with its triples.
    Set(self, v::type, type);
    Set(self, v::bulletSpeed, speed);
    Set(self, v::bulletAngle, 0);
    Set(self, v::combo, 0);
    // Not linkable at birth: comboParentAssignor passes over a pyrel whose cp is 0. initPyrel may
    // raise it once Create is done.
    Set(self, v::cp, 0);
    // superComboDetect stops at noone, so a pyrel that nothing has linked yet cannot complete a
    // chain.
    Set(self, v::comboParent, kNoone);
    // What a puzzle target loses from its hp when this pyrel touches it.
    Set(self, v::Power, power);
    Set(self, v::deflected, 0);
    Set(self, v::alarmTime, alarmTime);
    Set(self, v::alpha, 1);
    SetShades(self);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::seeking, 0);
    Set(self, v::accelerate, 0);
    Set(self, v::reset, 0);
    Set(self, v::chaseSpeed, 2);
}

// Starts Green, Yellow and Red inactive, with the timer at 0 against a time of 4. White does not
// call this.
void Activation(CInstance* self)
{
    Set(self, v::activateTime, 4);
    Set(self, v::activateTimer, 0);
    Set(self, v::active, 0);
}

// Both ends are included, so the five results 0 to 4 each name one slot filled by SetShades.
Val Picker(CInstance* self, CInstance* other) { return Call(fn::irandom_range, self, other, 0, 4); }

}  // namespace

// Fires a pyrel of the colour object in a direction. The arguments stay in
// the caller's variables (its type, angle, combo, cp and seeking change).
RValue* ksl_Script_initPyrel(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_initPyrel");
    const Val x = Arg(argc, args, 0), y = Arg(argc, args, 1), colour = Arg(argc, args, 2);
    const Val angle = Arg(argc, args, 3), combo = Arg(argc, args, 4), cp = Arg(argc, args, 5);
    Set(self, v::xx, x);
    Set(self, v::yy, y);
    // On the caller, type now holds the colour's object index, not the 0 to 3 code that a pyrel's
    // own Create stores.
    Set(self, v::type, colour);
    Set(self, v::angle, angle);
    Set(self, v::combo, combo);
    Set(self, v::cp, cp);
    // Stays with the caller: the new pyrel is not given it and keeps the seeking of 0 from its
    // Create.
    Set(self, v::seeking, Arg(argc, args, 6));

    // The Create event runs inside this call and sets speed, angle 0, combo 0, cp 0 and a motion
    // to the right. Everything written to the bullet has to come after it, or Create would
    // overwrite it.
    const Val bullet = Call(fn::instance_create_depth, self, other, x, y, 0, colour);
    double speed = 0;
    if (Call(fn::instance_exists, self, other, bullet).True() && SpeedOf(colour.Int(), &speed))
        SetOn(self, other, bullet, v::bulletSpeed, speed);
    SetOn(self, other, bullet, v::bulletAngle, angle);
    // Runs as the bullet, so both values are its own, and replaces the rightward motion from
    // Create. A Green fired at angle 90 leaves straight up at speed 5.
    With(self, other, bullet, [](CInstance* s, CInstance* o) {
        Call(fn::motion_set, s, o, Get(s, v::bulletAngle), Get(s, v::bulletSpeed));
    });
    // Create left combo at 0, so a colour fired as a combo ends with 1.
    if (combo.True()) SetOn(self, other, bullet, v::combo, GetOn(self, other, bullet, v::combo) + 1);
    SetOn(self, other, bullet, v::cp, cp.True() ? 1 : 0);
    // Only this total is counted here. The per-colour counters rise in the Create events, so a
    // pyrel created without initPyrel adds to its colour but not to pyrelsCreated.
    CountIn(self, other, object::con_SurvivalStats, v::pyrelsCreated);
    return Return(result, bullet);
}

// ---- obj_Pyrel, the parent ------------------------------------------------------------------

void ksl_Object_obj_Pyrel_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Create_0");
    Set(self, v::updateTimer, 0);
    Set(self, v::seeking, 0);
    Set(self, v::reset, 0);
    Set(self, v::seeking2, 0);
    Set(self, v::accelerate, 0);
    // A random starting angle in whole degrees; the colours' Create events set rot again after
    // inheriting this one.
    Set(self, v::rot, Call(fn::irandom_range, self, other, 0, 359));
    Set(self, v::alpha, 1);
}

// The spin, then the leaving-the-room test.
void ksl_Object_obj_Pyrel_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Step_0");
    Add(self, v::rot, 2);
    // Wraps to exactly 0 and drops any excess: 358 goes to 360 and then 0, while 357 passes
    // through 359 and 361 first.
    if (Get(self, v::rot) > Val(359)) Set(self, v::rot, 0);
    Script(assets::script::objectCleanup, self, other);
}

// ---- the colours ----------------------------------------------------------------------------

void ksl_Object_obj_Pyrel_White_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_White_Create_0");
    ColourCommon(self, other, 0, 10, 1, 3);
    Set(self, v::instance, 0);
    // Replaces the parent's random angle, so every White starts unrotated.
    Set(self, v::rot, 0);
    Set(self, v::shadePicker, Picker(self, other));
    Set(self, v::cBlue, Call(fn::make_colour_rgb, self, other, 0, 180, 224));
    Set(self, v::updateTime, 12);
    // A point one pixel to the right gives direction 0. bulletSpeed must already be set, which
    // ColourCommon has done.
    Call(fn::move_towards_point, self, other, Get(self, v::x) + 1, Get(self, v::y), Get(self, v::bulletSpeed));
    Call(fn::move_bounce_solid, self, other, true);
    CountIn(self, other, object::con_SurvivalStats, v::white_pyrelsCreated);
    CountIn(self, other, object::con_StoryStats, v::white_pyrelsCreated);
}

// Half the White's speed for twice its Power, with a second shade picker.
void ksl_Object_obj_Pyrel_Green_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Green_Create_0");
    ColourCommon(self, other, 1, 5, 2, 7);
    Activation(self);
    Set(self, v::rot, Call(fn::irandom_range, self, other, 0, 359));
    Set(self, v::shadePicker, Picker(self, other));
    Set(self, v::shadePicker2, Picker(self, other));
    Set(self, v::cGreen, Call(fn::make_colour_rgb, self, other, 0, 184, 60));
    Set(self, v::updateTime, 14);
    Call(fn::move_towards_point, self, other, Get(self, v::x) + 1, Get(self, v::y), Get(self, v::bulletSpeed));
    CountIn(self, other, object::con_SurvivalStats, v::green_pyrelsCreated);
    CountIn(self, other, object::con_StoryStats, v::green_pyrelsCreated);
}

// Half the Green's speed again, Power 3 and three shade pickers.
void ksl_Object_obj_Pyrel_Yellow_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Yellow_Create_0");
    ColourCommon(self, other, 2, 2.5, 3, 13);
    Activation(self);
    Set(self, v::rot, Call(fn::irandom_range, self, other, 0, 359));
    Set(self, v::shadePicker, Picker(self, other));
    Set(self, v::shadePicker2, Picker(self, other));
    Set(self, v::shadePicker3, Picker(self, other));
    Set(self, v::cYellow, Call(fn::make_colour_rgb, self, other, 255, 197, 18));
    Set(self, v::updateTime, 16);
    // Toward its own place: direction 0 (right) at its speed.
    Call(fn::move_towards_point, self, other, Get(self, v::x), Get(self, v::y), Get(self, v::bulletSpeed));
    CountIn(self, other, object::con_SurvivalStats, v::yellow_pyrelsCreated);
    CountIn(self, other, object::con_StoryStats, v::yellow_pyrelsCreated);
}

// The Red: the same family, its own values (no instance until its first step).
void ksl_Object_obj_Pyrel_Red_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Pyrel_Red_Create_0");
    // Red does not go through ColourCommon, so a default added or changed there has to be repeated
    // here by hand.
    Call(fn::event_inherited, self, other);
    Set(self, v::subImage, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::bulletSpeed, 1.25);
    Set(self, v::type, 3);
    // Reads the bulletSpeed set just above, so the two must stay in this order.
    Call(fn::move_towards_point, self, other, Get(self, v::x) + 1, Get(self, v::y), Get(self, v::bulletSpeed));
    Set(self, v::bulletAngle, 0);
    Set(self, v::deflected, 0);
    Set(self, v::combo, 0);
    Set(self, v::alarmTime, 20);
    Set(self, v::Power, 4);
    Set(self, v::comboParent, kNoone);
    Set(self, v::cp, 0);
    Activation(self);
    Set(self, v::rot, Call(fn::irandom_range, self, other, 0, 359));
    Set(self, v::alpha, 1);
    Set(self, v::accelerate, 0);
    Set(self, v::seeking, 0);
    Set(self, v::reset, 0);
    Set(self, v::updateTime, 18);
    Set(self, v::chaseSpeed, 2);
    Set(self, v::cRed, Call(fn::make_colour_rgb, self, other, 237, 31, 9));
    SetShades(self);
    Set(self, v::shadePicker, Picker(self, other));
    Set(self, v::shadePicker2, Picker(self, other));
    Set(self, v::shadePicker3, Picker(self, other));
    Set(self, v::shadePicker4, Picker(self, other));
    CountIn(self, other, object::con_SurvivalStats, v::red_pyrelsCreated);
    CountIn(self, other, object::con_StoryStats, v::red_pyrelsCreated);
}
