#include "Support/Support_DSMap.h"

#include <climits>
#include <new>

#include "Code/Code_Collect.h"
#include "Code/Code_Compare.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_CRC32.h"
#include "Memory/Memory_Manager.h"
#include "Memory/Memory_Templates.h"
#include "Support/Support_DSCommon.h"

// ---- entries ------------------------------------------------------------------

CDS_MapEntry* CDS_MapEntry::New(const RValue* key, const RValue* value)
{
    // A zeroed block holds the number 0 twice: nothing to release before
    // the copies go in.
    CDS_MapEntry* entry = Mem_New<CDS_MapEntry>();
    if (!entry) return nullptr;
    const RValue undefined = RValue_Undefined();
    RValue::Assign(&entry->key, key ? key : &undefined);
    RValue::Assign(&entry->value, value ? value : &undefined);
    return entry;
}

void CDS_MapEntry::Destroy(CDS_MapEntry* entry) { Mem_Delete(entry); }

CDS_MapEntry::~CDS_MapEntry()
{
    RValue::Free(&key);
    RValue::Free(&value);
}

void CDS_MapEntry::SetKey(const RValue* newKey) { RValue::Assign(&key, newKey); }
void CDS_MapEntry::SetValue(const RValue* newValue) { RValue::Assign(&value, newValue); }

// ---- the hash table -------------------------------------------------------------

void HashMap_Dispose(CDS_MapEntry* element, int disposal)
{
    if (!element) return;
    switch (disposal) {
    case HASHMAP_DISPOSE_ENTRY:
    case HASHMAP_DISPOSE_RELEASE:
        CDS_MapEntry::Destroy(element);
        break;
    case HASHMAP_DISPOSE_FREE:
        MEM_FREE(element);
        break;
    default:
        break;
    }
}

namespace {

uint32_t IndexHome(uint32_t hash)
{
    // The low bits already pick the chain; mix them all before they pick a slot.
    hash ^= hash >> 16;
    hash *= 0x7feb352du;
    hash ^= hash >> 15;
    hash *= 0x846ca68bu;
    hash ^= hash >> 16;
    return hash;
}

// The index is made once a table holds this many nodes per bucket on average
// (and a few in all): shorter chains cost less to walk than it does to keep.
constexpr int32_t kIndexChainLength = 2;
constexpr int32_t kIndexMinimumNodes = 8;
// Up to this many nodes a table keeps no bucket array (most maps made from
// JSON objects and results are this small): one list in arrival order.
constexpr int32_t kSmallNodes = 8;

}  // namespace

CHashMap::IndexSlot* CHashMap::FindSlot(uint32_t hash) const
{
    if (!m_index) return nullptr;
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    for (uint32_t i = IndexHome(hash) & mask;; i = (i + 1) & mask) {
        IndexSlot& slot = m_index[i];
        if (slot.nodes == 0) return nullptr;
        if (slot.hash == hash) return &slot;
    }
}

// Room for at least `least` hashes at half load, doubling from 64.
bool CHashMap::GrowIndex(int32_t least)
{
    int64_t capacity = m_index ? int64_t{m_indexMask + 1} * 2 : 64;
    while (capacity < int64_t{least} * 2) capacity *= 2;
    if (capacity > INT32_MAX / 2) return false;
    auto* fresh = static_cast<IndexSlot*>(MEM_ALLOC(sizeof(IndexSlot) * static_cast<size_t>(capacity)));
    if (!fresh) return false;
    const uint32_t mask = static_cast<uint32_t>(capacity - 1);
    for (int32_t k = 0; m_index && k <= m_indexMask; ++k) {
        if (m_index[k].nodes == 0) continue;
        uint32_t i = IndexHome(m_index[k].hash) & mask;
        while (fresh[i].nodes != 0) i = (i + 1) & mask;
        fresh[i] = m_index[k];
    }
    MEM_FREE(m_index);
    m_index = fresh;
    m_indexMask = static_cast<int32_t>(capacity - 1);
    return true;
}

// False when the index would have to grow and cannot (it stays as it was).
bool CHashMap::IndexAdd(CHashMapNode* node)
{
    if (IndexSlot* slot = FindSlot(node->hash)) {
        ++slot->nodes;
        return true;
    }
    if ((m_indexUsed + 1) * 2 > m_indexMask + 1 && !GrowIndex(m_indexUsed + 1)) return false;
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    uint32_t i = IndexHome(node->hash) & mask;
    while (m_index[i].nodes != 0) i = (i + 1) & mask;
    m_index[i] = IndexSlot{node->hash, 1, node};
    ++m_indexUsed;
    return true;
}

void CHashMap::IndexRemove(CHashMapNode* node)
{
    IndexSlot* slot = FindSlot(node->hash);
    if (!slot) return;
    if (--slot->nodes > 0) {
        if (slot->first == node) slot->first = NextOfHash(node);
        return;
    }
    const uint32_t mask = static_cast<uint32_t>(m_indexMask);
    OpenTable_EraseAt(m_index, mask, static_cast<uint32_t>(slot - m_index),
                      [](const IndexSlot& e) { return e.nodes == 0; },
                      [mask](const IndexSlot& e) { return IndexHome(e.hash) & mask; });
    --m_indexUsed;
}

void CHashMap::DropIndex()
{
    MEM_FREE(m_index);
    m_index = nullptr;
    m_indexMask = -1;
    m_indexUsed = 0;
}

CHashMapNode* CHashMap::FirstOfHash(uint32_t hash, int32_t* nodes) const
{
    if (m_index) {
        const IndexSlot* slot = FindSlot(hash);
        *nodes = slot ? slot->nodes : 0;
        return slot ? slot->first : nullptr;
    }
    *nodes = -1;
    CHashMapNode* node = buckets ? buckets[hash & static_cast<uint32_t>(mask)].first : m_smallFirst;
    for (; node; node = node->next)
        if (node->hash == hash) return node;
    return nullptr;
}

CHashMapNode* CHashMap::NextOfHash(const CHashMapNode* node)
{
    for (CHashMapNode* next = node->next; next; next = next->next)
        if (next->hash == node->hash) return next;
    return nullptr;
}

CHashMap* CHashMap::Create(int32_t bucketCount)
{
    if (bucketCount < 1) bucketCount = 1;
    CHashMap* table = Mem_New<CHashMap>();
    if (!table) return nullptr;
    table->mask = bucketCount - 1;
    table->count = 0;
    return table;
}

void CHashMap::Destroy(CHashMap* table) { Mem_Delete(table); }

CHashMap::~CHashMap()
{
    Clear(HASHMAP_DISPOSE_ENTRY);
    MEM_FREE(buckets);
    buckets = nullptr;
    DropIndex();
}

bool CHashMap::MakeBuckets()
{
    auto* made = static_cast<CHashMapBucket*>(MEM_ALLOC(static_cast<size_t>(mask + 1) * sizeof(CHashMapBucket)));
    if (!made) return false;
    buckets = made;
    // The nodes so far, in the order they came, each to the end of its chain.
    CHashMapNode* node = m_smallFirst;
    m_smallFirst = m_smallLast = nullptr;
    while (node) {
        CHashMapNode* next = node->next;
        CHashMapBucket& bucket = buckets[BucketOf(node)];
        node->previous = bucket.last;
        node->next = nullptr;
        if (bucket.last) bucket.last->next = node;
        else bucket.first = node;
        bucket.last = node;
        node = next;
    }
    return true;
}

bool CHashMap::Insert(uint32_t hash, CDS_MapEntry* element)
{
    auto* node = static_cast<CHashMapNode*>(MEM_ALLOC(sizeof(CHashMapNode)));
    // A table past its small size needs its buckets: without them every
    // walk would go along all of its nodes.
    if (!node || (!buckets && count >= kSmallNodes && !MakeBuckets())) {
        MEM_FREE(node);
        HashMap_Dispose(element, HASHMAP_DISPOSE_ENTRY);
        return false;
    }
    node->next = nullptr;
    node->hash = hash;
    node->element = element;
    if (!buckets) {
        // A small table: one list in the order the nodes came (the chains
        // would hold them in that order too).
        node->previous = m_smallLast;
        if (m_smallLast) m_smallLast->next = node;
        else m_smallFirst = node;
        m_smallLast = node;
        ++count;
        return true;
    }
    CHashMapBucket& bucket = buckets[hash & static_cast<uint32_t>(mask)];
    node->previous = bucket.last;
    if (bucket.last) {
        bucket.last->next = node;
    } else {
        bucket.first = node;
    }
    bucket.last = node;
    ++count;
    bool indexed = true;
    if (m_index) {
        indexed = IndexAdd(node);
    } else if (count >= kIndexMinimumNodes && count > (mask + 1) * kIndexChainLength) {
        // Index every node so far, in chain order, so each hash's first node
        // is the first of its chain; room for all of them first.
        indexed = GrowIndex(count);
        for (int32_t b = 0; indexed && b <= mask; ++b)
            for (CHashMapNode* n = buckets[b].first; n; n = n->next) IndexAdd(n);
    }
    // A table that cannot keep its index would walk its long chains at
    // every look-up: the node is not taken.
    if (!indexed) {
        Unlink(node);
        --count;
        MEM_FREE(node);
        HashMap_Dispose(element, HASHMAP_DISPOSE_ENTRY);
        return false;
    }
    return true;
}

void CHashMap::Unlink(CHashMapNode* node)
{
    CHashMapNode*& first = buckets ? buckets[BucketOf(node)].first : m_smallFirst;
    CHashMapNode*& last = buckets ? buckets[BucketOf(node)].last : m_smallLast;
    if (node->previous) {
        node->previous->next = node->next;
    } else {
        first = node->next;
    }
    if (node->next) {
        node->next->previous = node->previous;
    } else {
        last = node->previous;
    }
}

void CHashMap::Remove(CHashMapNode* node, int disposal)
{
    if (m_index) IndexRemove(node);
    Unlink(node);
    --count;
    CDS_MapEntry* element = node->element;
    MEM_FREE(node);
    HashMap_Dispose(element, disposal);
}

bool CHashMap::Delete(uint32_t hash, int disposal)
{
    int32_t nodes;
    CHashMapNode* node = FirstOfHash(hash, &nodes);
    if (!node) return false;
    Remove(node, disposal);
    return true;
}

namespace {
void FreeChain(CHashMapNode* node, int disposal)
{
    while (node) {
        CHashMapNode* next = node->next;
        CDS_MapEntry* element = node->element;
        MEM_FREE(node);
        HashMap_Dispose(element, disposal);
        node = next;
    }
}
}  // namespace

void CHashMap::Clear(int disposal)
{
    DropIndex();
    CHashMapNode* small = m_smallFirst;
    m_smallFirst = m_smallLast = nullptr;
    FreeChain(small, disposal);
    if (buckets) {
        for (int32_t b = mask; b >= 0; --b) {
            CHashMapNode* node = buckets[b].first;
            buckets[b].first = buckets[b].last = nullptr;
            FreeChain(node, disposal);
        }
    }
    count = 0;
}

CHashMapNode* CHashMap::DetachInOrder()
{
    DropIndex();
    CHashMapNode* chain = nullptr;
    CHashMapNode* chainEnd = nullptr;
    auto append = [&](CHashMapNode* node) {
        node->next = nullptr;
        if (chainEnd) chainEnd->next = node;
        else chain = node;
        chainEnd = node;
    };
    if (buckets) {
        for (int32_t b = 0; b <= mask; ++b) {
            CHashMapBucket& bucket = buckets[b];
            if (!bucket.first) continue;
            if (chainEnd) chainEnd->next = bucket.first;
            else chain = bucket.first;
            chainEnd = bucket.last;
            bucket.first = bucket.last = nullptr;
        }
    }
    // A small table's nodes, by bucket and then as they came: taken out
    // one lowest bucket at a time.
    while (m_smallFirst) {
        CHashMapNode* lowest = m_smallFirst;
        for (CHashMapNode* n = m_smallFirst->next; n; n = n->next)
            if (BucketOf(n) < BucketOf(lowest)) lowest = n;
        const uint32_t b = BucketOf(lowest);
        for (CHashMapNode* n = lowest; n;) {
            CHashMapNode* next = n->next;
            if (BucketOf(n) == b) {
                if (n->previous) n->previous->next = n->next;
                else m_smallFirst = n->next;
                if (n->next) n->next->previous = n->previous;
                else m_smallLast = n->previous;
                append(n);
            }
            n = next;
        }
    }
    count = 0;
    return chain;
}

// In a small table the iteration order (bucket, then arrival) is worked out
// from the one list; it holds a few nodes, so the walks are short.

CHashMapNode* CHashMap::First() const
{
    if (!buckets) {
        CHashMapNode* best = m_smallFirst;
        for (CHashMapNode* n = best; n; n = n->next)
            if (BucketOf(n) < BucketOf(best)) best = n;
        return best;
    }
    for (int32_t b = 0; b <= mask; ++b)
        if (buckets[b].first) return buckets[b].first;
    return nullptr;
}

CHashMapNode* CHashMap::Last() const
{
    if (!buckets) {
        CHashMapNode* best = m_smallFirst;
        for (CHashMapNode* n = best; n; n = n->next)
            if (BucketOf(n) >= BucketOf(best)) best = n;
        return best;
    }
    for (int32_t b = mask; b >= 0; --b)
        if (buckets[b].last) return buckets[b].last;
    return nullptr;
}

CHashMapNode* CHashMap::Next(const CHashMapNode* node) const
{
    if (!buckets) {
        const uint32_t b = BucketOf(node);
        for (CHashMapNode* n = node->next; n; n = n->next)
            if (BucketOf(n) == b) return n;
        CHashMapNode* best = nullptr;
        for (CHashMapNode* n = m_smallFirst; n; n = n->next)
            if (BucketOf(n) > b && (!best || BucketOf(n) < BucketOf(best))) best = n;
        return best;
    }
    if (node->next) return node->next;
    for (int32_t b = static_cast<int32_t>(node->hash & static_cast<uint32_t>(mask)) + 1; b <= mask; ++b)
        if (buckets[b].first) return buckets[b].first;
    return nullptr;
}

CHashMapNode* CHashMap::Previous(const CHashMapNode* node) const
{
    if (!buckets) {
        const uint32_t b = BucketOf(node);
        for (CHashMapNode* n = node->previous; n; n = n->previous)
            if (BucketOf(n) == b) return n;
        CHashMapNode* best = nullptr;
        for (CHashMapNode* n = m_smallFirst; n; n = n->next)
            if (BucketOf(n) < b && (!best || BucketOf(n) >= BucketOf(best))) best = n;
        return best;
    }
    if (node->previous) return node->previous;
    for (int32_t b = static_cast<int32_t>(node->hash & static_cast<uint32_t>(mask)) - 1; b >= 0; --b)
        if (buckets[b].last) return buckets[b].last;
    return nullptr;
}

// ---- the map ----------------------------------------------------------------------

CDS_Map::CDS_Map() : table(CHashMap::Create(kDefaultBuckets)) {}

CDS_Map* CDS_Map::CreateSized(int32_t n)
{
    if (n < 0) return nullptr;
    CHashMap* ownTable = CHashMap::Create(n);
    if (!ownTable) return nullptr;
    void* block = MEM_ALLOC(sizeof(CDS_Map));
    if (!block) {
        CHashMap::Destroy(ownTable);
        return nullptr;
    }
    return new (block) CDS_Map(ownTable);
}

CDS_Map::~CDS_Map()
{
    Clear();
    CHashMap::Destroy(table);
    table = nullptr;
}

uint32_t CDS_Map::HashKey(const RValue* key)
{
    switch (key->Kind()) {
    case VALUE_STRING:
        return CRC32_String(key->pStr ? key->pStr->text : nullptr);
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        return CRC32_Compute(&key->v64, sizeof key->v64);
    case VALUE_UNDEFINED:
    case VALUE_UNSET:
        return 0;
    default: {
        // Numbers of every kind hash as the same double.
        RValue number = *key;
        const double d = RValue_AsReal(&number);
        return CRC32_Compute(&d, sizeof d);
    }
    }
}

CHashMapNode* CDS_Map::FindNode(const RValue* key, uint32_t hash)
{
    if (!table) return nullptr;
    // The nodes of the hash in chain order; two keys rarely share one.
    int32_t nodes;
    CHashMapNode* node = table->FirstOfHash(hash, &nodes);
    while (node) {
        if (node->element && RValue_Compare(&node->element->key, key, g_DSPrecision) == 0)
            return node;
        if (nodes > 0 && --nodes == 0) break;
        node = CHashMap::NextOfHash(node);
    }
    return nullptr;
}

CDS_MapEntry* CDS_Map::Find(const RValue* key)
{
    CHashMapNode* node = FindNode(key, HashKey(key));
    return node ? node->element : nullptr;
}

bool CDS_Map::Add(const RValue* key, const RValue* value)
{
    if (!table) return false;
    const uint32_t hash = HashKey(key);
    if (FindNode(key, hash)) return false;
    CDS_MapEntry* entry = CDS_MapEntry::New(key, value);
    if (!entry || !table->Insert(hash, entry)) {
        Error_ReportOutOfMemory();
        return false;
    }
    return true;
}

bool CDS_Map::AddPair(const char* key, double real, const char* text)
{
    RValue k = RValue_Undefined();
    RValue v = RValue_Undefined();
    RValue_SetString(&k, key);
    if (text) {
        RValue_SetString(&v, text);
    } else {
        RValue_SetReal(&v, real);
    }
    const bool added = Add(&k, &v);
    RValue::Free(&k);
    RValue::Free(&v);
    return added;
}

bool CDS_Map::Replace(const RValue* key, const RValue* value)
{
    if (CDS_MapEntry* entry = Find(key)) {
        entry->SetValue(value);
        return true;
    }
    Add(key, value);
    return false;
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* previous)
{
    if (!table) return;
    const uint32_t hash = HashKey(key);
    // The key itself is compared, not only its hash: a key that merely
    // shares the CRC-32 is a different key and keeps its entry.
    if (CHashMapNode* node = FindNode(key, hash)) {
        if (previous) RValue::Assign(previous, &node->element->value);
        node->element->SetKey(key);
        node->element->SetValue(value);
        return;
    }
    if (previous) RValue::Assign(previous, value);
    CDS_MapEntry* entry = CDS_MapEntry::New(key, value);
    if (!entry || !table->Insert(hash, entry)) Error_ReportOutOfMemory();
}

bool CDS_Map::Delete(const RValue* key)
{
    // As Set: only the entry of this very key goes, never a colliding one.
    CHashMapNode* node = FindNode(key, HashKey(key));
    if (!node) return false;
    table->Remove(node, HASHMAP_DISPOSE_ENTRY);
    return true;
}

RValue* CDS_Map::FindFirst()
{
    CHashMapNode* node = table ? table->First() : nullptr;
    return node && node->element ? &node->element->key : nullptr;
}

RValue* CDS_Map::FindLast()
{
    CHashMapNode* node = table ? table->Last() : nullptr;
    return node && node->element ? &node->element->key : nullptr;
}

CHashMapNode* CDS_Map::FindEqualInOrder(const RValue* key, CHashMapNode** previous)
{
    *previous = nullptr;
    if (!table) return nullptr;
    if (key->Kind() == VALUE_STRING) {
        // Equal strings always share a hash, so the first equal key in
        // iteration order is the first one of its bucket: found directly.
        CHashMapNode* node = FindNode(key, HashKey(key));
        if (node) *previous = table->Previous(node);
        return node;
    }
    CHashMapNode* before = nullptr;
    for (CHashMapNode* node = table->First(); node; node = table->Next(node)) {
        if (!node->element) return nullptr;
        if (RValue_Compare(key, &node->element->key, g_DSPrecision) == 0) {
            *previous = before;
            return node;
        }
        before = node;
    }
    return nullptr;
}

RValue* CDS_Map::FindNext(const RValue* key)
{
    CHashMapNode* previous;
    CHashMapNode* node = FindEqualInOrder(key, &previous);
    if (!node) return nullptr;
    CHashMapNode* next = table->Next(node);
    return next && next->element ? &next->element->key : nullptr;
}

RValue* CDS_Map::FindPrevious(const RValue* key)
{
    CHashMapNode* previous;
    CHashMapNode* node = FindEqualInOrder(key, &previous);
    if (!node || !previous || !previous->element) return nullptr;
    return &previous->element->key;
}

void CDS_Map::Copy(const CDS_Map* source)
{
    if (!source || source == this || !table) return;
    table->Clear(HASHMAP_DISPOSE_ENTRY);
    // A copy memory cannot hold whole is reported once, and keeps what it took.
    bool complete = true;
    source->ForEach([this, &complete](CDS_MapEntry* from) {
        if (!complete) return;
        CDS_MapEntry* entry = CDS_MapEntry::New(&from->key, &from->value);
        complete = entry && table->Insert(HashKey(&entry->key), entry);
    });
    if (!complete) Error_ReportOutOfMemory();
}

void CDS_Map::Clear()
{
    DSLockGuard lock;
    if (!table || table->count == 0) return;
    // Every node is taken out into one chain in iteration order and the map
    // is left empty before any owned container is destroyed: one that leads
    // back to this map (or destroys it) finds nothing half-released.
    CHashMapNode* chain = table->DetachInOrder();
    // From here on `this` may be gone.
    for (CHashMapNode* node = chain; node; node = node->next)
        if (node->element && DS_IsOwnedMark(&node->element->value)) DS_DestroyOwned(&node->element->value);
    while (chain) {
        CHashMapNode* next = chain->next;
        CDS_MapEntry* element = chain->element;
        MEM_FREE(chain);
        HashMap_Dispose(element, HASHMAP_DISPOSE_ENTRY);
        chain = next;
    }
}

void CDS_Map::MarkValues(uint8_t* marks, int32_t length)
{
    ForEach([&](CDS_MapEntry* entry) {
        GC_MarkRValue(&entry->key, marks, length);
        GC_MarkRValue(&entry->value, marks, length);
    });
}
