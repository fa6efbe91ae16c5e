// Drawing a world's particles with a sprite frame, one quad each, through
// the vertex batcher (triangle lists of textured vertices), in pieces of at
// most one batch. A particle is drawn when its flags are 0 or share a bit
// with the type mask, and category is 0 or its own.
//
// Main thread only.
#pragma once

#include <cstdint>

class CPhysicsWorld;

// The look of physics_particle_draw_ext: one colour for all, scaled and
// turned (degrees; below 0.001 radians not turned).
struct PhysicsParticleLook {
    float xScale = 1.0f;
    float yScale = 1.0f;
    float angle = 0.0f;
    int32_t colour = 0xFFFFFF;
    float alpha = 1.0f;
};

// look null: each particle in its own colour, unscaled.
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                           int32_t subImage, const PhysicsParticleLook* look);
