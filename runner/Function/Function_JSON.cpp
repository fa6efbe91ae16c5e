/*
 * Binds the two JSON script calls to the container code: an argument becomes a map index or a
 * text, and the support code's answer becomes the script result.
 */
#include "Function/Function_JSON.h"

#include "Code/Code_Args.h"
#include "Code/Code_Function.h"
#include "Code/Code_Value.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_JSON.h"

void JSON_RegisterFunctions()
{
    Builtin_Register("json_encode", F_JSONEncode, 1, 1);
    Builtin_Register("json_decode", F_JSONDecode, 1, 1);
}

void F_JSONEncode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    char* text = nullptr;
    if (argc >= 1) DSMap_ToJSONText(KQGI32(args, 0), &text);
    RValue_SetString(result, text ? text : "");
    // Freed only after RValue_SetString has read it; without an argument it is still null and the
    // result is "".
    MEM_FREE(text);
}

void F_JSONDecode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    int32_t index = -1;
    if (argc >= 1) {
        const RValue* argument = &args[0];
        if (argument->Kind() == VALUE_STRING && argument->pStr && argument->pStr->text) {
            index = JSON_Decode(argument->pStr->text);
        } else {
            index = JSON_DecodeNumber(KQGR(args, 0));
        }
    }
    RValue_SetReal(result, index);
}
