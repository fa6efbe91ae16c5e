// The null skeleton runtime: nothing loads. Skeleton files then fall back
// to image loading and archive skeleton sprites stay invalid (they draw
// nothing and give their instances no skeleton state).
#include "Skeleton/Platform_Skeleton.h"

namespace {

// This one string plays two parts: its address is the non-null handle that CreateJsonReader
// returns, and its text is what ReaderError reports. It has static storage, so both pointers stay
// valid for the whole run.
constexpr const char* kNoRuntime = "no skeleton runtime";

// Holds no state and reads none of its arguments, so null handles are fine in every call. Apart
// from the reader, every create and find call returns null, which leaves the free, update and pose
// calls with nothing to do.
class NullRuntime final : public ISkeletonRuntime {
public:
    SkAtlas* CreateAtlas(const char*, size_t, const char*) override { return nullptr; }
    SkAtlas* CreateAtlasFromFile(const char*) override { return nullptr; }
    void FreeAtlas(SkAtlas*) override {}
    SkAtlas* CreateSinglePageAtlas(const SkAtlasPage&, const SkAtlasRegion&) override { return nullptr; }
    // A reader exists only to carry the error text.
    void* CreateJsonReader(SkAtlas*) override { return const_cast<char*>(kNoRuntime); }
    // Must stay empty: the handle points at a string constant, not at heap memory.
    void FreeJsonReader(void*) override {}
    // Fails without looking at the text; the reason comes from ReaderError.
    SkSkeletonData* ReadSkeletonData(void*, const char*, size_t) override { return nullptr; }
    SkSkeletonData* ReadSkeletonDataFile(void*, const char*) override { return nullptr; }
    // Gives the same text for any reader, even before a read has been tried. The caller must not
    // free it.
    const char* ReaderError(void*) override { return kNoRuntime; }
    void FreeSkeletonData(SkSkeletonData*) override {}
    SkSkeleton* CreateSkeleton(SkSkeletonData*) override { return nullptr; }
    void FreeSkeleton(SkSkeleton*) override {}
    SkAnimationStateData* CreateStateData(SkSkeletonData*) override { return nullptr; }
    void FreeStateData(SkAnimationStateData*) override {}
    SkAnimationState* CreateState(SkAnimationStateData*) override { return nullptr; }
    void FreeState(SkAnimationState*) override {}
    SkBounds* CreateBounds() override { return nullptr; }
    void FreeBounds(SkBounds*) override {}
    SkAnimation* FindAnimation(SkSkeletonData*, const char*) override { return nullptr; }
    SkSkin* FindSkin(SkSkeletonData*, const char*) override { return nullptr; }
    SkSlot* FindSlot(SkSkeleton*, const char*) override { return nullptr; }
    SkBone* FindBone(SkSkeleton*, const char*) override { return nullptr; }
    SkAttachment* SkinAttachment(SkSkin*, int32_t, const char*) override { return nullptr; }
    SkTrackEntry* SetAnimation(SkAnimationState*, int32_t, SkAnimation*, bool) override { return nullptr; }
    void ClearTrack(SkAnimationState*, int32_t) override {}
    void SetMix(SkAnimationStateData*, const char*, const char*, float) override {}
    // False tells the caller that no skin was applied.
    bool SetSkin(SkSkeleton*, const char*) override { return false; }
    void SetSlotsToSetupPose(SkSkeleton*) override {}
    SkAttachment* GetAttachment(SkSkeleton*, int32_t, const char*) override { return nullptr; }
    void Update(SkAnimationState*, float) override {}
    void Apply(SkAnimationState*, SkSkeleton*) override {}
    void UpdateWorldTransform(SkSkeleton*) override {}
    void UpdateBounds(SkBounds*, SkSkeleton*, bool) override {}
    bool ContainsPoint(SkBounds*, float, float) override { return false; }
    bool IntersectsSegment(SkBounds*, float, float, float, float) override { return false; }
    void RegionWorldVertices(SkAttachment*, SkBone*, float out[8]) override
    {
        // Writes all four x, y pairs, so the caller gets a quad collapsed at the origin instead of
        // uninitialised floats. The array must hold at least eight.
        for (int i = 0; i < 8; ++i) out[i] = 0;
    }
    // Unlike the region version, this leaves the output buffer as the caller had it; no vertex
    // count is passed in to say how much to clear.
    void MeshWorldVertices(SkAttachment*, SkSlot*, float*) override {}
    SkAttachment* CreateRegionAttachment(SkAtlas*, SkSkin*, const char*, const char*) override { return nullptr; }
    void UpdateRegionOffset(SkAttachment*) override {}
    void FreeAttachment(SkAttachment*) override {}
    void SetYDown(bool) override {}
};

}  // namespace

// Builds the runtime on the first call and returns that same object afterwards. Callers share it
// and must not delete it.
ISkeletonRuntime* Skeleton_NullRuntime()
{
    // Never destroyed: sprites freed at exit still call it.
    static NullRuntime* const runtime = new NullRuntime;
    return runtime;
}
