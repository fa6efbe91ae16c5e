// The in-app purchase machinery behind the iap_* built-ins: the product
// catalogue and the purchase table, the store state, the requests sent to
// the platform store (IAP_Store.h) and the events it answers with, which
// reach game code as Other event 66 with their map in iap_data.
//
// Store states: -2 not activated (start), -1 not available, 0 activating,
// 1 available and idle, 2 a purchase, consume or details request in
// progress, 3 restoring purchases. A request made while the store is
// activating or busy (0, 2) waits in a queue and runs after the next event
// that leaves the store available; one made while it is not available
// (-2, -1) is dropped with "BILLING: Request ignored; Store is not
// available"; one made while restoring (3) is neither run nor kept.
//
// Products are kept in slots (an activation with a list may leave some
// empty); positions are product indexes. Purchases are kept in slots whose
// empty ones are reused lowest first; positions are purchase indexes. Look-ups
// by product id and order id compare exactly and find the lowest slot.
//
// Events: posted from any thread under the lock "comsiapevents" as maps
// {"type": t, ...}; a product, purchase or consume event carries the store's
// JSON under "json" as an index into a table of parsed objects (never an
// address), which handling replaces by what game code reads. The
// asynchronous stage (IAP_ProcessEvents) takes "DsMutex", then
// "comsiapevents"; posting never holds "DsMutex".
//
// State messages go to the debug console with the prefixes "BILLING: " and
// "BILLING(R): ".
//
// Main thread only, except the posting calls.
#pragma once

#include <cstdint>

struct IAPProduct;
struct IAPPurchase;
struct RValue;
struct json_object;

constexpr int32_t kIAPStateNotActivated = -2;
constexpr int32_t kIAPStateUnavailable = -1;
constexpr int32_t kIAPStateActivating = 0;
constexpr int32_t kIAPStateAvailable = 1;
constexpr int32_t kIAPStateBusy = 2;
constexpr int32_t kIAPStateRestoring = 3;

// Request types.
constexpr int32_t kIAPRequestActivate = 0;
constexpr int32_t kIAPRequestPurchase = 1;
constexpr int32_t kIAPRequestConsume = 2;
constexpr int32_t kIAPRequestDetails = 3;
constexpr int32_t kIAPRequestRestore = 4;

// Event types as the store posts them.
constexpr int32_t kIAPEventStatus = 0;
constexpr int32_t kIAPEventProduct = 1;
constexpr int32_t kIAPEventPurchase = 2;
constexpr int32_t kIAPEventConsume = 3;
constexpr int32_t kIAPEventRestored = 4;

constexpr int kIAPEventSubtype = 66;  // Other event 66

// ---- posting (any thread) ---------------------------------------------------------------

// {"type": 0, "status": status}: 0 the store is available, else it is not.
void IAP_PostStatus(int32_t status);
// {"type": type, "json": <the object>}; takes over the reference to object.
void IAP_PostJsonEvent(int32_t type, json_object* object);
// {"type": 4}: restoring the purchases has finished.
void IAP_PostRestoreFinished();

// ---- the stage ----------------------------------------------------------------------------

// Delivers every queued event in order: each map joins the map pool,
// handling updates the tables and the store state (and may run one waiting
// request), iap_data names it, Other event 66 runs on every instance with a
// handler that existed before the delivery, and the map is destroyed.
void IAP_ProcessEvents();

// ---- the built-ins' work ------------------------------------------------------------------

int32_t IAP_StoreState();
// products: a ds_list index of product maps, or a JSON text of an object
// whose members are products by id; then the activation request.
void IAP_Activate(RValue* products);
// The new purchase index, or -1 for an unknown product.
int32_t IAP_Acquire(RValue* product, const char* payload);
void IAP_Consume(RValue* product);
void IAP_RestoreAll();
// Appends every product id to the list; false when the list does not exist.
bool IAP_EnumerateProducts(int32_t list);
// Fill the map and give true when the product (index or id) or purchase
// (index or order id) exists. A product the store has not described yet is
// asked for.
bool IAP_ProductDetails(RValue* product, int32_t map);
bool IAP_PurchaseDetails(RValue* purchase, int32_t map);

// A product index or id -> its index, -1 when no product has it.
int32_t IAP_FindProduct(RValue* value);
// A purchase index (a number, as given) or order id -> its index, -1 when
// no purchase has that order id.
int32_t IAP_FindPurchase(RValue* value);
int32_t IAP_ProductCount();
const IAPProduct* IAP_GetProduct(int32_t index);
int32_t IAP_PurchaseCount();
const IAPPurchase* IAP_GetPurchase(int32_t index);

// Installs IAP_ProcessEvents as the asynchronous stage's store step.
void IAP_InstallServices();
// Every product, purchase, request and queued event freed; state -2 (end of
// the run, tests).
void IAP_FreeAll();
