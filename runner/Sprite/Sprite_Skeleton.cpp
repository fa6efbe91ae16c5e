// Skeleton sprites: loading, page textures, drawing and the sprite-data
// queries. The per-user animation state is Sprite_SkeletonInstance.cpp.
#include "Sprite/Sprite_Skeleton.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Asset/Asset_Files.h"
#include "Asset/Asset_Format.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_Image.h"
#include "Graphics/Graphics_Primitive.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSPool.h"

namespace {

// Turns stored skeletal data into textured triangles and collision shapes. A CSkeletonSprite loads
// an atlas, a JSON reader and skeleton data through the runtime, which calls back here for page
// textures, file bytes and animation events. A draw call picks a figure, either the instance's own
// or a temporary one, poses it and hands its slots to DrawSkeleton, which writes the vertices.
// g_page and g_disposePages pass context to the runtime's callbacks, so they must be set before
// the runtime call that needs them. SkeletonSprite_Install has to run before sprites load, as it
// registers those callbacks.
SkeletonSpriteServices g_services;
// While this is null, DrawSprite falls back to a temporary figure and user animation events are
// dropped.
CInstance* g_current = nullptr;

// The PNG page of the archive sprite being built; pages come from files
// while it is empty.
struct EmbeddedPage {
    // Borrowed from the record's body, never freed here.
    const uint8_t* png = nullptr;
    size_t length = 0;
    int32_t width = 0;
    int32_t height = 0;
} g_page;

// Page textures are freed only while an atlas of a sprite goes: the
// one-page atlases of attachments share the sprite's texture.
bool g_disposePages = false;

// Returns the new texture's id, or -1 when the PNG can't be decoded. In that case width and height
// stay as the caller set them.
int32_t TextureFromPng(const uint8_t* data, size_t size, int32_t* width, int32_t* height)
{
    PixelBlock block = PNG_Decode(data, size, false);
    if (!block) return -1;
    block.ConvertTo(PixelOrder::RGBA);
    *width = block.Width();
    *height = block.Height();
    return GR_Texture_AddFromPixels(block.Width(), block.Height(), block.Data(), block.Size());
}

// Called by the runtime while it builds an atlas. With an embedded PNG the path is ignored;
// otherwise the file at path is decoded, and the page keeps its own size and texture when that
// fails.
void CreatePageTexture(SkAtlasPage* page, const char* path)
{
    int32_t width = 0, height = 0;
    if (g_page.png) {
        page->texture = TextureFromPng(g_page.png, g_page.length, &width, &height);
        // The record's size, not the PNG's: the atlas coordinates were made for it.
        page->width = g_page.width;
        page->height = g_page.height;
        return;
    }
    int32_t size = 0;
    uint8_t* bytes = Asset_ReadFile(path, &size);
    if (!bytes) return;
    page->texture = TextureFromPng(bytes, static_cast<size_t>(std::max(0, size)), &width, &height);
    // The pixels have been handed on by now, so the file's bytes can go whether or not the
    // decoding worked.
    MEM_FREE(bytes);
    if (page->texture >= 0) {
        page->width = width;
        page->height = height;
    }
}

// The flag is raised only by CSkeletonSprite::Free. An atlas freed by a figure therefore leaves
// the texture it shares with a sprite alone.
void DisposePageTexture(SkAtlasPage* page)
{
    if (!g_disposePages || page->texture < 0) return;
    GR_Texture_Free(page->texture);
    // With the id cleared, a second disposal of the page does nothing.
    page->texture = -1;
}

// Returns a malloc block that the caller owns, or null with length untouched when the file can't
// be read or memory runs out.
char* ReadFile(const char* path, int32_t* length)
{
    int32_t size = 0;
    uint8_t* bytes = Asset_ReadFile(path, &size);
    if (!bytes) return nullptr;
    // One byte more than the file holds, for the closing zero. That byte is not counted in length.
    char* copy = static_cast<char*>(std::malloc(static_cast<size_t>(std::max(0, size)) + 1));
    if (copy) {
        std::memcpy(copy, bytes, static_cast<size_t>(std::max(0, size)));
        copy[std::max(0, size)] = '\0';
        *length = size;
    }
    MEM_FREE(bytes);
    return copy;
}

// The runtime takes a plain function, so the figure is found through the state's owner, which
// CSkeletonInstance::Init sets to itself. Owner must hold exactly that type for the cast to be
// right.
void Listener(SkAnimationState* state, int32_t track, SkEventType type, const SkEvent* event)
{
    if (state && state->owner) static_cast<CSkeletonInstance*>(state->owner)->OnAnimationEvent(track, type, event);
}

// Clamping keeps an overbright or negative tint inside its byte: 2.0 gives 510 and ends as 255,
// -1.0 ends as 0. Without it the value would wrap to an unrelated shade.
uint8_t Byte(float v) { return static_cast<uint8_t>(std::clamp(Real_ToInt32(v * 255.0f), 0, 255)); }

// A ds_list append of a text.
void AddText(CDS_List* list, const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    list->Add(&v);
    RValue::Free(&v);
}

// Triangle vertices written in batches the batcher can hold.
class TriangleWriter {
public:
    TriangleWriter(CTexture* texture, int32_t total) : m_texture(texture), m_left(total) {}
    VertexPCT* Next()
    {
        // The current batch is used up, or none has been taken yet. Once m_left reaches 0 the new
        // batch is empty and Next returns null.
        if (m_at == m_count) {
            // Rounded down to a multiple of 3, so that no triangle is split between two batches. A
            // limit of 1000 would give batches of 999.
            constexpr int32_t kChunk = kMaxBatch - kMaxBatch % 3;
            m_count = std::min(m_left, kChunk);
            m_at = 0;
            m_vertices = m_count > 0 ? static_cast<VertexPCT*>(VertexBuilder_Alloc(PR_TRIANGLELIST, m_texture,
                                                                                   kVertexFormatPCT, m_count))
                                     : nullptr;
            m_left -= m_count;
            // A failed allocation lasts: m_at stays 0 below a positive m_count, so later calls
            // skip this block and return null as well.
            if (!m_vertices) return nullptr;
        }
        return m_vertices ? &m_vertices[m_at++] : nullptr;
    }

private:
    CTexture* m_texture;
    int32_t m_left;
    int32_t m_count = 0;
    int32_t m_at = 0;
    VertexPCT* m_vertices = nullptr;
};

void Put(VertexPCT* v, float x, float y, float z, float u, float t, uint32_t colour)
{
    // TriangleWriter::Next gives null when it has no room, so callers can pass its result straight
    // in and the vertex is dropped.
    if (!v) return;
    v->x = x;
    v->y = y;
    v->z = z;
    v->u = u;
    v->v = t;
    v->colour = colour;
}

}  // namespace

void SkeletonSprite_SetServices(const SkeletonSpriteServices& services) { g_services = services; }
const SkeletonSpriteServices& SkeletonSprite_GetServices() { return g_services; }

CInstance* Skeleton_CurrentInstance() { return g_current; }
void Skeleton_SetCurrentInstance(CInstance* instance) { g_current = instance; }

double Skeleton_Speed()
{
    const double speed = g_services.gameSpeed ? g_services.gameSpeed() : 30.0;
    // A missing, zero, negative, infinite or NaN speed becomes 30. Frame code multiplies and
    // divides by this value, so it must be positive and finite.
    return speed > 0 && std::isfinite(speed) ? speed : 30.0;
}

static void SkeletonSprite_InstallCallbacks()
{
    SkeletonCallbacks callbacks;
    callbacks.createPageTexture = CreatePageTexture;
    callbacks.disposePageTexture = DisposePageTexture;
    callbacks.readFile = ReadFile;
    callbacks.listener = Listener;
    Skeleton_SetCallbacks(callbacks);
}

// ---- loading -------------------------------------------------------------------------------------

CSkeletonSprite::~CSkeletonSprite() { Free(); }

// Releases in the reverse order of loading, since the reader was made from the atlas and
// attachments point at atlas pages. The pointers are cleared so that a reload or the destructor
// can call it again. Figures keep the raw skeleton data pointer, so they must be gone before this
// runs.
void CSkeletonSprite::Free()
{
    ISkeletonRuntime* rt = Skeleton_Runtime();
    if (m_data) rt->FreeSkeletonData(m_data);
    if (m_reader) rt->FreeJsonReader(m_reader);
    if (m_atlas) {
        // Raised just around FreeAtlas, the one place where the sprite's own page textures are to
        // go.
        g_disposePages = true;
        rt->FreeAtlas(m_atlas);
        g_disposePages = false;
    }
    m_data = nullptr;
    m_reader = nullptr;
    m_atlas = nullptr;
}

// The body is a 20-byte header (three lengths, then page width and height) followed by the JSON,
// the atlas text and the PNG. True says only that the sizes fit; IsValid tells whether the runtime
// could read the texts.
bool CSkeletonSprite::LoadFromRecord(const uint8_t* body, uint64_t available)
{
    Free();
    // Must come before the subtraction below, which would wrap round to a huge unsigned number for
    // a shorter body.
    if (available < 20) return false;
    const uint64_t jsonLength = Archive_U32(body);
    const uint64_t atlasLength = Archive_U32(body + 4);
    const uint64_t textureLength = Archive_U32(body + 8);
    const int32_t pageWidth = Archive_I32(body + 12);
    const int32_t pageHeight = Archive_I32(body + 16);
    // The lengths were widened to 64 bits, so their sum can't overflow. With 100 bytes available,
    // lengths of 30, 20 and 30 just fit the 80 after the header, and the PNG starts at byte 70.
    if (jsonLength + atlasLength + textureLength > available - 20) return false;
    // The texts are descrambled in copies: the archive stays as it was, so a
    // game restart reads it again the same way.
    std::vector<uint8_t> json(body + 20, body + 20 + jsonLength);
    std::vector<uint8_t> atlas(body + 20 + jsonLength, body + 20 + jsonLength + atlasLength);
    SkeletonScramble_Descramble(json.data(), json.size());
    SkeletonScramble_Descramble(atlas.data(), atlas.size());
    // Set before CreateAtlas, because CreatePageTexture reads it during that call. The PNG is not
    // copied, so the body must stay in memory until the atlas is built.
    g_page.png = body + 20 + jsonLength + atlasLength;
    g_page.length = textureLength;
    g_page.width = pageWidth;
    g_page.height = pageHeight;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    m_atlas = rt->CreateAtlas(reinterpret_cast<const char*>(atlas.data()), atlas.size(), "");
    m_reader = rt->CreateJsonReader(m_atlas);
    if (m_reader) m_data = rt->ReadSkeletonData(m_reader, reinterpret_cast<const char*>(json.data()), json.size());
    return true;
}

// Splits the path into folder and base name and drops the last extension: "data\hero.v2.json"
// becomes folder "data/" and base "hero.v2". A path without a slash gets an empty folder.
bool CSkeletonSprite::LoadFromPath(const char* path)
{
    if (!path) return false;
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    const size_t slash = name.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    if (const size_t dot = base.find_last_of('.'); dot != std::string::npos) base.resize(dot);
    // Clears the page left by the last archive sprite. Otherwise CreatePageTexture would use that
    // PNG instead of this atlas's files. LoadFromFiles does not clear it itself.
    g_page = EmbeddedPage{};
    return LoadFromFiles(base, folder);
}

bool CSkeletonSprite::LoadFromFiles(const std::string& base, const std::string& folder)
{
    // The old data goes first, so a failed load leaves the sprite invalid rather than showing its
    // former figure.
    Free();
    ISkeletonRuntime* rt = Skeleton_Runtime();
    m_atlas = rt->CreateAtlasFromFile((folder + base + ".atlas").c_str());
    if (m_atlas && !m_atlas->regions.empty())
        Console_Release()->Output("First region name: %s, x: %d, y: %d\n", m_atlas->regions[0]->name.c_str(),
                                  m_atlas->regions[0]->x, m_atlas->regions[0]->y);
    if (m_atlas && !m_atlas->pages.empty())
        Console_Release()->Output("First page name: %s, size: %d, %d\n", m_atlas->pages[0]->name.c_str(),
                                  m_atlas->pages[0]->width, m_atlas->pages[0]->height);
    m_reader = rt->CreateJsonReader(m_atlas);
    if (m_reader) m_data = rt->ReadSkeletonDataFile(m_reader, (folder + base + ".json").c_str());
    // The atlas and reader stay allocated after a failure. IsValid is false without m_data, and
    // the next Free releases them.
    if (!m_data) {
        Console_Release()->Output("Error: %s\n", m_reader ? rt->ReaderError(m_reader) : "no skeleton runtime");
        return false;
    }
    Console_Release()->Output("Default skin name: %s\n", m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : "");
    // The skeleton data alone is not enough: the result is also false when the atlas is missing.
    return IsValid();
}

// ---- drawing -------------------------------------------------------------------------------------

void CSkeletonSprite::DrawSkeleton(SkSkeleton* skeleton, uint32_t colour, float alpha)
{
    // Draws what the last Pose left in the skeleton. Slots go out in drawOrder, so later ones
    // cover earlier ones at the same depth.
    if (!skeleton) return;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    const float z = GR_GetDepth();
    const float cr = static_cast<float>(colour & 0xFF) / 255.0f;
    const float cg = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float cb = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
    std::vector<float> world;
    for (SkSlot* slot : skeleton->drawOrder) {
        SkAttachment* a = slot->attachment;
        if (!a || (a->type != SK_ATTACHMENT_REGION && a->type != SK_ATTACHMENT_MESH)) continue;
        // Packs alpha, blue, green and red from the top byte down, each the product of the slot's,
        // the skeleton's and the caller's share. With untinted slots, colour 0x0000FF at alpha 1
        // gives 0xFF0000FF.
        const uint32_t word = uint32_t{Byte(slot->a * skeleton->a * alpha)} << 24 |
                              uint32_t{Byte(slot->b * skeleton->b * cb)} << 16 |
                              uint32_t{Byte(slot->g * skeleton->g * cg)} << 8 | Byte(slot->r * skeleton->r * cr);
        CTexture* texture = a->page && a->page->texture >= 0 ? GR_Texture_GetTexture(a->page->texture) : nullptr;
        if (a->type == SK_ATTACHMENT_REGION) {
            float c[8];
            rt->RegionWorldVertices(a, slot->bone, c);
            TriangleWriter out(texture, 6);
            // Two triangles, 1-2-3 and 3-0-1, share the edge between corners 1 and 3 and together
            // cover the quad.
            for (int corner : {1, 2, 3, 3, 0, 1})
                Put(out.Next(), c[2 * corner], c[2 * corner + 1], z, a->uvs[2 * corner], a->uvs[2 * corner + 1], word);
            continue;
        }
        const size_t vertexCount = a->vertices.size() / 2;
        // The loop below reads two texture coordinates for each vertex, so a mesh with fewer is
        // skipped instead of being read past its end.
        if (a->meshUvs.size() < 2 * vertexCount) continue;
        // One buffer serves all meshes of the skeleton. It is sized before the runtime writes the
        // world positions into it.
        world.assign(a->vertices.size(), 0.0f);
        rt->MeshWorldVertices(a, slot, world.data());
        const int32_t count = static_cast<int32_t>(std::min<size_t>(a->triangles.size(), INT32_MAX));
        TriangleWriter out(texture, count);
        for (int32_t i = 0; i < count; ++i) {
            const size_t k = a->triangles[static_cast<size_t>(i)];
            if (k >= vertexCount) {
                Put(out.Next(), 0, 0, z, 0, 0, 0);  // a bad index draws nothing visible
                continue;
            }
            Put(out.Next(), world[2 * k], world[2 * k + 1], z, a->meshUvs[2 * k], a->meshUvs[2 * k + 1], word);
        }
    }
}

void CSkeletonSprite::DrawBounds(CSkeletonInstance* figure)
{
    SkBounds* b = figure ? figure->Bounds() : nullptr;
    if (!b) return;
    Draw_Line(b->minX, b->minY, b->maxX, b->minY);
    Draw_Line(b->maxX, b->minY, b->maxX, b->maxY);
    Draw_Line(b->maxX, b->maxY, b->minX, b->maxY);
    Draw_Line(b->minX, b->maxY, b->minX, b->minY);
    for (const SkPolygon& p : b->polygons) {
        const size_t n = p.points.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            // Wraps to the first point to close the outline: four points give 0-1, 1-2, 2-3 and
            // 3-0. An empty polygon never gets here, so n is not 0.
            const size_t j = (i + 1) % n;
            Draw_Line(p.points[2 * i], p.points[2 * i + 1], p.points[2 * j], p.points[2 * j + 1]);
        }
    }
}

void CSkeletonSprite::DrawSprite(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                                 uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    // The current instance's own figure keeps its tracks, skin and attachments between frames.
    // Passing inst to Pose also runs the instance's pose event, which the other draw methods don't
    // do.
    if (CInstance* inst = Skeleton_CurrentInstance()) {
        if (CSkeletonInstance* figure = inst->GetSkeletonInstance()) {
            figure->Pose(frame, x, y, xscale, yscale, angle, inst);
            DrawSkeleton(figure->Skeleton(), colour, alpha);
            if (figure->drawBounds) DrawBounds(figure);
            return;
        }
    }
    // Without a figure, the null names select the first animation and the default skin on a
    // temporary one.
    Draw(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

void CSkeletonSprite::Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale,
                           float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    if (!IsValid()) return;
    CSkeletonInstance* figure = instance ? instance->GetSkeletonInstance() : nullptr;
    CSkeletonInstance* temporary = nullptr;
    // A temporary figure costs a full set of runtime objects for this one call. It is deleted
    // below, while an instance's figure is left alone because temporary is then null.
    if (!figure) figure = temporary = new CSkeletonInstance(this);
    if (figure->IsValid()) {
        if (!animation) {
            figure->SetAnimation(nullptr);
        } else if (!figure->CurrentAnimation() || figure->CurrentAnimation()->name != animation) {
            figure->SetAnimation(animation);
        }
        // SetSkin also puts the slots back to their setup pose, which would undo attachments
        // chosen for single slots. So it is skipped when the named skin is already on.
        if (!skin || figure->GetSkinName() != skin) figure->SetSkin(skin);
        figure->Pose(frame, x, y, xscale, yscale, angle, nullptr);
        DrawSkeleton(figure->Skeleton(), colour, alpha);
    }
    delete temporary;
}

void CSkeletonSprite::DrawCollision(const char* animation, int32_t frame, const SkeletonPlace& place)
{
    if (!IsValid()) return;
    CSkeletonInstance figure(this);
    if (!figure.IsValid()) return;
    figure.SetAnimation(animation);
    SkeletonPlace at = place;
    // The frame argument replaces the one in place. SetAnimation has put the figure at frame 0, so
    // Pose steps exactly from the start to this frame.
    at.frame = static_cast<float>(frame);
    figure.Pose(at, nullptr);
    DrawBounds(&figure);
}

void CSkeletonSprite::DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin,
                                   int32_t frame, const SkeletonPlace& place, uint32_t colour, float alpha)
{
    if (!IsValid() || !source || !source->IsValid()) return;
    // Works on a copy, so neither the new animation and skin nor the pose reach the source figure.
    CSkeletonInstance figure(*source);
    if (!figure.IsValid()) return;
    figure.SetAnimation(animation);
    figure.SetSkin(skin);
    SkeletonPlace at = place;
    at.frame = static_cast<float>(frame);
    figure.Pose(at, nullptr);
    // Done after SetSkin and Pose, since both can change what the slots hold. The source's
    // attachments then win over those of the animation.
    for (SkSlot* slot : source->Skeleton()->slots)
        if (slot->attachment)
            figure.SetAttachment(slot->data->name.c_str(), slot->attachment->name.c_str(), false);
    DrawSkeleton(figure.Skeleton(), colour, alpha);
}

void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, const SkeletonPlace& place,
                               uint32_t colour, float alpha)
{
    if (!IsValid()) return;
    CSkeletonInstance figure(this);
    if (!figure.IsValid()) return;
    figure.SetAnimation(animation);
    figure.SetSkin(skin);
    const int32_t n = figure.GetFrameCount(0);
    const float duration = figure.CurrentAnimation() ? figure.CurrentAnimation()->duration : 0.0f;
    SkeletonPlace at = place;
    // Turns seconds into the nearest frame, as the conversion drops the fraction. With 60 frames
    // in 2 seconds, 0.5 seconds gives 0.25 * 60 + 0.5 = 15.5, so frame 15. A zero duration gives
    // frame 0 rather than a division by zero.
    at.frame = duration > 0 ? static_cast<float>(Real_ToInt32(time / duration * static_cast<float>(n) + 0.5f)) : 0.0f;
    figure.Pose(at, nullptr);
    DrawSkeleton(figure.Skeleton(), colour, alpha);
}

// ---- sprite-data queries -------------------------------------------------------------------------

void CSkeletonSprite::ListAnimations(int32_t list) const
{
    CDS_List* l = DSList_Get(list);
    if (!l || !m_data) return;
    for (const SkAnimation* a : m_data->animations) AddText(l, a->name.c_str());
}

void CSkeletonSprite::ListSkins(int32_t list) const
{
    CDS_List* l = DSList_Get(list);
    if (!l || !m_data) return;
    for (const SkSkin* s : m_data->skins) AddText(l, s->name.c_str());
}

void CSkeletonSprite::GetSlotData(int32_t list) const
{
    // Checked before the loop, so that no map is created without a list to go into.
    if (!DSList_Get(list) || !m_data) return;
    DSLockGuard lock;
    for (const SkSlotData* slot : m_data->slots) {
        const int32_t map = DSMap_Create();
        DSMap_AddStringLocked(map, "name", slot->name.c_str());
        DSMap_AddStringLocked(map, "bone", slot->bone ? slot->bone->name.c_str() : "");
        DSMap_AddStringLocked(map, "attachment",
                              slot->attachmentName.empty() ? "(none)" : slot->attachmentName.c_str());
        DSList_AddMap(list, map);
    }
}

// ---- services ------------------------------------------------------------------------------------

namespace {

// Returns a valid figure or null, so callers need no second check. The caller owns it and gives it
// back through DeleteFigure.
CSkeletonInstance* CreateForSprite(int32_t index)
{
    CSprite* sprite = Sprite_Get(index);
    if (!sprite || sprite->GetKind() != SPRITE_KIND_SKELETON || !sprite->HasValidSkeleton()) return nullptr;
    auto* figure = new CSkeletonInstance(sprite->GetSkeleton());
    if (figure->IsValid()) return figure;
    delete figure;
    return nullptr;
}

// Source must not be null.
CSkeletonInstance* CopyFigure(const CSkeletonInstance* source) { return new CSkeletonInstance(*source); }
void DeleteFigure(CSkeletonInstance* figure) { delete figure; }
int32_t FigureFrameCount(CSkeletonInstance* figure, int track) { return figure->GetFrameCount(track); }

// Like the wrappers below, makes inst current for the length of the call. The test poses the
// figure, and animation events raised by that posing are delivered to the current instance. The
// scope puts the previous instance back on return.
bool BoxOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, CollisionBox* out)
{
    SkeletonCurrentScope scope(inst);
    return s->GetBoundingBox(place, out);
}
bool PointOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, float px, float py)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionPoint(place, px, py);
}
bool RectangleOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, float x1, float y1, float x2,
                 float y2)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionRectangle(place, x1, y1, x2, y2);
}
bool LineOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, float x1, float y1, float x2,
            float y2)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionLine(place, x1, y1, x2, y2);
}
bool EllipseOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, const CollisionBox& rect)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionEllipse(place, rect);
}
// Both figures are posed inside this one scope, so inst stays current for the other figure too.
bool SkeletonOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, CSkeletonInstance* other,
                CInstance*, const SkeletonPlacement& otherPlace)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionSkeleton(place, other, otherPlace);
}
bool SpriteOf(CSkeletonInstance* s, CInstance* inst, const SkeletonPlacement& place, const SpriteCollisionInfo& sprite,
              const SkeletonPlacement& spritePlace, const CollisionBox& spriteBox)
{
    SkeletonCurrentScope scope(inst);
    return s->CollisionSprite(place, sprite, spritePlace, spriteBox);
}

}  // namespace

void SkeletonSprite_Install()
{
    SkeletonSprite_InstallCallbacks();
    // Read, changed and written back, so that the instance services set by other modules survive.
    CInstanceServices instances = Instance_GetServices();
    instances.skeletonCreate = CreateForSprite;
    instances.skeletonCopy = CopyFigure;
    instances.skeletonDelete = DeleteFigure;
    instances.skeletonFrameCount = FigureFrameCount;
    Instance_SetServices(instances);
    CollisionSkeletonServices collisions;
    collisions.boundingBox = BoxOf;
    collisions.point = PointOf;
    collisions.rectangle = RectangleOf;
    collisions.line = LineOf;
    collisions.ellipse = EllipseOf;
    collisions.skeleton = SkeletonOf;
    collisions.sprite = SpriteOf;
    Collision_SetSkeletonServices(collisions);
}
