// Small images encoded in memory by the real libraries (and BMP files built
// by hand), for the decoder and bitmap tests and the fuzz seeds.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// clang-format off
#include <png.h>
#include <jpeglib.h>
#include <gif_lib.h>
// clang-format on

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------- PNG

struct PngLayout {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int bitDepth = 8;
    bool interlace = false;
    // EncodePNG cuts or zero-fills these to height times PngRowBytes, so a test may leave them
    // short or empty.
    Bytes rows;                       // packed rows as PNG stores them (16-bit big-endian)
    std::vector<png_color> palette;   // palette images
    Bytes paletteAlpha;               // tRNS of a palette image
    bool greyKey = false;             // tRNS of a grey image
    uint16_t greyKeyValue = 0;
};

inline int PngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

inline size_t PngRowBytes(const PngLayout& s)
{
    // Rounds up to whole bytes, since a PNG row starts on a byte boundary: 3 palette pixels of 4
    // bits make 12 bits, and (12 + 7) / 8 gives 2 bytes.
    return (static_cast<size_t>(s.width) * PngChannels(s.colourType) * s.bitDepth + 7) / 8;
}

inline void PngAppend(png_structp png, png_bytep data, png_size_t length)
{
    // The io pointer is the Bytes that PngWrite hands to png_set_write_fn, so the file grows in
    // the caller's vector.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Passed because libpng, given a null flush function, falls back to one that treats the io pointer
// as a FILE.
inline void PngNoFlush(png_structp) {}

// Only plain pointers live in the frame that calls setjmp.
inline bool PngWrite(const PngLayout* s, png_bytep* rows, Bytes* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) return false;
    // libpng reports an error in a later call by jumping back here. Bytes appended before the
    // error stay in out; EncodePNG clears them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, PngAppend, PngNoFlush);
    // The header goes first: libpng checks the palette length against the colour type and bit
    // depth set here.
    png_set_IHDR(png, info, s->width, s->height, s->bitDepth, s->colourType,
                 s->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!s->palette.empty())
        png_set_PLTE(png, info, s->palette.data(), static_cast<int>(s->palette.size()));
    // The list may be shorter than the palette; PNG treats the remaining entries as opaque. One
    // alpha value for four colours affects index 0 alone.
    if (!s->paletteAlpha.empty())
        png_set_tRNS(png, info, s->paletteAlpha.data(), static_cast<int>(s->paletteAlpha.size()), nullptr);
    if (s->greyKey) {
        png_color_16 key{};
        key.gray = s->greyKeyValue;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Takes full-size rows and picks out the Adam7 passes itself, so an interlaced image needs no
    // reordering here, unlike in EncodeGIF.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Owns the vectors that PngWrite sees only through pointers, because a longjmp out of a frame
// holding them would skip their destructors. An empty result means that the encoding failed.
inline Bytes EncodePNG(const PngLayout& s)
{
    Bytes out;
    Bytes rows = s.rows;
    rows.resize(PngRowBytes(s) * s.height);
    std::vector<png_bytep> pointers(s.height);
    for (int y = 0; y < s.height; ++y) pointers[y] = rows.data() + PngRowBytes(s) * y;
    if (!PngWrite(&s, pointers.data(), &out)) out.clear();
    return out;
}

// An 8-bit RGBA PNG of the given pixels (4 bytes each).
inline Bytes EncodeRGBA(int width, int height, const Bytes& pixels)
{
    PngLayout s;
    s.width = width;
    s.height = height;
    s.rows = pixels;
    return EncodePNG(s);
}

// ---------------------------------------------------------------- JPEG

// components 1 (grey), 3 (RGB) or 4 (CMYK, written with the Adobe marker).
inline Bytes EncodeJPEG(int width, int height, int components, const Bytes& pixels, int quality = 100,
                        bool progressive = false)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error handler ends the process on a fatal error, so there is no failure result
    // to test for.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    // Must be set before jpeg_set_defaults, which chooses the file's colour space from it: RGB is
    // stored as YCbCr, while grey and CMYK stay as they are.
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg wants a non-const row but only reads it. The pixels are not padded here, so the
        // caller must supply width x height x components bytes.
        JSAMPROW row = const_cast<uint8_t*>(pixels.data()) +
                       static_cast<size_t>(cinfo.next_scanline) * width * components;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_finish_compress has set the final buffer and size by now. The buffer was allocated by
    // the library's memory destination, and destroying the compressor does not release it, hence
    // the free after the copy.
    Bytes out(buffer, buffer + size);
    free(buffer);
    return out;
}

// ---------------------------------------------------------------- GIF

struct GifSpec {
    int screenWidth = 1;
    int screenHeight = 1;
    std::vector<GifColorType> globalMap;  // empty: none (must be a power of two in size)
    int left = 0;
    int top = 0;
    int width = 1;
    int height = 1;
    std::vector<GifColorType> localMap;  // empty: none
    Bytes raster;                        // width x height indexes, top row first
    bool interlace = false;              // rows stored in the four interlace passes
    bool control = false;                // write a graphic-control block
    int transparent = NO_TRANSPARENT_COLOR;
};

inline int GifAppend(GifFileType* gif, const GifByteType* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Smallest number of bits that can index count colours, at least 1: 2 colours give 1, 4 give 2 and
// 5 give 3.
inline int GifBits(size_t count)
{
    int bits = 1;
    while ((size_t{1} << bits) < count) ++bits;
    return bits;
}

inline Bytes EncodeGIF(const GifSpec& s)
{
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, GifAppend, &error);
    if (!gif) return {};
    // Selects the GIF89a signature, which graphic-control blocks belong to. It must precede the
    // screen descriptor, because the signature is written with it.
    EGifSetGifVersion(gif, true);
    // GifMakeMapObject returns null for a size that is not a power of two, and the file is then
    // written as if no map had been given.
    ColorMapObject* global =
        s.globalMap.empty() ? nullptr
                            : GifMakeMapObject(static_cast<int>(s.globalMap.size()), s.globalMap.data());
    ColorMapObject* local =
        s.localMap.empty() ? nullptr : GifMakeMapObject(static_cast<int>(s.localMap.size()), s.localMap.data());
    const int depth = global ? GifBits(s.globalMap.size()) : 8;
    bool ok = EGifPutScreenDesc(gif, s.screenWidth, s.screenHeight, depth, 0, global) == GIF_OK;
    // A graphic-control block applies to the image that follows it, so it is written before the
    // image descriptor.
    if (ok && s.control) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSAL_UNSPECIFIED;
        gcb.TransparentColor = s.transparent;
        GifByteType bytes[4];
        EGifGCBToExtension(&gcb, bytes);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, bytes) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, s.left, s.top, s.width, s.height, s.interlace, local) == GIF_OK;
    Bytes raster = s.raster;
    // Works on a copy, which gives EGifPutLine writable rows and fills missing indexes with 0.
    raster.resize(static_cast<size_t>(s.width) * s.height);
    std::vector<int> order;
    // giflib writes lines in the order it gets them, so the passes are laid out here. For a height
    // of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
    if (s.interlace) {
        for (int y = 0; y < s.height; y += 8) order.push_back(y);
        for (int y = 4; y < s.height; y += 8) order.push_back(y);
        for (int y = 2; y < s.height; y += 4) order.push_back(y);
        for (int y = 1; y < s.height; y += 2) order.push_back(y);
    } else {
        for (int y = 0; y < s.height; ++y) order.push_back(y);
    }
    for (int y : order)
        ok = ok && EGifPutLine(gif, raster.data() + static_cast<size_t>(y) * s.width, s.width) == GIF_OK;
    // Runs after a failure too, since it frees gif; on success it also appends the trailer through
    // GifAppend. giflib keeps its own copies of the colour maps, so the two made here are freed
    // separately, and null is accepted.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    if (!ok) out.clear();
    return out;
}

// ---------------------------------------------------------------- BMP

inline void PutU16(Bytes& b, size_t at, uint32_t v)
{
    // Little-endian, like the rest of a BMP header. The bytes must already exist in b: neither
    // helper grows it.
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Fields go into the header unchecked, and the number of rows need not match height, so a test can
// also describe inconsistent files.
struct BmpSpec {
    int32_t width = 1;
    int32_t height = 1;  // negative: top-down
    int bits = 24;
    uint32_t compression = 0;
    uint32_t coloursUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB entries, written blue, green, red, 0
    std::vector<Bytes> rows;        // file order, unpadded; padding is filled with 0xEE
};

inline Bytes EncodeBMP(const BmpSpec& s)
{
    // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, and (72 + 31) /
    // 32 * 4 gives 12 bytes.
    const size_t stride = (static_cast<size_t>(s.width) * s.bits + 31) / 32 * 4;
    // File header of 14 bytes, info header of 40, then the palette: with 2 entries the pixels
    // start at 62.
    const size_t offset = 14 + 40 + s.palette.size() * 4;
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    PutU32(b, 10, static_cast<uint32_t>(offset));
    PutU32(b, 14, 40);
    PutU32(b, 18, static_cast<uint32_t>(s.width));
    // A negative height is stored in two's complement, so -2 becomes 0xFFFFFFFE.
    PutU32(b, 22, static_cast<uint32_t>(s.height));
    PutU16(b, 26, 1);
    PutU16(b, 28, static_cast<uint32_t>(s.bits));
    PutU32(b, 30, s.compression);
    PutU32(b, 46, s.coloursUsed);
    for (size_t i = 0; i < s.palette.size(); ++i) PutU32(b, 54 + 4 * i, s.palette[i]);
    for (const Bytes& row : s.rows) {
        Bytes padded(stride, 0xEE);
        // A row longer than the stride is cut, and a shorter one keeps 0xEE in its tail, so a
        // decoder that takes padding for pixels shows it.
        memcpy(padded.data(), row.data(), row.size() < stride ? row.size() : stride);
        b.insert(b.end(), padded.begin(), padded.end());
    }
    // The file size is known only once the rows are appended, so it is filled in last.
    PutU32(b, 2, static_cast<uint32_t>(b.size()));
    return b;
}

}  // namespace fixtures
