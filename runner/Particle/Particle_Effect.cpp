// The twelve ready-made effects: private types configured anew on every
// call, drawn by two private systems in front of and behind everything.
#include <cstdint>

#include "Asset/Asset_Header.h"
#include "Code/Code_Convert.h"
#include "Particle/Particle_Internal.h"
#include "Room/Room_Run.h"
#include "Support/Support_Clock.h"
#include "Support/Support_Random.h"
#include "Variable/Variable_Runner.h"

namespace {

// Either index is -1 while its system does not exist; MakeSystem fills it and
// Effect_SystemDestroyed resets it.
int32_t g_below = -1, g_above = -1;
bool g_typesMade = false;
int32_t g_types[kEffectTypeCount];

// Where each effect's types start among the 35.
enum : int32_t {
    kExplosion = 0,  // main and centre per size
    kRing = 6,
    kEllipse = 9,
    kFirework = 12,
    kSmoke = 15,
    kSmokeUp = 18,
    kStar = 21,
    kPyrel = 24,
    kFlare = 27,
    kCloud = 30,
    kRain = 33,
    kSnow = 34,
};

// Only 0 and 2 are singled out; every other size, negative ones included, counts as medium.
// SizedCount and SizeSlot follow the same rule, so the numbers and the type slot chosen for a size
// agree.
struct Sized {
    float small, medium, large;
    float Of(int32_t size) const { return size == 0 ? small : size == 2 ? large : medium; }
};
struct SizedCount {
    int32_t small, medium, large;
    int32_t Of(int32_t size) const { return size == 0 ? small : size == 2 ? large : medium; }
};

int32_t SizeSlot(int32_t size) { return size == 0 ? 0 : size == 2 ? 2 : 1; }

// A life of a / F steps, rounded half to even.
int32_t L(double a, double f) { return Real_RoundInt32(a / f); }

// Lives are divided by the factor while speeds are multiplied by it, so the distance covered stays
// the same: at f = 0.5, a speed of 4 over 12 steps becomes 2 over 24.
void Life(int32_t t, double min, double max, double f) { ParticleType_SetLife(t, L(min, f), L(max, f)); }

// The size s with an increment per step scaled by F and no wiggle.
void Size(int32_t t, float s, float increment, double f)
{
    // Equal bounds make the starting size fixed, without a random draw.
    ParticleType_SetSize(t, s, s, static_cast<float>(increment * f), 0);
}

// Two layers: twenty particles in the caller's colour fly out in all directions and slow down,
// over one black particle that grows in the middle. The centre type is given no speed, so it keeps
// the default of 0 and stays in place.
void Explosion(int32_t system, float x, float y, int32_t size, int32_t colour, double f)
{
    // Main and centre types alternate by size, so the large explosion uses entries 4 and 5.
    // Setting a type up again also changes its particles still alive from an earlier call.
    const int32_t main = g_types[kExplosion + 2 * SizeSlot(size)];
    const int32_t centre = g_types[kExplosion + 2 * SizeSlot(size) + 1];
    const float s = Sized{0.1f, 0.3f, 0.4f}.Of(size);
    ParticleType_SetShape(main, 10);
    Size(main, s, Sized{0.05f, 0.1f, 0.2f}.Of(size), f);
    ParticleType_SetOrientation(main, 0, 360, 0, 0, false);
    ParticleType_SetDirection(main, 0, 360, 0, 0);
    const float speed = static_cast<float>(Sized{2, 4, 7}.Of(size) * f);
    ParticleType_SetSpeed(main, speed, speed, static_cast<float>(Sized{-0.1f, -0.18f, -0.2f}.Of(size) * f), 0);
    ParticleType_SetAlpha2(main, 0.6f, 0);
    Life(main, Sized{10, 12, 15}.Of(size), Sized{15, 17, 20}.Of(size), f);
    ParticleSystem_CreateParticlesColour(system, x, y, main, colour, 20);

    ParticleType_SetShape(centre, 10);
    Size(centre, s, Sized{0.1f, 0.2f, 0.4f}.Of(size), f);
    ParticleType_SetOrientation(centre, 0, 360, 0, 0, false);
    ParticleType_SetAlpha2(centre, 0.8f, 0);
    const double life = Sized{15, 17, 20}.Of(size);
    Life(centre, life, life, f);
    ParticleSystem_CreateParticlesColour(system, x, y, centre, 0, 1);
}

// One particle grows from nothing while it fades out. A medium ring at f = 1 gains 0.25 per step
// over 13 to 15 steps, ending near 3.25 to 3.75 times the shape's size. The scale is left alone,
// which lets the ellipse set its own beforehand.
void Ring(int32_t system, int32_t t, float x, float y, int32_t size, int32_t colour, double f, const Sized& growth)
{
    ParticleType_SetShape(t, 6);
    ParticleType_SetAlpha2(t, 1, 0);
    Size(t, 0, growth.Of(size), f);
    Life(t, Sized{10, 13, 18}.Of(size), Sized{12, 15, 20}.Of(size), f);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Firework(int32_t system, float x, float y, int32_t size, int32_t colour, double f)
{
    const int32_t t = g_types[kFirework + 1];  // one type serves every size
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0, 0);
    // The wide span between slowest and fastest fills the burst; equal speeds would give a thin
    // ring.
    ParticleType_SetSpeed(t, static_cast<float>(0.5 * f), static_cast<float>(Sized{3, 6, 8}.Of(size) * f), 0, 0);
    ParticleType_SetDirection(t, 0, 360, 0, 0);
    ParticleType_SetAlpha2(t, 1, 0.4f);
    Life(t, Sized{15, 20, 30}.Of(size), Sized{25, 30, 40}.Of(size), f);
    ParticleType_SetGravity(t, static_cast<float>(Sized{0.1f, 0.15f, 0.17f}.Of(size) * f), 270);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, SizedCount{75, 150, 250}.Of(size));
}

void Smoke(int32_t system, float x, float y, int32_t size, int32_t colour, double f, bool rising)
{
    // Rising smoke has types of its own, so the speed and direction set below never reach the
    // still kind, which relies on the default speed of 0.
    const int32_t t = g_types[(rising ? kSmokeUp : kSmoke) + SizeSlot(size)];
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, Sized{0.2f, 0.4f, 0.4f}.Of(size), Sized{0.4f, 0.7f, 1}.Of(size), static_cast<float>(-0.01 * f), 0);
    ParticleType_SetAlpha2(t, 0.4f, 0);
    const double life = Sized{25, 30, 50}.Of(size);
    Life(t, life, life, f);
    if (rising) {
        ParticleType_SetSpeed(t, static_cast<float>(Sized{3, 5, 6}.Of(size) * f),
                              static_cast<float>(Sized{4, 6, 7}.Of(size) * f), 0, 0);
        ParticleType_SetDirection(t, 90, 90, 0, 0);
    }
    // Half the side of the square, centred on the position, in which the puffs are scattered: a
    // medium one reaches 15 pixels each way.
    const int32_t h = SizedCount{5, 15, 30}.Of(size);
    for (int32_t i = SizedCount{6, 11, 16}.Of(size); i > 0; --i) {
        // Two statements fix the order of the draws; C++ leaves the order of two calls within one
        // argument list open, and a seeded run must repeat exactly.
        const float dy = static_cast<float>(Random_Int(2 * h));  // y first
        const float dx = static_cast<float>(Random_Int(2 * h));
        ParticleSystem_CreateParticlesColour(system, x - h + dx, y - h + dy, t, colour, 1);
    }
}

// Star, pyrel and flare: one turning shape that shrinks.
void Star(int32_t system, int32_t t, int32_t shape, const Sized& min, const Sized& max, float x, float y, int32_t size,
          int32_t colour, double f)
{
    ParticleType_SetShape(t, shape);
    ParticleType_SetSize(t, min.Of(size), max.Of(size), static_cast<float>(Sized{-0.02f, -0.03f, -0.04f}.Of(size) * f), 0);
    ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
    const double life = Sized{20, 25, 30}.Of(size);
    Life(t, life, life, f);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

void Cloud(int32_t system, float x, float y, int32_t size, int32_t colour, double f)
{
    const int32_t t = g_types[kCloud + SizeSlot(size)];
    ParticleType_SetShape(t, 10);
    // With no growth the factor has no effect here. A medium cloud keeps size 4 and, with the
    // scale below, covers 256 by 128 pixels when drawn from the 64 pixel shape texture.
    Size(t, Sized{2, 4, 8}.Of(size), 0, f);
    ParticleType_SetScale(t, 1, 0.5f);
    // Fades in from nothing to 0.3 and out again, so the cloud neither pops up nor vanishes at
    // once.
    ParticleType_SetAlpha3(t, 0, 0.3f, 0);
    Life(t, 100, 100, f);
    ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
}

// Without a current room both measures are 0, which gives Weather a life of 0.
float RoomWidth() { return RunRoom ? static_cast<float>(RunRoom->width) : 0; }
float RoomHeight() { return RunRoom ? static_cast<float>(RunRoom->height) : 0; }

// Rain and snow start above the room, spread over 1.2 times its width; the
// position of the call is not used.
void Weather(int32_t system, bool snow, int32_t size, int32_t colour, double f)
{
    // One type serves all sizes of each weather; the size changes only how many particles a call
    // adds.
    const int32_t t = g_types[snow ? kSnow : kRain];
    if (snow) {
        ParticleType_SetShape(t, 13);
        ParticleType_SetSize(t, 0.1f, 0.25f, 0, 0);
        ParticleType_SetAlpha1(t, 0.6f);
        ParticleType_SetOrientation(t, 0, 360, 0, 0, false);
        ParticleType_SetSpeed(t, static_cast<float>(2.5 * f), static_cast<float>(3 * f), 0, 0);
        ParticleType_SetDirection(t, 240, 300, 0, 20);
    } else {
        ParticleType_SetShape(t, 3);
        ParticleType_SetSize(t, 0.2f, 0.3f, 0, 0);
        // Relative orientation turns the line shape along its direction of fall.
        ParticleType_SetOrientation(t, 0, 0, 0, 0, true);
        const float speed = static_cast<float>(7 * f);
        ParticleType_SetSpeed(t, speed, speed, 0, 0);
        ParticleType_SetDirection(t, 260, 260, 0, 0);
        ParticleType_SetAlpha1(t, 0.4f);
    }
    // The life follows the room's height so that particles can cross it: at height 600 and f = 1,
    // rain lives 120 steps at speed 7, a path of 840 pixels, and snow lives 300 steps at 2.5 to 3.
    const int32_t life = L(RoomHeight() * (snow ? 0.5 : 0.2), f);
    ParticleType_SetLife(t, life, life);
    const int32_t count = snow ? SizedCount{1, 3, 7}.Of(size) : SizedCount{2, 5, 9}.Of(size);
    for (int32_t i = 0; i < count; ++i) {
        const float y = static_cast<float>(20 * Random_Real(1) - 30);
        // In a room 1000 wide, rain starts from 0 up to 1200 and snow from -60 up to 1140. The
        // height is drawn before this, and that order is part of what a seed reproduces.
        const float x = static_cast<float>(1.2 * Random_Real(1) * RoomWidth() - (snow ? 60 : 0));
        ParticleSystem_CreateParticlesColour(system, x, y, t, colour, 1);
    }
}

void MakeSystem(int32_t* system, float depth, float layerDepth)
{
    // An existing system is left as it is, including a depth changed since it was made.
    if (ParticleSystem_Exists(*system)) return;
    *system = ParticleSystem_Create(-1, true);
    // In layer mode creation with layer -1 puts the system on the depth-0 layer first, and this
    // call then moves it to the layer of its real depth.
    ParticleSystem_SetDepth(*system, Header_LayerMode() ? layerDepth : depth);
}

}  // namespace

// The systems are checked on every call but the types are made once, so a destroyed system comes
// back without a second set of types.
void Effect_SetupTypes()
{
    MakeSystem(&g_below, 100000, 50);
    MakeSystem(&g_above, -100000, -15000);
    if (g_typesMade) return;
    g_typesMade = true;
    for (int32_t& t : g_types) t = ParticleType_Create();
}

void Effect_ForgetTypes()
{
    g_typesMade = false;
    // With -1 in place, no stale index can reach a type that has since taken the slot.
    for (int32_t& t : g_types) t = -1;
}

void Effect_SystemDestroyed(int32_t index)
{
    if (index == g_below) g_below = -1;
    if (index == g_above) g_above = -1;
}

// The flag matters before the first setup, when the array holds zeros and 0 could be the index of
// some other type.
int32_t Effect_Type(int32_t i) { return g_typesMade && i >= 0 && i < kEffectTypeCount ? g_types[i] : -1; }
int32_t Effect_BelowSystem() { return g_below; }
int32_t Effect_AboveSystem() { return g_above; }

double Effect_SpeedFactorFor(int32_t rate, int32_t fps)
{
    // Also catches a measured rate of 0, so the divisions below are never by zero.
    if (rate <= 30 || fps <= 30) return 1;
    // When the game falls well short of its target, the measured rate counts: target 60 at 40
    // frames gives 30 / 40 = 0.75. At 55 frames the ratio is about 1.09, so the target counts and
    // gives 0.5.
    if (static_cast<double>(rate) / fps >= 1.2) return 30.0 / fps;
    return 30.0 / rate;
}

double Effect_SpeedFactor()
{
    // Without layer mode and without a room the rate is 0, which leads to a factor of 1, as does a
    // missing frame counter below.
    const int32_t rate = Header_LayerMode() ? Real_ToInt32(Timing_GameTimer().GetFPS()) : RunRoom ? RunRoom->speed : 0;
    const RunnerVarServices& vars = RunnerVar_GetServices();
    return Effect_SpeedFactorFor(rate, vars.framesLastSecond ? vars.framesLastSecond() : 0);
}

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour)
{
    // Comes before the kind is checked, so even an unknown kind creates the systems and types. It
    // must precede reading the system index, which it may change.
    Effect_SetupTypes();
    const int32_t system = below ? g_below : g_above;
    if (kind < 0 || kind >= EFFECT_KIND_COUNT) return;
    const double f = Effect_SpeedFactor();
    const int32_t slot = SizeSlot(size);
    switch (kind) {
    case EFFECT_EXPLOSION: Explosion(system, x, y, size, colour, f); break;
    case EFFECT_RING: Ring(system, g_types[kRing + slot], x, y, size, colour, f, Sized{0.15f, 0.25f, 0.4f}); break;
    case EFFECT_ELLIPSE: {
        const int32_t t = g_types[kEllipse + slot];
        ParticleType_SetScale(t, 1, 0.5f);
        Ring(system, t, x, y, size, colour, f, Sized{0.2f, 0.35f, 0.6f});
        break;
    }
    case EFFECT_FIREWORK: Firework(system, x, y, size, colour, f); break;
    case EFFECT_SMOKE: Smoke(system, x, y, size, colour, f, false); break;
    case EFFECT_SMOKEUP: Smoke(system, x, y, size, colour, f, true); break;
    case EFFECT_STAR:
        Star(system, g_types[kStar + slot], 4, Sized{0.4f, 0.75f, 1.2f}, Sized{0.3f, 0.75f, 1.2f}, x, y, size, colour, f);
        break;
    case EFFECT_PYREL:
    case EFFECT_FLARE: {
        // The same values serve as minimum and maximum, so the starting size is fixed.
        const Sized s{0.4f, 0.75f, 1.2f};
        const bool pyrel = kind == EFFECT_PYREL;
        Star(system, g_types[(pyrel ? kPyrel : kFlare) + slot], pyrel ? 9 : 8, s, s, x, y, size, colour, f);
        break;
    }
    case EFFECT_CLOUD: Cloud(system, x, y, size, colour, f); break;
    case EFFECT_RAIN: Weather(system, false, size, colour, f); break;
    case EFFECT_SNOW: Weather(system, true, size, colour, f); break;
    default: break;
    }
}

void Effect_Clear()
{
    ParticleSystem_ClearParticles(g_below);
    ParticleSystem_ClearParticles(g_above);
}
