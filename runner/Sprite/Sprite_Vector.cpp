// Vector sprites on the sprite: loading and the settings the data gives,
// masks from runs, the gradient and bitmap textures, and drawing a frame
// through the batcher with fringe anti-aliasing and stencil clip layers.
#include "Sprite/Sprite_Vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "Asset/Asset_Files.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Graphics/Graphics_Viewport.h"
#include "Memory/Memory_Manager.h"
#include "Sprite/Sprite_Main.h"

namespace {

// Render states (numbers of Graphics_GPUState.h) and sampler kinds.
constexpr int32_t kStencilRef = 30, kStencilOn = 25, kStencilFunc = 29, kStencilPass = 28, kColourWrite = 24,
                  kDepthWrite = 4;
constexpr int32_t kCmpAlways = 8, kCmpEqual = 3;
constexpr int32_t kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;
constexpr int32_t kAddressU = 2, kAddressV = 3, kWrap = 0, kClamp = 1;

// The shared last step of CreateGradientTexture and the raw kinds of CreateVectorBitmapTexture;
// words must hold width x height pixels, row by row. Shifts pick the bytes, so the result does not
// depend on the machine's byte order: 0x80FF4020 becomes the bytes FF 40 20 80.
int32_t TextureFromWords(const std::vector<uint32_t>& words, int32_t width, int32_t height)
{
    // Words 0xAARRGGBB into red, green, blue, alpha bytes.
    std::vector<uint8_t> rgba(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i) {
        rgba[4 * i] = static_cast<uint8_t>(words[i] >> 16);
        rgba[4 * i + 1] = static_cast<uint8_t>(words[i] >> 8);
        rgba[4 * i + 2] = static_cast<uint8_t>(words[i]);
        rgba[4 * i + 3] = static_cast<uint8_t>(words[i] >> 24);
    }
    return GR_Texture_AddFromPixels(width, height, rgba.data(), rgba.size());
}

// Colour words of the batcher are 0xAABBGGRR; style colours are bytes
// red, green, blue, alpha, so the same word.
uint32_t Channel(uint32_t word, int shift) { return (word >> shift) & 0xFF; }

// style x factor / 256, then add + (mul x c >> 8), clamped.
uint32_t StyleColour(uint32_t style, const uint32_t factors[4], const int32_t transform[8])
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // Dividing by 256 means a factor of 255 takes 255 to 254. A factor of 0 leaves just the
        // additive part of the transform.
        const int32_t c = static_cast<int32_t>(Channel(style, 8 * i) * factors[i] / 256);
        // A multiplier of 256 is one. With c = 200, multiplier 128 and add 10 the channel is 10 +
        // 100 = 110. The sum is 64 bits wide because the transform's numbers come from the data,
        // and the clamp before the shift keeps a channel from spilling into its neighbour.
        const int64_t v = int64_t{transform[4 + i]} + ((int64_t{transform[i]} * c) >> 8);
        out |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << (8 * i);
    }
    return out;
}

// Affine only: the point is a row vector with z = 0 and w = 1, and no division by w follows. The
// perspective case is handled by project in RenderVectorFrame.
void Transform(const Matrix44& m, float x, float y, float* ox, float* oy)
{
    *ox = x * m(0, 0) + y * m(1, 0) + m(3, 0);
    *oy = x * m(0, 1) + y * m(1, 1) + m(3, 1);
}

Matrix44 Translation(float x, float y)
{
    Matrix44 m;
    m.SetIdentity();
    m(3, 0) = x;
    m(3, 1) = y;
    return m;
}

Matrix44 Scale(float x, float y)
{
    Matrix44 m;
    m.SetIdentity();
    m(0, 0) = x;
    m(1, 1) = y;
    return m;
}

// Points are row vectors, so in a chain of products the leftmost matrix acts on the point first.
Matrix44 Mul(const Matrix44& a, const Matrix44& b)
{
    Matrix44 out;
    Matrix_Multiply(out, a, b);
    return out;
}

// The fill's 2 x 3 matrix as a row-vector 4 x 4.
Matrix44 FillMatrix(const VectorFill& f)
{
    Matrix44 m;
    m.SetIdentity();
    // Gives u = f0 x + f1 y + f2 and v = f3 x + f4 y + f5; the two rows of the 2 x 3 matrix become
    // the first two columns here.
    m(0, 0) = f.matrix[0];
    m(1, 0) = f.matrix[1];
    m(3, 0) = f.matrix[2];
    m(0, 1) = f.matrix[3];
    m(1, 1) = f.matrix[4];
    m(3, 1) = f.matrix[5];
    return m;
}

}  // namespace

// ---- loading -------------------------------------------------------------------------------------

bool CSprite::LoadVector(const uint8_t* data, size_t size, int32_t xOrigin, int32_t yOrigin)
{
    // Read into a fresh object, so refused data leaves the sprite's present vector and its
    // settings as they were.
    auto* vector = new VectorData;
    std::string why;
    if (!Vector_Read(data, size, vector, &why)) {
        Console_Release()->Output("Vector sprite data refused: %s\n", why.c_str());
        delete vector;
        return false;
    }
    // Called before the pointer is replaced, because the old textures can be reached only through
    // the old m_vector.
    FreeVector();
    m_vector = vector;
    // Without m_vectorData the sprite has no settings of its own, so precision, box mode, box and
    // origin are decided below; with it, m_precise is kept and decides whether the box and origin
    // are replaced.
    const bool fromFile = !m_vectorData;
    const int32_t maskCount = static_cast<int32_t>(std::min<size_t>(vector->masks.size(), INT32_MAX));
    const CollisionBox box{Real_ToInt32(vector->bounds[0]), Real_ToInt32(vector->bounds[2]),
                           Real_ToInt32(vector->bounds[1]), Real_ToInt32(vector->bounds[3])};
    // Size and m_precise must be settled before MasksFromRuns, which expands the runs to m_width x
    // m_height and does nothing for an imprecise sprite. Without masks the size is taken from the
    // right and bottom of the bounds.
    if (maskCount > 0) {
        m_width = vector->width;
        m_height = vector->height;
        if (fromFile) m_precise = true;
    } else {
        m_width = box.right;
        m_height = box.bottom;
        if (fromFile) m_precise = false;
    }
    // When m_vectorData is set and the sprite is not precise, its box and origin stay and the
    // xOrigin and yOrigin passed in are not used.
    if (fromFile || m_precise) {
        if (fromFile) {
            m_boxMode = SPRITE_BOX_AUTOMATIC;
            m_preload = true;
        }
        m_box = box;
        m_xOrigin = xOrigin;
        m_yOrigin = yOrigin;
    }
    // Failing to build the masks does not fail the load; the sprite then simply has none.
    if (maskCount > 0) MasksFromRuns();
    m_frameCount = static_cast<int32_t>(std::min<size_t>(vector->frames.size(), INT32_MAX));
    m_transparent = true;
    // The farthest box corner from the origin, truncated.
    double r = 0;
    // Uses the box and origin settled above, so it has to come after them. A box from (0, 0) to
    // (30, 40) with origin (0, 0) gives 50. The differences are taken in 64 bits because a corner
    // minus an origin can overflow 32.
    for (int32_t cx : {m_box.left, m_box.right})
        for (int32_t cy : {m_box.top, m_box.bottom})
            r = std::max(r, std::hypot(static_cast<double>(int64_t{cx} - m_xOrigin), static_cast<double>(int64_t{cy} - m_yOrigin)));
    m_cullRadius = Real_ToInt32(r);
    return true;
}

// The file is read before Clear, so a missing file leaves the sprite untouched, while a file that
// is read but refused leaves it cleared. The kind becomes vector only after a successful load, and
// the file's bytes are freed either way.
bool CSprite::LoadVectorFile(const char* name, int32_t xOrigin, int32_t yOrigin)
{
    int32_t size = 0;
    uint8_t* bytes = name ? Asset_ReadFile(name, &size) : nullptr;
    if (!bytes) return false;
    Clear();
    const bool loaded = LoadVector(bytes, static_cast<size_t>(std::max(0, size)), xOrigin, yOrigin);
    MEM_FREE(bytes);
    if (loaded) m_kind = SPRITE_KIND_VECTOR;
    return loaded;
}

// Texture ids live in the entries (bitmaps) and in the fills (gradients), so they are released
// before the delete that would lose them. An id below 0 means no texture was made yet. The pointer
// is nulled, so a second call does nothing.
void CSprite::FreeVector()
{
    if (!m_vector) return;
    for (VectorEntry& e : m_vector->entries) {
        if (e.textureId >= 0) GR_Texture_Free(e.textureId);
        for (VectorSubShape& s : e.subShapes)
            for (VectorFill& f : s.fills)
                if (f.textureId >= 0) GR_Texture_Free(f.textureId);
    }
    delete m_vector;
    m_vector = nullptr;
}

// Builds all masks or none. The early return leaves existing masks in place, but once FreeMasks
// has run, a refusal or failed allocation leaves the sprite without masks.
void CSprite::MasksFromRuns()
{
    if (!m_precise || !m_vector || m_vector->masks.empty()) return;
    FreeMasks();
    const size_t count = std::min<size_t>(m_vector->masks.size(), INT32_MAX);
    // Asked with the full count and size before anything is allocated, since the runs can be tiny
    // in the data and still expand to large masks.
    if (!Sprite_MaskBytesAllowed(static_cast<int64_t>(count), m_width, m_height, m_name)) return;
    auto** masks = static_cast<uint8_t**>(MEM_ALLOC(sizeof(uint8_t*) * count));
    if (!masks) return;
    for (size_t i = 0; i < count; ++i) {
        const auto& [offset, length] = m_vector->masks[i];
        masks[i] = Vector_MaskFromRuns(m_vector->bytes.data() + offset, length, m_width, m_height);
        // Unwinds the masks made so far: if mask 2 fails, masks 0 and 1 and the pointer array are
        // freed. The members are set only after the loop, so they never see a half-filled array.
        if (!masks[i]) {
            for (size_t j = 0; j < i; ++j) MEM_FREE(masks[j]);
            MEM_FREE(masks);
            return;
        }
    }
    m_masks = masks;
    m_maskCount = static_cast<int32_t>(count);
    m_masksBuilt = true;
}

// ---- textures ------------------------------------------------------------------------------------

void CSprite::CreateGradientTexture(VectorFill& fill)
{
    std::vector<uint32_t> words;
    int32_t w = 0, h = 0;
    // Swaps red and blue: 0xFF332211 becomes 0xFF112233, which TextureFromWords then writes as the
    // bytes 11 22 33 FF.
    auto word = [](uint32_t rgba) {
        // Style bytes red, green, blue, alpha as 0xAARRGGBB.
        return (rgba & 0xFF000000u) | (rgba & 0xFF) << 16 | (rgba & 0xFF00) | ((rgba >> 16) & 0xFF);
    };
    // Linear: a single row in which texel i holds the colour at ramp position i.
    if (fill.gradientKind == 0) {
        w = 256;
        h = 1;
        for (int32_t i = 0; i < 256; ++i) words.push_back(word(VectorFill_GradientColour(fill, i)));
    } else if (fill.gradientKind == 1) {
        // Radial: the distance from texel (31, 31) picks the ramp position, with 31 texels
        // reaching 255. The corners lie further out: (63, 63) is about 45.25 away and asks for
        // position 372, so VectorFill_GradientColour has to accept positions past 255.
        w = h = 64;
        for (int32_t y = 0; y < 64; ++y)
            for (int32_t x = 0; x < 64; ++x) {
                const double d = std::sqrt(double((x - 31) * (x - 31) + (y - 31) * (y - 31)));
                words.push_back(word(VectorFill_GradientColour(fill, Real_ToInt32(d / 31.0 * 255.0))));
            }
    } else {
        // Another kind leaves textureId negative, and RenderVectorFrame then skips the fill.
        return;
    }
    fill.textureId = TextureFromWords(words, w, h);
}

// Called by RenderVectorFrame the first time a bitmap is needed; the result is kept in the entry.
// If decoding fails textureId stays negative, so the fill is skipped and the next draw tries
// again.
void CSprite::CreateVectorBitmapTexture(VectorEntry& e)
{
    const VectorData& v = *m_vector;
    const uint8_t* data = v.bytes.data() + e.data;
    PixelBlock block;
    int32_t kind = e.bitmapKind;
    if (kind == 0) {
        // Kind 0 keeps its JPEG tables apart, shared by the whole file, so they are put in front
        // of the image data before decoding. Without shared tables the data is decoded alone, as
        // kind 1; only the local kind changes, not the entry's.
        if (v.jpegTablesLength > 0) {
            std::vector<uint8_t> joined(v.bytes.begin() + static_cast<ptrdiff_t>(v.jpegTables),
                                        v.bytes.begin() + static_cast<ptrdiff_t>(v.jpegTables + v.jpegTablesLength));
            joined.insert(joined.end(), data, data + e.dataLength);
            block = JPEG_Decode(joined.data(), joined.size());
        } else {
            kind = 1;
        }
    }
    if (kind == 1 || kind == 2) block = JPEG_Decode(data, e.dataLength);
    if (kind == 3) block = PNG_Decode(data, e.dataLength, false);
    if (kind == 4) block = GIF_Decode(data, e.dataLength);
    if (block) {
        block.ConvertTo(PixelOrder::RGBA);
        if (kind == 2 && e.alphaLength > 0) {
            // The alpha bytes are a zlib stream: pixel i takes inflated byte i.
            std::vector<uint8_t> alpha(block.Size() / 4, 0xFF);
            // In and out: the room in the buffer going in, the number of bytes inflated coming
            // out. Z_BUF_ERROR is accepted because it means the stream held more bytes than there
            // are pixels and the buffer is full. After a shorter stream the remaining pixels keep
            // their decoded alpha.
            uLongf length = static_cast<uLongf>(alpha.size());
            const int rc = uncompress(alpha.data(), &length, v.bytes.data() + e.alpha, static_cast<uLong>(e.alphaLength));
            if (rc == Z_OK || rc == Z_BUF_ERROR)
                for (size_t i = 0; i < length; ++i) block.Data()[4 * i + 3] = alpha[i];
        }
        e.textureId = GR_Texture_AddFromPixels(block.Width(), block.Height(), block.Data(), block.Size());
        // The decoded size, not the entry's own width and height, because RenderVectorFrame
        // divides texel coordinates by it.
        e.textureWidth = block.Width();
        e.textureHeight = block.Height();
        return;
    }
    if (kind >= 5 && kind <= 9) {
        const std::vector<uint32_t> words = Vector_RawBitmapPixels(v, e);
        // No pixels means the raw data could not be used; the entry stays without a texture.
        if (words.empty()) return;
        e.textureId = TextureFromWords(words, e.width, e.height);
        e.textureWidth = e.width;
        e.textureHeight = e.height;
    }
}

// ---- drawing -------------------------------------------------------------------------------------

namespace {

// What RenderVectorFrame works out for one fill or line and hands to WriteGeometry. The defaults
// describe an untextured draw, which is how lines go out.
struct FillDraw {
    CTexture* texture = nullptr;
    Matrix44 uv;          // position -> texture coordinates
    bool textured = false;
    bool clampAddress = true;
    uint32_t colour = 0;  // fill colour word
    uint32_t fringe = 0;
};

// Transforms the vertices once, then writes the triangles unindexed, followed by two triangles per
// fringe edge. The indices must lie below the vertex count, as they index the transformed points
// directly. fringeWidth is in the units of the vertices, before the transform.
void WriteGeometry(const std::vector<float>& vertices, const std::vector<uint16_t>& triangles,
                   const std::vector<uint16_t>& fringeEdges, const std::vector<float>& normals, const Matrix44& transform,
                   float fringeWidth, bool antiAlias, const FillDraw& fill)
{
    // A user shader reads texture coordinates: solid fills then go as
    // textured vertices on the 1 x 1 white texture at (0, 0).
    FillDraw f = fill;
    const bool solidAsTextured = !f.textured && Shader_Requested() != nullptr;
    if (solidAsTextured) {
        f.textured = true;
        f.texture = Texture_White();
    }
    // Indices are 16 bits, so vertices past 65536 could not be referred to.
    const size_t n = std::min<size_t>(vertices.size() / 2, 65536);
    std::vector<float> screen(2 * n), outer;
    for (size_t i = 0; i < n; ++i) Transform(transform, vertices[2 * i], vertices[2 * i + 1], &screen[2 * i], &screen[2 * i + 1]);
    const bool fringes = antiAlias && !fringeEdges.empty();
    if (fringes) {
        // The outline vertex pushed out along its normal, through the linear part only.
        const size_t m = std::min(normals.size() / 2, n);
        outer.resize(2 * m);
        for (size_t i = 0; i < m; ++i) {
            const float nx = normals[2 * i] * fringeWidth, ny = normals[2 * i + 1] * fringeWidth;
            outer[2 * i] = screen[2 * i] + nx * transform(0, 0) + ny * transform(1, 0);
            outer[2 * i + 1] = screen[2 * i + 1] + nx * transform(0, 1) + ny * transform(1, 1);
        }
    }
    const float z = GR_GetDepth();
    // Two triangles per complete pair of indices: 5 indices make 2 edges, 4 triangles and 12
    // vertices. An odd last index is dropped.
    const size_t fringeTriangles = fringes ? fringeEdges.size() / 2 * 2 : 0;
    const size_t total = triangles.size() / 3 * 3 + fringeTriangles * 3;
    if (total == 0) return;
    const uint32_t format = f.textured ? kVertexFormatPCT : kVertexFormatPC;
    size_t written = 0;
    auto emit = [&](auto put) {
        // In batches the batcher can hold, whole triangles each.
        constexpr size_t kChunk = kMaxBatch - kMaxBatch % 3;
        size_t at = 0;
        while (at < total) {
            const size_t count = std::min(kChunk, total - at);
            void* out = VertexBuilder_Alloc(PR_TRIANGLELIST, f.texture, format, static_cast<int32_t>(count));
            // Without room the rest of the mesh is left out; batches already written stay.
            if (!out) return;
            for (size_t i = 0; i < count; ++i) put(out, i, at + i);
            at += count;
        }
        written = at;
    };
    // px and py are the untransformed outline vertex even for an outer point, so the fringe takes
    // the texture coordinates of the edge it grows from. A vertex without a normal has no outer
    // point and falls back to its own position, which makes its fringe collapse there.
    auto point = [&](size_t k, bool outerPoint, float* x, float* y, float* px, float* py) {
        if (outerPoint && 2 * k + 1 < outer.size()) {
            *x = outer[2 * k];
            *y = outer[2 * k + 1];
        } else {
            *x = screen[2 * k];
            *y = screen[2 * k + 1];
        }
        *px = vertices[2 * k];
        *py = vertices[2 * k + 1];
    };
    // Maps a running vertex number to its point and colour. With 12 body vertices, number 20 is 8
    // into the fringe: edge 1, corner 2, which is the pushed-out copy of that edge's first vertex.
    auto corner = [&](size_t index, float* x, float* y, float* px, float* py, uint32_t* colour) {
        const size_t body = triangles.size() / 3 * 3;
        if (index < body) {
            point(triangles[index], false, x, y, px, py);
            *colour = f.colour;
            return;
        }
        // Fringe quads: (i, j, i') and (i', j, j').
        const size_t q = (index - body) / 6, r = (index - body) % 6;
        const size_t i = fringeEdges[2 * q], j = fringeEdges[2 * q + 1];
        // 0 and 1 are the edge's ends i and j on the outline, 2 and 3 the same ends pushed out.
        static constexpr int kWhich[6] = {0, 1, 2, 2, 1, 3};
        const int which = kWhich[r];
        const size_t k = which == 0 || which == 2 ? i : j;
        const bool outside = which >= 2;
        point(k, outside, x, y, px, py);
        *colour = outside ? f.fringe : f.colour;
    };
    // The vertex struct written in each branch must match the format chosen above, since put casts
    // the batcher's raw memory to it.
    if (f.textured) {
        emit([&](void* out, size_t slot, size_t index) {
            float x, y, px, py, u, v;
            uint32_t colour;
            corner(index, &x, &y, &px, &py, &colour);
            if (solidAsTextured) u = v = 0;
            else Transform(f.uv, px, py, &u, &v);
            static_cast<VertexPCT*>(out)[slot] = {u, v, colour, x, y, z};
        });
    } else {
        emit([&](void* out, size_t slot, size_t index) {
            float x, y, px, py;
            uint32_t colour;
            corner(index, &x, &y, &px, &py, &colour);
            static_cast<VertexPC*>(out)[slot] = {x, y, z, colour};
        });
    }
    (void)written;
}

}  // namespace

// Draws one object of a frame: each mesh's fill, then its line over it. DrawVector calls it both
// for visible objects and for clip masks, the latter with antiAlias false. Objects without flags,
// with an unknown shape index or whose entry is not a shape draw nothing.
void CSprite::RenderVectorFrame(const VectorObject& object, const Matrix44& transform, const Matrix44& gradientBase,
                                const uint32_t factors[4], const uint32_t fringeFactors[4], bool antiAlias)
{
    if (!object.flags || object.shape < 0 || static_cast<size_t>(object.shape) >= m_vector->entries.size()) return;
    VectorEntry& entry = m_vector->entries[static_cast<size_t>(object.shape)];
    if (entry.type != VECTOR_ENTRY_SHAPE) return;
    Matrix44 objectMatrix;
    std::copy(object.matrix, object.matrix + 16, objectMatrix.m);
    // Object coordinates: twips; the object's translation was read as pixels.
    objectMatrix(3, 0) /= kTwipsToPixels;
    objectMatrix(3, 1) /= kTwipsToPixels;
    const Matrix44 full = Mul(objectMatrix, transform);
    float width = 1;
    if (antiAlias) {
        Matrix44 wvp;
        GR_Matrix_Get(MATRIX_WORLD_VIEW_PROJECTION, wvp);
        const Matrix44 screen = Mul(full, wvp);
        int32_t sw = 0, sh = 0;
        GR_GetScreenSize(&sw, &sh);
        // Goes from object units to clip space, divides by w and multiplies by the screen size; a
        // w of 0 is taken as 1 to avoid the division.
        auto project = [&](float x, float y, float* ox, float* oy) {
            const float px = x * screen(0, 0) + y * screen(1, 0) + screen(3, 0);
            const float py = x * screen(0, 1) + y * screen(1, 1) + screen(3, 1);
            const float pw = x * screen(0, 3) + y * screen(1, 3) + screen(3, 3);
            const float w = pw != 0 ? pw : 1;
            *ox = px / w * static_cast<float>(sw);
            *oy = py / w * static_cast<float>(sh);
        };
        float ox, oy, ux, uy, vx, vy;
        project(0, 0, &ox, &oy);
        project(1, 0, &ux, &uy);
        project(0, 1, &vx, &vy);
        // The longer image of the two unit axes. Clip space is 2 wide, so j / 2 is pixels per
        // object unit and its inverse is one pixel in object units: j = 0.1 gives 0.05 pixels per
        // unit and a width of 20 units, times the anti-alias level.
        const float j = std::max(std::hypot(ux - ox, uy - oy), std::hypot(vx - ox, vy - oy));
        width = (j / 2 > 0 ? 1 / (j / 2) : 1) * Draw_GetVectorAntiAliasLevel();
    }
    for (const VectorSubShape& s : entry.subShapes) {
        for (const VectorMesh& mesh : s.meshes) {
            if (mesh.fillStyle >= 0 && !mesh.fillTriangles.empty()) {
                // The cast lets the gradient texture be made on first use and its id be kept in
                // the fill; FreeVector releases it.
                VectorFill& fill = const_cast<VectorFill&>(s.fills[static_cast<size_t>(mesh.fillStyle)]);
                FillDraw d;
                // Textured fills keep white, so the texture is tinted only by the draw colour and
                // the object's colour transform.
                uint32_t style = 0xFFFFFFFFu;
                if (fill.kind == VECTOR_FILL_SOLID) {
                    style = fill.colour;
                } else if (fill.kind == VECTOR_FILL_GRADIENT) {
                    if (fill.textureId < 0) CreateGradientTexture(fill);
                    if (fill.textureId < 0) continue;
                    d.texture = GR_Texture_GetTexture(fill.textureId);
                    d.textured = true;
                    d.uv = Mul(FillMatrix(fill), gradientBase);
                } else if (fill.kind == VECTOR_FILL_BITMAP) {
                    if (fill.bitmapIndex < 0) continue;
                    VectorEntry& bitmap = m_vector->entries[static_cast<size_t>(fill.bitmapIndex)];
                    if (bitmap.textureId < 0) CreateVectorBitmapTexture(bitmap);
                    if (bitmap.textureId < 0 || bitmap.textureWidth <= 0 || bitmap.textureHeight <= 0) continue;
                    d.texture = GR_Texture_GetTexture(bitmap.textureId);
                    d.textured = true;
                    // The fill matrix yields texels; dividing by the texture size turns them into
                    // 0 to 1, so x = 32 in a 64 wide bitmap is 0.5.
                    d.uv = Mul(FillMatrix(fill), Scale(1.0f / static_cast<float>(bitmap.textureWidth),
                                              1.0f / static_cast<float>(bitmap.textureHeight)));
                    d.clampAddress = fill.bitmapMode != 0 && fill.bitmapMode != 2;
                } else {
                    continue;
                }
                d.colour = StyleColour(style, factors, object.colourTransform);
                d.fringe = StyleColour(style, fringeFactors, object.colourTransform);
                if (d.textured) {
                    // The sampler is left changed here; DrawVector puts the caller's address modes
                    // back at the end.
                    GPUState_Get().SetSamplerState(0, kAddressU, d.clampAddress ? kClamp : kWrap);
                    GPUState_Get().SetSamplerState(0, kAddressV, d.clampAddress ? kClamp : kWrap);
                }
                WriteGeometry(mesh.fillVertices, mesh.fillTriangles, mesh.fillFringeEdges, mesh.fillFringeNormals, full,
                              width, antiAlias, d);
            }
            if (mesh.lineStyle >= 0 && !mesh.lineTriangles.empty()) {
                FillDraw d;
                const uint32_t style = s.lineColours[static_cast<size_t>(mesh.lineStyle)];
                d.colour = StyleColour(style, factors, object.colourTransform);
                d.fringe = StyleColour(style, fringeFactors, object.colourTransform);
                WriteGeometry(mesh.lineVertices, mesh.lineTriangles, mesh.lineFringeEdges, mesh.lineFringeNormals, full,
                              width, antiAlias, d);
            }
        }
    }
}

// Walks the frame's objects in order, keeping a stack of active clip masks that are counted in the
// stencil buffer. Comparing with the stack's size needs the stencil to be 0 where the sprite
// draws. The render and sampler states changed on the way are saved first and restored last.
void CSprite::DrawVector(int32_t frame, float xOrigin, float yOrigin, float x, float y, float xscale, float yscale,
                         float angle, uint32_t colour, float alpha)
{
    if (!m_vector || m_vector->entries.empty() || m_vector->frames.empty()) return;
    CGPUState& gpu = GPUState_Get();
    const int32_t savedU = gpu.GetSamplerState(0, kAddressU), savedV = gpu.GetSamplerState(0, kAddressV);
    const int32_t savedStates[6] = {gpu.GetRenderState(kStencilRef),  gpu.GetRenderState(kStencilOn),
                                    gpu.GetRenderState(kStencilFunc), gpu.GetRenderState(kStencilPass),
                                    gpu.GetRenderState(kColourWrite), gpu.GetRenderState(kDepthWrite)};
    const int32_t count = static_cast<int32_t>(m_vector->frames.size());
    // Wraps any frame number into range: with 4 frames, 5 gives 1, and -1 leaves a remainder of -1
    // that becomes 3.
    int32_t f = frame % count;
    if (f < 0) f += count;
    const VectorFrame& vf = m_vector->frames[static_cast<size_t>(f)];

    const uint32_t packed = GR_PackColourAlpha(colour, alpha);
    const uint32_t factors[4] = {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24};
    // Same colour with an alpha factor of 0, so the edge fades out across the fringe.
    const uint32_t fringeFactors[4] = {factors[0], factors[1], factors[2], 0};
    Matrix44 rotation;
    Matrix_BuildRotationZ(rotation, angle);
    // Applied left to right: the origin, converted from pixels to twips, moves to zero, then twips
    // are scaled to pixels, rotated and moved to (x, y). Scaling and rotation therefore turn about
    // the origin.
    const Matrix44 transform =
        Mul(Mul(Mul(Translation(-xOrigin / kTwipsToPixels, -yOrigin / kTwipsToPixels),
                    Scale(kTwipsToPixels * xscale, kTwipsToPixels * yscale)),
                rotation),
            Translation(x, y));
    // Gradient space runs from -16384 to 16384 and is mapped to texture coordinates 0 to 1: -16384
    // / 32768 + 0.5 = 0.
    Matrix44 gradientBase = Scale(1.0f / 32768.0f, 1.0f / 32768.0f);
    gradientBase(3, 0) = 0.5f;
    gradientBase(3, 1) = 0.5f;
    const bool antiAlias = Draw_GetVectorAntiAlias();

    // Points into the frame's own objects, which do not change during the draw.
    std::vector<const VectorObject*> masks;
    // Masks must touch the stencil alone, so colour and depth writes go off while one is drawn;
    // writesBack restores the caller's values rather than forcing them on.
    auto writesOff = [&] {
        gpu.SetRenderState(kColourWrite, 0);
        gpu.SetRenderState(kDepthWrite, 0);
    };
    auto writesBack = [&] {
        gpu.SetRenderState(kColourWrite, savedStates[4]);
        gpu.SetRenderState(kDepthWrite, savedStates[5]);
    };
    // Undoes a mask by drawing the same shape with the same transform and decrementing where it
    // had incremented. The mask must already be off the stack, because the new reference value is
    // the stack's size.
    auto removeMask = [&](const VectorObject* mask) {
        gpu.SetRenderState(kStencilOn, 1);
        gpu.SetRenderState(kStencilFunc, kCmpAlways);
        gpu.SetRenderState(kStencilPass, kOpDecrement);
        writesOff();
        RenderVectorFrame(*mask, transform, gradientBase, factors, fringeFactors, false);
        gpu.SetRenderState(kStencilRef, static_cast<int32_t>(masks.size()));
        gpu.SetRenderState(kStencilFunc, kCmpEqual);
        gpu.SetRenderState(kStencilPass, kOpKeep);
        writesBack();
    };
    for (const VectorObject& o : vf.objects) {
        // Masks whose clip depth the object has passed come off first.
        for (size_t i = masks.size(); i-- > 0;) {
            // A mask with clip depth 5 still clips an object at depth 5 and comes off before one
            // at depth 6.
            if (masks[i]->clipDepth >= o.depth) continue;
            const VectorObject* mask = masks[i];
            masks.erase(masks.begin() + static_cast<ptrdiff_t>(i));
            removeMask(mask);
        }
        // A clip object is not shown itself; it adds 1 to the stencil under its shape. Afterwards
        // the reference equals the number of masks, so with two active masks only pixels inside
        // both, holding 2, pass.
        if (o.clipDepth > 0) {
            gpu.SetRenderState(kStencilOn, 1);
            gpu.SetRenderState(kStencilFunc, kCmpAlways);
            gpu.SetRenderState(kStencilPass, kOpIncrement);
            writesOff();
            RenderVectorFrame(o, transform, gradientBase, factors, fringeFactors, false);
            masks.push_back(&o);
            gpu.SetRenderState(kStencilRef, static_cast<int32_t>(masks.size()));
            gpu.SetRenderState(kStencilFunc, kCmpEqual);
            gpu.SetRenderState(kStencilPass, kOpKeep);
            writesBack();
            continue;
        }
        gpu.SetRenderState(kStencilOn, masks.empty() ? 0 : 1);
        RenderVectorFrame(o, transform, gradientBase, factors, fringeFactors, antiAlias);
    }
    // Masks still active after the last object are taken out too, which brings the stencil back
    // for the next draw, such as the next tile of DrawVectorTiled.
    while (!masks.empty()) {
        const VectorObject* mask = masks.back();
        masks.pop_back();
        removeMask(mask);
    }
    gpu.SetSamplerState(0, kAddressU, savedU);
    gpu.SetSamplerState(0, kAddressV, savedV);
    const int32_t numbers[6] = {kStencilRef, kStencilOn, kStencilFunc, kStencilPass, kColourWrite, kDepthWrite};
    for (int i = 0; i < 6; ++i) gpu.SetRenderState(numbers[i], savedStates[i]);
}

// Repeats DrawVector without rotation over the area, on each axis separately; an axis that is not
// tiled gets one copy at the given position.
void CSprite::DrawVectorTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                              float areaX, float areaY, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (xscale == 0 || yscale == 0) return;
    auto axis = [](float position, float area, float areaSize, float origin, float scale, int32_t size, bool tiled,
                   float* start, int32_t* count) {
        // u is the distance from a tile's left or top edge to its origin. Mirrored, the far side
        // becomes the near one: origin 10, size 64 and scale -1 give -10 + 64 = 54.
        float u = origin * scale;
        const float v = std::fabs(scale) * static_cast<float>(size);
        if (scale < 0) u += v;
        // A size of 0 is also drawn once, which keeps fmod and the division below from having a
        // zero divisor.
        if (!tiled || v <= 0) {
            *start = position;
            *count = 1;
            return;
        }
        // Finds the last tile edge at or before the area's start. Position 100, area 0, u = 0 and
        // v = 64 leave 36, made -28; an area of 320 then takes 5 + 1 tiles, reaching 356. The
        // extra tile covers what the shift uncovers, and the count is capped at 100000 per axis.
        float rem = std::fmod(position - area - u, v);
        if (rem > 0) rem -= v;
        *start = area + u + rem;
        *count = static_cast<int32_t>(std::min(std::ceil(areaSize / v) + 1.0f, 100000.0f));
    };
    float sx, sy;
    int32_t nx, ny;
    axis(x, areaX, areaWidth, static_cast<float>(m_xOrigin), xscale, m_width, htiled, &sx, &nx);
    axis(y, areaY, areaHeight, static_cast<float>(m_yOrigin), yscale, m_height, vtiled, &sy, &ny);
    // The step is positive even when mirrored, because axis starts at the leftmost or topmost
    // tile.
    const float stepX = std::fabs(xscale) * static_cast<float>(m_width);
    const float stepY = std::fabs(yscale) * static_cast<float>(m_height);
    for (int32_t j = 0; j < ny; ++j)
        for (int32_t i = 0; i < nx; ++i)
            DrawVector(frame, static_cast<float>(m_xOrigin), static_cast<float>(m_yOrigin),
                       sx + static_cast<float>(i) * stepX, sy + static_cast<float>(j) * stepY, xscale, yscale, 0,
                       colour, alpha);
}
