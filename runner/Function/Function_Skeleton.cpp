// The skeleton-sprite built-ins: the calling instance's skeleton state
// (tracks, skins, attachments, bones, bounds), the sprite-data lists and the
// skeleton draws. Without skeleton state (the instance's sprite is not a
// valid skeleton sprite, as with the null runtime) each gives its
// "no skeleton" answer and does nothing.
#include <cmath>
#include <string>
#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Skeleton.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSPool.h"

namespace {

// Each instance built-in below asks this first, so a call without a calling instance and a call
// from an instance without skeleton state take the same path: null here, then that built-in's own
// answer.
CSkeletonInstance* Figure(CInstance* self) { return self ? self->GetSkeletonInstance() : nullptr; }

// The text passes through c_str, so a name ends at its first zero byte.
void Text(RValue* result, const std::string& text) { RValue_SetString(result, text.c_str()); }

// A valid skeleton sprite by index, else null.
CSkeletonSprite* SkeletonSprite(int32_t index)
{
    // The index comes from a script, so existence is tested before the lookup. The kind is tested
    // before the skeleton, and only a sprite that passes all three tests gives a pointer the draws
    // and list queries may use.
    CSprite* sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    if (!sprite || sprite->GetKind() != SPRITE_KIND_SKELETON || !sprite->HasValidSkeleton()) return nullptr;
    return sprite->GetSkeleton();
}

// Serves both skeleton_animation_get, which takes no argument or one, and
// skeleton_animation_get_ext, which takes one. The optional argument is the track, and track 0 is
// meant when it is left out.
KSL_BUILTIN(F_SkeletonAnimationGet)
{
    CSkeletonInstance* s = Figure(self);
    if (!s) return RValue_SetString(result, "");
    // The argument reader is built only when there is an argument, because with argc 0 there is no
    // args[0] to read.
    const int32_t track = argc == 1 ? BuiltinArgs(argc, args, 1).I32(0) : 0;
    Text(result, s->GetAnimationName(track));
}

// Without skeleton state this answers 0, while the _ext form below answers -1. A script that tests
// the result has to know which of the two it called.
KSL_BUILTIN(F_SkeletonAnimationSet)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, 0);
    s->SetAnimation(a.S(0));
    // The new animation starts from its first frame, so the instance's frame counter goes back to
    // 0 with it. The pointer self cannot be null here, since Figure gave a skeleton for it.
    self->image_index = 0;
    Result_Real(result, 1);
}

// Sets an animation on a chosen track and answers 1, or -1 without skeleton state.
KSL_BUILTIN(F_SkeletonAnimationSetExt)
{
    BuiltinArgs a(argc, args, 2);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    const int32_t track = a.I32(1);
    s->SetAnimationExt(a.S(0), track);
    // Only track 0 is tied to image_index. Setting an animation on track 1 while image_index is 7
    // leaves it at 7, so an overlaid animation does not restart the main one.
    if (track == 0) self->image_index = 0;
    Result_Real(result, 1);
}

// Answers 0 whether or not there was a track to clear, so the result tells a script nothing.
KSL_BUILTIN(F_SkeletonAnimationClear)
{
    BuiltinArgs a(argc, args, 1);
    if (CSkeletonInstance* s = Figure(self)) s->ClearTrack(a.I32(0));
    Result_Real(result, 0);
}

// Passes two animation names and a number for the change between them. The 1 means the values were
// handed over; nothing here checks that either name exists.
KSL_BUILTIN(F_SkeletonAnimationMix)
{
    BuiltinArgs a(argc, args, 3);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    s->SetAnimationMix(a.S(0), a.S(1), a.F(2));
    Result_Real(result, 1);
}

KSL_BUILTIN(F_SkeletonAnimationGetFrame)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    // The frame is held with a fraction and floored for the script: 3.9 is reported as 3.
    Result_Real(result, s ? std::floor(s->GetAnimationFrame(a.I32(0))) : 0);
}

KSL_BUILTIN(F_SkeletonAnimationSetFrame)
{
    BuiltinArgs a(argc, args, 2);
    // The frame is read as a whole number and only then made a float, so a script cannot place the
    // track between two frames with this call.
    if (CSkeletonInstance* s = Figure(self)) s->SetAnimationFrame(a.I32(0), static_cast<float>(a.I32(1)));
    Result_Real(result, 0);
}

// The 0 given without skeleton state has the same form as a real duration, so a script cannot tell
// the two apart by type.
KSL_BUILTIN(F_SkeletonAnimationGetDuration)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    Result_Real(result, s ? s->GetAnimationDuration(a.S(0)) : 0);
}

KSL_BUILTIN(F_SkeletonAnimationGetFrames)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    Result_Real(result, s ? s->GetAnimationFrames(a.S(0)) : 0);
}

KSL_BUILTIN(F_SkeletonSkinGet)
{
    CSkeletonInstance* s = Figure(self);
    Text(result, s ? s->GetSkinName() : std::string());
}

// A 1 says the instance has a skeleton and the name was passed on, not that a skin of that name
// was found.
KSL_BUILTIN(F_SkeletonSkinSet)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    s->SetSkin(a.S(0));
    Result_Real(result, 1);
}

KSL_BUILTIN(F_SkeletonAttachmentGet)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    Text(result, s ? s->GetAttachmentName(a.S(0)) : std::string());
}

// The second argument may be an attachment name or a sprite index, and its kind decides the path.
// Each path with skeleton state ends in 1, including the one that empties the slot.
KSL_BUILTIN(F_SkeletonAttachmentSet)
{
    BuiltinArgs a(argc, args, 2);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    const char* slot = a.S(0);
    // The kind is tested before the value is read as a number, since a name must not go through
    // the index conversion below.
    if (a.At(1)->Kind() == VALUE_STRING) {
        s->SetAttachment(slot, a.S(1), false);
        return Result_Real(result, 1);
    }
    // A sprite: the attachment named after it, made from its frame 0 when
    // the slot has none of that name; no sprite empties the slot.
    const int32_t index = a.I32(1);
    // A missing sprite and a sprite without a name are handled alike, because the attachment is
    // looked up by the sprite's name.
    CSprite* sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    if (!sprite || !sprite->m_name) {
        s->SetAttachment(slot, nullptr, false);
        return Result_Real(result, 1);
    }
    // An attachment already known under the sprite's name is reused, so setting the same sprite
    // repeatedly creates it once. A new one takes the sprite's origin, scale 1 by 1 and rotation
    // 0, and has to exist before the call below refers to it by name.
    if (!s->FindAttachment(slot, sprite->m_name))
        s->CreateAttachment(sprite->m_name, index, 0, static_cast<float>(sprite->GetXOrigin()),
                            static_cast<float>(sprite->GetYOrigin()), 1, 1, 0);
    s->SetAttachment(slot, sprite->m_name, false);
    Result_Real(result, 1);
}

// Makes a named attachment from one frame of a sprite, with five placement numbers from arguments
// 3 to 7. It does not put it in a slot; skeleton_attachment_set does that by name.
KSL_BUILTIN(F_SkeletonAttachmentCreate)
{
    BuiltinArgs a(argc, args, 8);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    const int32_t sprite = a.Index(1);
    const int32_t frame = a.I32(2);
    // A missing sprite or a negative frame gives the same -1 as no skeleton. The upper end of the
    // frame range is not tested here.
    if (!Sprite_Exists(sprite) || frame < 0) return Result_Real(result, -1);
    s->CreateAttachment(a.S(0), sprite, frame, a.F(3), a.F(4), a.F(5), a.F(6), a.F(7));
    Result_Real(result, 1);
}

// The four bone built-ins: -1 without skeleton state, else 1 or 0.
template <bool (CSkeletonInstance::*Op)(const char*, int32_t)>
void BoneCall(RValue* result, CInstance* self, int argc, RValue* args)
{
    // The member function is a template argument, so the two setters share this body and differ
    // only in Op. A false from Op becomes 0, which keeps it apart from the -1 for no skeleton.
    BuiltinArgs a(argc, args, 2);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    Result_Real(result, (s->*Op)(a.S(0), a.I32(1)) ? 1 : 0);
}

// The getters are const; a non-const view for the template.
bool BoneDataGet(CSkeletonInstance* s, const char* bone, int32_t map) { return s->GetBoneData(bone, map); }
bool BoneStateGet(CSkeletonInstance* s, const char* bone, int32_t map) { return s->GetBoneState(bone, map); }

// Repeats the steps of BoneCall because a pointer to a const member function does not convert to
// the non-const pointer type that Op has.
KSL_BUILTIN(F_SkeletonBoneDataGet)
{
    BuiltinArgs a(argc, args, 2);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    Result_Real(result, BoneDataGet(s, a.S(0), a.I32(1)) ? 1 : 0);
}
KSL_BUILTIN(F_SkeletonBoneDataSet) { BoneCall<&CSkeletonInstance::SetBoneData>(result, self, argc, args); }
KSL_BUILTIN(F_SkeletonBoneStateGet)
{
    BuiltinArgs a(argc, args, 2);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    Result_Real(result, BoneStateGet(s, a.S(0), a.I32(1)) ? 1 : 0);
}
KSL_BUILTIN(F_SkeletonBoneStateSet) { BoneCall<&CSkeletonInstance::SetBoneState>(result, self, argc, args); }

KSL_BUILTIN(F_SkeletonCollisionDrawSet)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    if (!s) return Result_Real(result, -1);
    s->drawBounds = a.B(0);
    Result_Real(result, 1);
}

KSL_BUILTIN(F_SkeletonGetMinMax)
{
    CSkeletonInstance* s = Figure(self);
    // The zeros are the answer when there is no skeleton, so a script gets a four-entry array
    // either way and can index it without a test.
    float box[4] = {0, 0, 0, 0};
    if (s) s->GetMinMax(box);
    Array_CreateReals(result, {box[0], box[1], box[2], box[3]});
}

KSL_BUILTIN(F_SkeletonGetNumBounds)
{
    CSkeletonInstance* s = Figure(self);
    Result_Real(result, s ? s->GetNumBounds() : 0);
}

// Answers one flat array: entry 0 the number of points, entry 1 the name, then the coordinates. A
// shape of 4 points has 8 floats, so the array has 10 entries and starts with 4.
KSL_BUILTIN(F_SkeletonGetBounds)
{
    BuiltinArgs a(argc, args, 1);
    CSkeletonInstance* s = Figure(self);
    std::string name;
    std::vector<float> points;
    if (!s || !s->GetBounds(a.I32(0), &name, &points)) {
        // A missing skeleton or a refused bounds index still gives two entries, so a script may
        // read the count and the name before it looks for points.
        Array_CreateMixed(result, {{nullptr, 0}, {"", 0}});
        return;
    }
    // Two extra places are kept in front for the count and the name; each coordinate i therefore
    // lands at i + 2.
    std::vector<double> reals(points.size() + 2, 0.0);
    reals[0] = static_cast<double>(points.size() / 2);
    for (size_t i = 0; i < points.size(); ++i) reals[i + 2] = points[i];
    Array_CreateReals(result, static_cast<int>(reals.size()), reals.data());
    // The array was made from numbers alone, so the 0 held in entry 1 is replaced by the name
    // afterwards. The tests make sure the array and that entry exist before the write.
    if (result->pArr && result->pArr->rowCount > 0 && result->pArr->rows[0].length > 1)
        RValue_SetString(&result->pArr->rows[0].items[1], name.c_str());
}

// The sprite-data queries: the sprite must be a skeleton sprite, then the
// list must exist. Always -1.
template <void (CSkeletonSprite::*Op)(int32_t) const>
void SpriteDataQuery(RValue* result, int argc, RValue* args, const char* notSkeleton)
{
    BuiltinArgs a(argc, args, 2);
    // The answer is set before any test, so the two error returns below leave it in place too.
    Result_Real(result, -1);
    CSkeletonSprite* sprite = SkeletonSprite(a.Index(0));
    if (!sprite) {
        Error_ReportRuntime(notSkeleton, false);
        return;
    }
    // The list is looked up only to prove that it exists. Op receives the index, not the pointer.
    const int32_t list = a.Index(1);
    if (!DSList_Get(list)) {
        Error_ReportRuntime("Data structure with index does not exist.", false);
        return;
    }
    (sprite->*Op)(list);
}

KSL_BUILTIN(F_SkeletonAnimationList)
{
    SpriteDataQuery<&CSkeletonSprite::ListAnimations>(result, argc, args,
                                                       "skeleton_animation_list: Sprite is not a Skeleton");
}

KSL_BUILTIN(F_SkeletonSkinList)
{
    SpriteDataQuery<&CSkeletonSprite::ListSkins>(result, argc, args, "skeleton_skin_list: Sprite is not a Skeleton");
}

KSL_BUILTIN(F_SkeletonSlotData)
{
    SpriteDataQuery<&CSkeletonSprite::GetSlotData>(result, argc, args, "skeleton_slot_map: Sprite is not a Skeleton");
}

// Placement arguments from `first`: x, y, xscale, yscale, rot.
SkeletonPlace PlaceArgs(BuiltinArgs& a, int first, float frame)
{
    // Reads five arguments in a row. With first 4 these are 4 to 8, which leaves 9 and 10 for the
    // caller's colour and alpha. Braces make the reads run from left to right.
    return {frame, a.F(first), a.F(first + 1), a.F(first + 2), a.F(first + 3), a.F(first + 4)};
}

// Draws from a sprite index, with no skeleton state needed on the caller. An index that is no
// valid skeleton sprite draws nothing and reports nothing; the answer is -1 in both cases.
KSL_BUILTIN(F_DrawSkeleton)
{
    BuiltinArgs a(argc, args, 11);
    Result_Real(result, -1);
    if (CSkeletonSprite* sprite = SkeletonSprite(a.Index(0)))
        sprite->Draw(a.S(1), a.S(2), a.I32(3), a.F(4), a.F(5), a.F(6), a.F(7), a.F(8), a.U32(9), a.F(10), self);
}

KSL_BUILTIN(F_DrawSkeletonTime)
{
    BuiltinArgs a(argc, args, 11);
    Result_Real(result, -1);
    // The pose is chosen by the time in argument 3, so the frame in the placement is just 0.
    if (CSkeletonSprite* sprite = SkeletonSprite(a.Index(0)))
        sprite->DrawTime(a.S(1), a.S(2), a.F(3), PlaceArgs(a, 4, 0), a.U32(9), a.F(10));
}

KSL_BUILTIN(F_DrawSkeletonCollision)
{
    BuiltinArgs a(argc, args, 9);
    Result_Real(result, -1);
    if (CSkeletonSprite* sprite = SkeletonSprite(a.Index(0))) {
        // The frame goes along twice, as an integer argument and as a float inside the placement,
        // so it is read once and kept.
        const int32_t frame = a.I32(2);
        sprite->DrawCollision(a.S(1), frame, PlaceArgs(a, 3, static_cast<float>(frame)));
    }
}

// Draws with the state of another instance, found by the id in argument 0. An unknown id or an
// instance without skeleton state gives a console line and no runtime error, so the script runs
// on.
KSL_BUILTIN(F_DrawSkeletonInstance)
{
    BuiltinArgs a(argc, args, 11);
    Result_Real(result, -1);
    const int32_t id = a.I32(0);
    CInstance* instance = Instance_FindById(id);
    if (!instance) {
        Console_Release()->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* figure = instance->GetSkeletonInstance();
    if (!figure) {
        Console_Release()->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The sprite comes from the found instance and not from the caller. If its sprite_index no
    // longer names a valid skeleton sprite, nothing is drawn.
    if (CSkeletonSprite* sprite = SkeletonSprite(instance->sprite_index)) {
        const int32_t frame = a.I32(3);
        sprite->DrawInstance(figure, a.S(1), a.S(2), frame, PlaceArgs(a, 4, static_cast<float>(frame)), a.U32(9),
                             a.F(10));
    }
}

// Each row holds the script name, the function, the accepted argument counts and a flag handed on
// unchanged. Two names may share a function, as the first two rows do.
constexpr BuiltinRow kSkeletonRows[] = {
    {"skeleton_animation_get", F_SkeletonAnimationGet, BuiltinArity(0).Or(1), 0},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGet, 1, 0},
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1, 0},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2, 0},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1, 0},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3, 0},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1, 0},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2, 0},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1, 0},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1, 0},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2, 0},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2, 0},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2, 0},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2, 0},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8, 0},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2, 0},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2, 0},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2, 0},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2, 0},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1, 0},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0, 0},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1, 0},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2, 0},
    {"skeleton_skin_list", F_SkeletonSkinList, 2, 0},
    {"skeleton_slot_data", F_SkeletonSlotData, 2, 0},
    {"draw_skeleton", F_DrawSkeleton, 11, 0},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11, 0},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9, 0},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 11, 0},
};
// A row added or removed fails the build until this number is changed with it.
static_assert(sizeof(kSkeletonRows) / sizeof(kSkeletonRows[0]) == 30);

}  // namespace

// Makes the names above known to the runner; until this has run, the table alone has no effect.
void RegisterSkeletonFunctions()
{
    for (const BuiltinRow& row : kSkeletonRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
