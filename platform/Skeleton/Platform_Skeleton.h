// The skeletal-animation runtime behind skeleton sprites: atlases, skeleton
// data, posed skeletons, animation state with tracks and mixes, and bounding
// polygons.
//
// One interface, chosen at start-up: the null back end (the programs' own,
// since no runtime is packaged for this system: every load fails with the
// error text "no skeleton runtime", so skeleton files fall back to images
// and archive skeleton sprites stay invalid), and the fake back end tests
// install (Skeleton_FakeRuntime, Fake/Skeleton_Fake.h), which reads a small
// text description of its own.
//
// The objects the caller reads and changes directly (bones, slots, the
// skeleton's placement and colour, attachments, bounds, events) are plain
// structs; the rest belongs to the back end and is reached through the
// operations. Every object is made and freed by the runtime that made it.
//
// The caller supplies three callbacks (page texture creation and disposal,
// file reading) and one animation-state listener (Skeleton_SetCallbacks).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// ---- atlases -----------------------------------------------------------------------------------

struct SkAtlasPage {
    std::string name;
    int32_t width = 0;
    int32_t height = 0;
    int32_t texture = -1;  // the caller's texture id (its "renderer object"), -1 for none
};

struct SkAtlasRegion {
    std::string name;
    int32_t x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 1, v2 = 1;  // texture coordinates of the corners
    SkAtlasPage* page = nullptr;
};

struct SkAtlas {
    std::vector<SkAtlasPage*> pages;
    std::vector<SkAtlasRegion*> regions;
    virtual ~SkAtlas() = default;
};

// ---- attachments ---------------------------------------------------------------------------------

enum SkAttachmentType : int32_t {
    SK_ATTACHMENT_REGION = 0,
    SK_ATTACHMENT_BOUNDING_BOX = 1,
    SK_ATTACHMENT_MESH = 2,
    SK_ATTACHMENT_OTHER = 3,
};

struct SkAttachment {
    SkAttachmentType type = SK_ATTACHMENT_OTHER;
    std::string name;
    SkAtlasPage* page = nullptr;  // region and mesh: the page whose texture they use
    // Region: placement in the bone's space; uvs of the four corners (x, y pairs).
    float x = 0, y = 0, scaleX = 1, scaleY = 1, rotation = 0, width = 0, height = 0;
    float uvs[8] = {};
    // Mesh and bounding box: bone-space vertices (x, y pairs); mesh: one uv
    // pair per vertex and triangle indices.
    std::vector<float> vertices;
    std::vector<float> meshUvs;
    std::vector<uint16_t> triangles;
    virtual ~SkAttachment() = default;
};

// ---- skeleton data -------------------------------------------------------------------------------

struct SkBoneData {
    std::string name;
    SkBoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
};

struct SkSlotData {
    std::string name;
    SkBoneData* bone = nullptr;
    std::string attachmentName;  // setup attachment, empty for none
    float r = 1, g = 1, b = 1, a = 1;
};

struct SkSkin {
    std::string name;
    virtual ~SkSkin() = default;
};

struct SkAnimation {
    std::string name;
    float duration = 0;
    virtual ~SkAnimation() = default;
};

struct SkSkeletonData {
    std::vector<SkBoneData*> bones;  // the first is the root
    std::vector<SkSlotData*> slots;
    std::vector<SkSkin*> skins;
    SkSkin* defaultSkin = nullptr;
    std::vector<SkAnimation*> animations;
    virtual ~SkSkeletonData() = default;
};

// ---- a posed skeleton ----------------------------------------------------------------------------

struct SkBone {
    SkBoneData* data = nullptr;
    SkBone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1;
    // World transform: x' = a x + b y + worldX, y' = c x + d y + worldY.
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    float worldSignX = 1, worldSignY = 1;
};

struct SkSlot {
    SkSlotData* data = nullptr;
    SkBone* bone = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    SkAttachment* attachment = nullptr;
};

struct SkSkeleton {
    SkSkeletonData* data = nullptr;
    std::vector<SkBone*> bones;
    std::vector<SkSlot*> slots;
    std::vector<SkSlot*> drawOrder;
    SkSkin* skin = nullptr;
    float r = 1, g = 1, b = 1, a = 1;
    float x = 0, y = 0;
    bool flipX = false, flipY = false;
    SkBone* Root() const { return bones.empty() ? nullptr : bones[0]; }
    virtual ~SkSkeleton() = default;
};

// ---- animation state -----------------------------------------------------------------------------

struct SkMix {
    std::string from, to;
    float duration = 0;
};
struct SkAnimationStateData {
    SkSkeletonData* data = nullptr;
    std::vector<SkMix> mixes;
    float defaultMix = 0;
    virtual ~SkAnimationStateData() = default;
};

struct SkTrackEntry {
    SkAnimation* animation = nullptr;
    float time = 0;
    bool loop = false;
};

enum SkEventType : int32_t { SK_EVENT_START = 0, SK_EVENT_END = 1, SK_EVENT_COMPLETE = 2, SK_EVENT_USER = 3 };

struct SkEvent {
    std::string name;
    int32_t intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

struct SkAnimationState {
    SkAnimationStateData* data = nullptr;
    void* owner = nullptr;  // the caller's, handed back to the listener
    std::vector<SkTrackEntry*> tracks;
    SkTrackEntry* Track(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < tracks.size() ? tracks[static_cast<size_t>(index)]
                                                                          : nullptr;
    }
    virtual ~SkAnimationState() = default;
};

// ---- bounds --------------------------------------------------------------------------------------

struct SkPolygon {
    std::vector<float> points;  // world x, y pairs
};
struct SkBounds {
    std::vector<SkAttachment*> boxes;  // the bounding-box attachments, parallel to polygons
    std::vector<SkPolygon> polygons;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    virtual ~SkBounds() = default;
};

// ---- the runtime ---------------------------------------------------------------------------------

class ISkeletonRuntime {
public:
    virtual ~ISkeletonRuntime() = default;

    // Atlases: from text (folder prefix for page files) or from a file; null on failure.
    virtual SkAtlas* CreateAtlas(const char* text, size_t length, const char* folder) = 0;
    virtual SkAtlas* CreateAtlasFromFile(const char* path) = 0;
    virtual void FreeAtlas(SkAtlas* atlas) = 0;
    // A one-page atlas with one region, the page's texture given (no page
    // callback runs for it).
    virtual SkAtlas* CreateSinglePageAtlas(const SkAtlasPage& page, const SkAtlasRegion& region) = 0;

    // The JSON reader over an atlas; skeleton data from text or a file, null
    // on failure with ReaderError telling why.
    virtual void* CreateJsonReader(SkAtlas* atlas) = 0;
    virtual void FreeJsonReader(void* reader) = 0;
    virtual SkSkeletonData* ReadSkeletonData(void* reader, const char* text, size_t length) = 0;
    virtual SkSkeletonData* ReadSkeletonDataFile(void* reader, const char* path) = 0;
    virtual const char* ReaderError(void* reader) = 0;
    virtual void FreeSkeletonData(SkSkeletonData* data) = 0;

    virtual SkSkeleton* CreateSkeleton(SkSkeletonData* data) = 0;
    virtual void FreeSkeleton(SkSkeleton* skeleton) = 0;
    virtual SkAnimationStateData* CreateStateData(SkSkeletonData* data) = 0;
    virtual void FreeStateData(SkAnimationStateData* data) = 0;
    virtual SkAnimationState* CreateState(SkAnimationStateData* data) = 0;
    virtual void FreeState(SkAnimationState* state) = 0;
    virtual SkBounds* CreateBounds() = 0;
    virtual void FreeBounds(SkBounds* bounds) = 0;

    // Look-ups by name; null when not found.
    virtual SkAnimation* FindAnimation(SkSkeletonData* data, const char* name) = 0;
    virtual SkSkin* FindSkin(SkSkeletonData* data, const char* name) = 0;
    virtual SkSlot* FindSlot(SkSkeleton* skeleton, const char* name) = 0;
    virtual SkBone* FindBone(SkSkeleton* skeleton, const char* name) = 0;
    // The attachment of the slot (by index) in the skin; null when it has none.
    virtual SkAttachment* SkinAttachment(SkSkin* skin, int32_t slotIndex, const char* name) = 0;

    // Tracks and mixes.
    virtual SkTrackEntry* SetAnimation(SkAnimationState* state, int32_t track, SkAnimation* animation,
                                       bool loop) = 0;
    virtual void ClearTrack(SkAnimationState* state, int32_t track) = 0;
    virtual void SetMix(SkAnimationStateData* data, const char* from, const char* to, float duration) = 0;

    // Skins and the setup pose: false when the skin is not found (null: no skin).
    virtual bool SetSkin(SkSkeleton* skeleton, const char* name) = 0;
    virtual void SetSlotsToSetupPose(SkSkeleton* skeleton) = 0;
    // The skeleton's attachment for the slot by name: the skeleton's skin,
    // then the default skin.
    virtual SkAttachment* GetAttachment(SkSkeleton* skeleton, int32_t slotIndex, const char* name) = 0;

    // Update by seconds (events are reported to the listener), apply to the skeleton.
    virtual void Update(SkAnimationState* state, float delta) = 0;
    virtual void Apply(SkAnimationState* state, SkSkeleton* skeleton) = 0;
    virtual void UpdateWorldTransform(SkSkeleton* skeleton) = 0;

    // Bounds from the skeleton's bounding-box attachments, with the box.
    virtual void UpdateBounds(SkBounds* bounds, SkSkeleton* skeleton, bool withBox) = 0;
    virtual bool ContainsPoint(SkBounds* bounds, float x, float y) = 0;
    virtual bool IntersectsSegment(SkBounds* bounds, float x1, float y1, float x2, float y2) = 0;

    // World vertices: a region's four corners (8 floats), a mesh's vertices
    // (2 per vertex, `out` sized by the caller from attachment->vertices).
    virtual void RegionWorldVertices(SkAttachment* region, SkBone* bone, float out[8]) = 0;
    virtual void MeshWorldVertices(SkAttachment* mesh, SkSlot* slot, float* out) = 0;

    // A region attachment of the atlas's region `path` (the skin is the one
    // it is made for; it is not added to it); null when the region is missing.
    virtual SkAttachment* CreateRegionAttachment(SkAtlas* atlas, SkSkin* skin, const char* name,
                                                 const char* path) = 0;
    // Recomputes a region's corners after its placement changed.
    virtual void UpdateRegionOffset(SkAttachment* region) = 0;
    virtual void FreeAttachment(SkAttachment* attachment) = 0;

    // A world whose y axis points down (screen space).
    virtual void SetYDown(bool down) = 0;
};

// ---- the caller's callbacks ---------------------------------------------------------------------

struct SkeletonCallbacks {
    // Makes the page's texture (page->texture) and size; `path` names the
    // page file.
    void (*createPageTexture)(SkAtlasPage* page, const char* path) = nullptr;
    void (*disposePageTexture)(SkAtlasPage* page) = nullptr;
    // The file's bytes (malloc'ed, the runtime frees them with free), null
    // when it cannot be read.
    char* (*readFile)(const char* path, int32_t* length) = nullptr;
    // Track events of an animation state (event only for user events).
    void (*listener)(SkAnimationState* state, int32_t track, SkEventType type, const SkEvent* event) = nullptr;
};
void Skeleton_SetCallbacks(const SkeletonCallbacks& callbacks);
const SkeletonCallbacks& Skeleton_GetCallbacks();

// The runtime in use (the null back end unless one was installed); null
// restores the null back end. Chosen before anything loads: every object
// goes back to the runtime that made it.
ISkeletonRuntime* Skeleton_Runtime();
void Skeleton_SetRuntime(ISkeletonRuntime* runtime);
ISkeletonRuntime* Skeleton_NullRuntime();
