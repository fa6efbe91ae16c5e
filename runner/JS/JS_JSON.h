// The JSON object of the script object runtime: JSON.parse and
// JSON.stringify over the runner's JSON tokenizer, printer and json-c's
// object model (not the grammar and algorithms of ECMA-262 section 15.12).
// parse takes a text whose top-level value is an object: booleans become the
// numbers 1 and 0, arrays the number 0, null members no property. stringify
// lists the enumerable properties of an object and its prototypes; nested
// objects print as null, undefined as an empty object.
//
// Mended: a text whose top-level value is no object raises SyntaxError
// "JSON.parse - error parsing input data"; stringify of a missing or
// non-object argument gives an empty object's text.
//
// Main thread only.
#pragma once

struct json_object;
struct RValue;

// out becomes a new Object of the json object's members.
void JSON_ToScriptObject(json_object* tree, RValue* out);
// Builds the object and binds "JSON" (step 12 of the set-up).
void JS_JSON_Setup();
