// Script values for the container tests: owned by the test (released when
// they go) and shown as short texts for assertions.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "Code/Code_Value.h"
#include "runner/console_capture.h"

// Holds one RValue that starts as undefined, so Assign and the setters meet an initialised slot.
// Copies go through RValue::Assign and the destructor calls RValue::Free. The builders below fill
// a fresh Val and return it. p() lends a pointer that dies with the Val, so Real(1).p() is good
// only until the end of the full expression.
class Val {
public:
    RValue v;
    Val() : v(RValue_Undefined()) {}
    explicit Val(const RValue* source) : Val()
    {
        // A null source leaves the value undefined.
        if (source) RValue::Assign(&v, source);
    }
    Val(const Val& other) : Val() { RValue::Assign(&v, &other.v); }
    Val& operator=(const Val& other)
    {
        RValue::Assign(&v, &other.v);
        return *this;
    }
    ~Val() { RValue::Free(&v); }
    RValue* p() { return &v; }
    const RValue* p() const { return &v; }
};

inline Val Real(double d)
{
    Val x;
    RValue_SetReal(&x.v, d);
    return x;
}
inline Val Str(const char* text)
{
    Val x;
    RValue_SetString(&x.v, text);
    return x;
}
inline Val Str(const std::string& text)
{
    Val x;
    // Passes the length, so zero bytes inside the text do not end it.
    RValue_SetStringLen(&x.v, text.data(), text.size());
    return x;
}
inline Val I32(int32_t i)
{
    Val x;
    RValue_SetInt32(&x.v, i);
    return x;
}
inline Val I64(int64_t i)
{
    Val x;
    RValue_SetInt64(&x.v, i);
    return x;
}
inline Val Bool(bool b)
{
    Val x;
    RValue_SetBool(&x.v, b);
    return x;
}
inline Val Undef() { return Val(); }

// "1.5", "i1" (int32), "l1" (int64), "true", "'ab'", "undefined", "array",
// "ptr", "kind<n>"; marks are shown as a "map:" or "list:" prefix.
inline std::string Show(const RValue* v)
{
    if (!v) return "null";
    char buf[64];
    std::string prefix;
    // Marks are bits of the raw kind field beside the type, so a marked real 2 shows as "map:2".
    if (v->kind & KIND_MARK_MAP) prefix += "map:";
    if (v->kind & KIND_MARK_LIST) prefix += "list:";
    switch (v->Kind()) {
    case VALUE_REAL:
        // Twelve significant digits keep 1.000000001 apart from 1, which the sorting tests rely
        // on.
        snprintf(buf, sizeof buf, "%.12g", v->val);
        return prefix + buf;
    case VALUE_INT32:
        return prefix + "i" + std::to_string(v->v32);
    case VALUE_INT64:
        return prefix + "l" + std::to_string(v->v64);
    case VALUE_BOOL:
        // A bool is read from the real field val, not from v32.
        return prefix + (v->val != 0.0 ? "true" : "false");
    case VALUE_STRING: {
        const char* t = RValue_StringText(v);
        return prefix + "'" + (t ? t : "") + "'";
    }
    case VALUE_UNDEFINED:
        return prefix + "undefined";
    case VALUE_ARRAY:
        return prefix + "array";
    case VALUE_PTR:
        return prefix + "ptr";
    default:
        return prefix + "kind" + std::to_string(v->Kind());
    }
}

inline std::string Show(const Val& v) { return Show(v.p()); }

inline std::string ShowAll(const RValue* items, int32_t n)
{
    std::string s = "[";
    // With n = 0 the array is not touched, so a null items gives "[]".
    for (int32_t i = 0; i < n; ++i) {
        if (i) s += ", ";
        s += Show(&items[i]);
    }
    return s + "]";
}

// What the standard consoles write while fn runs.
template <class Fn>
std::string ConsoleText(Fn fn)
{
    ConsoleCapture capture;
    fn();
    return capture.Text();
}
