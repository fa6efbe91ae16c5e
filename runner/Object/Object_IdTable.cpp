#include "Object/Object_IdTable.h"

#include <algorithm>
#include <utility>

#include "Memory/Memory_Manager.h"
#include "Memory/Memory_Templates.h"
#include "Object/Object_Instance.h"

constinit CInstanceIdTable Instance_IdMap(INSTANCE_ID_BUCKETS);

// Ids are handed out one after another, so the live ones mostly form a run:
// kept at their own value, neighbouring ids sit in neighbouring slots, and
// making or deleting instances in id order walks the slots through memory
// instead of jumping. Along a probe run the entries from earlier home slots
// come first, and those of one home slot oldest first (Robin Hood order with
// ties broken by stamp), so a removal shifts back only the entries displaced
// from their home and stops at the first that sits at its own: a long run of
// ids, each at its home, costs one step per removal, and touches nothing but
// its slot.

namespace {
constexpr uint32_t kFirstCapacity = 64;
// The most slots the table grows to (2^30 of them: 16 GiB).
constexpr uint32_t kMostCapacity = 0x40000000u;
// Stamps are numbered again from 1 once they pass this: long before they run
// out, so that a renumbering that finds no memory is tried again at the next
// entry.
constexpr uint32_t kRenumberAt = 0x80000000u;
}  // namespace

CInstanceIdTable::~CInstanceIdTable() { DropSlots(); }

int32_t CInstanceIdTable::SlotOf(int32_t key) const
{
    if (m_used == 0) return -1;
    for (uint32_t i = HomeOf(key), distance = 0;; i = (i + 1) & m_mask, ++distance) {
        const Slot& slot = m_slots[i];
        if (slot.stamp == 0) return -1;
        if (slot.key == key) return static_cast<int32_t>(i);
        // Past the entries from earlier homes: the key would have been here.
        if (DistanceAt(i) < distance) return -1;
    }
}

void CInstanceIdTable::Place(Slot carry)
{
    uint32_t i = HomeOf(carry.key);
    for (uint32_t distance = 0; m_slots[i].stamp != 0; i = (i + 1) & m_mask, ++distance) {
        const uint32_t theirs = DistanceAt(i);
        if (theirs < distance || (theirs == distance && m_slots[i].stamp > carry.stamp)) {
            std::swap(carry, m_slots[i]);
            distance = theirs;
        }
    }
    m_slots[i] = carry;
}

void CInstanceIdTable::EraseAt(uint32_t hole)
{
    for (uint32_t i = (hole + 1) & m_mask; m_slots[i].stamp != 0 && DistanceAt(i) != 0; i = (i + 1) & m_mask) {
        m_slots[hole] = m_slots[i];
        hole = i;
    }
    m_slots[hole] = Slot{};
    --m_used;
}

bool CInstanceIdTable::Resize(uint32_t capacity)
{
    auto* slots = static_cast<Slot*>(MEM_ALLOC(sizeof(Slot) * capacity));
    if (!slots) return false;
    Slot* old = m_slots;
    const uint32_t oldCapacity = old ? m_mask + 1 : 0;
    m_slots = slots;
    m_mask = capacity - 1;
    // Placing breaks ties by stamp, so the order the old slots are read in
    // does not matter.
    for (uint32_t k = 0; k < oldCapacity; ++k)
        if (old[k].stamp != 0) Place(old[k]);
    MEM_FREE(old);
    return true;
}

void CInstanceIdTable::Compact()
{
    // Removals leave the slots where they are (the room that emptied them
    // is soon filled again, and a smaller array would be made and cleared
    // for nothing). A walk reads every slot, so before one a table that
    // removals left sparse gets an array fitting its entries: at most a
    // quarter full, as far from growing again as from the next compaction.
    // Its cost is less than that of the removals that made it sparse.
    const uint32_t capacity = m_mask + 1;
    if (!m_slots || capacity <= kFirstCapacity || static_cast<uint32_t>(m_used) * 8 >= capacity) return;
    uint32_t fit = kFirstCapacity;
    while (fit < static_cast<uint32_t>(m_used) * 4) fit *= 2;
    Resize(fit);
}

bool CInstanceIdTable::Restamp()
{
    const auto count = static_cast<size_t>(m_used);
    if (count == 0) {
        m_nextStamp = 1;
        return true;
    }
    auto* order = static_cast<uint32_t*>(MEM_ALLOC_NOCLEAR(sizeof(uint32_t) * count));
    if (!order) return false;
    size_t n = 0;
    for (uint32_t k = 0; k <= m_mask; ++k)
        if (m_slots[k].stamp != 0) order[n++] = k;
    std::sort(order, order + n, [this](uint32_t a, uint32_t b) { return m_slots[a].stamp < m_slots[b].stamp; });
    for (size_t k = 0; k < n; ++k) m_slots[order[k]].stamp = static_cast<uint32_t>(k + 1);
    m_nextStamp = static_cast<uint32_t>(n + 1);
    MEM_FREE(order);
    return true;
}

void CInstanceIdTable::DropSlots()
{
    // Freed rather than cleared: an emptied table starts small again, so its
    // next walk or emptying costs nothing for the ids it once held.
    MEM_FREE(m_slots);
    m_slots = nullptr;
    m_mask = 0;
    m_used = 0;
    m_nextStamp = 1;
}

bool CInstanceIdTable::Insert(int32_t key, CInstance* value)
{
    // Stamps that could not be renumbered until the last is reached: the
    // entry is refused (memory ran out), as in a full table that cannot grow.
    if (m_nextStamp >= kRenumberAt && !Restamp() && m_nextStamp == UINT32_MAX) return false;
    const uint32_t capacity = m_slots ? m_mask + 1 : 0;
    if (static_cast<uint32_t>(m_used + 1) * 2 > capacity) {
        // At most half full, so that searches stay short. A table that
        // cannot grow goes on filling while it has a free slot; a full one
        // refuses the entry (memory ran out).
        const bool grown = capacity < kMostCapacity && Resize(capacity ? capacity * 2 : kFirstCapacity);
        if (!grown && static_cast<uint32_t>(m_used) >= capacity) return false;
    }
    Place(Slot{key, m_nextStamp++, value});
    ++m_used;
    return true;
}

CInstance* CInstanceIdTable::Find(int32_t key) const
{
    const int32_t slot = SlotOf(key);
    return slot >= 0 ? m_slots[slot].value : nullptr;
}

bool CInstanceIdTable::Delete(int32_t key, int mode)
{
    const int32_t slot = SlotOf(key);
    if (slot < 0) return false;
    CInstance* value = m_slots[slot].value;
    EraseAt(static_cast<uint32_t>(slot));
    Hash_ReleaseValue(value, mode);
    return true;
}

void CInstanceIdTable::RemoveInstance(const CInstance* instance)
{
    if (m_used == 0) return;
    const int32_t key = instance->id;
    for (uint32_t i = HomeOf(key), distance = 0;;) {
        const Slot& slot = m_slots[i];
        if (slot.stamp == 0 || DistanceAt(i) < distance) break;
        if (slot.key == key && slot.value == instance) {
            // The next entry moves into the slot: look at it again.
            EraseAt(i);
            continue;
        }
        i = (i + 1) & m_mask;
        ++distance;
    }
}

CInstanceIdTable::Slot* CInstanceIdTable::WalkOrder() const
{
    const uint32_t buckets = m_walkMask + 1;
    auto* order = static_cast<Slot*>(MEM_ALLOC_NOCLEAR(sizeof(Slot) * static_cast<size_t>(m_used)));
    if (order && static_cast<uint32_t>(m_used) < buckets / 2) {
        // Fewer entries than buckets: sorted whole, for less than the count
        // of every bucket would cost.
        int32_t n = 0;
        for (uint32_t k = 0; k <= m_mask; ++k)
            if (m_slots[k].stamp != 0) order[n++] = m_slots[k];
        std::sort(order, order + n, [this](const Slot& a, const Slot& b) {
            const uint32_t bucketA = static_cast<uint32_t>(a.key) & m_walkMask;
            const uint32_t bucketB = static_cast<uint32_t>(b.key) & m_walkMask;
            return bucketA != bucketB ? bucketA < bucketB : a.stamp < b.stamp;
        });
        return order;
    }
    auto* ends = static_cast<int32_t*>(MEM_ALLOC(sizeof(int32_t) * (buckets + 1)));
    if (!order || !ends) {
        MEM_FREE(order);
        MEM_FREE(ends);
        return nullptr;
    }
    // Counted out by bucket; then each bucket sorted by stamp. The slots give
    // a bucket's entries mostly in order already (its ids are mostly entered
    // in increasing order).
    for (uint32_t k = 0; k <= m_mask; ++k)
        if (m_slots[k].stamp != 0) ++ends[(static_cast<uint32_t>(m_slots[k].key) & m_walkMask) + 1];
    for (uint32_t b = 1; b <= buckets; ++b) ends[b] += ends[b - 1];
    for (uint32_t k = 0; k <= m_mask; ++k)
        if (m_slots[k].stamp != 0) order[ends[static_cast<uint32_t>(m_slots[k].key) & m_walkMask]++] = m_slots[k];
    const auto byStamp = [](const Slot& a, const Slot& b) { return a.stamp < b.stamp; };
    for (uint32_t b = 0, from = 0; b < buckets; from = static_cast<uint32_t>(ends[b++])) {
        Slot* first = order + from;
        Slot* last = order + ends[b];
        if (!std::is_sorted(first, last, byStamp)) std::sort(first, last, byStamp);
    }
    MEM_FREE(ends);
    return order;
}

int32_t CInstanceIdTable::NextInBucket(uint32_t b, uint32_t after) const
{
    int32_t best = -1;
    for (uint32_t k = 0; k <= m_mask; ++k) {
        const Slot& slot = m_slots[k];
        if (slot.stamp > after && (static_cast<uint32_t>(slot.key) & m_walkMask) == b &&
            (best < 0 || slot.stamp < m_slots[best].stamp))
            best = static_cast<int32_t>(k);
    }
    return best;
}

void CInstanceIdTable::Clear(int mode)
{
    if (mode == HASH_RELEASE_NONE || m_used == 0) {
        DropSlots();
        return;
    }
    const int32_t count = m_used;
    Slot* order = WalkOrder();
    if (!order) {
        // No memory for the order: each entry gone before its value goes.
        TakeEach([mode](CInstance* value) { Hash_ReleaseValue(value, mode); });
        return;
    }
    DropSlots();
    // The buckets from the last, each from its oldest entry.
    for (int32_t end = count; end > 0;) {
        const uint32_t bucket = static_cast<uint32_t>(order[end - 1].key) & m_walkMask;
        int32_t from = end - 1;
        while (from > 0 && (static_cast<uint32_t>(order[from - 1].key) & m_walkMask) == bucket) --from;
        for (int32_t k = from; k < end; ++k) Hash_ReleaseValue(order[k].value, mode);
        end = from;
    }
    MEM_FREE(order);
}

size_t CInstanceIdTable::TakeAll(CInstance** out, size_t capacity)
{
    size_t count = 0;
    for (uint32_t k = 0; m_used > 0 && k <= m_mask; ++k)
        if (m_slots[k].stamp != 0 && m_slots[k].value && count < capacity) out[count++] = m_slots[k].value;
    DropSlots();
    return count;
}

bool Instance_IdMapAdd(int32_t id, CInstance* instance) { return Instance_IdMap.Insert(id, instance); }

bool Instance_IdMapRemove(int32_t id) { return Instance_IdMap.Delete(id, HASH_RELEASE_NONE); }

void Instance_IdMapRemoveInstance(CInstance* instance) { Instance_IdMap.RemoveInstance(instance); }

CInstance* Instance_FindById(int32_t id) { return id < 0 ? nullptr : Instance_IdMap.Find(id); }

void Instance_IdMapClear(int mode) { Instance_IdMap.Clear(mode); }
