// The methods of Array.prototype. The generic ones ("toString",
// "toLocaleString", "join", "pop", "push", "reverse", "shift", "slice",
// "splice") work through "length" and decimal element names, so they also
// work on other objects; the others work on the element store of an Array
// and raise TypeError "NoMessage" for any other this. Callbacks may change
// the array: every visit reads the store again, and an element at or above
// its current length counts as absent.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "Code/Code_Args.h"
#include "JS/JS_Array.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "Object/Object_Base.h"

namespace {

constexpr int kCompareRaised = -4;
constexpr int kCompareNoText = -5;

struct Name {
    char text[32];
    explicit Name(uint32_t k) { snprintf(text, sizeof text, "%u", k); }
};

KQObjectBase* This(CInstance* self) { return JS_ThisObject(self); }

uint32_t LengthOf(KQObjectBase* o)
{
    JSTemp length;
    JS_GetWithAccessor(o, &length, "length");
    if (JSV_IsAbsent(length.v)) return 0;
    return KQGU32(&length.v, 0);
}

void PutLength(KQObjectBase* o, double n)
{
    const RValue v = RValue_Real(n);
    JS_Put(o, &v, "length", false);
}

bool Present(KQObjectBase* o, uint32_t k)
{
    JSTemp v;
    JS_Get(o, &v, Name(k).text);
    return !JSV_IsUnset(v.v);
}

void PutAt(KQObjectBase* o, uint32_t k, const RValue* value) { JS_Put(o, value, Name(k).text, false); }

void DeleteAt(KQObjectBase* o, uint32_t k)
{
    JSTemp r;
    JS_DefaultDelete(o, &r, Name(k).text, false);
}

// The store of an Array this; TypeError "NoMessage" and null for another this.
KQObjectBase* StoreOf(CInstance* self)
{
    KQObjectBase* o = This(self);
    KQObjectBase* store = o && JS_HasClass(o, "Array") ? JS_ElementStore(o) : nullptr;
    if (!store) JS_ThrowTypeError("NoMessage");
    return store;
}

// Element k of a store now, null when absent (a hole, or past its length).
const RValue* Element(KQObjectBase* store, uint32_t k)
{
    if (k >= static_cast<uint32_t>(store->length) || !store->slots) return nullptr;
    const RValue* v = &store->slots[k];
    return JSV_IsUnset(*v) ? nullptr : v;
}

// join and toLocaleString share the walk: element k's text is appended
// unless it is absent, which also drops the separator before the next one.
template <class ElementText>
bool JoinElements(KQObjectBase* o, const std::string& separator, std::string* out, ElementText text)
{
    const uint32_t length = LengthOf(o);
    bool previousAbsent = false;
    for (uint32_t k = 0; k < length; ++k) {
        if (k > 0 && !previousAbsent) *out += separator;
        JSTemp v;
        JS_GetWithAccessor(o, &v, Name(k).text);
        previousAbsent = JSV_IsUnset(v.v);
        if (previousAbsent || v->Kind() == VALUE_UNDEFINED || v->Kind() == VALUE_NULL) continue;
        if (!text(&v.v, out)) return false;
    }
    return true;
}

void Join(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = This(self);
    if (!o) return;
    std::string separator = ",";
    if (argc > 0) {
        JSTemp s;
        const int status = JS_ToString(&s, &args[0]);
        if (status == JS_FAILED) JS_ThrowTypeError("Array.join : toString on seperator caused exception");
        if (status != JS_DONE) return;
        separator = JSV_Text(s.v);
    }
    std::string text;
    const bool ok = JoinElements(o, separator, &text, [](const RValue* v, std::string* out) {
        JSTemp s;
        const int status = JS_ToString(&s, v);
        if (status == JS_FAILED) JS_ThrowTypeError("Array.join : toString on element caused exception");
        if (status != JS_DONE) return false;
        *out += JSV_Text(s.v);
        return true;
    });
    if (ok) JSV_SetString(result, text.c_str());
}

void ToLocaleString(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = This(self);
    if (!o) return;
    std::string text;
    const bool ok = JoinElements(o, ",", &text, [](const RValue* v, std::string* out) {
        JSTemp object;
        if (F_JS_ToObject(&object, v) != JS_DONE || !JSV_IsObject(object.v)) {
            if (!JS_ExceptionPending())
                JS_ThrowTypeError("Array.toLocaleString : toString on element caused exception");
            return false;
        }
        JSTemp f;
        JS_GetWithAccessor(object.v.pObj, &f, "toLocaleString");
        if (!JS_IsCallable(&f.v)) return true;
        JSTemp r;
        JSV_SetUndefined(&r);
        if (JS_Call(object.v.pObj, &r, f.v.pObj, 0, nullptr) != JS_DONE) return false;
        const char* s = JSV_IsString(r.v) ? JSV_Text(r.v) : nullptr;
        if (!s) {
            JSTemp t;
            if (JS_ToString(&t, &r.v) == JS_DONE) *out += JSV_Text(t.v);
        } else {
            *out += s;
        }
        return true;
    });
    if (ok) JSV_SetString(result, text.c_str());
}

void ToString(RValue* result, CInstance* self, CInstance* other, int argc, RValue* args)
{
    KQObjectBase* o = This(self);
    JSTemp f;
    if (o) JS_GetWithAccessor(o, &f, "join");
    if (o && JS_IsCallable(&f.v)) {
        JS_Call(o, result, f.v.pObj, 0, nullptr);
        return;
    }
    // Object.prototype's toString.
    JSTemp objectToString;
    if (JS_ObjectPrototype()) JS_Get(JS_ObjectPrototype(), &objectToString, "toString");
    if (JS_IsCallable(&objectToString.v)) JS_Call(o, result, objectToString.v.pObj, argc, args);
    (void)other;
}

void Concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp av;
    if (!JS_NewArray(&av, 0)) return;
    KQObjectBase* store = JS_ElementStore(av.v.pObj);
    uint32_t n = 0;
    for (int i = -1; i < argc; ++i) {
        const RValue item = i < 0 ? JSV_Object(This(self)) : args[i];
        KQObjectBase* source = JSV_ObjectOf(item);
        if (source && JS_HasClass(source, "Array")) {
            KQObjectBase* from = JS_ElementStore(source);
            for (uint32_t k = 0; from && k < static_cast<uint32_t>(from->length); ++k) {
                const RValue* e = Element(from, k);
                if (e && !JS_ArraySetElement(store, n++, e)) return;
            }
            continue;
        }
        JSTemp s;
        const int status = JS_ToString(&s, &item);
        if (status == JS_FAILED) JS_ThrowTypeError("Array.concat : toString on element caused exception");
        if (status != JS_DONE) {
            JSV_Set(result, &av);
            return;
        }
        if (!JS_ArraySetElement(store, n++, &s.v)) return;
    }
    JSV_Set(result, &av);
}

void Pop(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = This(self);
    const uint32_t length = o ? LengthOf(o) : 0;
    if (length == 0) {
        JSV_SetUndefined(result);
        return;
    }
    JS_GetWithAccessor(o, result, Name(length - 1).text);
    DeleteAt(o, length - 1);
    PutLength(o, length - 1);
}

void Push(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = This(self);
    if (!o) return;
    double n = LengthOf(o);
    for (int i = 0; i < argc; ++i, ++n) JS_Put(o, &args[i], Name(static_cast<uint32_t>(n)).text, false);
    PutLength(o, n);
    JSV_SetReal(result, n);
}

void Reverse(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = This(self);
    if (!o) return;
    const uint32_t length = LengthOf(o);
    for (uint32_t lower = 0; lower < length / 2; ++lower) {
        const uint32_t upper = length - lower - 1;
        JSTemp lowerValue;
        JSTemp upperValue;
        JS_GetWithAccessor(o, &lowerValue, Name(lower).text);
        JS_GetWithAccessor(o, &upperValue, Name(upper).text);
        const bool lowerThere = Present(o, lower);
        const bool upperThere = Present(o, upper);
        if (lowerThere && upperThere) {
            PutAt(o, upper, &lowerValue.v);
            PutAt(o, lower, &upperValue.v);
        } else if (upperThere) {
            PutAt(o, lower, &upperValue.v);
            DeleteAt(o, upper);
        } else if (lowerThere) {
            PutAt(o, upper, &lowerValue.v);
            DeleteAt(o, lower);
        }
    }
    JSV_SetObject(result, o);
}

void Shift(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = This(self);
    if (!o) return;
    const uint32_t length = LengthOf(o);
    if (length == 0) {
        PutLength(o, 0);
        JSV_SetUndefined(result);
        return;
    }
    JS_GetWithAccessor(o, result, "0");
    for (uint32_t k = 1; k < length; ++k) {
        if (Present(o, k)) {
            JSTemp v;
            JS_GetWithAccessor(o, &v, Name(k).text);
            PutAt(o, k - 1, &v.v);
        } else {
            DeleteAt(o, k - 1);
        }
    }
    DeleteAt(o, length - 1);
    PutLength(o, length - 1);
}

// A relative position: negative from the end (at least 0), else at most length.
uint32_t Relative(int32_t v, uint32_t length)
{
    if (v < 0) {
        const int64_t r = int64_t{length} + v;
        return r < 0 ? 0 : static_cast<uint32_t>(r);
    }
    return static_cast<uint32_t>(v) < length ? static_cast<uint32_t>(v) : length;
}

void DefineCopy(KQObjectBase* target, uint32_t n, KQObjectBase* source, uint32_t k)
{
    JSTemp v;
    JS_GetWithAccessor(source, &v, Name(k).text);
    v.v.flags = JS_ATTR_ALL;
    JS_DefineOwnProperty(target, Name(n).text, &v.v, false);
}

void Slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = This(self);
    JSTemp av;
    if (!o || !JS_NewArray(&av, 0)) return;
    const uint32_t length = LengthOf(o);
    const uint32_t s = argc > 0 ? Relative(KQGI32(args, 0), length) : 0;
    const uint32_t e = argc > 1 ? Relative(KQGI32(args, 1), length) : length;
    uint32_t n = 0;
    for (uint32_t k = s; k < e; ++k, ++n) {
        if (Present(o, k)) DefineCopy(av.v.pObj, n, o, k);
    }
    JSV_Set(result, &av);
}

void Move(KQObjectBase* o, uint32_t from, uint32_t to)
{
    if (Present(o, from)) {
        JSTemp v;
        JS_GetWithAccessor(o, &v, Name(from).text);
        PutAt(o, to, &v.v);
    } else {
        DeleteAt(o, to);
    }
}

void Splice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* o = This(self);
    JSTemp av;
    if (!o || !JS_NewArray(&av, 0)) return;
    const uint32_t length = LengthOf(o);
    const uint32_t start = argc > 0 ? Relative(KQGI32(args, 0), length) : 0;
    int64_t deleteCount = argc > 1 ? KQGI32(args, 1) : 0;
    if (deleteCount < 0) deleteCount = 0;
    if (deleteCount > int64_t{length} - start) deleteCount = int64_t{length} - start;
    const auto removed = static_cast<uint32_t>(deleteCount);
    for (uint32_t k = 0; k < removed; ++k) {
        if (Present(o, start + k)) DefineCopy(av.v.pObj, k, o, start + k);
    }
    const uint32_t items = argc > 2 ? static_cast<uint32_t>(argc - 2) : 0;
    if (items < removed) {
        for (uint32_t k = start; k + removed < length; ++k) Move(o, k + removed, k + items);
        for (uint32_t k = length; k > length - removed + items; --k) DeleteAt(o, k - 1);
    } else if (items > removed) {
        for (uint32_t k = length - removed; k > start; --k) Move(o, k + removed - 1, k + items - 1);
    }
    for (uint32_t i = 0; i < items; ++i) PutAt(o, start + i, &args[2 + i]);
    PutLength(o, static_cast<double>(length) - removed + items);
    JSV_Set(result, &av);
}

void Unshift(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* store = StoreOf(self);
    if (!store) return;
    const auto n = static_cast<uint32_t>(store->length);
    const uint32_t c = argc > 0 ? static_cast<uint32_t>(argc) : 0;
    if (c > 0) {
        if (!JS_ResizeStore(store, n + c, JSV_Unset())) return;
        store->length = static_cast<int32_t>(n + c);
        memmove(&store->slots[c], &store->slots[0], sizeof(RValue) * n);
        RValue_RebaseOwners(reinterpret_cast<uintptr_t>(&store->slots[0]), &store->slots[c], n);
        for (uint32_t i = 0; i < c; ++i) {
            store->slots[i] = JSV_Unset();
            RValue::Assign(&store->slots[i], &args[i]);
            store->slots[i].flags = JS_ATTR_HIDDEN;
        }
    }
    JSV_SetReal(result, static_cast<double>(n) + c);
}

void IndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* store = StoreOf(self);
    if (!store) return;
    JSV_SetReal(result, -1);
    const auto length = static_cast<uint32_t>(store->length);
    const RValue search = argc > 0 ? args[0] : RValue_Undefined();
    const auto from = static_cast<uint32_t>(argc >= 2 ? KQGI32(args, 1) : 0);
    for (uint32_t k = from; k < length && k < static_cast<uint32_t>(store->length); ++k) {
        if (JS_StrictEquals(&search, &store->slots[k])) {
            JSV_SetReal(result, k);
            return;
        }
    }
}

void LastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* store = StoreOf(self);
    if (!store) return;
    JSV_SetReal(result, -1);
    const int64_t length = store->length;
    if (length == 0) return;
    const RValue search = argc > 0 ? args[0] : RValue_Undefined();
    int64_t k = argc < 2 ? length - 1 : KQGI32(args, 1);
    if (k > length - 1) k = length - 1;
    for (; k >= 0; --k) {
        if (k < store->length && JS_StrictEquals(&search, &store->slots[k])) {
            JSV_SetReal(result, static_cast<double>(k));
            return;
        }
    }
}

// What the callback methods share: the store, the length taken once, the
// callback and thisArg.
struct Visit {
    KQObjectBase* array = nullptr;
    KQObjectBase* store = nullptr;
    uint32_t length = 0;
    KQObjectBase* callback = nullptr;
    KQObjectBase* thisArg = nullptr;
};

bool StartVisit(CInstance* self, int argc, RValue* args, const char* method, bool takesThis, Visit* v)
{
    v->store = StoreOf(self);
    if (!v->store) return false;
    v->array = This(self);
    v->length = static_cast<uint32_t>(v->store->length);
    if (argc < 1 || !JS_IsCallable(&args[0])) {
        JS_ThrowTypeError((std::string("Could not call comparison function from Array.prototype.") + method).c_str());
        return false;
    }
    v->callback = args[0].pObj;
    if (takesThis && argc > 1) v->thisArg = JSV_ObjectOf(args[1]);
    return true;
}

// Calls the callback on element k when present: false with nothing called
// when absent; *raised when the call left an exception pending.
bool CallOn(const Visit& v, uint32_t k, RValue* r, bool* raised)
{
    const RValue* e = Element(v.store, k);
    if (!e) return false;
    RValue callArgs[3] = {JSV_Unset(), RValue_Real(k), JSV_Object(v.array)};
    RValue::Assign(&callArgs[0], e);
    JSV_SetUndefined(r);
    *raised = JS_Call(v.thisArg, r, v.callback, 3, callArgs) != JS_DONE;
    RValue::Free(&callArgs[0]);
    return true;
}

template <bool Every>
void EveryOrSome(RValue* result, CInstance* self, int argc, RValue* args)
{
    Visit v;
    if (!StartVisit(self, argc, args, Every ? "every" : "some", true, &v)) return;
    for (uint32_t k = 0; k < v.length; ++k) {
        JSTemp r;
        bool raised = false;
        if (!CallOn(v, k, &r, &raised)) continue;
        if (raised) return;
        if (JS_ToBoolean(&r.v) != Every) {
            JSV_SetBool(result, !Every);
            return;
        }
    }
    JSV_SetBool(result, Every);
}

void Every(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) { EveryOrSome<true>(result, self, argc, args); }
void Some(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) { EveryOrSome<false>(result, self, argc, args); }

void ForEach(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Visit v;
    if (!StartVisit(self, argc, args, "forEach", true, &v)) return;
    JSV_SetUndefined(result);
    for (uint32_t k = 0; k < v.length; ++k) {
        JSTemp r;
        bool raised = false;
        if (CallOn(v, k, &r, &raised) && raised) return;
    }
}

void Map(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Visit v;
    if (!StartVisit(self, argc, args, "map", true, &v)) return;
    JSTemp av;
    if (!JS_NewArray(&av, 0)) return;
    for (uint32_t k = 0; k < v.length; ++k) {
        JSTemp r;
        bool raised = false;
        const bool present = CallOn(v, k, &r, &raised);
        if (raised) return;
        if (!present) r.Reset();
        JS_Array_Put(av.v.pObj, &r.v, Name(k).text);
    }
    JSV_Set(result, &av);
}

void Filter(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Visit v;
    if (!StartVisit(self, argc, args, "filter", true, &v)) return;
    JSTemp av;
    if (!JS_NewArray(&av, 0)) return;
    for (uint32_t k = 0; k < v.length; ++k) {
        JSTemp r;
        bool raised = false;
        if (!CallOn(v, k, &r, &raised)) continue;
        if (raised) return;
        if (!JS_ToBoolean(&r.v)) continue;
        // The element as it is after the call (absent now: undefined).
        const RValue* e = Element(v.store, k);
        const RValue undefined = RValue_Undefined();
        JS_Array_Put(av.v.pObj, e ? e : &undefined, Name(JS_ArrayLength(av.v.pObj)).text);
    }
    JSV_Set(result, &av);
}

template <bool Right>
void Reduce(RValue* result, CInstance* self, int argc, RValue* args)
{
    Visit v;
    if (!StartVisit(self, argc, args, Right ? "reduceRight" : "reduce", false, &v)) return;
    JSTemp accumulator;
    int64_t k = Right ? int64_t{v.length} - 1 : 0;
    const int64_t step = Right ? -1 : 1;
    auto inside = [&](int64_t i) { return i >= 0 && i < int64_t{v.length}; };
    if (argc >= 2) {
        RValue::Assign(&accumulator.v, &args[1]);
    } else {
        // No initial value: the first present element starts; none at all
        // is a TypeError, as an empty reduce has nothing to give.
        for (; inside(k) && !Element(v.store, static_cast<uint32_t>(k)); k += step) {}
        if (!inside(k)) {
            JS_ThrowTypeError("NoMessage");
            return;
        }
        RValue::Assign(&accumulator.v, Element(v.store, static_cast<uint32_t>(k)));
        k += step;
    }
    for (; inside(k); k += step) {
        const RValue* e = Element(v.store, static_cast<uint32_t>(k));
        if (!e) continue;
        RValue callArgs[4] = {JSV_Unset(), JSV_Unset(), RValue_Real(static_cast<double>(k)), JSV_Object(v.array)};
        RValue::Assign(&callArgs[0], &accumulator.v);
        RValue::Assign(&callArgs[1], e);
        JSTemp r;
        JSV_SetUndefined(&r);
        const bool raised = JS_Call(nullptr, &r, v.callback, 4, callArgs) != JS_DONE;
        RValue::Free(&callArgs[0]);
        RValue::Free(&callArgs[1]);
        if (raised) return;
        JSV_Set(&accumulator.v, &r.v);
    }
    JSV_Set(result, &accumulator.v);
}

void ReduceLeft(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) { Reduce<false>(result, self, argc, args); }
void ReduceRight(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) { Reduce<true>(result, self, argc, args); }

// ---- sort ----

using CompareFn = int (*)(RValue* context, const RValue* x, const RValue* y);

int CompareDefault(RValue*, const RValue* x, const RValue* y)
{
    if (x->Kind() == VALUE_UNDEFINED) return 1;
    if (y->Kind() == VALUE_UNDEFINED) return -1;
    JSTemp a;
    JSTemp b;
    for (auto [in, out] : {std::pair<const RValue*, RValue*>{x, &a.v}, {y, &b.v}}) {
        const int status = JS_ToString(out, in);
        if (status == JS_FAILED) return kCompareNoText;
        if (status != JS_DONE) return kCompareRaised;
    }
    const int c = strcmp(JSV_Text(a.v), JSV_Text(b.v));
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int CompareUser(RValue* args, const RValue* x, const RValue* y)
{
    if (!JSV_IsObject(args[0])) return kCompareNoText;
    RValue pair[2] = {JSV_Unset(), JSV_Unset()};
    RValue::Assign(&pair[0], x);
    RValue::Assign(&pair[1], y);
    JSTemp r;
    JSV_SetUndefined(&r);
    const bool raised = JS_Call(nullptr, &r, args[0].pObj, 2, pair) != JS_DONE;
    RValue::Free(&pair[0]);
    RValue::Free(&pair[1]);
    if (raised) return kCompareRaised;
    const double d = JSV_NumberOf(r.v);
    const double t = d < 0 ? -std::floor(-d) : std::floor(d);
    return t < 0 ? -1 : t > 0 ? 1 : 0;
}

void Swap(RValue* v, int64_t i, int64_t j)
{
    RValue t = v[i];
    v[i] = v[j];
    v[j] = t;
}

// The store's slots are read through the store at every step: a comparison
// function that resizes the array must not leave this on a freed block.
int QuickSort(KQObjectBase* store, int64_t left, int64_t right, RValue* context, CompareFn compare)
{
    if (left >= right) return 0;
    if (right >= store->length) right = store->length - 1;
    if (left >= right) return 0;
    Swap(store->slots, left, (left + right) / 2);
    int64_t last = left;
    for (int64_t i = left + 1; i <= right; ++i) {
        if (i >= store->length || left >= store->length) break;
        const RValue x = store->slots[i];
        const RValue pivot = store->slots[left];
        const int c = compare(context, &x, &pivot);
        if (c == kCompareRaised || c == kCompareNoText) return c;
        if (c < 0 && i < store->length) Swap(store->slots, ++last, i);
    }
    if (last >= store->length) last = store->length - 1;
    Swap(store->slots, left, last);
    const int code = QuickSort(store, left, last - 1, context, compare);
    if (code) return code;
    return QuickSort(store, last + 1, right, context, compare);
}

void Sort(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    KQObjectBase* store = StoreOf(self);
    if (!store) return;
    int code = 0;
    if (argc == 0) {
        code = QuickSort(store, 0, int64_t{store->length} - 1, nullptr, &CompareDefault);
    } else if (JS_IsCallable(&args[0])) {
        code = QuickSort(store, 0, int64_t{store->length} - 1, args, &CompareUser);
    } else {
        JS_ThrowTypeError("Could not call comparison function from Array.prototype.sort");
        return;
    }
    if (code == kCompareRaised) return;
    if (code == kCompareNoText) {
        JS_ThrowTypeError("Could not convert array entry to string in call to Array.prototype.sort.");
        return;
    }
    JSV_SetObject(result, This(self));
}

}  // namespace

void JS_ArrayPrototype_AddMethods(KQObjectBase* prototype)
{
    static const struct {
        const char* name;
        BuiltinFn fn;
        int length;
    } kMethods[] = {
        {"toString", &ToString, 0}, {"toLocaleString", &ToLocaleString, 0}, {"concat", &Concat, 1},
        {"join", &Join, 0},         {"pop", &Pop, 0},                       {"push", &Push, 1},
        {"reverse", &Reverse, 0},   {"shift", &Shift, 0},                   {"slice", &Slice, 2},
        {"sort", &Sort, 1},         {"splice", &Splice, 2},                 {"unshift", &Unshift, 1},
        {"indexOf", &IndexOf, 1},   {"lastIndexOf", &LastIndexOf, 1},       {"every", &Every, 1},
        {"some", &Some, 1},         {"forEach", &ForEach, 1},               {"map", &Map, 1},
        {"filter", &Filter, 1},     {"reduce", &ReduceLeft, 1},             {"reduceRight", &ReduceRight, 1},
    };
    for (const auto& m : kMethods) JS_AddMethod(prototype, m.name, m.fn, m.length, JS_ATTR_HIDDEN);
}
