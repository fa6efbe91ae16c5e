// The records of the in-app purchase store: a catalogue entry (IAPProduct)
// and a purchase attempt (IAPPurchase), with their map and JSON forms.
// Every text is a memory-manager copy owned by its record; null is missing.
//
// The map forms read and write script maps; callers hold "DsMutex". Field
// names of the JSON forms compare without regard to letter case.
#pragma once

#include <cstdint>

class CDS_Map;
struct RValue;
struct json_object;

struct IAPProduct {
    char* id = nullptr;
    char* title = nullptr;
    char* description = nullptr;
    char* price = nullptr;  // the display price
    char* type = nullptr;
    bool verified = false;  // the store sent this product's details

    IAPProduct() = default;
    ~IAPProduct();
    IAPProduct(const IAPProduct&) = delete;
    IAPProduct& operator=(const IAPProduct&) = delete;

    // "id", "title", "description", "type" (else "itemType") as texts;
    // "price" as a text, or a number written with two decimals ("0.99",
    // "5.00"). Keys that are missing or hold another kind leave the field.
    void FromMap(CDS_Map* map);
    // Clears the map: "id", then "title", "description", "price" and "type"
    // where present, and "verified" 1 or 0.
    void ToMap(CDS_Map* map) const;
    // The JSON string fields "productId", "title", "price", "description"
    // and "type".
    void FromJson(json_object* object);
    // Every text and flag (texts copied).
    void CopyFrom(const IAPProduct& source);
};

struct IAPPurchase {
    char* orderId = nullptr;
    char* productId = nullptr;
    char* receipt = nullptr;
    char* token = nullptr;
    char* payload = nullptr;
    int32_t response = 0;
    int32_t time = 0;
    int32_t purchaseState = -2;  // -2 when the store gave none

    IAPPurchase() = default;
    ~IAPPurchase();
    IAPPurchase(const IAPPurchase&) = delete;
    IAPPurchase& operator=(const IAPPurchase&) = delete;

    // Clears the map: "product", "order", "receipt", "payload", "token"
    // (texts, "" when missing), then "status", "time" and "response".
    void ToMap(CDS_Map* map) const;
    // "orderId", "productId", "purchaseState", "purchaseTime" (truncated),
    // "purchaseToken", "response", "developerPayload", "receipt"; returns
    // "purchaseIndex", -1 when absent.
    int32_t FromJson(json_object* object);
    void CopyFrom(const IAPPurchase& source);
};

// Replaces a record text with a copy of text (null: missing).
void IAP_SetText(char** field, const char* text);
// The value under a text key of the map, or null.
const RValue* IAP_MapValue(CDS_Map* map, const char* key);
