// Value helpers shared by every file of the script object runtime.
//
// Ownership in this module: every out value a runtime operation writes is
// the caller's own (strings and arrays with their reference), and the
// operation releases what the out value held before. Values handed in are
// read, never released. JSTemp holds a temporary and releases it when it
// goes out of scope, on every path.
#pragma once

#include <cstdint>

#include "Code/Code_Value.h"

class KQObjectBase;

// Result codes of conversions, calls and defines.
constexpr int JS_DONE = 0;
constexpr int JS_FAILED = 1;   // the caller raises the TypeError
constexpr int JS_PENDING = 2;  // an exception is pending (or a define was refused with the throw flag)

inline RValue JSV_Unset()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_UNSET;
    return v;
}
inline RValue JSV_Null()
{
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.kind = VALUE_NULL;
    return v;
}
inline RValue JSV_Bool(bool b)
{
    RValue v;
    v.val = b ? 1.0 : 0.0;
    v.flags = 0;
    v.kind = VALUE_BOOL;
    return v;
}
// A borrowed object value (no reference is counted on objects).
inline RValue JSV_Object(KQObjectBase* object, uint32_t flags = 0)
{
    RValue v;
    v.pObj = object;
    v.flags = flags;
    v.kind = VALUE_OBJECT;
    return v;
}
inline RValue JSV_Ptr(const void* p, uint32_t flags = 0)
{
    RValue v;
    v.ptr = const_cast<void*>(p);
    v.flags = flags;
    v.kind = VALUE_PTR;
    return v;
}

inline bool JSV_IsUnset(const RValue& v) { return v.Kind() == VALUE_UNSET; }
inline bool JSV_IsUndefined(const RValue& v) { return v.Kind() == VALUE_UNDEFINED; }
inline bool JSV_IsAbsent(const RValue& v) { return v.Kind() == VALUE_UNSET || v.Kind() == VALUE_UNDEFINED; }
// An object value with an object (the kind word exactly 6, as the runtime tests it).
inline bool JSV_IsObject(const RValue& v) { return v.kind == VALUE_OBJECT && v.pObj != nullptr; }
inline KQObjectBase* JSV_ObjectOf(const RValue& v) { return JSV_IsObject(v) ? v.pObj : nullptr; }
// Number, int32 or int64.
inline bool JSV_IsNumber(const RValue& v)
{
    const uint32_t k = v.Kind();
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64;
}
// The numeric value of a number, int32, int64 or bool.
inline double JSV_NumberOf(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_INT32: return static_cast<double>(v.v32);
    case VALUE_INT64: return static_cast<double>(v.v64);
    default: return v.val;
    }
}
inline bool JSV_IsString(const RValue& v) { return v.Kind() == VALUE_STRING; }
// The text of a string value, "" for one without text (and for other kinds).
inline const char* JSV_Text(const RValue& v)
{
    return v.Kind() == VALUE_STRING && v.pStr && v.pStr->text ? v.pStr->text : "";
}
inline int32_t JSV_TextLength(const RValue& v)
{
    return v.Kind() == VALUE_STRING && v.pStr && v.pStr->text ? v.pStr->length : 0;
}

// out (its old content released) becomes an owned copy of src.
inline void JSV_Set(RValue* out, const RValue* src)
{
    if (out == src) return;
    RValue::Assign(out, src);
}
// out's old content is released and out becomes v (a plain value: number,
// bool, null, undefined, unset, object, pointer).
inline void JSV_SetPlain(RValue* out, const RValue& v)
{
    RValue::Free(out);
    *out = v;
}
inline void JSV_SetReal(RValue* out, double d) { JSV_SetPlain(out, RValue_Real(d)); }
inline void JSV_SetBool(RValue* out, bool b) { JSV_SetPlain(out, JSV_Bool(b)); }
inline void JSV_SetUndefined(RValue* out) { JSV_SetPlain(out, RValue_Undefined()); }
inline void JSV_SetUnset(RValue* out) { JSV_SetPlain(out, JSV_Unset()); }
inline void JSV_SetObject(RValue* out, KQObjectBase* object, uint32_t flags = 0)
{
    JSV_SetPlain(out, JSV_Object(object, flags));
}
// A new string of the text (length bytes, or to its terminator).
void JSV_SetString(RValue* out, const char* text);
void JSV_SetStringLen(RValue* out, const char* text, size_t length);

// A temporary, unset at first, released when it goes out of scope.
struct JSTemp {
    RValue v;
    JSTemp() : v(JSV_Unset()) {}
    explicit JSTemp(const RValue& copy) : v(JSV_Unset()) { RValue::Assign(&v, &copy); }
    ~JSTemp() { RValue::Free(&v); }
    JSTemp(const JSTemp&) = delete;
    JSTemp& operator=(const JSTemp&) = delete;
    RValue* operator&() { return &v; }
    const RValue* operator&() const { return &v; }
    RValue* operator->() { return &v; }
    const RValue* operator->() const { return &v; }
    // Releases the value and makes it unset again.
    void Reset() { JSV_SetUnset(&v); }
};

// The runtime's NaN: every bit but the sign set.
double JS_NaN();
inline bool JS_IsNaN(double d) { return d != d; }
