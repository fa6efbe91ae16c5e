// Vector sprites (sprite kind 1): shapes converted ahead of time into
// triangle meshes with fill and line styles, bitmaps, and per-frame display
// lists of placed shapes, read from a kind-1 "SPRT" record or a ".kqs" file.
//
// The data block (32-bit little-endian words and floats):
//   header word L (top bit set: the version word follows, else version 4),
//   L bytes of JPEG tables padded to 4;
//   shape table: count, then entries {type, id, ...}: type 1 shape {4 kept
//   words, sub-shape count, sub-shapes}, type 2 bitmap {kind, width, height,
//   data length D, alpha length A, palette length P, the bytes padded to 4};
//   sub-shape {fill count F, line count S, mesh count M, fills, line
//   colours, meshes}; fill {kind: 1 solid colour; 2 gradient kind, 6 matrix
//   floats, 2 floats and a word unused, stop count, {ratio, colour}...; 3
//   bitmap mode, bitmap id, 6 matrix floats, 2 floats and a word unused};
//   mesh {unused, fill style, line style, fill vertex, edge, fill triangle,
//   line vertex and line triangle counts, from version 5 fill fringe edge and
//   normal counts, from version 6 line fringe edge and normal counts, then
//   the arrays};
//   frame table {kept, frame count, bounds l r t b, mask count K, width,
//   height, frames {object count, bounds, objects of 25 words}};
//   K masks {byte length, run bytes padded to 4}.
// Shape coordinates are twips (20 to a pixel); bounds and translations are
// read as pixels.
//
// Every count, length, index and palette index is checked against the block
// and its arrays: a block that breaks one is refused whole.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr float kTwipsToPixels = 0.05f;

enum VectorFillKind : int32_t { VECTOR_FILL_SOLID = 1, VECTOR_FILL_GRADIENT = 2, VECTOR_FILL_BITMAP = 3 };
enum VectorEntryType : int32_t { VECTOR_ENTRY_SHAPE = 1, VECTOR_ENTRY_BITMAP = 2 };

struct VectorStop {
    int32_t ratio = 0;    // 0 .. 255
    uint32_t colour = 0;  // bytes red, green, blue, alpha
};

struct VectorFill {
    int32_t kind = 0;
    uint32_t colour = 0;        // solid
    int32_t gradientKind = 0;   // 0 linear, 1 radial
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a c tx b d ty
    std::vector<VectorStop> stops;
    int32_t bitmapMode = 0;
    int32_t bitmapId = 0;
    int32_t bitmapIndex = -1;   // shape-table index of the bitmap, -1 for none
    int32_t textureId = -1;     // gradient texture
};

struct VectorMesh {
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    std::vector<float> fillVertices;  // x, y pairs
    std::vector<uint16_t> edges;
    std::vector<uint16_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fillFringeEdges;
    std::vector<float> fillFringeNormals;
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeNormals;
};

struct VectorSubShape {
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMesh> meshes;
};

struct VectorEntry {
    int32_t type = 0;
    int32_t id = 0;
    // Shape.
    uint32_t kept[4] = {};
    std::vector<VectorSubShape> subShapes;
    // Bitmap: where its bytes lie in the block, then its texture.
    int32_t bitmapKind = 0;
    int32_t width = 0, height = 0;
    size_t data = 0, dataLength = 0, alpha = 0, alphaLength = 0, palette = 0, paletteLength = 0;
    int32_t textureId = -1;
    int32_t textureWidth = 0, textureHeight = 0;
};

struct VectorObject {
    uint32_t flags = 0;       // non-zero: drawn
    int32_t shape = 0;        // shape-table index
    int32_t depth = 0;
    int32_t clipDepth = 0;    // above 0: a clip layer up to that depth
    int32_t colourTransform[8] = {256, 256, 256, 256, 0, 0, 0, 0};  // multipliers r g b a, additions r g b a
    float bounds[4] = {};
    float matrix[16] = {};    // row-vector 4 x 4: the 2 x 3 matrix in rows 0, 1 and 3
};

struct VectorFrame {
    std::vector<VectorObject> objects;
    float bounds[4] = {};  // left, right, top, bottom
};

struct VectorData {
    uint32_t version = 4;
    size_t jpegTables = 0, jpegTablesLength = 0;  // in the block
    std::vector<VectorEntry> entries;
    float bounds[4] = {};  // left, right, top, bottom
    int32_t width = 0, height = 0;
    std::vector<VectorFrame> frames;
    // Mask run blocks in the block: offset and length.
    std::vector<std::pair<size_t, size_t>> masks;
    // The block itself (bitmaps and masks are read from it).
    std::vector<uint8_t> bytes;
};

// Reads a block; false (with a reason) for one that breaks a count, length
// or index.
bool Vector_Read(const uint8_t* data, size_t size, VectorData* out, std::string* error);

// The colour of a gradient at a position 0 .. 255 (clamped), bytes red,
// green, blue, alpha.
uint32_t VectorFill_GradientColour(const VectorFill& fill, int32_t position);

// Masks of width x height bytes from run blocks: each byte b writes
// (b & 0x7F) + 1 bytes of b >> 7. Runs stop at the end of the mask; a short
// block leaves the rest 0. Null when the size is refused.
uint8_t* Vector_MaskFromRuns(const uint8_t* runs, size_t length, int32_t width, int32_t height);

// The pixel words (0xAARRGGBB) of an uncompressed bitmap entry (kinds 5 to
// 9); empty when the entry's bytes do not hold the image.
std::vector<uint32_t> Vector_RawBitmapPixels(const VectorData& data, const VectorEntry& entry);
