// The Autofire: White fires while held and the four cooldowns are halved
// for 210 steps in survival (a con_SurvivalStats exists), quartered for 600
// elsewhere; with a decal under "Offense" homing (Twister), chasing
// (Lightning) or only the show (Red Star) for 300 steps. A plain Autofire
// ended by a newer one gives the ship back its saved cooldowns first, so
// the newer one saves and restores the ship's own values.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;

namespace {

// Ends the plain form's cut: the saved cooldowns and no autofire.
void RestoreCooldowns(CInstance* self, CInstance* other)
{
    SetShip(self, other, v::whiteCD, Get(self, v::wCD));
    SetShip(self, other, v::greenCD, Get(self, v::gCD));
    SetShip(self, other, v::yellowCD, Get(self, v::yCD));
    SetShip(self, other, v::redCD, Get(self, v::rCD));
    SetShip(self, other, v::autoMode, 0);
    Set(self, v::plain, 0);
}

// `object.var = value` on the super combos and the player's pyrels alive.
void SetOnShots(CInstance* self, CInstance* other, const GameVariable& var, const Val& value)
{
    SetOnAny(self, other, obj::par_SuperCombo, var, value);
    SetOnAny(self, other, obj::obj_Pyrel, var, value);
}

}  // namespace

void ksl_Object_obj_RapidFire_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Create_0");
    ksl_Object_par_Powerup_Create_0(self, other);
    Set(self, v::plain, 0);
    if (Call(fn::instance_number, self, other, obj::obj_RapidFire) > Val(1)) {
        const Val older = Call(fn::instance_find, self, other, obj::obj_RapidFire, 0);
        With(self, other, older, [](CInstance* s, CInstance* o) {
            if (Get(s, v::plain).True()) RestoreCooldowns(s, o);
        });
        Call(fn::instance_destroy, self, other, older);
    }
    Set(self, v::inSurvival, Exists(self, other, obj::con_SurvivalStats));
    Set(self, v::alpha, 1);
    Set(self, v::accelerate, 0);
    ReadLoadout(self, other);
    const Val offense = Get(self, v::offense_data);
    if (IsText(offense, "Twister Decal")) {
        SetShip(self, other, v::seeking, 1);
        Set(self, v::alarm, 300, 1);
    } else if (IsText(offense, "Lightning Decal")) {
        Set(self, v::accelerate, 1);
        Set(self, v::alarm, 300, 2);
    } else if (IsText(offense, "Red Star Decal")) {
        SetShip(self, other, v::threeRoundBurst, 1);
        Set(self, v::alarm, 300, 3);
    } else {
        Set(self, v::wCD, Ship(self, other, v::whiteCD));
        Set(self, v::gCD, Ship(self, other, v::greenCD));
        Set(self, v::yCD, Ship(self, other, v::yellowCD));
        Set(self, v::rCD, Ship(self, other, v::redCD));
        SetShip(self, other, v::autoMode, 1);
        const bool survival = Get(self, v::inSurvival).True();
        Set(self, v::powerupTimer, survival ? 210 : 600);
        const Val cut = survival ? 2 : 4;
        SetShip(self, other, v::whiteCD, Get(self, v::wCD) / cut);
        SetShip(self, other, v::greenCD, Get(self, v::gCD) / cut);
        SetShip(self, other, v::yellowCD, Get(self, v::yCD) / cut);
        SetShip(self, other, v::redCD, Get(self, v::rCD) / cut);
        Set(self, v::alarm, Get(self, v::powerupTimer), 0);
        Set(self, v::plain, 1);
    }
    ListAdd(self, other, "Autofire");
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.6);
    Set(self, v::animationCompleted, 0);
}

// Shots alive now get the decal's flag, so new ones are caught within a step.
void ksl_Object_obj_RapidFire_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Step_0");
    ksl_Object_par_Powerup_Step_0(self, other);
    const bool accelerate = Get(self, v::accelerate).True();
    if (Ship(self, other, v::seeking).Int() > 0 && !accelerate) SetOnShots(self, other, v::seeking, 1);
    if (accelerate) SetOnShots(self, other, v::accelerate, 1);
    Animate(self, other, spr::spr_Firepower_Animation, 0.6, true);
}

void ksl_Object_obj_RapidFire_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Alarm_0");
    RestoreCooldowns(self, other);
    Call(fn::instance_destroy, self, other);
}

// Twister's end: every player pyrel flies straight on along its own angle.
void ksl_Object_obj_RapidFire_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Alarm_1");
    SetShip(self, other, v::seeking, 0);
    SetOnAny(self, other, obj::par_SuperCombo, v::seeking, 0);
    if (Exists(self, other, obj::obj_Pyrel)) {
        for (int32_t k = 0; Val(k) < Call(fn::instance_number, self, other, obj::obj_Pyrel); ++k) {
            Set(self, v::inst, Call(fn::instance_find, self, other, obj::obj_Pyrel, k));
            SetOn(self, other, Get(self, v::inst), v::seeking, 0);
            SetOn(self, other, Get(self, v::inst), v::reset, 1);
        }
    }
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_RapidFire_Alarm_2(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Alarm_2");
    SetOnShots(self, other, v::accelerate, 0);
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_RapidFire_Alarm_3(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Alarm_3");
    SetShip(self, other, v::threeRoundBurst, 0);
    SetShip(self, other, v::trbCount, 0);
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_RapidFire_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Destroy_0");
    ListRemove(self, other, "Autofire");
}

void ksl_Object_obj_RapidFire_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_Draw_0");
    if (!HasShip(self, other)) return;  // drawn on the ship: nothing without one
    Call(fn::draw_sprite_ext, self, other, spr::spr_Firepower_Animation, Get(self, v::subImage),
         Ship(self, other, v::x), Ship(self, other, v::y), 1, 1, Get(self, v::rot), kColourWhite, Get(self, v::alpha));
}
