// The layer manager's instance side: putting instances on layers and taking
// them off, depth and activation changes, the layer work at room start and
// end, the layer script instance, and the services other modules call.
#include "Asset/Asset_Header.h"
#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Room/Room_LayerState.h"
#include "Room/Room_Run.h"
#include "Variable/Variable_Instance.h"

using namespace LayerState;

namespace {

// Takes an instance element out of the room and back to its pool; a dynamic
// layer left empty goes too.
void DropInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element)
{
    // An entry goes only if it still points at this element, so one that another element holds
    // under the same id is kept. The maps have to be done before ReturnElement, which sets both
    // ids back to -1.
    if (room->elementMap.Get(element->id) == element) room->elementMap.Remove(element->id);
    if (room->instanceElementMap.Get(element->instanceId) == element)
        room->instanceElementMap.Remove(element->instanceId);
    // The room's last search result would otherwise point at a node that is back in the pool and
    // may be handed out again.
    if (room->lastFoundElement == element) room->lastFoundElement = nullptr;
    UnlinkElement(element);
    CLayerManager::ReturnElement(element);
    // The layer may be gone after this, so RemoveElementOf reads nothing from it once this
    // function has returned.
    if (layer->dynamic && layer->elements.count == 0) CLayerManager::DestroyLayer(room, layer->id);
}

// NO_ELEMENT means nothing is registered or linked for the instance; ELSEWHERE means its element
// is on another layer, which is reported and left as it is. RemoveInstance has to tell the two
// apart, while the functions returning a number give -1 for both.
enum RemoveResult { REMOVED, NO_ELEMENT, ELSEWHERE };

// The shared steps of RemoveInstanceElement and RemoveInstanceFromLayer.
RemoveResult RemoveElementOf(CRoom* room, CLayer* layer, int32_t instanceId, CInstance* instance)
{
    CLayerInstanceElement* element = room->instanceElementMap.Get(instanceId);
    if (!element || !element->layer) return NO_ELEMENT;
    if (element->layer != layer) {
        Console_Debug()->Output("Layer system integrity compromised, instance %d not on layer %d\n",
                                instanceId, layer->id);
        return ELSEWHERE;
    }
    // RemoveInstanceFromLayer passes null: then only the element goes and no instance's flags are
    // touched.
    if (instance) {
        instance->onLayer = false;
        instance->layer = -1;
    }
    DropInstanceElement(room, layer, element);
    return REMOVED;
}

}  // namespace

// ---- room start and end

void CLayerManager::RoomStart(CRoom* room)
{
    if (!Header_LayerMode() || !room) return;
    for (CLayer* layer = room->layers.head; layer; layer = layer->next) {
        layer->timer.Reset();
        // The next element is read after each preparation: binding one
        // element may take another (already bound) element out of its layer.
        for (CLayerElementBase* e = layer->elements.head; e; e = e->next)
            if (!e->prepared) PrepareElement(room, layer, e);
    }
    // Runs after the elements are prepared: an instance already on a layer by then comes straight
    // back out of AddInstance, and the others find their layer by id or by depth.
    Instance_IdMap.ForEach([room](int32_t, CInstance* instance) { AddInstance(room, instance); });
    // Made once and kept until DeleteScriptInstance, so a further start without a RoomEnd between
    // goes on with the same one.
    if (!g_scriptInstance) g_scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
    // Comes last because adding instances pushes elements onto the lists that this pass puts in
    // order.
    for (CLayer* layer = room->layers.head; layer; layer = layer->next) SortDeactivatedToEnd(layer);
}

void CLayerManager::RoomEnd(CRoom* room)
{
    if (room) {
        for (CLayer* layer = room->layers.head; layer; layer = layer->next) {
            for (CLayerElementBase* e = layer->elements.head; e; e = e->next) {
                if (e->type == LAYER_ELEMENT_INSTANCE)
                    UnbindInstanceElement(static_cast<CLayerInstanceElement*>(e));
                else if (e->type == LAYER_ELEMENT_TILELIST)
                    ReleaseTileBlocks(static_cast<CLayerTileListElement*>(e));
                // The elements stay linked with their ids; only the running state goes. The
                // cleared flag is what makes the next RoomStart prepare them again.
                e->prepared = false;
            }
        }
    }
    // Done for a null room too, since the script instance belongs to the module and not to a room.
    DeleteScriptInstance();
}

CInstance* CLayerManager::ScriptInstance() { return g_scriptInstance; }

// ---- instances

bool CLayerManager::AddInstance(CRoom* room, CInstance* instance)
{
    // Nothing to do counts as success: false is kept for an instance that should have gone on a
    // layer and could not.
    if (!Header_LayerMode() || !room || !instance || instance->onLayer) return true;
    // An id that names no layer of this room is treated like -1, and the depth decides instead.
    CLayer* layer = instance->layer != -1 ? GetLayerFromID(room, instance->layer) : nullptr;
    if (!layer) {
        const int32_t depth = Real_ToInt32(static_cast<double>(instance->depth));
        // Looks at dynamic layers only, so a fixed layer of the same depth is passed over and a
        // layer is made for the instance if no dynamic one exists.
        layer = FindLayerByDepth(room, depth, true);
        if (!layer) layer = CreateLayerForDepth(room, depth);
        if (!layer) return false;
    }
    return AddInstanceToLayer(room, layer, instance);
}

bool CLayerManager::AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance || instance->onLayer) return true;
    // Three cases follow. An element already bound is reported and left alone, a waiting one is
    // taken over with its id, and without any a new one is made.
    CLayerInstanceElement* element = room->instanceElementMap.Get(instance->id);
    const bool found = element != nullptr;
    if (found) {
        if (element->instance) {
            Console_Debug()->Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
            return true;
        }
        // A waiting element stays where it is linked, and the instance goes
        // on that layer (so that its layer id names the layer holding it).
        if (element->layer) layer = element->layer;
    } else {
        element = AllocInstanceElement();
        if (!element) return false;
        // The counter is not wound back if the link below fails, so ids can have gaps.
        element->id = g_nextElementId++;
        element->instanceId = instance->id;
    }
    // A new element needs linking, and so does a registered one that is on no layer. One already
    // linked must not be pushed a second time, which would corrupt the list.
    const bool link = !found || !element->layer;
    if (link && !LinkInstanceElement(room, layer, element, instance->deactivated)) {
        // Only a node taken in this call goes back. LinkInstanceElement has undone its map entry
        // by then, so the node is unregistered, as ReturnElement requires.
        if (!found) ReturnElement(element);
        return false;
    }
    element->instance = instance;
    instance->layer = layer->id;
    instance->onLayer = true;
    // The layer's depth wins: an instance of depth 50 put on a layer of depth 100 has depth 100
    // afterwards. InstanceDepthChanged then sees equal depths and leaves it there.
    instance->depth = static_cast<float>(layer->depth);
    element->prepared = true;
    // A newly linked element already went to the right end of the list; a waiting one was linked
    // before its instance was known, so a deactivated instance's element is moved to the back now.
    if (!link && instance->deactivated) UpdateInstanceActivation(room, instance);
    return true;
}

bool CLayerManager::LinkInstanceElement(CRoom* room, CLayer* layer, CLayerInstanceElement* element,
                                        bool deactivated)
{
    if (!room || !layer || !element) return true;
    // Both maps come before the list, so that a refused entry leaves no links to undo. If the
    // second insert fails, the first is taken out again.
    if (!room->elementMap.Insert(element->id, element)) return false;
    if (!room->instanceElementMap.Insert(element->instanceId, element)) {
        room->elementMap.Remove(element->id);
        return false;
    }
    if (deactivated) PushElementBack(layer, element);
    else PushElementFront(layer, element);
    return true;
}

void CLayerManager::RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!instance || !instance->onLayer) return;
    CLayer* layer = GetLayerFromID(room, instance->layer);
    // Without its layer, or without an element, the instance is simply taken
    // off (its flags would otherwise keep it "on" a layer for good); after an
    // integrity report nothing changes.
    if (layer && RemoveElementOf(room, layer, instance->id, instance) != NO_ELEMENT) return;
    instance->onLayer = false;
    instance->layer = -1;
}

int32_t CLayerManager::RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance)
{
    if (!room || !layer || !instance || !instance->onLayer) return -1;
    // 0 when the element was taken off; -1 when there was none or it was on another layer.
    return RemoveElementOf(room, layer, instance->id, instance) == REMOVED ? 0 : -1;
}

int32_t CLayerManager::RemoveInstanceFromLayer(CRoom* room, CLayer* layer, int32_t instanceId)
{
    // Works from the id alone, so an element can be removed while no instance is bound to it.
    if (!room || !layer) return -1;
    return RemoveElementOf(room, layer, instanceId, nullptr) == REMOVED ? 0 : -1;
}

int32_t CLayerManager::GetLayerOfInstance(CRoom* room, int32_t instanceId)
{
    if (!room) return -1;
    // Asks the element and not the instance, so it also answers for a waiting element.
    const CLayerInstanceElement* element = room->instanceElementMap.Get(instanceId);
    return element && element->layer ? element->layer->id : -1;
}

void CLayerManager::InstanceDepthChanged(CRoom* room, CInstance* instance)
{
    if (!room || !instance || !instance->onLayer) return;
    CLayer* layer = GetLayerFromID(room, instance->layer);
    if (!layer) return;
    const int32_t depth = Real_ToInt32(static_cast<double>(instance->depth));
    // Compared as whole numbers: a new depth that converts to the layer's own moves nothing.
    if (depth == layer->depth) return;
    if (layer->elements.count == 1) {
        const CLayerElementBase* only = layer->elements.head;
        const bool mine = only && only->type == LAYER_ELEMENT_INSTANCE &&
                          static_cast<const CLayerInstanceElement*>(only)->instanceId == instance->id;
        // The whole layer follows its only instance (merging into a dynamic
        // layer already at that depth); a layer of one other element stays.
        if (mine) SetLayerDepth(room, layer, depth, true);
        return;
    }
    RemoveInstance(room, instance);
    // Without a layer id AddInstance goes by depth. With three instances on a layer of depth 100,
    // one set to 50 leaves for a dynamic layer at 50, found or made, and the other two stay where
    // they are.
    instance->layer = -1;
    AddInstance(room, instance);
}

void CLayerManager::UpdateInstanceActivation(CRoom* room, CInstance* instance)
{
    if (!Header_LayerMode() || !room || !instance || !instance->onLayer) return;
    CLayerInstanceElement* element = room->instanceElementMap.Get(instance->id);
    if (!element || !element->layer || element->instance != instance) return;
    CLayer* layer = element->layer;
    // Unlinked and pushed directly, not through DropInstanceElement: the ids, map entries and
    // binding stay, and a dynamic layer is not destroyed for being empty in between.
    UnlinkElement(element);
    if (instance->deactivated) PushElementBack(layer, element);
    else PushElementFront(layer, element);
}

// ---- services

namespace {

// Uses the room it is given; the services below work on RunRoom.
void ServiceActivation(CRoom* room, CInstance* instance)
{
    CLayerManager::UpdateInstanceActivation(room, instance);
}

bool ServiceFind(int32_t layerId, bool* dynamic)
{
    CLayer* layer = CLayerManager::GetLayerFromID(RunRoom, layerId);
    // An unknown layer gives false here, so the caller's flag is set either way.
    if (dynamic) *dynamic = layer && layer->dynamic;
    return layer != nullptr;
}

void ServiceRemove(CInstance* instance) { CLayerManager::RemoveInstance(RunRoom, instance); }

void ServiceAdd(CInstance* instance, int32_t layerId)
{
    // For an unknown id the layer is null, and AddInstanceToLayer then changes nothing.
    CLayerManager::AddInstanceToLayer(RunRoom, CLayerManager::GetLayerFromID(RunRoom, layerId), instance);
}

void ServiceDepth(CInstance* instance) { CLayerManager::InstanceDepthChanged(RunRoom, instance); }

}  // namespace

void Layer_InstallServices()
{
    CInstanceServices instance = Instance_GetServices();
    instance.layerUpdateActivation = ServiceActivation;
    Instance_SetServices(instance);

    InstanceVarServices vars = InstanceVar_GetServices();
    vars.layerFind = ServiceFind;
    vars.layerRemoveInstance = ServiceRemove;
    vars.layerAddInstance = ServiceAdd;
    vars.layerChangeInstanceDepth = ServiceDepth;
    InstanceVar_SetServices(vars);
}
