// The skeleton-sprite built-ins. This runner has no skeleton-animation
// runtime, so no instance ever has skeleton state: every built-in gives the
// answer it gives for an instance whose sprite is not a skeleton sprite,
// the sprite-data queries report that the sprite is not a skeleton, and the
// skeleton draws draw nothing. The names stay registered in their places so
// that compiled code binds to the same registry indexes.
#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_Args.h"
#include "Function/Function_Graphics.h"
#include "Function/Function_Values.h"
#include "Object/Object_Collision.h"
#include "Object/Object_Instance.h"
#include "Sprite/Sprite_Main.h"
#include "Sprite/Sprite_Table.h"
#include "Support/Support_DSPool.h"

namespace {

KSL_BUILTIN(F_EmptyText) { RValue_SetString(result, ""); }
KSL_BUILTIN(F_Zero) { Result_Real(result, 0); }
KSL_BUILTIN(F_Minus1) { Result_Real(result, -1); }

KSL_BUILTIN(F_SkeletonGetMinMax)
{
    Array_CreateReals(result, {0, 0, 0, 0});
}

KSL_BUILTIN(F_SkeletonGetBounds)
{
    // [0, ""]: no points and no name.
    Array_CreateReals(result, {0, 0});
    if (result->pArr && result->pArr->rowCount > 0 && result->pArr->rows[0].length == 2)
        RValue_SetString(&result->pArr->rows[0].items[1], "");
}

// The sprite-data queries: the sprite must be a skeleton sprite, then the
// list must exist; there is no skeleton data to add to it.
void SpriteDataQuery(RValue* result, int argc, RValue* args, const char* notSkeleton)
{
    BuiltinArgs a(argc, args, 2);
    Result_Real(result, -1);
    const int32_t index = a.I32(0);
    const CSprite* sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
    if (!sprite || sprite->GetKind() != SPRITE_KIND_SKELETON) {
        Error_ReportRuntime(notSkeleton, false);
        return;
    }
    if (!DSList_Get(a.I32(1))) Error_ReportRuntime("Data structure with index does not exist.", false);
}

KSL_BUILTIN(F_SkeletonAnimationList)
{
    SpriteDataQuery(result, argc, args, "skeleton_animation_list: Sprite is not a Skeleton");
}

KSL_BUILTIN(F_SkeletonSkinList)
{
    SpriteDataQuery(result, argc, args, "skeleton_skin_list: Sprite is not a Skeleton");
}

KSL_BUILTIN(F_SkeletonSlotData) { SpriteDataQuery(result, argc, args, "skeleton_slot_map: Sprite is not a Skeleton"); }

KSL_BUILTIN(F_DrawSkeletonInstance)
{
    BuiltinArgs a(argc, args, 1);
    Result_Real(result, -1);
    const int32_t id = a.I32(0);
    if (!Instance_FindById(id))
        Console_Release()->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
    else
        Console_Release()->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
}

constexpr BuiltinRow kSkeletonRows[] = {
    {"skeleton_animation_get", F_EmptyText, 0, 0},
    {"skeleton_animation_get_ext", F_EmptyText, 1, 0},
    {"skeleton_animation_set", F_Zero, 1, 0},
    {"skeleton_animation_set_ext", F_Minus1, 2, 0},
    {"skeleton_animation_clear", F_Zero, 1, 0},
    {"skeleton_animation_mix", F_Minus1, 3, 0},
    {"skeleton_animation_get_frame", F_Zero, 1, 0},
    {"skeleton_animation_set_frame", F_Zero, 2, 0},
    {"skeleton_animation_get_duration", F_Zero, 1, 0},
    {"skeleton_animation_get_frames", F_Zero, 1, 0},
    {"skeleton_skin_get", F_EmptyText, 2, 0},
    {"skeleton_skin_set", F_Minus1, 2, 0},
    {"skeleton_attachment_get", F_EmptyText, 2, 0},
    {"skeleton_attachment_set", F_Minus1, 2, 0},
    {"skeleton_attachment_create", F_Minus1, 8, 0},
    {"skeleton_bone_data_get", F_Minus1, 2, 0},
    {"skeleton_bone_data_set", F_Minus1, 2, 0},
    {"skeleton_bone_state_get", F_Minus1, 2, 0},
    {"skeleton_bone_state_set", F_Minus1, 2, 0},
    {"skeleton_collision_draw_set", F_Minus1, 1, 0},
    {"skeleton_get_minmax", F_SkeletonGetMinMax, 0, 0},
    {"skeleton_get_num_bounds", F_Zero, 0, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1, 0},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2, 0},
    {"skeleton_skin_list", F_SkeletonSkinList, 2, 0},
    {"skeleton_slot_data", F_SkeletonSlotData, 2, 0},
    {"draw_skeleton", F_Minus1, 11, 0},
    {"draw_skeleton_time", F_Minus1, 11, 0},
    {"draw_skeleton_collision", F_Minus1, 9, 0},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 11, 0},
};
static_assert(sizeof(kSkeletonRows) / sizeof(kSkeletonRows[0]) == 30);

}  // namespace

void RegisterSkeletonFunctions()
{
    for (const BuiltinRow& row : kSkeletonRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
