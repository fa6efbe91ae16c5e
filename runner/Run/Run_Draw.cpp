#include "Run/Run_Draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Asset/Asset_Header.h"
#include "Background/Background_Main.h"
#include "Camera/Camera_Main.h"
#include "Code/Code_Error.h"
#include "Profiler/Profiler_Main.h"
#include "Graphics/Graphics_Clear.h"
#include "Graphics/Graphics_Device.h"
#include "Graphics/Graphics_Display.h"
#include "Graphics/Graphics_DrawState.h"
#include "Graphics/Graphics_GPUState.h"
#include "Graphics/Graphics_Matrix.h"
#include "Graphics/Graphics_Shader.h"
#include "Graphics/Graphics_StateManager.h"
#include "Graphics/Graphics_RenderTarget.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_Texture.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Graphics/Graphics_Viewport.h"
#include "Graphics/Graphics_Window.h"
#include "Variable/Variable_Runner.h"
#include "Graphics/Graphics_VertexBuilder.h"
#include "Object/Object_Def.h"
#include "Object/Object_InstanceState.h"
#include "Particle/Particle_Main.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"
#include "Script/Script_Main.h"
#include "Variable/Variable_Global.h"
#include "Run/Run_Event.h"
#include "Run/Run_Main.h"
#include "Run/Run_Tilemap.h"
#include "Run/Run_Views.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"

namespace {

constexpr int kPreDraw = 76;
constexpr int kDrawBegin = 72;
constexpr int kDraw = 0;
constexpr int kDrawEnd = 73;
constexpr int kPostDraw = 77;
constexpr int kGuiBegin = 74;
constexpr int kGui = 64;
constexpr int kGuiEnd = 75;
constexpr float kMaxDrawDepth = 11000.0f;
constexpr int32_t kRenderStateCulling = 8;

int32_t g_currentView = 0;
bool g_drawingGui = false;

// The application surface: the wish (enabled), what last frame did (in
// use), whether it is copied onto the back buffer, the size of the last
// enable request and a pending resize.
bool g_appEnabled = true;
bool g_appInUse = true;
bool g_appDraw = true;
int32_t g_enableWidth = -1, g_enableHeight = -1;
bool g_resizePending = false;
int32_t g_resizeWidth = -1, g_resizeHeight = -1;

// A layer's begin or end script, with event_object, event_type and
// event_number naming the layer and the event for its duration.
void RunLayerScript(int32_t layer, int32_t script, int32_t type, int32_t subEvent)
{
    if (script == -1) return;
    CInstance* self = GameHeader_Get().scriptObjects ? reinterpret_cast<CInstance*>(Variable_GlobalScope())
                                                      : CLayerManager::ScriptInstance();
    if (!self) return;
    const EventContext saved = Event_SetCurrent(layer, type, subEvent);
    RValue result = RValue_Real(0);
    Script_Run(script, self, self, 0, &result, nullptr);
    RValue::Free(&result);
    g_CurrentEvent = saved;
}

bool Drawable(const CInstance* inst)
{
    return Instance_IsLive(inst) && inst->visible && inst->object;
}

void SetCurrentRect(const IntBounds& r)
{
    GR_SetViewBounds(static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right - r.left),
                     static_cast<float>(r.bottom - r.top), 0);
    GR_InvalidateCullBounds();
}

// One instance: its Draw event, else its sprite (the simple draw when it
// is untransformed).
void DrawInstance(CInstance* inst)
{
    if (inst->object->HasEvent(EVENT_DRAW, kDraw)) {
        Perform_Event(inst, inst, EVENT_DRAW, kDraw);
        return;
    }
    CSprite* sprite = Sprite_Get(inst->sprite_index);
    if (!sprite) return;
    SkeletonCurrentScope current(inst);
    if (inst->image_xscale == 1.0f && inst->image_yscale == 1.0f && inst->image_angle == 0.0f &&
        inst->image_blend == 0xFFFFFF && inst->image_alpha == 1.0f) {
        sprite->Draw(static_cast<int32_t>(std::floor(inst->image_index)), inst->x, inst->y);
    } else {
        sprite->DrawExt(static_cast<int32_t>(inst->image_index), inst->x, inst->y, inst->image_xscale,
                        inst->image_yscale, inst->image_angle, inst->image_blend, inst->image_alpha);
    }
}

// The layer ids of each layer walk in progress (walks nest when code run by
// one draws the room), kept so that walking allocates nothing once grown.
std::vector<std::vector<int32_t>> g_walkOrders;
size_t g_walkDepth = 0;

// Walks the visible layers from the greatest depth to the smallest, and
// each one's elements from the front until the first element of a
// deactivated instance, with the layer's begin and end scripts around its
// elements; at each layer first calls enter(layer), then visit(layer, e)
// for each element.
//
// Scripts and Draw events may destroy, move or re-order layers and
// elements. The layers are walked in the order they had when the walk
// began, each found by its id (one destroyed meanwhile is passed over, one
// made meanwhile waits for the next walk). Within a layer, when the room's
// lists changed during a visit, the walk goes on at the element after the
// visited one while that is still on the layer, else the layer ends.
template <class Enter, class Visit>
void WalkLayers(CRoom* room, int32_t subEvent, Enter enter, Visit visit)
{
    if (g_walkOrders.size() <= g_walkDepth) g_walkOrders.resize(g_walkDepth + 1);
    std::vector<int32_t>& order = g_walkOrders[g_walkDepth++];
    order.clear();
    for (const CLayer* layer = room->layers.tail; layer; layer = layer->prev) order.push_back(layer->id);
    uint32_t generation = Layer_ListGeneration();
    const auto changed = [&generation] {
        const uint32_t now = Layer_ListGeneration();
        if (now == generation) return false;
        generation = now;
        return true;
    };
    for (size_t i = 0; i < order.size(); ++i) {
        const int32_t layerId = order[i];
        CLayer* layer = CLayerManager::GetLayerFromID(room, layerId);
        if (!layer || !layer->visible) continue;
        enter(layer);
        const int32_t shader = layer->shader;  // the scripts may change or destroy the layer
        if (shader != -1) Shader_SetByIndex(shader);
        RunLayerScript(layerId, layer->beginScript, EVENT_DRAW, subEvent);
        if (changed()) layer = CLayerManager::GetLayerFromID(room, layerId);
        for (CLayerElementBase* e = layer ? layer->elements.head : nullptr; e;) {
            if (e->type == LAYER_ELEMENT_INSTANCE) {
                const CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
                if (inst && inst->deactivated) break;
            }
            CLayerElementBase* next = e->next;
            const int32_t nextId = next ? next->id : -1;
            visit(layer, e);
            if (changed()) {
                layer = CLayerManager::GetLayerFromID(room, layerId);
                next = layer && nextId >= 0 ? room->elementMap.Get(nextId) : nullptr;
                if (next && next->layer != layer) next = nullptr;
            }
            e = next;
        }
        if (layer) RunLayerScript(layerId, layer->endScript, EVENT_DRAW, subEvent);
        if (shader != -1) Shader_Reset();
    }
    --g_walkDepth;
}

// Visits the instances that may take an event, in drawing order: by layer
// (greatest depth first) in layer mode, else from the highest depth down.
template <class Visit>
void ForEachDrawable(CRoom* room, int32_t subEvent, Visit visit)
{
    if (room->layers.head) {
        WalkLayers(
            room, subEvent, [](CLayer*) {},
            [&](CLayer*, CLayerElementBase* e) {
                if (e->type != LAYER_ELEMENT_INSTANCE) return;
                CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
                if (Drawable(inst)) visit(inst);
            });
        return;
    }
    for (CInstance* inst = room->instances.tail; inst; inst = inst->listPrev)
        if (Drawable(inst)) visit(inst);
}

// Whether a walk for the draw sub-event could do anything: an object (by
// itself or through a parent) has the event, or a layer has a script to run
// around its elements. The objects are far fewer than their instances, so
// the frame's several sub-event walks over every instance are spared when
// nothing answers them.
bool DrawEventWanted(const CRoom* room, int subEvent)
{
    for (const CLayer* layer = room->layers.head; layer; layer = layer->next)
        if (layer->beginScript != -1 || layer->endScript != -1) return true;
    return Object_AnyHasEvent(EVENT_DRAW, subEvent);
}

// The event on every drawable instance that has it; with clear set, the
// target is cleared once, just before the first of them. Whether it cleared.
bool PerformDrawEvent(const IntBounds& rect, int subEvent, bool clear = false)
{
    SetCurrentRect(rect);
    CRoom* room = RunRoom;
    if (!room || !DrawEventWanted(room, subEvent)) return false;
    bool cleared = false;
    ForEachDrawable(room, subEvent, [&](CInstance* inst) {
        if (!inst->object->HasEvent(EVENT_DRAW, subEvent)) return;
        if (clear && !cleared) {
            GR_Clear(Option_Get().windowColour, 1.0f, 0, CLEAR_COLOUR);
            cleared = true;
        }
        Perform_Event(inst, inst, EVENT_DRAW, subEvent);
    });
    return cleared;
}

// A background without a sprite: its colour over the whole target, as one
// quad in clip space (blended, unlike a clear).
void FillTarget(uint32_t colour)
{
    MatrixIdentityScope clipSpace;
    CGPUState& state = GPUState_Get();
    state.Push();
    state.SetRenderState(kRenderStateCulling, 0);
    if (auto* v = static_cast<VertexPC*>(VertexBuilder_Alloc(PR_TRIANGLESTRIP, nullptr, kVertexFormatPC, 4))) {
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        for (int i = 0; i < 4; ++i) v[i] = VertexPC{corners[i][0], corners[i][1], 1.0f, colour};
    }
    VertexBuilder_Flush();
    state.Pop();
}

// A tile of a tile element or list: drawn through its sprite when its
// extent, either way round, meets the view.
void DrawTile(const IntBounds& view, const CLayer* layer, bool visible, int32_t index, float x, float y, int32_t xo,
              int32_t yo, int32_t w, int32_t h, float xscale, float yscale, uint32_t blend, float alpha)
{
    if (!visible || !Sprite_Exists(index)) return;
    const float x1 = x + layer->xoffset, y1 = y + layer->yoffset;
    const float x2 = x1 + static_cast<float>(w) * xscale, y2 = y1 + static_cast<float>(h) * yscale;
    if (static_cast<float>(view.right) < std::min(x1, x2) || static_cast<float>(view.bottom) < std::min(y1, y2) ||
        std::max(x1, x2) < static_cast<float>(view.left) || std::max(y1, y2) < static_cast<float>(view.top))
        return;
    Sprite_Get(index)->DrawPart(0, static_cast<float>(xo), static_cast<float>(yo), static_cast<float>(w),
                                static_cast<float>(h), x1, y1, xscale, yscale, blend & 0xFFFFFF, alpha);
}

void DrawLayers(CRoom* room)
{
    const auto enter = [](const CLayer* layer) {
        GR_SetDepth(static_cast<float>(Layer_DrawDepthForced() ? Layer_ForcedDrawDepth() : layer->depth));
    };
    WalkLayers(room, kDraw, enter, [](const CLayer* layer, CLayerElementBase* e) {
        switch (e->type) {
        case LAYER_ELEMENT_INSTANCE: {
            CInstance* inst = static_cast<CLayerInstanceElement*>(e)->instance;
            if (Drawable(inst)) DrawInstance(inst);
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            auto* s = static_cast<CLayerSpriteElement*>(e);
            if (CSprite* sprite = Sprite_Get(s->sprite))
                sprite->DrawExt(static_cast<int32_t>(s->imageIndex), s->x + layer->xoffset, s->y + layer->yoffset,
                                s->xscale, s->yscale, s->angle, s->blend & 0xFFFFFF, s->alpha);
            break;
        }
        case LAYER_ELEMENT_BACKGROUND: {
            const CBackGM* b = static_cast<CLayerBackgroundElement*>(e)->data;
            if (!b || !b->visible) break;
            if (CSprite* sprite = Sprite_Get(b->index)) {
                const IntBounds v = GR_GetViewBounds();
                sprite->DrawTiled(static_cast<int32_t>(b->imageIndex), layer->xoffset, layer->yoffset, b->xscale,
                                  b->yscale, b->htiled, b->vtiled, static_cast<float>(v.left),
                                  static_cast<float>(v.top), static_cast<float>(v.right - v.left),
                                  static_cast<float>(v.bottom - v.top), b->blend & 0xFFFFFF, b->alpha);
            } else {
                FillTarget(GR_PackColourAlpha(b->blend, b->alpha));
            }
            break;
        }
        case LAYER_ELEMENT_TILEMAP:
            DrawRoom_DrawTilemap(GR_GetViewBounds(), layer, static_cast<CLayerTilemapElement*>(e), 0, 0, 0);
            break;
        case LAYER_ELEMENT_TILE: {
            const auto* t = static_cast<CLayerTileElement*>(e);
            DrawTile(GR_GetViewBounds(), layer, t->visible, t->index, t->x, t->y, t->xo, t->yo, t->w, t->h,
                     t->xscale, t->yscale, t->blend, t->alpha);
            break;
        }
        case LAYER_ELEMENT_TILELIST:
            for (const CLayerTileBlock* b = static_cast<CLayerTileListElement*>(e)->blocks.head; b; b = b->next)
                for (int32_t i = 0; i < b->used; ++i) {
                    const CRunTile& t = b->tiles[i];
                    DrawTile(GR_GetViewBounds(), layer, t.visible, t.index, t.x, t.y, t.xo, t.yo, t.w, t.h,
                             t.xscale, t.yscale, t.blend, t.alpha);
                }
            break;
        case LAYER_ELEMENT_PARTICLE:
            ParticleSystem_DrawLayerElement(static_cast<CLayerParticleElement*>(e)->systemId);
            break;
        default:
            break;
        }
    });
    VertexBuilder_Flush();
}

// The legacy backgrounds of one kind (foreground or not), in slot order.
void DrawLegacyBackgrounds(CRoom* room, const IntBounds& view, bool foreground)
{
    if (!room->backgrounds) return;
    for (int32_t i = 0; i < kRoomSlotCount; ++i) {
        const RoomBackgroundSlot& b = room->backgrounds[i];
        if (!b.visible || b.foreground != foreground) continue;
        if (CBackground* bg = Background_Get(b.index))
            bg->DrawTiled(b.x, b.y, b.xscale, b.yscale, b.htiled, b.vtiled, static_cast<float>(view.left),
                          static_cast<float>(view.top), static_cast<float>(view.right - view.left),
                          static_cast<float>(view.bottom - view.top), static_cast<uint32_t>(b.blend) & 0xFFFFFF,
                          b.alpha);
    }
}

// A legacy tile when its background exists and its extent meets the view.
void DrawLegacyTile(const CRunTile& t, const IntBounds& view)
{
    CBackground* bg = Background_Get(t.index);
    if (!bg) return;
    const float x2 = t.x + static_cast<float>(t.w) * t.xscale, y2 = t.y + static_cast<float>(t.h) * t.yscale;
    if (static_cast<float>(view.right) < std::min(t.x, x2) || static_cast<float>(view.bottom) < std::min(t.y, y2) ||
        std::max(t.x, x2) < static_cast<float>(view.left) || std::max(t.y, y2) < static_cast<float>(view.top))
        return;
    bg->DrawPart(static_cast<float>(t.xo), static_cast<float>(t.yo), static_cast<float>(t.w), static_cast<float>(t.h),
                 t.x, t.y, t.xscale, t.yscale, t.blend & 0xFFFFFF, t.alpha);
}

// Particle-system depths count while above this (the end marker is -1e9).
constexpr float kParticleDepthFloor = -1e8f;

// Instances, legacy tiles and the depths of the automatically drawn
// particle systems merged from the greatest depth to the smallest: a
// particle depth goes before an instance of smaller depth and a tile of no
// greater depth; at equal depths an instance goes before a tile. With
// depthAlways off (no tiles) the depth is set only in 3D mode.
void DrawDepthSorted(CRoom* room, const IntBounds& view, bool withTiles, bool depthAlways)
{
    CInstance* inst = room->instances.tail;
    const int32_t tileCount = withTiles ? room->tileCount : 0;
    int32_t tile = 0;
    auto nextInstance = [](CInstance* i) {
        while (i && !Drawable(i)) i = i->listPrev;
        return i;
    };
    auto nextTile = [room, tileCount](int32_t k) {
        while (k < tileCount && !room->tiles[k].visible) ++k;
        return k;
    };
    auto setDepth = [depthAlways](float depth) {
        if (depthAlways || GR_Get3DMode()) GR_SetDepth(std::min(depth, kMaxDrawDepth));
    };
    inst = nextInstance(inst);
    tile = nextTile(tile);
    float d = ParticleSystem_GetMaxDepth();
    while (inst || tile < tileCount || d > kParticleDepthFloor) {
        if (d > kParticleDepthFloor && (!inst || d > inst->depth) && (tile >= tileCount || d >= room->tiles[tile].depth)) {
            setDepth(d);
            ParticleSystem_DrawAtDepth(d);
            d = ParticleSystem_GetNextDepth(d);
        } else if (inst && (tile >= tileCount || room->tiles[tile].depth <= inst->depth)) {
            setDepth(inst->depth);
            DrawInstance(inst);
            inst = nextInstance(inst->listPrev);
        } else if (tile < tileCount) {
            const CRunTile& t = room->tiles[tile];
            setDepth(t.depth);
            DrawLegacyTile(t, view);
            tile = nextTile(tile + 1);
        } else {
            break;
        }
    }
}

void DrawInstancesByDepth(CRoom* room)
{
    for (CInstance* inst = room->instances.tail; inst; inst = inst->listPrev) {
        if (!Drawable(inst)) continue;
        if (GR_Get3DMode()) GR_SetDepth(std::min(inst->depth, kMaxDrawDepth));
        DrawInstance(inst);
    }
}

// The whole window in window pixels: the viewport, and the default camera
// in layer mode (else the plain projection) unless told to use the plain one.
IntBounds WindowStage(bool camera)
{
    const int32_t w = GR_GetBackBufferWidth(), h = GR_GetBackBufferHeight();
    GR_SetViewport(0, 0, w, h);
    if (camera && Header_LayerMode())
        DrawRoom_ApplyCamera(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
    else
        GR_SetViewProjection(0, 0, static_cast<float>(w), static_cast<float>(h), 0);
    return IntBounds{0, 0, w, h};
}

void DrawView(CRoom* room, int32_t index)
{
    const RoomViewSlot& v = room->views[index];
    g_currentView = index;
    float sx, sy;
    DrawRoom_GetPortScale(&sx, &sy);
    const CSurface* target = v.surfaceId != -1 ? GR_Surface_Get(v.surfaceId) : nullptr;
    bool onSurface = false;
    if (target) {
        VertexBuilder_Flush();
        onSurface = GR_Surface_SetTarget(0, v.surfaceId);
    }
    if (onSurface)
        GR_SetViewport(0, 0, target->width, target->height);
    else
        GR_SetViewport(static_cast<int32_t>(static_cast<float>(v.xport) * sx), static_cast<int32_t>(static_cast<float>(v.yport) * sy),
                       static_cast<int32_t>(static_cast<float>(v.wport) * sx), static_cast<int32_t>(static_cast<float>(v.hport) * sy));
    const bool layerMode = Header_LayerMode();
    CCamera* camera = nullptr;
    if (layerMode) {
        Camera_SetActive(v.camera);
        camera = Camera_GetActive();
    }
    if (camera) {
        camera->RunBeginScript();
        camera->Apply();
    } else {
        GR_SetViewProjection(v.xview, v.yview, v.wview, v.hview, v.angle);
    }
    DrawTheRoom(GR_GetViewBounds());
    if (onSurface) GR_Surface_ResetTarget();
    DrawRoom_SetPortScale(sx, sy);
    if (layerMode) {
        if (CCamera* active = Camera_GetActive()) active->RunEndScript();
        Camera_SetActive(-1);
    }
}

// Step 1 of the pass: the application surface made, resized or freed as
// the game asks. Its size before any request is the drawing size (the
// room's port extent), so that the ports map onto it one to one.
void UpdateApplicationSurface()
{
    if (!g_appEnabled) {
        GR_SetApplicationSurfaceSize(GR_GetBackBufferWidth(), GR_GetBackBufferHeight());
        if (GR_Surface_Exists(GR_ApplicationSurface())) GR_Surface_Free(GR_ApplicationSurface(), true);
        GR_SetApplicationSurface(kApplicationSurfaceNoneId);
        g_appInUse = false;
        return;
    }
    if (!g_appInUse) GR_SetApplicationSurfaceSize(g_enableWidth, g_enableHeight);
    if (!GR_Surface_Exists(GR_ApplicationSurface())) {
        int32_t w = GR_ApplicationSurfaceWidth(), h = GR_ApplicationSurfaceHeight();
        if (w <= 0 || h <= 0) GR_GetScreenSize(&w, &h);
        if (w <= 0 || h <= 0) w = GR_GetBackBufferWidth(), h = GR_GetBackBufferHeight();
        const int32_t id = GR_Surface_Create(w, h, -1);
        GR_SetApplicationSurface(id);
        GR_SetApplicationSurfaceSize(w, h);
        Display_State().baseWidth = w;
        Display_State().baseHeight = h;
    }
    if (g_resizePending) {
        g_resizePending = false;
        GR_Surface_Resize(GR_ApplicationSurface(), g_resizeWidth, g_resizeHeight);
        GR_SetApplicationSurfaceSize(g_resizeWidth, g_resizeHeight);
    }
    g_appInUse = true;
}

// A surface that covers the whole back buffer one pixel to one, with
// blending and the other states off, lands exactly as its copy would: the
// copy spares a software rasteriser a full-window quad each frame.
bool CopyWhole(const CSurface* s, float x, float y, float width, float height)
{
    GpuDevice* device = GR_Device();
    CTexture* bb = Texture_BackBuffer();
    CTexture* source = GR_Texture_GetTexture(s->texture);
    if (!device || !bb || !source || x != 0 || y != 0 || width != static_cast<float>(s->width) ||
        height != static_cast<float>(s->height) || s->width != bb->width || s->height != bb->height ||
        Texture_GetRenderTarget(0) != bb || Texture_GetRenderTarget(1) || StateManager_Get().GetShadow().colourWriteMask != 15)
        return false;
    Texture_Prepare(source);
    Texture_PrepareExt(bb, false);
    if (!source->gpu || !bb->gpu || bb->gpu->multisampled != GpuTexture::None) return false;
    if (!device->CopyTexture(bb->gpu->texture, source->gpu->texture)) return false;
    Texture_MarkDrawn(bb);
    return true;
}

// The cursor sprite at the mouse, in window pixels over everything.
void DrawCursor()
{
    CSprite* sprite = Sprite_Exists(g_CursorSprite) ? Sprite_Get(g_CursorSprite) : nullptr;
    if (!sprite) return;
    Matrix44 view;
    view.SetIdentity();
    view(3, 0) = -static_cast<float>(GR_GetBackBufferWidth()) * 0.5f;
    view(3, 1) = -static_cast<float>(GR_GetBackBufferHeight()) * 0.5f;
    view(3, 2) = 16000.0f;
    GR_Matrix_Set(MATRIX_VIEW, view);
    const bool saved = GR_GetProjectionOverride();
    GR_SetProjectionOverride(true);
    sprite->DrawExt(Run_StepCounter(), static_cast<float>(Window_GetMouseX()), static_cast<float>(Window_GetMouseY()),
                    1, 1, 0, 0xFFFFFF, 1);
    GR_SetProjectionOverride(saved);
}

// The application surface onto the back buffer; with clearFirst the back
// buffer is cleared to the window colour before it, unless the surface is
// copied over the whole of it (the clear would then change no pixel).
void PresentApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                               bool resetStates, bool clearFirst)
{
    VertexBuilder_Flush();
    const CSurface* s = GR_Surface_Get(surface);
    if (!s || s->texture < 0 || s->width <= 0 || s->height <= 0) {
        if (clearFirst) GR_Clear(Option_Get().windowColour, 1.0f, 0, CLEAR_COLOUR);
        return;
    }
    if (resetStates) {
        CStateManager& states = StateManager_Get();
        for (int32_t n : {8, 1, 21, 13, 12, 5, 25}) states.SetRenderState(n, 0);
    }
    const float sw = static_cast<float>(s->width), sh = static_cast<float>(s->height);
    float u = 0, v = 0, r = width, b = height;
    if (keepAspect) {
        const float fit = width / (sw / sh);
        if (height > fit) {
            const float imageHeight = sh / sw * width;
            v = (height - imageHeight) * 0.5f;
            b = v + imageHeight;
        } else if (height < fit) {
            const float imageWidth = height * (sw / sh);
            u = (width - imageWidth) * 0.5f;
            r = imageWidth + u;
        }
    }
    if (!CopyWhole(s, x + u, y + v, r - u, b - v)) {
        if (clearFirst) GR_Clear(Option_Get().windowColour, 1.0f, 0, CLEAR_COLOUR);
        GR_Surface_DrawStretched(surface, x + u, y + v, r - u, b - v, 0xFFFFFF, 1.0f);
    }
    VertexBuilder_Flush();
    if (resetStates) GPUState_Get().ResendAll();
}

}  // namespace

void DrawRoom_PresentApplicationSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect,
                                        bool resetStates)
{
    PresentApplicationSurface(surface, x, y, width, height, keepAspect, resetStates, false);
}

void DrawRoom_EnableApplicationSurface(bool on)
{
    if (g_appEnabled) {
        g_enableWidth = GR_ApplicationSurfaceWidth();
        g_enableHeight = GR_ApplicationSurfaceHeight();
    }
    g_appEnabled = on;
}

bool DrawRoom_ApplicationSurfaceEnabled() { return g_appEnabled; }
bool DrawRoom_ApplicationSurfaceInUse() { return g_appInUse; }
void DrawRoom_SetApplicationSurfaceDraw(bool on) { g_appDraw = on; }

void DrawRoom_RequestApplicationSurfaceResize(int32_t width, int32_t height)
{
    g_resizePending = true;
    g_resizeWidth = width;
    g_resizeHeight = height;
}

void DrawRoom_ResetApplicationSurface()
{
    g_appEnabled = g_appInUse = g_appDraw = true;
    g_enableWidth = g_enableHeight = -1;
    g_resizePending = false;
    g_resizeWidth = g_resizeHeight = -1;
    GR_SetApplicationSurfaceSize(-1, -1);
}

int32_t DrawRoom_CurrentView() { return g_currentView; }
bool DrawRoom_DrawingGui() { return g_drawingGui; }

void DrawTheRoom(const IntBounds& view)
{
    const ProfileSection section(PROFILE_DRAW_THE_ROOM);
    CRoom* room = RunRoom;
    if (!room) return;
    SetCurrentRect(view);
    if (GR_Get3DMode() || Header_LayerMode() || room->showColour) {
        const uint32_t colour = room->showColour ? (room->colour | 0xFF000000u) : 0u;
        GR_Clear(colour, 1.0f, 0, CLEAR_DEPTH_STENCIL | (room->showColour ? CLEAR_COLOUR : 0));
    }
    PerformDrawEvent(view, kDrawBegin);
    SetCurrentRect(view);
    if (room->layers.head) {
        DrawLayers(room);
    } else {
        GR_SetDepth(12000);
        DrawLegacyBackgrounds(room, view, false);
        GR_SetDepth(0);
        if (room->tileCount > 0 || !room->instances.tail) DrawDepthSorted(room, view, true, true);
        else if (ParticleSystem_GetMaxDepth() > kParticleNoDepth) DrawDepthSorted(room, view, false, false);
        else DrawInstancesByDepth(room);
        GR_SetDepth(-12000);
        DrawLegacyBackgrounds(room, view, true);
        GR_SetDepth(-13000);
    }
    PerformDrawEvent(view, kDrawEnd);
}

void DrawRoom()
{
    const ProfileSection section(PROFILE_DRAW_ROOM);
    CRoom* room = RunRoom;
    if (!room || !GR_Device()) return;
    const bool mode3D = GR_Get3DMode();
    const bool layerMode = Header_LayerMode();

    UpdateApplicationSurface();
    const int32_t app = GR_ApplicationSurface();
    if (layerMode) GR_Set3DModeFlag(false);
    DrawRoom_SetPortScale(1, 1);
    // With the surface in use the back buffer is cleared here, before the
    // first pre-draw, unless no instance draws one (then after post-draw).
    const bool clear = g_appInUse && room->clearDisplayBuffer;
    const bool owed = PerformDrawEvent(WindowStage(true), kPreDraw, clear) != clear;
    GR_Set3DModeFlag(mode3D);

    if (g_appInUse) GR_Surface_SetTarget(0, app);
    DrawRoom_UpdateViews();
    if (!room->layers.head) room->SortTiles();
    if (room->viewsEnabled && room->views) {
        if (room->clearViewBackground) GR_Clear(Option_Get().windowColour | 0xFF000000u, 1.0f, 0, CLEAR_COLOUR);
        for (int32_t i = 0; i < kRoomSlotCount; ++i)
            if (room->views[i].visible) DrawView(room, i);
        VertexBuilder_Flush();
    } else {
        g_currentView = 0;
        VertexBuilder_Flush();
        int32_t fw = GR_ApplicationSurfaceWidth(), fh = GR_ApplicationSurfaceHeight();
        if (fw <= 0 || fh <= 0) fw = GR_GetBackBufferWidth(), fh = GR_GetBackBufferHeight();
        GR_SetViewport(0, 0, fw, fh);
        const float w = static_cast<float>(room->width), h = static_cast<float>(room->height);
        if (layerMode) DrawRoom_ApplyCamera(0, 0, w, h, 0);
        else GR_SetViewProjection(0, 0, w, h, 0);
        DrawTheRoom(GR_GetViewBounds());
    }
    if (g_appInUse) GR_Surface_ResetTarget();

    GR_Set3DModeFlag(false);
    float sx, sy;
    DrawRoom_GetPortScale(&sx, &sy);
    DrawRoom_SetPortScale(1, 1);
    // The owed clear comes before the first post-draw; with none, it waits
    // for the application surface, whose copy over the whole back buffer
    // makes it needless.
    const IntBounds window = WindowStage(false);
    const bool stillOwed = owed && !PerformDrawEvent(window, kPostDraw, true);
    if (!owed) PerformDrawEvent(window, kPostDraw);

    if (GR_Surface_StackDepth() != 0) {
        if (stillOwed) GR_Clear(Option_Get().windowColour, 1.0f, 0, CLEAR_COLOUR);
        // Reported, then unwound, so that the next frame draws where it should.
        Error_Show("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        GR_Surface_ResetStacks();
        DrawRoom_SetPortScale(sx, sy);
        GR_Set3DModeFlag(mode3D);
        g_currentView = 0;
        return;
    }
    DrawRoom_SetPortScale(sx, sy);
    if (g_appDraw && g_appInUse) {
        const DisplayState& d = Display_State();
        PresentApplicationSurface(app, 0, 0, static_cast<float>(GR_GetBackBufferWidth()),
                                  static_cast<float>(GR_GetBackBufferHeight()), d.keepAspect, true, stillOwed);
    } else if (stillOwed) {
        GR_Clear(Option_Get().windowColour, 1.0f, 0, CLEAR_COLOUR);
    }

    // The GUI: window pixels, flat, at depth 0.
    GR_Set3DModeFlag(false);
    GR_SetDepth(0);
    g_drawingGui = true;
    DrawRoom_BeginGui();
    const IntBounds gui = GR_GetViewBounds();
    PerformDrawEvent(gui, kGuiBegin);
    PerformDrawEvent(gui, kGui);
    PerformDrawEvent(gui, kGuiEnd);
    g_drawingGui = false;
    DrawCursor();
    VertexBuilder_Flush();
    GR_Set3DModeFlag(mode3D);
    g_currentView = 0;
}
