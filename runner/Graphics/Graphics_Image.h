// Decoded 32-bit pixel blocks, the PNG, JPEG and GIF decoders and the PNG
// file writer.
//
// Every decoder is stateless: each call hands back a block of its own, which
// the caller owns and frees (PixelBlock frees it when it goes; Release hands
// the memory-manager block over). A failed decode gives an empty block whose
// width and height read -1.
//
// The byte order of the pixels depends on the producer, so every block
// carries its order: PNG and JPEG give red, green, blue, alpha; GIF gives
// blue, green, red, alpha, the order of bitmaps and of CBitmap32 words
// 0xAARRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>

// Byte order of a 32-bit pixel in memory.
enum class PixelOrder : uint8_t {
    RGBA = 0,  // red, green, blue, alpha
    BGRA = 1,  // blue, green, red, alpha (little-endian words 0xAARRGGBB)
};

// Largest width or height any decoder or bitmap accepts at start.
constexpr int32_t kImageMaxSide = 16384;
// What one byte of data can stand for, at most: an image that would need
// more data than it has is refused before its pixels are allocated (deflate
// packs at most 1032 bytes into one; a JPEG block of 64 pixels takes at
// least one bit; a GIF's LZW code of at most 12 bits, at most 4096 pixels).
constexpr uint64_t kPngBytesPerByte = 1032;
constexpr uint64_t kJpegPixelsPerByte = 64 * 8;
constexpr int64_t kGifPixelsPerByte = 4096;

// The side limit in force (kImageMaxSide unless changed); decoders refuse
// images above it before allocating. Setting returns the previous limit;
// values below 1 or above kImageMaxSide are taken as kImageMaxSide.
int32_t Image_MaxSide();
int32_t Image_SetMaxSide(int32_t side);

// Whether an image of width x height 32-bit pixels may be made: both sides
// 1 .. Image_MaxSide(). Gives the byte size (width x height x 4) in *bytes.
bool Image_CheckSize(int64_t width, int64_t height, size_t* bytes = nullptr);

// The texture scale that texture_global_scale sets (1 at start; values
// below 1 count as 1). The PNG decoder applies it when asked to.
int32_t Image_GlobalScale();
void Image_SetGlobalScale(int32_t scale);

// Rewrites count pixels from one byte order into another, in place.
void Pixels_Convert(uint8_t* pixels, size_t count, PixelOrder from, PixelOrder to);

// One decoded image: width x height pixels of 4 bytes in the given order,
// rows top first without padding, in a memory-manager block it owns.
class PixelBlock {
public:
    PixelBlock() = default;
    ~PixelBlock() { Free(); }
    PixelBlock(PixelBlock&& other) noexcept;
    PixelBlock& operator=(PixelBlock&& other) noexcept;
    PixelBlock(const PixelBlock&) = delete;
    PixelBlock& operator=(const PixelBlock&) = delete;

    // A new block; empty when the size is refused (Image_CheckSize) or memory
    // runs out. Zero-filled when clear is set.
    static PixelBlock Allocate(int32_t width, int32_t height, PixelOrder order, bool clear);
    // Takes over a memory-manager block of at least width x height x 4 bytes.
    static PixelBlock Adopt(uint8_t* pixels, int32_t width, int32_t height, PixelOrder order);

    explicit operator bool() const { return m_pixels != nullptr; }
    uint8_t* Data() const { return m_pixels; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    PixelOrder Order() const { return m_order; }
    size_t Size() const { return m_pixels ? static_cast<size_t>(m_width) * m_height * 4 : 0; }
    // Pixel (x, y) as its 4 bytes in the block's order.
    const uint8_t* At(int32_t x, int32_t y) const
    {
        return m_pixels + (static_cast<size_t>(y) * m_width + x) * 4;
    }

    // Rewrites the pixels into another byte order.
    void ConvertTo(PixelOrder order);
    // Hands the pixels over (free with MEM_FREE); the block is left empty.
    uint8_t* Release();
    void Free();

private:
    uint8_t* m_pixels = nullptr;
    int32_t m_width = -1;
    int32_t m_height = -1;
    PixelOrder m_order = PixelOrder::RGBA;
};

// PNG data of any colour type, bit depth or interlace -> 8-bit RGBA. With
// applyGlobalScale the image is halved while the remaining scale is above 1
// and both sides are at least 2 (the scale halving each time). Failures write
// "Not a PNG" or "ReadPNG :: a PNG error occured" to the release console.
PixelBlock PNG_Decode(const void* data, size_t size, bool applyGlobalScale);
// Reads only the header: the size PNG_Decode would deliver with the same
// scale setting. Width and height -1 and false when the header cannot be read.
bool PNG_GetSize(const void* data, size_t size, int32_t* width, int32_t* height,
                 bool applyGlobalScale);
// Halves (or otherwise shrinks) RGBA pixels by averaging 2 x 2 neighbours on
// a 16.16 fixed-point grid. Output and input may be the same block.
void PNG_HalveRGBA(int32_t newWidth, int32_t newHeight, uint8_t* output, int32_t oldWidth,
                   int32_t oldHeight, const uint8_t* input);

// Baseline or progressive JPEG, grey, YCbCr or CMYK -> 8-bit RGBA (alpha 0xFF).
// Truncated or corrupt data end with an empty block, as does a scan cut
// short by an early marker.
PixelBlock JPEG_Decode(const void* data, size_t size);

// The first image of a GIF on a canvas of the logical screen size, in BGRA:
// the image at its own rectangle (clipped to the screen) through its local
// colour map, else the global one; alpha 0 outside the image, for the
// graphic-control block's transparent index and for indexes past the map.
// A screen or frame larger than the data can describe gives an empty block.
PixelBlock GIF_Decode(const void* data, size_t size);

// Where a file a game names is written. The resolver turns the name into a
// path (at most pathSize bytes with its terminator) or refuses it.
using SavePathResolver = bool (*)(const char* name, char* path, size_t pathSize);
// A name game code may write to: not empty, not absolute (no leading "/" or
// "\", no drive letter), no ".." component ("\" counts as "/").
bool Image_IsSafeSaveName(const char* name);
// The resolver in force until the file layer installs the save area's: a safe
// name with "\" read as "/", relative to the working folder.
bool Image_DefaultSavePath(const char* name, char* path, size_t pathSize);
// Installs a resolver (null restores the default) and returns the previous one.
SavePathResolver Image_SetSavePathResolver(SavePathResolver resolver);
// Writes pixels as a PNG file into the save area (sprite_save,
// background_save): an absolute name or one that climbs out with ".." is
// refused (false), as is any name the save area refuses.
bool Asset_SavePng(const char* name, const void* pixels, int32_t width, int32_t height, PixelOrder order);

// Writes width x height pixels of the given order as an 8-bit RGBA PNG at
// the resolved path, creating the folders that lead to it. False, with a
// console message for libpng failures, when the name is refused, the file
// cannot be written or the pixels are missing; a partly written file is
// removed.
bool write_png_file(const char* name, const void* pixels, int32_t width, int32_t height,
                    PixelOrder order);
// The same PNG in a new memory-manager block (the caller frees it) of *size
// bytes; null, with the same console messages, when it cannot be made.
uint8_t* PNG_Encode(const void* pixels, int32_t width, int32_t height, PixelOrder order, size_t* size);
