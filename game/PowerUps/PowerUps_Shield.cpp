// The Shield: 300 steps invulnerable in a bubble that destroys the enemy
// pyrels and enemies it touches (strength 9: 1 per pyrel, 2 per enemy) and
// ends the Shield when spent; with "Stasis Chamber" under "Defense" 180
// steps invulnerable, immobile and not firing. Each bubble belongs to the
// effect that made it (each keeps the other's id): one's end ends only the
// other, so a Shield started during another ends the old pair only. The
// bubbles share one game-wide particle system, emitter and five types.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;
namespace scr = assets::script;

namespace {

// A held id that still names a live resource by the test, else -1.
template <class Test>
double Held(const GameVariable& global, Test exists)
{
    // Anything that is not a number, or is negative, is turned away before the test sees it. The
    // callers take a result below 0 as a sign to create the resource.
    const Val held = Global(global);
    if (!held.IsNumber() || held.Num() < 0) return -1;
    return exists(held) ? held.Num() : -1;
}

// The burst's particle types, made by CreateExplosion with these arguments.
struct BurstType {
    // global names the game-wide variable that keeps the type's id between bubbles, and var the
    // bubble's own copy of it. Both are dereferenced without a check, so a row must fill them.
    const GameVariable* global;
    const GameVariable* var;
    int32_t sprite;
    double lifeMin, lifeMax, sizeMin, sizeMax, sizeStep, speedMin, speedMax;
    int count;
};

// The rows are filled by position and eight doubles stand side by side, so a swapped pair would
// still compile. The last column adds up to 2 + 2 + 3 + 6 + 6 = 19 particles a burst.
const BurstType kBurst[] = {
    {&v::bubble_pt_1, &v::pt_1, spr::par_Bubble_1, 10, 120, 0.5, 1, -0.01, 3, 3.95, 2},
    {&v::bubble_pt_2, &v::pt_2, spr::par_Bubble_2, 10, 120, 0.5, 1, -0.01, 1, 2, 2},
    {&v::bubble_pt_3, &v::pt_3, spr::par_Bubble_3, 10, 30, 0.6, 0.8, -0.001, 1, 1.45, 3},
    {&v::bubble_pt_4, &v::pt_4, spr::par_Bubble_4, 60, 180, 0.5, 1, -0.02, 3, 4.25, 6},
    {&v::bubble_pt_5, &v::pt_5, spr::par_Bubble_5, 60, 180, 0.5, 1, -0.02, 3, 4.25, 6},
};

// Finds or creates the system, the emitter and the five types, then copies their ids to the
// bubble, where PlaceEmitter and the Destroy event read them. Reusing live ids keeps repeated
// Shields from piling up particle resources.
void UseSharedBurst(CInstance* self, CInstance* other)
{
    double system = Held(v::bubble_system, [&](const Val& id) {
        return Call(fn::part_system_exists, self, other, id).True();
    });
    if (system < 0) {
        system = Call(fn::part_system_create, self, other).Num();
        SetGlobal(v::bubble_system, system);
    }
    // An emitter belongs to a system, so the system has to be settled first. If that was just
    // created it holds no emitter yet, the old id fails the test and a new one is made.
    double emitter = Held(v::bubble_emitter, [&](const Val& id) {
        return Call(fn::part_emitter_exists, self, other, system, id).True();
    });
    if (emitter < 0) {
        emitter = Call(fn::part_emitter_create, self, other, system).Num();
        SetGlobal(v::bubble_emitter, emitter);
    }
    Set(self, v::system, system);
    Set(self, v::emitter, emitter);
    for (const BurstType& t : kBurst) {
        double type = Held(*t.global, [&](const Val& id) { return Call(fn::part_type_exists, self, other, id).True(); });
        if (type < 0) {
            type = Script(scr::CreateExplosion, self, other, t.sprite, 1, t.lifeMin, t.lifeMax, t.sizeMin, t.sizeMax,
                          t.sizeStep, t.speedMin, t.speedMax)
                       .Num();
            // Stored at once, so the next bubble finds this type and skips the creation.
            SetGlobal(*t.global, type);
        }
        Set(self, *t.var, type);
    }
}

// Centres a region of 20 by 20 px on the bubble. It reads the bubble's own system and emitter, so
// UseSharedBurst must have run before it.
void PlaceEmitter(CInstance* self, CInstance* other)
{
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Call(fn::part_emitter_region, self, other, Get(self, v::system), Get(self, v::emitter), x - Val(10), x + Val(10),
         y - Val(10), y + Val(10), 1 /* ps_shape_ellipse */, 0 /* ps_distr_linear */);
}

// The bubble took a hit: it trembles for 25 steps and shows its next image.
void BubbleHit(CInstance* self, double strength)
{
    Set(self, v::shake, 1);
    // A hit during the tremble sets the alarm anew: hits at steps 0 and 10 keep it shaking until
    // step 35.
    Set(self, v::alarm, 25, 0);
    Add(self, v::subImage, 1);
    // The strength may fall below 0: five enemies take 10 from 9 and leave -1, which is why the
    // Step tests <= 0.
    Add(self, v::hp, -strength);
}

}  // namespace

// Ends an older Shield, chooses between bubble and stasis from the loadout, then starts the
// matching alarm. The old one has to be gone before the ship's flags are set, because its Destroy
// event clears invulnerable.
void ksl_Object_obj_Invulnerable_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Create_0");
    ksl_Object_par_Powerup_Create_0(self, other);
    const Val sound = game_sound::Sfx_Play(self, other, snd::snd_PU_Invulnerable, 1);
    Call(fn::audio_sound_set_track_position, self, other, sound, 0.05);
    game_sound::Sfx_Gain(self, other, sound, 0, 0);
    game_sound::Sfx_Gain(self, other, sound, 0.65, 350);
    // The running Shield and its bubble end first; this one is never reached.
    const Val me = Get(self, v::id);
    // The number of Shields is asked again before each pass, as a destruction inside the loop can
    // change it.
    for (int32_t k = 0; Call(fn::instance_number, self, other, obj::obj_Invulnerable) > Val(1) &&
                        Val(k) < Call(fn::instance_number, self, other, obj::obj_Invulnerable);
         ++k) {
        const Val inst = Call(fn::instance_find, self, other, obj::obj_Invulnerable, k);
        if (Same(inst, me)) continue;
        // All bubbles can go here because this Shield has not made its own yet. A bubble's Destroy
        // event also ends its owner, so inst may be gone by the next line, hence the Exists test
        // there.
        if (Exists(self, other, obj::obj_Invul_Shield)) DestroyAll(self, other, obj::obj_Invul_Shield);
        if (Exists(self, other, inst)) DestroyAll(self, other, inst);
    }
    ReadLoadout(self, other);
    const bool stasis = IsText(Get(self, v::defense_data), "Stasis Chamber");
    Set(self, v::stasis, stasis);
    Set(self, v::normal, !stasis);
    // Stasis makes no bubble, so this value stays and the Destroy event finds nothing to end.
    Set(self, v::bubble, kNoone);
    // Must come after the loop above: the older Shield's Destroy event sets this to 0 and would
    // undo it.
    SetShip(self, other, v::invulnerable, 1);
    if (stasis) {
        SetShip(self, other, v::immobile, 1);
        SetShip(self, other, v::canShoot, 0);
        // Stasis uses alarm 1 and not alarm 0, since that event also gives back movement and fire.
        Set(self, v::alarm, 180, 1);
    } else {
        Set(self, v::timer, 300);
        Set(self, v::alarm, Get(self, v::timer), 0);
        const Val bubble = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -50,
                                obj::obj_Invul_Shield);
        Set(self, v::bubble, bubble);
        // The bubble's Create event has already run and left owner at kNoone, so the link back is
        // written here. With it a spent bubble can end its Shield.
        SetOn(self, other, bubble, v::owner, me);
    }
    Set(self, v::played, 0);
    ListAdd(self, other, "Shield");
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationSpeed, 0.6);
    Set(self, v::animationCompleted, 0);
}

void ksl_Object_obj_Invulnerable_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Step_0");
    ksl_Object_par_Powerup_Step_0(self, other);
    // The second sound waits for the first Step, and played keeps it from starting again on later
    // ones.
    if (!Get(self, v::played).True()) {
        const Val sound = game_sound::Sfx_Play(self, other, snd::snd_PU_TripleShot, 100);
        Call(fn::audio_sound_set_track_position, self, other, sound, 0.05);
        game_sound::Sfx_Gain(self, other, sound, 0.5, 0);
        game_sound::Sfx_Gain(self, other, sound, 1, 0);
        Set(self, v::played, 1);
    }
    Animate(self, other, spr::spr_Shield_Animation, 0.6, true);
}

// The normal Shield's time is up after 300 steps. The clean-up is left to the Destroy event, so it
// is the same when a spent bubble ends the Shield early.
void ksl_Object_obj_Invulnerable_Alarm_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Alarm_0");
    Call(fn::instance_destroy, self, other);
}

// The end of stasis after 180 steps: it undoes what Create did to the ship's movement and fire,
// then destroys the effect, whose Destroy event takes it off the list.
void ksl_Object_obj_Invulnerable_Alarm_1(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Alarm_1");
    SetShip(self, other, v::invulnerable, 0);
    SetShip(self, other, v::immobile, 0);
    SetShip(self, other, v::canShoot, 1);
    Call(fn::instance_destroy, self, other);
}

void ksl_Object_obj_Invulnerable_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Destroy_0");
    SetShip(self, other, v::invulnerable, 0);
    const Val bubble = Get(self, v::bubble);
    Set(self, v::particle, bubble);
    // Either half of the pair may go first: the alarm ends the Shield, a spent bubble ends itself.
    // So both Destroy events look for the partner with Exists before destroying it.
    if (Exists(self, other, bubble)) DestroyAll(self, other, bubble);
    ListRemove(self, other, "Shield");
}

void ksl_Object_obj_Invulnerable_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_Draw_0");
    if (!HasShip(self, other)) return;  // drawn on the ship: nothing without one
    Call(fn::draw_sprite, self, other, spr::spr_Shield_Animation, Get(self, v::subImage), Ship(self, other, v::x),
         Ship(self, other, v::y));
}

void ksl_Object_obj_Invul_Shield_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invul_Shield_Create_0");
    // A bubble that gets no owner afterwards ends alone, as its Destroy event finds no Shield
    // under this value.
    Set(self, v::owner, kNoone);
    if (Call(fn::instance_number, self, other, obj::obj_Invul_Shield) > Val(1)) {
        Set(self, v::particle, Call(fn::instance_find, self, other, obj::obj_Invul_Shield, 0));
        DestroyAll(self, other, Get(self, v::particle));
    }
    Set(self, v::shake, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
    Set(self, v::hp, 9);
    // This order matters: placing the emitter needs the ids that UseSharedBurst has just put on
    // the bubble.
    UseSharedBurst(self, other);
    PlaceEmitter(self, other);
}

// Tests where it stood since the last step, then moves onto the ship.
void ksl_Object_obj_Invul_Shield_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invul_Shield_Step_0");
    const Val x = Get(self, v::x), y = Get(self, v::y);
    // All four lookups come before anything is destroyed, so the results for pyrels and enemies
    // belong to the same moment. A step handles at most one of each kind, costing up to 1 + 2 = 3
    // strength.
    Set(self, v::bulletCollision, Call(fn::place_meeting, self, other, x, y, obj::obj_EnemyPyrel));
    Set(self, v::enemyCollision, Call(fn::place_meeting, self, other, x, y, obj::par_Enemy));
    Set(self, v::bullet, Call(fn::instance_place, self, other, x, y, obj::obj_EnemyPyrel));
    Set(self, v::enemy, Call(fn::instance_place, self, other, x, y, obj::par_Enemy));
    if (Get(self, v::bulletCollision).True()) {
        const Val bullet = Get(self, v::bullet);
        if (Exists(self, other, bullet)) DestroyAll(self, other, bullet);
        BubbleHit(self, 1);
    }
    if (Get(self, v::enemyCollision).True()) {
        const Val enemy = Get(self, v::enemy);
        // The enemy is destroyed outright, whatever strength it has left.
        if (Exists(self, other, enemy)) DestroyAll(self, other, enemy);
        BubbleHit(self, 2);
    }
    // A spent bubble plays its sprite once before it goes. Until then it keeps following the ship
    // and the tests above go on destroying what it touches.
    if (Get(self, v::hp) <= Val(0)) {
        Animate(self, other, Get(self, v::spriteIndex).Int(), 0.3, false);
        if (Get(self, v::animationCompleted).True()) Call(fn::instance_destroy, self, other);
    }
    // Without a ship there is no position to follow, so the bubble stays put; its collisions and
    // closing animation have already been handled above.
    if (!Exists(self, other, obj::obj_Daz)) return;
    const Val shipX = Ship(self, other, v::x), shipY = Ship(self, other, v::y);
    if (Get(self, v::shake).True()) {
        // The offset is taken from the ship and not from the bubble's last place, so the tremble
        // cannot drift: with the ship at x = 100 the bubble stays within 98 to 102.
        Set(self, v::x, Call(fn::irandom_range, self, other, shipX - Val(2), shipX + Val(2)));
        Set(self, v::y, Call(fn::irandom_range, self, other, shipY - Val(2), shipY + Val(2)));
    } else {
        Set(self, v::x, shipX);
        Set(self, v::y, shipY);
    }
}

// Ends the tremble begun by the last hit; the next Step puts the bubble exactly on the ship again.
void ksl_Object_obj_Invul_Shield_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_Invul_Shield_Alarm_0");
    Set(self, v::shake, 0);
}

void ksl_Object_obj_Invul_Shield_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invul_Shield_Draw_0");
    Call(fn::draw_sprite, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y));
}

// The burst outlives the bubble in the shared system; the bubble's own
// Shield ends with it.
void ksl_Object_obj_Invul_Shield_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invul_Shield_Destroy_0");
    // The bubble has followed the ship since its Create event placed the emitter, so the region is
    // set again or the burst would appear at the old spot.
    PlaceEmitter(self, other);
    for (const BurstType& t : kBurst)
        Call(fn::part_emitter_burst, self, other, Get(self, v::system), Get(self, v::emitter), Get(self, *t.var),
             t.count);
    const Val owner = Get(self, v::owner);
    Set(self, v::invul, owner);
    if (Exists(self, other, owner)) DestroyAll(self, other, owner);
    // Cleared here as well, since a bubble whose owner is kNoone or already gone has no Shield to
    // do it.
    SetShip(self, other, v::invulnerable, 0);
}
