// Reads arbitrary bytes as script text through the object runtime's text
// readers: the number grammar of ToNumber, parseInt and parseFloat, the one
// text form of Date.parse, and the UTF-16 view of a string with its way back
// to UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Code/Code_Args.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Date.h"
#include "JS/JS_Global.h"
#include "JS/JS_UTF16.h"
#include "JS/JS_Value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    JS_SetWhiteSpaceTest(&JS_IsWhiteSpace);
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)JS_ToNumberText(text.data(), text.size());
    (void)JS_DateParseText(text.c_str());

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
