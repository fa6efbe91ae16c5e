// The registration of the resource family, and its sound, script, object and
// asset members.
#include "Function/Function_Resource.h"

#include "Asset/Asset_Header.h"
#include "Code/Code_Args.h"
#include "Code/Code_Console.h"
#include "Code/Code_Constant.h"
#include "Code/Code_Error.h"
#include "Code/Code_Exec.h"
#include "Function/Function_Args.h"
#include "Graphics/Graphics_Quad.h"
#include "Graphics/Graphics_Surface.h"
#include "Graphics/Graphics_TextureTable.h"
#include "Object/Object_Def.h"
#include "Run/Run_Stages.h"
#include "Script/Script_Main.h"

namespace {

// The sound system's entry points, filled in by Resource_SetSoundServices. Until then the pointers
// are null, so the sound built-ins test a pointer before calling through it and fall back to a
// default answer.
ResourceSoundServices g_sound;
// Optional hook that lets script_execute run a value of object kind. While it is null, such a
// value is treated as a script index.
ScriptObjectCallFn g_objectCall = nullptr;

// Also the size of the argument array in F_ScriptExecute, so the clamp there and the array cannot
// drift apart.
constexpr int kMaxScriptArguments = 15;

void SetNumber(RValue* result, double d) { RValue_SetReal(result, d); }

// Decides which of the two sound systems answers. Without the service the answer is false, and the
// legacy functions are used.
bool NewAudio() { return g_sound.newAudio && g_sound.newAudio(); }
bool LegacyExists(int32_t index) { return g_sound.exists && g_sound.exists(index); }

// ---- sounds ---------------------------------------------------------------------------------

KSL_BUILTIN(F_SoundName)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    const char* name = nullptr;
    // The two systems are not mixed: with the new audio on, a missing audioName gives
    // "<undefined>" and the legacy names are not tried.
    if (NewAudio()) name = g_sound.audioName ? g_sound.audioName(index) : nullptr;
    else if (LegacyExists(index) && g_sound.name) name = g_sound.name(index);
    RValue_SetString(result, name ? name : "<undefined>");
}

KSL_BUILTIN(F_SoundExists)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    const bool exists = NewAudio() ? g_sound.audioExists && g_sound.audioExists(index) : LegacyExists(index);
    SetNumber(result, exists ? 1.0 : 0.0);
}

KSL_BUILTIN(F_SoundGetKind)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    // The && binds tighter than the ?:, so kind is called only for an existing legacy sound and
    // with the service present. Otherwise the answer is -1. This query does not ask which audio
    // system is on.
    SetNumber(result, LegacyExists(index) && g_sound.kind ? g_sound.kind(index) : -1);
}

KSL_BUILTIN(F_SoundGetPreload)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    SetNumber(result, LegacyExists(index) && g_sound.preload && g_sound.preload(index) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_SoundDiscard)
{
    // With the new audio on, the call ends before its arguments are read and leaves the result as
    // it was. The other calls that change legacy sounds start the same way.
    if (NewAudio()) return;
    BuiltinArgs a(argc, args, 1);
    if (LegacyExists(a.Index(0)) && g_sound.discard) g_sound.discard(a.Index(0));
}

KSL_BUILTIN(F_SoundRestore)
{
    if (NewAudio()) return;
    BuiltinArgs a(argc, args, 1);
    if (LegacyExists(a.Index(0)) && g_sound.restore) g_sound.restore(a.Index(0));
}

KSL_BUILTIN(F_SoundAdd)
{
    if (NewAudio()) return;
    BuiltinArgs a(argc, args, 3);
    SetNumber(result, g_sound.add ? g_sound.add(a.S(0), a.I32(1), a.B(2)) : -1);
}

KSL_BUILTIN(F_SoundReplace)
{
    if (NewAudio()) return;
    BuiltinArgs a(argc, args, 4);
    const int32_t index = a.Index(0);
    // The tests run left to right, so the service sees only an index that exists. A missing sound,
    // a missing service and a failed replace all give 0.
    const bool replaced = LegacyExists(index) && g_sound.replace && g_sound.replace(index, a.S(1), a.I32(2), a.B(3));
    SetNumber(result, replaced ? 1.0 : 0.0);
}

// Also registered as audio_delete. A missing sound is reported and gives 0, while a removal that
// the service refuses gives 0 without a report.
KSL_BUILTIN(F_SoundDelete)
{
    if (NewAudio()) return;
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (!LegacyExists(index)) {
        Error_ReportRuntime("Trying to delete non-existing sound.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, g_sound.remove && g_sound.remove(index) ? 1.0 : 0.0);
}

// Each row holds the name, the function, the argument count, a flag and the mode in which the row
// is registered. Two names may share one function, as sound_name and sound_get_name do.
constexpr ResourceRow kSoundRows[] = {
    {"sound_name", F_SoundName, 1, 1, ROW_ALWAYS},
    {"sound_get_name", F_SoundName, 1, 1, ROW_ALWAYS},
    {"sound_exists", F_SoundExists, 1, 1, ROW_ALWAYS},
    {"sound_get_kind", F_SoundGetKind, 1, 1, ROW_ALWAYS},
    {"sound_get_preload", F_SoundGetPreload, 1, 1, ROW_ALWAYS},
    {"sound_discard", F_SoundDiscard, 1, 1, ROW_ALWAYS},
    {"sound_restore", F_SoundRestore, 1, 1, ROW_ALWAYS},
    {"sound_add", F_SoundAdd, 3, 0, ROW_ALWAYS},
    {"sound_replace", F_SoundReplace, 4, 0, ROW_ALWAYS},
    {"sound_delete", F_SoundDelete, 1, 0, ROW_ALWAYS},
    {"audio_delete", F_SoundDelete, 1, 0, ROW_ALWAYS},
};

// ---- scripts --------------------------------------------------------------------------------

KSL_BUILTIN(F_ScriptName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Script_NameOf(a.Index(0)));
}

KSL_BUILTIN(F_ScriptExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Script_IsValid(a.Index(0)) ? 1.0 : 0.0);
}

KSL_BUILTIN(F_ScriptGetText)
{
    BuiltinArgs a(argc, args, 1);
    // Script_Get may find nothing, so the pointer is tested before its text is read.
    const CScript* script = Script_Get(a.Index(0));
    RValue_SetString(result, script ? script->GetText() : "");
}

// Runs a script by index, or an object value through the hook, with the remaining arguments. The
// script works on copies and returns into a local value, which reaches the result after the run.
KSL_BUILTIN(F_ScriptExecute)
{
    // The script is the first argument: without one there is nothing to run.
    if (argc < 1 || !args) {
        Error_ReportRuntime("Trying to execute non-existing script.", false);
        return;
    }
    // The hook gets the arguments without the first one, which is the object itself. If it returns
    // false, the call goes on as if the value were a script index.
    if (g_objectCall && args[0].Kind() == VALUE_OBJECT && g_objectCall(self, result, &args[0], argc - 1, args + 1))
        return;
    const int32_t script = KQGIndex(args, 0);
    if (!Script_IsValid(script)) {
        Error_ReportRuntime("Trying to execute non-existing script.", false);
        return;
    }
    // At most 15 arguments reach the script; the rest are dropped.
    const int count = argc - 1 < kMaxScriptArguments ? argc - 1 : kMaxScriptArguments;
    RValue copies[kMaxScriptArguments];
    for (int i = 0; i < count; ++i) {
        // Gives the slot a defined value before Assign uses it as a destination.
        copies[i] = RValue_Undefined();
        RValue::Assign(&copies[i], &args[i + 1]);
    }
    // Points at the copies rather than owning them, so they must not be freed until Script_Run has
    // returned.
    RValueArray arguments{count, copies};
    RValue local = RValue_Undefined();
    Script_Run(script, self, other, count, &local, &arguments);
    // An error raised during the run is reported again from here, not fatally, and the code goes
    // on so that the cleanup below still happens.
    if (g_RuntimeError) Error_ReportRuntime(Error_GetLastErrorText(), false);
    // The value must reach the result before the local is freed. The loop after that frees just
    // the slots that were filled.
    RValue::Assign(result, &local);
    RValue::Free(&local);
    for (int i = 0; i < count; ++i) RValue::Free(&copies[i]);
}

constexpr ResourceRow kScriptRows[] = {
    {"script_name", F_ScriptName, 1, 1, ROW_ALWAYS},
    {"script_get_name", F_ScriptName, 1, 1, ROW_ALWAYS},
    {"script_exists", F_ScriptExists, 1, 1, ROW_ALWAYS},
    {"script_get_text", F_ScriptGetText, 1, 1, ROW_ALWAYS},
    {"script_execute", F_ScriptExecute, kBuiltinAnyArgs, 1, ROW_ALWAYS},
};

// ---- objects --------------------------------------------------------------------------------

CObject* ObjectArg(BuiltinArgs& a) { return Object_FindByIndex(a.Index(0)); }

KSL_BUILTIN(F_ObjectName)
{
    BuiltinArgs a(argc, args, 1);
    RValue_SetString(result, Object_GetName(a.Index(0)));
}

KSL_BUILTIN(F_ObjectExists)
{
    BuiltinArgs a(argc, args, 1);
    SetNumber(result, Object_Exists(a.Index(0)) ? 1.0 : 0.0);
}

// Builds a getter from a fallback value and an expression over the object o. Resource_Getter
// receives the lookup function and the fallback for an index without an object. An expression with
// a bare comma would be split into extra macro arguments.
#define OBJECT_GETTER(name, missing, expression)                                                     \
    KSL_BUILTIN(name)                                                                                \
    {                                                                                                \
        Resource_Getter(result, argc, args, Object_FindByIndex, missing, [](const CObject& o) { return (expression); }); \
    }

// Getters for indices and the depth fall back to -1, and yes or no getters to 0. A depth of -1 can
// therefore also be a real depth.
OBJECT_GETTER(F_ObjectGetSprite, -1.0, o.spriteIndex)
OBJECT_GETTER(F_ObjectGetSolid, 0.0, o.IsSolid() ? 1 : 0)
OBJECT_GETTER(F_ObjectGetVisible, 0.0, o.IsVisible() ? 1 : 0)
OBJECT_GETTER(F_ObjectGetPersistent, 0.0, o.IsPersistent() ? 1 : 0)
OBJECT_GETTER(F_ObjectGetDepth, -1.0, o.depth)
OBJECT_GETTER(F_ObjectGetMask, -1.0, o.maskIndex)
OBJECT_GETTER(F_ObjectGetParent, -1.0, o.parentIndex)
OBJECT_GETTER(F_ObjectGetPhysics, 0.0, o.usesPhysics ? 1 : 0)

KSL_BUILTIN(F_ObjectSetDepth)
{
    BuiltinArgs a(argc, args, 2);
    if (CObject* o = ObjectArg(a)) o->depth = a.I32(1);
}

// Climbs the parent indices from the object and looks for the given one. With 7 under 4 and 4
// under 2, asking about 7 and 2 compares 4, then 2, and gives 1. The object itself is not compared
// at the start.
KSL_BUILTIN(F_ObjectIsAncestor)
{
    BuiltinArgs a(argc, args, 2);
    const CObject* o = ObjectArg(a);
    const int32_t ancestor = a.Index(1);
    bool found = false;
    // The walk is bounded by the object count, so a parent chain that loops
    // (archive data) still ends.
    for (int32_t steps = 0; o && steps <= g_ObjectCount; ++steps) {
        const int32_t parent = o->parentIndex;
        // A negative index marks an object without a parent. Stopping here also means that asking
        // for ancestor -1 gives 0.
        if (parent < 0) break;
        if (parent == ancestor) {
            found = true;
            break;
        }
        o = Object_FindByIndex(parent);
    }
    SetNumber(result, found ? 1.0 : 0.0);
}

KSL_BUILTIN(F_ObjectSetSprite)
{
    BuiltinArgs a(argc, args, 2);
    if (CObject* o = ObjectArg(a)) o->spriteIndex = a.Index(1);
}

KSL_BUILTIN(F_ObjectSetMask)
{
    BuiltinArgs a(argc, args, 2);
    if (CObject* o = ObjectArg(a)) o->maskIndex = a.Index(1);
}

// Sets or clears one bit of the object's flags and leaves the others alone: clearing bit 4 in
// flags of 5 leaves 1. An index without an object is ignored.
void SetFlag(int argc, RValue* args, uint32_t bit)
{
    BuiltinArgs a(argc, args, 2);
    CObject* o = ObjectArg(a);
    if (!o) return;
    if (a.B(1)) o->flags |= bit;
    else o->flags &= ~bit;
}

KSL_BUILTIN(F_ObjectSetSolid) { SetFlag(argc, args, OBJECT_FLAG_SOLID); }
KSL_BUILTIN(F_ObjectSetVisible) { SetFlag(argc, args, OBJECT_FLAG_VISIBLE); }
KSL_BUILTIN(F_ObjectSetPersistent) { SetFlag(argc, args, OBJECT_FLAG_PERSISTENT); }
KSL_BUILTIN(F_ObjectSetCollisions) { SetFlag(argc, args, OBJECT_FLAG_COLLISIONS); }

// Changes the parent after checking that both objects exist and that no loop would form. The index
// and the pointer describe the same link and must change together, before the two calls that
// refresh what depends on them.
KSL_BUILTIN(F_ObjectSetParent)
{
    BuiltinArgs a(argc, args, 2);
    const int32_t index = a.Index(0);
    const int32_t parent = a.Index(1);
    CObject* o = Object_FindByIndex(index);
    if (!o || index == parent) return;
    if (parent < 0) {
        // No parent any more: the old parent's events are no longer inherited.
        o->parentIndex = -1;
        o->parent = nullptr;
        Object_ParentLinksChanged();
        ObjectLists_Build();
        return;
    }
    CObject* p = Object_FindByIndex(parent);
    if (!p) {
        Error_ReportRuntime("Setting a non-existing parent.", false);
        return;
    }
    // If 3 already inherits from 5, making 3 the parent of 5 would close a loop, so it is refused
    // before anything is written. Being its own parent was already ruled out above, without a
    // report.
    if (p->InheritsFrom(index)) {
        Error_ReportRuntime("Creating a cycle in the parent relation.", false);
        return;
    }
    o->parentIndex = parent;
    o->parent = p;
    Object_ParentLinksChanged();
    ObjectLists_Build();
}

KSL_BUILTIN(F_ObjectAdd) { SetNumber(result, Object_Add()); }

KSL_BUILTIN(F_ObjectDelete)
{
    BuiltinArgs a(argc, args, 1);
    const int32_t index = a.Index(0);
    if (!Object_Exists(index)) {
        Error_ReportRuntime("Trying to delete non-existing object.", false);
        SetNumber(result, 0.0);
        return;
    }
    SetNumber(result, Object_Delete(index) ? 1.0 : 0.0);
}

// Empties one event of an object, found by arguments 1 and 2. The object lists are rebuilt only
// when an event was there to clear.
KSL_BUILTIN(F_ObjectEventClear)
{
    BuiltinArgs a(argc, args, 3);
    CObject* o = ObjectArg(a);
    if (!o) return;
    CEvent* event = o->GetEvent(a.I32(1), a.I32(2));
    if (!event) return;
    event->Clear();
    ObjectLists_Build();
}

// Kept so that scripts naming it still find a function. It writes a console line and ignores its
// arguments.
KSL_BUILTIN(F_ObjectEventAdd) { Console_Debug()->Output("object_event_add :: deprecated function\n"); }

constexpr ResourceRow kObjectRows[] = {
    {"object_name", F_ObjectName, 1, 1, ROW_ALWAYS},
    {"object_get_name", F_ObjectName, 1, 1, ROW_ALWAYS},
    {"object_exists", F_ObjectExists, 1, 1, ROW_ALWAYS},
    {"object_get_sprite", F_ObjectGetSprite, 1, 1, ROW_ALWAYS},
    {"object_get_solid", F_ObjectGetSolid, 1, 1, ROW_ALWAYS},
    {"object_get_visible", F_ObjectGetVisible, 1, 1, ROW_ALWAYS},
    {"object_get_persistent", F_ObjectGetPersistent, 1, 1, ROW_ALWAYS},
    {"object_get_depth", F_ObjectGetDepth, 1, 1, ROW_NOT_LAYER_MODE},
    {"object_set_depth", F_ObjectSetDepth, 2, 0, ROW_NOT_LAYER_MODE},
    {"object_get_mask", F_ObjectGetMask, 1, 1, ROW_ALWAYS},
    {"object_get_parent", F_ObjectGetParent, 1, 1, ROW_ALWAYS},
    {"object_get_physics", F_ObjectGetPhysics, 1, 1, ROW_ALWAYS},
    {"object_is_ancestor", F_ObjectIsAncestor, 2, 1, ROW_ALWAYS},
    {"object_set_sprite", F_ObjectSetSprite, 2, 0, ROW_ALWAYS},
    {"object_set_mask", F_ObjectSetMask, 2, 0, ROW_ALWAYS},
    {"object_set_solid", F_ObjectSetSolid, 2, 0, ROW_ALWAYS},
    {"object_set_visible", F_ObjectSetVisible, 2, 0, ROW_ALWAYS},
    {"object_set_persistent", F_ObjectSetPersistent, 2, 0, ROW_ALWAYS},
    {"object_set_collisions", F_ObjectSetCollisions, 2, 0, ROW_ALWAYS},
    {"object_set_parent", F_ObjectSetParent, 2, 0, ROW_ALWAYS},
    {"object_add", F_ObjectAdd, 0, 0, ROW_ALWAYS},
    {"object_delete", F_ObjectDelete, 1, 0, ROW_ALWAYS},
    {"object_event_clear", F_ObjectEventClear, 3, 0, ROW_ALWAYS},
    {"object_event_add", F_ObjectEventAdd, 4, 0, ROW_ALWAYS},
};

// ---- assets ---------------------------------------------------------------------------------

KSL_BUILTIN(F_AssetGetIndex)
{
    BuiltinArgs a(argc, args, 1);
    const char* name = a.S(0);
    // On success the lookup writes the result itself, so -1 is stored only when the name is not
    // found. The fallback for a null name keeps a null pointer out of the lookup.
    if (!Constant_Lookup(name ? name : "", result)) SetNumber(result, -1.0);
}

KSL_BUILTIN(F_AssetGetType)
{
    BuiltinArgs a(argc, args, 1);
    // Stays the answer when the name is null or when none of the kinds below knows it.
    SetNumber(result, -1.0);
    const char* name = a.S(0);
    if (!name) return;
    // Pairs a lookup kind with the number the script receives. The numbers do not follow the
    // search order: a name shared by a path and a script gives 5, because the path is tried first.
    // Sound and audio both give 2.
    struct Kind {
        ConstantAssetKind lookup;
        int32_t type;
    };
    // The order decides a name that two kinds share.
    static const Kind kKinds[] = {
        {CONSTANT_ASSET_OBJECT, 0},     {CONSTANT_ASSET_SPRITE, 1},   {CONSTANT_ASSET_SOUND, 2},
        {CONSTANT_ASSET_AUDIO, 2},      {CONSTANT_ASSET_BACKGROUND, 4}, {CONSTANT_ASSET_PATH, 5},
        {CONSTANT_ASSET_FONT, 7},       {CONSTANT_ASSET_TIMELINE, 8}, {CONSTANT_ASSET_SCRIPT, 6},
        {CONSTANT_ASSET_ROOM, 3},       {CONSTANT_ASSET_SHADER, 10},
    };
    for (const Kind& k : kKinds) {
        if (Constant_AssetLookup(k.lookup, name) >= 0) {
            SetNumber(result, k.type);
            return;
        }
    }
}

constexpr ResourceRow kAssetRows[] = {
    {"asset_get_index", F_AssetGetIndex, 1, 0, ROW_ALWAYS},
    {"asset_get_type", F_AssetGetType, 1, 0, ROW_ALWAYS},
};

// The compiler supplies N from the array, so the count follows the rows. The table refers to the
// array without copying it, which suits the static row tables above.
template <size_t N>
ResourceRowTable Table(const ResourceRow (&rows)[N])
{
    return {rows, static_cast<int>(N)};
}

}  // namespace

// ---- reading the screen and surfaces ---------------------------------------------------------

TBitmap* Resource_ReadRegion(const char* verb, bool fromSurface, int32_t surface, int32_t x, int32_t y, int32_t width,
                             int32_t height)
{
    char message[192];
    const int32_t largest = GR_Texture_LargestSide();
    // Checked before any pixels are read, so an oversized request does not reach the reading code.
    // One side is enough: with a limit of 16384, a region of 20000 by 10 is refused.
    if (width > largest || height > largest) {
        snprintf(message, sizeof message,
                 "%s: a region of %d x %d pixels is refused: no side of an image may pass %d pixels, the GPU's "
                 "largest texture",
                 verb, width, height, largest);
        Error_ReportRuntime(message, false);
        return nullptr;
    }
    // A missing surface returns null without a report from here, unlike a refused size, so callers
    // have to handle a silent null.
    if (fromSurface && !GR_Surface_Exists(surface)) return nullptr;
    TBitmap* bitmap =
        fromSurface ? GR_Surface_ReadToBitmap(surface, x, y, width, height) : GR_GrabScreenToBitmap(x, y, width, height);
    // A surface's rectangle of positive sides is always read, its parts
    // outside the surface clear: null there is memory that ran out.
    if (!bitmap && fromSurface && width > 0 && height > 0) {
        snprintf(message, sizeof message, "%s: no memory to read a %d x %d region", verb, width, height);
        Error_ReportRuntime(message, false);
    }
    return bitmap;
}

ResourceRowTable Resource_SoundRows() { return Table(kSoundRows); }
ResourceRowTable Resource_ScriptRows() { return Table(kScriptRows); }
ResourceRowTable Resource_ObjectRows() { return Table(kObjectRows); }
ResourceRowTable Resource_AssetRows() { return Table(kAssetRows); }

// Copies the whole set of pointers, so the caller's struct may go away afterwards. A later call
// replaces every entry, and those left null switch their feature off.
void Resource_SetSoundServices(const ResourceSoundServices& services) { g_sound = services; }
void Resource_SetScriptObjectCall(ScriptObjectCallFn fn) { g_objectCall = fn; }

void Function_Resource_Init()
{
    // The mode is read once, when the built-ins are registered, so it has to be known before this
    // call. A later change would not add or remove rows.
    const bool layerMode = Header_LayerMode();
    // Registration follows the order of this list, and inside a table the order of its rows.
    const ResourceRowTable tables[] = {
        Resource_SpriteRows(), Resource_BackgroundRows(), Resource_SoundRows(), Resource_FontRows(),
        Resource_ScriptRows(), Resource_PathRows(),       Resource_TimeLineRows(), Resource_ObjectRows(),
        Resource_RoomRows(),   Resource_AssetRows(),
    };
    for (const ResourceRowTable& table : tables) {
        for (int i = 0; i < table.count; ++i) {
            const ResourceRow& row = table.rows[i];
            // Rows marked ROW_ALWAYS pass both tests. In layer mode object_get_depth and
            // object_set_depth are left out here, so their names are not registered by this loop.
            if (row.mode == ROW_LAYER_MODE && !layerMode) continue;
            if (row.mode == ROW_NOT_LAYER_MODE && layerMode) continue;
            Builtin_Register(row.name, row.function, row.argc, row.flag);
        }
    }
}
