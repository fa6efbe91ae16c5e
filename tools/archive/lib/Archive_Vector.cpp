/*
 * Serialises a VectorDesc into one block of little-endian 32-bit words and byte runs, returned in
 * memory or written to disk. EncodeVector walks the description in layout order and hands fills
 * and meshes to helpers that append to the same Out buffer. Nothing is patched afterwards, so the
 * order of the calls is the format. Byte runs are padded to four bytes so that the words after
 * them stay aligned.
 */
#include "Archive_Vector.h"

#include <cstring>
#include <fstream>
#include <type_traits>

#include "Archive_Writer.h"

namespace archive {

namespace {

struct Out {
    std::vector<uint8_t> b;
    void U32(uint32_t v)
    {
        // Shifting gives the same byte order on any host: 0x01020304 is appended as 04 03 02 01.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void F32(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        U32(v);
    }
    void Bytes(const std::vector<uint8_t>& bytes) { b.insert(b.end(), bytes.begin(), bytes.end()); }
    // Counts from the start of the block: a size of 10 grows to 12, and 12 stays as it is.
    void Align()
    {
        while (b.size() % 4) b.push_back(0);
    }
    template <typename T>
    void Words(const std::vector<T>& v)
    {
        for (T x : v) {
            // Floats must keep their bits. Passed to U32, 1.0 would be converted and stored as 1
            // instead of 0x3F800000.
            if constexpr (std::is_same_v<T, float>) F32(x);
            else U32(x);
        }
    }
};

uint32_t Count(size_t n) { return static_cast<uint32_t>(n); }

// The length depends on the kind: 2 words for a solid fill, 12 for a bitmap, 12 plus 2 per stop
// for a gradient. Another kind writes its kind word alone.
void Fill(Out& o, const VectorFillDesc& f)
{
    o.U32(static_cast<uint32_t>(f.kind));
    if (f.kind == 1) {
        o.U32(f.colour);
    } else if (f.kind == 2) {
        o.U32(static_cast<uint32_t>(f.gradientKind));
        for (float m : f.matrix) o.F32(m);
        o.F32(0);
        o.F32(0);
        o.U32(0);
        o.U32(Count(f.stops.size()));
        for (const auto& [ratio, colour] : f.stops) {
            o.U32(ratio);
            o.U32(colour);
        }
    } else if (f.kind == 3) {
        o.U32(static_cast<uint32_t>(f.bitmapMode));
        o.U32(static_cast<uint32_t>(f.bitmapId));
        for (float m : f.matrix) o.F32(m);
        o.F32(0);
        o.F32(0);
        o.U32(0);
    }
}

void Mesh(Out& o, const VectorMeshDesc& m, uint32_t version)
{
    o.U32(0);
    o.U32(static_cast<uint32_t>(m.fillStyle));
    o.U32(static_cast<uint32_t>(m.lineStyle));
    // The arrays are flat, so 8 floats count as 4 vertices and 6 indices as 2 triangles. Each
    // array must hold whole pairs or triples, because the count rounds down while Words writes
    // every element.
    o.U32(Count(m.fillVertices.size() / 2));
    o.U32(Count(m.edges.size() / 2));
    o.U32(Count(m.fillTriangles.size() / 3));
    o.U32(Count(m.lineVertices.size() / 2));
    o.U32(Count(m.lineTriangles.size() / 3));
    if (version >= 5) {
        o.U32(Count(m.fillFringeEdges.size() / 2));
        o.U32(Count(m.fillFringeNormals.size() / 2));
    }
    if (version >= 6) {
        o.U32(Count(m.lineFringeEdges.size() / 2));
        o.U32(Count(m.lineFringeNormals.size() / 2));
    }
    o.Words(m.fillVertices);
    o.Words(m.edges);
    o.Words(m.fillTriangles);
    o.Words(m.lineVertices);
    o.Words(m.lineTriangles);
    // These version tests must match the ones around the counts above, and the arrays must follow
    // in the order of their counts.
    if (version >= 5) {
        o.Words(m.fillFringeEdges);
        o.Words(m.fillFringeNormals);
    }
    if (version >= 6) {
        o.Words(m.lineFringeEdges);
        o.Words(m.lineFringeNormals);
    }
}

}  // namespace

std::vector<uint8_t> EncodeVector(const VectorDesc& d)
{
    Out o;
    const uint32_t tables = Count(d.jpegTables.size());
    if (d.version == 4) {
        o.U32(tables);
    } else {
        // The top bit says that a version word follows. With 16 table bytes and version 6 the
        // block starts with 0x80000010, then 6; version 4 writes just 16.
        o.U32(tables | 0x80000000u);
        o.U32(d.version);
    }
    o.Bytes(d.jpegTables);
    o.Align();
    o.U32(Count(d.entries.size()));
    for (const VectorEntryDesc& e : d.entries) {
        o.U32(static_cast<uint32_t>(e.type));
        o.U32(static_cast<uint32_t>(e.id));
        if (e.type == 1) {
            for (int i = 0; i < 4; ++i) o.U32(0);
            o.U32(Count(e.subShapes.size()));
            for (const VectorSubShapeDesc& s : e.subShapes) {
                o.U32(Count(s.fills.size()));
                o.U32(Count(s.lineColours.size()));
                o.U32(Count(s.meshes.size()));
                for (const VectorFillDesc& f : s.fills) Fill(o, f);
                o.Words(s.lineColours);
                for (const VectorMeshDesc& m : s.meshes) Mesh(o, m, d.version);
            }
        } else if (e.type == 2) {
            o.U32(e.bitmapKind);
            o.U32(e.width);
            o.U32(e.height);
            o.U32(Count(e.data.size()));
            o.U32(Count(e.alpha.size()));
            o.U32(Count(e.palette.size()));
            // The three runs lie back to back and are told apart by the lengths above; only their
            // common end is padded. Runs of 5, 2 and 0 bytes take 7 bytes and one zero.
            o.Bytes(e.data);
            o.Bytes(e.alpha);
            o.Bytes(e.palette);
            o.Align();
        }
    }
    o.U32(0);
    o.U32(Count(d.frames.size()));
    for (float b : d.bounds) o.F32(b);
    // The mask count stands here, ahead of the frames, though the mask runs come after all of
    // them.
    o.U32(Count(d.masks.size()));
    o.U32(d.width);
    o.U32(d.height);
    for (const VectorFrameDesc& f : d.frames) {
        o.U32(Count(f.objects.size()));
        for (float b : f.bounds) o.F32(b);
        for (const VectorObjectDesc& obj : f.objects) {
            o.U32(obj.flags);
            o.U32(obj.shape);
            o.U32(static_cast<uint32_t>(obj.depth));
            o.U32(static_cast<uint32_t>(obj.clipDepth));
            for (int32_t t : obj.colourTransform) o.U32(static_cast<uint32_t>(t));
            for (float b : obj.bounds) o.F32(b);
            for (float m : obj.matrix) o.F32(m);
            for (int i = 0; i < 3; ++i) o.U32(0);
        }
    }
    for (const auto& runs : d.masks) {
        o.U32(Count(runs.size()));
        o.Bytes(runs);
        o.Align();
    }
    return o.b;
}

void WriteKqsFile(const std::filesystem::path& path, const VectorDesc& desc)
{
    const std::vector<uint8_t> bytes = EncodeVector(desc);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one test also covers a path
    // that cannot be opened.
    if (!out) throw WriterError("cannot write " + path.string());
}

}  // namespace archive
