// Drawing a world's particles with a sprite frame, one quad each, through
// the vertex batcher (triangle lists of textured vertices), in pieces of at
// most one batch. A particle is drawn when its flags are 0 or share a bit
// with the type mask, and category is 0 or its own.
//
// Main thread only.
#pragma once

#include <cstdint>

class CPhysicsWorld;
struct CTexture;

// The look of physics_particle_draw_ext: one colour for all, scaled and
// turned (degrees; below 0.001 radians not turned).
struct PhysicsParticleLook {
    float xScale = 1.0f;
    float yScale = 1.0f;
    float angle = 0.0f;
    int32_t colour = 0xFFFFFF;
    float alpha = 1.0f;
};

// The sprite frame particles are drawn with: its texture-page rectangle,
// where it sits in the untrimmed image (a size of 0 is taken as 1), the
// texture's texel sizes and the sprite's origin.
struct PhysicsParticleFrame {
    float sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    float targetX = 0, targetY = 0, targetWidth = 1, targetHeight = 1;
    float texelWidth = 1, texelHeight = 1;
    float xOrigin = 0, yOrigin = 0;
    CTexture* texture = nullptr;
};
// The frame of a sprite's sub-image (wrapped into its frames); false when the
// sprite, its page entry or the entry's texture does not exist.
bool Physics_ParticleFrame(int32_t sprite, int32_t subImage, PhysicsParticleFrame* out);
void Physics_DrawParticlesWith(CPhysicsWorld* world, uint32_t typeMask, int32_t category,
                               const PhysicsParticleFrame& frame, const PhysicsParticleLook* look);

// look null: each particle in its own colour, unscaled.
void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                           int32_t subImage, const PhysicsParticleLook* look);
