// Particle emitters: regions of a system that create particles at random
// points, all at once or every step.
#include <cmath>

#include "Code/Code_Console.h"
#include "Particle/Particle_Internal.h"
#include "Support/Support_Random.h"

namespace {

// Finds a slot whether or not it is in use. The pointer goes into the system's vector, so it must
// not be kept across anything that adds or removes emitters.
CParticleEmitter* Emitter(int32_t ps, int32_t ind)
{
    CParticleSystem* s = ParticleSystem_Get(ps);
    if (!s || ind < 0 || static_cast<size_t>(ind) >= s->emitters.size()) return nullptr;
    return &s->emitters[static_cast<size_t>(ind)];
}

CParticleEmitter* InUse(int32_t ps, int32_t ind)
{
    CParticleEmitter* e = Emitter(ps, ind);
    return e && e->inUse ? e : nullptr;
}

// The bell of the gaussian distributions: x in [-3, 3), accepted with the
// weight exp(-x^2 / 2).
float Bell()
{
    for (;;) {
        const float x = static_cast<float>((Random_Real(1) - 0.5) * 6.0);
        // A try at x = 0 has weight 1 and always passes, while one at x = 2 passes with a chance
        // of about 0.135. Each try costs two draws, so the number of draws per result varies.
        if (std::exp(-static_cast<double>(x) * x / 2) > Random_Real(1)) return x;
    }
}

// One accepted point of the region; rejected tries do not count.
void ChoosePoint(const CParticleEmitter& e, float* x, float* y)
{
    for (;;) {
        // The point is chosen in the unit square and stretched to the region's bounds only once
        // accepted, so the shape tests below need not know the region's size.
        double u = Particle_RandomInRange(0, 1, e.distribution);
        double v = Particle_RandomInRange(0, 1, e.distribution);
        // Inverse gaussian on an area: one coordinate spread evenly, so the
        // points crowd along the sides rather than into the corners.
        if (e.distribution == PARTICLE_DISTR_INVGAUSSIAN && e.shape != PARTICLE_REGION_LINE) {
            if (Random_Real(1) < 0.5) u = Random_Real(1);
            else v = Random_Real(1);
        }
        // Keeps the circle of radius 0.5 about the centre, which the stretching turns into an
        // ellipse: (0.9, 0.9) gives 0.32 and is tried again.
        if (e.shape == PARTICLE_REGION_ELLIPSE && (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) > 0.25) continue;
        // Here the two distances are added: (0.8, 0.8) gives 0.6 and is refused, though the
        // ellipse would take it.
        if (e.shape == PARTICLE_REGION_DIAMOND && std::fabs(u - 0.5) + std::fabs(v - 0.5) > 0.5) continue;
        *x = static_cast<float>(e.xmin + (static_cast<double>(e.xmax) - e.xmin) * u);
        // On a line u drives both coordinates, so the points run from (xmin, ymin) to (xmax,
        // ymax); v is drawn all the same but not used.
        const double along = e.shape == PARTICLE_REGION_LINE ? u : v;
        *y = static_cast<float>(e.ymin + (static_cast<double>(e.ymax) - e.ymin) * along);
        return;
    }
}

}  // namespace

double Particle_RandomInRange(double a, double b, int32_t distribution)
{
    const double d = b - a;
    if (d <= 0) return a;
    // Maps [-3, 3) onto the range, so the bell's peak at 0 falls in the middle.
    if (distribution == PARTICLE_DISTR_GAUSSIAN) return a + (Bell() + 3.0) / 6.0 * d;
    if (distribution == PARTICLE_DISTR_INVGAUSSIAN) {
        float x = Bell();
        // Moves the lower half of the bell to the far end: 1 becomes 1/6 of the range and -1
        // becomes 5/6, which crowds the results at both ends.
        if (x < 0) x += 6;
        return a + x / 6.0 * d;
    }
    return a + Random_Real(1) * d;
}

int32_t ParticleEmitter_Create(int32_t ps)
{
    CParticleSystem* s = ParticleSystem_Get(ps);
    if (!s) return -1;
    int32_t index;
    if (!s->freeEmitters.empty()) {
        // The set is ordered, so its first element is the lowest free slot.
        index = *s->freeEmitters.begin();
        s->freeEmitters.erase(s->freeEmitters.begin());
    } else {
        index = static_cast<int32_t>(s->emitters.size());
        s->emitters.emplace_back();
    }
    CParticleEmitter& e = s->emitters[static_cast<size_t>(index)];
    // A reused slot still holds the old region and stream, which must not pass to the new emitter.
    e = CParticleEmitter{};
    e.inUse = true;
    return index;
}

void ParticleEmitter_Destroy(int32_t ps, int32_t ind)
{
    if (CParticleEmitter* e = InUse(ps, ind)) {
        e->inUse = false;
        // The slot stays in the list, so the indices of the other emitters remain valid.
        ParticleSystem_Get(ps)->freeEmitters.insert(ind);
    }
}

void ParticleEmitter_DestroyAll(int32_t ps)
{
    if (CParticleSystem* s = ParticleSystem_Get(ps)) {
        s->emitters = {};
        // Must go together with the emptied list, or the next creation would take a slot number
        // that no longer exists.
        s->freeEmitters.clear();
    }
}

bool ParticleEmitter_Exists(int32_t ps, int32_t ind) { return InUse(ps, ind) != nullptr; }

void ParticleEmitter_Clear(int32_t ps, int32_t ind)
{
    if (CParticleEmitter* e = InUse(ps, ind)) {
        *e = CParticleEmitter{};
        // The default record is not in use, so without this the emitter would be lost while its
        // slot was never listed as free.
        e->inUse = true;
    }
}

void ParticleEmitter_SetRegion(int32_t ps, int32_t ind, float xmin, float xmax, float ymin, float ymax, int32_t shape,
                               int32_t distribution)
{
    CParticleEmitter* e = InUse(ps, ind);
    if (!e) return;
    e->xmin = xmin, e->xmax = xmax, e->ymin = ymin, e->ymax = ymax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_Burst(int32_t ps, int32_t ind, int32_t type, int32_t number)
{
    const CParticleEmitter* e = InUse(ps, ind);
    if (!e) return;
    if (number < 0) number = Random_Int(number) == 0 ? 1 : 0;  // a chance of 1 in |number|
    const CParticleEmitter region = *e;  // the system's lists may grow under it
    // A burst past the system's room makes no particle, as one call would.
    if (number > 0 && static_cast<size_t>(ParticleSystem_CountParticles(ps)) + static_cast<size_t>(number) >
                          kMaxParticlesPerSystem) {
        ParticleSystem_CreateParticles(ps, 0.0f, 0.0f, type, number);
        return;
    }
    for (int32_t i = 0; i < number; ++i) {
        float x, y;
        ChoosePoint(region, &x, &y);
        ParticleSystem_CreateParticles(ps, x, y, type, 1);
    }
}

void ParticleEmitter_Stream(int32_t ps, int32_t ind, int32_t type, int32_t number)
{
    if (!ParticleSystem_Get(ps)) {
        Console_Release()->Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    CParticleEmitter* e = Emitter(ps, ind);
    if (!e) {
        Console_Release()->Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    e->streamType = type;
    // A stream stored on a free slot is wiped when ParticleEmitter_Create hands that slot out.
    e->streamNumber = number;
}
