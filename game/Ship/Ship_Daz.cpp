// The player's ship obj_Daz: its Create (the state every ship script reads),
// the idle and invulnerability alarms, and the Step that reads input, takes
// hits, ends the run, fires, whips tentacles, uses power-ups, starts the
// laser and moves, in that order.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace scr = assets::script;

namespace {

// Used for the first animation in Create and again each time alarm 0 goes off. Each of the five
// sprites is equally likely, and the previous pick is not excluded, so the same one can play twice
// running.
Val IdleAnimation(CInstance* self, CInstance* other)
{
    return Call(fn::choose, self, other, spr::spr_Daz_Idle, spr::spr_Daz_Idle_2, spr::spr_Daz_Idle_3,
                spr::spr_Daz_Idle_4, spr::spr_Daz_Idle_5);
}

// The tentacle list: one list kept in a global for every ship, emptied for
// the new one, so entering a room again leaves no list behind.
Val TentacleList(CInstance* self, CInstance* other)
{
    // The 2 is GameMaker's ds_type_list. Ids are plain numbers counted separately for each kind of
    // structure, so the test has to name the kind: a live map with the same number must not pass
    // for the list.
    const double kept = Reusable(v::ship_tentacle_list, [&](const Val& id) {
        return Call(fn::ds_exists, self, other, id, 2).True();
    });
    // List ids start at 0, so 0 is a valid list and only a negative result means there is nothing
    // to reuse.
    if (kept >= 0) {
        Call(fn::ds_list_clear, self, other, kept);
        return kept;
    }
    Val list = Call(fn::ds_list_create, self, other);
    // GameMaker does not free a list along with the instance that made it. Storing the id here is
    // what lets the next ship find this list instead of creating another.
    SetGlobal(v::ship_tentacle_list, list);
    return list;
}

// Hit test and damage: one cell per hit, then 45 steps of invulnerability.
void TakeHits(CInstance* self, CInstance* other)
{
    const Val x = Get(self, v::x), y = Get(self, v::y);
    bool hit = Call(fn::place_meeting, self, other, x, y, obj::obj_EnemyPyrel).True();
    if (!hit) hit = Call(fn::place_meeting, self, other, x, y, obj::par_Enemy).True();
    // The hit flag and both instance ids are written before the invulnerability test, so they are
    // refreshed every step, even when no damage follows. instance_place gives noone when nothing
    // overlaps.
    Set(self, v::hit, hit);
    Set(self, v::enemyPyrel, Call(fn::instance_place, self, other, x, y, obj::obj_EnemyPyrel));
    Set(self, v::enemy, Call(fn::instance_place, self, other, x, y, obj::par_Enemy));
    // Leaving here also spares whatever touches the ship. An enemy still overlapping when
    // invulnerability ends therefore costs a cell on the first Step after the flag clears.
    if (Get(self, v::invulnerable).True() || !hit) return;
    // A room without a health bar (the tutorial's practice, a scenario's
    // room) keeps no count to take the cell from.
    if (Exists(self, other, obj::obj_Healthbar)) {
        // blink starts the flicker in the bar's own Step, which picks the cell from the hp left: 3
        // becomes 2 and the third cell flickers.
        SetOn(self, other, obj::obj_Healthbar, v::blink, 1);
        SetOn(self, other, obj::obj_Healthbar, v::hp, GetOn(self, other, obj::obj_Healthbar, v::hp) - Val(1));
    }
    // The Step tests shake and damage right after this call, so both effects begin in the step of
    // the hit.
    Set(self, v::shake, 1);
    Set(self, v::damage, 1);
    // Alarm 1 is what takes the invulnerable flag down again, so the alarm and the flag have to be
    // set together.
    Set(self, v::alarm, 45, 1);
    Set(self, v::invulnerable, 1);
    const Val enemyPyrel = Get(self, v::enemyPyrel);
    // One of the two ids may be noone, since either kind of contact counts as a hit, hence the
    // test before each destroy. When a pyrel and an enemy overlap the ship in the same step, both
    // go but only one cell is lost.
    if (Exists(self, other, enemyPyrel)) DestroyAll(self, other, enemyPyrel);
    const Val enemy = Get(self, v::enemy);
    if (Exists(self, other, enemy)) DestroyAll(self, other, enemy);
}

// The objects that outlive the end of a run's deactivation.
void KeepRunObjectsActive(CInstance* self, CInstance* other)
{
    // Has to follow instance_deactivate_all: called before it, these objects would be switched off
    // with the rest and run no more events.
    for (int32_t object : {obj::obj_WIP, obj::con_Music, obj::con_SaveData, obj::con_SurvivalStats,
                           obj::obj_Scoreboard, obj::objFlox})
        Call(fn::instance_activate_object, self, other, object);
}

// An empty health bar ends a survival or stage run; elsewhere nothing.
void EndOfRun(CInstance* self, CInstance* other)
{
    if (!Exists(self, other, obj::obj_Healthbar)) return;
    // TakeHits has already run in this step, so the hit that takes hp from 1 to 0 ends the run at
    // once.
    if (GetOn(self, other, obj::obj_Healthbar, v::hp) > Val(0)) return;
    const Val room = Get(self, v::room);
    if (room.Is(assets::room::rm_Stage1)) {
        // Continue is set only when the boss controller is present, and the test comes before the
        // deactivation because a deactivated instance no longer counts as existing.
        if (Exists(self, other, obj::con_boss1)) SetGlobal(v::Continue, 1);
        DestroyAll(self, other, obj::par_SuperCombo);
        DestroyAll(self, other, obj::con_stage1);
        // The 1 keeps the calling ship active, so the rest of its Step still runs. The health bar
        // is not among the objects woken again, so in later steps the first test above returns and
        // the run is not ended twice.
        Call(fn::instance_deactivate_all, self, other, 1);
        KeepRunObjectsActive(self, other);
        Script(scr::fadeTransition, self, other, assets::room::rm_Menu, 1);
    } else if (room.Is(assets::room::rm_Survival)) {
        DestroyAll(self, other, obj::par_SuperCombo);
        Call(fn::instance_deactivate_all, self, other, 1);
        KeepRunObjectsActive(self, other);
        Script(scr::fadeTransition, self, other, assets::room::rm_NameEnter, 0);
    }
}

// The tentacles picked for this step's shot whip from frame 0.
void PickTentacles(CInstance* self, CInstance* other)
{
    const Val list = Get(self, v::tentacle_list);
    // choices is the code of the last colour whose input was on during this step's Shoot: 1 for
    // White up to 4 for Red, so a lone Red shot whips all four tentacles and a lone White shot
    // whips one.
    const int32_t choices = Get(self, v::choices).Int();
    for (int32_t n = 0; n < choices; ++n) {
        // The size is read again on each pass because the chosen entry is deleted below. With four
        // choices the index is drawn from 0 to 3, then 0 to 2, then 0 to 1, then 0, so no tentacle
        // is picked twice.
        const Val last = Call(fn::ds_list_size, self, other, list) - Val(1);
        const Val index = Call(fn::irandom_range, self, other, 0, last);
        const Val choice = Call(fn::ds_list_find_value, self, other, list, index);
        Set(self, v::choice, choice);
        Call(fn::ds_list_delete, self, other, list, index);
        const GameVariable* frame = nullptr;
        const GameVariable* state = nullptr;
        if (choice.Is(0)) frame = &v::bt_SubImage, state = &v::bt_state;
        else if (choice.Is(1)) frame = &v::bb_SubImage, state = &v::bb_state;
        else if (choice.Is(2)) frame = &v::ft_SubImage, state = &v::ft_state;
        else if (choice.Is(3)) frame = &v::fb_SubImage, state = &v::fb_state;
        // A value outside 0 to 3 leaves both pointers null and whips nothing.
        if (frame) {
            Set(self, *frame, 0);
            Set(self, *state, "Firing");
        }
    }
    // Fire raises this flag again with the next shot. Two colours fired in the same step share a
    // single pick, because this runs once, after Shoot has handled all four.
    Set(self, v::choose_tentacle, 0);
}

// The held power-up: the bound key, or the left shoulder trigger of a pad.
void UsePowerUp(CInstance* self, CInstance* other)
{
    const Val device = Global(v::dvc);
    bool pressed = Call(fn::keyboard_check_pressed, self, other, Global(v::powerup_button)).True();
    // A connected pad replaces the key's result rather than adding to it, so the bound key does
    // nothing while a pad is plugged in.
    if (Call(fn::gamepad_is_connected, self, other, device).True())
        pressed = Call(fn::gamepad_button_check_pressed, self, other, device, 32775).True();
    if (!pressed || !Exists(self, other, obj::obj_PowerUpUI)) return;
    // With a size of 0 there is no held object to create, so the press is ignored.
    if (!(GetOn(self, other, obj::obj_PowerUpUI, v::size) > Val(0))) return;
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0,
         GetOn(self, other, obj::obj_PowerUpUI, v::object));
    // Set after object has been read for the new instance. It is only a request: nothing is taken
    // off the list here.
    SetOnAny(self, other, obj::obj_PowerUpUI, v::remove_from_list, 1);
}

// The laser key starts a beam from a full bar, or cancels the running one.
// Without a bar (no charge to test, nothing to end a beam) it does nothing.
void Laser(CInstance* self, CInstance* other)
{
    if (!Get(self, v::laser).True() || !Exists(self, other, obj::obj_Laserbar)) return;
    const Val charge = GetOn(self, other, obj::obj_Laserbar, v::charge);
    if (Same(charge, GetOn(self, other, obj::obj_Laserbar, v::fullCharge))) {
        // Shoot came earlier in this Step, so firing stops from the next step on. The colour
        // cooldowns stand still too, because they are counted inside fireWithCD, which Shoot
        // calls.
        Set(self, v::canShoot, 0);
        Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, obj::obj_LaserSight);
    } else if (Exists(self, other, obj::obj_LaserSight)) {
        SetOn(self, other, obj::obj_Laserbar, v::charge, 0);
        SetOn(self, other, obj::obj_Laserbar, v::reminder, 1);
    }
}

// Moves the ship by amount along the built-in variable, the beam with it.
void MoveBy(CInstance* self, CInstance* other, const GameVariable& axis, const Val& amount)
{
    // The beam is shifted by the same amount instead of being placed at the ship, so whatever
    // offset it has from the ship is kept.
    Set(self, axis, Get(self, axis) + amount);
    if (Exists(self, other, obj::obj_LaserSight))
        SetOn(self, other, obj::obj_LaserSight, axis, GetOn(self, other, obj::obj_LaserSight, axis) + amount);
}

// Thrust wins over down and right wins over left when both are held. The two axes are handled
// separately, so a diagonal moves the full speed on each: 3.5 across and 3.5 down is about 4.95 px
// a step.
void Move(CInstance* self, CInstance* other)
{
    const Val y = Get(self, v::y);
    if (Get(self, v::thrust).True()) {
        // The limit is tested before the move, so the last step can cross it. From y 50 at speed
        // 3.5 the ship passes 46.5, 43, 39.5, 36 and 32.5, then stops at 29, not at 30. The other
        // three edges work the same way.
        if (y > Val(30)) MoveBy(self, other, v::y, Val(0) - Get(self, v::thrustSpeed));
    } else if (Get(self, v::down).True()) {
        if (y < Get(self, v::room_height) - Val(30)) MoveBy(self, other, v::y, Get(self, v::downSpeed));
    }
    const Val x = Get(self, v::x);
    if (Get(self, v::right).True()) {
        if (x < Get(self, v::room_width) - Val(30)) MoveBy(self, other, v::x, Get(self, v::moveSpeed));
    } else if (Get(self, v::left).True()) {
        if (x > Val(30)) MoveBy(self, other, v::x, Val(0) - Get(self, v::moveSpeed));
    }
}

}  // namespace

// The order of the assignments matters where one value is built from another: moveSpeed before the
// two vertical speeds, rof before the cooldowns, and tentacle_state before the four states copied
// from it.
void ksl_Object_obj_Daz_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Create_0");
    // GameMaker draws lower depths later, so -1 puts the ship in front of instances at depth 0.
    Set(self, v::depth, -1);
    // The unlocks are globals, but fireWithCD reads the ship's own ul copies, which the Step
    // refreshes from these before it shoots.
    SetGlobal(v::whiteUnlocked, 1);
    SetGlobal(v::greenUnlocked, 1);
    SetGlobal(v::yellowUnlocked, 1);
    SetGlobal(v::redUnlocked, 1);
    SetGlobal(v::dvc, 4);

    Set(self, v::moveSpeed, 3.5);
    // These are copies taken once. Changing moveSpeed later alters only sideways movement unless
    // the two vertical speeds are changed with it.
    Set(self, v::thrustSpeed, Get(self, v::moveSpeed));
    Set(self, v::downSpeed, Get(self, v::moveSpeed));
    for (const GameVariable* flag : {&v::thrust, &v::down, &v::left, &v::right, &v::laser, &v::immobile,
                                     &v::invulnerable, &v::shake, &v::shakeTimer, &v::damage, &v::damageTimer})
        Set(self, *flag, 0);
    Set(self, v::hp, 3);
    Set(self, v::canShoot, 1);
    Set(self, v::rof, 25);
    // The cooldowns come to 25, 50, 75 and 100 steps. They too are copies, so a later change of
    // rof does not reach them.
    const Val rof = Get(self, v::rof);
    Set(self, v::whiteCD, rof);
    Set(self, v::greenCD, rof * Val(2));
    Set(self, v::yellowCD, rof * Val(3));
    Set(self, v::redCD, rof * Val(4));
    // Each colour starts ready, with no cooldown running, so its first shot needs no wait.
    for (const GameVariable* flag : {&v::cfWhite, &v::cfGreen, &v::cfYellow, &v::cfRed}) Set(self, *flag, 1);
    for (const GameVariable* zero : {&v::whiteFired, &v::greenFired, &v::yellowFired, &v::redFired,
                                     &v::whiteTimer, &v::greenTimer, &v::yellowTimer, &v::redTimer})
        Set(self, *zero, 0);
    Set(self, v::canFire, 1);
    Set(self, v::fired, 0);
    Set(self, v::timer, 0);
    Set(self, v::lColor, 0);
    // The index order Red, Yellow, Green, White must match the color_array and CD_array that Shoot
    // fills, as one index reads all three.
    Set(self, v::object_array, obj::obj_Pyrel_Red, 0);
    Set(self, v::object_array, obj::obj_Pyrel_Yellow, 1);
    Set(self, v::object_array, obj::obj_Pyrel_Green, 2);
    Set(self, v::object_array, obj::obj_Pyrel_White, 3);
    Set(self, v::autoMode, 0);
    Set(self, v::seeking, 0);
    Set(self, v::tripleShot, 0);
    Set(self, v::clone, 0);
    // GameMaker angles run anticlockwise from the right, so 45 points up and ahead while 315
    // points down and ahead, mirroring each other about the straight shot.
    Set(self, v::tAngleUp, 45);
    Set(self, v::tAngleDown, 315);
    Set(self, v::default_tAngleUp, 45);
    Set(self, v::default_tAngleDown, 315);
    // Read by nothing, but part of the ship's state the speed-up effect expects.
    Set(self, v::speedUp, 0);
    Set(self, v::threeRoundBurst, 0);
    Set(self, v::trbCount, 0);
    Set(self, v::choose_tentacle, 0);
    Set(self, v::choices, 1);

    Set(self, v::tentacle_state, "Idle");
    const Val idle = Get(self, v::tentacle_state);
    Set(self, v::bt_state, idle);
    Set(self, v::bb_state, idle);
    Set(self, v::ft_state, idle);
    Set(self, v::fb_state, idle);
    Set(self, v::bt_Sprite, spr::spr_Back_Top_Tentacle);
    Set(self, v::bb_Sprite, spr::spr_Back_Bottom_Tentacle);
    Set(self, v::ft_Sprite, spr::spr_Front_Top_Tentacle);
    Set(self, v::fb_Sprite, spr::spr_Front_Bottom_Tentacle);
    for (const GameVariable* frame : {&v::bt_SubImage, &v::bb_SubImage, &v::ft_SubImage, &v::fb_SubImage})
        Set(self, *frame, 0);
    Set(self, v::fa_AnimationSpeed, 0.35);
    const Val speed = Get(self, v::fa_AnimationSpeed);
    for (const GameVariable* s : {&v::bt_AnimationSpeed, &v::bb_AnimationSpeed, &v::ft_AnimationSpeed,
                                  &v::fb_AnimationSpeed})
        Set(self, *s, speed);
    Set(self, v::subImage, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    // Draw shows the body from dazSpriteIndex and a frame counted by hand. The built-in
    // sprite_index is not touched by the animations, so they leave the collision shape used by
    // place_meeting alone.
    Set(self, v::dazSpriteIndex, spr::spr_Daz);
    Set(self, v::dazSubImage, 0);
    Set(self, v::dazAnimationCompleted, 0);
    Set(self, v::blink, 0);
    Set(self, v::alpha, 1);
    Set(self, v::bubble_alpha, 1);

    // The ship starts here wherever its instance was placed or created.
    Set(self, v::x, 50);
    Set(self, v::y, 50);
    Set(self, v::idle_animation, IdleAnimation(self, other));
    Set(self, v::alarm, Call(fn::irandom_range, self, other, 60, 600), 0);
    Set(self, v::tentacle_list, TentacleList(self, other));

    Script(scr::CreateExplosionParticles, self, other);
    Script(scr::PyrelParticles, self, other);
}

// The idle timer ran out: play an idle animation (the Step plays it).
void ksl_Object_obj_Daz_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Alarm_0");
    // The alarm is not set again here. The Step does that once the animation has finished, so the
    // random wait of 60 to 600 steps runs from the end of one animation to the start of the next.
    Set(self, v::blink, 1);
    Set(self, v::idle_animation, IdleAnimation(self, other));
}

// 45 steps after a hit. A running shield holds the flag: its end clears it.
void ksl_Object_obj_Daz_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Alarm_1");
    if (!Exists(self, other, obj::obj_Invulnerable)) Set(self, v::invulnerable, 0);
}

// The order of the calls carries data within one step: hits before the effects and the end of the
// run, Shoot before the tentacle pick, and Laser before Move.
void ksl_Object_obj_Daz_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Step_0");
    const bool inPuzzle = Exists(self, other, obj::con_PuzzleController);
    Set(self, v::inPuzzle, inPuzzle);
    if (inPuzzle) {
        // Put back on every step, ahead of Move. Holding right can still shift the ship by one
        // step's 3.5, to 153.5, before the next Step returns it to 150.
        Set(self, v::x, 150);
        // White then fires on every sixth step while held, since the cooldown has to exceed 5.
        // Shoot copies whiteCD afresh on each call, so the change counts from this step.
        Set(self, v::whiteCD, 5);
    }
    // immobile only skips reading the input. Move and Laser still run below and act on the flags
    // as they stand.
    if (!Get(self, v::immobile).True()) Script(scr::move_inputGet, self, other, Global(v::dvc));

    const bool shift = Call(fn::keyboard_check, self, other, 16).True();
    Set(self, v::shift, shift);
    // Fades every layer Draw paints with alpha. The inner bubble keeps its strength because it is
    // drawn with bubble_alpha.
    Set(self, v::alpha, shift ? 0.3 : 1.0);
    // Key codes 90 and 88 are the letters Z and X.
    Set(self, v::powerup, Call(fn::keyboard_check_pressed, self, other, 90));
    Set(self, v::powerup2, Call(fn::keyboard_check_pressed, self, other, 88));
    Set(self, v::ulWhite, Global(v::whiteUnlocked));
    Set(self, v::ulGreen, Global(v::greenUnlocked));
    Set(self, v::ulYellow, Global(v::yellowUnlocked));
    Set(self, v::ulRed, Global(v::redUnlocked));

    TakeHits(self, other);
    if (Get(self, v::shake).True()) Script(scr::screenShake, self, other, 12, 4);
    if (Get(self, v::damage).True()) Script(scr::damageTaken, self, other);
    EndOfRun(self, other);

    if (Get(self, v::powerup).True())
        Script(scr::instance_create, self, other, Get(self, v::x), Get(self, v::y), obj::obj_TripleShot);
    if (Get(self, v::powerup2).True())
        Script(scr::instance_create, self, other, Get(self, v::x), Get(self, v::y), obj::obj_SpeedUp);

    if (Get(self, v::blink).True()) {
        // Advances 0.3 frames a step without looping. A sprite of 10 frames is finished on the
        // 34th step, when the count reaches 10.2.
        Script(scr::dazAnimate, self, other, Get(self, v::idle_animation), 0.3, 0);
        // Handled in the same step as the end is reported, so the sprite and frame are back to
        // normal before Draw could use a count beyond the last frame.
        if (Get(self, v::dazAnimationCompleted).True()) {
            Set(self, v::blink, 0);
            Set(self, v::alarm, Call(fn::irandom_range, self, other, 60, 600), 0);
            Set(self, v::dazSpriteIndex, spr::spr_Daz);
            Set(self, v::dazAnimationCompleted, 0);
            Set(self, v::dazSubImage, 0);
        }
    }

    if (Get(self, v::canShoot).True()) Script(scr::Shoot, self, other);
    // Needs the list refilled by initList and the flag raised by Fire, both of which happen inside
    // Shoot just above.
    if (Get(self, v::choose_tentacle).True()) PickTentacles(self, other);
    UsePowerUp(self, other);
    Laser(self, other);
    // Shots, power-ups and the beam start from the position before this move. A beam created by
    // Laser in this step is already there to be carried along.
    Move(self, other);

    Script(scr::back_top_tentacle, self, other);
    Script(scr::back_bottom_tentacle, self, other);
    Script(scr::front_bottom_tentacle, self, other);
    Script(scr::front_top_tentacle, self, other);
    Script(scr::passive_tentacles, self, other);
}

// The ship in layers at its position: back tentacles, back bubble, body,
// inner bubble, front tentacles, front bubble; the hit outline under Shift;
// the damage overlay and damaged bubble after a hit.
void ksl_Object_obj_Daz_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Daz_Draw_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    const Val alpha = Get(self, v::alpha);
    const Val subImage = Get(self, v::subImage);
    // Each layer shares the ship's position, full scale and no rotation, so the order of the calls
    // below alone decides what covers what.
    auto layer = [&](const Val& sprite, const Val& image, const Val& a) {
        Call(fn::draw_sprite_ext, self, other, sprite, image, x, y, 1, 1, 0, kColourWhite, a);
    };
    layer(Get(self, v::bt_Sprite), Get(self, v::bt_SubImage), alpha);
    layer(Get(self, v::bb_Sprite), Get(self, v::bb_SubImage), alpha);
    layer(spr::spr_Back_Bubble, subImage, alpha);
    layer(Get(self, v::dazSpriteIndex), Get(self, v::dazSubImage), alpha);
    layer(spr::spr_Daz_Bubble, subImage, Get(self, v::bubble_alpha));
    layer(Get(self, v::ft_Sprite), Get(self, v::ft_SubImage), alpha);
    layer(Get(self, v::fb_Sprite), Get(self, v::fb_SubImage), alpha);
    layer(spr::spr_Front_Bubble, subImage, alpha);
    if (Get(self, v::shift).True()) Call(fn::draw_sprite, self, other, spr::spr_Bubble_Shift, 0, x, y);
    if (Get(self, v::damage).True()) {
        // Drawn at 0, 0 and not at the ship, unlike the damaged bubble on the next line.
        Call(fn::draw_sprite, self, other, spr::spr_Damage, 0, 0, 0);
        Call(fn::draw_sprite, self, other, spr::spr_Bubble_Damage, 0, x, y);
    }
}

// Plays the body animation; a one-shot one reports its end.
RValue* ksl_Script_dazAnimate(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_dazAnimate");
    const Val sprite = Arg(argc, args, 0);
    const Val frames = Call(fn::sprite_get_number, self, other, sprite);
    Set(self, v::dazSpriteIndex, sprite);
    // The arguments are the sprite, the frames to advance per call and whether to loop. The count
    // continues from its old value even when the sprite changes, so a caller starting a new
    // animation has to reset it.
    Set(self, v::dazSubImage, Get(self, v::dazSubImage) + Arg(argc, args, 1));
    if (Get(self, v::dazSubImage) >= frames) {
        if (Arg(argc, args, 2).True()) {
            // A loop restarts at exactly 0 and drops any overshoot: with 8 frames, 8.2 becomes 0,
            // not 0.2.
            Set(self, v::dazSubImage, 0);
        } else {
            // Holds the count at the number of frames, one past the last index. The completed flag
            // stays up until the caller clears it.
            Set(self, v::dazSubImage, frames);
            Set(self, v::dazAnimationCompleted, 1);
        }
    }
    return Return(result, Val());
}

// Counts the damage overlay's 30 steps after a hit.
RValue* ksl_Script_damageTaken(CInstance* self, CInstance*, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_damageTaken");
    Add(self, v::damageTimer, 1);
    // The first call comes in the step of the hit, before Draw. The overlay is drawn while the
    // timer reads 1 to 30, and the 31st call clears it.
    if (Get(self, v::damageTimer) > Val(30)) {
        Set(self, v::damageTimer, 0);
        Set(self, v::damage, 0);
    }
    return Return(result, Val());
}
