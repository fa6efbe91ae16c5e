// The platform store behind the in-app purchase API: five operations that
// the request machinery (IAP_Main.h) calls on the main thread, under
// "DsMutex". A store answers each with events posted through IAP_Main.h's
// posting calls, from any thread and at any later time: a status event for
// activation, product, purchase and consume events carrying the store's
// JSON, and a restore-finished event.
//
// This platform has no store: activation posts status -1 (not available) and
// the other four operations do nothing. Tests install a store of their own.
#pragma once

#include <cstdint>

struct IAPStoreBackend {
    void (*activate)();
    void (*purchase)(const char* product, const char* payload, int32_t purchaseIndex);
    void (*consume)(const char* product);
    void (*queryProduct)(const char* product);
    void (*restore)();
};

// This platform's store.
const IAPStoreBackend& IAPStore_Platform();
// The store the requests go to; null puts this platform's back.
void IAPStore_Set(const IAPStoreBackend* backend);
const IAPStoreBackend& IAPStore_Current();
