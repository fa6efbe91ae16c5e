/*
 * Builds one script object that maps asset names to indices, by walking a table in which each
 * asset kind is a count, an existence test and a name lookup. Small adapters supply these for
 * tables whose own functions have another form. Since the entries are set by name on a single
 * object, the order of the table's rows decides which index a shared name ends up with.
 */
#include "Run/Run_ResourceObject.h"

#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Shader.h"
#include "JS/JS_Object.h"
#include "Object/Object_Base.h"
#include "Object/Object_Def.h"
#include "Path/Path_Main.h"
#include "Room/Room_Def.h"
#include "Script/Script_Main.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine_Main.h"
#include "Variable/Variable_Global.h"

namespace {

struct AssetKind {
    int32_t (*count)();
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

int32_t ObjectCount() { return g_ObjectCount; }
bool ScriptExists(int32_t index) { return Script_Get(index) != nullptr; }
bool AudioAssetExists(int32_t index) { return Audio_GetAsset(index) != nullptr; }

// Null when the index has no shader; the walk skips null and empty names alike.
const char* ShaderName(int32_t index)
{
    const CShader* s = Shader_Get(index);
    return s ? s->name : nullptr;
}

// The kinds in their order, shaders last.
const AssetKind kKinds[] = {
    {ObjectCount, Object_Exists, Object_GetName},
    {Sprite_GetCount, Sprite_Exists, Sprite_GetName},
    {Sound_Count, Sound_Exists, Sound_GetName},
    {Audio_GetSoundCount, AudioAssetExists, Audio_GetSoundName},
    {Background_Count, Background_Exists, Background_GetName},
    {Path_Count, Path_Exists, Path_GetName},
    {Font_Count, Font_Exists, Font_GetName},
    {TimeLine_Count, TimeLine_Exists, TimeLine_GetName},
    {Script_Count, ScriptExists, Script_NameOf},
    {Room_Count, Room_Exists, Room_GetName},
    {Shader_Count, Shader_Exists, ShaderName},
};

}  // namespace

// Without a global scope there is nothing to bind to, so nothing is built.
void JS_BuildResourceObject()
{
    KQObjectBase* global = Variable_GlobalScope();
    if (!global) return;
    JSTemp rv;
    JS_NewObject(&rv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* resource = rv.v.pObj;
    for (const AssetKind& kind : kKinds) {
        const int32_t n = kind.count();
        for (int32_t i = 0; i < n; ++i) {
            // Empty slots are passed over without renumbering: with slot 1 empty, the asset in
            // slot 2 is still stored as 2.
            if (!kind.exists(i)) continue;
            const char* name = kind.name(i);
            if (name && *name) JS_SetOwnReal(resource, name, i, JS_ATTR_ENUMERABLE);
        }
    }
    JS_SetOwnObject(global, "resource", resource, JS_ATTR_ENUMERABLE);
}
