// The particle type table and its setters.
#include "Particle/Particle_Main.h"
#include "Particle/Particle_Slots.h"

namespace {

// Holds the particle types by index; each setter overwrites one group of fields and does nothing
// when the index has no type. Values are stored as given, and the birth and update of particles
// interpret them. Particles refer to a type by index, so new increments, gravity, alphas and two
// or three colour blends reach living particles at their next update, while values drawn at birth,
// such as life and first speed, stay.
ParticleSlots<CParticleType> g_types;

// The defaults, keeping range 4 to 6 and the additive flag.
void SetDefaults(CParticleType* t)
{
    const int32_t r4 = t->range4, r5 = t->range5, r6 = t->range6;
    const bool additive = t->additive;
    *t = CParticleType{};
    t->range4 = r4, t->range5 = r5, t->range6 = r6;
    t->additive = additive;
}

}  // namespace

CParticleType* ParticleType_Get(int32_t index) { return g_types.Get(index); }
int32_t ParticleType_TableLength() { return g_types.Length(); }
bool ParticleType_Exists(int32_t index) { return g_types.Get(index) != nullptr; }

// A freed index is used again, so living particles of a destroyed type follow the new type that
// gets its number.
int32_t ParticleType_Create()
{
    // A new record has range 4 to 6 zero and additive blending off.
    return g_types.Insert(new CParticleType{});
}

void ParticleType_Destroy(int32_t index) { g_types.Remove(index); }

void ParticleType_Clear(int32_t index)
{
    if (CParticleType* t = g_types.Get(index)) SetDefaults(t);
}

void ParticleType_DestroyAll()
{
    g_types.Clear();
    // The indices start from 0 again after this, so type numbers held by the effects would point
    // at other types.
    Effect_ForgetTypes();
}

// Declares t and may return, so it fits only void functions, once per scope and as a statement of
// its own.
#define WITH_TYPE(index) \
    CParticleType* t = g_types.Get(index); \
    if (!t) return

void ParticleType_SetShape(int32_t index, int32_t shape)
{
    WITH_TYPE(index);
    t->shape = shape;
    // A shape takes the sprite away, whereas ParticleType_SetSprite leaves the stored shape.
    t->sprite = -1;
}

void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random)
{
    WITH_TYPE(index);
    t->sprite = sprite;
    t->animate = animate;
    t->stretch = stretch;
    t->randomImage = random;
}

void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(index);
    t->sizeMin = min, t->sizeMax = max, t->sizeIncrement = increment, t->sizeWiggle = wiggle;
}

void ParticleType_SetScale(int32_t index, float xscale, float yscale)
{
    WITH_TYPE(index);
    t->xscale = xscale, t->yscale = yscale;
}

void ParticleType_SetLife(int32_t index, int32_t min, int32_t max)
{
    WITH_TYPE(index);
    // Counted in updates.
    t->lifeMin = min, t->lifeMax = max;
}

void ParticleType_SetStep(int32_t index, int32_t number, int32_t type)
{
    WITH_TYPE(index);
    // A negative number is a chance per update, not a count. The type's own index is accepted here
    // but refused when the step spawns.
    t->stepNumber = number, t->stepType = type;
}

void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type)
{
    WITH_TYPE(index);
    t->deathNumber = number, t->deathType = type;
}

void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(index);
    // The increment is added on each update; the wiggle is the greatest shift either way, so 2
    // varies the step by -2 to 2.
    t->speedMin = min, t->speedMax = max, t->speedIncrement = increment, t->speedWiggle = wiggle;
}

void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle)
{
    WITH_TYPE(index);
    // Degrees, with 0 to the right and 90 up. A range across 0 is written 350 to 370; 350 to 10 is
    // reversed and gives 350 only.
    t->directionMin = min, t->directionMax = max, t->directionIncrement = increment, t->directionWiggle = wiggle;
}

void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative)
{
    WITH_TYPE(index);
    t->orientationMin = min, t->orientationMax = max, t->orientationIncrement = increment;
    t->orientationWiggle = wiggle, t->orientationRelative = relative;
}

void ParticleType_SetGravity(int32_t index, float amount, float direction)
{
    WITH_TYPE(index);
    // Added to the velocity on each update; direction 270 pulls down.
    t->gravityAmount = amount, t->gravityDirection = direction;
}

void ParticleType_SetColour1(int32_t index, int32_t colour)
{
    WITH_TYPE(index);
    t->colourMode = PARTICLE_COLOUR_ONE;
    t->colour1 = colour;
}

void ParticleType_SetColour2(int32_t index, int32_t colour1, int32_t colour2)
{
    WITH_TYPE(index);
    t->colourMode = PARTICLE_COLOUR_TWO;
    t->colour1 = colour1, t->colour2 = colour2;
}

void ParticleType_SetColour3(int32_t index, int32_t colour1, int32_t colour2, int32_t colour3)
{
    WITH_TYPE(index);
    t->colourMode = PARTICLE_COLOUR_THREE;
    t->colour1 = colour1, t->colour2 = colour2, t->colour3 = colour3;
}

void ParticleType_SetColourMix(int32_t index, int32_t colour1, int32_t colour2)
{
    WITH_TYPE(index);
    // Uses the same two colours as mode TWO, but each particle draws one fixed blend at birth.
    t->colourMode = PARTICLE_COLOUR_MIX;
    t->colour1 = colour1, t->colour2 = colour2;
}

namespace {

// The six values are three min and max pairs, a-b, c-d and e-f, and the first three overwrite the
// plain colours.
void SetRanges(CParticleType* t, int32_t mode, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f)
{
    t->colourMode = mode;
    t->colour1 = a, t->colour2 = b, t->colour3 = c;
    t->range4 = d, t->range5 = e, t->range6 = f;
}

}  // namespace

void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax)
{
    WITH_TYPE(index);
    SetRanges(t, PARTICLE_COLOUR_RGB, rmin, rmax, gmin, gmax, bmin, bmax);
}

void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax)
{
    WITH_TYPE(index);
    // Hue too is cut to a byte at birth, so it runs to 255, not 360.
    SetRanges(t, PARTICLE_COLOUR_HSV, hmin, hmax, smin, smax, vmin, vmax);
}

void ParticleType_SetAlpha1(int32_t index, float alpha)
{
    WITH_TYPE(index);
    t->alpha1 = t->alpha2 = t->alpha3 = alpha;
}

void ParticleType_SetAlpha2(int32_t index, float alpha1, float alpha2)
{
    WITH_TYPE(index);
    t->alpha1 = alpha1;
    // The midpoint makes the three-stop blend a straight line: from 1 to 0 it is 0.75 at a quarter
    // of the life.
    t->alpha2 = (alpha1 + alpha2) / 2;
    t->alpha3 = alpha2;
}

void ParticleType_SetAlpha3(int32_t index, float alpha1, float alpha2, float alpha3)
{
    WITH_TYPE(index);
    t->alpha1 = alpha1, t->alpha2 = alpha2, t->alpha3 = alpha3;
}

void ParticleType_SetBlend(int32_t index, bool additive)
{
    WITH_TYPE(index);
    // Survives ParticleType_Clear.
    t->additive = additive;
}
