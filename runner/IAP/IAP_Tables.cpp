/*
 * Stores product and purchase records in slot arrays that own them, with text indexes beside the
 * arrays for finding a slot by id. The indexes keep copies of the texts, so a change to a record's
 * id has to take the old pair out first and put the new one in afterwards. Emptied purchase slots
 * go to a heap that hands back the lowest first. Parsed JSON objects live apart, in a hash under
 * the event lock, so that one thread can keep an object and another take it.
 */
#include "IAP/IAP_Tables.h"

#include <json-c/json.h>

#include <cstring>
#include <mutex>

#include "Memory/Memory_Templates.h"
#include "Memory/Memory_CRC32.h"
#include "Thread/Platform_Thread.h"

namespace {

// Slots by text: every (text, slot) pair kept, found through the CRC-32 of
// the text; a look-up takes the lowest slot of the pairs that match.
class TextIndex {
public:
    void Add(const char* text, int32_t slot)
    {
        if (!text) return;
        auto* node = static_cast<Entry*>(MEM_ALLOC(sizeof(Entry)));
        node->text = Mem_CopyText(text);
        node->slot = slot;
        m_hash.Insert(Key(text), node);
    }
    // The text must equal the one given to Add, since both the key and the comparison come from
    // it. At most one pair goes, and returning at once keeps the loop from reading a node already
    // taken out.
    void Remove(const char* text, int32_t slot)
    {
        if (!text) return;
        const int32_t key = Key(text);
        for (auto* n = m_hash.BucketOf(key).head; n; n = n->next)
            if (n->key == key && n->value->slot == slot && strcmp(n->value->text, text) == 0) {
                Free(n->value);
                m_hash.RemoveNode(n);
                return;
            }
    }
    // Different texts can share a CRC-32, so strcmp settles each key match. The accept test comes
    // last and sees only slots with the right text that would lower the result: for pairs in slots
    // 7, 3 and 5, met in that order, it is asked about 7 and 3 and, if both pass, 3 is returned
    // without asking about 5.
    template <class Accept>
    int32_t Lowest(const char* text, Accept&& accept) const
    {
        if (!text) return -1;
        const int32_t key = Key(text);
        int32_t best = -1;
        for (auto* n = m_hash.BucketOf(key).head; n; n = n->next)
            if (n->key == key && (best < 0 || n->value->slot < best) && strcmp(n->value->text, text) == 0 &&
                accept(n->value->slot))
                best = n->value->slot;
        return best;
    }
    int32_t Lowest(const char* text) const
    {
        return Lowest(text, [](int32_t) { return true; });
    }
    void Clear()
    {
        m_hash.ForEach([](int32_t, Entry* e) { Free(e); });
        m_hash.Clear(HASH_RELEASE_NONE);
    }

private:
    struct Entry {
        char* text;
        int32_t slot;
    };
    static int32_t Key(const char* text) { return static_cast<int32_t>(CRC32_String(text)); }
    static void Free(Entry* e)
    {
        MEM_FREE(e->text);
        MEM_FREE(e);
    }
    Hash<Entry> m_hash{256};
};

// The empty purchase slots below the table's length, lowest on top (a
// binary heap).
class FreeSlots {
public:
    // Moves larger parents down until the slot fits: pushing 1 onto {2, 5} starts at position 2,
    // moves the 2 down there and leaves {1, 5, 2}. A slot must not be pushed twice, or two
    // purchases would be given the same one.
    void Push(int32_t slot)
    {
        if (m_count == m_capacity) {
            m_capacity = m_capacity ? m_capacity * 2 : 16;
            m_slots = static_cast<int32_t*>(MEM_REALLOC(m_slots, sizeof(int32_t) * static_cast<size_t>(m_capacity)));
        }
        int32_t i = m_count++;
        while (i > 0 && m_slots[(i - 1) / 2] > slot) {
            m_slots[i] = m_slots[(i - 1) / 2];
            i = (i - 1) / 2;
        }
        m_slots[i] = slot;
    }
    // Takes the root, then lets the last element sink from the top past smaller children: {1, 5,
    // 2} gives 1, and the 2 settles at the root, leaving {2, 5}. An empty heap gives -1, which
    // IAPTable_NewPurchase reads as no free slot.
    int32_t Pop()
    {
        if (m_count == 0) return -1;
        const int32_t top = m_slots[0];
        const int32_t last = m_slots[--m_count];
        int32_t i = 0;
        for (;;) {
            int32_t child = 2 * i + 1;
            if (child >= m_count) break;
            if (child + 1 < m_count && m_slots[child + 1] < m_slots[child]) ++child;
            if (m_slots[child] >= last) break;
            m_slots[i] = m_slots[child];
            i = child;
        }
        if (m_count > 0) m_slots[i] = last;
        return top;
    }
    void Clear()
    {
        MEM_FREE(m_slots);
        m_slots = nullptr;
        m_count = m_capacity = 0;
    }

private:
    int32_t* m_slots = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
};

cARRAY_CLASS<IAPProduct> g_products;
TextIndex g_productIds;

cARRAY_CLASS<IAPPurchase> g_purchases;
FreeSlots g_freePurchases;
TextIndex g_orderIds;
TextIndex g_purchaseProducts;

struct JsonSlot {
    json_object* object;
};
Hash<JsonSlot> g_json(64);
int32_t g_nextJson = 0;

// Asks for double the capacity unless more is needed: with capacity 8, length 9 asks for 16 and
// length 40 asks for 40. IAPTable_SetProduct treats a non-null slot as an old product, so slots
// added here have to read null.
void Grow(cARRAY_CLASS<IAPProduct>& table, int32_t length)
{
    if (length > table.capacity) table.SetLength(length > table.capacity * 2 ? length : table.capacity * 2);
    if (length > table.length) table.length = length;
}

void IndexPurchase(int32_t index, bool add)
{
    const IAPPurchase* p = g_purchases.Get(index);
    if (!p) return;
    if (add) {
        g_orderIds.Add(p->orderId, index);
        g_purchaseProducts.Add(p->productId, index);
    } else {
        g_orderIds.Remove(p->orderId, index);
        g_purchaseProducts.Remove(p->productId, index);
    }
}

}  // namespace

CMutex& IAPTable_EventLock() { return CMUTEX_ON_FIRST_USE("comsiapevents"); }

// ---- products -------------------------------------------------------------------------------

int32_t IAPTable_ProductCount() { return g_products.length; }

IAPProduct* IAPTable_Product(int32_t index)
{
    return index >= 0 && index < g_products.length ? g_products.items[index] : nullptr;
}

void IAPTable_SetProduct(int32_t index, IAPProduct* product)
{
    if (index < 0) return;
    Grow(g_products, index + 1);
    if (IAPProduct* old = g_products.items[index]) {
        // The old id is read from the old record, so its pair goes before the record is deleted.
        g_productIds.Remove(old->id, index);
        Mem_Delete(old);
    }
    g_products.items[index] = product;
    if (product) g_productIds.Add(product->id, index);
}

int32_t IAPTable_AppendProduct(IAPProduct* product)
{
    const int32_t index = g_products.length;
    IAPTable_SetProduct(index, product);
    return index;
}

void IAPTable_ClearProducts()
{
    for (int32_t i = 0; i < g_products.length; ++i) IAPTable_SetProduct(i, nullptr);
}

int32_t IAPTable_FindProductById(const char* id) { return g_productIds.Lowest(id); }

void IAPTable_UpdateProduct(int32_t index, const IAPProduct& source)
{
    IAPProduct* product = IAPTable_Product(index);
    if (!product) return;
    g_productIds.Remove(product->id, index);
    product->CopyFrom(source);
    g_productIds.Add(product->id, index);
}

// ---- purchases ------------------------------------------------------------------------------

int32_t IAPTable_PurchaseCount() { return g_purchases.length; }

IAPPurchase* IAPTable_Purchase(int32_t index)
{
    return index >= 0 && index < g_purchases.length ? g_purchases.items[index] : nullptr;
}

int32_t IAPTable_NewPurchase()
{
    // With slots 0 to 4 in use, removing 3 and then 1 makes the next three calls return 1, 3 and
    // 5. The new record is in neither index until its texts are set through the calls below.
    int32_t index = g_freePurchases.Pop();
    if (index < 0) {
        index = g_purchases.length;
        if (index >= g_purchases.capacity) g_purchases.SetLength(g_purchases.capacity ? g_purchases.capacity * 2 : 16);
        g_purchases.length = index + 1;
    }
    g_purchases.items[index] = Mem_New<IAPPurchase>();
    return index;
}

void IAPTable_SetPurchaseProduct(int32_t index, const char* productId)
{
    IAPPurchase* p = IAPTable_Purchase(index);
    if (!p) return;
    IndexPurchase(index, false);
    IAP_SetText(&p->productId, productId);
    IndexPurchase(index, true);
}

void IAPTable_UpdatePurchase(int32_t index, const IAPPurchase& source)
{
    IAPPurchase* p = IAPTable_Purchase(index);
    if (!p) return;
    IndexPurchase(index, false);
    p->CopyFrom(source);
    IndexPurchase(index, true);
}

void IAPTable_RemovePurchase(int32_t index)
{
    IAPPurchase* p = IAPTable_Purchase(index);
    if (!p) return;
    // Unindexed while the record still exists. The look-ups below read records through indexed
    // slots without a null check, so no pair may point at an empty slot.
    IndexPurchase(index, false);
    Mem_Delete(p);
    g_purchases.items[index] = nullptr;
    g_freePurchases.Push(index);
}

int32_t IAPTable_FindPurchaseByOrder(const char* orderId) { return g_orderIds.Lowest(orderId); }

int32_t IAPTable_FindPurchaseOfProduct(const char* productId)
{
    // The state is read from the record at each look-up rather than indexed, so a change of
    // purchaseState needs no re-indexing.
    return g_purchaseProducts.Lowest(productId, [](int32_t slot) { return g_purchases.items[slot]->purchaseState == 0; });
}

int32_t IAPTable_FindPurchaseWithToken(const char* productId, const char* token)
{
    return g_purchaseProducts.Lowest(productId, [token](int32_t slot) {
        const char* own = g_purchases.items[slot]->token;
        // When either token is null, the pointer comparison is true only if both are.
        return own && token ? strcmp(own, token) == 0 : own == token;
    });
}

// ---- parsed JSON objects --------------------------------------------------------------------

int32_t IAPTable_KeepJson(json_object* object)
{
    auto* slot = static_cast<JsonSlot*>(MEM_ALLOC(sizeof(JsonSlot)));
    slot->object = object;
    // Choosing the index and inserting under one hold keeps two threads from picking the same
    // number. The counter moves before use, so the first index after a start is 1.
    std::lock_guard<CMutex> hold(IAPTable_EventLock());
    // Indexes start again at 0 after the largest; one still in use is passed over.
    do {
        g_nextJson = g_nextJson == INT32_MAX ? 0 : g_nextJson + 1;
    } while (g_json.Find(g_nextJson));
    g_json.Insert(g_nextJson, slot);
    return g_nextJson;
}

json_object* IAPTable_TakeJson(int32_t index)
{
    JsonSlot* slot = nullptr;
    {
        // Removing the node under the lock means that of two callers asking for the same index,
        // one gets the object and the other gets null.
        std::lock_guard<CMutex> hold(IAPTable_EventLock());
        auto* node = g_json.FindNode(index);
        if (!node) return nullptr;
        slot = node->value;
        g_json.RemoveNode(node);
    }
    json_object* object = slot->object;
    MEM_FREE(slot);
    return object;
}

// ---- the end --------------------------------------------------------------------------------

void IAPTable_FreeAll()
{
    for (int32_t i = 0; i < g_products.length; ++i) Mem_Delete(g_products.items[i]);
    g_products.SetLength(0);
    g_productIds.Clear();
    for (int32_t i = 0; i < g_purchases.length; ++i) Mem_Delete(g_purchases.items[i]);
    g_purchases.SetLength(0);
    g_freePurchases.Clear();
    g_orderIds.Clear();
    g_purchaseProducts.Clear();
    std::lock_guard<CMutex> hold(IAPTable_EventLock());
    g_json.ForEach([](int32_t, JsonSlot* slot) {
        // Objects nobody took still carry the reference handed to IAPTable_KeepJson, which is
        // released here.
        json_object_put(slot->object);
        MEM_FREE(slot);
    });
    g_json.Clear(HASH_RELEASE_NONE);
    g_nextJson = 0;
}
