// The layer and element pools, the records' default states, and the helpers
// that make and free what nodes own.
#include <cstring>
#include <new>

#include "Asset/Asset_Archive.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"
#include "Room/Room_Layer.h"
#include "Room/Room_LayerState.h"

namespace {

// Default states. Element nodes keep their type, so that a node handed out
// by a pool is of that pool's kind.
template <class T, int32_t Type>
void DefaultElement(T* node)
{
    *node = T{};
    // The assignment above has put the type back to 0, so it has to be set afterwards.
    // ReturnElement finds the node's pool by it.
    node->type = Type;
}
// One overload for each node kind, so that NodePool can reset any node without knowing its type.
// The links are cleared as well, which is why a node must be off its list first.
void DefaultNode(CLayer* node) { *node = CLayer{}; }
void DefaultNode(CLayerBackgroundElement* n) { DefaultElement<CLayerBackgroundElement, LAYER_ELEMENT_BACKGROUND>(n); }
void DefaultNode(CLayerInstanceElement* n) { DefaultElement<CLayerInstanceElement, LAYER_ELEMENT_INSTANCE>(n); }
void DefaultNode(CLayerTileListElement* n) { DefaultElement<CLayerTileListElement, LAYER_ELEMENT_TILELIST>(n); }
void DefaultNode(CLayerSpriteElement* n) { DefaultElement<CLayerSpriteElement, LAYER_ELEMENT_SPRITE>(n); }
void DefaultNode(CLayerTilemapElement* n) { DefaultElement<CLayerTilemapElement, LAYER_ELEMENT_TILEMAP>(n); }
void DefaultNode(CLayerParticleElement* n) { DefaultElement<CLayerParticleElement, LAYER_ELEMENT_PARTICLE>(n); }
void DefaultNode(CLayerTileElement* n) { DefaultElement<CLayerTileElement, LAYER_ELEMENT_TILE>(n); }
void DefaultNode(CLayerTileBlock* node) { *node = CLayerTileBlock{}; }

// A pool of nodes of one kind. Nodes are made in batches (one block each);
// an empty pool makes a batch of the current size and doubles the size (a
// batch memory cannot hold is tried again at the first size). The pool hands
// out the most recently returned node first. Its free list has room for
// every node it made, so a node always goes back.
template <class T>
class NodePool {
public:
    // Being constexpr, it lets the pools below be initialised at compile time, so they can be used
    // before any constructor of a global has run.
    explicit constexpr NodePool(int32_t firstBatch) : m_first(firstBatch), m_batch(firstBatch) {}

    // A node; null when memory has no room for another batch.
    T* Take()
    {
        if (m_freeCount == 0) {
            // With a first size of 32 the batches are 32, 64 and 128, 224 nodes in all. If 256
            // then fails, 32 is tried; m_batch stays at 256, so the next growth asks for the large
            // size again. Doubling stops before it could pass INT32_MAX.
            if (MakeBatch(m_batch)) m_batch = m_batch <= INT32_MAX / 2 ? m_batch * 2 : m_batch;
            else if (m_batch == m_first || !MakeBatch(m_first)) return nullptr;
        }
        return m_free[--m_freeCount];
    }

    // The node must already be in its default state.
    void Give(T* node)
    {
        // The list is sized for the nodes made, so when it is full there is no node left that
        // could still come back.
        if (!node || m_freeCount == m_freeCapacity) return;  // (no node of this pool's)
        m_free[m_freeCount++] = node;
    }

    // The first batch, at the first batch size.
    void Fill() { MakeBatch(m_batch); }

    // Frees every block (so every node, handed out or not).
    void Release()
    {
        for (int32_t i = 0; i < m_blockCount; ++i) {
            T* block = m_blocks[i].nodes;
            // The nodes were constructed in place in raw memory, so their destructors have to be
            // called by hand before the block is freed.
            for (int32_t n = 0; n < m_blocks[i].count; ++n) block[n].~T();
            MEM_FREE(block);
        }
        if (m_blocks) MEM_FREE(m_blocks);
        if (m_free) MEM_FREE(m_free);
        m_blocks = nullptr;
        m_free = nullptr;
        m_blockCount = m_blockCapacity = m_freeCount = m_freeCapacity = m_allocated = 0;
        // Back to the state after construction: the next Take starts again with a batch of the
        // first size.
        m_batch = m_first;
    }

    // Nodes in use are the allocated ones less the available ones.
    LayerPoolInfo Info() const { return LayerPoolInfo{m_allocated, m_freeCount, m_batch}; }

private:
    // Batches differ in size, so each block keeps its own count for Release.
    struct Block {
        T* nodes;
        int32_t count;
    };

    // A batch of count nodes, with room for it in the block list and for
    // every node in the free list; false, with nothing changed, when memory
    // has no room for any of them.
    bool MakeBatch(int32_t count)
    {
        // Keeps the sum m_allocated + count, used below, within 32 bits.
        if (count > INT32_MAX - m_allocated) return false;
        if (m_blockCount == m_blockCapacity) {
            const int32_t capacity = m_blockCapacity ? m_blockCapacity * 2 : 8;
            // Held in a local first, so that a failed call does not overwrite the only pointer to
            // the old list.
            auto* blocks =
                static_cast<Block*>(MEM_REALLOC(m_blocks, sizeof(Block) * static_cast<size_t>(capacity)));
            if (!blocks) return false;
            m_blocks = blocks;
            m_blockCapacity = capacity;
        }
        // Sized for all nodes made and not just the free ones, so Give never has to allocate.
        // After batches of 32 and 64 there is room for 96.
        if (m_allocated + count > m_freeCapacity) {
            const int32_t capacity = m_allocated + count;
            auto* free = static_cast<T**>(MEM_REALLOC(m_free, sizeof(T*) * static_cast<size_t>(capacity)));
            if (!free) return false;
            m_free = free;
            m_freeCapacity = capacity;
        }
        auto* nodes = static_cast<T*>(MEM_ALLOC(sizeof(T) * static_cast<size_t>(count)));
        // The lists may have grown by now and keep their larger capacity, which the next try uses;
        // the counts are unchanged.
        if (!nodes) return false;
        for (int32_t n = 0; n < count; ++n) {
            // Construction alone leaves an element's type at 0; DefaultNode then gives it the type
            // of this pool.
            new (&nodes[n]) T();
            DefaultNode(&nodes[n]);
        }
        m_blocks[m_blockCount++] = Block{nodes, count};
        // Pushed from the last, so the batch is handed out in address order.
        for (int32_t n = count - 1; n >= 0; --n) m_free[m_freeCount++] = &nodes[n];
        m_allocated += count;
        return true;
    }

    int32_t m_first;
    int32_t m_batch;
    T** m_free = nullptr;
    int32_t m_freeCount = 0;
    int32_t m_freeCapacity = 0;
    Block* m_blocks = nullptr;
    int32_t m_blockCount = 0;
    int32_t m_blockCapacity = 0;
    int32_t m_allocated = 0;
};

// The numbers are first batch sizes in nodes. Each pool doubles on its own, so heavy use of one
// kind does not enlarge the others.
NodePool<CLayer> g_layerPool(32);
NodePool<CLayerBackgroundElement> g_backgroundPool(32);
NodePool<CLayerInstanceElement> g_instancePool(256);
NodePool<CLayerTileListElement> g_tileListPool(32);
NodePool<CLayerSpriteElement> g_spritePool(64);
NodePool<CLayerTilemapElement> g_tilemapPool(32);
NodePool<CLayerParticleElement> g_particlePool(32);
NodePool<CLayerTileElement> g_tilePool(1024);
NodePool<CLayerTileBlock> g_tileBlockPool(32);
// Records only that InitPools has done its filling. Taking nodes does not depend on it, as an
// empty pool grows by itself.
bool g_poolsReady = false;

uint32_t g_tilemapGlobalMask = 0x7fffffff;
bool g_drawDepthForced = false;
int32_t g_forcedDrawDepth = 0;

// Stands in while no service is installed, so g_spriteSize is never null and SpriteSize can call
// it unchecked. Width and height are left untouched.
bool NoSprite(int32_t, int32_t*, int32_t*) { return false; }
LayerSpriteSizeFn g_spriteSize = NoSprite;

// Frees a block the element or layer owns, unless it lies inside the
// archive (whose memory the loader owns).
void FreeOwned(const void* block)
{
    // The ownership flag alone does not decide: a pointer into the archive is not a block of the
    // memory manager and must not be given to MEM_FREE.
    if (block && !Archive_Contains(block)) MEM_FREE(const_cast<void*>(block));
}

// Tile copy layout.
constexpr size_t kTileCopyHeader = 8;

}  // namespace

// ---- module state shared by the layer manager's files

namespace LayerState {

// Starts at 0, so -1 stays free to mean "not added yet". Neither InitPools nor FreePools resets
// it.
int32_t g_nextElementId = 0;
int32_t g_maxLoadedLayerId = 0;
int32_t g_lastLayerId = 0;
CInstance* g_scriptInstance = nullptr;
uint32_t g_listGeneration = 0;

bool PoolsReady() { return g_poolsReady; }

CLayerTileBlock* TakeTileBlock() { return g_tileBlockPool.Take(); }

void ReturnTileBlock(CLayerTileBlock* block)
{
    if (!block) return;
    // Give expects the default state, and the reset also clears the links, so the block must
    // already be off its element's list.
    DefaultNode(block);
    g_tileBlockPool.Give(block);
}

void DeleteScriptInstance()
{
    delete g_scriptInstance;
    // Cleared so that a second call does nothing and the next RoomStart makes a new instance.
    g_scriptInstance = nullptr;
}

bool SpriteSize(int32_t sprite, int32_t* width, int32_t* height)
{
    return g_spriteSize(sprite, width, height);
}

}  // namespace LayerState

// ---- archive, sprites, mask

bool Archive_Contains(const void* pointer)
{
    const uint8_t* base = GameData_Base();
    const auto* p = static_cast<const uint8_t*>(pointer);
    // The end is exclusive: the address just past the last byte is outside. With no archive loaded
    // nothing is inside.
    return base && p && p >= base && p < base + GameData_Size();
}

LayerSpriteSizeFn Layer_SetSpriteSizeService(LayerSpriteSizeFn fn)
{
    // Handed back so that a caller can install its own service for a time and then restore this
    // one.
    const LayerSpriteSizeFn previous = g_spriteSize;
    g_spriteSize = fn ? fn : NoSprite;
    return previous;
}

uint32_t Layer_TilemapGlobalMask() { return g_tilemapGlobalMask; }
void Layer_SetTilemapGlobalMask(uint32_t mask) { g_tilemapGlobalMask = mask; }

uint32_t Layer_ListGeneration() { return LayerState::g_listGeneration; }

void Layer_SetForcedDrawDepth(bool forced, int32_t depth)
{
    g_drawDepthForced = forced;
    g_forcedDrawDepth = depth;
}
bool Layer_DrawDepthForced() { return g_drawDepthForced; }
int32_t Layer_ForcedDrawDepth() { return g_forcedDrawDepth; }

LayerPoolInfo Layer_PoolInfo(int32_t kind)
{
    // The layer and tile block kinds, 0 and 8, lie on either side of the element types 1 to 7, so
    // one number can select any pool.
    switch (kind) {
    case LAYER_POOL_LAYERS: return g_layerPool.Info();
    case LAYER_ELEMENT_BACKGROUND: return g_backgroundPool.Info();
    case LAYER_ELEMENT_INSTANCE: return g_instancePool.Info();
    case LAYER_ELEMENT_TILELIST: return g_tileListPool.Info();
    case LAYER_ELEMENT_SPRITE: return g_spritePool.Info();
    case LAYER_ELEMENT_TILEMAP: return g_tilemapPool.Info();
    case LAYER_ELEMENT_PARTICLE: return g_particlePool.Info();
    case LAYER_ELEMENT_TILE: return g_tilePool.Info();
    case LAYER_POOL_TILE_BLOCKS: return g_tileBlockPool.Info();
    default: return LayerPoolInfo{};
    }
}

// ---- tile copies

uint8_t* Layer_MakeTileCopy(const uint8_t* records, int32_t count)
{
    if (!records || count < 1) return nullptr;
    const size_t n = static_cast<size_t>(count);
    // With 8-byte pointers, 3 records give 8 + 3 x 8 = 32 bytes before the first record, and 32 +
    // 3 x 48 = 176 bytes in all.
    const size_t recordsAt = kTileCopyHeader + n * sizeof(uint8_t*);
    auto* copy = static_cast<uint8_t*>(MEM_ALLOC(recordsAt + n * kRoomTileRecordSize));
    memcpy(copy, &count, sizeof(count));
    memcpy(copy + recordsAt, records, n * kRoomTileRecordSize);
    for (size_t i = 0; i < n; ++i) {
        // These are absolute addresses inside this block. A plain byte copy of the block would
        // still point into the old one, so another copy has to be built from the records, which
        // lie together behind the pointers.
        uint8_t* record = copy + recordsAt + i * kRoomTileRecordSize;
        memcpy(copy + kTileCopyHeader + i * sizeof(uint8_t*), &record, sizeof(record));
    }
    return copy;
}

int32_t Layer_TileCopyCount(const uint8_t* copy)
{
    if (!copy) return 0;
    int32_t count;
    memcpy(&count, copy, sizeof(count));
    // A negative count reads as 0, so no index passes the check in Layer_TileCopyRecord.
    return count > 0 ? count : 0;
}

const uint8_t* Layer_TileCopyRecord(const uint8_t* copy, int32_t index)
{
    // A null copy has count 0 and is refused here too, before anything is read from it.
    if (index < 0 || index >= Layer_TileCopyCount(copy)) return nullptr;
    const uint8_t* record;
    memcpy(&record, copy + kTileCopyHeader + static_cast<size_t>(index) * sizeof(uint8_t*), sizeof(record));
    return record;
}

// ---- pools

void CLayerManager::InitPools()
{
    // The pools are filled once, until FreePools clears the flag. A fill that fails is not
    // reported: the pool stays empty and Take tries again when a node is wanted.
    if (!g_poolsReady) {
        g_layerPool.Fill();
        g_backgroundPool.Fill();
        g_instancePool.Fill();
        g_tileListPool.Fill();
        g_spritePool.Fill();
        g_tilemapPool.Fill();
        g_particlePool.Fill();
        g_tilePool.Fill();
        g_tileBlockPool.Fill();
        LayerState::DeleteScriptInstance();
        g_poolsReady = true;
    }
    // Outside the check, so every call resets the mask, even when the pools are already filled.
    g_tilemapGlobalMask = 0x7fffffff;
}

void CLayerManager::FreePools()
{
    // The script instance comes from new and not from a pool, so it is deleted separately.
    LayerState::DeleteScriptInstance();
    g_layerPool.Release();
    g_backgroundPool.Release();
    g_instancePool.Release();
    g_tileListPool.Release();
    g_spritePool.Release();
    g_tilemapPool.Release();
    g_particlePool.Release();
    g_tilePool.Release();
    g_tileBlockPool.Release();
    g_poolsReady = false;
}

// A null from a pool that cannot grow is passed on, so callers check the result.
CLayer* CLayerManager::AllocLayer() { return g_layerPool.Take(); }
CLayerBackgroundElement* CLayerManager::AllocBackgroundElement() { return g_backgroundPool.Take(); }
CLayerInstanceElement* CLayerManager::AllocInstanceElement() { return g_instancePool.Take(); }
CLayerTileListElement* CLayerManager::AllocTileListElement() { return g_tileListPool.Take(); }
CLayerSpriteElement* CLayerManager::AllocSpriteElement() { return g_spritePool.Take(); }
CLayerTilemapElement* CLayerManager::AllocTilemapElement() { return g_tilemapPool.Take(); }
CLayerParticleElement* CLayerManager::AllocParticleElement() { return g_particlePool.Take(); }
CLayerTileElement* CLayerManager::AllocTileElement() { return g_tilePool.Take(); }

CLayerElementBase* CLayerManager::AllocElement(int32_t type)
{
    switch (type) {
    case LAYER_ELEMENT_BACKGROUND: return AllocBackgroundElement();
    case LAYER_ELEMENT_INSTANCE: return AllocInstanceElement();
    case LAYER_ELEMENT_TILELIST: return AllocTileListElement();
    case LAYER_ELEMENT_SPRITE: return AllocSpriteElement();
    case LAYER_ELEMENT_TILEMAP: return AllocTilemapElement();
    case LAYER_ELEMENT_PARTICLE: return AllocParticleElement();
    case LAYER_ELEMENT_TILE: return AllocTileElement();
    default: return nullptr;
    }
}

void CLayerManager::ReturnLayer(CLayer* layer)
{
    if (!layer) return;
    // The name is freed before DefaultNode wipes the pointer. A name used in place in the archive
    // has nameOwned clear and is simply dropped.
    if (layer->nameOwned) FreeOwned(layer->name);
    DefaultNode(layer);
    g_layerPool.Give(layer);
}

void CLayerManager::ReturnElement(CLayerElementBase* element)
{
    if (!element) return;
    // The type decides both the cast and the pool, so it must not be changed after the node is
    // taken; a wrong one would put the node into a pool of another kind.
    switch (element->type) {
    case LAYER_ELEMENT_BACKGROUND: {
        auto* e = static_cast<CLayerBackgroundElement*>(element);
        // What the element owns has to go first, since DefaultNode overwrites the only pointer to
        // it.
        Mem_Delete(e->data);
        DefaultNode(e);
        g_backgroundPool.Give(e);
        break;
    }
    case LAYER_ELEMENT_INSTANCE: {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        // The instance is only referred to, not owned: the reset drops the pointer and leaves the
        // instance alone.
        DefaultNode(e);
        g_instancePool.Give(e);
        break;
    }
    case LAYER_ELEMENT_TILELIST: {
        auto* e = static_cast<CLayerTileListElement*>(element);
        // The running tile blocks have a pool of their own and go back to it; the tile copy is a
        // single memory block and is freed directly.
        ReleaseTileBlocks(e);
        if (e->tiles) MEM_FREE(e->tiles);
        DefaultNode(e);
        g_tileListPool.Give(e);
        break;
    }
    case LAYER_ELEMENT_SPRITE: {
        auto* e = static_cast<CLayerSpriteElement*>(element);
        DefaultNode(e);
        g_spritePool.Give(e);
        break;
    }
    case LAYER_ELEMENT_TILEMAP: {
        auto* e = static_cast<CLayerTilemapElement*>(element);
        // Cells used in place inside the archive have cellsOwned clear and are left there.
        if (e->cellsOwned) FreeOwned(e->cells);
        DefaultNode(e);
        g_tilemapPool.Give(e);
        break;
    }
    case LAYER_ELEMENT_PARTICLE: {
        auto* e = static_cast<CLayerParticleElement*>(element);
        DefaultNode(e);
        g_particlePool.Give(e);
        break;
    }
    case LAYER_ELEMENT_TILE: {
        auto* e = static_cast<CLayerTileElement*>(element);
        DefaultNode(e);
        g_tilePool.Give(e);
        break;
    }
    default:
        break;
    }
}

CBackGM* CLayerManager::NewBackgroundData() { return Mem_New<CBackGM>(); }

void CLayerManager::SetLayerName(CLayer* layer, const char* name)
{
    if (!layer) return;
    // The old copy is freed before the new name is read, so the name passed in must not be the
    // layer's own private copy.
    if (layer->nameOwned) FreeOwned(layer->name);
    layer->name = nullptr;
    layer->nameOwned = false;
    if (!name) return;
    const size_t size = strlen(name) + 1;
    // Clearing would be wasted work: the copy below fills every byte, the terminator included.
    auto* copy = static_cast<char*>(MEM_ALLOC_NOCLEAR(size));
    memcpy(copy, name, size);
    layer->name = copy;
    layer->nameOwned = true;
}

uint32_t* CLayerManager::AllocTilemapCells(CLayerTilemapElement* element, int32_t width, int32_t height)
{
    if (!element) return nullptr;
    // The old cells go and the size becomes 0 x 0 before the new size is looked at, so a refused
    // size leaves an empty map and not the old one.
    if (element->cellsOwned) FreeOwned(element->cells);
    element->cells = nullptr;
    element->cellsOwned = false;
    element->width = element->height = 0;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass, but here it is
    // 2^32 and refused. 16384 x 16384 is exactly 2^28 cells and is still allowed.
    if (width < 1 || height < 1 || int64_t{width} * height > kMaxTilemapCells) return nullptr;
    const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * sizeof(uint32_t);
    element->cells = static_cast<uint32_t*>(MEM_ALLOC(bytes));
    element->cellsOwned = element->cells != nullptr;
    // The size is set only when there are cells, so code that loops over width and height never
    // reaches a null pointer.
    if (element->cells) {
        element->width = width;
        element->height = height;
    }
    return element->cells;
}
