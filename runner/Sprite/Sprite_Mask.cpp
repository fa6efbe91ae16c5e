// Collision masks of sprites and the per-pixel tests over them.
//
// A byte mask is width x height bytes of a frame, row by row, 1 = solid.
// Archive sprites keep their packed masks (1 bit per pixel) until the first
// test unpacks them; sprites with images of their own build masks from the
// images' alpha. The tests themselves are the collision module's
// (Sprite_Collision*), which read the masks through SpriteCollisionInfo.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"

namespace {

// The alpha test of precise masks: the pixel's alpha byte above the
// tolerance (0 to 255 as the script passed it).
bool PassesAlpha(uint32_t pixel, int32_t tolerance) { return static_cast<int32_t>(pixel >> 24) > tolerance; }

// The masks' blocks, within the budget the caller checked; memory that runs
// out is a runtime error (the sprite then has no masks) rather than a mask
// that silently never collides.
uint8_t** NewMasks(int32_t count, size_t bytes, const char* name)
{
    // Too many bytes ends here without a message, because Sprite_MaskBytesAllowed has already
    // reported that case to the console; the error further down is for memory that runs out.
    if (count <= 0 || bytes > kMaxSpriteMaskBytes / static_cast<uint64_t>(count)) return nullptr;
    auto** masks = static_cast<uint8_t**>(MEM_ALLOC(sizeof(uint8_t*) * static_cast<size_t>(count)));
    for (int32_t i = 0; masks && i < count; ++i) {
        masks[i] = static_cast<uint8_t*>(MEM_ALLOC(bytes));
        if (!masks[i]) {
            // Masks are all or nothing: when block i fails, the i blocks before it are released
            // along with the pointer array, so a caller gets either a full set or null.
            for (int32_t j = 0; j < i; ++j) MEM_FREE(masks[j]);
            MEM_FREE(masks);
            masks = nullptr;
        }
    }
    if (!masks) {
        char message[192];
        snprintf(message, sizeof message, "Sprite %s: no memory for its %d collision masks of %zu bytes; it has none",
                 name ? name : "", count, bytes);
        Error_ReportRuntime(message, false);
    }
    return masks;
}

}  // namespace

bool Sprite_MaskBytesAllowed(int64_t count, int32_t width, int32_t height, const char* name)
{
    // Empty sizes need no memory and count as allowed, which also keeps the division below from
    // dividing by zero.
    if (count <= 0 || width <= 0 || height <= 0) return true;
    const uint64_t each = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // Dividing the budget instead of multiplying the sizes avoids overflow, and with whole numbers
    // the result is the same: each <= budget / count holds exactly when each * count <= budget.
    if (each <= kMaxSpriteMaskBytes / static_cast<uint64_t>(count)) return true;
    Console_Release()->Output("Sprite %s: its collision masks would take more than %d MiB; it has none\n",
                              name ? name : "", static_cast<int>(kMaxSpriteMaskBytes >> 20));
    return false;
}

// The blocks go first, while m_maskCount and the pointer array are still valid. The archive's
// packed masks are not touched, and clearing m_masksBuilt lets UnpackMasks expand them again.
void CSprite::FreeMasks()
{
    for (int32_t i = 0; i < m_maskCount; ++i) MEM_FREE(m_masks[i]);
    MEM_FREE(m_masks);
    m_masks = nullptr;
    m_maskCount = 0;
    m_masksBuilt = false;
}

// Does not unpack anything, so an archive sprite gives null here until UnpackMasks has run. The
// range check also covers a sprite without masks, whose count is 0.
const uint8_t* CSprite::Mask(int32_t index) const
{
    return index >= 0 && index < m_maskCount ? m_masks[index] : nullptr;
}

void CSprite::UnpackMasks()
{
    // CollisionInfo calls this before each test, so finished masks must leave at once. Sprites
    // without packed masks leave here too and keep whatever BuildAlphaMasks or CollisionMask made.
    if (m_masksBuilt || !m_archiveMasks || m_archiveMaskCount <= 0 || m_width <= 0 || m_height <= 0) return;
    m_masksPerFrame = m_archiveMaskCount == m_frameCount;
    // A count that differs from the frame count: the first mask serves every frame.
    const int32_t count = m_masksPerFrame ? m_archiveMaskCount : 1;
    // Each packed row starts on a whole byte: a width of 10 takes (10 + 7) / 8 = 2 bytes, leaving
    // 6 unused bits at the row's end. The masks follow one another without gaps, so mask m starts
    // at m * packed.
    const size_t rowBytes = (static_cast<size_t>(m_width) + 7) / 8;
    const size_t packed = rowBytes * static_cast<size_t>(m_height);
    const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    if (!Sprite_MaskBytesAllowed(count, m_width, m_height, m_name)) return;
    uint8_t** masks = NewMasks(count, bytes, m_name);
    if (!masks) return;
    for (int32_t m = 0; m < count; ++m) {
        const uint8_t* source = m_archiveMasks + packed * static_cast<size_t>(m);
        uint8_t* mask = masks[m];
        for (int32_t y = 0; y < m_height; ++y) {
            const uint8_t* row = source + rowBytes * static_cast<size_t>(y);
            // The leftmost pixel is the top bit. For x = 10 this reads row[1] and shifts by 7 - 2
            // = 5, and the & 1 reduces the result to 0 or 1.
            for (int32_t x = 0; x < m_width; ++x)
                mask[static_cast<size_t>(y) * m_width + x] = (row[x / 8] >> (7 - x % 8)) & 1;
        }
    }
    // The members are set only once every mask is filled, so a refused or failed allocation above
    // leaves the sprite with no masks rather than half of them.
    m_masks = masks;
    m_maskCount = count;
    m_masksBuilt = true;
}

void CSprite::BuildAlphaMasks()
{
    // Old masks go before the conditions are checked, so a sprite that no longer qualifies, for
    // example one that stopped being precise, ends up without masks instead of keeping outdated
    // ones.
    FreeMasks();
    if (!m_precise || !m_transparent || m_frameCount <= 0 || m_kind != SPRITE_KIND_BITMAP || HasArchiveEntries() ||
        m_imageCount == 0 || m_width <= 0 || m_height <= 0)
        return;
    const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    if (!Sprite_MaskBytesAllowed(m_imageCount, m_width, m_height, m_name)) return;
    uint8_t** masks = NewMasks(m_imageCount, bytes, m_name);
    if (!masks) return;
    for (int32_t i = 0; i < m_imageCount; ++i) {
        const CBitmap32* image = m_images[i];
        // An image may differ in size from the sprite. Only the overlap is read, so neither the
        // image nor the mask is indexed outside its bounds.
        const int32_t w = std::min(image->GetWidth(), m_width);
        const int32_t h = std::min(image->GetHeight(), m_height);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                masks[i][static_cast<size_t>(y) * m_width + x] = (image->Pixel(x, y) >> 24) != 0 ? 1 : 0;
    }
    m_masks = masks;
    m_maskCount = m_imageCount;
    m_masksPerFrame = true;
    m_masksBuilt = true;
}

// Fills one mask from the image's alpha (precise) or from m_box (the other kinds), then merges in
// the previous mask if one is given. Only the precise kind reads the image and the tolerance, and
// a null image then gives an empty mask.
void CSprite::BuildMask(const uint8_t* previous, uint8_t* mask, const CBitmap32* image, int32_t kind,
                        int32_t tolerance) const
{
    const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    // The loops below write only solid pixels or the image's overlap, so everything else has to be
    // 0 beforehand.
    memset(mask, 0, bytes);
    if (kind == SPRITE_MASK_PRECISE) {
        const int32_t w = image ? std::min(image->GetWidth(), m_width) : 0;
        const int32_t h = image ? std::min(image->GetHeight(), m_height) : 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                mask[static_cast<size_t>(y) * m_width + x] = PassesAlpha(image->Pixel(x, y), tolerance) ? 1 : 0;
    } else {
        // The box edges are inclusive, hence the - 1 and the <= in the loops. Clipping limits only
        // which pixels are visited; the centre and radii below still come from the unclipped box,
        // so the shape is cut off and not squeezed.
        const int32_t left = std::max(m_box.left, 0);
        const int32_t top = std::max(m_box.top, 0);
        const int32_t right = std::min(m_box.right, m_width - 1);
        const int32_t bottom = std::min(m_box.bottom, m_height - 1);
        const int32_t cx = (m_box.left + m_box.right) / 2;
        const int32_t cy = (m_box.top + m_box.bottom) / 2;
        // The half pixel makes the shape reach the edge pixels. For a box from 0 to 8, cx is 4 and
        // rx is 4.5, so x = 0 gives u = -0.89, inside the limit of 1; with a radius of 4 it would
        // be exactly -1 and fail the strict comparison.
        const float rx = static_cast<float>(cx - m_box.left) + 0.5f;
        const float ry = static_cast<float>(cy - m_box.top) + 0.5f;
        for (int32_t y = top; y <= bottom; ++y) {
            for (int32_t x = left; x <= right; ++x) {
                bool solid = true;
                if (kind == SPRITE_MASK_ELLIPSE || kind == SPRITE_MASK_DIAMOND) {
                    const float u = static_cast<float>(x - cx) / rx;
                    const float v = static_cast<float>(y - cy) / ry;
                    // In a 0 to 8 square box, pixel (1, 1) has u = v = -0.67: the ellipse sums the
                    // squares to 0.89 and takes it, the diamond sums the absolute values to 1.33
                    // and leaves it out.
                    solid = rx > 0.0f && ry > 0.0f &&
                            (kind == SPRITE_MASK_ELLIPSE ? u * u + v * v < 1.0f : std::abs(u) + std::abs(v) < 1.0f);
                }
                if (solid) mask[static_cast<size_t>(y) * m_width + x] = 1;
            }
        }
    }
    if (previous)
        for (size_t i = 0; i < bytes; ++i) mask[i] |= previous[i];
}

// Works in a fixed order: free the old masks, allocate the new ones, settle m_box, then build.
// Allocating before the box changes means a refusal leaves box and mode as they were, and
// BuildMask needs the final box for the shapes that are drawn from it.
void CSprite::CollisionMask(bool separate, int32_t boxMode, const CollisionBox& rect, int32_t kind,
                            int32_t tolerance)
{
    if (m_kind != SPRITE_KIND_BITMAP) return;
    // This also resets m_masksBuilt, so an archive sprite, which returns just below, has its
    // packed masks expanded again by the next CollisionInfo.
    FreeMasks();
    // Archive frames have no images to build from: their packed masks stay.
    if (HasArchiveEntries() || m_imageCount == 0 || m_width <= 0 || m_height <= 0) return;
    const size_t bytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_height);
    if (!Sprite_MaskBytesAllowed(m_imageCount, m_width, m_height, m_name)) return;
    uint8_t** masks = NewMasks(m_imageCount, bytes, m_name);
    if (!masks) return;
    if (boxMode == SPRITE_BOX_FULL) {
        m_box = {0, 0, m_width - 1, m_height - 1};
    } else if (boxMode == SPRITE_BOX_MANUAL) {
        // Each edge is clamped separately to the last valid pixel: with a width of 32, a right
        // edge of 40 becomes 31.
        m_box = {std::clamp(rect.left, 0, m_width - 1), std::clamp(rect.top, 0, m_height - 1),
                 std::clamp(rect.right, 0, m_width - 1), std::clamp(rect.bottom, 0, m_height - 1)};
    } else {
        // Starts inside out so that the first passing pixel sets all four edges. The box then
        // grows over the frames of the whole sprite, since they share one m_box.
        CollisionBox box{m_width, m_height, -1, -1};
        for (int32_t i = 0; i < m_imageCount; ++i) {
            const CBitmap32* image = m_images[i];
            const int32_t w = std::min(image->GetWidth(), m_width);
            const int32_t h = std::min(image->GetHeight(), m_height);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < w; ++x) {
                    if (!PassesAlpha(image->Pixel(x, y), tolerance)) continue;
                    box.left = std::min(box.left, x);
                    box.top = std::min(box.top, y);
                    box.right = std::max(box.right, x);
                    box.bottom = std::max(box.bottom, y);
                }
            }
        }
        // A right edge still at -1 means no pixel passed the tolerance; the inside-out start
        // values must not be stored, so a default box takes their place.
        m_box = box.right < 0 ? CollisionBox{} : box;
    }
    // An unknown mode has gone through the pixel scan above like the automatic one, but is not
    // stored; m_boxMode keeps its earlier value.
    if (boxMode >= SPRITE_BOX_AUTOMATIC && boxMode <= SPRITE_BOX_MANUAL) m_boxMode = boxMode;
    // Without separate masks, each later frame has frame 0's mask merged into its own, so masks[0]
    // must be finished first. Frame 0 itself gets no previous mask.
    for (int32_t i = 0; i < m_imageCount; ++i)
        BuildMask(separate || i == 0 ? nullptr : masks[0], masks[i], m_images[i], kind, tolerance);
    m_masks = masks;
    m_maskCount = m_imageCount;
    m_masksPerFrame = true;
    m_masksBuilt = true;
}

void CSprite::CollisionInfo(SpriteCollisionInfo* out)
{
    // Has to come before the copies below, since it may set m_maskCount and m_masks.
    UnpackMasks();
    out->kind = m_kind;
    out->frameCount = m_frameCount;
    out->width = m_width;
    out->height = m_height;
    out->originX = m_xOrigin;
    out->originY = m_yOrigin;
    out->bbox = m_box;
    out->precise = m_precise;
    out->maskCount = m_maskCount;
    // The masks are lent, not copied: the pointer is good only until FreeMasks runs, so the info
    // should be filled anew for each test, as the methods below do.
    out->masks = m_masks;
}

namespace {

// Packs the arguments in SpritePlacement's field order; the frame becomes a float there.
SpritePlacement Place(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle)
{
    return {static_cast<float>(frame), x, y, xscale, yscale, angle};
}

}  // namespace

bool CSprite::CollisionSprite(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                              float yscale, float angle, CSprite* other, int32_t otherFrame,
                              const CollisionBox& otherBox, int32_t ox, int32_t oy, float oxscale, float oyscale,
                              float oangle)
{
    // No other sprite counts as no collision. Passing the same sprite twice works, because the
    // second CollisionInfo finds the masks already built and leaves the first one's pointer valid.
    if (!other) return false;
    SpriteCollisionInfo a, b;
    CollisionInfo(&a);
    other->CollisionInfo(&b);
    return Sprite_CollisionSprite(a, Place(frame, x, y, xscale, yscale, angle), box, b,
                                  Place(otherFrame, ox, oy, oxscale, oyscale, oangle), otherBox);
}

// Unlike the other tests this one takes no instance box; only the placement and the point are
// passed on.
bool CSprite::CollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
                             int32_t px, int32_t py)
{
    SpriteCollisionInfo s;
    CollisionInfo(&s);
    return Sprite_CollisionPoint(s, Place(frame, x, y, xscale, yscale, angle), px, py);
}

// Here box belongs to the sprite's instance and rect is the area tested against it; the ellipse
// test below takes them in the same order.
bool CSprite::CollisionRectangle(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                                 float yscale, float angle, const CollisionBox& rect)
{
    SpriteCollisionInfo s;
    CollisionInfo(&s);
    return Sprite_CollisionRectangle(s, Place(frame, x, y, xscale, yscale, angle), box, rect);
}

bool CSprite::CollisionEllipse(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                               float yscale, float angle, const CollisionBox& rect)
{
    SpriteCollisionInfo s;
    CollisionInfo(&s);
    return Sprite_CollisionEllipse(s, Place(frame, x, y, xscale, yscale, angle), box, rect);
}

bool CSprite::CollisionLine(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                            float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    SpriteCollisionInfo s;
    CollisionInfo(&s);
    return Sprite_CollisionLine(s, Place(frame, x, y, xscale, yscale, angle), box, x1, y1, x2, y2);
}
