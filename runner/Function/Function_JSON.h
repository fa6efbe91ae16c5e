// The json_* built-ins: json_encode and json_decode, bound over the JSON
// texts of the containers (Support/Support_JSON.h).
#pragma once

struct RValue;
class CInstance;

// Registers json_encode and json_decode (one argument each, registry flag
// 1). Called by InitFileFunctions, in the file family's order.
void JSON_RegisterFunctions();

// json_encode(map) -> string ("" when the index names no map) and
// json_decode(text) -> the index of a new map: an object's members; an array
// as the list held by the member "default"; any other text (or a number,
// with two decimals) as the string under "default".
void F_JSONEncode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_JSONDecode(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args);
