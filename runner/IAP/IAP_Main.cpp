/*
 * Runs in-app purchases as a small state machine: built-in calls become requests, requests go to
 * the current store backend or wait, and the backend's answers return as queued event maps.
 * IAP_ProcessEvents drains that queue; HandleEvent applies an answer to the product and purchase
 * tables, moves g_storeState on and starts at most one waiting request, before game code sees the
 * event. The state and the deferred queue have no lock of their own and belong to the main thread,
 * while the event queue is shared with posting threads. IAP_InstallServices hooks the draining
 * into the asynchronous stage.
 */
#include "IAP/IAP_Main.h"

#include <json-c/json.h>
#include <strings.h>

#include <mutex>

#include "Code/Code_Console.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "IAP/IAP_Store.h"
#include "IAP/IAP_Tables.h"
#include "IO/IO_Async.h"
#include "IO/IO_InstanceEvents.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSPool.h"
#include "Support/Support_JSON.h"
#include "Thread/Platform_Thread.h"
#include "Variable/Variable_Instance.h"

namespace {

// Owns product and payload, both copied by NewRequest, so a request can wait in the queue while
// the caller's strings or the catalogue change.
struct IAPRequest {
    int32_t type;
    char* product;
    char* payload;
    int32_t purchaseIndex;
    IAPRequest* next;
};

struct QueuedEvent {
    CDS_Map* map;
    QueuedEvent* next;
};

// Execute moves this into a state of waiting for the store, and HandleEvent brings it out again
// when the answer is handled. Posting an event does not touch it, so a store that answers at once
// still changes the state only at the next IAP_ProcessEvents.
int32_t g_storeState = kIAPStateNotActivated;
IAPRequest* g_deferredHead = nullptr;
IAPRequest* g_deferredTail = nullptr;
QueuedEvent* g_eventHead = nullptr;  // under "comsiapevents"
QueuedEvent* g_eventTail = nullptr;

tagIConsole* Billing() { return Console_Debug(); }

IAPRequest* NewRequest(int32_t type, const char* product = nullptr, const char* payload = nullptr,
                       int32_t purchaseIndex = -1)
{
    auto* request = static_cast<IAPRequest*>(MEM_ALLOC(sizeof(IAPRequest)));
    request->type = type;
    request->product = Mem_CopyText(product);
    request->payload = Mem_CopyText(payload);
    request->purchaseIndex = purchaseIndex;
    return request;
}

void FreeRequest(IAPRequest* request)
{
    if (!request) return;
    MEM_FREE(request->product);
    MEM_FREE(request->payload);
    MEM_FREE(request);
}

// Sends the request to the store and frees it. The strings handed to the backend die with the
// request when this returns, so a backend that goes on working after the call needs its own
// copies.
void Execute(IAPRequest* request)
{
    // HandleEvent gets here with the guard already held by IAP_ProcessEvents, so the lock has to
    // allow nesting on one thread.
    DSLockGuard lock;
    const IAPStoreBackend& store = IAPStore_Current();
    switch (request->type) {
    case kIAPRequestActivate:
        g_storeState = kIAPStateActivating;
        store.activate();
        break;
    case kIAPRequestPurchase:
        g_storeState = kIAPStateBusy;
        store.purchase(request->product, request->payload, request->purchaseIndex);
        break;
    case kIAPRequestConsume:
        g_storeState = kIAPStateBusy;
        store.consume(request->product);
        break;
    case kIAPRequestDetails:
        g_storeState = kIAPStateBusy;
        store.queryProduct(request->product);
        break;
    case kIAPRequestRestore:
        g_storeState = kIAPStateRestoring;
        store.restore();
        break;
    default:
        // An unknown type sends nothing and so gets no answer; the state must not be left waiting
        // for one.
        g_storeState = kIAPStateAvailable;
        break;
    }
    FreeRequest(request);
}

// Keeps the request, in order of arrival, until HandleEvent takes it out; the queue owns it from
// here.
void Defer(IAPRequest* request)
{
    Billing()->Output("BILLING: Request deferred, store isn't available right now\n");
    request->next = nullptr;
    if (g_deferredTail) g_deferredTail->next = request;
    else g_deferredHead = request;
    g_deferredTail = request;
}

IAPRequest* TakeDeferred()
{
    IAPRequest* request = g_deferredHead;
    if (!request) return nullptr;
    g_deferredHead = request->next;
    // Without this the tail would still point at the request just handed out, and the next Defer
    // would link onto memory that Execute has freed.
    if (!g_deferredHead) g_deferredTail = nullptr;
    return request;
}

// Takes ownership of the request on every path: it is freed here, queued by Defer, or run and
// freed by Execute. The caller must not use it afterwards.
void Submit(IAPRequest* request)
{
    switch (g_storeState) {
    case kIAPStateNotActivated:
    case kIAPStateUnavailable:
        Billing()->Output("BILLING: Request ignored; Store is not available\n");
        FreeRequest(request);
        break;
    case kIAPStateActivating:
    case kIAPStateBusy:
        Defer(request);
        break;
    case kIAPStateAvailable:
        Execute(request);
        break;
    // Restoring ends up here, so a request made meanwhile is dropped without a message.
    default:
        FreeRequest(request);
        break;
    }
}

void Post(CDS_Map* map)
{
    if (!map) return;
    // The node is allocated before the lock is taken, so the lock covers only the linking.
    auto* event = static_cast<QueuedEvent*>(MEM_ALLOC(sizeof(QueuedEvent)));
    event->map = map;
    std::lock_guard<CMutex> hold(IAPTable_EventLock());
    if (g_eventTail) g_eventTail->next = event;
    else g_eventHead = event;
    g_eventTail = event;
}

// The whole queue, which is left empty.
QueuedEvent* TakeQueuedEvents()
{
    // Detaching the whole list at once keeps the lock short: handlers run without it, and events
    // posted while they run wait for the next call.
    std::lock_guard<CMutex> hold(IAPTable_EventLock());
    QueuedEvent* events = g_eventHead;
    g_eventHead = g_eventTail = nullptr;
    return events;
}

CDS_Map* NewEventMap(int32_t type)
{
    CDS_Map* map = Mem_New<CDS_Map>();
    if (map) map->AddPair("type", type, nullptr);
    return map;
}

// ---- handling ---------------------------------------------------------------------------------

bool MapInt(CDS_Map* map, const char* key, int32_t* out)
{
    // A missing key leaves *out alone, so callers preset it with the value they want in that case.
    const RValue* v = IAP_MapValue(map, key);
    if (!v) return false;
    // The conversion takes a non-const pointer; working on a copy keeps it away from the value
    // stored in the map.
    RValue copy = *v;
    *out = Real_ToInt32(RValue_AsReal(&copy));
    return true;
}

void MapRemove(CDS_Map* map, const char* key)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    map->Delete(&k);
    RValue::Free(&k);
}

// Replaces a pair. The old one is deleted first, so the result doesn't depend on how AddPair
// treats a key that is already there. Callers give a number with a null text, or a text with 0.0.
void MapSet(CDS_Map* map, const char* key, double real, const char* text)
{
    MapRemove(map, key);
    map->AddPair(key, real, text);
}

// The event's JSON object, taken out of the table, and its "json" key gone.
json_object* TakeJson(CDS_Map* map)
{
    int32_t index = -1;
    const bool has = MapInt(map, "json", &index);
    // Removing the key makes a second call harmless: it finds no index and gives null.
    // IAP_ProcessEvents relies on this when it calls TakeJson after the handlers have already
    // taken the object.
    MapRemove(map, "json");
    return has ? IAPTable_TakeJson(index) : nullptr;
}

// Parses into a scratch product first, because the slot to update is known only once the id has
// been read. Without an id the tables stay as they are and game code gets index -1.
void OnProductsResult(CDS_Map* map)
{
    json_object* json = TakeJson(map);
    IAPProduct scratch;
    scratch.FromJson(json);
    int32_t index = -1;
    if (scratch.id) {
        index = IAPTable_FindProductById(scratch.id);
        if (index < 0) index = IAPTable_AppendProduct(Mem_New<IAPProduct>());
        // This is what stops IAP_ProductDetails from asking the store about the product again.
        scratch.verified = true;
        IAPTable_UpdateProduct(index, scratch);
    }
    MapSet(map, "product", 0.0, scratch.id);
    MapSet(map, "index", index, nullptr);
    json_object_put(json);
}

// Finds the purchase slot the answer belongs to and updates it. An answer without a product id
// changes no slot; its own purchaseIndex, or -1, is then reported as it came.
void OnPurchaseResult(CDS_Map* map)
{
    json_object* json = TakeJson(map);
    IAPPurchase scratch;
    const int32_t found = scratch.FromJson(json);
    int32_t index = found;
    if (scratch.productId) {
        const IAPPurchase* named = IAPTable_Purchase(found);
        // The index in the answer counts only if that slot holds the same product. If the answer
        // says slot 3 for "gem" but slot 3 holds "sword", the search goes on by order id, then by
        // product, and at last takes a new slot.
        if (!named || !named->productId || strcasecmp(named->productId, scratch.productId) != 0) {
            index = IAPTable_FindPurchaseByOrder(scratch.orderId);
            if (index < 0) index = IAPTable_FindPurchaseOfProduct(scratch.productId);
            if (index < 0) index = IAPTable_NewPurchase();
        }
        IAPTable_UpdatePurchase(index, scratch);
    }
    MapSet(map, "index", index, nullptr);
    MapSet(map, "response", scratch.response, nullptr);
    json_object_put(json);
}

void OnConsumeResult(CDS_Map* map)
{
    json_object* json = TakeJson(map);
    // Both pointers will point into strings owned by json, so json must not be released before
    // their last use below.
    const char* productId = nullptr;
    const char* token = nullptr;
    bool consumed = false;
    if (json && json_object_is_type(json, json_type_object)) {
        json_object_object_foreach(json, name, value) {
            const bool text = json_object_is_type(value, json_type_string);
            if (strcasecmp(name, "productId") == 0 && text) productId = json_object_get_string(value);
            else if (strcasecmp(name, "token") == 0 && text) token = json_object_get_string(value);
            else if (strcasecmp(name, "consumed") == 0)
                consumed = value && strcasecmp(json_object_get_string(value), "true") == 0;
        }
    }
    if (productId && consumed) {
        Billing()->Output("BILLING(R): Product %s has been consumed\n", productId);
        // Several slots may match, so the search is repeated until it finds none. It ends only
        // because a removed purchase no longer matches.
        for (int32_t slot; (slot = IAPTable_FindPurchaseWithToken(productId, token)) >= 0;) {
            Billing()->Output("BILLING(R): Invalidating purchase %d\n", static_cast<int>(slot));
            IAPTable_RemovePurchase(slot);
        }
    }
    MapSet(map, "product", 0.0, productId);
    MapSet(map, "consumed", consumed ? 1.0 : 0.0, nullptr);
    json_object_put(json);
}

// Returning early leaves the state as it is and starts no waiting request; breaking out of the
// switch means the store is free again.
void HandleEvent(CDS_Map* map)
{
    int32_t type = 0;
    if (!MapInt(map, "type", &type)) return;
    switch (type) {
    case kIAPEventStatus: {
        int32_t status = 0;
        MapInt(map, "status", &status);
        if (status != 0) {
            // Waiting requests stay queued here. They can still run if a later activation
            // succeeds.
            g_storeState = kIAPStateUnavailable;
            return;
        }
        break;
    }
    case kIAPEventProduct:
        OnProductsResult(map);
        // Products reported during activation don't finish it. With two product events followed by
        // status 0, the state stays 0, 0 and then becomes 1, and only then does the first waiting
        // request run.
        if (g_storeState == kIAPStateActivating) return;
        break;
    case kIAPEventPurchase:
        OnPurchaseResult(map);
        // A restore may report many purchases; the state holds until the restored event, or
        // waiting requests would start in the middle of it.
        if (g_storeState == kIAPStateActivating || g_storeState == kIAPStateRestoring) return;
        break;
    case kIAPEventConsume:
        OnConsumeResult(map);
        break;
    case kIAPEventRestored:
        break;
    default:
        return;
    }
    g_storeState = kIAPStateAvailable;
    // One request for each event is enough: Execute makes the store busy again, and the answer to
    // this request releases the next one.
    if (IAPRequest* request = TakeDeferred()) {
        Billing()->Output("BILLING: Executing deferred request=%d\n", static_cast<int>(request->type));
        Execute(request);
    }
}

// ---- loading products ----------------------------------------------------------------------

// A product from the map of a value marked as an owned map (as a decoded JSON
// object's members are); any other value names no map.
void FillFromMarkedMap(IAPProduct* product, const RValue* value)
{
    // The mark is what tells a map index from a plain number, so {"gem": 5} doesn't read map 5 by
    // accident.
    if (!(value->kind & KIND_MARK_MAP) || value->Kind() != VALUE_REAL) return;
    product->FromMap(DSMap_Get(Real_ToInt32(value->val)));
}

void LoadProductsFromList(int32_t listIndex)
{
    // A list replaces the catalogue. This comes before the list is looked up, so an index naming
    // no list leaves the catalogue empty.
    IAPTable_ClearProducts();
    CDS_List* list = DSList_Get(listIndex);
    const int32_t size = list ? list->Size() : 0;
    DSLockGuard lock;
    for (int32_t i = 0; i < size; ++i) {
        RValue value = *list->Get(i);
        const int32_t mapIndex = Real_ToInt<int32_t>(RValue_AsReal(&value), -1);
        IAPProduct* product = nullptr;
        if (mapIndex >= 0) {
            product = Mem_New<IAPProduct>();
            product->FromMap(DSMap_Get(mapIndex));
        }
        // Also called with null, so list positions and product indexes stay the same: for the
        // entries map 4, -1, map 6, slots 0 and 2 get products and slot 1 stays empty.
        IAPTable_SetProduct(i, product);
    }
}

// Adds to the catalogue without clearing it, unlike a list. Text that can't be decoded changes
// nothing.
void LoadProductsFromJson(const char* text)
{
    const int32_t decoded = DSMap_FromJSONText(text, -1);
    if (decoded < 0) return;
    {
        DSLockGuard lock;
        if (CDS_Map* map = DSMap_Get(decoded))
            map->ForEach([](CDS_MapEntry* entry) {
                if (entry->key.Kind() != VALUE_STRING) return;
                auto* product = Mem_New<IAPProduct>();
                // The member's name is the id to begin with; an "id" text inside the member's own
                // map replaces it in the next step.
                IAP_SetText(&product->id, RValue_StringText(&entry->key));
                FillFromMarkedMap(product, &entry->value);
                IAPTable_AppendProduct(product);
            });
    }
    // The products hold their own copies of the texts, so the decoded map can go.
    DSMap_Destroy(decoded);
}

bool IsText(const RValue* value) { return value && value->Kind() == VALUE_STRING; }

// A number of any kind as an index; false for a value that is no number.
bool NumberIndex(RValue* value, int32_t* index)
{
    if (!value) return false;
    switch (value->Kind()) {
    case VALUE_REAL:
    case VALUE_INT32:
    case VALUE_INT64:
    case VALUE_BOOL:
        *index = Real_ToInt<int32_t>(RValue_AsReal(value), -1);
        return true;
    default:
        return false;
    }
}

void AppendText(CDS_List* list, const char* text)
{
    RValue v = RValue_Undefined();
    RValue_SetString(&v, text ? text : "");
    list->Add(&v);
    RValue::Free(&v);
}

}  // namespace

// ---- posting ------------------------------------------------------------------------------

void IAP_PostStatus(int32_t status)
{
    CDS_Map* map = NewEventMap(kIAPEventStatus);
    if (map) map->AddPair("status", status, nullptr);
    Post(map);
}

void IAP_PostJsonEvent(int32_t type, json_object* object)
{
    CDS_Map* map = NewEventMap(type);
    if (!map) {
        // The caller has given its reference away even when no event can be made, so it is
        // released here.
        json_object_put(object);
        return;
    }
    // The map holds only a number for the object, so whoever discards the event must call TakeJson
    // to release it.
    map->AddPair("json", IAPTable_KeepJson(object), nullptr);
    Post(map);
}

void IAP_PostRestoreFinished() { Post(NewEventMap(kIAPEventRestored)); }

// ---- the stage ----------------------------------------------------------------------------

void IAP_ProcessEvents()
{
    DSLockGuard lock;
    QueuedEvent* events = TakeQueuedEvents();
    while (QueuedEvent* event = events) {
        events = event->next;
        CDS_Map* map = event->map;
        MEM_FREE(event);
        // The map needs a pool index before handlers run, since game code reaches it by number
        // through iap_data.
        const int32_t index = DS_AddMap(map);
        if (index < 0) {
            Mem_Delete(map);
            continue;
        }
        // Runs before the game's handlers, so the tables, the state and the map's final keys are
        // ready when they look.
        HandleEvent(map);
        // An event of a type nobody reads still holds its object.
        json_object_put(TakeJson(map));
        g_IapData = index;
        RValue mark = RValue_Undefined();
        // Marking the index as an owned map lets DS_DestroyOwned below destroy it; game code has
        // to read the map during the event.
        DS_SetOwnedIndex(&mark, KIND_MARK_MAP, index);
        if (InstanceEvents().otherPass) InstanceEvents().otherPass(kIAPEventSubtype, true);
        DS_DestroyOwned(&mark);
    }
}

// ---- the built-ins' work ----------------------------------------------------------------------

int32_t IAP_StoreState() { return g_storeState; }

// Loads the catalogue in any state, even when the activation request itself is then ignored. A
// value that is neither text nor number loads nothing but still activates.
void IAP_Activate(RValue* products)
{
    if (!products) return;
    int32_t list = -1;
    if (IsText(products)) LoadProductsFromJson(RValue_StringText(products));
    else if (NumberIndex(products, &list)) LoadProductsFromList(list);

    // Submit can't be used here: it drops requests in the two states from which an activation has
    // to start.
    switch (g_storeState) {
    case kIAPStateNotActivated:
    case kIAPStateUnavailable:
        Execute(NewRequest(kIAPRequestActivate));
        break;
    case kIAPStateActivating:
    case kIAPStateBusy:
        Defer(NewRequest(kIAPRequestActivate));
        break;
    case kIAPStateAvailable:
        Billing()->Output("BILLING: Activate request ignored; Store has already loaded\n");
        break;
    default:
        break;
    }
}

// The index returned says that a slot was reserved, not that the store was asked: Submit may have
// deferred or dropped the request.
int32_t IAP_Acquire(RValue* product, const char* payload)
{
    const int32_t index = IAP_FindProduct(product);
    if (index < 0) {
        TextBuilder text;
        if (product) RValue_GetText(&text, product);
        Billing()->Output("BILLING(R): Error, product %s does not exist\n", TextBuilder_Text(&text));
        TextBuilder_Free(&text);
        return -1;
    }
    const char* id = IAPTable_Product(index)->id;
    // The slot is taken before the request is made so that its index can travel to the store, and
    // OnPurchaseResult can match the answer to it.
    const int32_t slot = IAPTable_NewPurchase();
    IAPTable_SetPurchaseProduct(slot, id);
    Submit(NewRequest(kIAPRequestPurchase, id, payload, slot));
    return slot;
}

void IAP_Consume(RValue* product)
{
    const int32_t index = IAP_FindProduct(product);
    if (index < 0) {
        Billing()->Output("BILLING(R): Error, product %d does not exist\n", static_cast<int>(index));
        return;
    }
    Submit(NewRequest(kIAPRequestConsume, IAPTable_Product(index)->id));
}

void IAP_RestoreAll() { Submit(NewRequest(kIAPRequestRestore)); }

bool IAP_EnumerateProducts(int32_t listIndex)
{
    CDS_List* list = DSList_Get(listIndex);
    if (!list) return false;
    // Empty slots are skipped, so a position in the list need not be a product index: with slots 0
    // and 2 filled, the product of slot 2 lands second.
    for (int32_t i = 0; i < IAPTable_ProductCount(); ++i)
        if (const IAPProduct* product = IAPTable_Product(i)) AppendText(list, product->id);
    return true;
}

bool IAP_ProductDetails(RValue* value, int32_t mapIndex)
{
    const int32_t index = IAP_FindProduct(value);
    if (index < 0) return false;
    const IAPProduct* product = IAPTable_Product(index);
    // The answer comes later as a product event; the map is filled now with what is known so far,
    // and "verified" in it tells the two cases apart.
    if (!product->verified) Submit(NewRequest(kIAPRequestDetails, product->id));
    DSLockGuard lock;
    // The request may have run and changed the table: read the slot again.
    if (const IAPProduct* now = IAPTable_Product(index)) now->ToMap(DSMap_Get(mapIndex));
    return true;
}

bool IAP_PurchaseDetails(RValue* value, int32_t mapIndex)
{
    const IAPPurchase* purchase = IAPTable_Purchase(IAP_FindPurchase(value));
    if (!purchase) return false;
    DSLockGuard lock;
    purchase->ToMap(DSMap_Get(mapIndex));
    return true;
}

int32_t IAP_FindProduct(RValue* value)
{
    int32_t index = -1;
    if (IsText(value)) return IAPTable_FindProductById(RValue_StringText(value));
    // An index counts only if its slot holds a product, so callers may use the result without
    // checking the slot for null.
    return NumberIndex(value, &index) && IAPTable_Product(index) ? index : -1;
}

int32_t IAP_FindPurchase(RValue* value)
{
    int32_t index = -1;
    if (IsText(value)) return IAPTable_FindPurchaseByOrder(RValue_StringText(value));
    // The number isn't checked against the table, so a caller must test what IAPTable_Purchase
    // gives, as IAP_PurchaseDetails does.
    return NumberIndex(value, &index) ? index : -1;
}

int32_t IAP_ProductCount() { return IAPTable_ProductCount(); }
const IAPProduct* IAP_GetProduct(int32_t index) { return IAPTable_Product(index); }
int32_t IAP_PurchaseCount() { return IAPTable_PurchaseCount(); }
const IAPPurchase* IAP_GetPurchase(int32_t index) { return IAPTable_Purchase(index); }

void IAP_InstallServices()
{
    // Reads the current set and changes one member, so services installed by others are kept.
    AsyncStageServices services = Async_GetStageServices();
    services.storeResponses = IAP_ProcessEvents;
    Async_SetStageServices(services);
}

void IAP_FreeAll()
{
    QueuedEvent* events = TakeQueuedEvents();
    while (QueuedEvent* event = events) {
        events = event->next;
        // These maps never joined the pool, so they are deleted directly. Their JSON objects are
        // taken out while the table still exists, before IAPTable_FreeAll.
        json_object_put(TakeJson(event->map));
        Mem_Delete(event->map);
        MEM_FREE(event);
    }
    while (IAPRequest* request = TakeDeferred()) FreeRequest(request);
    IAPTable_FreeAll();
    g_storeState = kIAPStateNotActivated;
    g_IapData = -1;
}
