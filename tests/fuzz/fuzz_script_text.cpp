// Reads arbitrary bytes as script text through the object runtime's text
// readers: the number grammar of ToNumber, parseInt and parseFloat, the one
// text form of Date.parse, JSON.parse on a set-up runtime (what it makes is
// left to the collector), and the UTF-16 view of a string with its way back
// to UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Code/Code_Args.h"
#include "Code/Code_Collect.h"
#include "Code/Code_Error.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Date.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "JS/JS_Setup.h"
#include "JS/JS_UTF16.h"
#include "JS/JS_Value.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"

namespace {

// The JSON object of a runtime set up once on a global object of its own;
// the SyntaxErrors that nothing catches are reported to nobody.
KQObjectBase* JsonObject()
{
    static KQObjectBase* json = [] {
        VM_SetScriptErrorHandler([](const char*) {});
        ObjectRuntimeEnabled = true;
        Variable_SetGlobalScope(KQObjectBase_New(8));
        JS_Install();
        JS_Setup();
        const RValue* v = JS_OwnValue(Variable_GlobalScope(), "JSON");
        return v ? JSV_ObjectOf(*v) : nullptr;
    }();
    return json;
}

void ParseJson(const char* text)
{
    KQObjectBase* json = JsonObject();
    const RValue* parse = json ? JS_OwnValue(json, "parse") : nullptr;
    if (!parse) abort();
    RValue arg = JSV_Unset();
    JSV_SetString(&arg, text);
    RValue result = RValue_Undefined();
    const int status = JS_CallIfObject(json, &result, parse, 1, &arg);
    // Either an object, or a SyntaxError that nothing caught.
    if (status == JS_DONE && !JSV_IsObject(result) && result.Kind() != VALUE_UNDEFINED) abort();
    RValue::Free(&result);
    RValue::Free(&arg);
    JS_ResetExceptions();
    VM_CollectGarbage(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    JS_SetWhiteSpaceTest(&JS_IsWhiteSpace);
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)JS_ToNumberText(text.data(), text.size());
    (void)JS_DateParseText(text.c_str());
    ParseJson(text.c_str());

    RValue arg = JSV_Unset();
    JSV_SetString(&arg, text.c_str());
    RValue result = RValue_Undefined();
    JS_ParseInt(&result, nullptr, nullptr, 1, &arg);
    if (result.Kind() != VALUE_REAL) abort();
    JS_ParseFloat(&result, nullptr, nullptr, 1, &arg);
    if (result.Kind() != VALUE_REAL) abort();
    RValue::Free(&arg);

    const C_UTF16String units(text.c_str());
    if (units.Length() != Utf8_UTF16Length(text.c_str())) abort();
    RValue back = RValue_Undefined();
    units.ToUTF8Value(&back, 0, units.Length());
    if (back.Kind() != VALUE_STRING) abort();
    RValue::Free(&back);
    return 0;
}
