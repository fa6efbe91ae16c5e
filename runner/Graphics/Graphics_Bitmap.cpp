/*
 * Builds, decodes and converts images in memory, using two containers. TBitmap holds a block laid
 * out like a bitmap file without its first two bytes, in one of several pixel formats; CBitmap32
 * holds a bare array of 0xAARRGGBB words, top row first. File bytes enter through TBitmap::Load
 * and raw pixels through BitmapLoader, whose GetFrame gives out separate TBitmap copies.
 * CBitmap32::Convert locks a bitmap and expands its pixels, later steps work on the words in
 * place, and ToTBitmap leads back. A size from a caller or a file goes through Image_CheckSize
 * before pixels are allocated for it.
 */
#include "Graphics/Graphics_Bitmap.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Memory/Memory_Manager.h"

// Convert in alpha mode and ToTBitmap copy bytes straight between the two containers, which gives
// the right colours only with this byte order.
static_assert(std::endian::native == std::endian::little,
              "CBitmap32 words 0xAARRGGBB are blue, green, red, alpha bytes in memory");

namespace {

// Offset of the pixels from the start of a bitmap file, for blocks made here.
constexpr uint32_t kBlockPixelOffset = kBitmapHeaderSize + 2;

// Bytes are joined one by one, so p needs no alignment: in a bitmap file the pixel offset sits at
// byte 10, which is no multiple of 4. Bytes 0x34 0x12 give 0x1234.
uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t ReadU32(const uint8_t* p)
{
    // The top byte is made unsigned before its shift, since 0x80 or more would otherwise be
    // shifted into the sign bit of an int.
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void WriteU16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void WriteU32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

int32_t BitsOfFormat(int32_t format)
{
    // Indexed directly by format, with entry 0 as a filler. Formats 4 and 5 both occupy 16 bits a
    // pixel, and a format outside 1 to 7 counts as 32.
    static const int32_t bits[] = {32, 1, 4, 8, 16, 16, 24, 32};
    return format >= 1 && format <= 7 ? bits[format] : 32;
}

// The file size, pixel offset and information header of a block made here.
void WriteHeader(uint8_t* block, int32_t width, int32_t height, int32_t bits, size_t pixelBytes)
{
    // Fields not written below stay 0, among them the compression field at 28, where 0 means
    // uncompressed. Offsets here are 2 less than in a file: the width is at 16 in the block and at
    // 18 in Load.
    memset(block, 0, kBitmapHeaderSize);
    // File size and pixel offset are counted from the start of a file, so both include the two
    // signature bytes that the block does not hold.
    WriteU32(block + 0, static_cast<uint32_t>(kBitmapHeaderSize + 2 + pixelBytes));
    WriteU32(block + 8, kBlockPixelOffset);
    WriteU32(block + 12, 40);
    WriteU32(block + 16, static_cast<uint32_t>(width));
    // A negative height marks rows stored from the top: 10 rows are written as -10. Attach turns
    // the sign back when it reads the field.
    WriteU32(block + 20, static_cast<uint32_t>(-height));  // rows top first
    WriteU16(block + 24, 1);
    WriteU16(block + 26, static_cast<uint16_t>(bits));
    WriteU32(block + 32, static_cast<uint32_t>(pixelBytes));
}

// The upper bits are repeated in the low ones so that the full range is reached: 31 becomes 255
// and 16 becomes 132. A plain shift would stop at 248.
uint8_t Expand5(uint32_t v) { return static_cast<uint8_t>((v << 3) | (v >> 2)); }
// The same for 6 bits: 63 becomes 255 and 32 becomes 130.
uint8_t Expand6(uint32_t v) { return static_cast<uint8_t>((v << 2) | (v >> 4)); }

uint32_t Word(uint8_t red, uint8_t green, uint8_t blue)
{
    return 0xFF000000u | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(green) << 8 | blue;
}

// A script colour 0x00BBGGRR as an opaque 0xAARRGGBB word.
uint32_t ScriptColourWord(uint32_t colour)
{
    // Red is the lowest byte of a script colour but the third byte of a pixel word, so 0x000000FF
    // becomes 0xFFFF0000.
    return Word(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                static_cast<uint8_t>(colour >> 16));
}

// Each colour byte round-to-nearest (ties to even) of a x (1 - t) + b x t.
uint32_t GradientColour(uint32_t colour1, uint32_t colour2, double t)
{
    uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const double a = (colour1 >> (8 * i)) & 0xFF;
        const double b = (colour2 >> (8 * i)) & 0xFF;
        // nearbyint follows the current rounding mode; ties go to even under the default one. From
        // 0 to 255 at t = 0.5 the value 127.5 becomes 128.
        double v = std::nearbyint(a * (1.0 - t) + b * t);
        // Keeps the cast to a byte in range should t lie outside 0 to 1; the shapes in
        // CreateGradient stay within it.
        v = v < 0 ? 0 : v > 255 ? 255 : v;
        bytes[i] = static_cast<uint8_t>(v);
    }
    // The loop starts at the lowest byte, so bytes[0] is red, as in ScriptColourWord.
    return Word(bytes[0], bytes[1], bytes[2]);
}

int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }

// Whether pixel (x, y) lies in ring k of the ellipse gradient.
bool InEllipseRing(int32_t k, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // Must come first: a pixel that passes has k <= x <= w - 1 - k, so w - 2k is at least 1, and
    // likewise h - 2k. The divisors below are then never 0.
    if (y < k || y > h - 1 - k || x < k || x > w - 1 - k) return false;
    // Distance from the centre in units of the ring's radius, taken at the pixel's left edge: with
    // w = 4 and k = 0, x = 0 gives -1 and x = 3 gives 0.5.
    const double dx = (x - w / 2.0) / ((w - 2.0 * k) / 2.0);
    const double dy = (y - h / 2.0) / ((h - 2.0 * k) / 2.0);
    return dx * dx + dy * dy <= 1.0;
}

// Selects the formats Convert accepts: kConvertOpaque takes 24 and 32 bits, kConvertOpaqueAny also
// 15 and 16, kConvertAlpha 32 bits alone. The last keeps the stored alpha; the others set it to
// 255.
enum ConvertMode { kConvertOpaque = 0, kConvertOpaqueAny = 1, kConvertAlpha = 2 };

}  // namespace

int32_t TBitmap_FormatFromBits(int32_t bits)
{
    // 15 and 16 are separate formats although both take two bytes a pixel, because their green
    // fields differ in width. A depth not listed becomes kBitmap32.
    switch (bits) {
    case 1: return kBitmap1;
    case 4: return kBitmap4;
    case 8: return kBitmap8;
    case 15: return kBitmap15;
    case 16: return kBitmap16;
    case 24: return kBitmap24;
    default: return kBitmap32;
    }
}

// Bytes in one row without padding, unlike file rows, which are filled up to 4 bytes: 3 pixels of
// 24 bits give 9, not 12. Packed formats round up, so 9 pixels of 1 bit give 2.
int32_t TBitmap_PitchOf(int32_t format, int32_t width)
{
    // The upper bound keeps width * 4 within int32_t. A width beyond it, or a negative one, gives
    // a pitch of 0.
    if (width < 0 || width > INT32_MAX / 4) return 0;
    switch (format) {
    case kBitmap1: return (width + 7) / 8;
    case kBitmap4: return (width + 1) / 2;
    case kBitmap8: return width;
    case kBitmap15:
    case kBitmap16: return width * 2;
    case kBitmap24: return width * 3;
    default: return width * 4;
    }
}

// ---------------------------------------------------------------- TBitmap

TBitmap* TBitmap_Create() { return Mem_New<TBitmap>(); }

TBitmap::~TBitmap()
{
    Release();
    ++m_changes;
}

// Drops the pixels but keeps width, height and format, from which Lock can make a new block. It
// does not count as a change; callers that need that raise m_changes themselves.
void TBitmap::Release()
{
    MEM_FREE(m_data);
    m_data = nullptr;
    m_pixels = nullptr;
    m_size = 0;
}

// The pitch depends on both format and width, so each write to either is followed by this.
void TBitmap::Recompute() { m_pitch = TBitmap_PitchOf(m_format, m_width); }

void TBitmap::SetWidth(int32_t width)
{
    // The present block is not touched; the next Lock decides whether it is still large enough for
    // the new pitch and height.
    m_width = width < 0 ? 0 : width;
    Recompute();
    ++m_changes;
}

void TBitmap::SetHeight(int32_t height)
{
    m_height = height < 0 ? 0 : height;
    Recompute();
    ++m_changes;
}

void TBitmap::SetFormat(int32_t format)
{
    // A value outside the known range falls back to kBitmap32, so m_format set here is one that
    // PitchOf and BitsOfFormat know.
    m_format = format >= kBitmap1 && format <= kBitmap32 ? format : kBitmap32;
    Recompute();
    ++m_changes;
}

void TBitmap::FreeData()
{
    Release();
    ++m_changes;
}

// Gives the bitmap a fresh block for its present size and format. The old block goes first, so
// after a failure there are no pixels at all.
bool TBitmap::MakeBlock()
{
    Release();
    if (!Image_CheckSize(m_width, m_height)) return false;
    const size_t pixelBytes = static_cast<size_t>(m_pitch) * m_height;
    // MEM_ALLOC is the clearing allocator, unlike MEM_ALLOC_NOCLEAR, so new pixels start as 0,
    // which at 32 bits is transparent black.
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(kBitmapHeaderSize + pixelBytes));
    if (!block) return false;
    WriteHeader(block, m_width, m_height, BitsOfFormat(m_format), pixelBytes);
    m_data = block;
    m_size = kBitmapHeaderSize + pixelBytes;
    m_pixels = block + kBitmapHeaderSize;
    return true;
}

// The return value is the start of the top row whatever row is asked for; the address of that row
// goes to rowPointer. A row out of range leaves *rowPointer null while the return value stays
// usable, so the two must be checked separately.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowPointer, int32_t* pitch)
{
    if (rowPointer) *rowPointer = nullptr;
    if (pitch) *pitch = m_pitch;
    const size_t need = static_cast<size_t>(m_pitch) * m_height;
    // Counts the bytes ahead of the pixels too, since m_pixels may lie further in than the usual
    // header after CopyFrom or Attach. If the block is too small a cleared one replaces it, and
    // the former pixels are lost.
    if (!m_data || static_cast<size_t>(m_pixels - m_data) + need > m_size) {
        if (!MakeBlock()) return nullptr;
    }
    if (rowPointer && row >= 0 && row < m_height) *rowPointer = m_pixels + static_cast<size_t>(row) * m_pitch;
    return m_pixels;
}

void TBitmap::CopyFrom(const IBitmap& other)
{
    // Frees this bitmap's pixels before other is read, so other must be a different object.
    FreeData();
    m_width = other.GetWidth();
    m_height = other.GetHeight();
    m_format = other.GetFormat();
    Recompute();
    const uint8_t* block = other.Block();
    const size_t size = other.BlockSize();
    // Size and format have been taken over by now, so a source without a block gives a bitmap that
    // has dimensions but no pixels yet.
    if (!block || size < kBitmapHeaderSize) return;
    // The pixel offset counts from the file start, two bytes before the block.
    const uint32_t offset = ReadU32(block + 8);
    // Keeps m_pixels inside the copy or just at its end. Whether all rows fit behind it is tested
    // later, in Lock.
    if (offset < 2 || offset - 2 > size) return;
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(size));
    if (!copy) return;
    memcpy(copy, block, size);
    m_data = copy;
    m_size = size;
    // Offset 54 in a file is byte 52 of the block.
    m_pixels = copy + (offset - 2);
}

// Takes ownership of the block whatever the outcome: it is kept on success and freed on failure,
// so the caller must not use or free it after a false return. The block must come from the same
// allocator.
bool TBitmap::Attach(uint8_t* block, size_t size)
{
    Release();
    size_t bytes = 0;
    bool ok = block && size >= kBitmapHeaderSize;
    if (ok) {
        const uint32_t offset = ReadU32(block + 8);
        // The fields are signed 32-bit numbers, widened before use so that even the lowest height
        // can be negated without overflow.
        const int64_t width = static_cast<int32_t>(ReadU32(block + 16));
        int64_t height = static_cast<int32_t>(ReadU32(block + 20));
        if (height < 0) height = -height;
        // The offset must lie past the header, and offset - 2 is compared with size before it is
        // subtracted, so the unsigned difference cannot wrap.
        ok = offset >= kBlockPixelOffset && Image_CheckSize(width, height, &bytes) &&
             offset - 2 <= size && size - (offset - 2) >= bytes;
        if (ok) {
            m_data = block;
            m_size = size;
            m_pixels = block + (offset - 2);
            m_width = static_cast<int32_t>(width);
            m_height = static_cast<int32_t>(height);
            // The depth field is not read: the block is taken as 32-bit pixels, and the bytes
            // needed were worked out on that basis.
            m_format = kBitmap32;
            Recompute();
        }
    }
    if (!ok) MEM_FREE(block);
    return ok;
}

// Reads an uncompressed bitmap file of 1, 4, 8, 16, 24 or 32 bits. 24-bit files stay 24-bit, the
// others become 32-bit, and rows end up top first. The old pixels are freed at once, so a failed
// load leaves none, while width, height and format keep their former values.
bool TBitmap::Load(const void* data, size_t size)
{
    FreeData();
    if (!data || size == 0) return false;  // nothing left to read
    const auto* file = static_cast<const uint8_t*>(data);
    if (size < 2 || file[0] != 'B' || file[1] != 'M') return false;
    // 14 bytes of file header and the 40 bytes of the smallest information header accepted; the
    // fixed offsets read below all lie within these 54.
    if (size < 14 + 40) return false;

    const uint32_t pixelOffset = ReadU32(file + 10);
    const uint32_t infoSize = ReadU32(file + 14);
    // Longer headers are allowed, as the palette position is derived from this length, but the
    // header must end within the data.
    if (infoSize < 40 || infoSize > size - 14) return false;
    const int64_t width = static_cast<int32_t>(ReadU32(file + 18));
    const int64_t rawHeight = static_cast<int32_t>(ReadU32(file + 22));
    const uint32_t bits = ReadU16(file + 28);
    const uint32_t compression = ReadU32(file + 30);
    const uint32_t coloursUsed = ReadU32(file + 46);
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;
    if (!Image_CheckSize(width, height)) return false;
    if (compression != 0) return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;

    // File rows are padded to 4 bytes; the last one may lack its padding.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Bytes of a row that hold pixels: 5 pixels of 24 bits use 15 bytes, while the stride is 16.
    const size_t used = (static_cast<size_t>(width) * bits + 7) / 8;
    const size_t paletteStart = 14 + static_cast<size_t>(infoSize);
    // Pixels may not begin inside the header or palette start. The order also keeps the
    // subtractions in the next check and in the palette count from wrapping.
    if (pixelOffset < paletteStart || pixelOffset > size) return false;
    if (size - pixelOffset < stride * static_cast<size_t>(height - 1) + used) return false;

    size_t paletteCount = 0;
    if (bits <= 8) {
        // A count of 0 in the file means the full palette, 2 to the power of bits; a larger count
        // than that is ignored.
        paletteCount = size_t{1} << bits;
        if (coloursUsed != 0 && coloursUsed < paletteCount) paletteCount = coloursUsed;
        // Entries take 4 bytes and must end before the pixels. With the palette at 54 and pixels
        // at 118 there is room for 16, even if the header claims 256.
        const size_t room = (pixelOffset - paletteStart) / 4;
        if (paletteCount > room) paletteCount = room;
    }
    const uint8_t* palette = file + paletteStart;

    const int32_t w = static_cast<int32_t>(width);
    const int32_t h = static_cast<int32_t>(height);
    const int32_t format = bits == 24 ? kBitmap24 : kBitmap32;
    const int32_t pitch = TBitmap_PitchOf(format, w);
    const size_t pixelBytes = static_cast<size_t>(pitch) * h;
    auto* block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(kBitmapHeaderSize + pixelBytes));
    if (!block) return false;
    WriteHeader(block, w, h, BitsOfFormat(format), pixelBytes);
    uint8_t* pixels = block + kBitmapHeaderSize;

    for (int32_t r = 0; r < h; ++r) {
        const uint8_t* src = file + pixelOffset + static_cast<size_t>(r) * stride;
        // Files with a positive height store the bottom row first: with h = 3, file row 0 goes to
        // row 2.
        uint8_t* dst = pixels + static_cast<size_t>(topDown ? r : h - 1 - r) * pitch;
        if (bits == 24 || bits == 32) {
            // The file has the same byte order as the block, so rows are copied whole. The pitch
            // has no padding, so that of the file is left behind; at 32 bits the alpha byte is
            // kept as stored.
            memcpy(dst, src, static_cast<size_t>(pitch));
            continue;
        }
        for (int32_t x = 0; x < w; ++x, dst += 4) {
            if (bits == 16) {
                // Uncompressed 16-bit files hold 5 bits each of red, green and blue, and the top
                // bit is not used: 0x7C00 is full red.
                const uint32_t v = ReadU16(src + 2 * x);
                dst[0] = Expand5(v & 31);
                dst[1] = Expand5((v >> 5) & 31);
                dst[2] = Expand5((v >> 10) & 31);
                dst[3] = 0xFF;
                continue;
            }
            const size_t bit = static_cast<size_t>(x) * bits;
            // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 starts at bit 8 and
            // takes the upper half of byte 1 (shift 4); x = 3 takes the lower half (shift 0).
            const uint32_t index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
            // An index past the palette entries really present would read other data, so it gives
            // black instead.
            if (index < paletteCount) {
                // The fourth byte of a palette entry is no alpha value, so three are copied and
                // alpha is set to 255 below.
                memcpy(dst, palette + 4 * index, 3);
            } else {
                dst[0] = dst[1] = dst[2] = 0;
            }
            dst[3] = 0xFF;
        }
    }
    // The members are set after the last step that can fail, so a half-decoded block is never
    // visible. The change was already counted by FreeData.
    m_data = block;
    m_size = kBitmapHeaderSize + pixelBytes;
    m_pixels = pixels;
    m_width = w;
    m_height = h;
    m_format = format;
    Recompute();
    return true;
}

// ---------------------------------------------------------------- BitmapLoader

BitmapLoader::BitmapLoader(const void* pixels, int32_t width, int32_t height, PixelOrder order)
{
    size_t bytes = 0;
    // If the input is unfit or memory runs out no block is made, and GetFrame then answers null.
    if (!pixels || !Image_CheckSize(width, height, &bytes)) return;
    m_block = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(kBitmapHeaderSize + bytes));
    if (!m_block) return;
    m_size = kBitmapHeaderSize + bytes;
    WriteHeader(m_block, width, height, 32, bytes);
    memcpy(m_block + kBitmapHeaderSize, pixels, bytes);
    // Works on the loader's own copy, so the caller's pixels keep their order and need not outlive
    // the constructor.
    Pixels_Convert(m_block + kBitmapHeaderSize, static_cast<size_t>(width) * height, order,
                   PixelOrder::BGRA);
}

BitmapLoader::BitmapLoader(const PixelBlock& block)
    : BitmapLoader(block.Data(), block.Width(), block.Height(), block.Order())
{
}

BitmapLoader::~BitmapLoader() { MEM_FREE(m_block); }

TBitmap* BitmapLoader::GetFrame(int32_t index) const
{
    // The loader holds a single image, so 0 is the one valid index.
    if (!m_block || index != 0) return nullptr;
    // Attach takes over the block it is given, so each frame needs its own copy; the loader keeps
    // m_block and can be asked again. The caller owns the returned bitmap.
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(m_size));
    if (!copy) return nullptr;
    memcpy(copy, m_block, m_size);
    TBitmap* bitmap = TBitmap_Create();
    if (bitmap && bitmap->Attach(copy, m_size)) return bitmap;
    Mem_Delete(bitmap);
    return nullptr;
}

// ---------------------------------------------------------------- CBitmap32

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour)
{
    // Sides below 1 are raised to 1. If the pixels cannot be allocated the image stays invalid,
    // which callers see through IsValid.
    if (!Allocate(width < 1 ? 1 : width, height < 1 ? 1 : height, false)) return;
    const uint32_t word = ScriptColourWord(colour);
    for (size_t i = 0, n = static_cast<size_t>(m_width) * m_height; i < n; ++i) m_pixels[i] = word;
}

CBitmap32::~CBitmap32() { Release(); }

bool CBitmap32::Allocate(int32_t width, int32_t height, bool clear)
{
    // The former pixels go first, so a failure leaves an empty image of size 0 by 0 and not the
    // old one.
    Release();
    size_t bytes = 0;
    if (!Image_CheckSize(width, height, &bytes)) return false;
    // Without clear the contents are undefined, so callers that pass false must write all pixels.
    m_pixels = static_cast<uint32_t*>(clear ? MEM_ALLOC(bytes) : MEM_ALLOC_NOCLEAR(bytes));
    if (!m_pixels) return false;
    m_width = width;
    m_height = height;
    m_size = static_cast<uint32_t>(bytes);
    m_valid = 1;
    return true;
}

void CBitmap32::Release()
{
    MEM_FREE(m_pixels);
    m_pixels = nullptr;
    m_valid = 0;
    // The size is reset along with the pixels, unlike in TBitmap::Release, so loops over this
    // image run zero times.
    m_width = m_height = 0;
    m_size = 0;
}

// Returns null only when the object itself cannot be made. If its pixels cannot be allocated, an
// image without pixels comes back, so callers check IsValid as well as the pointer.
CBitmap32* CBitmap32::CreateGradient(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                                     int32_t kind)
{
    auto* image = Mem_New<CBitmap32>();
    if (!image) return nullptr;
    const int32_t w = width < 1 ? 1 : width;
    const int32_t h = height < 1 ? 1 : height;
    if (!image->Allocate(w, h, false)) return image;
    uint32_t* px = image->m_pixels;
    auto at = [&](int32_t x, int32_t y) -> uint32_t& { return px[static_cast<size_t>(y) * w + x]; };
    // Divisors of the shapes measured from a border are at least 1, so a
    // side of 1 pixel gives colour1 rather than a division by zero.
    const int32_t half = Min(w, h) / 2 > 0 ? Min(w, h) / 2 : 1;
    const int32_t halfW = w / 2 > 0 ? w / 2 : 1;
    const int32_t halfH = h / 2 > 0 ? h / 2 : 1;

    switch (kind) {
    case kGradientHorizontal:
        for (int32_t x = 0; x < w; ++x) {
            // t stays below 1, so colour2 itself is approached but not reached: a width of 4 gives
            // 0, 0.25, 0.5 and 0.75. The colour is computed once per column.
            const uint32_t c = GradientColour(colour1, colour2, static_cast<double>(x) / w);
            for (int32_t y = 0; y < h; ++y) at(x, y) = c;
        }
        break;
    case kGradientVertical:
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t c = GradientColour(colour1, colour2, static_cast<double>(y) / h);
            for (int32_t x = 0; x < w; ++x) at(x, y) = c;
        }
        break;
    case kGradientRectangle:
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // Distance to the nearest border. In a 5 x 5 image the centre has d = 2 and half =
                // 2, so it gets colour2; in a 4 x 4 image d stops at 1, halfway between the
                // colours.
                const int32_t d = Min(Min(x, w - 1 - x), Min(y, h - 1 - y));
                at(x, y) = GradientColour(colour1, colour2, static_cast<double>(d) / half);
            }
        break;
    case kGradientEllipse: {
        // Ring k paints the pixels inside its ellipse; later rings paint over
        // earlier ones. A ring's rectangle and radii only shrink as k grows,
        // so each pixel belongs to rings 0 .. K for some K, and ends with the
        // colour of ring K: found by bisection rather than painting every ring.
        const int32_t rings = Min(w, h) / 2;
        const uint32_t base = GradientColour(colour1, colour2, 0.0);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                // A side of 1 pixel has no rings; the test also comes before the division by
                // rings.
                if (rings < 1 || !InEllipseRing(0, x, y, w, h)) {
                    at(x, y) = base;
                    continue;
                }
                int32_t lo = 0;  // inside
                int32_t hi = rings;  // first ring known to be outside (or past the last)
                // Ring lo holds the pixel and ring hi does not. With 8 rings and a pixel in rings
                // 0 to 5, mid is 4 (inside), 6 (outside) and 5 (inside), and t becomes 5 / 8.
                while (hi - lo > 1) {
                    const int32_t mid = lo + (hi - lo) / 2;
                    if (InEllipseRing(mid, x, y, w, h))
                        lo = mid;
                    else
                        hi = mid;
                }
                at(x, y) = GradientColour(colour1, colour2, static_cast<double>(lo) / rings);
            }
        break;
    }
    case kGradientDoubleHorizontal:
        for (int32_t x = 0; x < w; ++x) {
            // Runs to colour2 in the middle and back: a width of 5 has halfW = 2 and gives 0, 0.5,
            // 1, 0.5, 0.
            const uint32_t c = GradientColour(colour1, colour2, static_cast<double>(Min(x, w - 1 - x)) / halfW);
            for (int32_t y = 0; y < h; ++y) at(x, y) = c;
        }
        break;
    case kGradientDoubleVertical:
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t c = GradientColour(colour1, colour2, static_cast<double>(Min(y, h - 1 - y)) / halfH);
            for (int32_t x = 0; x < w; ++x) at(x, y) = c;
        }
        break;
    default:
        // An unfilled 24-bit bitmap made opaque: black.
        for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) px[i] = 0xFF000000u;
        break;
    }
    return image;
}

// Common path of the From functions. A null bitmap, an unsupported format or a bad size gives an
// image without pixels, not null, so the result must be tested with IsValid before use.
CBitmap32* CBitmap32::Convert(IBitmap* bitmap, int mode, bool removeBackground, bool smooth)
{
    auto* image = Mem_New<CBitmap32>();
    if (!image || !bitmap) return image;
    const int32_t format = bitmap->GetFormat();
    bool supported = false;
    switch (mode) {
    case kConvertAlpha: supported = format == kBitmap32; break;
    case kConvertOpaqueAny: supported = format >= kBitmap15 && format <= kBitmap32; break;
    default: supported = format == kBitmap24 || format == kBitmap32; break;
    }
    const int32_t w = bitmap->GetWidth();
    const int32_t h = bitmap->GetHeight();
    if (!supported || !Image_CheckSize(w, h)) return image;
    int32_t pitch = 0;
    const uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
    // A pitch shorter than a row of w pixels would make the loops below read past the end of the
    // last row.
    if (!base || pitch < TBitmap_PitchOf(format, w) || !image->Allocate(w, h, false)) return image;

    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = base + static_cast<size_t>(y) * pitch;
        uint32_t* dst = image->m_pixels + static_cast<size_t>(y) * w;
        if (mode == kConvertAlpha) {
            // The source bytes already form the wanted words, so a row is copied with its alpha.
            memcpy(dst, src, static_cast<size_t>(w) * 4);
            continue;
        }
        for (int32_t x = 0; x < w; ++x) {
            switch (format) {
            case kBitmap15: {
                const uint32_t v = ReadU16(src + 2 * x);
                dst[x] = Word(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
                break;
            }
            case kBitmap16: {
                const uint32_t v = ReadU16(src + 2 * x);
                // This format has 6 bits of green, where kBitmap15 has 5: 0xF800 is full red. Red
                // needs no mask, as v has 16 bits.
                dst[x] = Word(Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31));
                break;
            }
            default: {
                const uint8_t* p = src + static_cast<size_t>(x) * (format == kBitmap24 ? 3 : 4);
                // Bytes are stored blue first. The fourth byte of a 32-bit source is skipped, and
                // Word sets alpha to 255.
                dst[x] = Word(p[2], p[1], p[0]);
                break;
            }
            }
        }
    }
    bitmap->Unlock();
    // Smoothing works outward from transparent pixels, so it runs after the background is removed,
    // and smooth has no effect without removeBackground.
    if (removeBackground) {
        image->RemoveBackground();
        if (smooth) image->SmoothEdges();
    }
    return image;
}

CBitmap32* CBitmap32::FromBitmap(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    return Convert(bitmap, kConvertOpaque, removeBackground, smooth);
}

CBitmap32* CBitmap32::FromBitmapOpaque(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    return Convert(bitmap, kConvertOpaqueAny, removeBackground, smooth);
}

CBitmap32* CBitmap32::FromBitmapAlpha(IBitmap* bitmap, bool removeBackground, bool smooth)
{
    return Convert(bitmap, kConvertAlpha, removeBackground, smooth);
}

CBitmap32* CBitmap32::FromImage(IBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha)
{
    // With keepAlpha only a 32-bit bitmap converts; a 24-bit one gives an image without pixels.
    return keepAlpha ? FromBitmapAlpha(bitmap, removeBackground, smooth)
                     : FromBitmapOpaque(bitmap, removeBackground, smooth);
}

CBitmap32* CBitmap32::CopyFrom(const CBitmap32& other)
{
    auto* image = Mem_New<CBitmap32>();
    if (image) image->Assign(other);
    return image;
}

void CBitmap32::Assign(const CBitmap32& other)
{
    // Allocate frees the old pixels before the copy, so assigning an image to itself would lose
    // them.
    if (this == &other) return;
    if (other.IsValid() && other.m_pixels) {
        if (Allocate(other.m_width, other.m_height, false)) memcpy(m_pixels, other.m_pixels, m_size);
        return;
    }
    // A source without pixels passes on its width and height alone, and this image becomes invalid
    // too.
    Release();
    m_width = other.m_width;
    m_height = other.m_height;
}

CBitmap32* CBitmap32::FromRegion(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height)
{
    auto* image = Mem_New<CBitmap32>();
    // The region must lie wholly inside the source; it is not clipped, and one that sticks out
    // gives an image without pixels. The sums are done in 64 bits so that a large x plus width
    // cannot wrap.
    if (!image || !other.IsValid() || x < 0 || y < 0 || width < 1 || height < 1 ||
        static_cast<int64_t>(x) + width > other.m_width || static_cast<int64_t>(y) + height > other.m_height)
        return image;
    if (!image->Allocate(width, height, false)) return image;
    for (int32_t row = 0; row < height; ++row)
        memcpy(image->m_pixels + static_cast<size_t>(row) * width,
               other.m_pixels + static_cast<size_t>(y + row) * other.m_width + x, static_cast<size_t>(width) * 4);
    return image;
}

TBitmap* CBitmap32::ToTBitmap() const
{
    if (!IsValid()) return nullptr;
    TBitmap* bitmap = TBitmap_Create();
    if (!bitmap) return nullptr;
    bitmap->SetFormat(kBitmap32);
    bitmap->SetWidth(m_width);
    bitmap->SetHeight(m_height);
    // Format and size are set first, because Lock makes the block from them.
    uint8_t* pixels = bitmap->Lock(0, nullptr, nullptr);
    if (!pixels) {
        Mem_Delete(bitmap);
        return nullptr;
    }
    // Both sides hold 4 bytes a pixel, top row first and without padding, so one copy of m_size
    // bytes suffices. The caller owns the result.
    memcpy(pixels, m_pixels, m_size);
    return bitmap;
}

BitmapRect CBitmap32::GetOpaqueBounds() const
{
    if (!IsValid() || !m_pixels) return {0, 0, 0, 0};
    // Starts turned inside out so that the first visible pixel sets all four sides, which are
    // inclusive. If no pixel is visible it is returned that way: {9, 7, 0, 0} for a 10 x 8 image.
    BitmapRect r{m_width - 1, m_height - 1, 0, 0};
    for (int32_t y = 0; y < m_height; ++y)
        for (int32_t x = 0; x < m_width; ++x) {
            // Any alpha above 0 counts as visible, not just 255.
            if ((Pixel(x, y) >> 24) == 0) continue;
            if (x < r.left) r.left = x;
            if (y < r.top) r.top = y;
            if (x > r.right) r.right = x;
            if (y > r.bottom) r.bottom = y;
        }
    return r;
}

void CBitmap32::RemoveBackground()
{
    if (!IsValid()) return;
    const int32_t w = m_width;
    const int32_t h = m_height;
    // The bottom left pixel names the background colour. Alpha is left out of the comparison, and
    // matching pixels are cleared anywhere in the image, whether or not they touch the border.
    const uint32_t key = Pixel(0, h - 1) & 0x00FFFFFFu;
    const size_t count = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < count; ++i)
        if ((m_pixels[i] & 0x00FFFFFFu) == key) m_pixels[i] &= 0x00FFFFFFu;

    // Bleed: a transparent pixel takes the colour of its first neighbour
    // (left, right, up, down) that is not transparent; it stays transparent,
    // so the colour spreads one pixel only.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * w + x];
            // Comparing the whole word tests alpha alone: 0x01000000 is the smallest word with
            // alpha 1.
            if (p >= 0x01000000u) continue;
            const uint32_t* n = nullptr;
            if (x > 0 && m_pixels[static_cast<size_t>(y) * w + x - 1] > 0x00FFFFFFu)
                n = &m_pixels[static_cast<size_t>(y) * w + x - 1];
            else if (x < w - 1 && m_pixels[static_cast<size_t>(y) * w + x + 1] > 0x00FFFFFFu)
                n = &m_pixels[static_cast<size_t>(y) * w + x + 1];
            else if (y > 0 && m_pixels[static_cast<size_t>(y - 1) * w + x] > 0x00FFFFFFu)
                n = &m_pixels[static_cast<size_t>(y - 1) * w + x];
            else if (y < h - 1 && m_pixels[static_cast<size_t>(y + 1) * w + x] > 0x00FFFFFFu)
                n = &m_pixels[static_cast<size_t>(y + 1) * w + x];
            if (n) p = *n & 0x00FFFFFFu;
        }
}

void CBitmap32::SmoothEdges()
{
    if (!IsValid()) return;
    const int32_t w = m_width;
    const int32_t h = m_height;
    // The holes are those of the image as it comes in: a pixel that smoothing
    // takes to alpha 0 does not in turn eat into its neighbours, so the
    // result does not depend on the scan direction.
    auto* hole = static_cast<uint8_t*>(MEM_ALLOC_NOCLEAR(static_cast<size_t>(w) * h));
    // Without memory for the mask the image is left unsmoothed.
    if (!hole) return;
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i) hole[i] = m_pixels[i] < 0x01000000u;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (!hole[static_cast<size_t>(y) * w + x]) continue;
            for (int32_t ny = y - 1; ny <= y + 1; ++ny) {
                if (ny < 0 || ny >= h) continue;
                for (int32_t nx = x - 1; nx <= x + 1; ++nx) {
                    if (nx < 0 || nx >= w) continue;
                    uint32_t& p = m_pixels[static_cast<size_t>(ny) * w + nx];
                    // Each hole takes 0x20 of alpha from its neighbours, so a pixel along a
                    // straight edge with three holes beside it falls from 255 to 159. The test
                    // stops at alpha below 0x20, so the subtraction cannot borrow into another
                    // word range: a lone pixel with eight holes ends at 31.
                    if (p >= 0x20000000u) p -= 0x20000000u;
                }
            }
        }
    MEM_FREE(hole);
}

void CBitmap32::SetAlphaFrom(const CBitmap32& other)
{
    if (!IsValid() || !other.IsValid()) return;
    // Only the part both images cover, from the top left corner, is changed; pixels beyond it keep
    // their alpha.
    const int32_t w = Min(m_width, other.m_width);
    const int32_t h = Min(m_height, other.m_height);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint32_t& p = m_pixels[static_cast<size_t>(y) * m_width + x];
            const uint32_t o = other.Pixel(x, y);
            // The plain mean of the three colours; the alpha of other plays no part. 0x00FF8000
            // gives (255 + 128 + 0) / 3 = 127.
            const uint32_t brightness = (((o >> 16) & 0xFF) + ((o >> 8) & 0xFF) + (o & 0xFF)) / 3;
            const uint32_t alpha = p >> 24;
            // Alpha is only ever lowered, so transparent pixels stay transparent under a white
            // mask.
            if (brightness < alpha) p = (p & 0x00FFFFFFu) | brightness << 24;
        }
}

void CBitmap32::Resize(int32_t width, int32_t height)
{
    if (!IsValid() || (width == m_width && height == m_height)) return;
    size_t bytes = 0;
    // On a bad size or lack of memory the image keeps its old pixels and size, since the new
    // buffer is filled before the old one is freed.
    if (!Image_CheckSize(width, height, &bytes)) return;
    auto* pixels = static_cast<uint32_t*>(MEM_ALLOC_NOCLEAR(bytes));
    if (!pixels) return;
    for (int32_t y = 0; y < height; ++y) {
        // Nearest-pixel choice, rounded down: from 4 rows to 2 it picks rows 0 and 2, from 2 to 4
        // it picks 0, 0, 1, 1. As y is below height, sy stays below m_height; 64 bits keep the
        // product from overflowing.
        const int64_t sy = static_cast<int64_t>(y) * m_height / height;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t sx = static_cast<int64_t>(x) * m_width / width;
            pixels[static_cast<size_t>(y) * width + x] = m_pixels[sy * m_width + sx];
        }
    }
    MEM_FREE(m_pixels);
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_size = static_cast<uint32_t>(bytes);
}
