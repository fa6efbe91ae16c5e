// Reads arbitrary bytes as JSON text, as a reply of the online backend or a
// save file would hand them over: the tokenizer over the exact bytes, the
// printed text read back, and json_decode with json_encode of its map.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <json-c/json.h>

#include "Code/Code_Error.h"
#include "Code/Code_Value.h"
#include "Function/Function_Data_Structures.h"
#include "Function/Function_JSON.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_JSON.h"

namespace {

std::string PrintText(json_object* o)
{
    char* text = JSON_ToText(o);
    std::string s = text ? text : "";
    MEM_FREE(text);
    return s;
}

void CheckTokenizer(const uint8_t* data, size_t size)
{
    // The bytes in a block of exactly their size, so a read past the end is
    // an overflow for the sanitizer to see.
    std::vector<char> exact(data, data + size);
    JSON_TOKENER* t = JSON_TokenerNew();
    json_object* o = JSON_Tokenize(t, exact.data(), static_cast<int64_t>(size));
    if (t->error == JSON_ERR_NONE) {
        if (t->offset < 0 || static_cast<size_t>(t->offset) > size) abort();
        // A printed object or array reads back as itself, infinite and
        // undefined reals included.
        const json_type type = json_object_get_type(o);
        if (type == json_type_object || type == json_type_array) {
            const std::string text = PrintText(o);
            JSONTokenError error;
            json_object* again = JSON_Parse(text.c_str(), &error);
            if (error != JSON_ERR_NONE || PrintText(again) != text) abort();
            json_object_put(again);
        }
    } else if (o) {
        abort();
    }
    json_object_put(o);
    JSON_TokenerFree(t);
}

int32_t Decode(const std::string& text)
{
    RValue arg = RValue_Undefined();
    RValue_SetStringLen(&arg, text.data(), text.size());
    RValue result = RValue_Undefined();
    F_JSONDecode(&result, nullptr, nullptr, 1, &arg);
    RValue_SetUndefined(&arg);
    if (result.Kind() != VALUE_REAL || !DSMap_Get(static_cast<int32_t>(result.val))) abort();
    return static_cast<int32_t>(result.val);
}

std::string Encode(int32_t map)
{
    RValue arg = RValue_Real(map);
    RValue result = RValue_Undefined();
    F_JSONEncode(&result, nullptr, nullptr, 1, &arg);
    if (result.Kind() != VALUE_STRING || !result.pStr || !result.pStr->text) abort();
    std::string s(result.pStr->text, static_cast<size_t>(result.pStr->length));
    RValue_SetUndefined(&result);
    return s;
}

// json_decode always gives a map; what json_encode makes of it decodes to a
// map that encodes to the same text (reals have their six decimals then).
void CheckDecode(const uint8_t* data, size_t size)
{
    const int32_t map = Decode(std::string(reinterpret_cast<const char*>(data), size));
    const std::string text = Encode(map);
    DSMap_Destroy(map);
    const int32_t again = Decode(text);
    if (Encode(again) != text) abort();
    DSMap_Destroy(again);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Runtime errors are results here, not the end of the process.
    static const bool quiet = (VM_SetScriptErrorHandler([](const char*) {}), true);
    (void)quiet;
    if (size > 1 << 16) return 0;
    CheckTokenizer(data, size);
    CheckDecode(data, size);
    return 0;
}
