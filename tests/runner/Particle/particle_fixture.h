// The particle tables emptied around each test, the generator seeded, and
// helpers that replay the generator's draws the way a birth makes them.
#pragma once

#include <gtest/gtest.h>

#include "Asset/Asset_Header.h"
#include "Particle/Particle_Main.h"
#include "Support/Support_Random.h"

struct ParticleTest : ::testing::Test {
    void SetUp() override
    {
        Header_SetLayerMode(false);
        Particle_ClearAll();
        Random_SetSeed(12345);
    }
    void TearDown() override { Particle_ClearAll(); }

    // A real of the generator in [0, 1), as a range choice draws it.
    static double NextReal() { return Random_Real(1); }
};
