// Bounding boxes and collision tests of instances, and the making of an
// instance's physics body.
//
// Every question about an instance starts from its bounding box: an inclusive
// rectangle of room pixels (int32) computed from the mask sprite (mask_index,
// or sprite_index when mask_index is below 0), the position, the scales and
// the angle, all single precision. Each test first rejects on that box and
// recomputes it only when it is stale (Collision_BoxStale: bboxDirty is set,
// or the mask sprite's geometry changed since); the per-pixel mask test runs only
// when the caller asks for precision and a sprite of the pair is precise.
//
// Sprites, skeleton animations and the physics world belong to other modules
// and are reached through the service tables below; with none installed no
// sprite exists, no instance has a skeleton and no room has a physics world.
// The per-pixel tests of a placed sprite frame are here (Sprite_Collision*),
// working on the byte masks that the sprite service hands out.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsFixture;
class CRoom;
class CSkeletonInstance;

// ---- sprites -----------------------------------------------------------------------

constexpr int32_t SPRITE_KIND_SKELETON = 2;

// An inclusive rectangle of pixels.
struct CollisionBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// What the collision code reads of a sprite. The masks stay owned by the
// sprite and valid until it changes.
struct SpriteCollisionInfo {
    int32_t kind = 0;        // SPRITE_KIND_SKELETON for a skeleton sprite
    int32_t frameCount = 0;  // 0: no frames
    int32_t width = 0;       // of one frame, in pixels
    int32_t height = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    CollisionBox bbox;       // in frame pixels, inclusive
    bool precise = false;    // per-pixel tests wanted
    // Byte masks of width x height bytes, row by row, non-zero = solid; frame
    // f uses mask f mod maskCount (negative remainders + maskCount). None
    // (count 0): no per-pixel masks, the whole frame counts as solid.
    int32_t maskCount = 0;
    const uint8_t* const* masks = nullptr;
};

struct CollisionSpriteServices {
    // Fills *out for an existing sprite, its masks ready for testing; false
    // when no sprite has the index.
    bool (*get)(int32_t sprite, SpriteCollisionInfo* out) = nullptr;
    // The sprite's geometry generation (origin, box, precision), raised at
    // each change; 0 for none. Null: boxes go stale only when marked dirty.
    uint32_t (*generation)(int32_t sprite) = nullptr;
};
void Collision_SetSpriteServices(const CollisionSpriteServices& services);
// The sprite's collision data; false when it does not exist.
bool Collision_GetSprite(int32_t sprite, SpriteCollisionInfo* out);
// The instance's mask sprite (mask_index, or sprite_index when mask_index is
// below 0); false when it does not exist.
bool Collision_GetMaskSprite(const CInstance* instance, SpriteCollisionInfo* out);
// Whether the instance's box must be computed before it is read: marked
// dirty, or made from an older geometry of its mask sprite.
bool Collision_BoxStale(const CInstance* instance);

// A sprite frame placed in the room: whole-number position, float scales and
// angle (degrees, counter-clockwise). The frame is truncated to an integer.
struct SpritePlacement {
    float frame = 0.0f;
    int32_t x = 0;
    int32_t y = 0;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
};

// Per-pixel tests of a placed frame, asked after the boxes have met. The
// sprite-against-sprite test scans the intersection of the two instance
// boxes and maps each pixel into both frames truncating toward zero; the
// shape tests map with floors and answer true for a sprite without masks.
bool Sprite_CollisionSprite(const SpriteCollisionInfo& a, const SpritePlacement& placeA,
                            const CollisionBox& boxA, const SpriteCollisionInfo& b,
                            const SpritePlacement& placeB, const CollisionBox& boxB);
bool Sprite_CollisionPoint(const SpriteCollisionInfo& s, const SpritePlacement& place, int32_t px,
                           int32_t py);
bool Sprite_CollisionRectangle(const SpriteCollisionInfo& s, const SpritePlacement& place,
                               const CollisionBox& box, const CollisionBox& rect);
// The ellipse inscribed in rect; a half-axis of 0 leaves only the pixels on
// the centre line of that axis.
bool Sprite_CollisionEllipse(const SpriteCollisionInfo& s, const SpritePlacement& place,
                             const CollisionBox& box, const CollisionBox& rect);
bool Sprite_CollisionLine(const SpriteCollisionInfo& s, const SpritePlacement& place,
                          const CollisionBox& box, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
// Room pixel (px, py) lies on a solid pixel of the placed frame, mapped as
// the sprite-against-sprite test maps (rotated, truncated toward zero); a
// sprite without masks is solid wherever the frame is.
bool Sprite_FramePixelSolid(const SpriteCollisionInfo& s, const SpritePlacement& place, float px, float py);

// ---- skeletons -------------------------------------------------------------------------

// A skeleton instance's placement: the instance's frame, position, scales
// and angle.
struct SkeletonPlacement {
    float frame = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    float angle = 0.0f;
};

// The skeleton animation's bounding polygons against shapes. The instance
// passed with a skeleton is the skeleton runtime's current instance for the
// call. Null members answer false.
struct CollisionSkeletonServices {
    // The skeleton's box at the placement; false when it gives none.
    bool (*boundingBox)(CSkeletonInstance* skeleton, CInstance* instance,
                        const SkeletonPlacement& place, CollisionBox* out) = nullptr;
    bool (*point)(CSkeletonInstance* skeleton, CInstance* instance, const SkeletonPlacement& place,
                  float px, float py) = nullptr;
    bool (*rectangle)(CSkeletonInstance* skeleton, CInstance* instance,
                      const SkeletonPlacement& place, float x1, float y1, float x2,
                      float y2) = nullptr;
    bool (*line)(CSkeletonInstance* skeleton, CInstance* instance, const SkeletonPlacement& place,
                 float x1, float y1, float x2, float y2) = nullptr;
    bool (*ellipse)(CSkeletonInstance* skeleton, CInstance* instance,
                    const SkeletonPlacement& place, const CollisionBox& rect) = nullptr;
    bool (*skeleton)(CSkeletonInstance* skeleton, CInstance* instance,
                     const SkeletonPlacement& place, CSkeletonInstance* other,
                     CInstance* otherInstance, const SkeletonPlacement& otherPlace) = nullptr;
    // Against the other instance's mask sprite placed with its box.
    bool (*sprite)(CSkeletonInstance* skeleton, CInstance* instance,
                   const SkeletonPlacement& place, const SpriteCollisionInfo& sprite,
                   const SkeletonPlacement& spritePlace, const CollisionBox& spriteBox) = nullptr;
};
void Collision_SetSkeletonServices(const CollisionSkeletonServices& services);

// ---- options -----------------------------------------------------------------------------

// The instance spatial tree is on (an archive option). The tree itself,
// and the collision pass that reads it, belong to the loop
// (Run/Run_Collision.h).
extern bool g_CollisionSpatialTree;
// Archive option: bounding boxes are rounded (not truncated) while the
// instance spatial tree is on. Without the tree they are always rounded.
extern bool g_CollisionRoundBoxesInTree;

// The spatial tree's bookkeeping of a box computation: the instance's entry
// replaced by its new box (previous, the box before). The loop installs
// Collision_UpdateEntry when the program loads (Run_Event.cpp); null:
// nothing.
using CollisionTreeEntryFn = void (*)(CInstance* instance, const CollisionBox& previous);
void Collision_SetTreeEntryHook(CollisionTreeEntryFn update);

// ---- the box and the tests -------------------------------------------------------------------

// Recomputes the instance's box and preciseCollision from its mask sprite
// and clears bboxDirty, noting the sprite's generation; with updateTree also its spatial-tree entry. Without
// a mask sprite the box is the one pixel at the truncated position.
void Compute_BoundingBox(CInstance* instance, bool updateTree);

// Before a test: makes the skeleton instance of a skeleton sprite, takes the
// skeleton's box when it gives one, then recomputes a dirty box.
void Collision_PrepareInstance(CInstance* instance);

// The inclusive boxes of the two share at least one pixel.
bool Collision_BoxesOverlap(const CInstance* a, const CInstance* b);

// Instance against instance. False for the same instance and when either is
// marked destroyed. Precise means per-pixel when a sprite of the pair asks
// for it.
bool Collision_Instance(CInstance* self, CInstance* other, bool precise);
// The instance-against-instance test of an instance that has a skeleton.
bool Collision_Skeleton(CInstance* self, CInstance* other, bool precise);
// Shape tests; a NaN coordinate meets nothing.
bool Collision_Point(CInstance* self, float px, float py, bool precise);
bool Collision_Rectangle(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
bool Collision_Line(CInstance* self, float x1, float y1, float x2, float y2, bool precise);
// The ellipse inscribed in the rectangle.
bool Collision_Ellipse(CInstance* self, float x1, float y1, float x2, float y2, bool precise);

// ---- physics body --------------------------------------------------------------------------

// The settings a new body takes from its object.
struct PhysicsFixtureSettings {
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    int16_t group = 0;
    bool sensor = false;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = false;
    bool kinematic = false;  // set only when the object is kinematic
};

// The room's physics world. Without worldScale no room has a world and no
// body is made.
struct PhysicsBodyServices {
    // The pixel-to-metre scale of the room's world; false when it has none.
    bool (*worldScale)(CRoom* room, float* metresPerPixel) = nullptr;
    CPhysicsFixture* (*fixtureCreate)() = nullptr;
    void (*fixtureDelete)(CPhysicsFixture* fixture) = nullptr;
    void (*setCircleShape)(CPhysicsFixture* fixture, float radius) = nullptr;
    void (*setPolygonShape)(CPhysicsFixture* fixture) = nullptr;
    void (*addPoint)(CPhysicsFixture* fixture, float x, float y) = nullptr;
    void (*setSettings)(CPhysicsFixture* fixture, const PhysicsFixtureSettings& settings) = nullptr;
    // The world keeps what it needs of the fixture.
    void (*createBody)(CRoom* room, CPhysicsFixture* fixture, CInstance* instance, float offsetX,
                       float offsetY) = nullptr;
};
void Collision_SetPhysicsServices(const PhysicsBodyServices& services);

inline constexpr const char kPhysicsCorruptShape[] = "Corrupt shape data for %s\n";
inline constexpr const char kPhysicsCircleScale[] =
    "Image scale for physics object using circle collision should not vary across axes: %s\n";

// Makes the instance's body in the room's world from its object's physics
// settings: nothing unless the object uses physics, the sprite exists and
// the room has a world. A circle shape without its two points is reported
// and makes no body.
void CreatePhysicsBody(CInstance* instance, CRoom* room);
