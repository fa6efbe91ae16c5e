// Module state of the layer manager shared by its source files (not for
// other modules).
#pragma once

#include <cstdint>

#include "Room/Room_Layer.h"

class CInstance;

namespace LayerState {

// The element id counter: from 0 at program start, never reset.
extern int32_t g_nextElementId;
// The highest layer id read from the archive, and the last id given at run time.
extern int32_t g_maxLoadedLayerId;
extern int32_t g_lastLayerId;
// The instance layer begin and end scripts run on (null when none).
extern CInstance* g_scriptInstance;
// Raised whenever an element or a layer leaves its list (Layer_ListGeneration).
extern uint32_t g_listGeneration;

bool PoolsReady();
CLayerTileBlock* TakeTileBlock();
void ReturnTileBlock(CLayerTileBlock* block);
void DeleteScriptInstance();
bool SpriteSize(int32_t sprite, int32_t* width, int32_t* height);

// Element list links. Unlink takes the element out of the list of its own
// layer (nothing when it has none) and clears its links and layer.
inline void UnlinkElement(CLayerElementBase* element)
{
    CLayer* layer = element->layer;
    if (!layer) return;
    ++g_listGeneration;
    CLayerElementList& list = layer->elements;
    if (element->prev) element->prev->next = element->next;
    else if (list.head == element) list.head = element->next;
    if (element->next) element->next->prev = element->prev;
    else if (list.tail == element) list.tail = element->prev;
    if (list.count > 0) --list.count;
    if (element->type != LAYER_ELEMENT_INSTANCE && list.others > 0) --list.others;
    element->next = element->prev = nullptr;
    element->layer = nullptr;
}

inline void PushElementFront(CLayer* layer, CLayerElementBase* element)
{
    CLayerElementList& list = layer->elements;
    element->prev = nullptr;
    element->next = list.head;
    if (list.head) list.head->prev = element;
    else list.tail = element;
    list.head = element;
    ++list.count;
    if (element->type != LAYER_ELEMENT_INSTANCE) ++list.others;
    element->layer = layer;
}

inline void PushElementBack(CLayer* layer, CLayerElementBase* element)
{
    CLayerElementList& list = layer->elements;
    element->next = nullptr;
    element->prev = list.tail;
    if (list.tail) list.tail->next = element;
    else list.head = element;
    list.tail = element;
    ++list.count;
    if (element->type != LAYER_ELEMENT_INSTANCE) ++list.others;
    element->layer = layer;
}

}  // namespace LayerState
