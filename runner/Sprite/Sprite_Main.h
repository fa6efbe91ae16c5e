// The sprite asset: a named, numbered set of equally sized frames with an
// origin, a bounding box, collision masks and a playback speed.
//
// Kinds: 0 bitmap (frames are texture-page entries of the archive, or
// images the sprite owns with their own textures and entries), 1 vector
// (Sprite_Vector.h), 2 skeleton (Sprite_Skeleton.h). Vector and skeleton
// sprites refuse the bitmap-only operations.
//
// Where the parts are:
//   Sprite_Main.cpp   the record, "SPRT" entries, images, textures, entries,
//                     bounding boxes, assignment, merging and alpha;
//   Sprite_Load.cpp   loading from image files and pixel blocks;
//   Sprite_Mask.cpp   collision masks and the per-pixel tests;
//   Sprite_Draw.cpp   the drawing entry points and view culling;
//   Sprite_Skeleton.h skeleton sprites and their per-instance state;
//   Sprite_Vector.h   vector sprite data, its reader and its drawing;
//   Sprite_Table.h    the sprite table, the name map and sprite creation.
//
// "SPRT" entry (offsets from its start): name, s32 width, height, box left,
// right, bottom, top (file order), u32 transparent, smooth, preload, s32 box
// mode, u32 precise, s32 x origin, y origin, s32 frame count or -1 for the
// extended form {u32 version, u32 kind, then when the archive's major
// version is 2 or more f32 playback speed and u32 speed type}. Kind 0: in
// layer mode with the frame count still 0 a u32 frame count; frame-count u32
// texture-page entry offsets; u32 mask count; the masks, each height rows of
// ceil(width / 8) bytes, most significant bit first. One mask per frame
// when the mask count equals the frame count, else the first mask serves
// every frame. Kind 1: a skipped u32 and the vector data; kind 2: a skipped
// u32, u32 JSON length, atlas length, texture length, page width, page
// height, the scrambled JSON and atlas texts and the PNG page.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Format.h"
#include "Graphics/Graphics_Bitmap.h"
#include "Graphics/Graphics_Quad.h"
#include "Object/Object_Collision.h"

class ArchiveCheck;
class CSkeletonSprite;
struct Matrix44;
struct VectorData;
struct VectorEntry;
struct VectorFill;
struct VectorObject;

constexpr int32_t SPRITE_KIND_BITMAP = 0;
constexpr int32_t SPRITE_KIND_VECTOR = 1;
// SPRITE_KIND_SKELETON (2) is Object_Collision.h's.
constexpr int32_t kSkeletonFrameCount = 0x7FFFFFFF;

enum SpriteBoxMode : int32_t { SPRITE_BOX_AUTOMATIC = 0, SPRITE_BOX_FULL = 1, SPRITE_BOX_MANUAL = 2 };
enum SpriteMaskKind : int32_t { SPRITE_MASK_PRECISE = 0, SPRITE_MASK_RECTANGLE = 1, SPRITE_MASK_ELLIPSE = 2,
                                SPRITE_MASK_DIAMOND = 3 };

// Where an entry's parts lie, as the chunk check and the reader both read it.
struct SpriteEntryLayout {
    int32_t kind = 0;
    bool extended = false;
    uint32_t frameCount = 0;
    uint64_t frames = 0;     // entry offset of the texture-page offsets
    uint32_t maskCount = 0;
    uint64_t masks = 0;      // entry offset of the packed masks
    uint64_t maskSize = 0;   // bytes of one packed mask
    uint64_t end = 0;        // entry offset of the first byte past it (kind 0)
    uint64_t body = 0;       // kinds 1 and 2: entry offset of the data after the skipped word
    float speed = 30.0f;
    int32_t speedType = 0;
};
// Reads the layout of an entry of `available` bytes for the archive's major
// version and layer mode; false when it does not fit (or holds impossible
// sizes).
bool Sprite_EntryLayout(const uint8_t* entry, uint64_t available, uint32_t major, bool layerMode,
                        SpriteEntryLayout* out);
constexpr uint32_t kSpriteEntryFixedSize = 0x3C;

// A frame image from a decoded bitmap: kept with its alpha, or opaque with
// the background removed and the edges smoothed as flagged.
CBitmap32* Sprite_FrameImage(IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);

class CSprite {
public:
    CSprite();
    virtual ~CSprite();
    CSprite(const CSprite&) = delete;
    CSprite& operator=(const CSprite&) = delete;

    // Empty: no frames, box (0, 0, 0, 0), size 1 x 1, transparent, precise
    // and preloaded, origin (0, 0), every image, texture, entry and mask
    // freed (archive entries only forgotten), kind 0. The name and index the
    // table gave stay.
    void Clear();

    // ---- loading
    // Fills the sprite from an entry the chunk check accepted.
    bool LoadFromChunk(const uint8_t* entry, uint64_t available, uint32_t major, bool layerMode);
    // One frame of the bitmap's size (box mode 0), kept with its alpha or
    // made opaque (background removed and edges smoothed as flagged).
    void CreateFromBitmap(IBitmap* bitmap, bool precise, bool transparent, bool smooth, bool preload,
                          int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Appends a frame, resized to the sprite's size (the bitmap's when the
    // sprite has no frame yet).
    void AddFrameFromBitmap(IBitmap* bitmap, bool transparent, bool smooth, bool keepAlpha);
    // Loads an image file (save area first unless the bundle has it, Sprite_Load.cpp).
    bool LoadFromFile(const char* name, int32_t frameCount, bool precise, bool transparent, bool smooth,
                      bool preload, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // Decodes image bytes by their signature (JPEG, GIF, else PNG) into a strip.
    bool LoadFromData(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                      bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadJPEG(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                  bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadGIF(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                 bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    bool LoadPNG(const uint8_t* data, size_t size, int32_t frameCount, bool precise, bool transparent,
                 bool smooth, int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    // A strip of frameCount frames side by side.
    void LoadStrip(IBitmapLoader* loader, bool transparent, bool smooth, int32_t frameCount, bool keepAlpha);
    void LoadFromLoader(IBitmapLoader* loader, bool transparent, bool smooth);

    // ---- vector sprites (Sprite_Vector.cpp); a refused block (reported on
    // the console) gives false and leaves the sprite as it was
    bool LoadVector(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin);
    // A ".kqs" file (bundle first, then the save area); the sprite becomes kind 1.
    bool LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin);
    void FreeVector();
    // Masks of width x height from the data's run blocks (precise sprites only).
    void MasksFromRuns();
    void CreateGradientTexture(VectorFill& fill);
    void CreateVectorBitmapTexture(VectorEntry& entry);
    void DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                    float angle, uint32_t colour, float alpha);
    void RenderVectorFrame(const VectorObject& object, const Matrix44& transform, const Matrix44& gradientBase,
                           const uint32_t factors[4], const uint32_t fringeFactors[4], bool antiAlias);
    void DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                         float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha);
    const VectorData* GetVector() const { return m_vector; }

    // ---- copies
    // Appends copies of the other's images; both must own their images.
    void Merge(const CSprite& other);
    // Copies a bitmap sprite (nothing for vector and skeleton sources).
    void Assign(const CSprite& other);
    // Images of its own from the frames' texture pages (read on the CPU);
    // false for other kinds or when a read fails.
    bool MakeBitmapsFromPages();
    // Limits each frame's alpha by the other's frame (i mod its count).
    void SetAlphaFromSprite(const CSprite& other);
    // Drops the archive's page entries after MakeBitmapsFromPages, and makes
    // the textures and entries of the images.
    void AdoptOwnImages();

    // ---- settings
    void SetBoundingBox(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetBoundingBoxMode(int32_t mode);
    void SetPrecise(bool precise);
    void SetOrigin(int32_t x, int32_t y);
    void SetSpeed(float speed, int32_t type);

    // ---- images, textures and entries
    void CreateTextures();
    void BuildPageEntries();
    void FreeTextures();
    void ComputeBoundingBox();
    // Texture of a frame (wrapped into the frame count); none for a vector
    // sprite or a sprite without frames.
    TextureRef GetTexture(int32_t frame) const;
    // A new copy of an owned frame image; null outside the images.
    TBitmap* GetFrameBitmap(int32_t frame) const;
    // The frame's occupied rectangle {left, top, right, bottom}.
    BitmapRect GetFrameBounds(int32_t frame) const;
    // The owned frame image (null for archive frames).
    const CBitmap32* FrameImage(int32_t frame) const;

    // ---- masks and precise tests (Sprite_Mask.cpp)
    void UnpackMasks();
    void BuildAlphaMasks();
    // sprite_collision_mask: masks of the kind built from the images.
    void CollisionMask(bool separate, int32_t boxMode, const CollisionBox& rect, int32_t kind,
                       int32_t tolerance);
    void FreeMasks();
    int32_t MaskCount() const { return m_maskCount; }
    const uint8_t* Mask(int32_t index) const;
    // What the collision code reads (masks unpacked first).
    void CollisionInfo(SpriteCollisionInfo* out);
    // Raised whenever what the collision code reads (origin, box, precision)
    // changes, so instance boxes made from the old geometry go stale lazily.
    uint32_t GeometryGeneration() const { return m_geometryGeneration; }
    void GeometryChanged() { ++m_geometryGeneration; }
    bool CollisionSprite(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                         float yscale, float angle, CSprite* other, int32_t otherFrame,
                         const CollisionBox& otherBox, int32_t ox, int32_t oy, float oxscale, float oyscale,
                         float oangle);
    bool CollisionPoint(int32_t frame, int32_t x, int32_t y, float xscale, float yscale, float angle,
                        int32_t px, int32_t py);
    bool CollisionRectangle(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                            float yscale, float angle, const CollisionBox& rect);
    bool CollisionEllipse(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                          float yscale, float angle, const CollisionBox& rect);
    bool CollisionLine(int32_t frame, const CollisionBox& box, int32_t x, int32_t y, float xscale,
                       float yscale, float angle, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

    // ---- drawing (Sprite_Draw.cpp); angles in degrees, colours 0xBBGGRR
    void Draw(int32_t frame, float x, float y);
    void DrawExt(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                 float alpha);
    void DrawGeneral(int32_t frame, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                     uint32_t c4, float alpha);
    void DrawPart(int32_t frame, float left, float top, float width, float height, float x, float y,
                  float xscale, float yscale, uint32_t colour, float alpha);
    void DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                 uint32_t colour, float alpha);
    void DrawStretched(int32_t frame, float x, float y, float width, float height, uint32_t colour,
                       float alpha);
    void DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                   float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha);

    // ---- fields the built-ins read
    int32_t GetKind() const { return m_kind; }
    int32_t GetFrameCount() const { return m_frameCount; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    int32_t GetXOrigin() const { return m_xOrigin; }
    int32_t GetYOrigin() const { return m_yOrigin; }
    int32_t GetBoxMode() const { return m_boxMode; }
    const CollisionBox& GetBox() const { return m_box; }
    int32_t GetCullRadius() const { return m_cullRadius; }
    bool GetPrecise() const { return m_precise; }
    bool GetTransparent() const { return m_transparent; }
    bool GetSmooth() const { return m_smooth; }
    bool GetPreload() const { return m_preload; }
    float GetSpeed() const { return m_speed; }
    int32_t GetSpeedType() const { return m_speedType; }
    bool OwnsImages() const { return m_imageCount > 0; }
    int32_t ImageCount() const { return m_imageCount; }
    bool HasArchiveEntries() const { return m_entries && !m_ownsEntries; }
    bool MasksPerFrame() const { return m_masksPerFrame; }
    TPAG_ENTRY* FrameEntry(int32_t frame) const;
    // The skeleton of a kind-2 sprite (null otherwise); valid or not.
    CSkeletonSprite* GetSkeleton() const { return m_skeleton; }
    // A loaded, valid skeleton.
    bool HasValidSkeleton() const;

    const char* m_name = nullptr;  // the table's text
    int32_t m_index = 0;

private:
    void Refresh();
    // A decoded image as a strip, then the settings and the refresh.
    bool LoadFromPixels(PixelBlock block, int32_t frameCount, bool precise, bool transparent, bool smooth,
                        int32_t xOrigin, int32_t yOrigin, bool keepAlpha);
    void FreeImages();
    void FreeEntries();
    void ComputeCullRadius();
    bool AppendImage(CBitmap32* image);
    // Index of the frame wrapped into the frame count.
    int32_t WrapFrame(int32_t frame) const;
    bool CullTest(float cx, float cy, float r) const;
    void BuildMask(const uint8_t* previous, uint8_t* mask, const CBitmap32* image, int32_t kind,
                   int32_t tolerance) const;
    friend struct SpriteTestAccess;

    int32_t m_boxMode = 0;
    CollisionBox m_box;
    int32_t m_frameCount = 0;
    int32_t m_width = 1;
    int32_t m_height = 1;
    uint32_t m_geometryGeneration = 0;
    int32_t m_xOrigin = 0;
    int32_t m_yOrigin = 0;
    int32_t m_cullRadius = 0;
    bool m_precise = true;
    bool m_masksBuilt = false;
    bool m_transparent = true;
    bool m_smooth = false;
    bool m_preload = true;
    bool m_masksPerFrame = true;
    bool m_ownsEntries = false;
    int32_t m_ownedEntryCount = 0;
    // Byte masks (width x height, 1 = solid), one block each.
    int32_t m_maskCount = 0;
    uint8_t** m_masks = nullptr;
    // Owned frame images and their textures.
    int32_t m_imageCount = 0;
    CBitmap32** m_images = nullptr;
    int32_t m_textureCount = 0;
    int32_t* m_textures = nullptr;
    // One entry per frame: archive entries, or the owned block's.
    TPAG_ENTRY** m_entries = nullptr;
    TPAG_ENTRY* m_ownedEntries = nullptr;
    // The archive's packed masks.
    int32_t m_archiveMaskCount = 0;
    const uint8_t* m_archiveMasks = nullptr;
    float m_speed = 30.0f;
    int32_t m_speedType = 0;
    int32_t m_kind = 0;
    bool m_vectorData = false;
    CSkeletonSprite* m_skeleton = nullptr;
    VectorData* m_vector = nullptr;
};
