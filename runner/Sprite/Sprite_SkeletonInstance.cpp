// The animation state of one user of a skeleton sprite: tracks, skins,
// attachments, bones, posing by frames, bounds and the collision tests.
#include <algorithm>
#include <cmath>

#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "Object/Object_Instance.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSPool.h"
#include "Variable/Variable_Instance.h"

namespace {

// Keeps one user's animation state and answers questions about it. Each figure owns its runtime
// skeleton, tracks and bounds but only borrows the skeleton data, which must outlive it. Setters
// change tracks, skins, slots or bones, and Pose then turns a frame number into an animation step,
// places the root bone and refreshes world transforms and bounds. Drawing and collision tests read
// what the last Pose left, so the tests pose the figure first. Methods check IsValid before
// touching the runtime objects, because a figure whose creation failed still exists.
constexpr float kAngleEpsilon = 0.0001f;
constexpr float kPi = 3.14159265f;

// value wrapped into [0, range); 0 for an empty range.
float WrapFloat(float value, float range)
{
    // Written as a negated comparison so that a NaN range is caught as well.
    if (!(range > 0) || !std::isfinite(value)) return 0;
    float r = std::fmod(value, range);
    // fmod keeps the sign of the value: with range 60, 65 gives 5, while -5 stays -5 and becomes
    // 55 here.
    if (r < 0) r += range;
    // A tiny negative value plus the range can round up to the range itself, which lies outside
    // the result's limits.
    return r >= range ? 0 : r;
}

// Returns a pointer into the map's entry, or null when the key is absent. It holds only while the
// map is unchanged, so callers keep the lock while they use it.
const RValue* MapValue(CDS_Map* map, const char* key)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    const CDS_MapEntry* entry = map->Find(&k);
    RValue::Free(&k);
    return entry ? &entry->value : nullptr;
}

// A real the map holds under the key, else the field stays.
void TakeReal(CDS_Map* map, const char* key, float* field)
{
    const RValue* v = MapValue(map, key);
    // A value of another kind, such as a text, is ignored too. A script may thus pass a map with
    // just the keys it wants to change.
    if (v && v->Kind() == VALUE_REAL) *field = static_cast<float>(v->val);
}

void PutReal(CDS_Map* map, const char* key, double value)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    RValue v = RValue_Real(value);
    map->Replace(&k, &v);
    // Only the key holds a string to release; the real needs no Free.
    RValue::Free(&k);
}

void PutText(CDS_Map* map, const char* key, const char* text)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text);
    map->Replace(&k, &v);
    RValue::Free(&k);
    RValue::Free(&v);
}

// The runtime looks up skin attachments by slot number, while FindSlot gives a pointer. A null or
// foreign slot gives -1.
int32_t SlotIndex(const SkSkeleton* skeleton, const SkSlot* slot)
{
    for (size_t i = 0; i < skeleton->slots.size(); ++i)
        if (skeleton->slots[i] == slot) return static_cast<int32_t>(i);
    return -1;
}

}  // namespace

// ---- life ----------------------------------------------------------------------------------------

CSkeletonInstance::CSkeletonInstance(CSkeletonSprite* sprite)
{
    // For an unusable sprite the pointers stay null and IsValid is false, so the other methods do
    // nothing.
    if (sprite && sprite->IsValid()) Init(sprite->Data());
}

CSkeletonInstance::CSkeletonInstance(SkSkeletonData* data)
{
    if (data) Init(data);
}

// Builds the runtime objects and the starting look. When one of them can't be made it stops early,
// and the destructor frees those that exist.
void CSkeletonInstance::Init(SkSkeletonData* data)
{
    ISkeletonRuntime* rt = Skeleton_Runtime();
    m_data = data;
    m_skeleton = rt->CreateSkeleton(data);
    m_stateData = rt->CreateStateData(data);
    m_state = m_stateData ? rt->CreateState(m_stateData) : nullptr;
    m_bounds = rt->CreateBounds();
    if (!m_skeleton || !m_state || !m_bounds) return;
    // Set before the first animation starts, so that Listener can find this figure. The state
    // keeps this raw address, so a figure can't be moved in memory.
    m_state->owner = this;
    if (!data->animations.empty()) SetFirstAnimation();
    if (data->defaultSkin) {
        rt->SetSkin(m_skeleton, data->defaultSkin->name.c_str());
        // Setting a skin alone does not fill the slots; the setup pose puts the skin's attachments
        // into them.
        rt->SetSlotsToSetupPose(m_skeleton);
    }
    if (SkBone* root = m_skeleton->Root()) {
        // Pose overwrites the root's scale with the placement's, so the setup scale is kept here
        // as the factor to multiply by.
        m_rootXScale = root->data->scaleX;
        m_rootYScale = root->data->scaleY;
    }
}

// Builds new runtime objects from the same data and replays the other's state on them, so the two
// figures can change and die separately. The steps depend on their order: animation, skin, own
// attachments, slots, then the pose.
CSkeletonInstance::CSkeletonInstance(const CSkeletonInstance& other)
{
    if (!other.m_data) return;
    Init(other.m_data);
    if (!IsValid() || !other.IsValid()) return;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    const SkTrackEntry* track = other.m_state->Track(0);
    if (track && track->animation) {
        rt->SetAnimation(m_state, 0, track->animation, true);
        m_animation = track->animation;
        // Only the time of track 0 is copied; further tracks are not carried over.
        if (SkTrackEntry* mine = m_state->Track(0)) mine->time = track->time;
    } else {
        SetFirstAnimation();
    }
    // Must come before the slots are copied, because it returns them to the setup pose.
    SetSkinOrDefault(other.m_skeleton->skin ? other.m_skeleton->skin->name.c_str() : nullptr);
    // Each copy gets its own attachment and atlas around the same texture id, since each figure
    // frees its own. They must exist before the loop below, which finds them by name through
    // SetAttachment.
    for (const OwnAttachment& own : other.m_own) {
        const SkAtlasRegion* region = own.atlas && !own.atlas->regions.empty() ? own.atlas->regions[0] : nullptr;
        const SkAttachment* a = own.attachment;
        if (!region || !region->page) continue;
        AddRegionAttachment(a->name.c_str(), region->page->texture, region->page->name.c_str(), region->width,
                            region->height, region->u, region->v, region->u2, region->v2, a->x, a->y, a->scaleX,
                            a->scaleY, a->rotation);
    }
    for (size_t i = 0; i < other.m_skeleton->slots.size() && i < m_skeleton->slots.size(); ++i) {
        const SkAttachment* a = other.m_skeleton->slots[i]->attachment;
        if (!a) {
            // An emptied slot has to be emptied here too, or it would show the skin's attachment.
            m_skeleton->slots[i]->attachment = nullptr;
            continue;
        }
        SetAttachment(m_skeleton->slots[i]->data->name.c_str(), a->name.c_str(), false);
    }
    m_stateData->mixes = other.m_stateData->mixes;
    m_stateData->defaultMix = other.m_stateData->defaultMix;
    drawBounds = other.drawBounds;
    const SkBone* root = other.m_skeleton->Root();
    // The copied track time is the pose's: no step from frame 0.
    m_lastFrame = other.m_lastFrame;
    m_needsPose = true;
    // Recovers the placement scale from the root. With a setup scale of 0.5 and xscale -2, Pose
    // stored 1 and flipX, and 1 / 0.5 * -1 gives -2 again. A setup scale of 0 counts as 1 to avoid
    // dividing by zero.
    Pose(other.m_lastFrame, other.m_skeleton->x, other.m_skeleton->y,
         root ? root->scaleX / (m_rootXScale != 0 ? m_rootXScale : 1) * (other.m_skeleton->flipX ? -1.0f : 1.0f) : 1,
         root ? root->scaleY / (m_rootYScale != 0 ? m_rootYScale : 1) * (other.m_skeleton->flipY ? -1.0f : 1.0f) : 1,
         root ? root->rotation : 0, nullptr);
}

CSkeletonInstance::~CSkeletonInstance()
{
    ISkeletonRuntime* rt = Skeleton_Runtime();
    // Slots must let go of the figure's own attachments before these are freed, so that the
    // skeleton holds no dangling pointers when it is freed in turn.
    for (size_t i = 0; m_skeleton && i < m_skeleton->slots.size(); ++i)
        for (const OwnAttachment& own : m_own)
            if (m_skeleton->slots[i]->attachment == own.attachment) m_skeleton->slots[i]->attachment = nullptr;
    for (const OwnAttachment& own : m_own) {
        rt->FreeAttachment(own.attachment);
        rt->FreeAtlas(own.atlas);  // the sprite's texture stays: page disposal is off
    }
    if (m_bounds) rt->FreeBounds(m_bounds);
    // The state goes before the state data it was created from.
    if (m_state) rt->FreeState(m_state);
    if (m_stateData) rt->FreeStateData(m_stateData);
    if (m_skeleton) rt->FreeSkeleton(m_skeleton);
}

// ---- posing --------------------------------------------------------------------------------------

void CSkeletonInstance::Pose(const SkeletonPlace& place, CInstance* instance)
{
    Pose(Real_ToInt32(place.frame), place.x, place.y, place.xscale, place.yscale, place.angle, instance);
}

void CSkeletonInstance::Pose(int32_t frame, float x, float y, float xscale, float yscale, float angle,
                             CInstance* instance)
{
    if (!IsValid()) return;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    rt->SetYDown(true);
    SkBone* root = m_skeleton->Root();
    // Scale and rotation of the placement live in the root bone, so a skeleton without one can't
    // be placed.
    if (!root) return;
    // With a setup scale of 0.5, a placement scale of 2 gives a root scale of 1.
    const float sx = xscale * m_rootXScale, sy = yscale * m_rootYScale;
    const bool work = m_needsPose || frame != m_lastFrame || x != m_skeleton->x || y != m_skeleton->y ||
                      std::fabs(sx) != root->scaleX || std::fabs(sy) != root->scaleY || angle != root->rotation;
    if (work) {
        const int32_t n = GetFrameCount(0);
        if (n > 0 && m_animation) {
            // Frames are taken within one loop of n. For n = 30, going from frame 29 to 30 gives
            // now 0 and delta -29, which the wrap rule turns into 1. Going from 29 to 3 stays at
            // -26, a step backwards.
            const int32_t now = frame % n, old = m_lastFrame % n;
            int32_t delta = now - old;
            // A step from the last frame round to the first goes forward.
            if (old - now >= n - 1) delta += n;
            // Frames become seconds as a share of the duration: one frame of 30 in a 1-second
            // animation advances by 1/30 second. Apply then writes the new time's pose into the
            // bones and slots.
            rt->Update(m_state, static_cast<float>(delta) / static_cast<float>(n) * m_animation->duration);
            rt->Apply(m_state, m_skeleton);
        }
        m_lastFrame = frame;
        // The placement is written after Apply, so it wins over root values that the animation
        // sets.
        m_skeleton->x = x;
        m_skeleton->y = y;
        // The sign goes into the flip flags and the size into the root's scale, which therefore
        // stays positive or zero.
        m_skeleton->flipX = sx < 0;
        m_skeleton->flipY = sy < 0;
        root->scaleX = std::fabs(sx);
        root->scaleY = std::fabs(sy);
        root->rotation = angle;
        m_needsPose = false;
    }
    // With nothing changed and no event to run, the transforms and bounds of the last call still
    // hold.
    if (!work && !instance) return;
    // Runs after the animation was applied and before the world transforms are worked out. Bone
    // changes the event makes through SetBoneState thus show in this very pose.
    if (instance && SkeletonSprite_GetServices().performOther)
        SkeletonSprite_GetServices().performOther(instance, kSkeletonEventPose);
    rt->UpdateWorldTransform(m_skeleton);
    // The bounds are built from the world transforms, so this has to come last.
    rt->UpdateBounds(m_bounds, m_skeleton, true);
}

// ---- tracks and skins ----------------------------------------------------------------------------

void CSkeletonInstance::SetFirstAnimation()
{
    if (!m_data || m_data->animations.empty()) return;
    Skeleton_Runtime()->SetAnimation(m_state, 0, m_data->animations[0], true);
    m_animation = m_data->animations[0];
    m_lastFrame = 0;
}

void CSkeletonInstance::SetAnimation(const char* name) { SetAnimationExt(name, 0); }

void CSkeletonInstance::SetAnimationExt(const char* name, int32_t track)
{
    if (!IsValid()) return;
    SkAnimation* a = name ? Skeleton_Runtime()->FindAnimation(m_data, name)
                          : (m_data->animations.empty() ? nullptr : m_data->animations[0]);
    // A null name means the first animation. An unknown name, or a refusal by the runtime, leaves
    // the running animation as it was.
    if (!a || !Skeleton_Runtime()->SetAnimation(m_state, track, a, true)) return;
    // Only track 0 drives the frame stepping in Pose. The new track starts at time 0, so
    // m_lastFrame must be 0 too, or the next step would be measured from the old animation's
    // frame.
    if (track == 0) {
        m_animation = a;
        m_lastFrame = 0;
    }
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (!IsValid()) return;
    Skeleton_Runtime()->ClearTrack(m_state, track);
    // Without an animation Pose no longer steps and only places the figure.
    if (track == 0) m_animation = nullptr;
}

void CSkeletonInstance::SetSkinOrDefault(const char* name)
{
    ISkeletonRuntime* rt = Skeleton_Runtime();
    // A null name selects the default skin, and null goes to the runtime when the data has none.
    const char* skin = name ? name : (m_data->defaultSkin ? m_data->defaultSkin->name.c_str() : nullptr);
    // When the runtime refuses the skin, the slots keep what they show.
    if (!rt->SetSkin(m_skeleton, skin)) return;
    rt->SetSlotsToSetupPose(m_skeleton);
}

void CSkeletonInstance::SetSkin(const char* name)
{
    if (IsValid()) SetSkinOrDefault(name);
}

void CSkeletonInstance::SetAnimationMix(const char* from, const char* to, float duration)
{
    // Stored in this figure's own state data, so other figures of the sprite keep their mixes.
    if (IsValid() && from && to) Skeleton_Runtime()->SetMix(m_stateData, from, to, duration);
}

std::string CSkeletonInstance::GetAnimationName(int32_t track) const
{
    const SkTrackEntry* e = IsValid() ? m_state->Track(track) : nullptr;
    return e && e->animation ? e->animation->name : std::string();
}

std::string CSkeletonInstance::GetSkinName() const
{
    return IsValid() && m_skeleton->skin ? m_skeleton->skin->name : std::string();
}

std::string CSkeletonInstance::GetAttachmentName(const char* slot) const
{
    const SkSlot* s = IsValid() && slot ? Skeleton_Runtime()->FindSlot(m_skeleton, slot) : nullptr;
    return s && s->attachment ? s->attachment->name : std::string();
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const SkAnimation* a = IsValid() && name ? Skeleton_Runtime()->FindAnimation(m_data, name) : nullptr;
    if (!a) {
        Console_Release()->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    return a->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const SkAnimation* a = IsValid() && name ? Skeleton_Runtime()->FindAnimation(m_data, name) : nullptr;
    if (!a) {
        Console_Release()->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Adding 0.5 rounds to the nearest whole frame, as the conversion drops the fraction: 0.51
    // seconds at speed 30 gives 15.3 + 0.5, so 15.
    return Real_ToInt32(Skeleton_Speed() * a->duration + 0.5);
}

int32_t CSkeletonInstance::GetFrameCount(int32_t track) const
{
    const SkTrackEntry* e = IsValid() ? m_state->Track(track) : nullptr;
    if (!e || !e->animation) return 0;
    // Can be 0 even with an animation, as 0.01 seconds at speed 30 gives 0.8. Code that divides by
    // the count must test it first, as Pose does.
    return Real_ToInt32(Skeleton_Speed() * e->animation->duration + 0.5);
}

float CSkeletonInstance::GetAnimationFrame(int32_t track) const
{
    const SkTrackEntry* e = IsValid() ? m_state->Track(track) : nullptr;
    if (!e || !e->animation) return 0;
    const float speed = static_cast<float>(Skeleton_Speed());
    // A track's time may lie past the end of a loop. At speed 30, a time of 2.5 seconds in a
    // 2-second animation is frame 75, which wraps to 15.
    return WrapFloat(e->time * speed, e->animation->duration * speed);
}

void CSkeletonInstance::SetAnimationFrame(int32_t track, float frame)
{
    SkTrackEntry* e = IsValid() ? m_state->Track(track) : nullptr;
    if (!e || !e->animation) return;
    const float speed = static_cast<float>(Skeleton_Speed());
    // The reverse of GetAnimationFrame: frame 75 of a 60-frame animation wraps to 15 and is stored
    // as 0.5 seconds at speed 30.
    e->time = WrapFloat(frame, e->animation->duration * speed) / speed;
    // Only the track's time changed, which Pose does not compare. Without the flag, the next call
    // at the same frame and place would skip the work.
    m_needsPose = true;
}

// ---- attachments ---------------------------------------------------------------------------------

SkAttachment* CSkeletonInstance::FindOwn(const char* name) const
{
    for (const OwnAttachment& own : m_own)
        if (name && own.attachment->name == name) return own.attachment;
    return nullptr;
}

bool CSkeletonInstance::FindAttachment(const char* slot, const char* name) const
{
    if (!IsValid() || !slot || !name) return false;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    const int32_t index = SlotIndex(m_skeleton, rt->FindSlot(m_skeleton, slot));
    if (index < 0) return false;
    // Searches all the sprite's skins, not just the one in use. Own attachments belong to no slot,
    // so for them it is enough that the slot exists.
    for (SkSkin* skin : m_data->skins)
        if (rt->SkinAttachment(skin, index, name)) return true;
    return FindOwn(name) != nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slot, const char* name, bool ownOnly)
{
    if (!IsValid() || !slot) return;
    ISkeletonRuntime* rt = Skeleton_Runtime();
    SkSlot* s = rt->FindSlot(m_skeleton, slot);
    if (!s) return;
    // A null name empties the slot, while an unknown name further down leaves it unchanged.
    if (!name) {
        s->attachment = nullptr;
        return;
    }
    SkAttachment* found = nullptr;
    if (!ownOnly) {
        const int32_t index = SlotIndex(m_skeleton, s);
        // The search goes from the skeleton's own lookup through the sprite's skins to the
        // attachments made at run time. A skin's attachment thus hides an own one of the same
        // name, unless ownOnly skips the skins.
        found = rt->GetAttachment(m_skeleton, index, name);
        for (size_t i = 0; !found && i < m_data->skins.size(); ++i)
            found = rt->SkinAttachment(m_data->skins[i], index, name);
    }
    if (!found) found = FindOwn(name);
    if (found) s->attachment = found;
}

// Wraps an existing texture in a one-page, one-region atlas, because the runtime makes region
// attachments only from an atlas. The texture id is shared, not taken over. False leaves nothing
// allocated.
bool CSkeletonInstance::AddRegionAttachment(const char* name, int32_t texture, const char* pageName, int32_t width,
                                            int32_t height, float u, float v, float u2, float v2, float x, float y,
                                            float xscale, float yscale, float angle)
{
    ISkeletonRuntime* rt = Skeleton_Runtime();
    SkAtlasPage page;
    page.name = pageName ? pageName : "";
    page.texture = texture;
    page.width = width;
    page.height = height;
    SkAtlasRegion region;
    region.name = name;
    region.width = width;
    region.height = height;
    region.u = u;
    region.v = v;
    region.u2 = u2;
    region.v2 = v2;
    SkAtlas* atlas = rt->CreateSinglePageAtlas(page, region);
    if (!atlas) return false;
    SkSkin* skin = m_data->skins.empty() ? nullptr : m_data->skins[0];
    SkAttachment* a = rt->CreateRegionAttachment(atlas, skin, name, name);
    if (!a) {
        rt->FreeAtlas(atlas);
        return false;
    }
    a->x = x;
    a->y = y;
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->rotation = angle;
    a->width = static_cast<float>(width);
    a->height = static_cast<float>(height);
    // The corner offsets depend on the position, scale, rotation and size set above, so they are
    // worked out after them.
    rt->UpdateRegionOffset(a);
    // From here the figure owns both, and its destructor frees them.
    m_own.push_back({a, atlas});
    return true;
}

bool CSkeletonInstance::CreateAttachment(const char* name, int32_t sprite, int32_t frame, float x, float y,
                                         float xscale, float yscale, float angle)
{
    if (!IsValid() || !name) return false;
    CSprite* s = Sprite_Get(sprite);
    const int32_t count = s ? s->GetFrameCount() : 0;
    TPAG_ENTRY* entry = nullptr;
    if (s && s->GetKind() == SPRITE_KIND_BITMAP && count > 0) {
        // Wraps the frame both ways: with 4 frames, 5 gives 1, and -1 gives -1, which becomes 3
        // below. The check of count above keeps the division from failing.
        int32_t f = frame % count;
        if (f < 0) f += count;
        entry = s->FrameEntry(f);
    }
    if (!entry) {
        Console_Release()->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                                  s && s->m_name ? s->m_name : "");
        return false;
    }
    const int32_t texture = entry->texturePage;
    float tu = 1, tv = 1;
    GR_Texture_TexelSize(texture, &tu, &tv);
    // Turns the page rectangle from pixels into texture coordinates. With a texel size of 1/256, a
    // sourceX of 64 gives 0.25, and a width of 32 puts the right edge at 0.375.
    const float u = entry->sourceX * tu, v = entry->sourceY * tv;
    const float u2 = (entry->sourceX + entry->sourceWidth) * tu, v2 = (entry->sourceY + entry->sourceHeight) * tv;
    return AddRegionAttachment(name, texture, s->m_name, s->GetWidth(), s->GetHeight(), u, v, u2, v2, x, y, xscale,
                               yscale, angle);
}

// ---- bones ---------------------------------------------------------------------------------------

bool CSkeletonInstance::GetBoneData(const char* bone, int32_t map) const
{
    // Taken before the map is looked up and held until it is filled, so that the map can't go away
    // in between.
    DSLockGuard lock;
    const SkBone* b = IsValid() && bone ? Skeleton_Runtime()->FindBone(m_skeleton, bone) : nullptr;
    CDS_Map* m = DSMap_Get(map);
    if (!b || !m) return false;
    const SkBoneData* d = b->data;
    PutReal(m, "length", d->length);
    PutReal(m, "x", d->x);
    PutReal(m, "y", d->y);
    PutReal(m, "angle", d->rotation);
    PutReal(m, "xscale", d->scaleX);
    PutReal(m, "yscale", d->scaleY);
    // A root bone has no parent, so a "parent" entry already in the map stays as it was.
    if (d->parent) PutText(m, "parent", d->parent->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneData(const char* bone, int32_t map)
{
    DSLockGuard lock;
    SkBone* b = IsValid() && bone ? Skeleton_Runtime()->FindBone(m_skeleton, bone) : nullptr;
    CDS_Map* m = DSMap_Get(map);
    if (!b || !m) return false;
    // Writes the setup values held by the skeleton data, not this figure's current pose.
    // m_rootXScale and m_rootYScale were read in Init and are not refreshed here.
    SkBoneData* d = b->data;
    TakeReal(m, "length", &d->length);
    TakeReal(m, "x", &d->x);
    TakeReal(m, "y", &d->y);
    TakeReal(m, "angle", &d->rotation);
    TakeReal(m, "xscale", &d->scaleX);
    TakeReal(m, "yscale", &d->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const char* bone, int32_t map) const
{
    DSLockGuard lock;
    const SkBone* b = IsValid() && bone ? Skeleton_Runtime()->FindBone(m_skeleton, bone) : nullptr;
    CDS_Map* m = DSMap_Get(map);
    if (!b || !m) return false;
    PutReal(m, "x", b->x);
    PutReal(m, "y", b->y);
    PutReal(m, "angle", b->rotation);
    PutReal(m, "xscale", b->scaleX);
    PutReal(m, "yscale", b->scaleY);
    // The world values date from the last UpdateWorldTransform. Inside the pose event they are
    // therefore still those of the previous pose.
    PutReal(m, "worldX", b->worldX);
    PutReal(m, "worldY", b->worldY);
    PutReal(m, "appliedAngle", b->appliedRotation);
    PutReal(m, "worldSignX", b->worldSignX);
    PutReal(m, "worldSignY", b->worldSignY);
    if (b->parent) PutText(m, "parent", b->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* bone, int32_t map)
{
    DSLockGuard lock;
    SkBone* b = IsValid() && bone ? Skeleton_Runtime()->FindBone(m_skeleton, bone) : nullptr;
    CDS_Map* m = DSMap_Get(map);
    if (!b || !m) return false;
    // Only local values are taken; world values in the map are ignored. They show after the next
    // world transform, and a step of the animation may overwrite them before that, so the pose
    // event is the place to set them.
    TakeReal(m, "x", &b->x);
    TakeReal(m, "y", &b->y);
    TakeReal(m, "angle", &b->rotation);
    TakeReal(m, "xscale", &b->scaleX);
    TakeReal(m, "yscale", &b->scaleY);
    return true;
}

// ---- bounds --------------------------------------------------------------------------------------

bool CSkeletonInstance::GetBoundingBox(const SkeletonPlace& place, CollisionBox* out)
{
    if (!IsValid()) return false;
    // Leaves the figure at the tested place. Passing no instance keeps a mere query from running
    // the pose event.
    Pose(place, nullptr);
    // Without polygons there is no box to report, and out is left untouched.
    if (m_bounds->polygons.empty()) return false;
    out->left = Real_ToInt32(m_bounds->minX + 0.5f);
    out->top = Real_ToInt32(m_bounds->minY + 0.5f);
    out->right = Real_ToInt32(m_bounds->maxX + 0.5f);
    out->bottom = Real_ToInt32(m_bounds->maxY + 0.5f);
    return true;
}

void CSkeletonInstance::GetMinMax(float out[4]) const
{
    // The values come from the last Pose, in the order left, top, right, bottom, and are 0 without
    // bounds.
    out[0] = m_bounds ? m_bounds->minX : 0;
    out[1] = m_bounds ? m_bounds->minY : 0;
    out[2] = m_bounds ? m_bounds->maxX : 0;
    out[3] = m_bounds ? m_bounds->maxY : 0;
}

int32_t CSkeletonInstance::GetNumBounds() const
{
    return m_bounds ? static_cast<int32_t>(m_bounds->polygons.size()) : 0;
}

bool CSkeletonInstance::GetBounds(int32_t index, std::string* name, std::vector<float>* points) const
{
    if (!m_bounds || index < 0 || static_cast<size_t>(index) >= m_bounds->polygons.size()) return false;
    // Boxes and polygons are parallel lists. A polygon without a matching box gets an empty name.
    const SkAttachment* box = static_cast<size_t>(index) < m_bounds->boxes.size() ? m_bounds->boxes[static_cast<size_t>(index)] : nullptr;
    *name = box ? box->name : std::string();
    *points = m_bounds->polygons[static_cast<size_t>(index)].points;
    return true;
}

// ---- collisions ----------------------------------------------------------------------------------

bool CSkeletonInstance::CollisionPoint(const SkeletonPlace& place, float px, float py)
{
    if (!IsValid()) return false;
    Pose(place, nullptr);
    return Skeleton_Runtime()->ContainsPoint(m_bounds, px, py);
}

bool CSkeletonInstance::CollisionLine(const SkeletonPlace& place, float x1, float y1, float x2, float y2)
{
    if (!IsValid()) return false;
    Pose(place, nullptr);
    return Skeleton_Runtime()->IntersectsSegment(m_bounds, x1, y1, x2, y2);
}

bool CSkeletonInstance::CollisionRectangle(const SkeletonPlace& place, float x1, float y1, float x2, float y2)
{
    if (!IsValid()) return false;
    Pose(place, nullptr);
    // The diagonal and the four edges only: a rectangle wholly inside a
    // polygon (or one wholly inside the rectangle) does not count.
    const float segments[5][4] = {{x1, y1, x2, y2}, {x1, y1, x2, y1}, {x2, y1, x2, y2}, {x2, y2, x1, y2}, {x1, y2, x1, y1}};
    for (const auto& s : segments)
        if (Skeleton_Runtime()->IntersectsSegment(m_bounds, s[0], s[1], s[2], s[3])) return true;
    return false;
}

bool CSkeletonInstance::CollisionSkeleton(const SkeletonPlace& place, CSkeletonInstance* other,
                                          const SkeletonPlace& otherPlace)
{
    if (!IsValid() || !other || !other->IsValid()) return false;
    Pose(place, nullptr);
    other->Pose(otherPlace, nullptr);
    // Takes each edge of the other's polygons, including the closing one back to the first point,
    // and tests it against this figure's bounds.
    for (const SkPolygon& p : other->m_bounds->polygons) {
        const size_t n = p.points.size() / 2;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (Skeleton_Runtime()->IntersectsSegment(m_bounds, p.points[2 * i], p.points[2 * i + 1], p.points[2 * j],
                                                      p.points[2 * j + 1]))
                return true;
        }
    }
    return false;
}

// Scans the whole pixels where the figure's box and rect overlap, and returns true at the first
// one that lies in both the ellipse and a polygon. The cost grows with the overlap's area.
bool CSkeletonInstance::CollisionEllipse(const SkeletonPlace& place, const CollisionBox& rect)
{
    if (!IsValid()) return false;
    Pose(place, nullptr);
    const int64_t left = Real_ToInt32(m_bounds->minX), top = Real_ToInt32(m_bounds->minY);
    const int64_t right = Real_ToInt32(m_bounds->maxX), bottom = Real_ToInt32(m_bounds->maxY);
    const int64_t i0 = std::max<int64_t>(left, rect.left), i1 = std::min<int64_t>(right, rect.right);
    const int64_t j0 = std::max<int64_t>(top, rect.top), j1 = std::min<int64_t>(bottom, rect.bottom);
    if (i0 > i1 || j0 > j1) return false;
    // Centre and half sizes of the ellipse inside rect, in 64 bits so that adding two large
    // coordinates can't overflow.
    const int64_t cx = (int64_t{rect.left} + rect.right) / 2, cy = (int64_t{rect.top} + rect.bottom) / 2;
    const int64_t hx = (int64_t{rect.right} - rect.left) / 2, hy = (int64_t{rect.bottom} - rect.top) / 2;
    auto term = [](int64_t d, int64_t h) {
        // A rect without extent on this axis allows only its centre line: 2.0 is over the limit of
        // 1, and the division by zero is avoided.
        if (h == 0) return d == 0 ? 0.0 : 2.0;
        const double r = static_cast<double>(d) / static_cast<double>(h);
        return r * r;
    };
    // Into the figure's unrotated, unscaled space relative to the box.
    const float width = m_bounds->maxX - m_bounds->minX, height = m_bounds->maxY - m_bounds->minY;
    const bool plain = place.xscale == 1 && place.yscale == 1 && std::fabs(place.angle) < kAngleEpsilon;
    const float theta = -place.angle * kPi / 180.0f, c = std::cos(theta), s = std::sin(theta);
    const float ox = m_bounds->minX - place.x, oy = m_bounds->minY - place.y;
    for (int64_t j = j0; j <= j1; ++j) {
        for (int64_t i = i0; i <= i1; ++i) {
            // For a rect from (0, 0) to (10, 4), the centre is (5, 2) and so are the half sizes.
            // Pixel (8, 3) gives 0.36 + 0.25 and is inside; (9, 4) gives 0.64 + 1 and is skipped.
            if (term(i - cx, hx) + term(j - cy, hy) > 1.0) continue;
            float u, v;
            if (plain) {
                u = std::round(static_cast<float>(i) - m_bounds->minX);
                v = std::round(static_cast<float>(j) - m_bounds->minY);
            } else {
                // A figure scaled to nothing can't be hit, and the divisions below need both
                // scales to be nonzero.
                if (place.xscale == 0 || place.yscale == 0) return false;
                const float dx = static_cast<float>(i) - place.x, dy = static_cast<float>(j) - place.y;
                u = std::floor((dx * c + dy * s) / place.xscale - ox);
                v = std::floor((dy * c - dx * s) / place.yscale - oy);
            }
            if (u < 0 || v < 0 || u > width || v > height) continue;
            if (Skeleton_Runtime()->ContainsPoint(m_bounds, static_cast<float>(i), static_cast<float>(j))) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollisionSprite(const SkeletonPlace& place, const SpriteCollisionInfo& sprite,
                                        const SkeletonPlace& spritePlace, const CollisionBox& spriteBox)
{
    if (!IsValid() || sprite.frameCount <= 0) return false;
    Pose(place, nullptr);
    // Overlap of the two boxes in whole pixels. When they don't meet, a range is empty and the
    // loops don't run. The 64-bit counters can pass a limit at the top of the 32-bit range, so the
    // loops end there too.
    const int64_t i0 = std::max<int64_t>(Real_ToInt32(m_bounds->minX), spriteBox.left);
    const int64_t i1 = std::min<int64_t>(Real_ToInt32(m_bounds->maxX), spriteBox.right);
    const int64_t j0 = std::max<int64_t>(Real_ToInt32(m_bounds->minY), spriteBox.top);
    const int64_t j1 = std::min<int64_t>(Real_ToInt32(m_bounds->maxY), spriteBox.bottom);
    const SpritePlacement at{spritePlace.frame, Real_RoundInt32(spritePlace.x), Real_RoundInt32(spritePlace.y),
                             spritePlace.xscale, spritePlace.yscale, spritePlace.angle};
    for (int64_t j = j0; j <= j1; ++j)
        for (int64_t i = i0; i <= i1; ++i) {
            const float fi = static_cast<float>(i), fj = static_cast<float>(j);
            // A hit needs one pixel that is solid in the sprite's frame and also inside a polygon
            // of the figure.
            if (Sprite_FramePixelSolid(sprite, at, fi, fj) && Skeleton_Runtime()->ContainsPoint(m_bounds, fi, fj))
                return true;
        }
    return false;
}

// ---- events --------------------------------------------------------------------------------------

void CSkeletonInstance::OnAnimationEvent(int32_t track, SkEventType type, const SkEvent* event)
{
    CInstance* current = Skeleton_CurrentInstance();
    // Only user events reach scripts, and only while an instance is current, as there would be
    // nobody to run the event on.
    if (type != SK_EVENT_USER || !event || !current) return;
    const int32_t map = DSMap_Create();
    {
        // This lock ends with the block, so the event's script runs without it.
        DSLockGuard lock;
        DSMap_AddStringLocked(map, "name", event->name.c_str());
        DSMap_AddRealLocked(map, "track", track);
        DSMap_AddRealLocked(map, "integer", event->intValue);
        DSMap_AddRealLocked(map, "float", event->floatValue);
        DSMap_AddStringLocked(map, "string", event->stringValue.c_str());
    }
    // The script finds the map through this id, which is valid only during the event.
    g_EventData = map;
    if (SkeletonSprite_GetServices().performOther)
        SkeletonSprite_GetServices().performOther(current, kSkeletonEventUser);
    DSLockGuard lock;
    // The script may have destroyed the map itself, so its existence is checked first.
    if (DSMap_Get(map)) DSMap_Destroy(map);
    g_EventData = -1;
}
