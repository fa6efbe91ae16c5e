/*
 * Holds one pointer to the store in use, which starts at a table of stand-by functions and never
 * becomes null; a table given to IAPStore_Set is not copied, so it must outlive its use.
 */
#include "IAP/IAP_Store.h"

#include "IAP/IAP_Main.h"

namespace {

void NoStoreActivate() { IAP_PostStatus(-1); }
void NoStorePurchase(const char*, const char*, int32_t) {}
void NoStoreProduct(const char*) {}
void NoStoreRestore() {}

const IAPStoreBackend kNoStore = {NoStoreActivate, NoStorePurchase, NoStoreProduct, NoStoreProduct,
                                  NoStoreRestore};
const IAPStoreBackend* g_store = &kNoStore;

}  // namespace

const IAPStoreBackend& IAPStore_Platform() { return kNoStore; }
void IAPStore_Set(const IAPStoreBackend* backend) { g_store = backend ? backend : &kNoStore; }
const IAPStoreBackend& IAPStore_Current() { return *g_store; }
