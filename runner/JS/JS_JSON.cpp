/*
 * Turns JSON text into script objects and back, with a json-c tree in between. Parse tokenizes the
 * text, checks the outcome and passes the tree to JSON_ToScriptObject, which recurses through
 * FillObject for nested objects. Stringify goes the other way: it takes names from
 * CPropertyIterator, builds a tree member by member and prints it. Parse and Stringify each
 * release their tree with json_object_put before returning.
 */
#include "JS/JS_JSON.h"

#include <json-c/json.h>

#include <cstdio>

#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Iterator.h"
#include "JS/JS_Object.h"
#include "Memory/Memory_Manager.h"
#include "Object/Object_Base.h"
#include "Support/Support_JSON.h"
#include "Variable/Variable_Global.h"

namespace {

// Members nest at most as deep as the tokenizer reads, so the recursion is bounded.
void FillObject(json_object* tree, KQObjectBase* o)
{
    json_object_object_foreach(tree, name, member)
    {
        // json-c represents a JSON null as a null pointer.
        if (!member) continue;
        JSTemp v;
        switch (json_object_get_type(member)) {
        case json_type_object:
            JSON_ToScriptObject(member, &v.v);
            break;
        case json_type_array:
            JSV_SetReal(&v.v, 0.0);
            break;
        default:
            JSON_ObjectToValue(member, &v.v);
            break;
        }
        o->AddRValue(name, &v.v, JS_ATTR_ALL);
    }
}

void Parse(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    const RValue undefined = RValue_Undefined();
    JSTemp s;
    // Without an argument, undefined is what gets converted and parsed. A JS_PENDING status
    // returns with its exception left in place.
    const int status = JS_ToString(&s, argc > 0 ? &args[0] : &undefined);
    if (status == JS_FAILED) JS_ThrowTypeError("Could not convert JSON.parse argument to string before parsing");
    if (status != JS_DONE) return;
    const int64_t n = JSV_TextLength(s.v);
    JSON_TOKENER* tokener = JSON_TokenerNew();
    json_object* tree = JSON_Tokenize(tokener, JSV_Text(s.v), n);
    const bool failed = tokener->error != JSON_ERR_NONE;
    // Tested before the error flag, so a stop short of the end is reported by position whether or
    // not the tokenizer set an error. Error and offset are copied out while the tokener still
    // exists.
    if (tokener->offset < n) {
        const int offset = static_cast<int>(tokener->offset);
        JSON_TokenerFree(tokener);
        json_object_put(tree);
        char message[96];
        snprintf(message, sizeof message, "JSON.parse - unexpected non-whitespace character at pos %d of input", offset);
        JS_ThrowSyntaxError(message);
        return;
    }
    JSON_TokenerFree(tokener);
    if (failed || !tree || json_object_get_type(tree) != json_type_object) {
        // json_object_put accepts null, so a missing tree needs no test of its own.
        json_object_put(tree);
        JS_ThrowSyntaxError("JSON.parse - error parsing input data");
        return;
    }
    JSON_ToScriptObject(tree, result);
    json_object_put(tree);
}

void Stringify(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    json_object* root = json_object_new_object();
    KQObjectBase* o = argc > 0 ? JSV_ObjectOf(args[0]) : nullptr;
    if (o) {
        CPropertyIterator it(o, 1);
        it.walkPrototypes = true;
        JSTemp name;
        while (it.Next(&name.v)) {
            JSTemp v;
            // Read through o, not through the prototype that lists the name, so lookup starts
            // where a script's own read would.
            JS_Get(o, &v, JSV_Text(name.v));
            JSON_ObjectSet(root, JSV_Text(name.v), JSON_ValueToObject(&v.v));
            name.Reset();
        }
    }
    char* text = JSON_ToText(root);
    json_object_put(root);
    JSV_SetString(result, text ? text : "{ }");
    MEM_FREE(text);
}

}  // namespace

// A null tree, or one that is not an object, still gives a new empty object.
void JSON_ToScriptObject(json_object* tree, RValue* out)
{
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    if (tree && json_object_get_type(tree) == json_type_object) FillObject(tree, ov.v.pObj);
    JSV_Set(out, &ov);
}

void JS_JSON_Setup()
{
    JSTemp jv;
    JS_NewObject(&jv, nullptr, nullptr, 0, nullptr);
    KQObjectBase* json = jv.v.pObj;
    JS_AddMethod(json, "parse", &Parse, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(json, "stringify", &Stringify, 0, JS_ATTR_HIDDEN);
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "JSON", json, JS_ATTR_NONE);
}
