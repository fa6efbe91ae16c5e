// Skeleton sprites (sprite kind 2): the glue between the sprite and instance
// code and the skeletal-animation runtime (platform/Skeleton).
//
// CSkeletonSprite holds the loaded data of one sprite (atlas, JSON reader,
// skeleton data); CSkeletonInstance holds the animation state of one user,
// an instance or a temporary figure made for one draw call. Timing is by
// frames: a frame on a track is its time times the game speed (the frame
// timer's rate from archive major version 2, else the room speed, or 30).
//
// With the null runtime nothing loads: archive skeleton sprites keep their
// record but are invalid, so they draw nothing and their instances get no
// skeleton state.
//
// The embedded page record (the PNG page of the last archive sprite built)
// is global: page textures are made while an atlas is read, so it must be
// current at that moment.
//
// Main thread only; bone and slot maps are built under "DsMutex".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Object/Object_Collision.h"
#include "Skeleton/Platform_Skeleton.h"
#include "Sprite/Sprite_SkeletonScramble.h"

class CInstance;
class CSkeletonInstance;

// What the skeleton glue asks of the modules above it (Run installs these).
struct SkeletonSpriteServices {
    // Frames per second of skeleton timing. Default 30.
    double (*gameSpeed)() = nullptr;
    // Runs Other event `subEvent` on the instance. Default: nothing.
    void (*performOther)(CInstance* instance, int32_t subEvent) = nullptr;
};
void SkeletonSprite_SetServices(const SkeletonSpriteServices& services);
const SkeletonSpriteServices& SkeletonSprite_GetServices();
// Installs the runtime callbacks, the instance and collision services.
void SkeletonSprite_Install();

constexpr int32_t kSkeletonEventPose = 58;   // Other event run on every pose of an instance's figure
constexpr int32_t kSkeletonEventUser = 59;   // Other event of a user animation event

// The current drawn or tested instance: the draw pass and the collision
// code set it around each instance they draw or test; skeleton sprites use
// its skeleton state and deliver animation events to it.
CInstance* Skeleton_CurrentInstance();
void Skeleton_SetCurrentInstance(CInstance* instance);
struct SkeletonCurrentScope {
    explicit SkeletonCurrentScope(CInstance* instance) : previous(Skeleton_CurrentInstance())
    {
        Skeleton_SetCurrentInstance(instance);
    }
    ~SkeletonCurrentScope() { Skeleton_SetCurrentInstance(previous); }
    SkeletonCurrentScope(const SkeletonCurrentScope&) = delete;
    SkeletonCurrentScope& operator=(const SkeletonCurrentScope&) = delete;
    CInstance* previous;
};

// Frames per second of skeleton timing.
double Skeleton_Speed();

// A placement: frame, position, scales, angle in degrees.
using SkeletonPlace = SkeletonPlacement;

class CSkeletonSprite {
public:
    CSkeletonSprite() = default;
    ~CSkeletonSprite();
    CSkeletonSprite(const CSkeletonSprite&) = delete;
    CSkeletonSprite& operator=(const CSkeletonSprite&) = delete;

    // From a kind-2 record's body (after its skipped word): the five sizes,
    // the scrambled JSON and atlas texts and the PNG page. False when the
    // sizes do not fit the `available` bytes. Valid only when the runtime
    // read both texts.
    bool LoadFromRecord(const uint8_t* body, uint64_t available);
    // From "<folder><base>.json" with "<folder><base>.atlas" beside it; pages
    // are read as files. "\" counts as "/".
    bool LoadFromPath(const char* path);
    bool LoadFromFiles(const std::string& base, const std::string& folder);
    bool IsValid() const { return m_reader && m_data && m_atlas; }

    SkSkeletonData* Data() const { return m_data; }

    // Drawing; colours 0xBBGGRR, angles in degrees.
    void Draw(const char* animation, const char* skin, int32_t frame, float x, float y, float xscale, float yscale,
              float angle, uint32_t colour, float alpha, CInstance* instance);
    void DrawSprite(int32_t frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                    float alpha);
    void DrawCollision(const char* animation, int32_t frame, const SkeletonPlace& place);
    void DrawInstance(CSkeletonInstance* source, const char* animation, const char* skin, int32_t frame,
                      const SkeletonPlace& place, uint32_t colour, float alpha);
    void DrawTime(const char* animation, const char* skin, float time, const SkeletonPlace& place, uint32_t colour,
                  float alpha);
    static void DrawSkeleton(SkSkeleton* skeleton, uint32_t colour, float alpha);
    static void DrawBounds(CSkeletonInstance* figure);

    // Appends names (texts) or slot maps to a ds_list.
    void ListAnimations(int32_t list) const;
    void ListSkins(int32_t list) const;
    void GetSlotData(int32_t list) const;

private:
    void Free();
    SkAtlas* m_atlas = nullptr;
    void* m_reader = nullptr;
    SkSkeletonData* m_data = nullptr;
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSkeletonSprite* sprite);
    explicit CSkeletonInstance(SkSkeletonData* data);
    // A copy of the other's state (Clone).
    CSkeletonInstance(const CSkeletonInstance& other);
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    ~CSkeletonInstance();

    bool IsValid() const { return m_skeleton && m_state && m_bounds; }

    // Advances the animation by the frame step, places the figure and, with
    // an instance, runs its Other event 58 on every call.
    void Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle, CInstance* instance);
    void Pose(const SkeletonPlace& place, CInstance* instance);

    void SetAnimation(const char* name);
    void SetAnimationExt(const char* name, int32_t track);
    void ClearTrack(int32_t track);
    void SetSkin(const char* name);
    void SetAnimationMix(const char* from, const char* to, float duration);
    std::string GetAnimationName(int32_t track) const;
    std::string GetSkinName() const;
    std::string GetAttachmentName(const char* slot) const;
    float GetAnimationDuration(const char* name) const;
    int32_t GetAnimationFrames(const char* name) const;
    int32_t GetFrameCount(int32_t track) const;
    float GetAnimationFrame(int32_t track) const;
    void SetAnimationFrame(int32_t track, float frame);

    bool FindAttachment(const char* slot, const char* name) const;
    void SetAttachment(const char* slot, const char* name, bool ownOnly);
    // A region attachment from a sprite frame; false (with the console
    // message) when the sprite has no page entries.
    bool CreateAttachment(const char* name, int32_t sprite, int32_t frame, float x, float y, float xscale,
                          float yscale, float angle);

    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    bool GetBoundingBox(const SkeletonPlace& place, CollisionBox* out);
    void GetMinMax(float out[4]) const;
    int32_t GetNumBounds() const;
    // The polygon's attachment name and points; false past the last one.
    bool GetBounds(int32_t index, std::string* name, std::vector<float>* points) const;

    bool CollisionPoint(const SkeletonPlace& place, float px, float py);
    bool CollisionLine(const SkeletonPlace& place, float x1, float y1, float x2, float y2);
    bool CollisionRectangle(const SkeletonPlace& place, float x1, float y1, float x2, float y2);
    bool CollisionEllipse(const SkeletonPlace& place, const CollisionBox& rect);
    bool CollisionSkeleton(const SkeletonPlace& place, CSkeletonInstance* other, const SkeletonPlace& otherPlace);
    bool CollisionSprite(const SkeletonPlace& place, const SpriteCollisionInfo& sprite,
                         const SkeletonPlace& spritePlace, const CollisionBox& spriteBox);

    void OnAnimationEvent(int32_t track, SkEventType type, const SkEvent* event);

    bool drawBounds = false;
    SkSkeleton* Skeleton() const { return m_skeleton; }
    SkAnimationState* State() const { return m_state; }
    SkBounds* Bounds() const { return m_bounds; }
    SkAnimation* CurrentAnimation() const { return m_animation; }
    void ForcePose() { m_needsPose = true; }

private:
    void Init(SkSkeletonData* data);
    void SetFirstAnimation();
    void SetSkinOrDefault(const char* name);
    struct OwnAttachment {
        SkAttachment* attachment;
        SkAtlas* atlas;
    };
    SkAttachment* FindOwn(const char* name) const;
    bool AddRegionAttachment(const char* name, int32_t texture, const char* pageName, int32_t width, int32_t height,
                             float u, float v, float u2, float v2, float x, float y, float xscale, float yscale,
                             float angle);

    int32_t m_lastFrame = 0;
    bool m_needsPose = true;
    float m_rootXScale = 1, m_rootYScale = 1;
    std::vector<OwnAttachment> m_own;
    SkSkeleton* m_skeleton = nullptr;
    SkBounds* m_bounds = nullptr;
    SkAnimation* m_animation = nullptr;
    SkAnimationState* m_state = nullptr;
    SkAnimationStateData* m_stateData = nullptr;
    SkSkeletonData* m_data = nullptr;
};
