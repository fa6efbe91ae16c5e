/*
 * Converts products and purchases between their three forms: the game's ds_maps, the store's JSON
 * objects and the structs kept in the tables. Reading from a map or JSON merges, so a field the
 * input doesn't give keeps its value, while CopyFrom replaces every field. The text fields are
 * heap copies owned by the struct and are written through IAP_SetText, which frees the old text.
 * JSON member names are matched without regard to case.
 */
#include "IAP/IAP_Product.h"

#include <json-c/json.h>
#include <strings.h>

#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_JSON.h"

namespace {

// Gives null both for a missing key and for a value that isn't a string. The text belongs to the
// map's entry, so copy it before the map changes.
const char* MapText(CDS_Map* map, const char* key)
{
    const RValue* v = IAP_MapValue(map, key);
    return v && v->Kind() == VALUE_STRING ? RValue_StringText(v) : nullptr;
}

void CopyMapText(CDS_Map* map, const char* key, char** field)
{
    if (const char* text = MapText(map, key)) IAP_SetText(field, text);
}

// A null text is stored as "", so game code reading the key finds a string.
void AddText(CDS_Map* map, const char* key, const char* text) { map->AddPair(key, 0.0, text ? text : ""); }

// Calls fn(name, value) for each member of a JSON object.
template <class F>
void ForEachMember(json_object* object, F&& fn)
{
    if (!object || !json_object_is_type(object, json_type_object)) return;
    json_object_object_foreach(object, name, value) fn(name, value);
}

const char* JsonText(json_object* value)
{
    // The type is checked first because json_object_get_string would also turn a number or an
    // object into text. The result belongs to the JSON object and lives no longer than it.
    return value && json_object_is_type(value, json_type_string) ? json_object_get_string(value) : nullptr;
}

bool Named(const char* name, const char* wanted) { return strcasecmp(name, wanted) == 0; }

}  // namespace

// The pointer leads into the map's own entry: it is good only until that entry is changed or
// deleted, and null means the key is missing.
const RValue* IAP_MapValue(CDS_Map* map, const char* key)
{
    RValue k = RValue_Undefined();
    RValue_SetString(&k, key);
    const CDS_MapEntry* entry = map->Find(&k);
    RValue::Free(&k);
    return entry ? &entry->value : nullptr;
}

void IAP_SetText(char** field, const char* text)
{
    // The old text is freed before the new one is copied, so text must not point into the field
    // being set.
    MEM_FREE(*field);
    *field = Mem_CopyText(text);
}

// ---- products --------------------------------------------------------------------------

IAPProduct::~IAPProduct()
{
    for (char* text : {id, title, description, price, type}) MEM_FREE(text);
}

// A map without an "id" keeps the id set earlier, which is how a product loaded from JSON text
// keeps its member's name.
void IAPProduct::FromMap(CDS_Map* map)
{
    if (!map) return;
    CopyMapText(map, "id", &id);
    CopyMapText(map, "title", &title);
    CopyMapText(map, "description", &description);
    if (const RValue* v = IAP_MapValue(map, "price")) {
        // The field holds text only, so a numeric price is formatted while a string such as
        // "$1.50" is kept as written.
        if (v->Kind() == VALUE_REAL) {
            char text[kJSONNumberTextSize];
            JSON_FormatFixed(text, sizeof text, v->val, 2);
            IAP_SetText(&price, text);
        } else if (v->Kind() == VALUE_STRING && RValue_StringText(v)) {
            IAP_SetText(&price, RValue_StringText(v));
        }
    }
    // "type" wins; "itemType" is read only when "type" is missing or not a string.
    if (const char* text = MapText(map, "type")) IAP_SetText(&type, text);
    else CopyMapText(map, "itemType", &type);
}

void IAPProduct::ToMap(CDS_Map* map) const
{
    if (!map) return;
    // Whatever the caller's map held before is lost. Afterwards "id" and "verified" are there in
    // any case, the other keys only if known.
    map->Clear();
    AddText(map, "id", id);
    if (title) AddText(map, "title", title);
    if (description) AddText(map, "description", description);
    if (price) AddText(map, "price", price);
    if (type) AddText(map, "type", type);
    map->AddPair("verified", verified ? 1.0 : 0.0, nullptr);
}

void IAPProduct::FromJson(json_object* object)
{
    ForEachMember(object, [this](const char* name, json_object* value) {
        const char* text = JsonText(value);
        // Values that aren't strings are skipped, so a price sent as the number 0.99 is not taken,
        // unlike in FromMap.
        if (!text) return;
        if (Named(name, "productId")) IAP_SetText(&id, text);
        else if (Named(name, "title")) IAP_SetText(&title, text);
        else if (Named(name, "price")) IAP_SetText(&price, text);
        else if (Named(name, "description")) IAP_SetText(&description, text);
        else if (Named(name, "type")) IAP_SetText(&type, text);
    });
}

void IAPProduct::CopyFrom(const IAPProduct& source)
{
    IAP_SetText(&id, source.id);
    IAP_SetText(&title, source.title);
    IAP_SetText(&description, source.description);
    IAP_SetText(&price, source.price);
    IAP_SetText(&type, source.type);
    verified = source.verified;
}

// ---- purchases -------------------------------------------------------------------------

IAPPurchase::~IAPPurchase()
{
    for (char* text : {orderId, productId, receipt, token, payload}) MEM_FREE(text);
}

// Writes all eight keys every time, unlike a product, so game code needn't test whether a key
// exists.
void IAPPurchase::ToMap(CDS_Map* map) const
{
    if (!map) return;
    map->Clear();
    AddText(map, "product", productId);
    AddText(map, "order", orderId);
    AddText(map, "receipt", receipt);
    AddText(map, "payload", payload);
    AddText(map, "token", token);
    map->AddPair("status", purchaseState, nullptr);
    map->AddPair("time", time, nullptr);
    map->AddPair("response", response, nullptr);
}

// Returns the answer's purchaseIndex, -1 if it has none, instead of storing it: it names a table
// slot and is no part of the purchase.
int32_t IAPPurchase::FromJson(json_object* object)
{
    int32_t purchaseIndex = -1;
    ForEachMember(object, [&](const char* name, json_object* value) {
        const char* text = JsonText(value);
        if (Named(name, "orderId")) {
            if (text) IAP_SetText(&orderId, text);
        } else if (Named(name, "productId")) {
            if (text) IAP_SetText(&productId, text);
        } else if (Named(name, "purchaseState")) {
            purchaseState = json_object_get_int(value);
        } else if (Named(name, "purchaseTime")) {
            // Read as a double because json_object_get_int would clamp a large number to
            // 2147483647 before Real_ToInt32 saw it.
            time = Real_ToInt32(json_object_get_double(value));
        } else if (Named(name, "purchaseToken")) {
            if (text) IAP_SetText(&token, text);
        } else if (Named(name, "response")) {
            response = json_object_get_int(value);
        } else if (Named(name, "developerPayload")) {
            if (text) IAP_SetText(&payload, text);
        } else if (Named(name, "receipt")) {
            if (text) IAP_SetText(&receipt, text);
        } else if (Named(name, "purchaseIndex")) {
            purchaseIndex = json_object_get_int(value);
        }
    });
    return purchaseIndex;
}

// The source must be another object, since each field is freed before the source's text is copied.
void IAPPurchase::CopyFrom(const IAPPurchase& source)
{
    IAP_SetText(&orderId, source.orderId);
    IAP_SetText(&productId, source.productId);
    IAP_SetText(&receipt, source.receipt);
    IAP_SetText(&token, source.token);
    IAP_SetText(&payload, source.payload);
    response = source.response;
    time = source.time;
    purchaseState = source.purchaseState;
}
