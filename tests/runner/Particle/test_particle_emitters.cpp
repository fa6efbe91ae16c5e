// Particle emitters: slots, the regions' shapes, the three distributions by
// their moments, and bursts and streams with their counts.
#include <cmath>
#include <vector>

#include "particle_fixture.h"

namespace {

// Fills regions with particles from one emitter and checks where they fall and how many there are.
// SetUp makes a type, a system and the emitter, which takes slot 0. Tests set a region, then
// either burst, which adds particles at once, or set a stream, which adds them at each system
// update. The distributions are judged by mean and variance over many draws from the seeded
// generator, so a run gives the same result each time.
struct ParticleEmitters : ParticleTest {
    int32_t type = -1, system = -1, emitter = -1;
    void SetUp() override
    {
        ParticleTest::SetUp();
        type = ParticleType_Create();
        system = ParticleSystem_Create(-1, true);
        emitter = ParticleEmitter_Create(system);
    }
    const std::vector<CParticle>& Particles() { return ParticleSystem_Get(system)->particles; }
};

struct Moments {
    double mean = 0, variance = 0;
};
// The variance is divided by the count itself, not by one less. The input must not be empty, as
// the count is the divisor.
Moments Of(const std::vector<double>& v)
{
    Moments m;
    for (double x : v) m.mean += x;
    m.mean /= static_cast<double>(v.size());
    for (double x : v) m.variance += (x - m.mean) * (x - m.mean);
    m.variance /= static_cast<double>(v.size());
    return m;
}

TEST_F(ParticleEmitters, DistributionsByTheirMoments)
{
    // Linear: uniform, variance 1/12. Gaussian: the bell cut at 3 sigma of a
    // sixth of the span, variance about (1/6)^2. Inverse gaussian: the bell
    // shifted by half the span, so the ends are likeliest: variance above
    // the uniform's.
    struct Case {
        int32_t distribution;
        double variance, tolerance;
    };
    // Cutting the bell's tails brings its variance from 1/36 = 0.0278 down to 0.0270. For the
    // inverse, the distance from the middle is 0.5 - |g|, so the variance is 0.25 - 0.1319 +
    // 0.0270, about 0.145.
    const Case cases[] = {
        {PARTICLE_DISTR_LINEAR, 1.0 / 12, 0.004},
        {PARTICLE_DISTR_GAUSSIAN, 0.0270, 0.002},
        {PARTICLE_DISTR_INVGAUSSIAN, 0.1452, 0.006},
    };
    for (const Case& c : cases) {
        std::vector<double> v;
        for (int i = 0; i < 20000; ++i) {
            const double x = Particle_RandomInRange(0, 1, c.distribution);
            ASSERT_GE(x, 0);
            ASSERT_LT(x, 1);
            v.push_back(x);
        }
        const Moments m = Of(v);
        EXPECT_NEAR(m.mean, 0.5, 0.01) << c.distribution;
        EXPECT_NEAR(m.variance, c.variance, c.tolerance) << c.distribution;
    }
    EXPECT_EQ(Particle_RandomInRange(3, 3, PARTICLE_DISTR_GAUSSIAN), 3);
    // A maximum below the minimum gives the minimum back, without swapping the two.
    EXPECT_EQ(Particle_RandomInRange(5, 2, PARTICLE_DISTR_LINEAR), 5);
}

TEST_F(ParticleEmitters, PointsLieInsideTheirShapes)
{
    struct Case {
        int32_t shape;
        // The checks take the point scaled to a unit square, which the loop gets by subtracting
        // the region's corner (100, 50) and dividing by its side of 100.
        bool (*inside)(double u, double v);
    };
    const Case cases[] = {
        {PARTICLE_REGION_RECTANGLE, [](double u, double v) { return u >= 0 && u <= 1 && v >= 0 && v <= 1; }},
        {PARTICLE_REGION_ELLIPSE,
         [](double u, double v) { return (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.25 + 1e-6; }},
        {PARTICLE_REGION_DIAMOND, [](double u, double v) { return std::fabs(u - 0.5) + std::fabs(v - 0.5) <= 0.5 + 1e-6; }},
        {PARTICLE_REGION_LINE, [](double u, double v) { return std::fabs(u - v) < 1e-5; }},
    };
    for (const Case& c : cases) {
        for (int32_t distribution : {0, 1, 2}) {
            ParticleSystem_ClearParticles(system);
            ParticleEmitter_SetRegion(system, emitter, 100, 200, 50, 150, c.shape, distribution);
            ParticleEmitter_Burst(system, emitter, type, 500);
            // The count is asserted first, as the loop below would pass on an empty system.
            ASSERT_EQ(Particles().size(), 500u);
            for (const CParticle& p : Particles())
                ASSERT_TRUE(c.inside((p.x - 100) / 100.0, (p.y - 50) / 100.0))
                    << "shape " << c.shape << " distribution " << distribution << " at " << p.x << "," << p.y;
        }
    }
}

TEST_F(ParticleEmitters, InverseGaussianGathersTheLineAtBothEnds)
{
    ParticleEmitter_SetRegion(system, emitter, 0, 100, 0, 50, PARTICLE_REGION_LINE, PARTICLE_DISTR_INVGAUSSIAN);
    ParticleEmitter_Burst(system, emitter, type, 4000);
    int ends = 0, middle = 0;
    for (const CParticle& p : Particles()) {
        EXPECT_NEAR(p.y, p.x / 2, 1e-3);
        // The ends cover 40 of the 100 units and the middle 20, so an even spread would give a
        // ratio of 2. Asking for more than 4 rules that out.
        if (p.x < 20 || p.x > 80) ++ends;
        else if (p.x > 40 && p.x < 60) ++middle;
    }
    EXPECT_GT(ends, 4 * middle);
}

TEST_F(ParticleEmitters, BurstAndStreamCounts)
{
    ParticleEmitter_SetRegion(system, emitter, 0, 10, 0, 10, PARTICLE_REGION_RECTANGLE, PARTICLE_DISTR_LINEAR);
    ParticleEmitter_Burst(system, emitter, type, 10);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 10);
    ParticleEmitter_Burst(system, emitter, type, 0);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 10);

    // -30 per step: on average one every 30 steps.
    ParticleSystem_ClearParticles(system);
    // The life is far longer than the 6000 updates, so no particle dies and the count is the
    // number streamed.
    ParticleType_SetLife(type, 100000, 100000);
    ParticleEmitter_Stream(system, emitter, type, -30);
    for (int i = 0; i < 6000; ++i) ParticleSystem_Update(system);
    // 6000 / 30 is 200, with a standard deviation of about 14, so 45 allows a little over three of
    // them.
    EXPECT_NEAR(ParticleSystem_CountParticles(system), 200, 45);

    ParticleSystem_ClearParticles(system);
    ParticleEmitter_Stream(system, emitter, type, 3);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 3);
    EXPECT_EQ(Particles()[0].age, 0);  // streamed particles are aged from the next update
}

TEST_F(ParticleEmitters, SlotsAndDestroyedEmitters)
{
    // SetUp's emitter holds slot 0, so the next one gets 1.
    EXPECT_EQ(ParticleEmitter_Create(system), 1);
    ParticleEmitter_Destroy(system, 0);
    EXPECT_FALSE(ParticleEmitter_Exists(system, 0));
    ParticleEmitter_Burst(system, 0, type, 5);  // nothing, nothing reported
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    // The freed slot 0 is handed out again although slot 1 is still in use.
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
    EXPECT_EQ(ParticleEmitter_Create(system + 9), -1);
    // A destroyed emitter keeps a stream but does not stream.
    ParticleEmitter_Destroy(system, 1);
    ParticleEmitter_Stream(system, 1, type, 4);
    ParticleSystem_Update(system);
    EXPECT_EQ(ParticleSystem_CountParticles(system), 0);
    ParticleEmitter_DestroyAll(system);
    EXPECT_FALSE(ParticleEmitter_Exists(system, 0));
    // With every emitter destroyed, numbering starts from 0 again.
    EXPECT_EQ(ParticleEmitter_Create(system), 0);
}

}  // namespace
