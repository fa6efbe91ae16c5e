// The vector data reader, gradient colours, masks from runs and the raw
// bitmap kinds. Every count is checked against the bytes left before any
// array is made, so a hostile block can neither overrun the block nor make
// the reader allocate more than the block could describe.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Graphics/Graphics_Image.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Vector.h"

namespace {

// Reads forward through a block it does not own. m_pos never passes m_size, so m_size - m_pos
// cannot wrap, and a new method that moves m_pos must keep that true. A failed read leaves the
// position where it was.
class Cursor {
public:
    Cursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Has(uint64_t bytes) const { return bytes <= m_size - m_pos; }
    // Room for count elements of `bytes` each.
    bool HasItems(uint64_t count, uint64_t bytes) const { return bytes == 0 || count <= (m_size - m_pos) / bytes; }
    bool Word(uint32_t* out)
    {
        if (!Has(4)) return false;
        memcpy(out, m_data + m_pos, 4);
        m_pos += 4;
        return true;
    }
    bool Int(int32_t* out)
    {
        uint32_t w;
        if (!Word(&w)) return false;
        *out = static_cast<int32_t>(w);
        return true;
    }
    bool Float(float* out)
    {
        uint32_t w;
        if (!Word(&w)) return false;
        memcpy(out, &w, 4);
        if (!std::isfinite(*out)) *out = 0;  // a NaN or infinity would poison every transform
        return true;
    }
    bool Skip(uint64_t bytes)
    {
        if (!Has(bytes)) return false;
        m_pos += static_cast<size_t>(bytes);
        return true;
    }
    // Moves to the next multiple of 4 counted from the start of the block: position 13 skips 3
    // bytes, position 16 none. The skip is cut to the bytes left, so a block whose last item lacks
    // its padding still passes.
    bool Align()
    {
        const size_t pad = (4 - m_pos % 4) % 4;
        return Skip(std::min<size_t>(pad, m_size - m_pos));
    }
    size_t Pos() const { return m_pos; }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// Walks the block once, front to back, so the order of the reads is the format itself. A method
// that returns false can leave out half filled; Vector_Read then clears it.
struct Reader {
    Cursor c;
    VectorData* out;
    std::string* error;

    bool Fail(const std::string& why)
    {
        if (error) *error = why;
        return false;
    }

    // A count that the remaining bytes could hold at `bytes` each.
    bool Count(uint32_t* n, uint64_t bytes, const char* what)
    {
        if (!c.Word(n)) return Fail(std::string("the block ends before the ") + what);
        if (!c.HasItems(*n, bytes)) return Fail(std::string("the ") + what + " is larger than the block");
        return true;
    }

    bool Floats(std::vector<float>* v, uint64_t count)
    {
        if (!c.HasItems(count, 4)) return false;
        v->resize(static_cast<size_t>(count));
        for (float& f : *v)
            if (!c.Float(&f)) return false;
        return true;
    }
    // Indices stored one to a word, kept as 16-bit values; each below `limit`.
    bool Indices(std::vector<uint16_t>* v, uint64_t count, uint64_t limit)
    {
        if (!c.HasItems(count, 4)) return false;
        v->resize(static_cast<size_t>(count));
        for (uint16_t& i : *v) {
            uint32_t w;
            if (!c.Word(&w)) return false;
            const uint16_t index = static_cast<uint16_t>(w);
            if (index >= limit) return false;
            i = index;
        }
        return true;
    }

    // entryIndex is the shape-table place of the shape that owns this fill, and bounds the bitmap
    // search. A kind other than the three known takes up only its kind word.
    bool Fill(VectorFill* f, int32_t entryIndex)
    {
        if (!c.Int(&f->kind)) return Fail("fill style cut short");
        if (f->kind == VECTOR_FILL_SOLID) return c.Word(&f->colour) || Fail("fill colour cut short");
        if (f->kind == VECTOR_FILL_GRADIENT) {
            if (!c.Int(&f->gradientKind)) return Fail("gradient cut short");
            for (float& m : f->matrix)
                if (!c.Float(&m)) return Fail("gradient matrix cut short");
            if (!c.Skip(12)) return Fail("gradient cut short");
            uint32_t stops;
            if (!Count(&stops, 8, "gradient stop count")) return false;
            f->stops.resize(stops);
            for (VectorStop& s : f->stops) {
                uint32_t ratio;
                if (!c.Word(&ratio) || !c.Word(&s.colour)) return Fail("gradient stop cut short");
                // Capped while still unsigned, so a word such as 0xFFFFFFFF becomes 255 and not
                // -1.
                s.ratio = static_cast<int32_t>(std::min<uint32_t>(ratio, 255));
            }
            return true;
        }
        if (f->kind == VECTOR_FILL_BITMAP) {
            if (!c.Int(&f->bitmapMode) || !c.Int(&f->bitmapId)) return Fail("bitmap fill cut short");
            for (float& m : f->matrix)
                if (!c.Float(&m)) return Fail("bitmap matrix cut short");
            if (!c.Skip(12)) return Fail("bitmap fill cut short");
            // Only bitmaps read before this shape count.
            f->bitmapIndex = -1;
            // The first entry with the id wins when ids repeat. Without a match the index stays -1
            // and the block is still accepted.
            for (int32_t i = 0; i < entryIndex; ++i) {
                const VectorEntry& e = out->entries[static_cast<size_t>(i)];
                if (e.type == VECTOR_ENTRY_BITMAP && e.id == f->bitmapId) {
                    f->bitmapIndex = i;
                    break;
                }
            }
            return true;
        }
        return true;
    }

    // s must already hold its fills and line colours, because the style numbers are checked
    // against them.
    bool Mesh(VectorMesh* m, const VectorSubShape& s)
    {
        // Counts start at 0, so a version without fringe counts gets empty fringe arrays with no
        // separate path.
        uint32_t unused, fillStyle, lineStyle, counts[9] = {};
        if (!c.Word(&unused) || !c.Word(&fillStyle) || !c.Word(&lineStyle)) return Fail("mesh cut short");
        for (int i = 0; i < 5; ++i)
            if (!c.Word(&counts[i])) return Fail("mesh cut short");
        if (out->version >= 5 && (!c.Word(&counts[5]) || !c.Word(&counts[6]))) return Fail("mesh cut short");
        if (out->version >= 6 && (!c.Word(&counts[7]) || !c.Word(&counts[8]))) return Fail("mesh cut short");
        m->fillStyle = static_cast<int32_t>(fillStyle);
        m->lineStyle = static_cast<int32_t>(lineStyle);
        // -1 means no style. The size is cast to a signed type because an unsigned comparison
        // would turn -1 into a huge number and refuse it.
        if (m->fillStyle < -1 || m->fillStyle >= static_cast<int64_t>(s.fills.size()))
            return Fail("mesh fill style past the fills");
        if (m->lineStyle < -1 || m->lineStyle >= static_cast<int64_t>(s.lineColours.size()))
            return Fail("mesh line style past the line styles");
        // Widened to 64 bits so that the doubled and tripled counts below cannot wrap: in 32 bits,
        // 0x80000000 edges times 2 would be 0 and pass the room check.
        const uint64_t fillVertices = counts[0], edges = counts[1], fillTriangles = counts[2];
        const uint64_t lineVertices = counts[3], lineTriangles = counts[4];
        // Indices are 16-bit: at most 65536 vertices can be named.
        if (fillVertices > 65536 || lineVertices > 65536) return Fail("mesh has more vertices than indices reach");
        if (!Floats(&m->fillVertices, 2 * fillVertices)) return Fail("fill vertices past the block");
        if (!Indices(&m->edges, 2 * edges, fillVertices)) return Fail("edge index past the vertices");
        if (!Indices(&m->fillTriangles, 3 * fillTriangles, fillVertices)) return Fail("fill triangle index past the vertices");
        if (!Floats(&m->lineVertices, 2 * lineVertices)) return Fail("line vertices past the block");
        if (!Indices(&m->lineTriangles, 3 * lineTriangles, lineVertices)) return Fail("line triangle index past the vertices");
        if (!Indices(&m->fillFringeEdges, 2 * uint64_t{counts[5]}, fillVertices)) return Fail("fill fringe index past the vertices");
        // One normal per outline vertex: never more than the vertices.
        if (counts[6] > fillVertices || !Floats(&m->fillFringeNormals, 2 * uint64_t{counts[6]}))
            return Fail("fill fringe normals past the vertices");
        if (!Indices(&m->lineFringeEdges, 2 * uint64_t{counts[7]}, lineVertices)) return Fail("line fringe index past the vertices");
        if (counts[8] > lineVertices || !Floats(&m->lineFringeNormals, 2 * uint64_t{counts[8]}))
            return Fail("line fringe normals past the vertices");
        // Fringe edges name outline vertices, which have normals.
        for (uint16_t i : m->fillFringeEdges)
            if (2 * size_t{i} + 1 >= m->fillFringeNormals.size()) return Fail("fill fringe edge without a normal");
        // Normals are x, y pairs, so index 3 needs floats 6 and 7 and the array must hold at least
        // 8.
        for (uint16_t i : m->lineFringeEdges)
            if (2 * size_t{i} + 1 >= m->lineFringeNormals.size()) return Fail("line fringe edge without a normal");
        return true;
    }

    bool Shape(VectorEntry* e, int32_t entryIndex)
    {
        for (uint32_t& k : e->kept)
            if (!c.Word(&k)) return Fail("shape cut short");
        uint32_t subShapes;
        if (!Count(&subShapes, 12, "sub-shape count")) return false;
        e->subShapes.resize(subShapes);
        for (VectorSubShape& s : e->subShapes) {
            // The three counts stand together ahead of their arrays, so the first check of each
            // ignores what the earlier arrays will use up. That is why lines and meshes are
            // checked again just before their resize.
            uint32_t fills, lines, meshes;
            if (!Count(&fills, 4, "fill count") || !Count(&lines, 4, "line style count") ||
                !Count(&meshes, 32, "mesh count"))
                return false;
            s.fills.resize(fills);
            for (VectorFill& f : s.fills)
                if (!Fill(&f, entryIndex)) return false;
            if (!c.HasItems(lines, 4)) return Fail("line styles past the block");
            s.lineColours.resize(lines);
            for (uint32_t& colour : s.lineColours)
                if (!c.Word(&colour)) return Fail("line styles past the block");
            // 32 bytes are the eight words a mesh has in every version. Fringe counts and arrays
            // come on top and are checked as they are read.
            if (!c.HasItems(meshes, 32)) return Fail("meshes past the block");
            s.meshes.resize(meshes);
            for (VectorMesh& m : s.meshes)
                if (!Mesh(&m, s)) return false;
        }
        return true;
    }

    // Records only where the bytes lie. Offsets count from the start of the block, so they hold
    // equally for the copy that Vector_Read puts in out->bytes.
    bool Bitmap(VectorEntry* e)
    {
        uint32_t kind, w, h, d, a, p;
        if (!c.Word(&kind) || !c.Word(&w) || !c.Word(&h) || !c.Word(&d) || !c.Word(&a) || !c.Word(&p))
            return Fail("bitmap cut short");
        // Three 32-bit lengths cannot overflow a 64-bit sum; the SIZE_MAX test matters where
        // size_t has 32 bits. One check covers all three parts because they lie end to end:
        // lengths 100, 20 and 8 need 128 bytes left, and the palette starts 120 bytes after the
        // data.
        if (uint64_t{d} + a + p > uint64_t{SIZE_MAX} || !c.Has(uint64_t{d} + a + p))
            return Fail("bitmap bytes past the block");
        e->bitmapKind = static_cast<int32_t>(kind);
        e->width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
        e->height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
        e->data = c.Pos();
        e->dataLength = d;
        e->alpha = e->data + d;
        e->alphaLength = a;
        e->palette = e->alpha + a;
        e->paletteLength = p;
        c.Skip(uint64_t{d} + a + p);
        return c.Align();
    }

    // Takes exactly 100 bytes: 4 words, 8 colour values, 4 bounds, 6 matrix floats and 3 skipped
    // words. Run checks for that size before it makes the objects, so the two must change
    // together.
    bool Object(VectorObject* o, size_t entries)
    {
        uint32_t shape;
        if (!c.Word(&o->flags) || !c.Word(&shape) || !c.Int(&o->depth) || !c.Int(&o->clipDepth))
            return Fail("frame object cut short");
        // Compared unsigned, so a word that would read as negative is refused too. The entry's
        // type is not looked at here.
        if (shape >= entries) return Fail("frame object names no shape-table entry");
        o->shape = static_cast<int32_t>(shape);
        for (int32_t& t : o->colourTransform)
            if (!c.Int(&t)) return Fail("frame object cut short");
        for (float& b : o->bounds) {
            if (!c.Float(&b)) return Fail("frame object cut short");
            b *= kTwipsToPixels;
        }
        float m[6];
        for (float& v : m)
            if (!c.Float(&v)) return Fail("frame object cut short");
        // x' = a x + c y + tx, y' = b x + d y + ty as rows of a row-vector matrix.
        std::fill(o->matrix, o->matrix + 16, 0.0f);
        // The floats arrive as a, c, tx, b, d, ty, so b is m[3] and c is m[1]. Only the
        // translation is a length and gets scaled: a tx of 200 twips becomes 10 pixels.
        o->matrix[0] = m[0];
        o->matrix[1] = m[3];
        o->matrix[4] = m[1];
        o->matrix[5] = m[4];
        o->matrix[10] = 1;
        o->matrix[12] = m[2] * kTwipsToPixels;
        o->matrix[13] = m[5] * kTwipsToPixels;
        o->matrix[15] = 1;
        return c.Skip(12) || Fail("frame object cut short");
    }

    bool Run()
    {
        uint32_t header;
        if (!c.Word(&header)) return Fail("no header");
        // For example, 0x80000010 means that a version word follows and the tables are 16 bytes
        // long; 0x00000010 gives the same length and leaves the version at its default.
        uint32_t tables = header;
        if (header & 0x80000000u) {
            tables = header & 0x7FFFFFFFu;
            if (!c.Word(&out->version)) return Fail("no version");
        }
        out->jpegTables = c.Pos();
        out->jpegTablesLength = tables;
        if (!c.Skip(tables) || !c.Align()) return Fail("JPEG tables past the block");
        uint32_t entries;
        if (!Count(&entries, 8, "shape-table count")) return false;
        // Sized once, before the entries are read, because Shape and Fill work through references
        // into this vector; growing it later would leave them dangling.
        out->entries.resize(entries);
        for (uint32_t i = 0; i < entries; ++i) {
            VectorEntry& e = out->entries[i];
            if (!c.Int(&e.type) || !c.Int(&e.id)) return Fail("shape-table entry cut short");
            if (e.type == VECTOR_ENTRY_SHAPE && !Shape(&e, static_cast<int32_t>(i))) return false;
            if (e.type == VECTOR_ENTRY_BITMAP && !Bitmap(&e)) return false;
        }
        uint32_t kept, frames, masks, width, height;
        if (!c.Word(&kept)) return Fail("no frame table");
        if (!Count(&frames, 20, "frame count")) return false;
        for (float& b : out->bounds) {
            if (!c.Float(&b)) return Fail("frame table cut short");
            b *= kTwipsToPixels;
        }
        // The mask count cannot be checked yet, since the frames lie between it and the masks.
        if (!c.Word(&masks) || !c.Word(&width) || !c.Word(&height)) return Fail("frame table cut short");
        if (width > INT32_MAX || height > INT32_MAX) return Fail("mask size out of range");
        out->width = static_cast<int32_t>(width);
        out->height = static_cast<int32_t>(height);
        out->frames.resize(frames);
        for (VectorFrame& f : out->frames) {
            uint32_t objects;
            if (!Count(&objects, 16, "object count")) return false;
            for (float& b : f.bounds) {
                if (!c.Float(&b)) return Fail("frame cut short");
                b *= kTwipsToPixels;
            }
            if (!c.HasItems(objects, 100)) return Fail("objects past the block");
            f.objects.resize(objects);
            for (VectorObject& o : f.objects)
                if (!Object(&o, entries)) return false;
        }
        if (!c.HasItems(masks, 4)) return Fail("mask count larger than the block");
        out->masks.resize(masks);
        for (auto& m : out->masks) {
            uint32_t length;
            if (!c.Word(&length)) return Fail("mask cut short");
            // The offset is that of the first run byte, past the length word, and the length
            // leaves out the padding.
            m = {c.Pos(), length};
            if (!c.Skip(length) || !c.Align()) return Fail("mask runs past the block");
        }
        return true;
    }
};

}  // namespace

// data must not point into out->bytes, because out is emptied before the block is read. On success
// out holds its own copy, so the caller may free data afterwards.
bool Vector_Read(const uint8_t* data, size_t size, VectorData* out, std::string* error)
{
    *out = VectorData{};
    if (!data) return false;
    Reader r{Cursor(data, size), out, error};
    if (!r.Run()) {
        *out = VectorData{};
        return false;
    }
    out->bytes.assign(data, data + size);
    for (const VectorEntry& e : out->entries) {
        // Only the uncompressed kinds are decoded here, as a trial whose pixels are dropped. The
        // decoder reads through out->bytes, so the copy above has to come first.
        if (e.type != VECTOR_ENTRY_BITMAP || e.bitmapKind < 5 || e.bitmapKind > 9) continue;
        if (Vector_RawBitmapPixels(*out, e).empty()) {
            if (error) *error = "bitmap bytes do not hold its image, or a palette index is past the palette";
            *out = VectorData{};
            return false;
        }
    }
    return true;
}

// Finds the two neighbouring stops around the position and blends each byte between them in fixed
// point, with 256 as the whole. A position outside the stops takes the colour of the nearer end,
// and a fill without stops gives 0.
uint32_t VectorFill_GradientColour(const VectorFill& fill, int32_t position)
{
    if (fill.stops.empty()) return 0;
    position = std::clamp(position, 0, 255);
    if (position < fill.stops.front().ratio) return fill.stops.front().colour;
    if (position > fill.stops.back().ratio) return fill.stops.back().colour;
    for (size_t i = 1; i < fill.stops.size(); ++i) {
        const VectorStop& a = fill.stops[i - 1];
        const VectorStop& b = fill.stops[i];
        // Open at a and closed at b, so a position on a stop belongs to the pair that ends there.
        // Two stops with the same ratio never match, which also keeps span above 0 for the
        // division.
        if (!(a.ratio < position && position <= b.ratio)) continue;
        const int32_t span = b.ratio - a.ratio;
        // With ratios 0 and 255, position 128 gives t = 32768 / 255 = 128, and a channel going
        // from 0 to 255 becomes 128 * 255 >> 8 = 127. At position 255 t is 256, which gives b's
        // colour exactly.
        const int32_t t = span == 0 ? 0 : (position - a.ratio) * 256 / span;
        uint32_t colour = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const int32_t cb = static_cast<int32_t>((b.colour >> shift) & 0xFF);
            const int32_t ca = static_cast<int32_t>((a.colour >> shift) & 0xFF);
            const int32_t v = ((t * cb) >> 8) + ((ca * (256 - t)) >> 8);
            colour |= static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
        }
        return colour;
    }
    // At or before the first ratio with equal ratios: the first stop whose ratio it reaches.
    for (const VectorStop& s : fill.stops)
        if (position <= s.ratio) return s.colour;
    return fill.stops.back().colour;
}

// Runs carry on across row ends, so the width matters only for the total. The caller owns the
// result, which comes from MEM_ALLOC; null can also mean that the allocation failed.
uint8_t* Vector_MaskFromRuns(const uint8_t* runs, size_t length, int32_t width, int32_t height)
{
    size_t bytes = 0;
    if (!Image_CheckSize(width, height, &bytes)) return nullptr;
    const size_t total = bytes / 4;
    auto* mask = static_cast<uint8_t*>(MEM_ALLOC(total));
    if (!mask) return nullptr;
    memset(mask, 0, total);
    size_t at = 0;
    for (size_t i = 0; i < length && at < total; ++i) {
        // For example, 0x85 writes 6 bytes of 1 and 0x05 writes 6 bytes of 0. Because of the added
        // 1, no run is empty.
        const size_t run = std::min<size_t>((runs[i] & 0x7Fu) + 1u, total - at);
        memset(mask + at, runs[i] >> 7, run);
        at += run;
    }
    return mask;
}

// e must come from this same data, with data.bytes already filled, since its offsets count from
// the start of that block. Other kinds give an empty result.
std::vector<uint32_t> Vector_RawBitmapPixels(const VectorData& data, const VectorEntry& e)
{
    std::vector<uint32_t> pixels;
    size_t bytes = 0;
    if (!Image_CheckSize(e.width, e.height, &bytes)) return pixels;
    const size_t w = static_cast<size_t>(e.width), h = static_cast<size_t>(e.height);
    const uint8_t* d = data.bytes.data() + e.data;
    if (e.bitmapKind == 5 || e.bitmapKind == 8) {
        const size_t pitch = (w + 3) & ~size_t{3};
        const size_t colours = e.paletteLength / 4;
        // Rows are padded to 4 bytes, but the last may go without: 5 x 3 pixels have a pitch of 8
        // and need 8 * 2 + 5 = 21 bytes, not 24.
        if (e.dataLength < pitch * (h - 1) + w) return pixels;
        const uint8_t* p = data.bytes.data() + e.palette;
        pixels.resize(w * h);
        for (size_t y = 0; y < h; ++y)
            for (size_t x = 0; x < w; ++x) {
                const size_t index = d[y * pitch + x];
                // Returns a new empty vector because pixels already has its full size, and a
                // non-empty result means success.
                if (index >= colours) return {};
                const uint8_t* q = p + 4 * index;
                pixels[y * w + x] = uint32_t{q[3]} << 24 | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
            }
        return pixels;
    }
    if (e.bitmapKind == 6 || e.bitmapKind == 7 || e.bitmapKind == 9) {
        // Divides the length instead of multiplying the pixel count by 4, so that side cannot
        // overflow. Rows have no padding in these kinds.
        if (e.dataLength / 4 < w * h) return pixels;
        pixels.resize(w * h);
        for (size_t i = 0; i < w * h; ++i) {
            const uint8_t* q = d + 4 * i;
            // Bytes 10 20 30 FF (hex) become 0xFF102030.
            pixels[i] = uint32_t{q[3]} << 24 | uint32_t{q[0]} << 16 | uint32_t{q[1]} << 8 | q[2];
        }
    }
    return pixels;
}
