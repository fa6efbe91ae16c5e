#include "Object/Object_IdTable.h"

#include <utility>

#include "Memory/Memory_Manager.h"
#include "Object/Object_Instance.h"

CInstanceIdTable Instance_IdMap(INSTANCE_ID_BUCKETS);

namespace {
// Ids are handed out one after another, so the live ones mostly form a run:
// kept at their own value (the slot is the id's low bits), neighbouring ids
// sit in neighbouring slots, and making or deleting instances in id order
// walks the index through memory instead of jumping. The slots are kept in
// Robin Hood order (along a probe run, entries from earlier home slots come
// first), so a removal shifts back only the entries displaced from their
// home and stops at the first entry that sits at its own: a long run of ids,
// each at its home, costs one step per removal.
uint32_t HomeOf(int32_t key, uint32_t mask) { return static_cast<uint32_t>(key) & mask; }

template <class Slot>
void PlaceSlot(Slot* slots, uint32_t mask, Slot carry)
{
    uint32_t i = HomeOf(carry.key, mask);
    for (uint32_t distance = 0; slots[i].nodes != 0; i = (i + 1) & mask, ++distance) {
        const uint32_t theirs = (i - HomeOf(slots[i].key, mask)) & mask;
        if (theirs < distance) {
            std::swap(carry, slots[i]);
            distance = theirs;
        }
    }
    slots[i] = carry;
}
}  // namespace

CInstanceIdTable::CInstanceIdTable(int bucketCount) : Hash<CInstance>(bucketCount) {}

CInstanceIdTable::~CInstanceIdTable() { Clear(HASH_RELEASE_NONE); }

int32_t CInstanceIdTable::SlotOf(int32_t key) const
{
    if (!m_slots) return -1;
    const auto mask = static_cast<uint32_t>(m_slotMask);
    for (uint32_t i = HomeOf(key, mask), distance = 0;; i = (i + 1) & mask, ++distance) {
        const Slot& slot = m_slots[i];
        if (slot.nodes == 0) return -1;
        if (slot.key == key) return static_cast<int32_t>(i);
        // Past the entries from earlier homes: the key would have been here.
        if (((i - HomeOf(slot.key, mask)) & mask) < distance) return -1;
    }
}

void CInstanceIdTable::PrefetchSlot(int32_t key) const
{
    if (m_slots) __builtin_prefetch(&m_slots[HomeOf(key, static_cast<uint32_t>(m_slotMask))], 1, 3);
}

bool CInstanceIdTable::Grow()
{
    const int32_t capacity = m_slots ? (m_slotMask + 1) * 2 : 64;
    auto* slots = static_cast<Slot*>(MEM_ALLOC(sizeof(Slot) * static_cast<size_t>(capacity)));
    if (!slots) return false;
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (int32_t k = 0; m_slots && k <= m_slotMask; ++k)
        if (m_slots[k].nodes != 0) PlaceSlot(slots, mask, m_slots[k]);
    MEM_FREE(m_slots);
    m_slots = slots;
    m_slotMask = capacity - 1;
    return true;
}

void CInstanceIdTable::EraseSlot(int32_t slot)
{
    const uint32_t mask = static_cast<uint32_t>(m_slotMask);
    auto hole = static_cast<uint32_t>(slot);
    for (uint32_t i = (hole + 1) & mask; m_slots[i].nodes != 0 && ((i - HomeOf(m_slots[i].key, mask)) & mask) != 0;
         i = (i + 1) & mask) {
        m_slots[hole] = m_slots[i];
        hole = i;
    }
    m_slots[hole] = Slot{};
    --m_used;
}

namespace {
// The instance's own node, which is never freed.
bool InlineNode(const HashNode<CInstance>* node) { return node->value && node == &node->value->idNode; }
}  // namespace

void CInstanceIdTable::Insert(int32_t key, CInstance* value)
{
    if (value && !value->idNode.value) LinkNode(&value->idNode, key, value);
    else Hash<CInstance>::Insert(key, value);
    Node* node = BucketOf(key).tail;
    if (const int32_t slot = SlotOf(key); slot >= 0) {
        ++m_slots[slot].nodes;
        return;
    }
    if ((m_used + 1) * 2 > m_slotMask + 1 && !Grow()) {
        // No room for the index: the node stays, found by its chain.
        m_incomplete = true;
        return;
    }
    PlaceSlot(m_slots, static_cast<uint32_t>(m_slotMask), Slot{key, 1, node});
    ++m_used;
}

CInstanceIdTable::Node* CInstanceIdTable::FindNode(int32_t key) const
{
    const int32_t slot = SlotOf(key);
    if (slot >= 0) return m_slots[slot].first;
    // Not indexed (the index could not grow): the chain still holds it.
    return m_incomplete ? Hash<CInstance>::FindNode(key) : nullptr;
}

CInstance* CInstanceIdTable::Find(int32_t key) const
{
    Node* node = FindNode(key);
    return node ? node->value : nullptr;
}

int32_t CInstanceIdTable::NodesOf(int32_t key) const
{
    const int32_t slot = SlotOf(key);
    return slot >= 0 ? m_slots[slot].nodes : 0;
}

void CInstanceIdTable::RemoveNode(Node* node)
{
    if (const int32_t slot = SlotOf(node->key); slot >= 0) {
        Slot& s = m_slots[slot];
        if (--s.nodes == 0) {
            EraseSlot(slot);
        } else if (s.first == node) {
            // Another node holds the id (a carried copy): the next one of the
            // chain with that key becomes the first.
            Node* next = node->next;
            while (next && next->key != node->key) next = next->next;
            s.first = next;
        }
    }
    if (InlineNode(node)) {
        UnlinkNode(node);
        node->value = nullptr;
    } else {
        Hash<CInstance>::RemoveNode(node);
    }
}

bool CInstanceIdTable::Delete(int32_t key, int mode)
{
    Node* node = FindNode(key);
    if (!node) return false;
    CInstance* value = node->value;
    RemoveNode(node);
    Hash_ReleaseValue(value, mode);
    return true;
}

void CInstanceIdTable::DropIndex()
{
    // Freed rather than cleared: an emptied table starts small again, so its
    // next emptying costs nothing for the ids it once held.
    MEM_FREE(m_slots);
    m_slots = nullptr;
    m_slotMask = -1;
    m_used = 0;
    m_incomplete = false;
}

void CInstanceIdTable::Clear(int mode)
{
    // The index goes first: a value released here finds no node of its own.
    DropIndex();
    ClearWith([mode](Node* node) {
        CInstance* value = node->value;
        if (InlineNode(node)) node->value = nullptr;
        else MemoryManager::Free(node);
        Hash_ReleaseValue(value, mode);
    });
}

size_t CInstanceIdTable::TakeAll(CInstance** out, size_t capacity)
{
    size_t count = 0;
    // A sparse index (most of its ids removed one by one) costs more to
    // scan than the chains.
    if (m_incomplete || !m_slots || static_cast<int64_t>(m_used) * 8 < m_slotMask + 1) {
        // Some node is known only to its chain.
        ForEach([&](int32_t, CInstance* value) {
            if (value && count < capacity) out[count++] = value;
        });
        Clear(HASH_RELEASE_NONE);
        return count;
    }
    // The index names the first node of every id (the others of an id follow
    // along its chain); it lies in one array, where the chains would jump
    // across the heap from node to node.
    for (int32_t k = 0; k <= m_slotMask; ++k) {
        const Slot& slot = m_slots[k];
        int32_t left = slot.nodes;
        for (Node* node = slot.first; node && left > 0;) {
            Node* next = node->next;
            if (node->key == slot.key) {
                --left;
                if (node->value && count < capacity) out[count++] = node->value;
                if (InlineNode(node)) node->value = nullptr;
                else MemoryManager::Free(node);
            }
            node = next;
        }
    }
    DropIndex();
    ForgetNodes();
    return count;
}

void Instance_IdMapAdd(int32_t id, CInstance* instance) { Instance_IdMap.Insert(id, instance); }

bool Instance_IdMapRemove(int32_t id) { return Instance_IdMap.Delete(id, HASH_RELEASE_NONE); }

void Instance_IdMapRemoveInstance(CInstance* instance)
{
    // The nodes of the instance's id, from the first: usually just one.
    // Without a complete index the whole bucket is searched.
    if (Instance_IdMap.Count() == 0) return;
    const bool indexed = !Instance_IdMap.Incomplete();
    int32_t left = indexed ? Instance_IdMap.NodesOf(instance->id) : Instance_IdMap.Count();
    auto* node = indexed ? Instance_IdMap.FindNode(instance->id)
                         : Instance_IdMap.BucketOf(instance->id).head;
    while (node && left > 0) {
        auto* next = node->next;
        if (node->key == instance->id) {
            --left;
            if (node->value == instance) Instance_IdMap.RemoveNode(node);
        }
        node = next;
    }
}
CInstance* Instance_FindById(int32_t id)
{
    // Also safe before the table's constructor has run (start-up order).
    if (id < 0 || !Instance_IdMap.Buckets()) return nullptr;
    return Instance_IdMap.Find(id);
}

void Instance_IdMapClear(int mode) { Instance_IdMap.Clear(mode); }
