// In-memory images handed between the decoders, the asset classes and
// read-back:
//   IBitmap / TBitmap   a device-independent bitmap in the Windows layout
//                       (blue, green, red[, x] bytes per pixel, rows top first);
//   IBitmapLoader /     a source of frames over one decoded 32-bit block;
//   BitmapLoader
//   CBitmap32           a 32-bit image (words 0xAARRGGBB, that is bytes blue,
//                       green, red, alpha) with the pixel operations sprites and
//                       backgrounds need.
//
// A TBitmap's data block is a Windows bitmap file without its two "BM"
// bytes: 12 bytes (file size, reserved, pixel offset counted from the file
// start, two bytes before the block), a 40-byte information header, then the
// pixels. Blocks made here hold no palette, so their pixels start at block +
// 52 (pixel offset 54); their header gives the height negated, as rows are
// stored top first.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Graphics/Graphics_Image.h"

// Bytes of the header a TBitmap block starts with.
constexpr size_t kBitmapHeaderSize = 52;

// Format codes: bits per pixel 1, 4, 8, 15, 16, 24, 32.
enum : int32_t {
    kBitmap1 = 1,
    kBitmap4 = 2,
    kBitmap8 = 3,
    kBitmap15 = 4,
    kBitmap16 = 5,
    kBitmap24 = 6,
    kBitmap32 = 7,
};

// 1, 4, 8, 15, 16, 24 -> codes 1 .. 6; anything else -> 7.
int32_t TBitmap_FormatFromBits(int32_t bits);
// Bytes of one row, without padding (1- and 4-bit rows rounded up).
int32_t TBitmap_PitchOf(int32_t format, int32_t width);

class IBitmap {
public:
    virtual ~IBitmap() = default;
    // Reads a Windows bitmap file from the bytes left in a stream: nothing
    // when there are none; otherwise the "BM" signature and the bitmap.
    virtual bool Load(const void* data, size_t size) = 0;
    virtual void SetWidth(int32_t width) = 0;
    virtual int32_t GetWidth() const = 0;
    virtual void SetHeight(int32_t height) = 0;
    virtual int32_t GetHeight() const = 0;
    virtual void SetFormat(int32_t format) = 0;
    virtual int32_t GetFormat() const = 0;
    // The pixels, allocating a zeroed block first when there is none (or when
    // the one held is too small for the size now set); *row gets row's address
    // (null outside the image), *pitch the row pitch. Null when the size is
    // not a valid image size.
    virtual uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) = 0;
    virtual void Unlock() = 0;
    virtual void CopyFrom(const IBitmap& other) = 0;
    virtual void FreeData() = 0;
    virtual uint32_t GetReserved() const = 0;
    // Adopts a 32-bit block built with a kBitmapHeaderSize header (always
    // taken over: a block that does not hold its header's image is freed and
    // false returned).
    virtual bool Attach(uint8_t* block, size_t size) = 0;

    // The data block and its size (null when none).
    virtual const uint8_t* Block() const = 0;
    virtual size_t BlockSize() const = 0;
};

class TBitmap final : public IBitmap {
public:
    TBitmap() = default;
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    // Bottom-up and top-down files of 1, 4, 8, 16 (5-5-5), 24 and 32 bits
    // without compression. Palette images and 16-bit ones become format 7
    // (a palette index past the palette gives opaque black); 24 and 32-bit
    // rows are kept as they are. False, with no data, for anything else.
    bool Load(const void* data, size_t size) override;
    void SetWidth(int32_t width) override;
    int32_t GetWidth() const override { return m_width; }
    void SetHeight(int32_t height) override;
    int32_t GetHeight() const override { return m_height; }
    void SetFormat(int32_t format) override;
    int32_t GetFormat() const override { return m_format; }
    uint8_t* Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch) override;
    void Unlock() override {}
    void CopyFrom(const IBitmap& other) override;
    void FreeData() override;
    uint32_t GetReserved() const override { return m_reserved; }
    bool Attach(uint8_t* block, size_t size) override;
    const uint8_t* Block() const override { return m_data; }
    size_t BlockSize() const override { return m_size; }

    int32_t GetPitch() const { return m_pitch; }
    // Raised by every setter, by freeing the data and by destruction.
    int32_t ChangeCount() const { return m_changes; }

private:
    void Recompute();
    void Release();
    // Replaces the block with a new zeroed one of header + pitch x height.
    bool MakeBlock();

    uint8_t* m_data = nullptr;
    uint32_t m_reserved = 0;
    uint8_t* m_pixels = nullptr;
    size_t m_size = 0;
    int32_t m_format = kBitmap32;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_pitch = 0;
    int32_t m_changes = -1;
};

// A new empty bitmap (no block, format 7, 0 x 0); free with Mem_Delete.
TBitmap* TBitmap_Create();

class IBitmapLoader {
public:
    virtual ~IBitmapLoader() = default;
    virtual bool IsAnimated() const = 0;
    virtual int32_t GetFrameCount() const = 0;
    // A new bitmap of the frame (free with Mem_Delete), or null.
    virtual TBitmap* GetFrame(int32_t index) const = 0;
};

// One frame: a copy of the caller's pixels as a 32-bit bitmap block, turned
// into bitmap order (blue, green, red, alpha) from the order they come in.
class BitmapLoader final : public IBitmapLoader {
public:
    BitmapLoader(const void* pixels, int32_t width, int32_t height, PixelOrder order);
    explicit BitmapLoader(const PixelBlock& block);
    ~BitmapLoader() override;
    BitmapLoader(const BitmapLoader&) = delete;
    BitmapLoader& operator=(const BitmapLoader&) = delete;

    bool IsAnimated() const override { return false; }
    int32_t GetFrameCount() const override { return m_block ? 1 : 0; }
    TBitmap* GetFrame(int32_t index) const override;

private:
    uint8_t* m_block = nullptr;
    size_t m_size = 0;
};

struct BitmapRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// Gradient shapes of CBitmap32::CreateGradient.
enum : int32_t {
    kGradientHorizontal = 0,
    kGradientVertical = 1,
    kGradientRectangle = 2,
    kGradientEllipse = 3,
    kGradientDoubleHorizontal = 4,
    kGradientDoubleVertical = 5,
};

class CBitmap32 {
public:
    static constexpr PixelOrder kOrder = PixelOrder::BGRA;

    // An invalid, empty image.
    CBitmap32() = default;
    // Filled with the script colour 0x00BBGGRR, opaque; sides below 1 count
    // as 1 (invalid above the image size limit).
    CBitmap32(int32_t width, int32_t height, uint32_t colour);
    virtual ~CBitmap32();
    CBitmap32(const CBitmap32&) = delete;
    CBitmap32& operator=(const CBitmap32&) = delete;

    // Every factory returns a new object (free with Mem_Delete), invalid when
    // it cannot be made.
    static CBitmap32* CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                     int32_t kind);
    // From a 24 or 32-bit bitmap, made opaque.
    static CBitmap32* FromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth);
    // As FromBitmap, and 15 and 16-bit bitmaps (5-5-5 and 5-6-5) converted.
    static CBitmap32* FromBitmapOpaque(IBitmap* bitmap, bool removeBackground, bool smooth);
    // From a 32-bit bitmap, keeping its alpha.
    static CBitmap32* FromBitmapAlpha(IBitmap* bitmap, bool removeBackground, bool smooth);
    static CBitmap32* FromImage(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha);
    static CBitmap32* CopyFrom(const CBitmap32& other);
    // The rectangle, when it lies inside a valid image.
    static CBitmap32* FromRegion(const CBitmap32& other, int32_t x, int32_t y, int32_t width,
                                 int32_t height);

    // Takes over the other's size and validity and a copy of its pixels.
    void Assign(const CBitmap32& other);
    // A new 32-bit bitmap with the same pixel bytes; null when invalid.
    TBitmap* ToTBitmap() const;
    // The smallest rectangle holding every pixel whose alpha is not 0
    // (left > right when there is none); all 0 when invalid.
    BitmapRect GetOpaqueBounds() const;

    bool IsValid() const { return m_valid != 0; }
    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    uint32_t* GetData(uint32_t* size = nullptr) const
    {
        if (size) *size = m_size;
        return m_pixels;
    }
    uint32_t Pixel(int32_t x, int32_t y) const { return m_pixels[static_cast<size_t>(y) * m_width + x]; }

    // The bottom-left pixel's colour becomes transparent everywhere; then
    // each transparent pixel takes the colour of its first opaque neighbour.
    void RemoveBackground();
    // Pixels next to fully transparent ones lose 32 of their alpha per such
    // neighbour (only those of alpha 32 or more).
    void SmoothEdges();
    // Limits each alpha by the brightness (r + g + b) / 3 of the other's pixel.
    void SetAlphaFrom(const CBitmap32& other);
    // Nearest-neighbour resize.
    void Resize(int32_t width, int32_t height);

private:
    bool Allocate(int32_t width, int32_t height, bool clear);
    void Release();
    static CBitmap32* Convert(IBitmap* bitmap, int mode, bool removeBackground, bool smooth);

    uint8_t m_valid = 0;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint32_t m_size = 0;
    uint32_t* m_pixels = nullptr;
};
