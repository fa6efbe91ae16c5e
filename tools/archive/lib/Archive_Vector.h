// The vector data block of kind-1 sprites and ".kqs" files, from a
// description of its shapes, bitmaps, frames and mask runs (the layout is
// the runner's, Sprite/Sprite_Vector.h). Counts are written from the sizes
// of the arrays; bounds and translations are given in twips.
#pragma once

#include <cstdint>
#include <filesystem>
#include <utility>
#include <vector>

namespace archive {

struct VectorFillDesc {
    int32_t kind = 1;  // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0xFFFFFFFFu;  // bytes red, green, blue, alpha
    int32_t gradientKind = 0;
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a c tx b d ty
    std::vector<std::pair<uint32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmapMode = 0;
    int32_t bitmapId = 0;
};

struct VectorMeshDesc {
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    std::vector<float> fillVertices;
    std::vector<uint32_t> edges;
    std::vector<uint32_t> fillTriangles;
    std::vector<float> lineVertices;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> fillFringeEdges;
    std::vector<float> fillFringeNormals;
    std::vector<uint32_t> lineFringeEdges;
    std::vector<float> lineFringeNormals;
};

struct VectorSubShapeDesc {
    std::vector<VectorFillDesc> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorMeshDesc> meshes;
};

struct VectorEntryDesc {
    int32_t type = 1;  // 1 shape, 2 bitmap
    int32_t id = 0;
    std::vector<VectorSubShapeDesc> subShapes;
    uint32_t bitmapKind = 0, width = 0, height = 0;
    std::vector<uint8_t> data, alpha, palette;
};

struct VectorObjectDesc {
    uint32_t flags = 1;
    uint32_t shape = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t colourTransform[8] = {256, 256, 256, 256, 0, 0, 0, 0};
    float bounds[4] = {};
    float matrix[6] = {1, 0, 0, 0, 1, 0};
};

struct VectorFrameDesc {
    std::vector<VectorObjectDesc> objects;
    float bounds[4] = {};
};

struct VectorDesc {
    uint32_t version = 6;  // 4: no version word and no fringes
    std::vector<uint8_t> jpegTables;
    std::vector<VectorEntryDesc> entries;
    float bounds[4] = {};  // left, right, top, bottom
    uint32_t width = 0, height = 0;
    std::vector<VectorFrameDesc> frames;
    std::vector<std::vector<uint8_t>> masks;  // run bytes
};

std::vector<uint8_t> EncodeVector(const VectorDesc& desc);
// Writes the block as a ".kqs" file; throws WriterError when it cannot.
void WriteKqsFile(const std::filesystem::path& path, const VectorDesc& desc);

}  // namespace archive
