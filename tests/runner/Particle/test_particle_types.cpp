// Particle types: defaults, what clear keeps, slot reuse and the setters'
// rules.
#include "particle_fixture.h"

namespace {

using ParticleTypes = ParticleTest;

// p is fetched once and read again after the setters and the clear, so the test also relies on
// ParticleType_Clear resetting the type in place.
TEST_F(ParticleTypes, ANewTypeHasTheDefaultsAndClearKeepsRangesAndBlend)
{
    const int32_t t = ParticleType_Create();
    const CParticleType* p = ParticleType_Get(t);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->sprite, -1);
    EXPECT_TRUE(p->animate);
    EXPECT_EQ(p->lifeMin, 100);
    EXPECT_EQ(p->lifeMax, 100);
    EXPECT_FLOAT_EQ(p->gravityDirection, 270);
    EXPECT_EQ(p->colour1, 0xFFFFFF);
    EXPECT_FLOAT_EQ(p->alpha3, 1);
    EXPECT_EQ(p->range4, 0);
    EXPECT_FALSE(p->additive);

    // Values unlike the defaults go in first, so a clear that did nothing would show: lifeMin
    // would stay 5 instead of returning to 100.
    ParticleType_SetColourRGB(t, 1, 2, 3, 4, 5, 6);
    ParticleType_SetBlend(t, true);
    ParticleType_SetLife(t, 5, 7);
    ParticleType_SetSpeed(t, 1, 2, 3, 4);
    ParticleType_Clear(t);
    EXPECT_EQ(p->colourMode, PARTICLE_COLOUR_ONE);
    EXPECT_EQ(p->colour1, 0xFFFFFF);
    EXPECT_EQ(p->lifeMin, 100);
    EXPECT_FLOAT_EQ(p->speedMax, 0);
    // Kept by clear.
    EXPECT_EQ(p->range4, 4);
    EXPECT_EQ(p->range5, 5);
    EXPECT_EQ(p->range6, 6);
    EXPECT_TRUE(p->additive);
}

TEST_F(ParticleTypes, DestroyedSlotsAreReusedLowestFirstAndBadIndexesIgnored)
{
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ParticleType_Create(), i);
    ParticleType_Destroy(2);
    // Slot 2 is freed before slot 0, so handing slots out in the order they were freed would give
    // 2 first. Once both holes are filled, the next type extends the table at 4.
    ParticleType_Destroy(0);
    EXPECT_FALSE(ParticleType_Exists(0));
    EXPECT_EQ(ParticleType_Create(), 0);
    EXPECT_EQ(ParticleType_Create(), 2);
    EXPECT_EQ(ParticleType_Create(), 4);
    // The table now has five slots, 0 to 4, so 5 is the first index past its end.
    for (int32_t bad : {-1, 5, 1 << 30}) {
        EXPECT_FALSE(ParticleType_Exists(bad));
        ParticleType_SetShape(bad, 3);  // nothing, no crash
        ParticleType_Clear(bad);
        ParticleType_Destroy(bad);
    }
    ParticleType_DestroyAll();
    EXPECT_EQ(ParticleType_TableLength(), 0);
}

TEST_F(ParticleTypes, SettersFollowTheirRules)
{
    const int32_t t = ParticleType_Create();
    const CParticleType* p = ParticleType_Get(t);
    ParticleType_SetSprite(t, 7, false, true, true);
    EXPECT_EQ(p->sprite, 7);
    ParticleType_SetShape(t, 4);
    EXPECT_EQ(p->sprite, -1);  // the shape is drawn again
    EXPECT_EQ(p->shape, 4);

    // The two-value form fills the middle with the mean: (1 + 0) / 2 = 0.5. The one-value form
    // below must then overwrite that 0.5 as well.
    ParticleType_SetAlpha2(t, 1, 0);
    EXPECT_FLOAT_EQ(p->alpha1, 1);
    EXPECT_FLOAT_EQ(p->alpha2, 0.5f);
    EXPECT_FLOAT_EQ(p->alpha3, 0);
    ParticleType_SetAlpha1(t, 0.25f);
    EXPECT_FLOAT_EQ(p->alpha2, 0.25f);

    struct Case {
        void (*set)(int32_t);
        int32_t mode;
    };
    const Case cases[] = {
        {[](int32_t i) { ParticleType_SetColour1(i, 1); }, PARTICLE_COLOUR_ONE},
        {[](int32_t i) { ParticleType_SetColour2(i, 1, 2); }, PARTICLE_COLOUR_TWO},
        {[](int32_t i) { ParticleType_SetColour3(i, 1, 2, 3); }, PARTICLE_COLOUR_THREE},
        {[](int32_t i) { ParticleType_SetColourRGB(i, 1, 2, 3, 4, 5, 6); }, PARTICLE_COLOUR_RGB},
        {[](int32_t i) { ParticleType_SetColourHSV(i, 1, 2, 3, 4, 5, 6); }, PARTICLE_COLOUR_HSV},
        {[](int32_t i) { ParticleType_SetColourMix(i, 1, 2); }, PARTICLE_COLOUR_MIX},
    };
    // All the rows share one type, so each setter has to replace the mode left by the row before
    // it.
    for (const Case& c : cases) {
        c.set(t);
        EXPECT_EQ(p->colourMode, c.mode);
    }
}

}  // namespace
