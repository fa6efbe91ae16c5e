// Drawing particle systems: sprite frames, the shape images of the archive
// or the built-in shape textures as quads written straight into the batch,
// additive blending where the type asks for it, and the depth order of the
// legacy draw pass.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Particle/Particle_Internal.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"

namespace {

// The index is the shape number that types carry, so the order must hold: the effects pass bare
// numbers such as 10 for pt_shape_explosion and 6 for pt_shape_ring, and Particle_FindShapeImages
// searches by the same index.
constexpr const char* kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",      "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",     "pt_shape_sphere", "pt_shape_flare", "pt_shape_pyrel",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow",
};

// Every -1 is written out because a shorter list would fill the rest with 0, which is not the mark
// for a texture that was not made.
int32_t g_shapeTextures[kParticleShapeCount] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
TPAG_ENTRY* g_shapeImages[kParticleShapeCount] = {};

// The legacy draw's depth order: (depth, system) of the automatically drawn
// systems, ascending, made again after any change.
std::vector<std::pair<float, int32_t>> g_depths;
// Starts true so that the first use of Depths builds the list.
bool g_depthsStale = true;

// The pairs sort by depth first and system index second, which the binary searches below rely on.
// The reference is to the shared list, which the next rebuild overwrites.
const std::vector<std::pair<float, int32_t>>& Depths()
{
    if (!g_depthsStale) return g_depths;
    g_depths.clear();
    for (int32_t i = 0; i < ParticleSystem_TableLength(); ++i) {
        const CParticleSystem* s = ParticleSystem_Get(i);
        if (s && s->autoDraw) g_depths.emplace_back(s->depth, i);
    }
    std::sort(g_depths.begin(), g_depths.end());
    g_depthsStale = false;
    return g_depths;
}

// One shape quad of 64 x 64 pixels at scale 1, centred on the position
// truncated toward zero.
void ShapeQuad(int32_t shape, float x, float y, float sx, float sy, float angle, uint32_t colour, float alpha)
{
    CTexture* texture = GR_Texture_GetTexture(g_shapeTextures[shape]);
    // Six vertices, as a triangle list shares none between its two triangles. When no room is
    // given, the quad is dropped.
    auto* v = static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, texture, kVertexFormatPCT, 6));
    if (!v) return;
    const float cx = std::trunc(x), cy = std::trunc(y);
    const float left = -32 * sx, right = 32 * sx, top = -32 * sy, bottom = 32 * sy;
    float px[4], py[4];  // top-left, top-right, bottom-right, bottom-left
    const float dx[4] = {left, right, right, left}, dy[4] = {top, top, bottom, bottom};
    if (std::fabs(angle) < 0.0001f) {
        for (int i = 0; i < 4; ++i) px[i] = cx + dx[i], py[i] = cy + dy[i];
    } else {
        const float a = Particle_Radians(angle), c = std::cos(a), s = std::sin(a);
        // Turns each corner offset about the centre with y growing downward: at 90 degrees the
        // offset (32, 0) becomes (0, -32), so positive angles turn anticlockwise.
        for (int i = 0; i < 4; ++i) px[i] = cx + c * dx[i] + s * dy[i], py[i] = cy - s * dx[i] + c * dy[i];
    }
    const float u[4] = {0, 1, 1, 0}, w[4] = {0, 0, 1, 1};
    constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const uint32_t word = GR_PackColourAlpha(colour, alpha);
    const float z = GR_GetDepth();
    for (int i = 0; i < 6; ++i) {
        const int k = kOrder[i];
        v[i] = VertexPCT{u[k], w[k], word, px[k], py[k], z};
    }
}

// Draws one particle; false ends the drawing of its system.
bool DrawParticle(const CParticleSystem& system, const CParticle& p, bool* additive)
{
    // A life of 0 must not get past here, because the stretched animation below divides by it.
    if (p.life <= 0) return false;
    const CParticleType* t = ParticleType_Get(p.type);
    // A particle whose type was destroyed is skipped alone; the rest of the system is still drawn.
    if (!t) return true;
    CSprite* sprite = Sprite_Get(t->sprite);
    int32_t frame = 0;
    if (sprite) {
        const int32_t frames = sprite->GetFrameCount();
        if (frames <= 0) return false;
        frame = p.image;
        if (t->animate) {
            // Stretched, the frames spread over the whole life: with 8 frames, life 40 and age 20,
            // the frame moves on by 20 * 8 / 40 = 4. The product is taken in 64 bits so that a
            // large age cannot overflow it. Otherwise the frame moves on by one per step of age
            // and is not wrapped here.
            frame += t->stretch ? static_cast<int32_t>(static_cast<int64_t>(p.age) * frames / p.life) : p.age;
        }
    } else if (t->shape < 0 || t->shape >= kParticleShapeCount) {
        return false;
    }
    float angle = p.orientation;
    if (t->orientationRelative) angle += p.direction;
    // The wave runs from -1 to 1 over 16 steps. With a wiggle of 10, seed 0 and age 8, the phase
    // is 8 / 4 = 2, the crest, which adds 10 degrees. The seed factor is 2 here and 1 for the
    // size, so the two wobbles of one particle are usually out of step.
    angle += t->orientationWiggle * Particle_Wobble(p.age, 2, p.seed, 16);
    const float w = p.size + t->sizeWiggle * Particle_Wobble(p.age, 1, p.seed, 16);
    const float sx = t->xscale * w, sy = t->yscale * w;
    // The caller keeps the current mode in the flag, so the blend state is set only where
    // neighbouring particles differ.
    if (t->additive != *additive) {
        GPUState_SetBlendMode(t->additive ? 1 : 0);
        *additive = t->additive;
    }
    const float x = p.x + system.x, y = p.y + system.y;
    const uint32_t colour = static_cast<uint32_t>(p.colour);
    // A sprite wins over the shape, and an embedded image wins over the built-in texture. The
    // sprite and ShapeQuad take the angle in degrees, while the page image takes radians.
    if (sprite) sprite->DrawExt(frame, x, y, sx, sy, angle, colour, p.alpha);
    else if (TPAG_ENTRY* image = g_shapeImages[t->shape])
        GR_TPage_DrawExt(image, 32, 32, x, y, sx, sy, Particle_Radians(angle), colour, p.alpha);
    else ShapeQuad(t->shape, x, y, sx, sy, angle, colour, p.alpha);
    return true;
}

}  // namespace

void Particle_DepthsChanged() { g_depthsStale = true; }

void ParticleSystem_Draw(int32_t index, int32_t first, int32_t end, int32_t step)
{
    const CParticleSystem* s = ParticleSystem_Get(index);
    // A step of 0 would draw the same particle forever.
    if (!s || step == 0) return;
    const int32_t count = static_cast<int32_t>(s->particles.size());
    bool additive = false;
    // The range test also ends a walk whose step jumps over end, and keeps a bad first from
    // reading outside the list.
    for (int32_t i = first; i != end && i >= 0 && i < count; i += step)
        if (!DrawParticle(*s, s->particles[static_cast<size_t>(i)], &additive)) break;
    // Runs after an early break too, so additive blending does not leak into whatever is drawn
    // next.
    GPUState_SetBlendMode(0);
}

void ParticleSystem_DrawIt(int32_t index)
{
    const CParticleSystem* s = ParticleSystem_Get(index);
    if (!s) return;
    const int32_t count = static_cast<int32_t>(s->particles.size());
    if (s->oldToNew) ParticleSystem_Draw(index, 0, count, 1);
    else ParticleSystem_Draw(index, count - 1, -1, -1);
}

void ParticleSystem_DrawLayerElement(int32_t index)
{
    const CParticleSystem* s = ParticleSystem_Get(index);
    if (s && s->autoDraw) ParticleSystem_DrawIt(index);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    const auto& depths = Depths();
    // Those strictly within 0.01, drawn in index order.
    auto from = std::upper_bound(depths.begin(), depths.end(), std::make_pair(depth - 0.01f, INT32_MAX));
    static std::vector<int32_t> systems;  // kept between frames: no allocation once grown
    systems.clear();
    for (auto it = from; it != depths.end() && std::fabs(it->first - depth) < 0.01f; ++it) systems.push_back(it->second);
    // The list is ordered by depth, so systems at slightly different depths need this second sort
    // to come out in index order.
    std::sort(systems.begin(), systems.end());
    for (int32_t i : systems) ParticleSystem_DrawIt(i);
}

float ParticleSystem_GetMaxDepth()
{
    const auto& depths = Depths();
    return depths.empty() ? kParticleNoDepth : depths.back().first;
}

float ParticleSystem_GetNextDepth(float depth)
{
    const auto& depths = Depths();
    // INT32_MIN places the search before every system at this very depth, so the entry before it
    // is strictly smaller. With depths 0, 50 and 100, asking for 100 gives 50 and asking for 0
    // gives kParticleNoDepth.
    auto it = std::lower_bound(depths.begin(), depths.end(), std::make_pair(depth, INT32_MIN));
    return it == depths.begin() ? kParticleNoDepth : std::prev(it)->first;
}

// ---- shape textures and images

void Particle_CreateTextures()
{
    for (int32_t s = 0; s < kParticleShapeCount; ++s) {
        // Textures that still exist are kept, so a repeated call makes only those that are gone.
        if (GR_Texture_Entry(g_shapeTextures[s])) continue;
        CTexture* t = GR_CreateBuiltinTexture(s + 1);
        g_shapeTextures[s] = t ? GR_Texture_AddTexture(t, t->width, t->height) : -1;
    }
}

void Particle_FreeTextures()
{
    for (int32_t& id : g_shapeTextures) {
        if (GR_Texture_Entry(id)) GR_Texture_Free(id);
        id = -1;
    }
    // The images are only pointed to from here, so they are forgotten and not freed.
    for (TPAG_ENTRY*& image : g_shapeImages) image = nullptr;
}

int32_t Particle_ShapeTexture(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapeTextures[shape] : -1;
}

void Particle_FindShapeImages()
{
    for (int32_t s = 0; s < kParticleShapeCount; ++s) g_shapeImages[s] = GR_Texture_FindEmbeddedImage(kShapeNames[s], true);
}

TPAG_ENTRY* Particle_ShapeImage(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapeImages[shape] : nullptr;
}
