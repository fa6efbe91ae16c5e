// Sprites loaded from image files and decoded pixel blocks: a strip of
// equally wide frames side by side, made opaque (background removed, edges
// smoothed as asked) or kept with their alpha.
#include <cstring>
#include <strings.h>

#include "Asset/Asset_Files.h"
#include "Code/Code_Console.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"

namespace {

// The size is compared first, so memcmp does not read past data shorter than the signature.
bool HasSignature(const uint8_t* data, size_t size, const uint8_t* signature, size_t length)
{
    return size >= length && memcmp(data, signature, length) == 0;
}

constexpr uint8_t kJpeg[] = {0xFF, 0xD8, 0xFF};
// Four characters suffice, as both GIF87a and GIF89a begin with them.
constexpr uint8_t kGif[] = {'G', 'I', 'F', '8'};

}  // namespace

bool CSprite::LoadFromFile(const char* name, int32_t frameCount, bool precise, bool transparent, bool smooth,
                           bool, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // A ".json" file is a skeleton (with its ".atlas" beside it); one the
    // runtime cannot read loads as an image.
    const size_t length = name ? strlen(name) : 0;
    // The length test keeps name + length - 5 inside the string, and a null name counts as length
    // 0. For "hero.JSON", nine long, the compare starts at index 4 and ignores case.
    if (length > 4 && strcasecmp(name + length - 5, ".json") == 0) {
        auto* skeleton = new CSkeletonSprite;
        // The skeleton is read into a separate object, so the sprite keeps its contents until the
        // load has succeeded.
        if (skeleton->LoadFromPath(name) && skeleton->IsValid()) {
            // Clear must come before the assignments: it deletes m_skeleton and sets the kind back
            // to bitmap.
            Clear();
            m_skeleton = skeleton;
            m_kind = SPRITE_KIND_SKELETON;
            m_frameCount = kSkeletonFrameCount;
            return true;
        }
        delete skeleton;
    }
    int32_t size = 0;
    uint8_t* data = Asset_ReadFile(name, &size);
    // A file that cannot be read leaves the sprite as it was.
    if (!data) return false;
    const bool loaded = LoadFromData(data, static_cast<size_t>(size), frameCount, precise, transparent, smooth,
                                     xOrigin, yOrigin, keepAlpha);
    // The file's bytes belong to this method and are freed whether or not the decoding worked.
    MEM_FREE(data);
    return loaded;
}

bool CSprite::LoadFromData(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                           bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    if (!data || size == 0) return false;
    // A signature merely chooses which decoder is tried first. If that load fails, control falls
    // through to the next test and at last to PNG, whose result is final.
    if (HasSignature(data, size, kJpeg, sizeof kJpeg) &&
        LoadJPEG(data, size, frameCount, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha))
        return true;
    if (HasSignature(data, size, kGif, sizeof kGif) &&
        LoadGIF(data, size, frameCount, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha))
        return true;
    return LoadPNG(data, size, frameCount, precise, transparent, smooth, xOrigin, yOrigin, keepAlpha);
}

bool CSprite::LoadFromPixels(PixelBlock block, int32_t frameCount, bool precise, bool transparent, bool smooth,
                            int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    // A failed decode returns before LoadStrip clears the sprite, so the earlier contents survive
    // it and the next decoder can be tried.
    if (!block) return false;
    BitmapLoader loader(block);
    // LoadStrip runs first because its Clear resets the settings stored below. Those in turn must
    // be in place before Refresh, which uses the origin for the cull radius, the box mode for the
    // box and the preload flag for the textures.
    LoadStrip(&loader, transparent, smooth, frameCount, keepAlpha);
    m_precise = precise;
    m_xOrigin = xOrigin;
    m_yOrigin = yOrigin;
    m_boxMode = SPRITE_BOX_AUTOMATIC;
    m_preload = true;
    Refresh();
    // LoadStrip returns nothing, so a strip that could not be cut shows here as zero frames.
    return m_frameCount > 0;
}

bool CSprite::LoadJPEG(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                       bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    return LoadFromPixels(JPEG_Decode(data, size), frameCount, precise, transparent, smooth, xOrigin, yOrigin,
                      keepAlpha);
}

bool CSprite::LoadGIF(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                      bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    return LoadFromPixels(GIF_Decode(data, size), frameCount, precise, transparent, smooth, xOrigin, yOrigin,
                      keepAlpha);
}

bool CSprite::LoadPNG(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                      bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha)
{
    return LoadFromPixels(PNG_Decode(data, size, false), frameCount, precise, transparent, smooth, xOrigin,
                      yOrigin, keepAlpha);
}

// Converts the loader's first bitmap as a whole and then cuts it into frames from left to right.
// Textures, entries, box and masks are left to the caller's Refresh.
void CSprite::LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frameCount, bool keepAlpha)
{
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    if (frameCount < 1) frameCount = 1;
    TBitmap* first = loader && loader->GetFrameCount() > 0 ? loader->GetFrame(0) : nullptr;
    CBitmap32* whole = first ? Sprite_FrameImage(first, transparent, smooth, keepAlpha) : nullptr;
    Mem_Delete(first);
    // The division drops the remainder: a strip 100 wide with 3 frames gives frames of 33, and the
    // last column is unused.
    const int32_t frameWidth = whole && whole->IsValid() ? whole->GetWidth() / frameCount : 0;
    // This also catches more frames than columns: 8 pixels for 10 frames give a width of 0. The
    // sprite then stays empty, as Clear left it.
    if (frameWidth < 1) {
        Mem_Delete(whole);
        Console_Debug()->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return;
    }
    m_width = frameWidth;
    m_height = whole->GetHeight();
    for (int32_t i = 0; i < frameCount; ++i) {
        CBitmap32* frame = CBitmap32::FromRegion(*whole, i * frameWidth, 0, frameWidth, m_height);
        if (!frame || !frame->IsValid() || !AppendImage(frame)) {
            if (frame && !frame->IsValid()) Mem_Delete(frame);
            break;
        }
    }
    Mem_Delete(whole);
    // The count follows the images really stored, so a strip that broke off keeps its earlier
    // frames.
    m_frameCount = m_imageCount;
}

// Here each bitmap of the loader is a frame of its own, in contrast to LoadStrip, which cuts up
// the first one.
void CSprite::LoadFromLoader(IBitmapLoader* loader, bool transparent, bool smooth)
{
    Clear();
    m_transparent = transparent;
    m_smooth = smooth;
    const int32_t frames = loader ? loader->GetFrameCount() : 0;
    for (int32_t i = 0; i < frames; ++i) {
        TBitmap* bitmap = loader->GetFrame(i);
        CBitmap32* image = bitmap ? CBitmap32::FromBitmapOpaque(bitmap, transparent, smooth) : nullptr;
        Mem_Delete(bitmap);
        if (!image || !image->IsValid()) {
            Mem_Delete(image);
            break;
        }
        // The first frame sets the sprite's size, and later frames are resized to it.
        if (m_imageCount == 0) {
            m_width = image->GetWidth();
            m_height = image->GetHeight();
        }
        image->Resize(m_width, m_height);
        // AppendImage has already deleted the image when it fails, so nothing is released here.
        if (!AppendImage(image)) break;
    }
    m_frameCount = m_imageCount;
    Refresh();
}
