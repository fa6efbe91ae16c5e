// Particle systems: the birth of a particle against the generator's fixed
// order, the update arithmetic over several steps, death and step spawning
// with their chance rule and the cap of an endless chain, the console
// messages, and the systems' layer elements across rooms.
#include <cmath>
#include <string>

#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Graphics/Graphics_Readback.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Support/Support_Math.h"
#include "particle_fixture.h"
#include "runner/Room/layer_world.h"
#include "runner/console_capture.h"

namespace {

using ParticleSystems = ParticleTest;

// Births particles, steps their systems and compares the outcome with the same arithmetic worked
// out in the test. Where chance is involved, a test seeds the generator, makes the draws itself,
// seeds it again with the same number and lets the birth repeat them; rates are checked by counts
// over many particles or steps. First returns the oldest particle and needs a system that exists
// and isn't empty. The later tests place systems on a room's layers and follow them through the
// end of one room and the start of the next.
const CParticle& First(int32_t system) { return ParticleSystem_Get(system)->particles.front(); }

TEST_F(ParticleSystems, BirthDrawsItsRandomNumbersInTheFixedOrder)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 3, 0, 0);
    ParticleType_SetDirection(t, 10, 20, 0, 0);
    ParticleType_SetOrientation(t, 5, 5, 0, 0, false);  // no draw
    ParticleType_SetLife(t, 10, 20);
    ParticleType_SetColourRGB(t, 0, 255, 7, 7, 10, 20);  // green draws nothing
    ParticleType_SetSize(t, 0.5f, 1, 0, 0);
    ParticleType_SetSprite(t, -1, true, false, true);   // random image
    const int32_t s = ParticleSystem_Create(-1, true);

    Random_SetSeed(99);
    // The declarators are evaluated from left to right, so their order is the order of the draws.
    // Moving one would pair the values with the wrong fields.
    const double speed = NextReal(), direction = NextReal(), life = NextReal(), red = NextReal(), blue = NextReal(),
                 size = NextReal();
    const uint32_t image = Random_Int(10000), seed = Random_Int(100000);
    // Seeding again with the same number makes the birth draw exactly the values taken above.
    Random_SetSeed(99);
    ParticleSystem_CreateParticles(s, 4, 5, t, 1);

    const CParticle& p = First(s);
    EXPECT_FLOAT_EQ(p.speed, static_cast<float>(1 + speed * 2));
    EXPECT_FLOAT_EQ(p.direction, static_cast<float>(10 + direction * 10));
    EXPECT_FLOAT_EQ(p.orientation, 5);
    EXPECT_EQ(p.life, static_cast<int32_t>(10 + life * 10));
    // Both channels are cut to whole numbers, not rounded.
    const int32_t r = static_cast<int32_t>(red * 255), b = static_cast<int32_t>(10 + blue * 10);
    // Red is the lowest byte, then green, fixed at 7 by its equal bounds, then blue.
    EXPECT_EQ(p.colour, r + 256 * 7 + 65536 * b);
    EXPECT_FLOAT_EQ(p.size, static_cast<float>(0.5 + size * 0.5));
    // The image is kept as drawn, up to 9999; it isn't reduced to a frame number at birth.
    EXPECT_EQ(p.image, static_cast<int32_t>(image));
    EXPECT_EQ(p.seed, static_cast<int32_t>(seed));
    EXPECT_EQ(p.age, 0);
    EXPECT_FLOAT_EQ(p.x, 4);
    // Nothing else was drawn: the next draw is the one after the seed.
    const uint32_t next = Random_Next();
    Random_SetSeed(99);
    // Eight steps stand for the six reals and the two whole numbers. Had a range with equal ends
    // drawn something, the sequences would no longer meet.
    for (int i = 0; i < 8; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), next);
}

TEST_F(ParticleSystems, HsvAndMixColoursAndTheGivenColour)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetColourHSV(t, 0, 255, 255, 255, 255, 255);
    const int32_t s = ParticleSystem_Create(-1, true);
    Random_SetSeed(5);
    // The other ranges of a fresh type draw nothing, so the first real after seeding is the hue.
    const double hue = NextReal();
    Random_SetSeed(5);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    EXPECT_EQ(static_cast<uint32_t>(First(s).colour), Colour_HSVToRGB(static_cast<uint8_t>(hue * 255), 255, 255));

    ParticleType_SetColourMix(t, 0x0000FF, 0xFF0000);
    ParticleSystem_ClearParticles(s);
    Random_SetSeed(5);
    // One draw places the colour between the two ends; the channels aren't drawn separately.
    const double mix = NextReal();
    Random_SetSeed(5);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    EXPECT_EQ(static_cast<uint32_t>(First(s).colour), Colour_Merge(0x0000FF, 0xFF0000, static_cast<float>(mix)));

    ParticleSystem_ClearParticles(s);
    ParticleSystem_CreateParticlesColour(s, 0, 0, t, 0x123456, 3);
    for (const CParticle& p : ParticleSystem_Get(s)->particles) EXPECT_EQ(p.colour, 0x123456);
}

TEST_F(ParticleSystems, MotionSizeColourAndAlphaOverSeveralSteps)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 2, 2, 0.5f, 0);
    ParticleType_SetDirection(t, 90, 90, 1, 0);
    ParticleType_SetOrientation(t, 0, 0, 3, 0, false);
    ParticleType_SetSize(t, 1, 1, -0.25f, 0);
    ParticleType_SetColour2(t, 0x000000, 0x0000FF);
    ParticleType_SetAlpha3(t, 0, 1, 0);
    ParticleType_SetLife(t, 100, 100);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);

    float x = 0, y = 0, speed = 2, direction = 90;
    for (int step = 1; step <= 5; ++step) {
        ParticleSystem_Update(s);
        // Speed and direction change before the move, so the first step already covers 2.5 at 91
        // degrees, not 2 at 90.
        speed += 0.5f;
        direction += 1;
        const float r = direction * kMathPiF / 180.0f;
        x += std::cos(r) * speed;
        // Angles run counter-clockwise but y grows downwards, hence the minus.
        y -= std::sin(r) * speed;
        const CParticle& p = First(s);
        EXPECT_EQ(p.age, step);
        EXPECT_FLOAT_EQ(p.speed, speed);
        EXPECT_FLOAT_EQ(p.direction, direction);
        EXPECT_FLOAT_EQ(p.orientation, 3.0f * step);
        EXPECT_NEAR(p.x, x, 1e-4);
        EXPECT_NEAR(p.y, y, 1e-4);
        // The size reaches 0 at step 4; step 5 would give -0.25 without the limit.
        EXPECT_FLOAT_EQ(p.size, std::max(0.0f, 1 - 0.25f * step));  // never below 0
    }
    for (int step = 6; step <= 50; ++step) ParticleSystem_Update(s);
    EXPECT_FLOAT_EQ(First(s).alpha, 1);  // the middle of the life
    EXPECT_EQ(static_cast<uint32_t>(First(s).colour), Colour_Merge(0, 0xFF, 0.5f));
    for (int step = 51; step <= 99; ++step) ParticleSystem_Update(s);
    // In the second half alpha falls from 1 to 0 over 50 steps, so at age 99 one step's share is
    // left: 1 / 50 = 0.02.
    EXPECT_NEAR(First(s).alpha, 0.02f, 1e-5);
    ParticleSystem_Update(s);
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);  // age 100 of 100
}

TEST_F(ParticleSystems, GravityFromRestFallsAndTurnsTheDirectionDown)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetGravity(t, 0.5f, 270);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 10, 10, t, 1);
    ParticleSystem_Update(s);
    // The particle starts at rest, so the pull of 0.5 is its whole velocity after one step. Speed
    // and direction are worked out again from that velocity, which gives 0.5 at 270 degrees.
    EXPECT_NEAR(First(s).y, 10.5f, 1e-5);
    EXPECT_NEAR(First(s).x, 10.0f, 1e-5);
    EXPECT_NEAR(First(s).direction, 270.0f, 1e-3);
    EXPECT_NEAR(First(s).speed, 0.5f, 1e-6);
}

TEST_F(ParticleSystems, WobbleMovesWithoutChangingSpeedOrDirection)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 1, 0, 0.5f);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    // The phase comes from the particle's random seed, so it is read back to work out the expected
    // position.
    const int32_t seed = First(s).seed;
    ParticleSystem_Update(s);
    // ((age + 4 seed) mod 20) / 5 through the triangle wave.
    const float u = static_cast<float>((1 + 4 * seed) % 20) / 5.0f;
    const float wave = (u > 2 ? 4 - u : u) - 1;
    EXPECT_FLOAT_EQ(First(s).speed, 1);
    EXPECT_NEAR(First(s).x, 1 + 0.5f * wave, 1e-5);
}

TEST_F(ParticleSystems, LifeOfOneOrLessDiesAtTheFirstUpdate)
{
    const int32_t t = ParticleType_Create();
    const int32_t s = ParticleSystem_Create(-1, true);
    for (int32_t life : {1, 0, -5}) {
        ParticleType_SetLife(t, life, life);
        ParticleSystem_CreateParticles(s, 0, 0, t, 2);
        // The age is raised before it is compared with the life, so 1 has already reached a life
        // of 1, 0 or -5.
        ParticleSystem_Update(s);
        EXPECT_EQ(ParticleSystem_CountParticles(s), 0) << life;
    }
    ParticleType_SetLife(t, 10, 5);  // max below min: exactly min
    ParticleSystem_CreateParticles(s, 0, 0, t, 3);
    for (const CParticle& p : ParticleSystem_Get(s)->particles) EXPECT_EQ(p.life, 10);
}

TEST_F(ParticleSystems, DeathAndStepSpawningWithTheChanceRule)
{
    const int32_t child = ParticleType_Create();
    const int32_t parent = ParticleType_Create();
    ParticleType_SetLife(parent, 1, 1);
    ParticleType_SetDeath(parent, 3, child);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 7, 8, parent, 2);
    ParticleSystem_Update(s);
    // Both parents are gone and have left three children each.
    ASSERT_EQ(ParticleSystem_CountParticles(s), 6);
    for (const CParticle& p : ParticleSystem_Get(s)->particles) {
        EXPECT_EQ(p.type, child);
        EXPECT_EQ(p.age, 1);  // born in the pass, aged in it
        // Children are born where the parent died.
        EXPECT_FLOAT_EQ(p.x, 7);
    }

    // -4: one death particle for about one dying particle in four.
    ParticleSystem_ClearParticles(s);
    ParticleType_SetDeath(parent, -4, child);
    ParticleSystem_CreateParticles(s, 0, 0, parent, 4000);
    ParticleSystem_Update(s);
    // The standard deviation for 4000 chances of one in four is about 27, so 120 leaves more than
    // four of them.
    EXPECT_NEAR(ParticleSystem_CountParticles(s), 1000, 120);

    // -10 per step: about one every ten steps.
    ParticleSystem_ClearParticles(s);
    ParticleType_SetLife(parent, 1000, 1000);
    // Death spawning is switched off with 0, so what is counted below comes from the steps alone.
    ParticleType_SetDeath(parent, 0, child);
    ParticleType_SetStep(parent, -10, child);
    ParticleType_SetLife(child, 1000, 1000);
    ParticleSystem_CreateParticles(s, 0, 0, parent, 1);
    // One update fewer than the life of 1000: the parent is still there, which the count below
    // takes off, and no child is old enough to die.
    for (int i = 0; i < 999; ++i) ParticleSystem_Update(s);
    EXPECT_NEAR(ParticleSystem_CountParticles(s) - 1, 100, 30);
}

TEST_F(ParticleSystems, AStepTypeOfItsOwnTypeIsAnErrorAndSpawnsNothing)
{
    const bool headless = g_ErrorOptions.headless;
    g_ErrorOptions.headless = true;  // no dialog
    const int32_t t = ParticleType_Create();
    ParticleType_SetStep(t, 2, t);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    ParticleSystem_Update(s);
    // The step particles are refused, but the parent lives on.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 1);
    ASSERT_NE(Error_GetLastError(), nullptr);
    EXPECT_NE(std::string(Error_GetLastError()->text).find("a particle cannot spawn another of the same type"),
              std::string::npos);
    g_ErrorOptions.headless = headless;
}

TEST_F(ParticleSystems, ADeathChainOfItsOwnTypeEndsThePass)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 1, 1);
    ParticleType_SetDeath(t, 1, t);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    // Each death makes a particle that is aged in the same pass, dies at age 1 and makes the next,
    // so the pass keeps feeding itself.
    ParticleSystem_Update(s);  // would never return without the cap
    // The chain went as deep as the cap allows; the last one waits.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 1);
    EXPECT_EQ(First(s).age, 0);
    ParticleSystem_Update(s);
    // The waiting particle takes up the chain in the next pass, and again one is left when the cap
    // is met.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 1);
}

// Two types that spawn each other a thousand times a step would make
// billions of particles: an update spawns at most kMaxSpawnsPerUpdate, a
// system holds at most kMaxParticlesPerSystem, and what they cut is said
// once (it was a line per refused spawn, millions a frame, and six frames
// took minutes). A stream past the system's room is the same cut.
TEST_F(ParticleSystems, SpawnsAreBoundedEachUpdateAndTheCutIsSaidOnce)
{
    ConsoleCapture console;
    const int32_t a = ParticleType_Create();
    const int32_t b = ParticleType_Create();
    // Lives of 100 outlast the six updates here, so no death hides how many were spawned.
    ParticleType_SetLife(a, 100, 100);
    ParticleType_SetLife(b, 100, 100);
    ParticleType_SetStep(a, 1000, b);
    ParticleType_SetStep(b, 1000, a);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, a, 1);
    int32_t count = 1;
    for (int step = 0; step < 4; ++step) {
        ParticleSystem_Update(s);
        const int32_t now = ParticleSystem_CountParticles(s);
        EXPECT_LE(now - count, static_cast<int32_t>(kMaxSpawnsPerUpdate)) << step;
        // The limit slows the growth but doesn't stop it: each of these updates still adds
        // particles.
        EXPECT_GT(now, count) << step;
        count = now;
    }
    const int32_t e = ParticleEmitter_Create(s);
    ParticleEmitter_SetRegion(s, e, 0, 1, 0, 1, PARTICLE_REGION_RECTANGLE, PARTICLE_DISTR_LINEAR);
    // The number is close to the largest int32_t, so adding it to the particles already held would
    // overflow unless it is cut to the room left first.
    ParticleEmitter_Stream(s, e, a, 2000000000);
    ParticleSystem_Update(s);
    // The second update asks for the stream again, and must not repeat the message.
    ParticleSystem_Update(s);
    const std::string text = console.Text();
    // The whole text is compared, so a second line, or one from another source, would fail the
    // test.
    EXPECT_EQ(text, "part_system_update :: particle system " + std::to_string(s) +
                        " made fewer particles than its types and streams asked for (at most 262144 spawned in "
                        "an update, 4194304 in a system); this is said once\n");
}

TEST_F(ParticleSystems, MissingSystemsAndTypesAreWrittenToTheConsole)
{
    ConsoleCapture console;
    const int32_t s = ParticleSystem_Create(-1, true);
    // No type exists yet either, but the message names the system: it is checked first.
    ParticleSystem_CreateParticles(s + 5, 0, 0, 0, 1);
    ParticleSystem_CreateParticles(s, 0, 0, 3, 1);
    ParticleEmitter_Stream(s + 5, 0, 0, 1);
    // Here too type 0 is missing, and the emitter is what gets reported.
    ParticleEmitter_Stream(s, 4, 0, 1);
    EXPECT_EQ(console.Text(),
              "part_particles_create :: particle system does not exist!\n"
              "part_particles_create :: particle type does not exist!\n"
              "part_emitter_stream :: particle system does not exist!\n"
              "part_emitter_stream :: specified emitter does not exist\n");
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);
}

TEST_F(ParticleSystems, DestroyedTypesAgeButDoNotMoveAndSlotsAreReused)
{
    const int32_t t = ParticleType_Create();
    ParticleType_SetSpeed(t, 1, 1, 0, 0);
    ParticleType_SetLife(t, 3, 3);
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_CreateParticles(s, 0, 0, t, 1);
    ParticleType_Destroy(t);
    ParticleSystem_Update(s);
    // Without its type the particle doesn't move, though it was born with a speed of 1.
    EXPECT_FLOAT_EQ(First(s).x, 0);
    EXPECT_EQ(First(s).age, 1);
    ParticleSystem_Update(s);
    ParticleSystem_Update(s);
    // The life was stored in the particle at birth, so it still ends at age 3 with the type gone.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);

    EXPECT_EQ(ParticleEmitter_Create(s), 0);
    ParticleSystem_Destroy(s);
    // Counting a destroyed system gives 0, not an error.
    EXPECT_EQ(ParticleSystem_CountParticles(s), 0);
    EXPECT_FALSE(ParticleEmitter_Exists(s, 0));
    EXPECT_EQ(ParticleSystem_Create(-1, true), s);
}

TEST_F(ParticleSystems, UpdateAllSkipsSystemsWithoutAutomaticUpdate)
{
    const int32_t t = ParticleType_Create();
    const int32_t a = ParticleSystem_Create(-1, true), b = ParticleSystem_Create(-1, true);
    ParticleSystem_SetAutoUpdate(b, false);
    ParticleSystem_CreateParticles(a, 0, 0, t, 1);
    ParticleSystem_CreateParticles(b, 0, 0, t, 1);
    ParticleSystem_UpdateAll();
    EXPECT_EQ(First(a).age, 1);
    EXPECT_EQ(First(b).age, 0);
}

// ---- layer mode

struct ParticleLayers : LayerWorld {
    void SetUp() override
    {
        LayerWorld::SetUp();
        Particle_ClearAll();
    }
    void TearDown() override
    {
        // The systems are cleared while the room still stands, as they hold elements on its
        // layers.
        Particle_ClearAll();
        LayerWorld::TearDown();
    }
    CLayer* LayerOf(int32_t system)
    {
        CLayer* layer = nullptr;
        // Gives null when the system's element isn't in the room, as after a room's end, when its
        // id is -1.
        return CLayerManager::FindElement(room, ParticleSystem_Get(system)->layerElementId, &layer) ? layer : nullptr;
    }
};

TEST_F(ParticleLayers, SystemsLiveOnLayersAndFollowTheRooms)
{
    const int32_t s = ParticleSystem_Create(-1, true);
    // With -1 for the layer, the system gets a dynamic layer at depth 0.
    CLayer* zero = LayerOf(s);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->depth, 0);
    EXPECT_TRUE(zero->dynamic);

    CLayer* named = CLayerManager::CreateLayer(room, 300, "fx");
    const int32_t temporary = ParticleSystem_Create(named->id, false);
    EXPECT_EQ(LayerOf(temporary), named);
    EXPECT_EQ(ParticleSystem_GetLayer(temporary), named->id);
    // A system made on a given layer takes over that layer's depth.
    EXPECT_FLOAT_EQ(ParticleSystem_Get(temporary)->depth, 300);
    EXPECT_EQ(ParticleSystem_Create(987654, true), -1);  // no such layer

    ParticleSystem_SetDepth(s, 120.7f);
    ASSERT_NE(LayerOf(s), nullptr);
    // Layer depths are whole numbers, so 120.7 is cut to 120, and the system moves to a layer of
    // that depth.
    EXPECT_EQ(LayerOf(s)->depth, 120);
    // The system is on a layer, but a dynamic one, and for that the id isn't given out.
    EXPECT_EQ(ParticleSystem_GetLayer(s), -1);

    ParticleSystem_OnRoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(temporary));  // not persistent
    ASSERT_TRUE(ParticleSystem_Exists(s));
    // The persistent system outlives the room, but its element doesn't, so the id has to be reset.
    EXPECT_EQ(ParticleSystem_Get(s)->layerElementId, -1);
    ParticleSystem_OnRoomStart();
    ASSERT_NE(LayerOf(s), nullptr);
    // The depth is kept by the system itself, so the room start can find or make a matching layer.
    EXPECT_EQ(LayerOf(s)->depth, 120);

    ParticleSystem_SetLayer(s, named->id);
    EXPECT_EQ(LayerOf(s), named);

    ParticleSystem_Clear(s);  // off its layer until the next room start
    EXPECT_EQ(ParticleSystem_Get(s)->layerElementId, -1);
    EXPECT_EQ(ParticleSystem_GetLayer(s), -1);
}

}  // namespace
