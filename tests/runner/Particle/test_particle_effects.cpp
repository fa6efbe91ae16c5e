// The ready-made effects: their two systems and 35 types, the particles each
// kind makes, the speed factor and the lives it scales.
#include "Room/Room_Run.h"
#include "Variable/Variable_Runner.h"
#include "particle_fixture.h"

namespace {

// Runs the ready-made effects in a 500 x 200 room whose speed and measured frame rate the tests
// choose. SetUp replaces one entry of the variable services, so the frames of the last second come
// from Fps(), and makes the fixture's room current; TearDown undoes both. Effect_Create makes its
// two systems and its types when they are lacking, then adds particles to the system below or
// above, which Count reads.
struct ParticleEffects : ParticleTest {
    CRoom room;
    RunnerVarServices saved;
    static int32_t& Fps()
    {
        // The static outlives each test, so SetUp puts it back to 30. Being static, it can be
        // reached from the service's lambda, which captures nothing.
        static int32_t fps = 0;
        return fps;
    }
    void SetUp() override
    {
        ParticleTest::SetUp();
        saved = RunnerVar_GetServices();
        RunnerVarServices vars = saved;
        vars.framesLastSecond = [] { return Fps(); };
        RunnerVar_SetServices(vars);
        room.speed = 30;
        room.width = 500;
        room.height = 200;
        Room_SetCurrent(&room);
        Fps() = 30;
    }
    void TearDown() override
    {
        // The current room is a member of this fixture, so the pointer must be cleared before the
        // fixture is destroyed.
        Room_SetCurrent(nullptr);
        RunnerVar_SetServices(saved);
        ParticleTest::TearDown();
    }
    static int32_t Count(bool below)
    {
        return ParticleSystem_CountParticles(below ? Effect_BelowSystem() : Effect_AboveSystem());
    }
};

TEST_F(ParticleEffects, TheSpeedFactor)
{
    struct Case {
        int32_t rate, fps;
        double f;
    };
    const Case cases[] = {
        {60, 60, 0.5}, {60, 45, 30.0 / 45}, {60, 55, 0.5}, {30, 60, 1}, {60, 30, 1}, {120, 0, 1}, {20, 20, 1},
    };
    // At speed 60, 45 frames give 30 / 45, but 55 give 0.5 and not 30 / 55: a rate that close
    // counts as the full 60. A speed of 30 or less gives 1, and so does a count of 0 frames, which
    // must not be divided by.
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Effect_SpeedFactorFor(c.rate, c.fps), c.f) << c.rate << " " << c.fps;
    room.speed = 60;
    Fps() = 60;
    EXPECT_DOUBLE_EQ(Effect_SpeedFactor(), 0.5);
}

TEST_F(ParticleEffects, ParticlesPerKindOnTheirSystem)
{
    EXPECT_EQ(Effect_BelowSystem(), -1);
    Effect_Clear();  // nothing to clear yet
    Effect_Create(true, 12, 0, 0, 1, 0);  // no such kind: systems and types only
    ASSERT_TRUE(ParticleSystem_Exists(Effect_BelowSystem()));
    ASSERT_TRUE(ParticleSystem_Exists(Effect_AboveSystem()));
    EXPECT_EQ(ParticleType_TableLength(), kEffectTypeCount);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_BelowSystem())->depth, 100000);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_AboveSystem())->depth, -100000);
    EXPECT_EQ(Count(true), 0);

    struct Case {
        int32_t kind, size, particles;
    };
    const Case cases[] = {
        {EFFECT_EXPLOSION, 0, 21}, {EFFECT_RING, 1, 1},      {EFFECT_ELLIPSE, 2, 1}, {EFFECT_FIREWORK, 0, 75},
        {EFFECT_FIREWORK, 7, 150}, {EFFECT_FIREWORK, 2, 250}, {EFFECT_SMOKE, 0, 6},   {EFFECT_SMOKEUP, 2, 16},
        {EFFECT_STAR, 0, 1},       {EFFECT_PYREL, 1, 1},     {EFFECT_FLARE, 2, 1},   {EFFECT_CLOUD, 0, 1},
        {EFFECT_RAIN, 2, 9},       {EFFECT_SNOW, 1, 3},
    };
    for (const Case& c : cases) {
        // Clearing before each case makes the count that case's own; the systems and types stay.
        Effect_Clear();
        Effect_Create(false, c.kind, 100, 100, c.size, 0x00FF00);
        EXPECT_EQ(Count(false), c.particles) << c.kind << " size " << c.size;
        EXPECT_EQ(Count(true), 0);
    }
    EXPECT_EQ(ParticleType_TableLength(), kEffectTypeCount);  // made once

    // An explosion: twenty in the colour and one black.
    Effect_Clear();
    Effect_Create(false, EFFECT_EXPLOSION, 10, 10, 0, 0x00FF00);
    int32_t black = 0;
    // The effect's colour is green, so a colour of 0 can only be the one black particle.
    for (const CParticle& p : ParticleSystem_Get(Effect_AboveSystem())->particles) black += p.colour == 0;
    EXPECT_EQ(black, 1);

    // Rain starts above the room whatever the position given.
    Effect_Clear();
    Effect_Create(true, EFFECT_RAIN, 9999, 9999, 2, 0);
    for (const CParticle& p : ParticleSystem_Get(Effect_BelowSystem())->particles) {
        EXPECT_LE(p.y, -10);
        EXPECT_GE(p.x, 0);
        // The room is 500 wide, so the drops may start up to 100 past its right edge.
        EXPECT_LE(p.x, 600);
    }
}

TEST_F(ParticleEffects, LivesAreScaledByTheSpeedFactor)
{
    // Speed and frame rate are set before the first effect, so its types are made under a factor
    // of 0.5.
    room.speed = 60;
    Fps() = 60;
    Effect_Create(false, EFFECT_RING, 0, 0, 0, 0);
    const CParticle& p = ParticleSystem_Get(Effect_AboveSystem())->particles.front();
    EXPECT_GE(p.life, 20);
    EXPECT_LE(p.life, 24);
}

TEST_F(ParticleEffects, ADestroyedEffectSystemIsMadeAgainNotBorrowed)
{
    Effect_SetupTypes();
    const int32_t above = Effect_AboveSystem();
    ParticleSystem_Destroy(above);
    const int32_t game = ParticleSystem_Create(-1, true);  // takes the slot
    // The new system gets the very id the effects remember, so checking that the id exists isn't
    // enough to know that it is still theirs.
    EXPECT_EQ(game, above);
    Effect_Create(false, EFFECT_RING, 0, 0, 0, 0);
    EXPECT_NE(Effect_AboveSystem(), game);
    EXPECT_EQ(ParticleSystem_CountParticles(game), 0);
    EXPECT_EQ(Count(false), 1);

    ParticleType_DestroyAll();  // the types are made again
    // The lookup gives -1 once the types are gone; it doesn't make them again by itself.
    EXPECT_EQ(Effect_Type(0), -1);
    Effect_SetupTypes();
    EXPECT_NE(Effect_Type(0), -1);
}

}  // namespace
