// Firing with cooldowns: Shoot hands each colour, in the order Red, Yellow,
// Green, White, to fireWithCD, which fires it when its input is on, its
// cooldown has run out and the colour is unlocked. The four colours share
// one working state (canFire, fired, timer): a colour whose input is off
// carries on the state the previous call left, so taps outrun the cooldowns.
#include "Ship/Ship_Support.h"

using namespace ship;
namespace obj = assets::object;
namespace snd = assets::sound;
namespace scr = assets::script;

namespace {

// What fireWithCD loads and stores for each colour's pyrel object.
struct Colour {
    int32_t object;
    // The four references name ship variables and hold no values themselves, so the table can be
    // static and shared while the state stays on the instance.
    const GameVariable& unlocked;
    // 1 once the colour's cooldown is over, 0 from the shot until then.
    const GameVariable& mayFire;
    // 1 while the cooldown is being counted in counter.
    const GameVariable& running;
    const GameVariable& counter;
    int32_t sound;
    int32_t code;  // lColor and choices
};

// Returns null for an object outside the table. fireWithCD then works on the shared state as it
// stands and stores nothing back. The table is static, so the returned pointer stays valid.
const Colour* ColourOf(const Val& object)
{
    static const Colour colours[] = {
        {obj::obj_Pyrel_White, v::ulWhite, v::cfWhite, v::whiteFired, v::whiteTimer, snd::snd_Pyrel_White_1, 1},
        {obj::obj_Pyrel_Green, v::ulGreen, v::cfGreen, v::greenFired, v::greenTimer, snd::snd_Pyrel_Green_1, 2},
        {obj::obj_Pyrel_Yellow, v::ulYellow, v::cfYellow, v::yellowFired, v::yellowTimer, snd::snd_Pyrel_Yellow_1,
         3},
        {obj::obj_Pyrel_Red, v::ulRed, v::cfRed, v::redFired, v::redTimer, snd::snd_Pyrel_Red_1, 4},
    };
    for (const Colour& c : colours)
        if (object.Is(c.object)) return &c;
    return nullptr;
}

// The muzzle light of each light code (1 White ... 4 Red).
double LightColour(int32_t code)
{
    // GameMaker colours keep red in the low byte and blue in the high one, so 255 is pure red and
    // 65535 is red plus green, which gives yellow.
    switch (code) {
    case 1: return 12632256;
    case 2: return 32768;
    case 3: return 65535;
    default: return 255;
    }
}

// Relies on fireWithCD having loaded sound and lColor for this colour first, and leaves it to
// store fired and canFire afterwards.
void Fire(CInstance* self, CInstance* other, const Val& object)
{
    // Refilled before the pick is requested, so PickTentacles finds all four entries later in the
    // same step.
    Script(scr::initList, self, other);
    Set(self, v::choose_tentacle, 1);
    const Val voice = game_sound::Sfx_Play(self, other, Get(self, v::sound).Int(), 1);
    const Val x = Get(self, v::x), y = Get(self, v::y);
    // The x minimum handed over is larger than the maximum, as the game has it.
    Script(scr::lightColor, self, other, Get(self, v::lColor), x + Val(55), x + Val(45), y + Val(14), y + Val(14));
    Call(fn::audio_sound_set_track_position, self, other, voice, 0);
    // The zero gain comes first, so that the second call has silence to rise from to 0.1.
    game_sound::Sfx_Gain(self, other, voice, 0, 0);
    game_sound::Sfx_Gain(self, other, voice, 0.1, 75);
    Script(scr::initPyrel, self, other, x + Val(45), y + Val(14), object, 0, 0, 1, Get(self, v::seeking));
    // Adds two angled pyrels to the straight one above, from the same muzzle point.
    if (Get(self, v::tripleShot).True()) {
        Script(scr::initPyrel, self, other, x + Val(45), y + Val(14), object, Get(self, v::tAngleUp), 0, 1,
               Get(self, v::seeking));
        Script(scr::initPyrel, self, other, x + Val(45), y + Val(14), object, Get(self, v::tAngleDown), 0, 1,
               Get(self, v::seeking));
    }
    // The copies fire straight only, so with tripleShot also on a shot makes five pyrels. The
    // smaller x offset fits copies drawn at three quarters size: 45 x 0.75 is about 34.
    if (Get(self, v::clone).True()) {
        Script(scr::initPyrel, self, other, x + Val(34), y - Val(29), object, 0, 0, 1, Get(self, v::seeking));
        Script(scr::initPyrel, self, other, x + Val(34), y + Val(49), object, 0, 0, 1, Get(self, v::seeking));
    }
    // Counts shots, not pyrels: a shot that makes five still adds 1.
    if (Exists(self, other, obj::con_SurvivalStats))
        SetOn(self, other, obj::con_SurvivalStats, v::shotsFired,
              GetOn(self, other, obj::con_SurvivalStats, v::shotsFired) + Val(1));
    // fired starts the cooldown count in fireWithCD, and canFire blocks this colour until that
    // count runs out.
    Set(self, v::fired, 1);
    Set(self, v::canFire, 0);
}

}  // namespace

// The input script runs before the arrays are filled, and the arrays are rebuilt on each call, so
// a changed cooldown takes effect at once.
RValue* ksl_Script_Shoot(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_Shoot");
    Script(scr::shoot_inputGet, self, other, Global(v::dvc));
    Set(self, v::color_array, Get(self, v::red), 0);
    Set(self, v::color_array, Get(self, v::yellow), 1);
    Set(self, v::color_array, Get(self, v::green), 2);
    Set(self, v::color_array, Get(self, v::white), 3);
    Set(self, v::CD_array, Get(self, v::redCD), 0);
    Set(self, v::CD_array, Get(self, v::yellowCD), 1);
    Set(self, v::CD_array, Get(self, v::greenCD), 2);
    Set(self, v::CD_array, Get(self, v::whiteCD), 3);
    for (int32_t i = 0; i < 4; ++i)
        Script(scr::fireWithCD, self, other, Get(self, v::color_array, i), Get(self, v::object_array, i),
               Get(self, v::CD_array, i));
    return Return(result, Val());
}

// Works in four stages: load the colour's state if its input is on, fire if allowed, advance the
// cooldown, store the state back. The count goes on when a shot is refused; otherwise a held key
// would never become ready again.
RValue* ksl_Script_fireWithCD(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_fireWithCD");
    const Val trigger = Arg(argc, args, 0);
    const Val object = Arg(argc, args, 1);
    const Val threshold = Arg(argc, args, 2);
    const Colour* colour = ColourOf(object);
    if (trigger.True()) {
        if (colour) {
            Set(self, v::unlocked, Get(self, colour->unlocked));
            Set(self, v::canFire, Get(self, colour->mayFire));
            Set(self, v::fired, Get(self, colour->running));
            Set(self, v::timer, Get(self, colour->counter));
            Set(self, v::sound, colour->sound);
            Set(self, v::lColor, colour->code);
            // Written whenever the input is on, even if the shot is then refused, so PickTentacles
            // sees the last held colour's code.
            Set(self, v::choices, colour->code);
        }
        if (Get(self, v::canFire).True() && Get(self, v::unlocked).True()) Fire(self, other, object);
    }
    // Runs for colours that are off as well, on the state carried over. After a single White tap
    // the timer is 1; with nothing held, the four calls of each later step add 4, giving 5, 9, 13,
    // 17, 21, 25 and 29. White is ready after 8 steps instead of 26.
    if (Get(self, v::fired).True()) {
        Add(self, v::timer, 1);
        // The test is strict and the shot's own call already counts 1, so a held White with
        // cooldown 25 is released by the 26th call and fires again on the 27th.
        if (Get(self, v::timer) > threshold) {
            Set(self, v::canFire, 1);
            Set(self, v::timer, 0);
            Set(self, v::fired, 0);
        }
    }
    if (colour) {
        Set(self, colour->mayFire, Get(self, v::canFire));
        Set(self, colour->running, Get(self, v::fired));
        Set(self, colour->counter, Get(self, v::timer));
    }
    return Return(result, Val());
}

// Refills the list of tentacles a shot may whip: 0 to 3.
RValue* ksl_Script_initList(CInstance* self, CInstance* other, RValue* result, int, RValue**)
{
    ScriptFrameScope frame("ksl_Script_initList");
    const Val list = Get(self, v::tentacle_list);
    if (Call(fn::ds_exists, self, other, list, 2).True())
        Call(fn::ds_list_clear, self, other, list);
    else
        Set(self, v::tentacle_list, Call(fn::ds_list_create, self, other));
    // The id is read again because the branch above may have replaced it. The values are the ones
    // PickTentacles maps to bt, bb, ft and fb; the clearing above keeps leftovers of the last shot
    // from appearing twice.
    Call(fn::ds_list_add, self, other, Get(self, v::tentacle_list), 0, 1, 2, 3);
    return Return(result, Val());
}

// Bursts thirty muzzle-light particles of the shot's colour in the region.
RValue* ksl_Script_lightColor(CInstance* self, CInstance* other, RValue* result, int argc, RValue** args)
{
    ScriptFrameScope frame("ksl_Script_lightColor");
    const Val code = Arg(argc, args, 0);
    Set(self, v::color, code);
    int32_t which = 0;
    for (int32_t c = 1; c <= 4; ++c)
        if (code.Is(c)) which = c;
    // A code outside 1 to 4 bursts nothing, though color has already been set.
    if (!which) return Return(result, Val());
    const double colour = LightColour(which);
    const Val system = Get(self, v::partLight_sys), emitter = Get(self, v::partLight_emit);
    const Val type = Get(self, v::partLight);
    Call(fn::part_type_color1, self, other, type, colour);
    // Fire passes the same y for both bounds, so the region is a flat strip 10 px wide and without
    // height.
    Call(fn::part_emitter_region, self, other, system, emitter, Arg(argc, args, 1), Arg(argc, args, 2),
         Arg(argc, args, 3), Arg(argc, args, 4), 1, 0);
    Call(fn::part_emitter_burst, self, other, system, emitter, type, 30);
    return Return(result, Val());
}
