/*
 * Decodes PNG, JPEG and GIF data held in memory into PixelBlocks of four bytes per pixel, and
 * encodes such pixels as PNG into a file or a memory block. Each decoder keeps its buffers in a
 * reader or frame struct owned by the public function, which releases the library's objects and
 * then adopts or frees the pixels. That split matters because libpng and libjpeg errors leave the
 * reading function by a long jump. Sizes are checked against the side limit and the length of the
 * data before pixels are allocated. The side limit, global PNG scale and save path resolver are
 * shared state that affects later calls.
 */
#include "Graphics/Graphics_Image.h"

#include <sys/stat.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

// clang-format off
#include <png.h>
#include <jpeglib.h>
#include <jerror.h>
#include <gif_lib.h>
// clang-format on

#include "Code/Code_Console.h"
#include "IO/IO_LoadSave.h"
#include "Memory/Memory_Manager.h"

namespace {

int32_t g_maxSide = kImageMaxSide;
int32_t g_globalScale = 1;

// Halvings PNG_Decode applies for a scale: while the remaining scale is
// above 1 and both sides are at least 2.
void ScaledSize(int32_t scale, int32_t* width, int32_t* height)
{
    // Has to match the loop in PNG_Decode, or PNG_GetSize reports a size the decoder does not
    // produce. Scale 4 on 100 x 3 gives 50 x 1 and stops there, because the height can no longer
    // be halved.
    while (scale > 1 && *width >= 2 && *height >= 2) {
        *width /= 2;
        *height /= 2;
        scale /= 2;
    }
}

// ---------------------------------------------------------------- PNG

// Everything a PNG read keeps lives here, outside the frame that calls
// setjmp, so nothing is lost or left unfreed when libpng jumps back.
struct PngReader {
    const uint8_t* data;
    size_t size;
    // Never above size, so size - pos in PNG_ReadCallback cannot wrap around.
    size_t pos;
    png_structp png;
    png_infop info;
    uint8_t* pixels;
    uint8_t** rows;
    int32_t width;
    int32_t height;
};

// libpng requires that its error function does not return; the jump lands at the latest setjmp of
// ReadPNG or WritePNG, which logs and returns false.
[[noreturn]] void PNG_ErrorCallback(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void PNG_WarningCallback(png_structp, png_const_charp) {}

void PNG_ReadCallback(png_structp png, png_bytep out, png_size_t length)
{
    auto* reader = static_cast<PngReader*>(png_get_io_ptr(png));
    // A short read cannot be reported by a return value, so truncated data becomes a libpng error
    // before anything is copied.
    if (length > reader->size - reader->pos) png_error(png, "read past the end of the data");
    memcpy(out, reader->data + reader->pos, length);
    reader->pos += length;
}

// Frees the libpng structs and the row table; the pixels stay for the caller.
void PngReader_Close(PngReader* reader)
{
    // Handles a reader that failed at any stage: png is null when its creation failed or was never
    // reached, and info is null when only the second creation failed.
    if (reader->png) png_destroy_read_struct(&reader->png, reader->info ? &reader->info : nullptr, nullptr);
    reader->png = nullptr;
    reader->info = nullptr;
    MEM_FREE(reader->rows);
    reader->rows = nullptr;
}

// Reads the header and, unless headerOnly, the whole image as 8-bit RGBA.
bool ReadPNG(PngReader* reader, bool headerOnly)
{
    // The length test comes first because png_sig_cmp reads eight bytes.
    if (!reader->data || reader->size < 8 || png_sig_cmp(reader->data, 0, 8) != 0) {
        Console_Release()->Output("Not a PNG\n");
        return false;
    }
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, reader, PNG_ErrorCallback,
                                         PNG_WarningCallback);
    if (reader->png) reader->info = png_create_info_struct(reader->png);
    if (!reader->png || !reader->info) {
        Console_Release()->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    // Any libpng error from here on returns to this point, including the png_error calls below.
    // Nothing is freed here; the caller runs PngReader_Close and frees the pixels.
    if (setjmp(png_jmpbuf(reader->png))) {
        Console_Release()->Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    png_set_read_fn(png, reader, PNG_ReadCallback);
    // The signature was already compared above, so reading starts after it and libpng is told that
    // those 8 bytes are gone. The two values have to agree.
    reader->pos = 8;
    png_set_sig_bytes(png, 8);
    // Set before png_read_info, so libpng itself refuses a header with larger sides.
    png_set_user_limits(png, static_cast<png_uint_32>(g_maxSide), static_cast<png_uint_32>(g_maxSide));
    png_read_info(png, info);

    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!Image_CheckSize(width, height)) png_error(png, "image too large");
    reader->width = static_cast<int32_t>(width);
    reader->height = static_cast<int32_t>(height);
    // A header-only read ends before the check against the data length, so a size can be reported
    // for a cut-short image whose full decoding is refused.
    if (headerOnly) return true;
    // Deflate packs at most 1032 bytes into one: an image whose rows (each
    // with its filter byte) would need more than the data can hold is cut
    // short, so it is refused before its pixels are allocated.
    const uint64_t rowBytes = png_get_rowbytes(png, info);
    if ((rowBytes + 1) * height > kPngBytesPerByte * static_cast<uint64_t>(reader->size))
        png_error(png, "image larger than its data can hold");

    // Whatever the colour type and depth: 8 bits per sample, RGB, and an
    // alpha byte from the image, its transparency chunk or 0xFF.
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (depth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTrns) png_set_tRNS_to_alpha(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    // The filler is added only when neither the colour type nor a transparency chunk supplies
    // alpha, so each case ends with exactly four channels.
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !hasTrns) png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    // Makes libpng recompute its row information, so the checks that follow see the converted
    // layout and not the stored one.
    png_read_update_info(png, info);
    // The row table below places rows width * 4 bytes apart. A longer row would overrun the next
    // one, and the last row would overrun the block.
    if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4 ||
        png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
        png_error(png, "unexpected row layout");

    size_t bytes = 0;
    // The same size passed this test earlier; the call is repeated only to get the byte count.
    Image_CheckSize(width, height, &bytes);
    // Both pointers are stored in the reader at once, so the caller can still free them if reading
    // the image jumps out.
    reader->pixels = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bytes));
    reader->rows = static_cast<uint8_t**>(MEM_ALLOC(sizeof(uint8_t*) * height));
    if (!reader->pixels || !reader->rows) png_error(png, "out of memory");
    for (png_uint_32 y = 0; y < height; ++y) reader->rows[y] = reader->pixels + static_cast<size_t>(y) * width * 4;
    png_read_image(png, reader->rows);
    return true;
}

// Writes through an open file, or into a growing memory-manager block when
// there is no file; a short write is a libpng error.
struct PngWriter {
    FILE* file;
    png_structp png;
    png_infop info;
    uint8_t** rows;
    uint8_t* bytes;
    // Bytes written so far, never above capacity; both stay 0 when writing to a file.
    size_t size;
    size_t capacity;
};

void PNG_WriteCallback(png_structp png, png_bytep data, png_size_t length)
{
    auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
    if (writer->file) {
        if (fwrite(data, 1, length, writer->file) != length) png_error(png, "write failed");
        return;
    }
    if (length > writer->capacity - writer->size) {
        // Doubles until the new data fits. With 4000 of 4096 bytes used and 5000 arriving, 8192
        // leaves 4192, which is too little, so the block grows to 16384.
        size_t grown = writer->capacity ? writer->capacity * 2 : 4096;
        while (grown - writer->size < length) grown *= 2;
        auto* block = static_cast<uint8_t*>(MEM_REALLOC(writer->bytes, grown));
        // The result is checked before it replaces writer->bytes, so a failed growth does not
        // overwrite the pointer that PNG_Encode frees.
        if (!block) png_error(png, "out of memory");
        writer->bytes = block;
        writer->capacity = grown;
    }
    memcpy(writer->bytes + writer->size, data, length);
    writer->size += length;
}
void PNG_FlushCallback(png_structp) {}

// Writes 8-bit RGBA without interlacing to whichever target the writer is set up for. On failure
// it returns with the libpng structs, row table and output bytes still in the writer; the caller
// releases them in both cases.
bool WritePNG(PngWriter* writer, const uint8_t* pixels, int32_t width, int32_t height, PixelOrder order)
{
    writer->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PNG_ErrorCallback,
                                          PNG_WarningCallback);
    if (!writer->png) {
        Console_Release()->Output("[write_png_file] png_create_write_struct failed\n");
        return false;
    }
    writer->info = png_create_info_struct(writer->png);
    if (!writer->info) {
        Console_Release()->Output("[write_png_file] png_create_info_struct failed\n");
        return false;
    }
    writer->rows = static_cast<uint8_t**>(MEM_ALLOC(sizeof(uint8_t*) * height));
    if (!writer->rows) return false;
    for (int32_t y = 0; y < height; ++y)
        writer->rows[y] = const_cast<uint8_t*>(pixels) + static_cast<size_t>(y) * width * 4;

    // Each stage calls setjmp again on the same buffer, so an error returns to the newest one and
    // the log names the stage that failed.
    if (setjmp(png_jmpbuf(writer->png))) {
        Console_Release()->Output("[write_png_file] Error during init_io\n");
        return false;
    }
    png_set_write_fn(writer->png, writer, PNG_WriteCallback, PNG_FlushCallback);

    if (setjmp(png_jmpbuf(writer->png))) {
        Console_Release()->Output("[write_png_file] Error during writing header\n");
        return false;
    }
    png_set_IHDR(writer->png, writer->info, static_cast<png_uint_32>(width),
                 static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(writer->png, writer->info);
    // The file holds red first, so libpng swaps red and blue of BGRA input while writing. RGBA
    // input goes through unchanged.
    if (order == PixelOrder::BGRA) png_set_bgr(writer->png);

    // libpng copies each row before transforming it, so the caller's pixels
    // are only read.
    if (setjmp(png_jmpbuf(writer->png))) {
        Console_Release()->Output("[write_png_file] Error during writing bytes\n");
        return false;
    }
    png_write_image(writer->png, writer->rows);

    if (setjmp(png_jmpbuf(writer->png))) {
        Console_Release()->Output("[write_png_file] Error during end of write\n");
        return false;
    }
    png_write_end(writer->png, nullptr);
    return true;
}

// Creates every folder on the way to the file the path names.
void CreateFoldersFor(char* path)
{
    // Starts at the second character so that a leading slash does not produce an empty folder
    // name. For saves/a/b.png it makes saves, then saves/a; the part after the last slash is left
    // for fopen. The path is cut in place and restored after each step.
    for (char* p = path + 1; *p; ++p) {
        if (*p != '/') continue;
        *p = 0;
        mkdir(path, 0777);  // an existing folder is fine; fopen reports the rest
        *p = '/';
    }
}

// Never null: Image_SetSavePathResolver puts the default back when given null, so write_png_file
// calls it without a test.
SavePathResolver g_savePathResolver = Image_DefaultSavePath;

// ---------------------------------------------------------------- JPEG

struct JpegError {
    // Has to stay the first member, because JPEG_ErrorExit casts libjpeg's pointer to the manager
    // back to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
};

[[noreturn]] void JPEG_ErrorExit(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// The memory source meets the end of the data with a warning and a fake
// end-of-image marker, and a scan cut short by a marker (an end marker
// placed early) is a warning too; either is an error here, not grey rows.
void JPEG_EmitMessage(j_common_ptr cinfo, int level)
{
    // libjpeg passes a negative level for warnings about damaged data and zero or more for trace
    // messages. Warnings other than the two below are ignored and decoding goes on.
    if (level >= 0) return;
    const int code = cinfo->err->msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER) JPEG_ErrorExit(cinfo);
}
void JPEG_OutputMessage(j_common_ptr) {}

// Allocated by JPEG_Decode and not a local of ReadJPEG, so the buffers and libjpeg state can still
// be released after an error jump.
struct JpegReader {
    jpeg_decompress_struct cinfo;
    JpegError error;
    uint8_t* pixels;
    uint8_t* line;
    int32_t width;
    int32_t height;
};

// Multiplies two 0..255 values as fractions of 255, rounded to nearest: 200 and 128 give 25727 /
// 255 = 100. Multiplying by 255 returns the other value unchanged.
uint8_t Mul255(unsigned a, unsigned b) { return static_cast<uint8_t>((a * b + 127) / 255); }

bool ReadJPEG(JpegReader* reader, const uint8_t* data, size_t size)
{
    jpeg_decompress_struct* cinfo = &reader->cinfo;
    // The error handlers and the jump target have to be in place before jpeg_create_decompress,
    // which can itself report an error.
    cinfo->err = jpeg_std_error(&reader->error.manager);
    reader->error.manager.error_exit = JPEG_ErrorExit;
    reader->error.manager.emit_message = JPEG_EmitMessage;
    reader->error.manager.output_message = JPEG_OutputMessage;
    if (setjmp(reader->error.jump)) return false;
    jpeg_create_decompress(cinfo);
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));

    // Skip tables-only datastreams; each one consumes data, and the end of
    // the data is an error, so this ends.
    int header = JPEG_HEADER_TABLES_ONLY;
    for (int tries = 0; tries < 64 && header == JPEG_HEADER_TABLES_ONLY; ++tries)
        header = jpeg_read_header(cinfo, FALSE);
    // Also refuses data that still had only tables after 64 headers.
    if (header != JPEG_HEADER_OK) return false;
    if (!Image_CheckSize(cinfo->image_width, cinfo->image_height)) return false;
    // Every 8 x 8 block of the image takes at least one bit of scan data.
    if (uint64_t{cinfo->image_width} * cinfo->image_height > kJpegPixelsPerByte * uint64_t{size}) return false;

    // libjpeg turns YCCK into CMYK but does not turn CMYK into RGB, so four-component images are
    // taken as CMYK and converted in the pixel loop. Grey stays one component and is spread there
    // too.
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE: cinfo->out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: cinfo->out_color_space = JCS_CMYK; break;
    default: cinfo->out_color_space = JCS_RGB; break;
    }
    jpeg_start_decompress(cinfo);
    const int components = cinfo->output_components;
    // The buffers and the loop below rely on unscaled output and on 1, 3 or 4 components; anything
    // else would be stepped through wrongly.
    if (cinfo->output_width != cinfo->image_width || cinfo->output_height != cinfo->image_height ||
        (components != 1 && components != 3 && components != 4))
        return false;
    reader->width = static_cast<int32_t>(cinfo->output_width);
    reader->height = static_cast<int32_t>(cinfo->output_height);
    size_t bytes = 0;
    Image_CheckSize(reader->width, reader->height, &bytes);
    reader->pixels = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bytes));
    reader->line = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(reader->width) * components));
    if (!reader->pixels || !reader->line) return false;
    // Adobe writes CMYK inverted (255 = no ink); others plain.
    const bool inverted = cinfo->saw_Adobe_marker;

    while (cinfo->output_scanline < cinfo->output_height) {
        // Taken before the read, because jpeg_read_scanlines advances output_scanline. Afterwards
        // it would name the next row.
        const size_t y = cinfo->output_scanline;
        JSAMPROW row = reader->line;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) return false;
        uint8_t* out = reader->pixels + y * reader->width * 4;
        const uint8_t* in = reader->line;
        for (int32_t x = 0; x < reader->width; ++x, out += 4, in += components) {
            if (components == 1) {
                out[0] = out[1] = out[2] = in[0];
            } else if (components == 3) {
                out[0] = in[0];
                out[1] = in[1];
                out[2] = in[2];
            } else {
                // Both branches bring the values to 255 = no ink. Plain data with cyan 55 and
                // black 127 becomes 200 and 128, so red is 100.
                const unsigned k = inverted ? in[3] : 255u - in[3];
                for (int c = 0; c < 3; ++c) out[c] = Mul255(inverted ? in[c] : 255u - in[c], k);
            }
            out[3] = 0xFF;
        }
    }
    // Every row is in; whatever follows the last scan is not needed.
    jpeg_abort_decompress(cinfo);
    return true;
}

// ---------------------------------------------------------------- GIF

struct GifReader {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

int GIF_ReadCallback(GifFileType* gif, GifByteType* out, int length)
{
    auto* reader = static_cast<GifReader*>(gif->UserData);
    if (length <= 0) return 0;
    size_t count = static_cast<size_t>(length);
    // At the end of the data this returns fewer bytes than asked for, down to 0, and giflib treats
    // the short read as an error.
    if (count > reader->size - reader->pos) count = reader->size - reader->pos;
    memcpy(out, reader->data + reader->pos, count);
    reader->pos += count;
    return static_cast<int>(count);
}

// The most pixels the data can describe: one LZW code of at most 12 bits
// stands for at most 4096 of them.
int64_t GIF_PixelLimit(const GifFileType* gif)
{
    return kGifPixelsPerByte * static_cast<int64_t>(static_cast<const GifReader*>(gif->UserData)->size);
}

// The first image of a GIF: its rectangle, colour map, raster and the
// transparent index of the graphic-control block before it.
struct GifFrame {
    int left, top, width, height;
    // Points into the GifFileType, so the frame has to be painted before the file is closed.
    const ColorMapObject* map;
    // One colour index per pixel, allocated by GIF_ReadFirstFrame and freed by GIF_Decode even
    // when the read failed halfway.
    uint8_t* raster;
    int transparent;
};

// Reads records up to and including the first image, and no further: the
// frame's size is checked before its raster is allocated, and the frames of
// an animation after the first are never decoded.
bool GIF_ReadFirstFrame(GifFileType* gif, GifFrame* frame)
{
    // This is -1, which no colour index equals, so an image without a graphic-control block has no
    // transparent pixels.
    frame->transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return false;
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
            if (code == GRAPHICS_EXT_FUNC_CODE && block) {
                GraphicsControlBlock gcb;
                // giflib puts the block's length in its first byte, so the contents start one byte
                // later.
                if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) frame->transparent = gcb.TransparentColor;
            }
            // All remaining sub-blocks have to be read, otherwise the next record type would be
            // taken from the middle of this extension.
            while (block)
                if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) return false;  // the end, or a broken file
        if (DGifGetImageDesc(gif) != GIF_OK) return false;
        const GifImageDesc& desc = gif->Image;
        size_t bytes = 0;
        if (!Image_CheckSize(desc.Width, desc.Height, &bytes) ||
            int64_t{desc.Width} * desc.Height > GIF_PixelLimit(gif))
            return false;
        // The image's own colour map wins over the one shared by the whole file; with neither, the
        // indexes have no colours and the read fails.
        frame->map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
        if (!frame->map || !frame->map->Colors || frame->map->ColorCount <= 0) return false;
        frame->left = desc.Left;
        frame->top = desc.Top;
        frame->width = desc.Width;
        frame->height = desc.Height;
        // The byte count is for four bytes per pixel, and the raster needs one.
        frame->raster = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(bytes / 4));
        if (!frame->raster) return false;
        // Interlaced rows come in four passes: every 8th from 0, every 8th
        // from 4, every 4th from 2, every 2nd from 1.
        static const int kStart[] = {0, 4, 2, 1};
        static const int kStep[] = {8, 8, 4, 2};
        const int passes = desc.Interlace ? 4 : 1;
        // Lines arrive in pass order and are stored at their final row. For an interlaced height
        // of 10 that is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9. Without interlacing the
        // single pass runs straight down.
        for (int pass = 0; pass < passes; ++pass) {
            const int first = desc.Interlace ? kStart[pass] : 0;
            const int step = desc.Interlace ? kStep[pass] : 1;
            for (int y = first; y < desc.Height; y += step)
                if (DGifGetLine(gif, frame->raster + static_cast<size_t>(y) * desc.Width, desc.Width) != GIF_OK)
                    return false;
        }
        return true;
    }
}

// Paints the frame onto the canvas at its rectangle, clipped to the screen.
void GIF_Place(const GifFileType* gif, const GifFrame& frame, PixelBlock* canvas)
{
    for (int fy = 0; fy < frame.height; ++fy) {
        // Added in 64 bits, then tested against the screen, since the file may place its image
        // partly or wholly outside.
        const int64_t y = static_cast<int64_t>(frame.top) + fy;
        if (y < 0 || y >= gif->SHeight) continue;
        const uint8_t* in = frame.raster + static_cast<size_t>(fy) * frame.width;
        for (int fx = 0; fx < frame.width; ++fx) {
            const int64_t x = static_cast<int64_t>(frame.left) + fx;
            if (x < 0 || x >= gif->SWidth) continue;
            const int index = in[fx];
            if (index >= frame.map->ColorCount) continue;  // left transparent
            uint8_t* out = canvas->Data() + (static_cast<size_t>(y) * gif->SWidth + x) * 4;
            const GifColorType& colour = frame.map->Colors[index];
            // Blue goes first because GIF_Decode allocates the canvas as BGRA. A transparent pixel
            // keeps its colour and only gets alpha 0.
            out[0] = colour.Blue;
            out[1] = colour.Green;
            out[2] = colour.Red;
            out[3] = index == frame.transparent ? 0 : 0xFF;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- limits

int32_t Image_MaxSide() { return g_maxSide; }

int32_t Image_SetMaxSide(int32_t side)
{
    const int32_t previous = g_maxSide;
    // A value outside 1..kImageMaxSide selects the maximum instead of being rejected. The previous
    // limit is returned so that a caller can put it back.
    g_maxSide = side >= 1 && side <= kImageMaxSide ? side : kImageMaxSide;
    return previous;
}

bool Image_CheckSize(int64_t width, int64_t height, size_t* bytes)
{
    // The parameters are 64-bit so that unsigned header values from the libraries compare without
    // turning negative. On failure *bytes is left untouched.
    if (width < 1 || height < 1 || width > g_maxSide || height > g_maxSide) return false;
    if (bytes) *bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
    return true;
}

int32_t Image_GlobalScale() { return g_globalScale; }
void Image_SetGlobalScale(int32_t scale) { g_globalScale = scale < 1 ? 1 : scale; }

void Pixels_Convert(uint8_t* pixels, size_t count, PixelOrder from, PixelOrder to)
{
    // The swap is its own inverse, so one loop serves both directions. The count is in pixels, not
    // bytes.
    if (from == to || !pixels) return;
    // Both orders differ only by red and blue trading places.
    for (size_t i = 0; i < count; ++i, pixels += 4) {
        const uint8_t first = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = first;
    }
}

// ---------------------------------------------------------------- PixelBlock

PixelBlock::PixelBlock(PixelBlock&& other) noexcept
    : m_pixels(other.m_pixels), m_width(other.m_width), m_height(other.m_height), m_order(other.m_order)
{
    // The source gives up the pixels, so one block owns them; null pixels with sides of -1 mark an
    // empty block.
    other.m_pixels = nullptr;
    other.m_width = other.m_height = -1;
}

PixelBlock& PixelBlock::operator=(PixelBlock&& other) noexcept
{
    // Moving a block onto itself has to be skipped, because Free would destroy the pixels about to
    // be taken over.
    if (this != &other) {
        Free();
        m_pixels = other.m_pixels;
        m_width = other.m_width;
        m_height = other.m_height;
        m_order = other.m_order;
        other.m_pixels = nullptr;
        other.m_width = other.m_height = -1;
    }
    return *this;
}

PixelBlock PixelBlock::Allocate(int32_t width, int32_t height, PixelOrder order, bool clear)
{
    size_t bytes = 0;
    // A refused size and a failed allocation both end as an empty block, the second one through
    // the null test in Adopt.
    if (!Image_CheckSize(width, height, &bytes)) return PixelBlock();
    auto* pixels = static_cast<uint8_t*>(clear ? MEM_ALLOC(bytes) : MEM_ALLOC_NOCLEAR(bytes));
    return Adopt(pixels, width, height, order);
}

// Takes ownership without copying. The pixels have to come from the memory manager, since Free
// returns them with MEM_FREE, and the sides are trusted to match the buffer.
PixelBlock PixelBlock::Adopt(uint8_t* pixels, int32_t width, int32_t height, PixelOrder order)
{
    PixelBlock block;
    if (!pixels) return block;
    block.m_pixels = pixels;
    block.m_width = width;
    block.m_height = height;
    block.m_order = order;
    return block;
}

void PixelBlock::ConvertTo(PixelOrder order)
{
    if (!m_pixels) return;
    Pixels_Convert(m_pixels, static_cast<size_t>(m_width) * m_height, m_order, order);
    m_order = order;
}

// Hands the pixels to the caller, who then has to free them with MEM_FREE; the block itself
// becomes empty.
uint8_t* PixelBlock::Release()
{
    uint8_t* pixels = m_pixels;
    m_pixels = nullptr;
    m_width = m_height = -1;
    return pixels;
}

void PixelBlock::Free()
{
    MEM_FREE(m_pixels);
    m_pixels = nullptr;
    m_width = m_height = -1;
}

// ---------------------------------------------------------------- PNG

void PNG_HalveRGBA(int32_t newWidth, int32_t newHeight, uint8_t* output, int32_t oldWidth,
                   int32_t oldHeight, const uint8_t* input)
{
    if (newWidth < 1 || newHeight < 1 || oldWidth < 1 || oldHeight < 1 || !output || !input) return;
    // Input steps per output pixel in 16.16 fixed point. Going from 5 columns to 2 gives 163840
    // (2.5), so output column 1 starts at input column 2 and averages columns 2 and 3.
    const int64_t sx = static_cast<int64_t>(oldWidth) * 65536 / newWidth;
    const int64_t sy = static_cast<int64_t>(oldHeight) * 65536 / newHeight;
    // Each output pixel reads only input pixels at or after its own position
    // when shrinking, so writing front to back in place is safe.
    for (int32_t i = 0; i < newHeight; ++i) {
        int64_t y0 = (i * sy) >> 16;
        if (y0 > oldHeight - 1) y0 = oldHeight - 1;
        // On the last row or column the neighbour is the pixel itself, so a side of 1 is averaged
        // without reading outside the image.
        const int64_t y1 = y0 + 1 < oldHeight ? y0 + 1 : y0;
        for (int32_t j = 0; j < newWidth; ++j) {
            int64_t x0 = (j * sx) >> 16;
            if (x0 > oldWidth - 1) x0 = oldWidth - 1;
            const int64_t x1 = x0 + 1 < oldWidth ? x0 + 1 : x0;
            const uint8_t* a = input + (y0 * oldWidth + x0) * 4;
            const uint8_t* b = input + (y0 * oldWidth + x1) * 4;
            const uint8_t* c = input + (y1 * oldWidth + x0) * 4;
            const uint8_t* d = input + (y1 * oldWidth + x1) * 4;
            uint8_t pixel[4];
            // The sum of four bytes reaches at most 1020, so the result fits a byte; fractions are
            // dropped, as 10, 20, 30 and 41 give 25. Alpha is averaged like the colours.
            for (int k = 0; k < 4; ++k) pixel[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k]) >> 2);
            memcpy(output + (static_cast<size_t>(i) * newWidth + j) * 4, pixel, 4);
        }
    }
}

PixelBlock PNG_Decode(const void* data, size_t size, bool applyGlobalScale)
{
    PngReader reader{};
    reader.data = static_cast<const uint8_t*>(data);
    // Null data counts as empty, and ReadPNG then rejects it.
    reader.size = data ? size : 0;
    const bool ok = ReadPNG(&reader, false);
    PngReader_Close(&reader);
    if (!ok) {
        MEM_FREE(reader.pixels);
        return PixelBlock();
    }
    int32_t width = reader.width;
    int32_t height = reader.height;
    uint8_t* pixels = reader.pixels;
    int32_t scale = applyGlobalScale ? g_globalScale : 1;
    bool shrunk = false;
    // Each round halves the image in place and halves the scale, dropping remainders: scale 3
    // gives one halving, 4 and 5 give two. The steps have to stay equal to those in ScaledSize.
    while (scale > 1 && width >= 2 && height >= 2) {
        PNG_HalveRGBA(width / 2, height / 2, pixels, width, height, pixels);
        width /= 2;
        height /= 2;
        scale /= 2;
        shrunk = true;
    }
    if (shrunk) {
        void* smaller = MEM_REALLOC(pixels, static_cast<size_t>(width) * height * 4);
        // If the block cannot be made smaller, the larger one is kept; its first rows already hold
        // the finished image.
        if (smaller) pixels = static_cast<uint8_t*>(smaller);
    }
    return PixelBlock::Adopt(pixels, width, height, PixelOrder::RGBA);
}

// Reads only the header. On failure both sizes become -1, and either output pointer may be null.
bool PNG_GetSize(const void* data, size_t size, int32_t* width, int32_t* height, bool applyGlobalScale)
{
    PngReader reader{};
    reader.data = static_cast<const uint8_t*>(data);
    reader.size = data ? size : 0;
    const bool ok = ReadPNG(&reader, true);
    PngReader_Close(&reader);
    int32_t w = -1;
    int32_t h = -1;
    if (ok) {
        w = reader.width;
        h = reader.height;
        ScaledSize(applyGlobalScale ? g_globalScale : 1, &w, &h);
    }
    if (width) *width = w;
    if (height) *height = h;
    return ok;
}

// ---------------------------------------------------------------- JPEG

PixelBlock JPEG_Decode(const void* data, size_t size)
{
    if (!data || size == 0) return PixelBlock();
    // The block has to start zeroed, so that buffers never reached by ReadJPEG are null when they
    // are freed below.
    auto* reader = static_cast<JpegReader*>(MEM_ALLOC(sizeof(JpegReader)));
    if (!reader) return PixelBlock();
    const bool ok = ReadJPEG(reader, static_cast<const uint8_t*>(data), size);
    // Runs after success and failure alike, since ReadJPEG returns early from many places without
    // releasing libjpeg's memory.
    jpeg_destroy_decompress(&reader->cinfo);
    MEM_FREE(reader->line);
    PixelBlock result;
    if (ok)
        result = PixelBlock::Adopt(reader->pixels, reader->width, reader->height, PixelOrder::RGBA);
    else
        MEM_FREE(reader->pixels);
    MEM_FREE(reader);
    return result;
}

// ---------------------------------------------------------------- GIF

PixelBlock GIF_Decode(const void* data, size_t size)
{
    if (!data || size == 0) return PixelBlock();
    GifReader reader{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GIF_ReadCallback, &error);
    if (!gif) return PixelBlock();
    PixelBlock canvas;
    // The canvas is bounded by the data too: a few bytes cannot make a
    // gigabyte of (transparent) screen.
    if (Image_CheckSize(gif->SWidth, gif->SHeight) && int64_t{gif->SWidth} * gif->SHeight <= GIF_PixelLimit(gif)) {
        GifFrame frame{};
        // The frame is decoded before the canvas is allocated, so a broken file costs no canvas.
        // The canvas is cleared because the frame may cover only part of the screen and the rest
        // has to be transparent.
        if (GIF_ReadFirstFrame(gif, &frame)) {
            canvas = PixelBlock::Allocate(gif->SWidth, gif->SHeight, PixelOrder::BGRA, true);
            if (canvas) GIF_Place(gif, frame, &canvas);
        }
        MEM_FREE(frame.raster);
    }
    // Comes after GIF_Place, which still reads the colour map owned by the file.
    DGifCloseFile(gif, &error);
    return canvas;
}

// ---------------------------------------------------------------- PNG files

bool Image_IsSafeSaveName(const char* name)
{
    if (!name || !*name) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    if (((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) && name[1] == ':')
        return false;
    const char* part = name;
    for (const char* p = name;; ++p) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            // Compares the whole part between separators, so only exactly two dots count. The end
            // of the string closes the last part in the same way.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return false;
            if (*p == 0) break;
            part = p + 1;
        }
    }
    return true;
}

bool Image_DefaultSavePath(const char* name, char* path, size_t pathSize)
{
    if (!Image_IsSafeSaveName(name) || !path) return false;
    const size_t length = strlen(name);
    // A name that does not fit together with its terminator is refused, not cut. The loop then
    // runs to length inclusive and copies the terminator too.
    if (length + 1 > pathSize) return false;
    for (size_t i = 0; i <= length; ++i) path[i] = name[i] == '\\' ? '/' : name[i];
    return true;
}

// Null selects the default resolver. The returned previous one lets a caller switch for a single
// save and switch back, as Asset_SavePng does.
SavePathResolver Image_SetSavePathResolver(SavePathResolver resolver)
{
    const SavePathResolver previous = g_savePathResolver;
    g_savePathResolver = resolver ? resolver : Image_DefaultSavePath;
    return previous;
}

namespace {
// Adapts the argument order of LoadSave_SaveFilename to that of a resolver.
bool SaveAreaPath(const char* name, char* path, size_t pathSize) { return LoadSave_SaveFilename(path, pathSize, name); }
}  // namespace

bool Asset_SavePng(const char* name, const void* pixels, int32_t width, int32_t height, PixelOrder order)
{
    // The name is tested here because SaveAreaPath, unlike the default resolver, does not test it
    // itself.
    if (!Image_IsSafeSaveName(name)) return false;
    // The resolver is shared by all saves, so it is replaced just for this call and restored
    // whether or not the write succeeds.
    const SavePathResolver previous = Image_SetSavePathResolver(SaveAreaPath);
    const bool ok = write_png_file(name, pixels, width, height, order);
    Image_SetSavePathResolver(previous);
    return ok;
}

// Returns a memory-manager block that the caller frees with MEM_FREE, or null with *size set to 0.
// The block may be larger than *size, since it grows by doubling. The sides are limited by
// kImageMaxSide, not by the adjustable limit used for decoding.
uint8_t* PNG_Encode(const void* pixels, int32_t width, int32_t height, PixelOrder order, size_t* size)
{
    if (size) *size = 0;
    if (!pixels || !size || width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide)
        return nullptr;
    PngWriter writer{};
    const bool ok = WritePNG(&writer, static_cast<const uint8_t*>(pixels), width, height, order);
    if (writer.png) png_destroy_write_struct(&writer.png, writer.info ? &writer.info : nullptr);
    MEM_FREE(writer.rows);
    if (!ok) {
        MEM_FREE(writer.bytes);
        return nullptr;
    }
    *size = writer.size;
    return writer.bytes;
}

bool write_png_file(const char* name, const void* pixels, int32_t width, int32_t height, PixelOrder order)
{
    if (!pixels || width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide) return false;
    char path[4096];
    if (!g_savePathResolver(name, path, sizeof path)) return false;
    // Ends the path even if a resolver filled the whole buffer, since the folder loop and fopen
    // read up to the terminator.
    path[sizeof path - 1] = 0;
    CreateFoldersFor(path);
    FILE* file = fopen(path, "wb");
    if (!file) return false;

    PngWriter writer{};
    writer.file = file;
    bool ok = WritePNG(&writer, static_cast<const uint8_t*>(pixels), width, height, order);
    if (writer.png) png_destroy_write_struct(&writer.png, writer.info ? &writer.info : nullptr);
    MEM_FREE(writer.rows);
    // Buffered bytes may reach the disk only now, so a full disk can show up first as a failed
    // close. That counts as a failed write.
    if (fclose(file) != 0) ok = false;
    // Leaves no half-written image behind under the requested name.
    if (!ok) remove(path);
    return ok;
}
