// Placeholder bodies: no layers are made yet.
#include "Room/Room_Layer.h"

#include "Asset/Asset_Archive.h"

bool Archive_Contains(const void* pointer)
{
    const uint8_t* base = GameData_Base();
    const auto* p = static_cast<const uint8_t*>(pointer);
    return base && p && p >= base && p < base + GameData_Size();
}

void Layer_InstallServices() {}

void CLayerManager::InitPools() {}
CLayerParticleElement* CLayerManager::AllocParticleElement() { return nullptr; }
void CLayerManager::FreePools() {}
void CLayerManager::PrepareElement(CRoom*, CLayer*, CLayerElementBase*) {}
void CLayerManager::BindInstanceElement(CRoom*, CLayer*, CLayerInstanceElement*) {}
void CLayerManager::BuildTileBlocks(CRoom*, CLayer*, CLayerTileListElement*) {}
void CLayerManager::UnprepareElement(CLayerElementBase*) {}
void CLayerManager::UnbindInstanceElement(CLayerInstanceElement*) {}
void CLayerManager::ReleaseTileBlocks(CLayerTileListElement*) {}
void CLayerManager::LoadRoomLayers(CRoom*, const uint8_t*, uint8_t*) {}
void CLayerManager::CopyLayers(CRoom*, const CRoom*) {}
void CLayerManager::DestroyAllLayers(CRoom*) {}
CLayer* CLayerManager::CreateLayerForDepth(CRoom*, int32_t) { return nullptr; }
CLayer* CLayerManager::CreateLayer(CRoom*, int32_t, const char*) { return nullptr; }
void CLayerManager::InsertLayerSorted(CRoom*, CLayer*) {}
void CLayerManager::SetLayerDepth(CRoom*, CLayer*, int32_t, bool) {}
void CLayerManager::DestroyLayer(CRoom*, int32_t) {}
CLayer* CLayerManager::FindLayerByDepth(CRoom*, int32_t, bool) { return nullptr; }
CLayer* CLayerManager::GetLayerFromID(CRoom*, int32_t) { return nullptr; }
CLayer* CLayerManager::GetLayerFromName(CRoom*, const char*) { return nullptr; }
int32_t CLayerManager::NewLayerId() { return -1; }
int32_t CLayerManager::AddElement(CRoom*, CLayer*, CLayerElementBase*, bool) { return -1; }
int32_t CLayerManager::AddElementAtDepth(CRoom*, int32_t, CLayerElementBase*, bool, bool) { return -1; }
CLayerElementBase* CLayerManager::FindElement(CRoom*, int32_t, CLayer**) { return nullptr; }
CLayerElementBase* CLayerManager::FindElementInLayer(CLayer*, int32_t) { return nullptr; }
CLayerElementBase* CLayerManager::FindElementInLayerByName(CLayer*, const char*) { return nullptr; }
void CLayerManager::FreeElement(CRoom*, CLayer*, CLayerElementBase*, bool) {}
void CLayerManager::RemoveElement(CRoom*, int32_t, bool, bool) {}
void CLayerManager::MoveElement(CRoom*, CLayerElementBase*, CLayer*) {}
void CLayerManager::UpdateInstanceActivation(CRoom*, CInstance*) {}
void CLayerManager::SortDeactivatedToEnd(CLayer*) {}
void CLayerManager::RoomStart(CRoom*) {}
void CLayerManager::RoomEnd(CRoom*) {}
void CLayerManager::AddInstance(CRoom*, CInstance*) {}
void CLayerManager::AddInstanceToLayer(CRoom*, CLayer*, CInstance*) {}
void CLayerManager::LinkInstanceElement(CRoom*, CLayer*, CLayerInstanceElement*, bool) {}
void CLayerManager::RemoveInstance(CRoom*, CInstance*) {}
int32_t CLayerManager::RemoveInstanceElement(CRoom*, CLayer*, CInstance*) { return -1; }
int32_t CLayerManager::RemoveInstanceFromLayer(CRoom*, CLayer*, int32_t) { return -1; }
int32_t CLayerManager::GetLayerOfInstance(CRoom*, int32_t) { return -1; }
void CLayerManager::InstanceDepthChanged(CRoom*, CInstance*) {}
CInstance* CLayerManager::ScriptInstance() { return nullptr; }
