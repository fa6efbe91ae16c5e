/*
 * Turns a world's live particles into textured quads for the vertex batcher. A sprite sub-image is
 * first resolved into a plain frame record, so a caller that already has one can draw without the
 * lookup. Drawing then goes over the store twice with one selection test: a count that sizes the
 * reservations and a fill that writes six vertices per particle. Positions change from metres to
 * pixels on the way, while scale, turn and a common colour come from the optional look.
 */
#include <cmath>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Physics/Physics_ParticleDraw.h"
#include "Physics/Physics_Particle.h"
#include "Physics/Physics_World.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

namespace {

// The count and the fill both use this test, so they agree on the number of particles. A destroyed
// one keeps its index until the next step compacts the store and has to be passed over here.
bool Selected(const CPhysicsParticles& p, int32_t i, uint32_t typeMask, int32_t category)
{
    if (p.Destroyed(i)) return false;
    const uint32_t flags = p.Flags(i);
    return (flags == 0 || (flags & typeMask) != 0) && (category == 0 || p.Category(i) == category);
}

void Corner(VertexPCT* v, float x, float y, float u, float t, uint32_t colour)
{
    v->x = x;
    v->y = y;
    v->z = GR_GetDepth();
    v->u = u;
    v->v = t;
    v->colour = colour;
}

}  // namespace

bool Physics_ParticleFrame(int32_t sprite, int32_t subImage, PhysicsParticleFrame* out)
{
    CSprite* s = Sprite_Get(sprite);
    if (!s || s->GetFrameCount() <= 0) return false;
    // The remainder keeps the sign of subImage, so a negative one is lifted back into range: with
    // 4 frames, -1 stays -1 and then becomes 3, while 5 gives 1.
    int32_t frame = subImage % s->GetFrameCount();
    if (frame < 0) frame += s->GetFrameCount();
    const TextureRef ref = s->GetTexture(frame);
    if (!ref.entry) return false;
    const CTextureEntry* texture = GR_Texture_Entry(ref.entry->texturePage);
    if (!texture || !texture->texture) return false;
    const TPAG_ENTRY& e = *ref.entry;
    out->sourceX = e.sourceX;
    out->sourceY = e.sourceY;
    out->sourceWidth = e.sourceWidth;
    out->sourceHeight = e.sourceHeight;
    out->targetX = e.targetX;
    out->targetY = e.targetY;
    // An entry of no size is drawn one pixel wide.
    out->targetWidth = e.targetWidth ? e.targetWidth : 1.0f;
    out->targetHeight = e.targetHeight ? e.targetHeight : 1.0f;
    out->texelWidth = texture->texelWidth;
    out->texelHeight = texture->texelHeight;
    out->xOrigin = static_cast<float>(s->GetXOrigin());
    out->yOrigin = static_cast<float>(s->GetYOrigin());
    out->texture = texture->texture;
    return true;
}

void Physics_DrawParticles(CPhysicsWorld* world, uint32_t typeMask, int32_t category, int32_t sprite,
                           int32_t subImage, const PhysicsParticleLook* look)
{
    PhysicsParticleFrame frame;
    if (world && Physics_ParticleFrame(sprite, subImage, &frame))
        Physics_DrawParticlesWith(world, typeMask, category, frame, look);
}

void Physics_DrawParticlesWith(CPhysicsWorld* world, uint32_t typeMask, int32_t category,
                               const PhysicsParticleFrame& f, const PhysicsParticleLook* look)
{
    if (!world || !f.texture) return;
    CPhysicsParticles& particles = world->Particles();
    int32_t drawn = 0;
    // The fill loop stops by this count and does not test its index against Count(), so the
    // particles and their flags must not change between the two passes.
    for (int32_t i = 0; i < particles.Count(); ++i) drawn += Selected(particles, i, typeMask, category) ? 1 : 0;
    if (drawn == 0) return;

    const float tu0 = f.sourceX * f.texelWidth;
    const float tv0 = f.sourceY * f.texelHeight;
    const float tu1 = (f.sourceX + f.sourceWidth) * f.texelWidth;
    const float tv1 = (f.sourceY + f.sourceHeight) * f.texelHeight;
    const float k = 1.0f / world->Scale();
    float dx0 = f.targetX - f.xOrigin;
    float dy0 = f.targetY - f.yOrigin;
    float dx1 = dx0 + f.targetWidth;
    float dy1 = dy0 + f.targetHeight;
    float cosA = 1.0f;
    float sinA = 0.0f;
    bool rotated = false;
    uint32_t colour = 0;
    if (look) {
        // Scaling the offsets from the origin keeps the origin on the particle's position. With
        // targetX 2, origin 10, width 16 and xScale 2, the quad runs from -16 to 16 pixels around
        // it.
        dx0 = (f.targetX - f.xOrigin) * look->xScale;
        dx1 = dx0 + f.targetWidth * look->xScale;
        dy0 = (f.targetY - f.yOrigin) * look->yScale;
        dy1 = dy0 + f.targetHeight * look->yScale;
        const float a = look->angle * kPhysicsPi / 180.0f;
        rotated = !(std::fabs(a) < 0.001f);
        cosA = std::cos(a);
        sinA = std::sin(a);
        float alpha = look->alpha * 255.0f;
        // Clamped before the cast, since converting a float outside the unsigned range is
        // undefined. NaN fails the first comparison and becomes 0; an alpha of 0.5 ends as 127.
        alpha = alpha > 0.0f ? (alpha < 255.0f ? alpha : 255.0f) : 0.0f;
        colour = (static_cast<uint32_t>(look->colour) & 0xFFFFFFu) | (static_cast<uint32_t>(alpha) << 24);
    }
    // A positive angle turns towards smaller y: at 90 degrees the offset (1, 0) becomes (0, -1).
    auto place = [&](float px, float py, float dx, float dy, float* x, float* y) {
        if (!rotated) {
            *x = px + dx;
            *y = py + dy;
        } else {
            *x = px + dx * cosA + dy * sinA;
            *y = py - dx * sinA + dy * cosA;
        }
    };

    // The batcher holds at most a batch of vertices per reservation.
    const int32_t perPiece = VertexBuilder_GetMaxBatch() / 6;
    // Carried over from piece to piece, so each reservation goes on after the last particle
    // written.
    int32_t i = 0;
    while (drawn > 0) {
        const int32_t piece = drawn < perPiece ? drawn : perPiece;
        auto* v = static_cast<VertexPCT*>(
            VertexBuilder_Alloc(PR_TRIANGLELIST, f.texture, kVertexFormatPCT, piece * 6));
        if (!v) return;
        for (int32_t filled = 0; filled < piece; ++i) {
            if (!Selected(particles, i, typeMask, category)) continue;
            const float px = particles.Position(i).x * k;
            const float py = particles.Position(i).y * k;
            const uint32_t c = look ? colour : particles.Colour(i);
            float x0, y0, x1, y1, x2, y2, x3, y3;
            place(px, py, dx0, dy0, &x0, &y0);
            place(px, py, dx1, dy0, &x1, &y1);
            place(px, py, dx1, dy1, &x2, &y2);
            place(px, py, dx0, dy1, &x3, &y3);
            Corner(v++, x0, y0, tu0, tv0, c);
            Corner(v++, x1, y1, tu1, tv0, c);
            Corner(v++, x2, y2, tu1, tv1, c);
            Corner(v++, x2, y2, tu1, tv1, c);
            Corner(v++, x3, y3, tu0, tv1, c);
            Corner(v++, x0, y0, tu0, tv0, c);
            ++filled;
        }
        drawn -= piece;
    }
}
