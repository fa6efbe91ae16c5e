/*
 * Builds sprites from archive entries, bitmaps or other sprites and keeps their derived data in
 * step. A bitmap sprite draws either from page entries that belong to the archive or from images
 * of its own, for which textures and owned entries are made. Archive entries are measured by
 * Sprite_EntryLayout before LoadFromChunk reads them. Changes to the images end in Refresh or in
 * some of its steps, where textures come before entries because the entries store texture ids.
 * MakeBitmapsFromPages followed by AdoptOwnImages turns archive frames into images that can be
 * edited. Clear is the common starting point of the loaders and also does the work of the
 * destructor.
 */
#include "Sprite/Sprite_Main.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Error.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_PagePixels.h"
#include "Graphics/Graphics_TextureHandle.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Vector.h"

namespace {

// Entry fields.
constexpr uint32_t kWidth = 0x04;
constexpr uint32_t kHeight = 0x08;
// The archive stores left, right, bottom, top, while box initialisers in this code are written
// left, top, right, bottom. Copy the fields by name.
constexpr uint32_t kBoxLeft = 0x0C;
constexpr uint32_t kBoxRight = 0x10;
constexpr uint32_t kBoxBottom = 0x14;
constexpr uint32_t kBoxTop = 0x18;
constexpr uint32_t kTransparent = 0x1C;
constexpr uint32_t kSmooth = 0x20;
constexpr uint32_t kPreload = 0x24;
constexpr uint32_t kBoxMode = 0x28;
constexpr uint32_t kPrecise = 0x2C;
constexpr uint32_t kXOrigin = 0x30;
constexpr uint32_t kYOrigin = 0x34;
// A count of -1 marks an extended entry, whose kind follows the fixed fields.
constexpr uint32_t kFrameCount = 0x38;

// The distance rounded up, its root in single precision; the corner and
// origin come from the archive, so the difference is taken in 64 bits and a
// distance past the 32-bit range stands at its largest value.
int32_t CeilDistance(int64_t dx, int64_t dy)
{
    // Squares are taken in float, where even a difference of 2^32 gives 2^64 without overflow. For
    // 10 and 10 the root is 14.14, which becomes 15, so the circle does not fall short of the
    // corner.
    const float d = std::sqrt(static_cast<float>(dx) * static_cast<float>(dx) +
                              static_cast<float>(dy) * static_cast<float>(dy));
    const float up = std::ceil(d);
    // 2147483648 is exact as a float while INT32_MAX is not, and casting a float beyond the int32
    // range is undefined, hence the test before the cast.
    return up < 2147483648.0f ? static_cast<int32_t>(up) : INT32_MAX;
}

// A cleared (transparent black) image.
CBitmap32* ClearedImage(int32_t width, int32_t height)
{
    auto* image = Mem_New<CBitmap32>(width, height, 0u);
    if (!image) return nullptr;
    uint32_t size = 0;
    if (uint32_t* pixels = image->GetData(&size)) memset(pixels, 0, size);
    return image;
}

}  // namespace

// The result can be null or invalid, and the callers here test for both before they use it.
CBitmap32* Sprite_FrameImage(IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha)
{
    // An image kept with its alpha is taken as it is; the background
    // removal and edge smoothing belong to opaque images.
    return keepAlpha ? CBitmap32::FromBitmapAlpha(bitmap, false, false)
                     : CBitmap32::FromBitmapOpaque(bitmap, transparent, smooth);
}

// Walks an entry with pos as the running offset and records where its parts lie, without loading
// them. Each part is checked against the available bytes before it is read or stepped over. On
// false, out may be partly filled and must not be used.
bool Sprite_EntryLayout(const uint8_t* entry, uint64_t available, uint32_t major, bool layerMode,
                        SpriteEntryLayout* out)
{
    *out = SpriteEntryLayout{};
    // The fixed fields are read without further checks, so their full size is required first.
    if (available < kSpriteEntryFixedSize) return false;
    const int32_t width = Archive_I32(entry + kWidth);
    const int32_t height = Archive_I32(entry + kHeight);
    const int32_t frames = Archive_I32(entry + kFrameCount);
    uint64_t pos = kSpriteEntryFixedSize;
    // The lengths passed in come from 32-bit values, at most a few of them summed or multiplied by
    // 4, so the 64-bit sum cannot wrap.
    auto need = [&](uint64_t bytes) { return pos + bytes <= available; };
    // The kind is the second of the two words after the fixed fields; the first is stepped over.
    // From major 2 on, speed and speed type follow.
    if (frames == -1) {
        if (!need(8)) return false;
        out->extended = true;
        out->kind = Archive_I32(entry + pos + 4);
        pos += 8;
        if (major >= 2) {
            if (!need(8)) return false;
            out->speed = Archive_F32(entry + pos);
            out->speedType = Archive_I32(entry + pos + 4);
            pos += 8;
        }
    } else if (frames < 0) {
        return false;
    } else {
        out->frameCount = static_cast<uint32_t>(frames);
    }
    if (out->kind == SPRITE_KIND_VECTOR || out->kind == SPRITE_KIND_SKELETON) {
        // The word before the body is stepped over. For vectors end equals body, because the
        // length of the block is not measured here; LoadFromChunk passes on all remaining bytes.
        if (!need(4)) return false;
        out->body = pos + 4;
        out->end = pos + 4;
        if (out->kind == SPRITE_KIND_SKELETON) {
            // Five sizes, then the texts and the page they give.
            pos += 4;
            if (!need(20)) return false;
            // The first three of the five sizes are the texts' lengths and are summed in 64 bits,
            // so large values cannot wrap and slip past the check.
            const uint64_t texts = uint64_t{Archive_U32(entry + pos)} + Archive_U32(entry + pos + 4) +
                                   Archive_U32(entry + pos + 8);
            pos += 20;
            if (!need(texts)) return false;
            out->end = pos + texts;
        }
        return true;
    }
    if (out->kind != SPRITE_KIND_BITMAP) return false;
    // In layer mode a frame count of 0 means that the real count is the next word. This is how an
    // extended bitmap entry gets its frames, since its fixed count was -1.
    if (layerMode && out->frameCount == 0) {
        if (!need(4)) return false;
        out->frameCount = Archive_U32(entry + pos);
        pos += 4;
    }
    out->frames = pos;
    // Each frame is a 4-byte offset, so 3 frames take 12 bytes before the mask count.
    if (!need(uint64_t{out->frameCount} * 4)) return false;
    pos += uint64_t{out->frameCount} * 4;
    if (!need(4)) return false;
    out->maskCount = Archive_U32(entry + pos);
    pos += 4;
    out->masks = pos;
    if (out->maskCount > 0) {
        // A negative size would turn into a huge unsigned one in the mask arithmetic.
        if (width < 0 || height < 0) return false;
        // Masks hold one bit per pixel in rows of whole bytes: a width of 20 needs (20 + 7) / 8 =
        // 3 bytes, and a height of 10 makes 30 bytes per mask.
        out->maskSize = uint64_t{static_cast<uint32_t>(height)} * ((static_cast<uint32_t>(width) + 7) / 8);
        // Dividing the room left avoids the overflow that count times size could cause. A mask
        // size of 0 is kept out of the division and takes no room.
        if (out->maskSize != 0 && uint64_t{out->maskCount} > (available - pos) / out->maskSize) return false;
        pos += uint64_t{out->maskCount} * out->maskSize;
    }
    out->end = pos;
    return true;
}

// ---- the record ----------------------------------------------------------------------------

CSprite::CSprite() { Clear(); }

CSprite::~CSprite()
{
    Clear();
}

void CSprite::FreeImages()
{
    // The count is reset along with the pointer, so a second call finds nothing to free.
    for (int32_t i = 0; i < m_imageCount; ++i) Mem_Delete(m_images[i]);
    MEM_FREE(m_images);
    m_images = nullptr;
    m_imageCount = 0;
}

void CSprite::FreeEntries()
{
    // The handles must be forgotten while the owned entries still exist, hence before the memory
    // goes.
    for (int32_t i = 0; m_ownedEntries && i < m_ownedEntryCount; ++i) TextureHandle_Forget(&m_ownedEntries[i]);
    // For archive sprites this frees the array of pointers alone; the entries they point to belong
    // to the archive.
    MEM_FREE(m_entries);
    MEM_FREE(m_ownedEntries);
    m_entries = nullptr;
    m_ownedEntries = nullptr;
    m_ownsEntries = false;
    m_ownedEntryCount = 0;
}

bool CSprite::HasValidSkeleton() const { return m_skeleton && m_skeleton->IsValid(); }

// Frees what the sprite owns and restores the defaults. The loaders call it first, so settings
// must be stored after it. The name, the index and the speed are not touched.
void CSprite::Clear()
{
    delete m_skeleton;
    m_skeleton = nullptr;
    FreeVector();
    m_vectorData = false;
    FreeEntries();
    FreeImages();
    // FreeTextures walks m_textures for the ids, so it has to run before the array itself is
    // freed.
    FreeTextures();
    MEM_FREE(m_textures);
    m_textures = nullptr;
    m_textureCount = 0;
    FreeMasks();
    m_archiveMaskCount = 0;
    // The packed masks are borrowed from the archive, so the pointer is dropped and not freed.
    m_archiveMasks = nullptr;
    m_frameCount = 0;
    m_box = CollisionBox{};
    m_width = m_height = 1;
    m_transparent = true;
    m_smooth = false;
    m_preload = true;
    m_boxMode = SPRITE_BOX_AUTOMATIC;
    m_precise = true;
    m_masksPerFrame = true;
    m_xOrigin = m_yOrigin = 0;
    m_cullRadius = 0;
    m_kind = SPRITE_KIND_BITMAP;
}

// Takes the distance from the origin to the farthest corner, which covers the frame at each
// rotation about the origin. A sprite of 64 by 32 gets 72 with its origin at (0, 0) and 36 with
// the origin at its centre.
void CSprite::ComputeCullRadius()
{
    int32_t r = 0;
    const int64_t xs[2] = {0, m_width};
    const int64_t ys[2] = {0, m_height};
    for (int64_t cx : xs)
        for (int64_t cy : ys) r = std::max(r, CeilDistance(cx - m_xOrigin, cy - m_yOrigin));
    m_cullRadius = r;
}

// Returns true on each path. A refused entry or a failed allocation shows as a sprite without
// frames, which the drawing methods skip.
bool CSprite::LoadFromChunk(const uint8_t* entry, uint64_t available, uint32_t major, bool layerMode)
{
    Clear();
    SpriteEntryLayout layout;
    if (!Sprite_EntryLayout(entry, available, major, layerMode, &layout)) return true;
    m_width = Archive_I32(entry + kWidth);
    m_height = Archive_I32(entry + kHeight);
    m_box.left = Archive_I32(entry + kBoxLeft);
    m_box.right = Archive_I32(entry + kBoxRight);
    m_box.bottom = Archive_I32(entry + kBoxBottom);
    m_box.top = Archive_I32(entry + kBoxTop);
    m_transparent = Archive_U32(entry + kTransparent) != 0;
    m_smooth = Archive_U32(entry + kSmooth) != 0;
    m_preload = Archive_U32(entry + kPreload) != 0;
    m_boxMode = Archive_I32(entry + kBoxMode);
    m_precise = Archive_U32(entry + kPrecise) != 0;
    m_xOrigin = Archive_I32(entry + kXOrigin);
    m_yOrigin = Archive_I32(entry + kYOrigin);
    // Entries that are not extended carry no speed, so the current one stays.
    if (layout.extended) {
        m_speed = layout.speed;
        m_speedType = layout.speedType;
    }
    m_kind = layout.kind;
    if (m_kind == SPRITE_KIND_VECTOR) {
        // A refused block leaves the record's size and origin: it draws nothing.
        m_vectorData = true;
        LoadVector(entry + layout.body, available - layout.body, m_xOrigin, m_yOrigin);
        return true;
    }
    if (m_kind == SPRITE_KIND_SKELETON) {
        // Kept even when the runtime cannot read it: the sprite then draws
        // nothing and its instances have no skeleton state.
        m_skeleton = new CSkeletonSprite;
        m_skeleton->LoadFromRecord(entry + layout.body, available - layout.body);
        m_frameCount = kSkeletonFrameCount;
        return true;
    }
    // The count is unsigned in the entry and signed in the sprite, so it is capped to keep it from
    // turning negative.
    m_frameCount = static_cast<int32_t>(std::min<uint32_t>(layout.frameCount, INT32_MAX));
    if (m_frameCount > 0) {
        m_entries = static_cast<TPAG_ENTRY**>(MEM_ALLOC(sizeof(TPAG_ENTRY*) * static_cast<size_t>(m_frameCount)));
        if (!m_entries) {
            m_frameCount = 0;
            return true;
        }
        // Offsets in the archive become pointers to its entries. MakeBitmapsFromPages and
        // GetFrameBounds test each for null.
        for (int32_t i = 0; i < m_frameCount; ++i)
            m_entries[i] = TPAG_FromOffset(Archive_U32(entry + layout.frames + 4 * static_cast<uint64_t>(i)));
    }
    if (layout.maskCount > 0 && m_width > 0 && m_height > 0) {
        m_archiveMaskCount = static_cast<int32_t>(std::min<uint32_t>(layout.maskCount, INT32_MAX));
        // The masks are read in place, so the archive's memory must stay valid as long as the
        // sprite uses them.
        m_archiveMasks = entry + layout.masks;
    }
    // Eight frames with eight masks give true, eight frames with a single mask give false.
    m_masksPerFrame = layout.maskCount == static_cast<uint32_t>(m_frameCount);
    // Just the radius is derived here; the box keeps the values read from the entry.
    ComputeCullRadius();
    return true;
}

// ---- images ------------------------------------------------------------------------------

bool CSprite::AppendImage(CBitmap32* image)
{
    // Takes ownership of the image: it is stored on success and deleted if the array cannot grow.
    // The frame count is not touched, so callers set it from m_imageCount themselves.
    if (!image) return false;
    auto* grown = static_cast<CBitmap32**>(
        MEM_REALLOC(m_images, sizeof(CBitmap32*) * static_cast<size_t>(m_imageCount + 1)));
    // A failed realloc leaves the old block valid, and m_images is not overwritten, so the frames
    // already stored remain.
    if (!grown) {
        Mem_Delete(image);
        return false;
    }
    m_images = grown;
    m_images[m_imageCount++] = image;
    return true;
}

void CSprite::Refresh()
{
    // The order matters: BuildPageEntries copies the texture ids that CreateTextures has just
    // made. Frame count, origin, box mode, precise and preload must be set before the call.
    CreateTextures();
    BuildPageEntries();
    ComputeBoundingBox();
    BuildAlphaMasks();
}

// Replaces the sprite by one frame. The settings are stored once the image is in place and before
// Refresh, which derives the textures, entries, box and masks from them.
void CSprite::CreateFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                               int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    Clear();
    if (!bitmap) return;
    CBitmap32* image = Sprite_FrameImage(bitmap, transparent, smooth, keepAlpha);
    if (!image || !image->IsValid() || !AppendImage(image)) {
        if (image && !image->IsValid()) Mem_Delete(image);
        return;
    }
    m_width = image->GetWidth();
    m_height = image->GetHeight();
    m_frameCount = 1;
    m_boxMode = SPRITE_BOX_AUTOMATIC;
    m_precise = precise;
    m_transparent = transparent;
    m_smooth = smooth;
    m_preload = preload;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    Refresh();
}

void CSprite::AddFrameFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha)
{
    if (!bitmap) return;
    // Frames of the archive's pages become images first, so that every
    // frame is an image once this one is added.
    if (HasArchiveEntries() && m_imageCount == 0) {
        // Without images for the existing frames, the frame count taken from m_imageCount below
        // would lose them.
        if (!MakeBitmapsFromPages()) return;
        AdoptOwnImages();
    }
    CBitmap32* image = Sprite_FrameImage(bitmap, transparent, smooth, keepAlpha);
    if (!image || !image->IsValid()) {
        Mem_Delete(image);
        return;
    }
    // The first frame of an empty sprite sets the size. Later ones are resized, so a bitmap of 100
    // by 80 added to a sprite of 64 by 64 becomes 64 by 64.
    if (m_frameCount == 0) {
        m_width = image->GetWidth();
        m_height = image->GetHeight();
    }
    image->Resize(m_width, m_height);
    if (!AppendImage(image)) return;
    // CreateTextures and BuildPageEntries return early while archive entries are held, so the old
    // entries must go before Refresh.
    FreeEntries();
    m_frameCount = m_imageCount;
    Refresh();
}

void CSprite::Merge(const CSprite& other)
{
    if (m_frameCount == 0) {
        m_width = other.m_width;
        m_height = other.m_height;
    }
    // Merging works on images. A sprite that has frames but no images still draws from archive
    // pages and is refused.
    if (m_imageCount == 0 && m_frameCount > 0) {
        Error_ReportRuntime("sprite_merge() requires the destination sprite to have been duplicated", false);
        return;
    }
    if (other.m_imageCount == 0 && other.m_frameCount > 0) {
        Error_ReportRuntime("sprite_merge() requires the source sprite to have been duplicated", false);
        return;
    }
    // Counted first: the other may be this sprite.
    const int32_t added = other.m_imageCount;
    for (int32_t i = 0; i < added; ++i) {
        // other.m_images is read anew in each round, because AppendImage may move the array when
        // both are the same sprite. A sprite of 3 frames merged with itself ends with 6.
        CBitmap32* copy = CBitmap32::CopyFrom(*other.m_images[i]);
        if (!copy) break;
        copy->Resize(m_width, m_height);
        if (!AppendImage(copy)) break;
    }
    m_frameCount = m_imageCount;
    Refresh();
}

void CSprite::Assign(const CSprite& other)
{
    // Clear would destroy the source if a sprite were assigned to itself. Vectors and skeletons
    // are not copied by this method.
    if (&other == this || other.m_kind != SPRITE_KIND_BITMAP) return;
    Clear();
    m_width = other.m_width;
    m_height = other.m_height;
    m_box = other.m_box;
    m_transparent = other.m_transparent;
    m_smooth = other.m_smooth;
    m_preload = other.m_preload;
    m_boxMode = other.m_boxMode;
    m_precise = other.m_precise;
    m_xOrigin = other.m_xOrigin;
    m_yOrigin = other.m_yOrigin;
    m_frameCount = other.m_frameCount;
    m_cullRadius = other.m_cullRadius;
    m_speed = other.m_speed;
    m_speedType = other.m_speedType;
    if (other.HasArchiveEntries()) {
        // The archive's entries and packed masks are shared, not copied.
        const size_t bytes = sizeof(TPAG_ENTRY*) * static_cast<size_t>(other.m_frameCount);
        m_entries = static_cast<TPAG_ENTRY**>(MEM_ALLOC(bytes));
        // The pointers are copied into an array of this sprite's own, since FreeEntries frees that
        // array for each sprite separately.
        if (m_entries) memcpy(m_entries, other.m_entries, bytes);
        else m_frameCount = 0;
        m_archiveMasks = other.m_archiveMasks;
        m_archiveMaskCount = other.m_archiveMaskCount;
        m_masksPerFrame = other.m_masksPerFrame;
    }
    for (int32_t i = 0; i < other.m_imageCount; ++i)
        if (!AppendImage(CBitmap32::CopyFrom(*other.m_images[i]))) break;
    // Refresh is not used: box and radius were copied above, and ComputeBoundingBox would measure
    // the box again. For archive sprites CreateTextures creates nothing.
    CreateTextures();
    if (!other.HasArchiveEntries()) BuildPageEntries();
    BuildAlphaMasks();
}

// Reads each archive frame back from its page into an image of the frame's full size, transparent
// around the stored part. The archive entries stay in use until AdoptOwnImages replaces them.
// Images made before a failure are kept.
bool CSprite::MakeBitmapsFromPages()
{
    if (m_kind != SPRITE_KIND_BITMAP || !HasArchiveEntries()) return false;
    bool ok = true;
    for (int32_t i = 0; i < m_frameCount && ok; ++i) {
        const TPAG_ENTRY* e = m_entries[i];
        if (!e) {
            // A missing entry becomes a transparent frame, so image indices still match frame
            // indices.
            ok = AppendImage(ClearedImage(std::max(m_width, 1), std::max(m_height, 1)));
            continue;
        }
        // Pages drawn at a reduced scale hold frames that are s times smaller.
        const int32_t s = e->sourceWidth > 0 ? std::max(e->targetWidth / e->sourceWidth, 1) : 1;
        // The image is made at the page's scale: a source 64 wide with a target 128 wide gives s =
        // 2, and a bounding width of 256 becomes an image of 128. The lower limit of 1 avoids an
        // empty image.
        const int32_t w = std::max(e->boundingWidth / s, 1);
        const int32_t h = std::max(e->boundingHeight / s, 1);
        CBitmap32* image = ClearedImage(w, h);
        if (!image || !image->IsValid()) {
            Mem_Delete(image);
            ok = false;
            break;
        }
        const int32_t sw = e->sourceWidth;
        const int32_t sh = e->sourceHeight;
        if (sw > 0 && sh > 0) {
            auto* block = static_cast<uint32_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(sw) * sh * 4));
            if (!block || !TexturePage_ReadRect(e->texturePage, e->sourceX, e->sourceY, sw, sh, block)) {
                // Both the block and the unfinished image are still owned here and are released
                // before the loop ends.
                MEM_FREE(block);
                Mem_Delete(image);
                ok = false;
                break;
            }
            uint32_t* pixels = image->GetData();
            // The offset of the stored part is reduced by the same s as the image, or the part
            // would land too far right and down.
            const int32_t x0 = e->targetX / s;
            const int32_t y0 = e->targetY / s;
            for (int32_t row = 0; row < sh && y0 + row < h; ++row) {
                // Rows are cut at the right edge: a source 64 wide placed at x0 = 100 in an image
                // 128 wide copies 28 pixels. The loop's second condition cuts at the bottom in the
                // same way.
                const int32_t count = std::min(sw, w - x0);
                if (count <= 0) break;
                memcpy(pixels + static_cast<size_t>(y0 + row) * w + x0, block + static_cast<size_t>(row) * sw,
                       static_cast<size_t>(count) * 4);
            }
            MEM_FREE(block);
        }
        ok = AppendImage(image);
    }
    // The cache is released once, after all frames, and the breaks on failure pass through here
    // too.
    TexturePage_ReleaseCache();
    return ok;
}

// Switches a sprite from archive entries to entries built on its own images, which
// MakeBitmapsFromPages must have made first.
void CSprite::AdoptOwnImages()
{
    if (!HasArchiveEntries() || m_imageCount == 0) return;
    // The archive's entries, kept aside for their scale.
    const int32_t frames = m_frameCount;
    TPAG_ENTRY** archive = m_entries;
    // With m_entries null the sprite no longer counts as an archive one, so the next two calls do
    // their work, and FreeEntries inside them cannot free the saved array.
    m_entries = nullptr;
    m_frameCount = m_imageCount;
    CreateTextures();
    BuildPageEntries();
    for (int32_t i = 0; i < frames && i < m_ownedEntryCount; ++i) {
        const TPAG_ENTRY* old = archive[i];
        // A source width of 0 would divide by zero below.
        if (!old || old->sourceWidth == 0) continue;
        const int32_t s = std::max(old->targetWidth / old->sourceWidth, 1);
        TPAG_ENTRY& e = m_ownedEntries[i];
        // The image is s times smaller than the frame it stands for, so the target size is
        // enlarged again. With s = 2 an image 64 wide is drawn 128 wide, as it was from the
        // archive's page.
        e.targetWidth = static_cast<uint16_t>(e.targetWidth * s);
        e.boundingWidth = static_cast<uint16_t>(e.targetWidth);
        e.targetHeight = static_cast<uint16_t>(e.targetHeight * s);
        e.boundingHeight = static_cast<uint16_t>(e.targetHeight);
    }
    // Frees the saved array of pointers; the entries themselves stay with the archive.
    MEM_FREE(archive);
    // The archive's masks no longer describe these frames once they are
    // images; the images' own masks serve.
    m_archiveMasks = nullptr;
    m_archiveMaskCount = 0;
    BuildAlphaMasks();
}

void CSprite::SetAlphaFromSprite(const CSprite& other)
{
    if (other.m_frameCount <= 0) return;
    if (m_imageCount == 0) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated",
                            false);
        return;
    }
    if (other.m_imageCount == 0) {
        Error_ReportRuntime("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated",
                            false);
        return;
    }
    // The source's frames repeat: 5 frames with a source of 2 take the alpha of 0, 1, 0, 1, 0.
    for (int32_t i = 0; i < m_imageCount; ++i) m_images[i]->SetAlphaFrom(*other.m_images[i % other.m_imageCount]);
    // The textures hold the old alpha and are made anew, then the entries to pick up the new ids.
    CreateTextures();
    BuildPageEntries();
}

// ---- settings ------------------------------------------------------------------------------

void CSprite::SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    if (m_boxMode == SPRITE_BOX_MANUAL) m_box = {left, top, right, bottom};
}

void CSprite::SetBoundingBoxMode(int32_t mode)
{
    // Modes outside the range from 0 to manual are ignored, and so is the current one.
    if (mode < 0 || mode > SPRITE_BOX_MANUAL || mode == m_boxMode) return;
    m_boxMode = mode;
    // On a change to manual this leaves the last box standing, and SetBoundingBox can replace it
    // from then on.
    ComputeBoundingBox();
}

void CSprite::SetPrecise(bool precise)
{
    if (precise == m_precise) return;
    m_precise = precise;
    if (m_kind == SPRITE_KIND_BITMAP) BuildAlphaMasks();
}

void CSprite::SetOrigin(int32_t x, int32_t y)
{
    m_xOrigin = x;
    m_yOrigin = y;
    // The radius is measured from the origin, so it must follow each move or the cull test would
    // use the wrong circle.
    ComputeCullRadius();
}

void CSprite::SetSpeed(float speed, int32_t type)
{
    m_speed = speed;
    m_speedType = type;
}

// ---- textures and entries ------------------------------------------------------------------

void CSprite::FreeTextures()
{
    for (int32_t i = 0; i < m_textureCount; ++i) {
        GR_Texture_Free(m_textures[i]);
        // The array and its count stay, with -1 in each place, so CreateTextures can reuse them
        // and a second call does not free the same id again.
        m_textures[i] = -1;
    }
}

void CSprite::CreateTextures()
{
    FreeTextures();
    // Archive frames are drawn from the archive's pages and need no textures of their own.
    if (HasArchiveEntries()) return;
    // The array is allocated again just when the number of images has changed.
    if (m_textureCount != m_imageCount) {
        MEM_FREE(m_textures);
        m_textures = nullptr;
        m_textureCount = 0;
        if (m_imageCount == 0) return;
        m_textures = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * static_cast<size_t>(m_imageCount)));
        if (!m_textures) return;
        m_textureCount = m_imageCount;
    }
    for (int32_t i = 0; i < m_imageCount; ++i) {
        m_textures[i] = GR_Texture_AddFromBitmap(m_images[i]);
        if (m_preload) GR_Texture_Preload(m_textures[i]);
    }
}

void CSprite::BuildPageEntries()
{
    if (HasArchiveEntries()) return;
    FreeEntries();
    if (m_imageCount == 0) return;
    m_ownedEntries = static_cast<TPAG_ENTRY*>(MEM_ALLOC(sizeof(TPAG_ENTRY) * static_cast<size_t>(m_imageCount)));
    m_entries = static_cast<TPAG_ENTRY**>(MEM_ALLOC(sizeof(TPAG_ENTRY*) * static_cast<size_t>(m_imageCount)));
    // If one of the two allocations fails, both are released, and the drawing methods turn to the
    // texture ids.
    if (!m_ownedEntries || !m_entries) {
        FreeEntries();
        return;
    }
    for (int32_t i = 0; i < m_imageCount; ++i) {
        const auto w = static_cast<uint16_t>(m_images[i]->GetWidth());
        const auto h = static_cast<uint16_t>(m_images[i]->GetHeight());
        const int32_t texture = i < m_textureCount ? m_textures[i] : -1;
        // The entry covers the whole image with no offset, and its source, target and bounding
        // sizes are equal, so it is drawn at scale 1. A missing texture, -1, is stored as 65535 in
        // the 16-bit field.
        m_ownedEntries[i] = TPAG_ENTRY{0, 0, w, h, 0, 0, w, h, w, h, static_cast<uint16_t>(texture)};
        m_entries[i] = &m_ownedEntries[i];
    }
    // FreeEntries resets this flag, so it is set after the last call to it. It marks the entries
    // as the sprite's own.
    m_ownsEntries = true;
    m_ownedEntryCount = m_imageCount;
}

void CSprite::ComputeBoundingBox()
{
    // The radius is brought up to date before the early returns, so manual boxes and empty sprites
    // get it too.
    ComputeCullRadius();
    if (m_boxMode == SPRITE_BOX_MANUAL) return;
    if (m_frameCount <= 0) {
        m_box = CollisionBox{};
        return;
    }
    if (m_vector) {
        // The bounds are stored as left, right, top, bottom, so indices 1 and 2 change places for
        // the box.
        m_box = CollisionBox{Real_ToInt32(m_vector->bounds[0]), Real_ToInt32(m_vector->bounds[2]),
                             Real_ToInt32(m_vector->bounds[1]), Real_ToInt32(m_vector->bounds[3])};
        return;
    }
    if (m_imageCount == 0) return;  // archive frames keep the archive's box
    // The box starts inside out so that the first opaque frame sets all four sides: at 32 by 32 it
    // begins with left 31 and right 0, and opaque columns 4 to 20 make it 4 to 20. If no frame has
    // an opaque pixel, it stays inside out.
    CollisionBox box{m_width - 1, m_height - 1, 0, 0};
    for (int32_t i = 0; i < m_imageCount; ++i) {
        const BitmapRect r = m_images[i]->GetOpaqueBounds();
        if (r.left > r.right || r.top > r.bottom) continue;  // no opaque pixel
        box.left = std::min(box.left, r.left);
        box.top = std::min(box.top, r.top);
        box.right = std::max(box.right, r.right);
        box.bottom = std::max(box.bottom, r.bottom);
    }
    m_box = box;
}

int32_t CSprite::WrapFrame(int32_t frame) const
{
    if (m_frameCount <= 0) return 0;
    // The remainder keeps the sign of the frame, so negative ones are lifted by the count: with 4
    // frames, 9 gives 1, and -1 gives -1 and then 3.
    int32_t f = frame % m_frameCount;
    if (f < 0) f += m_frameCount;
    return f;
}

// Gives the page entry for archive frames and the texture id for the sprite's own images. Vectors,
// empty sprites and frames without a texture get the default reference.
TextureRef CSprite::GetTexture(int32_t frame) const
{
    TextureRef ref;
    if (m_kind == SPRITE_KIND_VECTOR || m_frameCount <= 0) return ref;
    const int32_t f = WrapFrame(frame);
    if (HasArchiveEntries()) {
        ref.entry = m_entries[f];
        return ref;
    }
    if (f < m_textureCount) ref.id = m_textures[f];
    return ref;
}

TPAG_ENTRY* CSprite::FrameEntry(int32_t frame) const
{
    if (!m_entries || m_frameCount <= 0) return nullptr;
    const int32_t f = WrapFrame(frame);
    // Owned entries may be fewer than the frames, so the index is checked against their own count.
    if (m_ownsEntries && f >= m_ownedEntryCount) return nullptr;
    return m_entries[f];
}

const CBitmap32* CSprite::FrameImage(int32_t frame) const
{
    // The frame is not wrapped here, unlike in GetTexture and FrameEntry: outside the images the
    // answer is null, as it is for archive frames without images.
    return frame >= 0 && frame < m_imageCount ? m_images[frame] : nullptr;
}

TBitmap* CSprite::GetFrameBitmap(int32_t frame) const
{
    if (m_kind == SPRITE_KIND_VECTOR) return nullptr;
    const CBitmap32* image = FrameImage(frame);
    return image ? image->ToTBitmap() : nullptr;
}

BitmapRect CSprite::GetFrameBounds(int32_t frame) const
{
    BitmapRect r{0, 0, 0, 0};
    // Frames out of range are not wrapped and give a rectangle of zeros.
    if (frame < 0 || frame >= m_frameCount) return r;
    // An image is preferred, since its pixels are measured exactly; the archive entry and then the
    // vector frame serve when there is none.
    if (const CBitmap32* image = FrameImage(frame)) return image->GetOpaqueBounds();
    if (HasArchiveEntries() && m_entries[frame]) {
        const TPAG_ENTRY* e = m_entries[frame];
        return {e->targetX, e->targetY, e->targetX + e->sourceWidth, e->targetY + e->sourceHeight};
    }
    if (m_vector && static_cast<size_t>(frame) < m_vector->frames.size()) {
        const float* b = m_vector->frames[static_cast<size_t>(frame)].bounds;  // left, right, top, bottom
        return {Real_ToInt32(b[0]), Real_ToInt32(b[2]), Real_ToInt32(b[1]), Real_ToInt32(b[3])};
    }
    return r;
}
