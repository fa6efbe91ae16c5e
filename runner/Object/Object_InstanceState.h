// Small questions every module asks of an instance: whether it takes part
// in the frame, its stored bounding box, and the instance a self/other
// target names. One home, so the loop, the rooms and the built-ins agree.
#pragma once

#include <cstdint>

#include "Object/Object_Collision.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"

// Neither marked for destruction nor deactivated; false for null.
inline bool Instance_IsLive(const CInstance* instance)
{
    return instance && !instance->markedDestroyed && !instance->deactivated;
}

// The bounding box as stored (not recomputed when dirty).
inline CollisionBox Instance_Box(const CInstance* instance)
{
    return {instance->bbox_left, instance->bbox_top, instance->bbox_right, instance->bbox_bottom};
}

inline void Instance_SetBox(CInstance* instance, const CollisionBox& box)
{
    instance->bbox_left = box.left;
    instance->bbox_top = box.top;
    instance->bbox_right = box.right;
    instance->bbox_bottom = box.bottom;
}

// self and other (TARGET_SELF, TARGET_OTHER) as the ids of the instances
// given, as the finding commands take them; any other target as it is.
inline int32_t Instance_TargetId(int32_t target, const CInstance* self, const CInstance* other)
{
    if (target == TARGET_SELF && self) return self->id;
    if (target == TARGET_OTHER && other) return other->id;
    return target;
}
