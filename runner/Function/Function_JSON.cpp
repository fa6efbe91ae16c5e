#include "Function/Function_JSON.h"

#include "Code/Code_Function.h"
#include "Support/Support_JSON.h"

void JSON_RegisterFunctions()
{
    Builtin_Register("json_encode", F_JSONEncode, 1, 1);
    Builtin_Register("json_decode", F_JSONDecode, 1, 1);
}
