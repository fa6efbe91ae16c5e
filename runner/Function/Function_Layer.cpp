// The general layer built-ins (layers, instances on layers, element queries
// and moves, the target room, the forced draw depth), the rules every layer
// member shares, and the registration of all 148 in their fixed order.
#include "Function/Function_Layer.h"

#include <vector>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Function/Function_LayerShared.h"
#include "Function/Function_Values.h"
#include "Object/Object_Def.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Room/Room_Run.h"

using namespace LayerBuiltin;

// ---- shared rules

namespace LayerBuiltin {

// Accepts only an exact match. Callers such as F_LayerExists store their default result before
// asking, so returning on false leaves the script with that default and args is not read at an
// index that was never passed.
bool Count(int argc, int want, const char* message)
{
    if (argc == want) return true;
    Error_Show(message, false);
    return false;
}

// The text goes through "%s" rather than being the format itself, so a percent sign in a message
// is printed as it stands. Messages bring their own newline.
void Report(const char* text) { Console_Debug()->Output("%s", text); }

// Looked up afresh on each call, because layer_set_target_room can change the answer between two
// built-ins. The result can be null; LayerArg and ElementArg accept that, while code that walks
// the room's lists has to test it first.
CRoom* Room() { return CLayerManager::GetTargetRoom(); }

// The kind of the value picks the lookup: a string is taken as a name, anything else is converted
// to an integer id. The string "12" therefore finds a layer named 12, not the layer with id 12. A
// null room gives null before the argument is looked at. The caller must have checked the count,
// since args[index] is read without a bound.
CLayer* LayerArg(CRoom* room, RValue* args, int index)
{
    if (!room) return nullptr;
    if (args[index].Kind() == VALUE_STRING) return CLayerManager::GetLayerFromName(room, KQGS(args, index));
    return CLayerManager::GetLayerFromID(room, KQGI32(args, index));
}

// Type 0 accepts an element of any type; otherwise an element of another type counts as not found.
// When layerOut is given it is written on every path, and it is null whenever the returned element
// is null, so a caller never sees a layer without its element.
CLayerElementBase* ElementArg(CRoom* room, RValue* args, int index, int32_t type, CLayer** layerOut)
{
    CLayer* layer = nullptr;
    CLayerElementBase* element = room ? CLayerManager::FindElement(room, KQGI32(args, index), &layer) : nullptr;
    if (element && type != 0 && element->type != type) element = nullptr;
    if (layerOut) *layerOut = element ? layer : nullptr;
    return element;
}

// The walk stops at the first element with the id, so the right id with the wrong type answers
// false. A null layer is treated as an empty one.
bool LayerHolds(const CLayer* layer, int32_t id, int32_t type)
{
    for (const CLayerElementBase* e = layer ? layer->elements.head : nullptr; e; e = e->next)
        if (e->id == id) return e->type == type;
    return false;
}

// Shared opening of the create built-ins. It puts -1 in the result, which stays there unless the
// caller stores a new id. On a wrong count roomOut is not written, so the caller must test the
// returned layer before it uses the room. A missing layer is reported here and needs no second
// message.
CLayer* CreateTarget(RValue* result, int argc, RValue* args, int want, const char* countText,
                     const char* missingText, CRoom** roomOut)
{
    Minus1(result);
    if (!Count(argc, want, countText)) return nullptr;
    *roomOut = Room();
    CLayer* layer = LayerArg(*roomOut, args, 0);
    if (!layer) Report(missingText);
    return layer;
}

// Takes over the element: on success it belongs to the layer, on failure it goes back to the
// manager, so the caller must not touch it after a -1. A null element, from a failed allocation,
// takes the same failure path, which lets callers pass an allocation straight in.
int32_t AddToLayer(CRoom* room, CLayer* layer, CLayerElementBase* element)
{
    // An element memory could not hold, or one the room's maps cannot take.
    const int32_t id = element ? CLayerManager::AddElement(room, layer, element, room == RunRoom) : -1;
    // The id is the only success signal; everything below is the failure path.
    if (id != -1) return id;
    CLayerManager::ReturnElement(element);
    Error_ReportOutOfMemory();
    return -1;
}

// The type is compared before removal, so an id that belongs to another kind of element is left
// alone. An unknown id does nothing, and neither case is reported.
void DestroyTyped(CRoom* room, int32_t id, int32_t type)
{
    CLayerElementBase* element = CLayerManager::FindElement(room, id, nullptr);
    if (element && element->type == type) CLayerManager::RemoveElement(room, id, true, false);
}

}  // namespace LayerBuiltin

namespace {

// Ids are gathered as doubles because script numbers are reals; a double holds each 32-bit id
// exactly.
void ResultIds(RValue* result, const std::vector<double>& ids)
{
    Array_CreateReals(result, static_cast<int>(ids.size()), ids.data());
}

// The instance an instance element holds while it is bound to it.
CInstance* BoundInstance(const CLayerElementBase* element)
{
    // This test must come before the cast: other element types do not have the instance fields
    // that the cast would expose.
    if (element->type != LAYER_ELEMENT_INSTANCE) return nullptr;
    return CLayerManager::BoundInstance(static_cast<const CLayerInstanceElement*>(element));
}

// A setter of one layer field: -1, silent when the layer is missing.
template <class Store>
void SetLayerField(RValue* result, int argc, RValue* args, const char* countText, Store store)
{
    // The -1 also stays after a successful store, so a script cannot tell from the result whether
    // the layer was found. The store callback runs only with a layer in hand and may use it
    // without a null test.
    Minus1(result);
    if (!Count(argc, 2, countText)) return;
    if (CLayer* layer = LayerArg(Room(), args, 0)) store(layer);
}

// A getter of one layer field: its default when the layer is missing.
template <class Read>
void GetLayerField(RValue* result, int argc, RValue* args, const char* countText, double fallback, Read read)
{
    // Stored before any check, so a wrong count and a missing layer both end with the fallback;
    // only a found layer replaces it.
    RValue_SetReal(result, fallback);
    if (!Count(argc, 1, countText)) return;
    if (const CLayer* layer = LayerArg(Room(), args, 0)) RValue_SetReal(result, read(layer));
}

// instance_activate_layer and instance_deactivate_layer: every bound
// instance of the layer whose state differs is switched, and the room's
// lists follow after the stage as for the other activation built-ins.
void SetLayerActivation(RValue* result, int argc, RValue* args, const char* countText, bool activate)
{
    // The result is 0 on every path, whether or not anything was switched.
    RValue_SetReal(result, 0);
    if (!Count(argc, 1, countText)) return;
    CLayer* layer = LayerArg(Room(), args, 0);
    if (!layer) return;
    // A switched element moves to the other end of the list: the next one
    // is taken first, and the walk sees each element at most twice.
    CLayerElementBase* e = layer->elements.head;
    // The bound is fixed from the count at the start: three elements allow at most six steps.
    // Without it, switched elements that move to the end could keep the walk going. An instance
    // met a second time already has the wanted state and is passed over by the test below.
    for (int32_t n = 2 * layer->elements.count; e && n > 0; --n) {
        CLayerElementBase* next = e->next;
        CInstance* instance = BoundInstance(e);
        // Comparing deactivated with activate selects exactly the instances that need a change:
        // activating (true) picks those whose flag is true, deactivating (false) those whose flag
        // is false. Instances marked destroyed are not revived.
        if (instance && instance->deactivated == activate && !instance->markedDestroyed) {
            // AddUnique keeps one entry for an instance, even if a script switches it off and on
            // again before the pending list is handled.
            PendingActivationList.AddUnique(instance);
            instance->SetDeactivated(!activate);
        }
        e = next;
    }
}

}  // namespace

// ---- layers

KSL_BUILTIN(F_LayerGetId)
{
    // Searches by name only, without the id branch of LayerArg. An unknown name leaves the -1 and
    // is not reported.
    Minus1(result);
    if (!Count(argc, 1, "layer_get_id() - wrong number of arguments")) return;
    CRoom* room = Room();
    const char* name = room ? KQGS(args, 0) : nullptr;
    if (const CLayer* layer = CLayerManager::GetLayerFromName(room, name)) RValue_SetReal(result, layer->id);
}

// Gives an array on every path, unlike the other getters here, because several layers can share a
// depth. A wrong count, no room and no match all give the one-entry array [-1]. With layers at
// depths 0, 100, 100 and 200, asking for 100 passes the first, collects the next two and stops at
// 200.
KSL_BUILTIN(F_LayerGetIdAtDepth)
{
    const double none = -1;
    if (!Count(argc, 1, "layer_get_id_at_depth() - takes a single argument")) {
        Array_CreateReals(result, {none});
        return;
    }
    const int32_t depth = KQGI32(args, 0);
    std::vector<double> ids;
    if (CRoom* room = Room()) {
        // The list is in depth order: the walk ends past the depth.
        for (const CLayer* layer = room->layers.head; layer && layer->depth <= depth; layer = layer->next)
            if (layer->depth == depth) ids.push_back(layer->id);
    }
    // A miss is an entry of -1 rather than an empty array, so a script has to test the first
    // entry, not the length.
    if (ids.empty()) ids.push_back(none);
    ResultIds(result, ids);
}

KSL_BUILTIN(F_LayerGetDepth)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    // A layer can itself be at depth -1, so the result alone does not tell a missing layer from a
    // found one; the console line does.
    if (const CLayer* layer = LayerArg(Room(), args, 0)) RValue_SetReal(result, layer->depth);
    else Report("layer_get_depth() - layer not found in current room\n");
}

// The name is optional: with one argument a null name is handed to CreateLayer.
KSL_BUILTIN(F_LayerCreate)
{
    Minus1(result);
    // Count is not used here because it accepts one exact number, while this body works with one
    // argument or two.
    if (argc < 1) {
        Error_Show("layer_create() - must have at least 1 argument", false);
        return;
    }
    const int32_t depth = KQGI32(args, 0);
    const char* name = argc > 1 ? KQGS(args, 1) : nullptr;
    CLayer* layer = CLayerManager::CreateLayer(Room(), depth, name);
    // Whatever the reason for the failure, it arrives as a null layer and gives the same message,
    // with -1 left in the result.
    if (!layer) {
        Error_Show("layer_create() - can't create layer", false);
        return;
    }
    RValue_SetReal(result, layer->id);
}

KSL_BUILTIN(F_LayerDestroy)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_destroy() - wrong number of arguments")) return;
    CRoom* room = Room();
    // DestroyLayer wants an id, so a name given by the script is resolved to its layer first. The
    // result is -1 after success as well.
    if (const CLayer* layer = LayerArg(room, args, 0)) CLayerManager::DestroyLayer(room, layer->id);
    else Report("layer_destroy() - layer not found in current room\n");
}

KSL_BUILTIN(F_LayerDestroyInstances)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CRoom* room = Room();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Report("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    // Destroy events may change this layer, free the element the walk would
    // resume at, or destroy the layer: both are looked up again by id.
    const int32_t layerId = layer->id;
    // Elements of other types are stepped over and stay on the layer; only instance elements are
    // freed. Each pass that frees one leaves fewer to find, which is what brings the walk to its
    // end even when it has to start again at the head.
    CLayerElementBase* e = layer->elements.head;
    while (e) {
        if (e->type != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // An id is kept rather than a pointer, since the events run by the next call may free the
        // previous element too. -1 means the element was the first, and the walk then goes on from
        // the new head.
        const int32_t previousId = e->prev ? e->prev->id : -1;
        // From here neither e nor the old layer pointer may be read until both have been looked up
        // again.
        CLayerManager::FreeElement(room, layer, e, true);
        layer = CLayerManager::GetLayerFromID(room, layerId);
        if (!layer) return;
        const CLayerElementBase* previous =
            previousId >= 0 ? CLayerManager::FindElement(room, previousId, nullptr) : nullptr;
        // For elements A, B, C with B just freed, the walk resumes at A's next, which is C. If A
        // has been freed or moved to another layer meanwhile, following its next would leave this
        // layer, so the walk restarts at the head; elements seen before are then merely skipped
        // again.
        e = previous && previous->layer == layer ? previous->next : layer->elements.head;
    }
}

// Works in two ways. In the running room a live instance is moved together with its own layer
// data; in any other target room only the element that carries the instance id is moved, since
// there is no live instance to update. The result is -1 in both cases, also on success.
KSL_BUILTIN(F_LayerAddInstance)
{
    Minus1(result);
    if (!Count(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CRoom* room = Room();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Error_Show("layer_add_instance() - could not find specified layer in current room", false);
        return;
    }
    const int32_t id = KQGIndex(args, 1, TARGET_NOONE);
    // The branch depends on the target room being the very room that runs, not on whether the id
    // belongs to a live instance.
    if (room == RunRoom) {
        CInstance* instance = Instance_FindById(id);
        if (!instance) {
            Error_Show("layer_add_instance() - could not find specified instance", false);
            return;
        }
        // Already there: taking it off could destroy the (dynamic) layer.
        if (instance->onLayer && instance->layer == layer->id) return;
        // The id is saved before RemoveInstance, because taking an instance off can make a dynamic
        // layer disappear; the pointer is therefore fetched again for the add. Removing comes
        // first, so the instance is not on two layers at once.
        const int32_t layerId = layer->id;
        CLayerManager::RemoveInstance(room, instance);
        CLayerManager::AddInstanceToLayer(room, CLayerManager::GetLayerFromID(room, layerId), instance);
        // The room list is sorted by depth, which the layer just gave it.
        PendingDepthChangeList.AddUnique(instance);
        return;
    }
    // A room definition: its element for the id moves to the layer.
    const int32_t layerId = layer->id;
    // When no layer of this room holds the id, the inner lookup finds no layer and the removal is
    // skipped; the id then simply gets a new element on the target layer.
    if (CLayer* from = CLayerManager::GetLayerFromID(room, CLayerManager::GetLayerOfInstance(room, id)))
        CLayerManager::RemoveInstanceFromLayer(room, from, id);
    layer = CLayerManager::GetLayerFromID(room, layerId);  // a dynamic layer left empty goes
    if (!layer) return;
    CLayerInstanceElement* element = CLayerManager::AllocInstanceElement();
    if (element) element->instanceId = id;
    // Either failure ends in the same clean-up: the element was not taken by the layer, so it is
    // handed back here. The last argument is false as this branch is not the running room,
    // matching what AddToLayer would pass.
    if (!element || CLayerManager::AddElement(room, layer, element, false) == -1) {
        CLayerManager::ReturnElement(element);
        Error_ReportOutOfMemory();
    }
}

// A yes is 1, while a no is -1 and not 0, the same value as for a wrong count or a missing layer.
// Scripts should compare with 1 or test for a value above 0.
KSL_BUILTIN(F_LayerHasInstance)
{
    Minus1(result);
    if (!Count(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
    const CLayer* layer = LayerArg(Room(), args, 0);
    if (!layer) {
        Report("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t id = KQGIndex(args, 1, TARGET_NOONE);
    // Numbers from kScriptIdBase upwards name one instance; smaller ones are taken as an object
    // index. Special targets such as self or all are not resolved here and fall into the object
    // branch as plain numbers.
    if (id >= kScriptIdBase) {
        const CInstance* instance = Instance_FindById(id);
        if (!instance) {
            Report("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // Answered from the instance's own fields, without walking the layer. Both are needed: the
        // layer id counts only while onLayer is set.
        if (instance->onLayer && instance->layer == layer->id) RValue_SetReal(result, 1);
        return;
    }
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) {
        const CInstance* instance = BoundInstance(e);
        // Elements without a bound instance, and instances without an object, cannot match an
        // object index; skipping them also guards the reads below.
        if (!instance || !instance->object) continue;
        // A descendant counts as well: if object 7 has object 3 as its ancestor, an instance of 7
        // answers yes to a question about 3. The first match ends the walk.
        if (instance->object->index == id || instance->object->InheritsFrom(id)) {
            RValue_SetReal(result, 1);
            return;
        }
    }
}

KSL_BUILTIN(F_LayerSetVisible)
{
    Minus1(result);
    if (!Count(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    // The result stays -1 even when the flag was set; only the console line tells that the layer
    // was missing.
    if (CLayer* layer = LayerArg(Room(), args, 0)) layer->visible = KQGB(args, 1);
    else Report("layer_set_visible() - could not find specified layer in current room\n");
}

KSL_BUILTIN(F_LayerGetVisible)
{
    // With 0 as the default, a missing layer reads as an invisible one.
    RValue_SetReal(result, 0);
    if (!Count(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    if (const CLayer* layer = LayerArg(Room(), args, 0)) RValue_SetReal(result, layer->visible ? 1 : 0);
    else Report("layer_get_visible() - could not find specified layer in current room\n");
}

KSL_BUILTIN(F_LayerExists)
{
    RValue_SetReal(result, 0);
    if (!Count(argc, 1, "layer_exists() - wrong number of arguments")) return;
    // Takes a name or an id like the other calls, but a missing layer is an ordinary answer here
    // and is not reported.
    RValue_SetReal(result, LayerArg(Room(), args, 0) ? 1 : 0);
}

// Builds a whole built-in around SetLayerField. The statement is pasted into a lambda that
// captures by reference, so it can use args as well as the parameter named layer. The text must be
// a string literal, because it is joined to the message at compile time. A comma in the statement
// has to be inside parentheses, as in KQGF(args, 1), or the macro would see an extra argument.
#define LAYER_SETTER(name, text, statement)                                                         \
    KSL_BUILTIN(name)                                                                               \
    {                                                                                               \
        SetLayerField(result, argc, args, text "() - wrong number of arguments", [&](CLayer* layer) { \
            statement;                                                                              \
        });                                                                                         \
    }
// The getter counterpart: its lambda captures nothing, so the expression can depend only on the
// layer. Each field type is converted to double here, which lets one GetLayerField serve them all.
#define LAYER_GETTER(name, text, fallback, expression)                                               \
    KSL_BUILTIN(name)                                                                                \
    {                                                                                                \
        GetLayerField(result, argc, args, text "() - wrong number of arguments", fallback,           \
                      [](const CLayer* layer) { return static_cast<double>(expression); });          \
    }

// Offsets and speeds fall back to 0, so a missing layer looks like one at rest; scripts and
// shaders are indices and fall back to -1, since 0 could be a real index. A wrong count shows an
// error, a missing layer stays silent.
LAYER_SETTER(F_LayerX, "layer_x", layer->xoffset = KQGF(args, 1))
LAYER_SETTER(F_LayerY, "layer_y", layer->yoffset = KQGF(args, 1))
LAYER_SETTER(F_LayerHSpeed, "layer_hspeed", layer->hspeed = KQGF(args, 1))
LAYER_SETTER(F_LayerVSpeed, "layer_vspeed", layer->vspeed = KQGF(args, 1))
LAYER_SETTER(F_LayerScriptBegin, "layer_script_begin", layer->beginScript = KQGIndex(args, 1))
LAYER_SETTER(F_LayerScriptEnd, "layer_script_end", layer->endScript = KQGIndex(args, 1))
LAYER_SETTER(F_LayerShader, "layer_shader", layer->shader = KQGIndex(args, 1))
LAYER_GETTER(F_LayerGetX, "layer_get_x", 0, layer->xoffset)
LAYER_GETTER(F_LayerGetY, "layer_get_y", 0, layer->yoffset)
LAYER_GETTER(F_LayerGetHSpeed, "layer_get_hspeed", 0, layer->hspeed)
LAYER_GETTER(F_LayerGetVSpeed, "layer_get_vspeed", 0, layer->vspeed)
LAYER_GETTER(F_LayerGetScriptBegin, "layer_get_script_begin", -1, layer->beginScript)
LAYER_GETTER(F_LayerGetScriptEnd, "layer_get_script_end", -1, layer->endScript)
LAYER_GETTER(F_LayerGetShader, "layer_get_shader", -1, layer->shader)

// ---- the target room

KSL_BUILTIN(F_LayerSetTargetRoom)
{
    // Changes what Room() gives to the layer built-ins called afterwards. Without an argument the
    // target stays as it was, and no result is written on either path.
    if (argc >= 1) CLayerManager::SetTargetRoom(KQGI32(args, 0));
}

KSL_BUILTIN(F_LayerGetTargetRoom) { RValue_SetReal(result, CLayerManager::TargetRoomIndex()); }

// -1 is the room index that clears the target; like the setter, this writes no result.
KSL_BUILTIN(F_LayerResetTargetRoom) { CLayerManager::SetTargetRoom(-1); }

// ---- lists and names

KSL_BUILTIN(F_LayerGetAll)
{
    // Without a room or with a wrong count the result is the number -1; with a room it is an
    // array, possibly empty. Scripts must allow for both kinds.
    Minus1(result);
    if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    const CRoom* room = Room();
    if (!room) return;
    std::vector<double> ids;
    // Dynamic layers are left out here, whereas layer_get_id_at_depth has no such filter, so that
    // call can return ids which are not in this list.
    for (const CLayer* layer = room->layers.head; layer; layer = layer->next)
        if (!layer->dynamic) ids.push_back(layer->id);
    ResultIds(result, ids);
}

KSL_BUILTIN(F_LayerGetAllElements)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    const CLayer* layer = LayerArg(Room(), args, 0);
    if (!layer) {
        Report("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // A negative count is raised to 0 before the cast; cast directly it would become a huge
    // unsigned size and the reserve would fail.
    ids.reserve(static_cast<size_t>(layer->elements.count > 0 ? layer->elements.count : 0));
    // Ids of every element type are listed in layer order; layer_get_element_type tells them
    // apart.
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) ids.push_back(e->id);
    ResultIds(result, ids);
}

KSL_BUILTIN(F_LayerGetName)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    // A layer without a name gives an empty string, while a missing layer leaves the number -1, so
    // the kind of the result shows which case it was.
    if (const CLayer* layer = LayerArg(Room(), args, 0)) RValue_SetString(result, layer->name ? layer->name : "");
}

KSL_BUILTIN(F_LayerDepth)
{
    Minus1(result);
    if (!Count(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Room();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        Report("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = KQGI32(args, 1);
    // An unchanged depth ends here, which spares the instances a needless entry in the pending
    // depth list.
    if (depth == layer->depth) return;
    // The room's layer list is in depth order and F_LayerGetIdAtDepth stops early because of it,
    // so the depth must be changed through the manager and not by writing layer->depth.
    CLayerManager::SetLayerDepth(room, layer, depth, false);
    for (const CLayerElementBase* e = layer->elements.head; e; e = e->next) {
        // Instances keep a depth of their own, which has to follow the layer's. It is a float,
        // exact for whole numbers up to 16777216. The pending list then lets the room's
        // depth-sorted instance list catch up; without the entry the instance would keep its old
        // place there.
        if (CInstance* instance = BoundInstance(e)) {
            instance->depth = static_cast<float>(depth);
            PendingDepthChangeList.AddUnique(instance);
        }
    }
}

// ---- elements

KSL_BUILTIN(F_LayerGetElementLayer)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    CRoom* room = Room();
    if (!room) {
        Report("layer_get_element_layer() - room is invalid\n");
        return;
    }
    // Starts as null so that an element found without a layer can be told from one not found at
    // all; the two cases have separate messages.
    CLayer* layer = nullptr;
    if (!CLayerManager::FindElement(room, KQGIndex(args, 0), &layer)) {
        Report("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    if (!layer) {
        Report("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    RValue_SetReal(result, layer->id);
}

KSL_BUILTIN(F_LayerGetElementType)
{
    Minus1(result);
    if (!Count(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    CRoom* room = Room();
    if (!room) {
        Report("layer_get_element_type() - room is invalid\n");
        return;
    }
    // The result is the raw type number, the same value that the code here compares with
    // LAYER_ELEMENT_INSTANCE.
    if (const CLayerElementBase* e = CLayerManager::FindElement(room, KQGIndex(args, 0), nullptr))
        RValue_SetReal(result, e->type);
    else
        Report("layer_get_element_type() - can't find specified element\n");
}

KSL_BUILTIN(F_LayerElementMove)
{
    Minus1(result);
    if (!Count(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = Room();
    if (!room) {
        Report("layer_element_move() - room is invalid\n");
        return;
    }
    // The element is searched for in the whole room, so the script does not have to name the layer
    // it is on now.
    CLayerElementBase* element = CLayerManager::FindElement(room, KQGIndex(args, 0), nullptr);
    if (!element) {
        Report("layer_element_move() - can't find specified element\n");
        return;
    }
    // Only an id: a name given here is converted like any other value.
    CLayer* layer = CLayerManager::GetLayerFromID(room, KQGIndex(args, 1));
    if (!layer) {
        Report("layer_element_move() - can't find target layer\n");
        return;
    }
    // Reached only when both element and layer were found, so a failed lookup leaves the element
    // where it was. The result is -1 after a successful move too.
    CLayerManager::MoveElement(room, element, layer);
}

KSL_BUILTIN(F_LayerInstanceGetInstance)
{
    RValue_SetReal(result, -4);  // no instance
    if (!Count(argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
    // Gives the id stored in the element without asking whether an instance is bound to it, unlike
    // BoundInstance; the id may therefore name an instance that does not exist at the moment.
    if (const auto* e = ElementOf<CLayerInstanceElement>(Room(), args, 0, LAYER_ELEMENT_INSTANCE))
        RValue_SetReal(result, e->instanceId);
}

KSL_BUILTIN(F_InstanceActivateLayer)
{
    SetLayerActivation(result, argc, args, "instance_activate_layer() - wrong number of arguments", true);
}

KSL_BUILTIN(F_InstanceDeactivateLayer)
{
    SetLayerActivation(result, argc, args, "instance_deactivate_layer() - wrong number of arguments", false);
}

// ---- the forced draw depth

KSL_BUILTIN(F_LayerForceDrawDepth)
{
    if (!Count(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    // Switch and depth are set together, so even a call that turns forcing off must pass a depth.
    // No result is written.
    Layer_SetForcedDrawDepth(KQGB(args, 0), KQGI32(args, 1));
}

KSL_BUILTIN(F_LayerIsDrawDepthForced) { RValue_SetReal(result, Layer_DrawDepthForced() ? 1 : 0); }

// Does not test whether forcing is on; a script that needs to know asks
// layer_is_draw_depth_forced.
KSL_BUILTIN(F_LayerGetForcedDepth) { RValue_SetReal(result, Layer_ForcedDrawDepth()); }

// ---- registration

namespace {

// Each row holds the script name, the function, the accepted argument count and the registry flag.
// A plain number is one count; BuiltinArity(2).Or(1) allows two or one, and AnyCount() allows
// whatever is passed. Many bodies check the count again through Count, so a changed count has to
// be changed in both places.
constexpr BuiltinRow kLayerRows[] = {
    {"layer_get_id", F_LayerGetId, 1, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1, 1},
    {"layer_get_depth", F_LayerGetDepth, 1, 1},
    {"layer_create", F_LayerCreate, 2, 1},
    {"layer_destroy", F_LayerDestroy, 1, 1},
    {"layer_destroy_instances", F_LayerDestroyInstances, 1, 1},
    {"layer_add_instance", F_LayerAddInstance, 2, 1},
    {"layer_has_instance", F_LayerHasInstance, 2, 1},
    {"layer_set_visible", F_LayerSetVisible, 2, 1},
    {"layer_get_visible", F_LayerGetVisible, 1, 1},
    {"layer_exists", F_LayerExists, 1, 1},
    {"layer_x", F_LayerX, 2, 1},
    {"layer_y", F_LayerY, 2, 1},
    {"layer_get_x", F_LayerGetX, 1, 1},
    {"layer_get_y", F_LayerGetY, 1, 1},
    {"layer_hspeed", F_LayerHSpeed, 2, 1},
    {"layer_vspeed", F_LayerVSpeed, 2, 1},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2, 1},
    {"layer_script_end", F_LayerScriptEnd, 2, 1},
    {"layer_shader", F_LayerShader, 2, 1},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1, 1},
    {"layer_get_shader", F_LayerGetShader, 1, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, BuiltinArity(1).AnyCount(), 1},  // any number, whatever the count
    {"layer_get_target_room", F_LayerGetTargetRoom, BuiltinArity(0).AnyCount(), 1},  // any number, whatever the count
    {"layer_reset_target_room", F_LayerResetTargetRoom, BuiltinArity(0).AnyCount(), 1},  // any number, whatever the count
    {"layer_get_all", F_LayerGetAll, 0, 1},
    {"layer_get_all_elements", F_LayerGetAllElements, 1, 1},
    {"layer_get_name", F_LayerGetName, 1, 1},
    {"layer_depth", F_LayerDepth, 2, 1},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1, 1},
    {"layer_element_move", F_LayerElementMove, 2, 1},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2, 1},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, BuiltinArity(0).AnyCount(), 1},  // any number, whatever the count
    {"layer_get_forced_depth", F_LayerGetForcedDepth, BuiltinArity(0).AnyCount(), 1},  // any number, whatever the count
    {"layer_background_get_id", F_LayerBackgroundGetId, 1, 1},
    {"layer_background_exists", F_LayerBackgroundExists, 2, 1},
    {"layer_background_create", F_LayerBackgroundCreate, 2, 1},
    {"layer_background_destroy", F_LayerBackgroundDestroy, 1, 1},
    {"layer_background_visible", F_LayerBackgroundVisible, 2, 1},
    {"layer_background_change", F_LayerBackgroundChange, 2, 1},
    {"layer_background_htiled", F_LayerBackgroundHTiled, 2, 1},
    {"layer_background_vtiled", F_LayerBackgroundVTiled, 2, 1},
    {"layer_background_xscale", F_LayerBackgroundXScale, 2, 1},
    {"layer_background_yscale", F_LayerBackgroundYScale, 2, 1},
    {"layer_background_blend", F_LayerBackgroundBlend, 2, 1},
    {"layer_background_alpha", F_LayerBackgroundAlpha, 2, 1},
    {"layer_background_index", F_LayerBackgroundIndex, 2, 1},
    {"layer_background_speed", F_LayerBackgroundSpeed, 2, 1},
    {"layer_background_get_visible", F_LayerBackgroundGetVisible, 1, 1},
    {"layer_background_get_sprite", F_LayerBackgroundGetSprite, 1, 1},
    {"layer_background_get_htiled", F_LayerBackgroundGetHTiled, 1, 1},
    {"layer_background_get_vtiled", F_LayerBackgroundGetVTiled, 1, 1},
    {"layer_background_get_xscale", F_LayerBackgroundGetXScale, 1, 1},
    {"layer_background_get_yscale", F_LayerBackgroundGetYScale, 1, 1},
    {"layer_background_get_blend", F_LayerBackgroundGetBlend, 1, 1},
    {"layer_background_get_alpha", F_LayerBackgroundGetAlpha, 1, 1},
    {"layer_background_get_index", F_LayerBackgroundGetIndex, 1, 1},
    {"layer_background_get_speed", F_LayerBackgroundGetSpeed, 1, 1},
    {"layer_sprite_get_id", F_LayerSpriteGetId, 2, 1},
    {"layer_sprite_exists", F_LayerSpriteExists, 2, 1},
    {"layer_sprite_create", F_LayerSpriteCreate, 4, 1},
    {"layer_sprite_destroy", F_LayerSpriteDestroy, 1, 1},
    {"layer_sprite_change", F_LayerSpriteChange, 2, 1},
    {"layer_sprite_index", F_LayerSpriteIndex, 2, 1},
    {"layer_sprite_speed", F_LayerSpriteSpeed, 2, 1},
    {"layer_sprite_xscale", F_LayerSpriteXScale, 2, 1},
    {"layer_sprite_yscale", F_LayerSpriteYScale, 2, 1},
    {"layer_sprite_angle", F_LayerSpriteAngle, 2, 1},
    {"layer_sprite_blend", F_LayerSpriteBlend, 2, 1},
    {"layer_sprite_alpha", F_LayerSpriteAlpha, 2, 1},
    {"layer_sprite_x", F_LayerSpriteX, 2, 1},
    {"layer_sprite_y", F_LayerSpriteY, 2, 1},
    {"layer_sprite_get_sprite", F_LayerSpriteGetSprite, 1, 1},
    {"layer_sprite_get_index", F_LayerSpriteGetIndex, 1, 1},
    {"layer_sprite_get_speed", F_LayerSpriteGetSpeed, 1, 1},
    {"layer_sprite_get_xscale", F_LayerSpriteGetXScale, 1, 1},
    {"layer_sprite_get_yscale", F_LayerSpriteGetYScale, 1, 1},
    {"layer_sprite_get_angle", F_LayerSpriteGetAngle, 1, 1},
    {"layer_sprite_get_blend", F_LayerSpriteGetBlend, 1, 1},
    {"layer_sprite_get_alpha", F_LayerSpriteGetAlpha, 1, 1},
    {"layer_sprite_get_x", F_LayerSpriteGetX, 1, 1},
    {"layer_sprite_get_y", F_LayerSpriteGetY, 1, 1},
    {"instance_activate_layer", F_InstanceActivateLayer, 1, 1},
    {"instance_deactivate_layer", F_InstanceDeactivateLayer, 1, 1},
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2, 1},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6, 1},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1, 1},
    {"tilemap_tileset", F_TilemapTileset, 2, 1},
    {"tilemap_x", F_TilemapX, 2, 1},
    {"tilemap_y", F_TilemapY, 2, 1},
    {"tilemap_set", F_TilemapSet, 4, 1},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4, 1},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1, 1},
    {"tilemap_get_x", F_TilemapGetX, 1, 1},
    {"tilemap_get_y", F_TilemapGetY, 1, 1},
    {"tilemap_get", F_TilemapGet, 3, 1},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3, 1},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3, 1},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3, 1},
    {"tilemap_clear", F_TilemapClear, 2, 1},
    {"draw_tilemap", F_DrawTilemap, 3, 1},
    {"draw_tile", F_DrawTile, 5, 1},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1, 1},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, BuiltinArity(0).AnyCount(), 1},  // any number, whatever the count
    {"tilemap_set_mask", F_TilemapSetMask, 2, 1},
    {"tilemap_get_mask", F_TilemapGetMask, 1, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1, 1},
    {"tile_set_empty", F_TileSetEmpty, 1, 1},
    {"tile_set_index", F_TileSetIndex, 2, 1},
    {"tile_set_flip", F_TileSetFlip, 2, 1},
    {"tile_set_mirror", F_TileSetMirror, 2, 1},
    {"tile_set_rotate", F_TileSetRotate, 2, 1},
    {"tile_get_empty", F_TileGetEmpty, 1, 1},
    {"tile_get_index", F_TileGetIndex, 1, 1},
    {"tile_get_flip", F_TileGetFlip, 1, 1},
    {"tile_get_mirror", F_TileGetMirror, 1, 1},
    {"tile_get_rotate", F_TileGetRotate, 1, 1},
    {"layer_tile_exists", F_LayerTileExists, BuiltinArity(2).Or(1), 1},
    {"layer_tile_create", F_LayerTileCreate, 8, 1},
    {"layer_tile_destroy", F_LayerTileDestroy, 1, 1},
    {"layer_tile_change", F_LayerTileChange, 2, 1},
    {"layer_tile_xscale", F_LayerTileXScale, 2, 1},
    {"layer_tile_yscale", F_LayerTileYScale, 2, 1},
    {"layer_tile_blend", F_LayerTileBlend, 2, 1},
    {"layer_tile_alpha", F_LayerTileAlpha, 2, 1},
    {"layer_tile_x", F_LayerTileX, 2, 1},
    {"layer_tile_y", F_LayerTileY, 2, 1},
    {"layer_tile_region", F_LayerTileRegion, 5, 1},
    {"layer_tile_visible", F_LayerTileVisible, 2, 1},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1, 1},
    {"layer_tile_get_xscale", F_LayerTileGetXScale, 1, 1},
    {"layer_tile_get_yscale", F_LayerTileGetYScale, 1, 1},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1, 1},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1, 1},
    {"layer_tile_get_x", F_LayerTileGetX, 1, 1},
    {"layer_tile_get_y", F_LayerTileGetY, 1, 1},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1, 1},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1, 1},
    {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1, 1},
};
// Adding or dropping a row without changing this number stops the build, so the size of the family
// cannot change by accident. It does not notice two rows that swapped places.
static_assert(sizeof kLayerRows / sizeof kLayerRows[0] == 148);

}  // namespace

// Registers from the first row to the last, so the order of the table is the order of registration
// and moving a row changes it.
void InitLayerFunctions()
{
    for (const BuiltinRow& row : kLayerRows) Builtin_Register(row.name, row.function, row.argc, row.flag);
}
