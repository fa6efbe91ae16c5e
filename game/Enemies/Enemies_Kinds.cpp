// The eight enemy kinds, children of par_Enemy. Each starts outside the
// room (obj_enemy8 just beyond the right edge, already in position), enters
// by a straight drop or slide until it has covered its end distance, plays
// its appear strip once, then animates, fires its pattern, takes player
// pyrels (type + 1 hp each, one per step, with its flash) and moves. At
// hp <= 0 it pays its points and its colour's kill counter (the counters'
// names are the game's own and do not match the kinds' spawn weights),
// plays the explosion sound and goes. The kamikazes obj_enemy2 and
// obj_enemy6 have no phases; obj_enemy8 carries two turrets.
#include "Enemies/Enemies_Support.h"

using namespace enemies;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace script = assets::script;

namespace {

// Sentinel that SetIf compares exactly. 0 could not serve, since obj_enemy7 really sets a
// bulletNumber of 0.
constexpr double kUnset = -1e300;  // a stat the kind does not set

// Right places the enemy xMin to xMax beyond the right edge, at a height inside the room. Above
// places it xMin to xMax in from the right edge and 25 to 250 above the top.
enum class Start { Right, Above };
// Direction of the entry phase: DropUp lowers y, DropDown raises it, Slide lowers x. With None,
// CreateKind returns early and the entry and appear fields of the Kind go unread.
enum class Entry { None, DropUp, DropDown, Slide };

// What the shared Create, hit, death and phase code needs to know about a kind. That code singles
// out obj_enemy6, obj_enemy7 and obj_enemy8 by the address of their Kind, so pass these constants
// by reference; a copy would miss the special cases.
struct Kind {
    int32_t sprite;
    int32_t flash;
    double points;
    Start start;
    double xMin, xMax;
    // stats in the order the Create sets them (obj_enemy7 sets rateOfFire
    // before bulletNumber)
    double enemySpeed, hSpeed, hp, bulletNumber, rateOfFire;
    bool rateFirst;
    Entry entry;
    // Pixels per step, then the range of the random distance added to the gap CreateKind measures.
    // The entry ends once the distance covered exceeds that sum.
    double entrySpeed, endMin, endMax;
    bool appears;                 // has an appear phase (animationCompleted)
    double entryAnim, appearAnim; // Animate speeds of the entry and appear phases
    // Makes DeathCheck emit one smoke particle, apart from the one Smoke emits in a Destroy event.
    // obj_Enemy1 and obj_enemy8 do both, obj_enemy4 and obj_enemy5 only this one, the other four
    // only Smoke.
    bool puff;                    // the death puff of the Step
    // Raised by 1 on both statistics objects. obj_Enemy1 and obj_enemy8 share purpleKilled, so
    // that counter cannot tell them apart.
    const GameVariable* counter;
    // Handed to Sfx_Play with the explosion sound: 5 for the two kamikazes, 1 for the rest.
    int priority;
};

// The slowest entry: at 0.75 per step an end distance of 200 takes 267 steps, since 266 steps
// cover only 199.5.
const Kind kEnemy1{spr::spr_Enemy_1, obj::obj_Enemy1_Damage, 50000, Start::Right, 50, 250,
                   1, 0.65, 7, 1, 180, false, Entry::DropUp, 0.75, 100, 300, true, 0.33, 0.33, true,
                   &v::purpleKilled, 1};
// With 1 hp even a type 0 pyrel, which costs 1, is enough to kill it.
const Kind kEnemy2{spr::spr_Enemy_2, obj::obj_Enemy2_Damage, 5000, Start::Right, 50, 750,
                   5, kUnset, 1, 6, 300, false, Entry::None, 0, 0, 0, false, 0, 0, false,
                   &v::yellowKilled, 5};
const Kind kEnemy3{spr::spr_Enemy_3, obj::obj_Enemy3_Damage, 50000, Start::Above, 50, 300,
                   0.25, 0.5, 4, 6, 300, false, Entry::DropDown, 6, 40, 300, true, 0, 0.25, false,
                   &v::redKilled, 1};
// Has an entry but no appear phase, so it starts firing and taking hits on the step after its
// slide ends.
const Kind kEnemy4{spr::spr_Enemy_4, obj::obj_Enemy4_Damage, 25000, Start::Right, 50, 750,
                   2, 0.75, 1, 2, 30, false, Entry::Slide, 6, 30, 200, false, 0.33, 0, true,
                   &v::greyKilled, 1};
const Kind kEnemy5{spr::spr_Enemy_5, obj::obj_Enemy5_Damage, 10000, Start::Right, 50, 750,
                   1, 0.75, 2, 2, 240, false, Entry::Slide, 4, 30, 200, true, 0.33, 0.33, true,
                   &v::blueKilled, 1};
// No bullet stats, because it fires nothing while alive; the size of its death ring is fixed in
// DeathRing.
const Kind kEnemy6{spr::spr_Enemy_6, obj::obj_Enemy6_Damage, 25000, Start::Right, 50, 750,
                   3, kUnset, 2, kUnset, kUnset, false, Entry::None, 0, 0, 0, false, 0, 0, false,
                   &v::cyanKilled, 5};
// The one kind with rateFirst. Its sprite field serves the Animate calls, while CreateKind takes
// the first spriteIndex from the instance.
const Kind kEnemy7{spr::spr_Enemy_7, obj::obj_Enemy7_Damage, 25000, Start::Above, 50, 300,
                   2, 0.6, 3, 0, 60, true, Entry::DropDown, 3, 100, 300, true, 0, 0.33, false,
                   &v::orangeKilled, 1};
// The toughest kind, at 15 hp. Entry is None although it is no kamikaze: it counts as in position
// from its Create.
const Kind kEnemy8{spr::spr_Enemy_8, obj::obj_Enemy8_Damage, 50000, Start::Right, 50, 100,
                   0.02, 0.15, 15, 1, 180, false, Entry::None, 0, 0, 0, false, 0, 0, true,
                   &v::purpleKilled, 1};

// Gives a whole number, both ends included. Each call advances the generator, so adding, dropping
// or reordering calls changes the draws that follow.
Val Rand(CInstance* self, CInstance* other, double a, const Val& b)
{
    return Call(fn::irandom_range, self, other, a, b);
}

// For kUnset the variable is not touched, so a value it already has stays.
void SetIf(CInstance* self, const GameVariable& var, double value)
{
    if (value != kUnset) Set(self, var, value);
}

// ---- Create ------------------------------------------------------------------------------

// The family's Create, in its order of statements and random draws (x, y,
// end distance). Hooks: after the start (obj_enemy8's turrets), after the
// sprite (obj_enemy2's firing state), before the end distance (obj_enemy5's
// pick-up).
template <class AfterStart, class AfterSprite, class BeforeEnd>
void CreateKind(CInstance* self, CInstance* other, const Kind& kind, AfterStart afterStart,
                AfterSprite afterSprite, BeforeEnd beforeEnd)
{
    const Val width = Get(self, v::room_width), height = Get(self, v::room_height);
    Set(self, v::enemyPoints, kind.points);
    if (kind.start == Start::Right) {
        Set(self, v::x, width + Rand(self, other, kind.xMin, kind.xMax));
        Set(self, v::y, Rand(self, other, 15, height - Val(15)));
    } else {
        Set(self, v::x, width - Rand(self, other, kind.xMin, kind.xMax));
        Set(self, v::y, Rand(self, other, -25, -250));
    }
    // Has to wait for the start position, since obj_enemy8 places its turrets relative to x and y.
    afterStart();
    UseSharedSmoke(self, other);
    Script(script::InitStraightLineBurst, self, other);
    Set(self, v::updateTimer, 0);
    // obj_enemy8's Step hands this variable to Movement; the kinds with phases pass a literal
    // there.
    if (&kind == &kEnemy8) Set(self, v::updateTime, 180);
    Set(self, v::enemySpeed, kind.enemySpeed);
    SetIf(self, v::hSpeed, kind.hSpeed);
    Set(self, v::hp, kind.hp);
    if (kind.rateFirst) {
        SetIf(self, v::rateOfFire, kind.rateOfFire);
        SetIf(self, v::bulletNumber, kind.bulletNumber);
    } else {
        SetIf(self, v::bulletNumber, kind.bulletNumber);
        SetIf(self, v::rateOfFire, kind.rateOfFire);
    }
    // Stops the engine from advancing frames by itself. The frame shown is subImage, which the
    // draw helpers pass explicitly.
    Set(self, v::image_speed, 0);
    Set(self, v::subImage, 0);
    // obj_enemy7 begins on the sprite its instance already has; the others take the one in their
    // Kind.
    Set(self, v::spriteIndex, &kind == &kEnemy7 ? Get(self, v::sprite_index) : Val(kind.sprite));
    afterSprite();
    // obj_enemy8's Step does its firing-platform work only while this is set, so it is active from
    // its first step.
    if (&kind == &kEnemy8) Set(self, v::inPosition, 1);
    // obj_enemy2, obj_enemy6 and obj_enemy8 leave here, so a beforeEnd hook given to a kind
    // without an entry would not run.
    if (kind.entry == Entry::None) return;
    Set(self, v::inPosition, 0);
    if (kind.appears) Set(self, v::animationCompleted, 0);
    beforeEnd();
    if (kind.entry == Entry::Slide) {
        Set(self, v::spinDistance, 0);
        Set(self, v::spinSpeed, kind.entrySpeed);
        // The gap runs from the bounding box to the right edge at the enemy's own height, so the
        // random part is how far the slide carries it into the room. With a gap of 100 and a draw
        // of 50 the end distance is 150.
        Set(self, v::spinEndDistance, Call(fn::distance_to_point, self, other, width, Get(self, v::y)) +
                                          Rand(self, other, kind.endMin, kind.endMax));
    } else {
        Set(self, v::dropDistance, 0);
        Set(self, v::dropSpeed, kind.entrySpeed);
        // A drop from above measures its gap to the top edge, straight below the enemy; DropUp
        // measures to the right edge. For obj_enemy3 a gap of 100 and a draw of 40 give 140,
        // passed on the 24th step of 6 (144).
        const Val gap = kind.entry == Entry::DropUp
                            ? Call(fn::distance_to_point, self, other, width, Get(self, v::y))
                            : Call(fn::distance_to_point, self, other, Get(self, v::x), 0);
        Set(self, v::dropEndDistance, gap + Rand(self, other, kind.endMin, kind.endMax));
    }
}

void Nothing() {}

// The inherited Create runs first, so the kind's values replace whatever it set in the same
// variables. Kinds with hooks or extra variables make the same two calls themselves, in the same
// order.
void CreatePlain(CInstance* self, CInstance* other, const Kind& kind)
{
    Call(fn::event_inherited, self, other);
    CreateKind(self, other, kind, Nothing, Nothing, Nothing);
}

// ---- Step --------------------------------------------------------------------------------

// One player pyrel overlapping the enemy costs it type + 1 hp, shows the
// kind's flash and is destroyed.
void HitTest(CInstance* self, CInstance* other, const Kind& kind)
{
    const Val x = Get(self, v::x), y = Get(self, v::y);
    Set(self, v::bulletHit, Call(fn::place_meeting, self, other, x, y, obj::obj_Pyrel));
    if (!Get(self, v::bulletHit).True()) return;
    const Val hit = Call(fn::instance_place, self, other, x, y, obj::obj_Pyrel);
    // The type is read before the pyrel is destroyed below. From hp 7, pyrels of type 2 cost 3
    // each: 4, 1, then -2, so the third one kills. hp is not clamped at 0; DeathCheck accepts
    // negative values.
    Set(self, v::hp, Get(self, v::hp) - (GetOn(self, other, hit, v::type) + Val(1)));
    // Made on the killing hit too, because DeathCheck comes later in the step.
    Call(fn::instance_create_depth, self, other, x, y, -75, kind.flash);
    // A pyrel left alive could overlap again on the next step and be charged a second time.
    DestroyAll(self, other, hit);
}

// obj_enemy6's ring: six Blues 60 degrees apart at their own speed.
void DeathRing(CInstance* self, CInstance* other)
{
    const Val count = 6;
    // 360 / 6 is 60, so the directions are 0, 60, 120, 180, 240 and 300. A count that does not
    // divide 360 would leave an uneven last gap: 7 rounds to 51, with 54 between the last and the
    // first.
    const Val spacing = Call(fn::round, self, other, Val(360) / count);
    for (Val i = 0; i < count; i = i + Val(1)) {
        const Val made =
            Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, obj::obj_Pyrel_Blue);
        const Val direction = i * spacing;
        // Inside the loop self is the new pyrel, so bulletAngle is stored on it and bulletSpeed is
        // read from it and not from the dying enemy.
        for (KslWith with(self, other, Ksl_Target(made.get())); with.Next();) {
            Set(self, v::bulletAngle, direction);
            Call(fn::motion_set, self, other, Get(self, v::bulletAngle), Get(self, v::bulletSpeed));
        }
    }
}

// At hp <= 0: puff, score, kill counters, (ring), sound, destruction. The
// Step goes on after it.
void DeathCheck(CInstance* self, CInstance* other, const Kind& kind)
{
    // An hp of exactly 0 is dead. PhasedStep calls this in each phase, so hp lost by other means
    // than HitTest ends an enemy even while it is entering.
    if (Get(self, v::hp) > Val(0)) return;
    if (kind.puff)
        Call(fn::part_particles_create, self, other, Get(self, v::partSmoke_sys), Get(self, v::x), Get(self, v::y),
             Get(self, v::partSmoke), 1);
    // Pays the instance's enemyPoints, not kind.points, so a change made to the variable after
    // Create counts.
    AddOn(self, other, obj::obj_Scoreboard, v::playerScore, Get(self, v::enemyPoints));
    // Both statistics objects are credited on each kill; no game mode is tested here.
    AddOn(self, other, obj::con_SurvivalStats, *kind.counter, 1);
    AddOn(self, other, obj::con_StoryStats, *kind.counter, 1);
    if (&kind == &kEnemy6) DeathRing(self, other);
    // The sound starts 0.35 seconds into the clip. Its gain is put to 0 at once and then raised to
    // 1 over 150 ms, so the cut-in is faded; the two gain calls must stay in this order.
    const Val sound = game_sound::Sfx_Play(self, other, assets::sound::snd_Explosion, kind.priority);
    Call(fn::audio_sound_set_track_position, self, other, sound, 0.35);
    game_sound::Sfx_Gain(self, other, sound, 0, 0);
    game_sound::Sfx_Gain(self, other, sound, 1, 150);
    // Runs the Destroy event before returning, so its smoke and explosion appear at the present
    // position, ahead of any movement the calling Step still makes.
    Call(fn::instance_destroy, self, other);
}

// The skeleton of the kinds with phases: entry, else appear, else active;
// then the death check and the inherited step.
template <class Active>
void PhasedStep(CInstance* self, CInstance* other, const Kind& kind, Active active)
{
    // HitTest is called only from the active part, so pyrels cost an enemy no hp while it is
    // entering or appearing.
    if (!Get(self, v::inPosition).True()) {
        const bool slide = kind.entry == Entry::Slide;
        // Slides and drops keep their progress under different names. These must be the variables
        // CreateKind initialised for the same entry.
        const GameVariable& distance = slide ? v::spinDistance : v::dropDistance;
        const GameVariable& speed = slide ? v::spinSpeed : v::dropSpeed;
        Add(self, distance, Get(self, speed));
        if (slide)
            Set(self, v::x, Get(self, v::x) - Get(self, speed));
        else if (kind.entry == Entry::DropUp)
            Set(self, v::y, Get(self, v::y) - Get(self, speed));
        else
            Set(self, v::y, Get(self, v::y) + Get(self, speed));
        Script(script::Animate, self, other, kind.sprite, kind.entryAnim, 1);
        // Strictly greater: with an end distance of 150 and 6 per step, the 25th step reaches 150
        // and still counts as entering, and the 26th makes 156 and sets the flag. The next phase
        // begins on the step after that.
        if (Get(self, distance) > Get(self, slide ? v::spinEndDistance : v::dropEndDistance))
            Set(self, v::inPosition, 1);
    } else if (kind.appears && !Get(self, v::animationCompleted).True()) {
        // Holds the enemy still: it neither fires nor moves here until animationCompleted is true,
        // which this function only reads.
        Script(script::Animate, self, other, kind.sprite, kind.appearAnim, 0);
    } else {
        Script(script::Animate, self, other, kind.sprite, 0.35, 1);
        active();
    }
    DeathCheck(self, other, kind);
    // Also reached when DeathCheck has just destroyed the instance, so the parent's Step runs on
    // it once more.
    Call(fn::event_inherited, self, other);
}

// ---- Destroy and Draw --------------------------------------------------------------------

void Smoke(CInstance* self, CInstance* other)
{
    Call(fn::part_particles_create, self, other, Get(self, v::partSmoke_sys), Get(self, v::x), Get(self, v::y),
         Get(self, v::partSmoke), 1);
}

// dx and dy shift the sprite from the instance's position; the eyes of obj_enemy5 are the one use
// of them.
void DrawAt(CInstance* self, CInstance* other, const Val& sprite, const Val& frame, double dx = 0, double dy = 0)
{
    Call(fn::draw_sprite, self, other, sprite, frame, Get(self, v::x) + Val(dx), Get(self, v::y) + Val(dy));
}

// Uses the script variables spriteIndex and subImage, not the built-in sprite_index and
// image_index, so a Step can show another sprite than the one that gives the mask.
void DrawBody(CInstance* self, CInstance* other)
{
    DrawAt(self, other, Get(self, v::spriteIndex), Get(self, v::subImage));
}

// The body, then the eyes on its frame number once it has appeared.
void DrawWithEyes(CInstance* self, CInstance* other, int32_t eyes, bool always)
{
    DrawBody(self, other);
    // obj_enemy4 passes always, because it has no appear phase and CreateKind gives it no
    // animationCompleted.
    if (always || Get(self, v::animationCompleted).True()) DrawAt(self, other, eyes, Get(self, v::subImage));
}

}  // namespace

// ---- obj_Enemy1: drops up into place, shoots Purples at the ship --------------------------

void ksl_Object_obj_Enemy1_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy1_Create_0");
    CreatePlain(self, other, kEnemy1);
}

void ksl_Object_obj_Enemy1_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy1_Step_0");
    PhasedStep(self, other, kEnemy1, [&] {
        // Shot and hit test both use the position the step began with; Movement comes last. The
        // other phased kinds keep the same order.
        Script(script::ShootAtPlayer, self, other, obj::obj_Pyrel_Purple, Get(self, v::rateOfFire));
        HitTest(self, other, kEnemy1);
        Script(script::Movement, self, other, 120, Get(self, v::enemySpeed));
    });
}

void ksl_Object_obj_Enemy1_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy1_Destroy_0");
    Smoke(self, other);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_Enemy1_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Enemy1_Draw_0");
    DrawWithEyes(self, other, spr::spr_Enemy_1_Eyes, false);
}

// ---- obj_enemy2: the kamikaze; seeks the ship's height or flies straight,
// and fires minis while `shooting` ----------------------------------------------------------

void ksl_Object_obj_enemy2_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy2_Create_0");
    Call(fn::event_inherited, self, other);
    CreateKind(self, other, kEnemy2, Nothing, [&] {
        // The Step only reads seeking and shooting. As set here the enemy seeks and holds its fire
        // until something else changes them.
        Set(self, v::seeking, 1);
        Set(self, v::timer, 0);
        Set(self, v::shooting, 0);
        Set(self, v::rof, 180);
    }, Nothing);
}

// The firing sprite is shown while shooting; the mask stays the one
// Animate set at the start of the step.
void ksl_Object_obj_enemy2_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy2_Step_0");
    Script(script::Animate, self, other, spr::spr_Enemy_2, 0.35, 1);
    HitTest(self, other, kEnemy2);
    // Comes before the movement, so on death the Destroy event places its explosion where the hit
    // was tested.
    DeathCheck(self, other, kEnemy2);
    if (Get(self, v::seeking).True())
        Script(script::KamikazeMovement, self, other, 1, 2);
    else
        Set(self, v::x, Get(self, v::x) - Get(self, v::enemySpeed));
    if (Get(self, v::shooting).True()) {
        // Has to follow the Animate call above, which is given the normal sprite each step.
        Set(self, v::spriteIndex, spr::spr_Enemy_9);
        // The timer advances only while shooting, so the minis come 180 shooting steps apart (rof)
        // and a pause in between resumes the count where it stopped.
        if (MultipleOf(Get(self, v::timer), Get(self, v::rof)))
            Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0, obj::obj_Pyrel_Mini);
        Add(self, v::timer, 1);
    }
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy2_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy2_Destroy_0");
    Smoke(self, other);
    // A lower depth is drawn nearer the viewer, so this explosion covers the hit flashes at -75.
    // obj_enemy6's explosion shares their depth.
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -250, obj::obj_explosion);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy2_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy2_Draw_0");
    DrawBody(self, other);
}

// ---- obj_enemy3: drops in from above, fires rings of Oranges --------------------------------

void ksl_Object_obj_enemy3_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy3_Create_0");
    Call(fn::event_inherited, self, other);
    Set(self, v::animationTimer, 0);
    Set(self, v::animationDelay, 0);
    CreateKind(self, other, kEnemy3, Nothing, Nothing, Nothing);
}

void ksl_Object_obj_enemy3_Alarm_0(CInstance* self, CInstance*)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy3_Alarm_0");
    Set(self, v::animationDelay, 0);
}

void ksl_Object_obj_enemy3_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy3_Step_0");
    PhasedStep(self, other, kEnemy3, [&] {
        const Val number = Get(self, v::bulletNumber);
        // The burst gets the bullet count and half of it, rounded: 6 and 3 with the value from
        // kEnemy3.
        Script(script::CircularBurst, self, other, obj::obj_Pyrel_Orange, number,
               Call(fn::round, self, other, number / Val(2)), 60, Get(self, v::rateOfFire), 0);
        HitTest(self, other, kEnemy3);
        Script(script::Movement, self, other, 300, Get(self, v::enemySpeed));
    });
}

void ksl_Object_obj_enemy3_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy3_Destroy_0");
    Smoke(self, other);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy3_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy3_Draw_0");
    DrawWithEyes(self, other, spr::spr_Enemy_3_Eyes, false);
}

// ---- obj_enemy4: slides in, fires Grays straight ahead ---------------------------------------

void ksl_Object_obj_enemy4_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy4_Create_0");
    CreatePlain(self, other, kEnemy4);
}

void ksl_Object_obj_enemy4_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy4_Step_0");
    PhasedStep(self, other, kEnemy4, [&] {
        Script(script::StraightLineBurst, self, other, obj::obj_Pyrel_Gray, Get(self, v::bulletNumber), 30,
               Get(self, v::rateOfFire), 180);
        HitTest(self, other, kEnemy4);
        Script(script::Movement, self, other, 60, Get(self, v::enemySpeed));
    });
}

void ksl_Object_obj_enemy4_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy4_Destroy_0");
    // No Smoke call here: DeathCheck has already emitted this kind's puff. Removed by another
    // route, it gets none from this kind's own code.
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy4_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy4_Draw_0");
    DrawWithEyes(self, other, spr::spr_Enemy_4_Eyes, true);
}

// ---- obj_enemy5: slides in, fires Blues straight ahead ---------------------------------------

void ksl_Object_obj_enemy5_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy5_Create_0");
    Call(fn::event_inherited, self, other);
    CreateKind(self, other, kEnemy5, Nothing, Nothing, [&] {
        Set(self, v::spawnPU, 0);
        Set(self, v::PU, obj::obj_RapidFire);
    });
}

void ksl_Object_obj_enemy5_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy5_Step_0");
    PhasedStep(self, other, kEnemy5, [&] {
        Script(script::StraightLineBurst, self, other, obj::obj_Pyrel_Blue, Get(self, v::bulletNumber), 120,
               Get(self, v::rateOfFire), 180);
        HitTest(self, other, kEnemy5);
        Script(script::Movement, self, other, 120, Get(self, v::enemySpeed));
    });
}

void ksl_Object_obj_enemy5_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy5_Destroy_0");
    Call(fn::event_inherited, self, other);
}

// Two small eyes, the second three frames behind (a negative frame draws
// the instance's own image_index, 0), then the big eyes.
void ksl_Object_obj_enemy5_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy5_Draw_0");
    DrawBody(self, other);
    // Until the appear phase is over only the body is drawn.
    if (!Get(self, v::animationCompleted).True()) return;
    const Val sub = Get(self, v::subImage);
    // The small eyes sit 17 pixels apart and 10 above the origin. With subImage 8 the left one
    // shows frame 8 and the right one frame 5.
    DrawAt(self, other, spr::spr_Enemy_5_Eyes_Animate, sub, -16, -10);
    DrawAt(self, other, spr::spr_Enemy_5_Eyes_Animate, sub - Val(3), 1, -10);
    DrawAt(self, other, spr::spr_Enemy_5_Eyes, sub);
}

// ---- obj_enemy6: the kamikaze that dies in a ring of Blues ---------------------------------

void ksl_Object_obj_enemy6_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy6_Create_0");
    CreatePlain(self, other, kEnemy6);
}

void ksl_Object_obj_enemy6_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy6_Step_0");
    Script(script::Animate, self, other, spr::spr_Enemy_6, 0.35, 1);
    // There is no phase to wait for, so hits count from the first step on, even beyond the room's
    // edge.
    HitTest(self, other, kEnemy6);
    DeathCheck(self, other, kEnemy6);
    Script(script::KamikazeMovement, self, other, 1, 2);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy6_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy6_Destroy_0");
    Smoke(self, other);
    Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -75, obj::obj_explosion);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy6_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy6_Draw_0");
    DrawBody(self, other);
}

// ---- obj_enemy7: drops in from above, shoots Oranges at the ship ---------------------------

void ksl_Object_obj_enemy7_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy7_Create_0");
    CreatePlain(self, other, kEnemy7);
}

void ksl_Object_obj_enemy7_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy7_Step_0");
    PhasedStep(self, other, kEnemy7, [&] {
        Script(script::ShootAtPlayer, self, other, obj::obj_Pyrel_Orange, Get(self, v::rateOfFire));
        HitTest(self, other, kEnemy7);
        Script(script::Movement, self, other, 45, Get(self, v::enemySpeed));
    });
}

void ksl_Object_obj_enemy7_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy7_Destroy_0");
    Smoke(self, other);
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy7_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy7_Draw_0");
    DrawWithEyes(self, other, spr::spr_Enemy_7_Eyes, false);
}

// ---- obj_enemy8: the carrier of two turrets, which fire for it -------------------------------

void ksl_Object_obj_enemy8_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy8_Create_0");
    Call(fn::event_inherited, self, other);
    CreateKind(self, other, kEnemy8, [&] {
        const Val x = Get(self, v::x), y = Get(self, v::y);
        // Runs as the afterStart hook, when x and y are known. These offsets hold only until the
        // first Step, which moves the turrets to 6 left of the carrier and 30 above and below it.
        Set(self, v::turret1,
            Script(script::initTurret, self, other, x + Val(8), y - Val(28), 240, "Gray into Orange", 0, 179));
        SetOn(self, other, Get(self, v::turret1), v::depth, -1);
        Set(self, v::turret2,
            Script(script::initTurret, self, other, x + Val(8), y + Val(28), 240, "Gray into Orange", 0, 181));
        SetOn(self, other, Get(self, v::turret2), v::depth, -1);
    }, Nothing, Nothing);
}

// With both turrets gone it leaves without the death sequence (no score);
// the Step still runs its hit test and movement after that.
void ksl_Object_obj_enemy8_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy8_Step_0");
    if (Get(self, v::inPosition).True()) {
        // Existence is looked up once per step and kept in t1 and t2. The flags guard the writes
        // below, so a turret that is gone is not written to, and they decide whether the carrier
        // leaves.
        Set(self, v::t1, Exists(self, other, Get(self, v::turret1)) ? 1 : 0);
        Set(self, v::t2, Exists(self, other, Get(self, v::turret2)) ? 1 : 0);
        Script(script::Animate, self, other, spr::spr_Enemy_8, 0.35, 1);
        // Taken before Movement, so the turrets are placed for the position the carrier had at the
        // start of the step and trail it by one step's movement, which is small at a speed of
        // 0.02.
        const Val x = Get(self, v::x), y = Get(self, v::y);
        if (Get(self, v::t1).True()) {
            SetOn(self, other, Get(self, v::turret1), v::x, x - Val(6));
            SetOn(self, other, Get(self, v::turret1), v::y, y - Val(30));
        }
        if (Get(self, v::t2).True()) {
            SetOn(self, other, Get(self, v::turret2), v::x, x - Val(6));
            SetOn(self, other, Get(self, v::turret2), v::y, y + Val(30));
        }
        // Destroying the turrets is thus a second way to remove the carrier, whatever hp it has
        // left. DeathCheck below still returns early as long as hp is above 0.
        if (!Get(self, v::t1).True() && !Get(self, v::t2).True()) Call(fn::instance_destroy, self, other);
        HitTest(self, other, kEnemy8);
        Script(script::Movement, self, other, Get(self, v::updateTime), Get(self, v::enemySpeed));
    }
    DeathCheck(self, other, kEnemy8);
    Call(fn::event_inherited, self, other);
}

// Its turrets go first, their explosions inside this Destroy.
void ksl_Object_obj_enemy8_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy8_Destroy_0");
    Smoke(self, other);
    // When hp ran out one or both turrets may still be alive; they would otherwise stay behind
    // with no carrier to move them.
    DestroyAll(self, other, Get(self, v::turret1));
    DestroyAll(self, other, Get(self, v::turret2));
    Call(fn::event_inherited, self, other);
}

void ksl_Object_obj_enemy8_Draw_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_enemy8_Draw_0");
    DrawBody(self, other);
}
