// The five pick-ups that carry a power-up from a killed enemy to the HUD,
// and the atom dust they burst into. A pick-up drifts left; the ship's
// touch or a third player pyrel collects it: a sound, the dust, the
// hand-over. One never collected is removed without its Destroy event once
// no pyrel or ship can reach it any more.
#include "PowerUps/PowerUps_Support.h"

using namespace powerups;
namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;
namespace scr = assets::script;

namespace {

// Past this x a pick-up's mask lies beyond every pyrel (gone at x < -50)
// and the ship.
constexpr double kGoneX = -75;

// Sets up a pick-up of any of the five kinds. The hSpeed of -2 carries it 2 px to the left a step,
// and hp 3 is the number of colliding steps that pyrels need to open it.
void PickUpCreate(CInstance* self)
{
    Set(self, v::hSpeed, -2);
    Set(self, v::hp, 3);
    Set(self, v::playerCollision, 0);
    Set(self, v::bulletCollision, 0);
    Set(self, v::destroy, 0);
    Set(self, v::spriteIndex, Get(self, v::sprite_index));
    Set(self, v::subImage, 0);
    Set(self, v::animationCompleted, 0);
}

// Collisions are tested where this step will take the pick-up, then the damage, the collection,
// the move and the off-screen check follow in that order. Pyrel hits and the ship's touch both end
// in the destroy flag, so one block handles collection.
void PickUpStep(CInstance* self, CInstance* other)
{
    const Val ahead = Get(self, v::x) + Get(self, v::hSpeed), y = Get(self, v::y);
    Set(self, v::bulletCollision, Call(fn::place_meeting, self, other, ahead, y, obj::obj_Pyrel));
    Set(self, v::playerCollision, Call(fn::place_meeting, self, other, ahead, y, obj::obj_Daz));
    // instance_place gives a single pyrel, so two overlapping in the same step cost 1 hp and one
    // of them is destroyed; the other counts next step if it still overlaps.
    Set(self, v::bullet, Call(fn::instance_place, self, other, ahead, y, obj::obj_Pyrel));
    if (Get(self, v::bulletCollision).True()) {
        Add(self, v::hp, -1);
        const Val bullet = Get(self, v::bullet);
        if (Exists(self, other, bullet)) DestroyAll(self, other, bullet);
        // With hp going 3, 2, 1, 0, the third colliding step sets the flag. The test is <= so that
        // a value below zero would count as well.
        if (Get(self, v::hp) <= Val(0)) Set(self, v::destroy, 1);
    }
    // The ship's touch collects at once, whatever hp is left.
    if (Get(self, v::playerCollision).True()) Set(self, v::destroy, 1);
    if (Get(self, v::destroy).True()) {
        const Val sound = game_sound::Sfx_Play(self, other, snd::snd_PowerUp, 1);
        Call(fn::audio_sound_set_track_position, self, other, sound, 0.1);
        // The gain goes to 0 before the rise to 0.15 is asked for, so the sound swells from
        // silence instead of starting at full volume.
        game_sound::Sfx_Gain(self, other, sound, 0, 0);
        game_sound::Sfx_Gain(self, other, sound, 0.15, 550);
        // This runs the Destroy event, and so the dust and the hand-over, but does not leave the
        // function: the lines below still run for a collected pick-up.
        Call(fn::instance_destroy, self, other);
    }
    Set(self, v::x, Get(self, v::x) + Get(self, v::hSpeed));
    Animate(self, other, Get(self, v::sprite_index).Int(), 0.95, true);
    // The flag keeps a pick-up collected in this very step from being destroyed a second time. The
    // final 0 tells instance_destroy to skip the Destroy event, without which a missed pick-up
    // would hand over its power-up. At x = -74 the move gives -76, which is past the limit.
    if (!Get(self, v::destroy).True() && Get(self, v::x) < Val(kGoneX))
        Call(fn::instance_destroy, self, other, Get(self, v::id), 0);
}

// Draws the sprite noted at creation, so a later change of sprite_index would not show here,
// although the Step passes the current one to Animate.
void PickUpDraw(CInstance* self, CInstance* other)
{
    Call(fn::draw_sprite, self, other, Get(self, v::spriteIndex), Get(self, v::subImage), Get(self, v::x),
         Get(self, v::y));
}

// The shared body of the five Destroy events. The dust script runs as the pick-up and takes its x
// and y, so it needs the instance's variables still readable. The request is a flag and a name,
// both written within the same event.
void PickUpDestroy(CInstance* self, CInstance* other, const char* name)
{
    Script(scr::createAtomDust, self, other, 10, name);
    SetOnAny(self, other, obj::obj_PowerUpUI, v::add_to_list, 1);
    SetOnAny(self, other, obj::obj_PowerUpUI, v::powerup_to_add, name);
}

}  // namespace

// Builds the Create, Step and Draw events of one pick-up: ## forms the function's name and # the
// text for its frame scope. Destroy is left out because its body is not the same for all five.
#define POWERUP_PICKUP(object, name)                                              \
    void ksl_Object_##object##_Create_0(CInstance* self, CInstance*)              \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #object "_Create_0");                \
        PickUpCreate(self);                                                       \
    }                                                                             \
    void ksl_Object_##object##_Step_0(CInstance* self, CInstance* other)          \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #object "_Step_0");                  \
        PickUpStep(self, other);                                                  \
    }                                                                             \
    void ksl_Object_##object##_Draw_0(CInstance* self, CInstance* other)          \
    {                                                                             \
        ScriptFrameScope frame("ksl_Object_" #object "_Draw_0");                  \
        PickUpDraw(self, other);                                                  \
    }

// Object and power-up names can differ: obj_Invulnerable_PickUp goes with "Shield" and
// obj_RapidFire_PickUp with "Autofire".
POWERUP_PICKUP(obj_Bomb_PickUp, "Bomb")
POWERUP_PICKUP(obj_SpeedUp_PickUp, "SpeedUp")
POWERUP_PICKUP(obj_TripleShot_PickUp, "TripleShot")
POWERUP_PICKUP(obj_Invulnerable_PickUp, "Shield")
POWERUP_PICKUP(obj_RapidFire_PickUp, "Autofire")

void ksl_Object_obj_Bomb_PickUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Bomb_PickUp_Destroy_0");
    PickUpDestroy(self, other, "Bomb");
}

// The name is "SpeedUp" here and in the dust table, while the running effect lists itself as
// "Speed"; the two spellings are not interchangeable.
void ksl_Object_obj_SpeedUp_PickUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_SpeedUp_PickUp_Destroy_0");
    PickUpDestroy(self, other, "SpeedUp");
}

void ksl_Object_obj_TripleShot_PickUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_TripleShot_PickUp_Destroy_0");
    PickUpDestroy(self, other, "TripleShot");
}

void ksl_Object_obj_Invulnerable_PickUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_Invulnerable_PickUp_Destroy_0");
    PickUpDestroy(self, other, "Shield");
}

// Outside the survival room the Autofire's pick-up floats the power-up
// key's name over the ship.
void ksl_Object_obj_RapidFire_PickUp_Destroy_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_RapidFire_PickUp_Destroy_0");
    if (!Get(self, v::room).Is(assets::room::rm_Survival)) {
        const Val hint = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), 0,
                              obj::obj_button_warning);
        // Written after the creation, so it replaces whatever text the Create event left. The key
        // is read now, so the hint names the one currently bound.
        SetOn(self, other, hint, v::str, Script(scr::keyToName, self, other, Global(v::powerup_button)));
    }
    PickUpDestroy(self, other, "Autofire");
}

// count specks of the kind at the caller; fewer when many are flying.
RValue* ksl_Script_createAtomDust(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_createAtomDust");
    // partNum, type and numOfDust are written on the calling instance, so a caller's own variables
    // of those names are overwritten.
    Set(self, v::partNum, Arg(argc, args, 0));
    Set(self, v::type, Arg(argc, args, 1));
    Set(self, v::numOfDust, Call(fn::instance_number, self, other, obj::obj_atom_dust));
    // The larger limit must be tested first, or the second branch would catch counts over 100 too.
    // For 10 asked, 50 specks in flight leave 10, 60 give 5 and 120 give 10 / 3, rounded to 3.
    if (Get(self, v::numOfDust) > Val(100))
        Set(self, v::partNum, Call(fn::round, self, other, Get(self, v::partNum) / Val(3)));
    else if (Get(self, v::numOfDust) > Val(50))
        Set(self, v::partNum, Call(fn::round, self, other, Get(self, v::partNum) / Val(2)));
    for (int32_t k = 0; Val(k) < Get(self, v::partNum); ++k) {
        const Val speck = Call(fn::instance_create_depth, self, other, Get(self, v::x), Get(self, v::y), -1,
                               obj::obj_atom_dust);
        // The speck's Create event has already run, so the kind set here stays and picks the
        // sprite at its first Step.
        SetOn(self, other, speck, v::type, Get(self, v::type));
    }
    return Return(result, Val());
}

void ksl_Object_obj_atom_dust_Create_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_atom_dust_Create_0");
    Set(self, v::timer, 0);
    Set(self, v::initTime, 60);
    Set(self, v::spd, 4);
    // Angles run anticlockwise from the right, so 90 is straight up and 180 straight left; both
    // ends can be drawn.
    Set(self, v::dir, Call(fn::irandom_range, self, other, 90, 180));
    Set(self, v::type, "");
}

// Out up and left for 60 steps, then home on the slot at 24 px a step.
void ksl_Object_obj_atom_dust_Step_0(CInstance* self, CInstance* other)
{
    ScriptFrameScope frame("ksl_Object_obj_atom_dust_Step_0");
    static const struct {
        const char* type;
        int32_t sprite;
    } kDust[] = {{"Bomb", spr::par_Atom_Bomb},         {"SpeedUp", spr::par_Atom_SpeedBoost},
                 {"TripleShot", spr::par_Atom_TripleShot}, {"Autofire", spr::par_Atom_Autofire},
                 {"Shield", spr::par_Atom_Shield}};
    const Val type = Get(self, v::type);
    for (const auto& d : kDust)
        if (IsText(type, d.type)) Set(self, v::sprite_index, d.sprite);
    Add(self, v::timer, 1);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    // The timer is raised before this test, so steps 1 to 60 fly outwards, about 240 px, and step
    // 61 is the first to turn for the slot.
    if (Get(self, v::timer) > Get(self, v::initTime))
        Call(fn::move_towards_point, self, other, 32, 32, Get(self, v::spd) * Val(6));
    else
        Call(fn::motion_set, self, other, Get(self, v::dir), Get(self, v::spd));
    // Either coordinate is enough, so a speck can also end on its way out: from y = 100 straight
    // up at 4 px, 17 moves bring it to 32. Being a limit and not an exact match, it also catches a
    // speck that overshoots the slot at 24 px a step.
    if (x < Val(35) || y < Val(35)) Call(fn::instance_destroy, self, other);
}
