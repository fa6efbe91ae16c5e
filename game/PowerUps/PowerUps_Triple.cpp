// The TripleShot: side pyrels at the ship's angles for 300 steps; with
// "Clone Module" under "Offense" two ship copies firing for 240, with
// "Quantum Module" side pyrels at 25/335 for 300. Listed as "TripleShot";
// a new one ends the running one.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;

// The variant picks the alarm slot that will end the effect: 0 for plain, 1 for clone, 2 for
// quantum. Each slot undoes what its own branch set here, so a change to a branch needs the same
// change in its alarm.
void ksl_Object_obj_TripleShot_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Create_0");
    ksl_Object_par_Powerup_Create_0(self, other);
    Set(self, v::played, 0);
    // The count includes this new instance, so 2 means an earlier one is still running. Destroying
    // it runs its Destroy event at once, which clears the ship's tripleShot; that has to happen
    // before the branches below set the flag again.
    if (Call(fn::instance_number, self, other, obj::obj_TripleShot) > Val(1))
        Call(fn::instance_destroy, self, other, Call(fn::instance_find, self, other, obj::obj_TripleShot, 0));
    ReadLoadout(self, other);
    const Val offense = Get(self, v::offense_data);
    const bool clone = IsText(offense, "Clone Module");
    // Clone is tested first and rules out quantum, so exactly one of clone, quantum and normal is
    // true. Any other text, or no entry, gives normal.
    const bool quantum = !clone && IsText(offense, "Quantum Module");
    Set(self, v::clone, clone);
    Set(self, v::quantum, quantum);
    Set(self, v::normal, !clone && !quantum);
    if (clone) {
        Set(self, v::timer, 240);
        SetShip(self, other, v::clone, 1);
        // The new instance's id is kept because Alarm 1 looks for it when the 240 steps are up.
        Set(self, v::tripleDaz, Call(fn::instance_create_depth, self, other, Ship(self, other, v::x),
                                     Ship(self, other, v::y), 0, obj::con_TripleDaz));
        Set(self, v::alarm, Get(self, v::timer), 1);
    } else if (quantum) {
        SetShip(self, other, v::tripleShot, 1);
        // The two angles mirror each other about 0: 25 above it, and 360 - 25 = 335 below it.
        SetShip(self, other, v::tAngleUp, 25);
        SetShip(self, other, v::tAngleDown, 335);
        Set(self, v::timer, 300);
        Set(self, v::alarm, Get(self, v::timer), 2);
    } else {
        SetShip(self, other, v::tripleShot, 1);
        Set(self, v::timer, 300);
        Set(self, v::alarm, Get(self, v::timer), 0);
    }
    ListAdd(self, other, "TripleShot");
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.6);
    Set(self, v::animationCompleted, 0);
}

void ksl_Object_obj_TripleShot_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Step_0");
    ksl_Object_par_Powerup_Step_0(self, other);
    // played lets the sound start in the first Step only.
    if (!Get(self, v::played).True()) {
        const Val sound = game_sound::Sfx_Play(self, other, snd::snd_PU_TripleShot, 3);
        Call(fn::audio_sound_set_track_position, self, other, sound, 0);
        // The gain is put at 0.85 with a time of 0 first, so the rise to 1 over 150 starts from
        // there.
        game_sound::Sfx_Gain(self, other, sound, 0.85, 0);
        game_sound::Sfx_Gain(self, other, sound, 1, 150);
        Set(self, v::played, 1);
    }
    Animate(self, other, spr::spr_Triple_Shot_Animation, 0.6, true);
}

// The plain variant has nothing else to undo: destroying the instance runs Destroy, which clears
// tripleShot and takes the name off the list.
void ksl_Object_obj_TripleShot_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

// The clone variant's end: every copy goes, and the ship's clone flag.
void ksl_Object_obj_TripleShot_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Alarm_1");
    // The stored id goes first, then whatever con_TripleDaz is left; each is checked for existence
    // beforehand.
    const Val copies = Get(self, v::tripleDaz);
    if (Exists(self, other, copies)) DestroyAll(self, other, copies);
    if (Exists(self, other, obj::con_TripleDaz)) DestroyAll(self, other, obj::con_TripleDaz);
    Call(fn::instance_destroy, self, other);
    SetShip(self, other, v::clone, 0);
}

void ksl_Object_obj_TripleShot_Alarm_2(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Alarm_2");
    // The quantum angles give way to the defaults the ship itself carries, so no second copy of
    // those numbers is kept here.
    SetShip(self, other, v::tAngleUp, Ship(self, other, v::default_tAngleUp));
    SetShip(self, other, v::tAngleDown, Ship(self, other, v::default_tAngleDown));
    SetShip(self, other, v::tripleShot, 0);
    Call(fn::instance_destroy, self, other);
}

// Runs however the effect ends, by an alarm or by a newer TripleShot, so the clean-up common to
// the variants belongs here.
void ksl_Object_obj_TripleShot_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Destroy_0");
    SetShip(self, other, v::tripleShot, 0);
    ListRemove(self, other, "TripleShot");
}

// Left of the ship: the sprite's origin is the middle of its right edge.
void ksl_Object_obj_TripleShot_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_Draw_0");
    if (!HasShip(self, other)) return;  // drawn on the ship: nothing without one
    Call(fn::draw_sprite_ext, self, other, spr::spr_Triple_Shot_Animation, Get(self, v::subImage),
         Ship(self, other, v::x), Ship(self, other, v::y), 1, 1, 0, kColourWhite, Get(self, v::alpha));
}
