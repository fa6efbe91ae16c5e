// The tables of the in-app purchase machinery (IAP_Main.h): product slots
// indexed by product id, purchase slots indexed by order id and product id,
// the lowest empty purchase slot, and the table of parsed JSON objects that
// events refer to by index. Main thread only, except the JSON table, which
// takes "comsiapevents".
#pragma once

#include <cstdint>

#include "IAP/IAP_Product.h"

class CMutex;
struct json_object;

// The lock "comsiapevents": the event queue and the JSON table.
CMutex& IAPTable_EventLock();

// ---- products -------------------------------------------------------------------------------

int32_t IAPTable_ProductCount();
IAPProduct* IAPTable_Product(int32_t index);  // null outside the table or for an empty slot
// Puts the product (null: empty) into slot index, growing the table to
// reach it and deleting the product it replaces.
void IAPTable_SetProduct(int32_t index, IAPProduct* product);
// Appends a product; its index.
int32_t IAPTable_AppendProduct(IAPProduct* product);
// Empties every slot, keeping the table's length.
void IAPTable_ClearProducts();
// The lowest slot whose product has this id, -1 when none.
int32_t IAPTable_FindProductById(const char* id);
// Copies source into the product of slot index (which must exist).
void IAPTable_UpdateProduct(int32_t index, const IAPProduct& source);

// ---- purchases ------------------------------------------------------------------------------

int32_t IAPTable_PurchaseCount();  // the table's length, empty slots included
IAPPurchase* IAPTable_Purchase(int32_t index);
// The lowest empty slot (else a new one at the end), holding a new record.
int32_t IAPTable_NewPurchase();
// Sets the product id / copies every field of the purchase in slot index.
void IAPTable_SetPurchaseProduct(int32_t index, const char* productId);
void IAPTable_UpdatePurchase(int32_t index, const IAPPurchase& source);
// Deletes the purchase and empties its slot.
void IAPTable_RemovePurchase(int32_t index);
// The lowest slot whose purchase has this order id, -1 when none.
int32_t IAPTable_FindPurchaseByOrder(const char* orderId);
// The lowest slot whose purchase is of this product and in state 0.
int32_t IAPTable_FindPurchaseOfProduct(const char* productId);
// The lowest slot whose purchase is of this product with this token (a null
// token matches a missing one), -1 when none.
int32_t IAPTable_FindPurchaseWithToken(const char* productId, const char* token);

// ---- parsed JSON objects (any thread) --------------------------------------------------------

// Keeps the object (its reference is taken over); the index it is kept at.
int32_t IAPTable_KeepJson(json_object* object);
// Hands the object of an index back to the caller (who releases it) and
// forgets it; null when the index holds none.
json_object* IAPTable_TakeJson(int32_t index);

// Frees every table.
void IAPTable_FreeAll();
