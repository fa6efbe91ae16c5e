/*
 * Implements the String constructor, its prototype methods and the string objects that "new"
 * makes. A method first turns "this" into UTF-8 text. Those that work with character positions
 * then count in UTF-16 code units, through C_UTF16String or the Utf8_ helpers, while joining,
 * replacing and splitting work on the bytes. A string object keeps its text in both forms, and
 * JS_String_GetOwnProperty produces its single characters on demand. JS_String_Setup must run
 * before a string object is made, because it sets the prototype they share.
 */
#include "JS/JS_String.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "JS/JS_Array.h"
#include "JS/JS_Chars.h"
#include "JS/JS_Convert.h"
#include "JS/JS_Error.h"
#include "JS/JS_Function.h"
#include "JS/JS_Global.h"
#include "JS/JS_Object.h"
#include "JS/JS_UTF16.h"
#include "Object/Object_Base.h"
#include "Variable/Variable_Global.h"
#include "Code/Code_Variable.h"

namespace {

// Null until JS_String_Setup has run; every string object gets it as its prototype.
KQObjectBase* g_stringPrototype = nullptr;

// The name of the own property under which a string object keeps its text as UTF-16 code units,
// next to the UTF-8 text under kJSPrimitiveValue.
constexpr char kUTF16[] = "[[PrimitiveValue_UTF16]]";

// S: the text of this as an object value; JS_DONE or the conversion's status.
int ThisText(CInstance* self, RValue* out)
{
    // Without an object for "this" the value undefined is converted instead.
    KQObjectBase* o = JS_ThisObject(self);
    const RValue v = o ? JSV_Object(o) : RValue_Undefined();
    return JS_ToString(out, &v);
}

// The same, with a failed conversion thrown as TypeError "NoMessage"; false
// when the method must return.
bool ThisTextChecked(CInstance* self, RValue* out)
{
    const int status = ThisText(self, out);
    // Only JS_FAILED needs a throw here. JS_PENDING means an exception is already on its way, and
    // the caller just has to return.
    if (status == JS_FAILED) JS_ThrowTypeError("NoMessage");
    return status == JS_DONE;
}

// Gives the caller's own undefined value for an argument that was not passed. The caller supplies
// it so that the returned pointer stays valid after this function ends.
const RValue* Arg(int argc, RValue* args, int i, const RValue* undefined)
{
    return i < argc ? &args[i] : undefined;
}

// An argument's text; false when the method must return (TypeError thrown
// for a failed conversion when checked).
bool ArgText(int argc, RValue* args, int i, RValue* out, bool checked)
{
    const RValue undefined = RValue_Undefined();
    const int status = JS_ToString(out, Arg(argc, args, i, &undefined));
    if (status == JS_FAILED && checked) JS_ThrowTypeError("NoMessage");
    // An unchecked caller goes on after JS_FAILED with whatever out holds, but JS_PENDING stops
    // both kinds of caller.
    return status == JS_DONE || (status == JS_FAILED && !checked);
}

// A position argument: ToInteger, then a 32-bit integer (0 when absent).
int32_t Position(int argc, RValue* args, int i)
{
    if (i >= argc) return 0;
    const double d = JS_ToIntegerValue(&args[i]);
    // Values beyond 32 bits are held at the limits, since casting them would be undefined:
    // 3000000000 becomes INT32_MAX. The test is written as a negation so that a NaN would be
    // caught here as well and not reach the cast.
    if (!(d >= -2147483648.0)) return INT32_MIN;
    if (d > 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(d);
}

void AppendUtf8(std::string& out, uint32_t c)
{
    // Four bytes hold the longest UTF-8 sequence. Utf8_Put returns how many it wrote, and no
    // terminator is needed.
    char bytes[4];
    out.append(bytes, static_cast<size_t>(Utf8_Put(bytes, c)));
}

// A one-code-unit string (empty for 0).
void CodeUnitString(RValue* result, uint16_t c)
{
    std::string s;
    if (c) AppendUtf8(s, c);
    JSV_SetString(result, s.c_str());
}

// Serves both toString and valueOf. Unlike the other methods it does not convert "this": anything
// but an object of class "String" with a stored primitive value throws a TypeError.
void ToStringMethod(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    KQObjectBase* o = JS_ThisObject(self);
    const RValue* v = o && JS_HasClass(o, "String") ? JS_OwnValue(o, kJSPrimitiveValue) : nullptr;
    if (!v) {
        JS_ThrowTypeError("NoMessage");
        return;
    }
    JSV_SetString(result, JSV_Text(*v));
}

void CharAtOrCode(RValue* result, CInstance* self, int argc, RValue* args, bool code)
{
    JSTemp s;
    if (!ThisTextChecked(self, &s)) return;
    const int32_t k = Position(argc, args, 0);
    const char* text = JSV_Text(s.v);
    // The index counts UTF-16 code units, so a character outside the basic plane takes two
    // positions. For charAt, a position outside the text gives 0, which CodeUnitString turns into
    // an empty string.
    const uint16_t c = k >= 0 && k < Utf8_UTF16Length(text) ? Utf8_CodeUnitAt(text, k) : 0;
    if (code) JSV_SetReal(result, c);
    else CodeUnitString(result, c);
}

void CharAt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CharAtOrCode(result, self, argc, args, false);
}

void CharCodeAt(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    CharAtOrCode(result, self, argc, args, true);
}

// Each argument is converted in turn and appended. Joining needs no character positions, so the
// UTF-8 text is used as it is. A conversion that leaves an exception pending ends the method with
// result unset by it.
void Concat(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    if (ThisText(self, &s) == JS_PENDING) return;
    std::string out = JSV_Text(s.v);
    for (int i = 0; i < argc; ++i) {
        JSTemp t;
        if (JS_ToString(&t, &args[i]) == JS_PENDING) return;
        out += JSV_Text(t.v);
    }
    JSV_SetString(result, out.c_str());
}

void IndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    JSTemp u;
    if (ThisText(self, &s) == JS_PENDING || !ArgText(argc, args, 0, &u, false)) return;
    const C_UTF16String t(JSV_Text(s.v));
    const C_UTF16String needle(JSV_Text(u.v));
    int32_t start = argc < 2 ? 0 : Position(argc, args, 1);
    // The start is held between 0 and the length: in "hello" a start of -3 becomes 0 and one of 99
    // becomes 5.
    if (start < 0) start = 0;
    if (start > t.Length()) start = t.Length();
    JSV_SetReal(result, t.IndexOf(needle, start));
}

void LastIndexOf(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    JSTemp u;
    if (ThisText(self, &s) == JS_PENDING || !ArgText(argc, args, 0, &u, false)) return;
    const C_UTF16String t(JSV_Text(s.v));
    const C_UTF16String needle(JSV_Text(u.v));
    int64_t start = argc < 2 ? t.Length() : Position(argc, args, 1);
    // The last place where the needle still fits is the length minus the needle's length. For "bc"
    // in "abcabc" that is 6 - 2 = 4, where it matches at once. A needle longer than the text makes
    // the start negative, so the loop does not run and the answer is -1.
    if (start > t.Length() - needle.Length()) start = t.Length() - needle.Length();
    for (int64_t k = start; k >= 0; --k) {
        if (t.MatchesAt(needle, static_cast<int32_t>(k))) {
            JSV_SetReal(result, static_cast<double>(k));
            return;
        }
    }
    JSV_SetReal(result, -1.0);
}

// Compares by byte value, without regard to a locale. For UTF-8 that is the order of the code
// points, so "Z" sorts before "a".
void LocaleCompare(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    JSTemp t;
    if (ThisText(self, &s) == JS_PENDING || !ArgText(argc, args, 0, &t, false)) return;
    const int c = strcmp(JSV_Text(s.v), JSV_Text(t.v));  // unsigned bytes
    // strcmp promises only the sign of its result, so it is reduced to -1, 0 or 1.
    JSV_SetReal(result, c < 0 ? -1.0 : c > 0 ? 1.0 : 0.0);
}

// rep expanded: $$ $& $` $' (no captures); any other pair kept as it is.
std::string ExpandReplacement(const char* rep, const std::string& text, size_t m, size_t matchLength)
{
    std::string out;
    // For the text "abcd" with "bc" matched (m 1, length 2), the replacement "[$`|$&|$']" becomes
    // "[a|bc|d]". A "$" at the very end has nothing after it and is copied as it is.
    for (const char* p = rep; *p; ++p) {
        if (*p != '$' || !p[1]) {
            out += *p;
            continue;
        }
        const char next = *++p;
        switch (next) {
        case '$': out += '$'; break;
        case '&': out.append(text, m, matchLength); break;
        case '`': out.append(text, 0, m); break;
        case '\'': out.append(text, m + matchLength, std::string::npos); break;
        default:
            out += '$';
            out += next;
            break;
        }
    }
    return out;
}

// Replaces the first occurrence only, and takes the search argument as literal text. The offset m
// and the cuts made with it count bytes of the UTF-8 text.
void Replace(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    JSTemp search;
    if (!ThisTextChecked(self, &s) || !ArgText(argc, args, 0, &search, true)) return;
    const std::string text = JSV_Text(s.v);
    const std::string pattern = JSV_Text(search.v);
    const size_t m = text.find(pattern);
    if (m == std::string::npos) {
        // With no match the text is returned unchanged, and the replacement is neither called nor
        // converted.
        JSV_Set(result, &s.v);
        return;
    }
    const RValue undefined = RValue_Undefined();
    const RValue* replaceValue = Arg(argc, args, 1, &undefined);
    std::string replacement;
    if (JS_IsCallable(replaceValue)) {
        // The function receives the matched text, the offset and the whole text. The middle value
        // is a plain number, so only the two strings are freed after the call.
        RValue callArgs[3] = {JSV_Unset(), RValue_Real(static_cast<double>(m)), JSV_Unset()};
        JSV_SetString(&callArgs[0], pattern.c_str());
        RValue::Assign(&callArgs[2], &s.v);
        JSTemp r;
        JSV_SetUndefined(&r);
        const int status = JS_CallIfObject(JS_ThisObject(self), &r, replaceValue, 3, callArgs);
        RValue::Free(&callArgs[0]);
        RValue::Free(&callArgs[2]);
        // The call may have thrown. Its return value must not be converted then, and the exception
        // is left for the caller to find.
        if (status == JS_PENDING || JS_ExceptionPending()) return;
        JSTemp rText;
        if (JS_ToString(&rText, &r) == JS_PENDING) return;
        replacement = JSV_Text(rText.v);
    } else {
        JSTemp rep;
        if (!ArgText(argc, args, 1, &rep, true)) return;
        // Only a replacement given as text has its "$" pairs expanded; what a function returns is
        // inserted as it is.
        replacement = ExpandReplacement(JSV_Text(rep.v), text, m, pattern.size());
    }
    const std::string out = text.substr(0, m) + replacement + text.substr(m + pattern.size());
    JSV_SetString(result, out.c_str());
}

// "slice" (clampNegative) and "substring" on UTF-16 positions.
void Range(RValue* result, CInstance* self, int argc, RValue* args, bool slice)
{
    JSTemp s;
    if (ThisText(self, &s) == JS_PENDING) return;
    const C_UTF16String t(JSV_Text(s.v));
    const int64_t n = t.Length();
    int64_t start = Position(argc, args, 0);
    // An end that is missing or undefined means the end of the text.
    int64_t end = argc < 2 || args[1].Kind() == VALUE_UNDEFINED ? n : Position(argc, args, 1);
    if (slice) {
        // A negative position counts from the end. "hello".slice(-3, -1) gives 5 - 3 = 2 and 5 - 1
        // = 4, so two units from position 2: "ll".
        start = start < 0 ? std::max<int64_t>(n + start, 0) : std::min(start, n);
        end = end < 0 ? std::max<int64_t>(n + end, 0) : std::min(end, n);
    } else {
        start = std::min(std::max<int64_t>(start, 0), n);
        end = std::min(std::max<int64_t>(end, 0), n);
        // Substring treats negative positions as 0 and accepts its bounds in either order:
        // "hello".substring(4, 1) runs from 1 to 4 and gives "ell".
        if (start > end) std::swap(start, end);
    }
    // For slice the bounds are not swapped, so a start at or past the end gives an empty string.
    const int64_t count = end > start ? end - start : 0;
    t.ToUTF8Value(result, static_cast<int32_t>(start), static_cast<int32_t>(count));
}

void Slice(RValue* result, CInstance* self, CInstance*, int argc, RValue* args) { Range(result, self, argc, args, true); }
void Substring(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    Range(result, self, argc, args, false);
}

void AppendPiece(KQObjectBase* array, const std::string& text, size_t from, size_t count)
{
    JSTemp piece;
    JSV_SetStringLen(&piece, text.data() + from, count);
    char name[16];
    // The current length is the index of the next element, so the pieces land at "0", "1" and so
    // on. This counts on JS_Array_Put raising the length each time. The buffer of 16 has room for
    // the ten digits of the largest 32-bit index.
    snprintf(name, sizeof name, "%u", JS_ArrayLength(array));
    JS_Array_Put(array, &piece, name);
}

void Split(RValue* result, CInstance* self, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    if (!ThisTextChecked(self, &s)) return;
    JSTemp av;
    if (!JS_NewArray(&av, 0)) return;
    KQObjectBase* a = av.v.pObj;
    // -1 stands for no limit: the count of pieces starts at 1 when it is compared, so it does not
    // equal -1.
    int64_t limit = -1;
    if (argc >= 2) {
        JSTemp l;
        JS_ToInteger(&l, &args[1]);
        limit = static_cast<int32_t>(JSV_NumberOf(l.v));
    }
    const std::string text = JSV_Text(s.v);
    const size_t size = text.size();
    JSTemp r;
    if (argc > 0 && !ArgText(argc, args, 0, &r, true)) return;
    const std::string separator = argc > 0 ? JSV_Text(r.v) : "";
    // Tested only after the separator has been converted, so a failing conversion still throws
    // when the limit is 0.
    if (limit == 0) {
        JSV_Set(result, &av.v);
        return;
    }
    if (argc == 0) {
        AppendPiece(a, text, 0, size);
        JSV_Set(result, &av.v);
        return;
    }
    if (size == 0) {
        // An empty text gives one empty piece, unless the separator matches it, which only an
        // empty separator can. The array then stays empty.
        if (JS_SplitMatch(text.c_str(), 0, 0, separator.c_str(), separator.size()) < 0) AppendPiece(a, text, 0, 0);
        JSV_Set(result, &av.v);
        return;
    }
    // p is where the current piece starts and q is where a separator is tried. For "a,b" and ",",
    // q reaches 1, the match ends at 2, and "a" is appended. Then p and q become 2, q runs to the
    // end without a match, and "b" is added after the loop.
    size_t p = 0;
    size_t q = 0;
    int64_t appended = 0;
    while (q != size) {
        const long e = JS_SplitMatch(text.c_str(), size, q, separator.c_str(), separator.size());
        // A match that ends at p can only come from an empty separator. Without this test p and q
        // would stay where they are and empty pieces would be added over and over. Stepping on
        // instead splits "abc" into "a", "b" and "c".
        if (e < 0 || static_cast<size_t>(e) == p) {
            ++q;
            continue;
        }
        AppendPiece(a, text, p, q - p);
        if (++appended == limit) {
            JSV_Set(result, &av.v);
            return;
        }
        p = static_cast<size_t>(e);
        q = p;
    }
    // The rest after the last separator is always a piece, even when empty: "a," gives "a" and "".
    AppendPiece(a, text, p, size - p);
    JSV_Set(result, &av.v);
}

// Maps one code point at a time to exactly one other, so a letter whose capital form is several
// letters cannot expand. A negative answer from the tables keeps the character as it was. The loop
// ends at the zero that closes the text.
void ChangeCase(RValue* result, CInstance* self, bool upper)
{
    JSTemp s;
    if (ThisText(self, &s) == JS_PENDING) return;
    std::string out;
    Utf8Cursor cursor(JSV_Text(s.v));
    for (uint32_t c = cursor.Next(); c; c = cursor.Next()) {
        const int32_t mapped = upper ? JS_CharUpper(static_cast<int32_t>(c)) : JS_CharLower(static_cast<int32_t>(c));
        AppendUtf8(out, mapped >= 0 ? static_cast<uint32_t>(mapped) : c);
    }
    JSV_SetString(result, out.c_str());
}

void ToLowerCase(RValue* result, CInstance* self, CInstance*, int, RValue*) { ChangeCase(result, self, false); }
void ToUpperCase(RValue* result, CInstance* self, CInstance*, int, RValue*) { ChangeCase(result, self, true); }

// This list decides for Trim alone; the runtime's general test is JS_IsWhiteSpace. Besides ASCII
// characters it holds the no-break space (0xA0) and the line and paragraph separators (0x2028,
// 0x2029).
bool IsTrimSpace(uint32_t c)
{
    return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x2028 || c == 0x2029;
}

void Trim(RValue* result, CInstance* self, CInstance*, int, RValue*)
{
    JSTemp s;
    if (ThisText(self, &s) == JS_PENDING) return;
    std::string out;
    size_t keep = 0;  // the length up to the last character that is no space
    Utf8Cursor cursor(JSV_Text(s.v));
    bool leading = true;
    for (uint32_t c = cursor.Next(); c; c = cursor.Next()) {
        const bool space = IsTrimSpace(c);
        if (leading && space) continue;
        leading = false;
        AppendUtf8(out, c);
        // Spaces inside the text are copied at once, and they stay only if something else follows.
        // For " a b " out becomes "a b " while keep stops at 3, so the cut leaves "a b". A text of
        // spaces alone leaves keep at 0.
        if (!space) keep = out.size();
    }
    out.resize(keep);
    JSV_SetString(result, out.c_str());
}

void FromCharCode(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    std::vector<uint16_t> units(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) {
        const double c = JS_NumberOf(&args[i]);
        // NaN and the infinities become 0, and other numbers keep their low 16 bits: 65601 is
        // 65536 + 65 and gives 65, the letter "A". The step through a signed 64-bit integer gives
        // negative numbers the same wrap, so -1 becomes 65535.
        units[static_cast<size_t>(i)] =
            c == 0.0 || JS_IsNaN(c) || std::isinf(c) ? 0 : static_cast<uint16_t>(static_cast<uint64_t>(static_cast<int64_t>(c)));
    }
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) {
            const uint32_t low = units[i + 1];
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // 0xD7C0 is 0xD800 less 64, which works the offset of 0x10000 (64 * 1024) into the
                // product. For 0xD83D and 0xDE00 that is 125 * 1024 + 512 = 128512, or 0x1F600.
                AppendUtf8(out, (u - 0xD7C0) * 1024 + (low - 0xDC00));
                ++i;
            }
            continue;  // a high surrogate before anything else is dropped
        }
        if (u == 0) break;  // the text ends at a zero code unit
        AppendUtf8(out, u);
    }
    JSV_SetString(result, out.c_str());
}

}  // namespace

KQObjectBase* JS_StringPrototype() { return g_stringPrototype; }

// Returns the offset just past the separator r when it stands at q in s, otherwise -1: "," at 1 in
// "a,b" gives 2. The length is compared first so that memcmp does not read beyond the text. An
// empty separator matches everywhere and returns q itself.
long JS_SplitMatch(const char* s, size_t sLength, size_t q, const char* r, size_t rLength)
{
    if (q + rLength > sLength) return -1;
    return memcmp(s + q, r, rLength) == 0 ? static_cast<long>(q + rLength) : -1;
}

// String called without "new": it yields a primitive string, not an object. An argument that is
// missing or unset gives the empty string, while undefined is converted like any other value.
void JS_String_Call(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    if (argc < 1 || args[0].Kind() == VALUE_UNSET) {
        JSV_SetString(result, "");
        return;
    }
    if (JS_ToString(result, &args[0]) == JS_FAILED) JS_ThrowTypeError("NoMessage");
}

void JS_NewStringObject(RValue* result, CInstance*, CInstance*, int argc, RValue* args)
{
    JSTemp s;
    // The text starts out empty, so "new String()" without an argument needs no case of its own.
    JSV_SetString(&s, "");
    if (argc > 0) {
        const int status = JS_ToString(&s, &args[0]);
        if (status == JS_PENDING) return;
        if (status == JS_FAILED) {
            JS_ThrowTypeError("Could not convert argument to a string in new String");
            return;
        }
    }
    JSTemp ov;
    JS_NewObject(&ov, nullptr, nullptr, 0, nullptr);
    KQObjectBase* o = ov.v.pObj;
    JS_SetBasics(o, g_stringPrototype, "String");
    // Each string object carries its own lookup function, through which its characters can be read
    // as properties.
    JS_SetOwnFunction(o, kJSGetOwnProperty, &JS_String_GetOwnProperty);
    JS_SetOwn(o, kJSPrimitiveValue, &s.v, JS_ATTR_NONE);
    // The code units are worked out once here, so that reading a character by index does not have
    // to scan the UTF-8 text.
    auto* units = new C_UTF16String(JSV_Text(s.v));
    const int32_t n = units->Length();
    // The entry owns the copy (flags bit 3): it is deleted with the entry.
    const RValue owned = JSV_Ptr(units, RV_FLAG_OWNED);
    JS_SetOwn(o, kUTF16, &owned, RV_FLAG_OWNED);
    const RValue undefined = RValue_Undefined();
    char name[16];
    for (int32_t i = 0; i < n; ++i) {
        snprintf(name, sizeof name, "%d", i);
        // Every index gets an entry that holds undefined: "abc" has "0", "1" and "2".
        // JS_String_GetOwnProperty takes that undefined as the sign to fetch the character from
        // the UTF-16 copy.
        JS_SetOwn(o, name, &undefined, JS_ATTR_ALL);
    }
    // The length counts UTF-16 code units and agrees with the index entries above.
    JS_SetOwnReal(o, "length", n, JS_ATTR_NONE);
    JSV_Set(result, &ov.v);
}

void JS_String_GetOwnProperty(KQObjectBase* object, RValue* out, const char* name)
{
    JSV_SetUnset(out);
    if (const RValue* own = JS_OwnValue(object, name)) {
        JSV_Set(out, own);
        // A stored value other than undefined is the answer. Undefined may be the placeholder of
        // an index, so the search continues below.
        if (own->Kind() != VALUE_UNDEFINED) return;
    } else if (Variable_FindInstanceName(name) >= 0) {
        // Names known as instance variables are kept in slots and not found by JS_OwnValue, so the
        // slot is looked at separately.
        const int32_t slot = JS_SlotIndexOf(object, name);
        if (const RValue* v = slot >= 0 ? JS_PeekSlot(object, slot) : nullptr) {
            JSV_Set(out, v);
            if (!JSV_IsAbsent(*v)) return;
        }
    }
    JSTemp key;
    JSV_SetString(&key, name);
    const double x = JS_ToIntegerValue(&key.v);
    // A number outside 32 bits is replaced by 0 to keep the cast defined. The comparison of texts
    // below then rejects the name, as "0" differs from a name like "3000000000".
    const int32_t i = x >= -2147483648.0 && x <= 2147483647.0 ? static_cast<int32_t>(x) : 0;
    char text[kJSNumberTextSize];
    // Only a name spelled exactly as its index counts: "1" passes, but "01" gives the text "1" and
    // fails. The magnitude is used, so "-1" also gives "1" and fails, and past this test i is not
    // negative. The negation is done as a double because an int32_t cannot hold 2147483648.
    JS_NumberText(i < 0 ? -static_cast<double>(i) : i, text);
    if (strcmp(text, name) != 0) {
        JSV_SetUnset(out);
        return;
    }
    const RValue* utf16 = JS_OwnValue(object, kUTF16);
    const auto* units = utf16 && utf16->Kind() == VALUE_PTR ? static_cast<const C_UTF16String*>(utf16->ptr) : nullptr;
    if (units && i < units->Length()) {
        JSV_SetUnset(out);
        CodeUnitString(out, units->At(i));
        // The flags are set after the string is stored. A character found by index is reported as
        // enumerable only, whatever attributes its placeholder entry has.
        out->flags = JS_ATTR_ENUMERABLE;
    } else {
        JSV_SetUndefined(out);
    }
}

// Builds the prototype first and the constructor second, then links them to each other.
// JS_Object_Setup has to run before it, since the prototype inherits from JS_ObjectPrototype.
void JS_String_Setup()
{
    KQObjectBase* prototype = JS_NewPlainObject();
    JS_SetBasics(prototype, JS_ObjectPrototype(), "[[String]]");
    KQObjectBase* toString = JS_AddMethod(prototype, "toString", &ToStringMethod, 0, JS_ATTR_HIDDEN);
    // valueOf is the same function object as toString, not a copy, so the two compare as equal in
    // a script.
    JS_SetOwnObject(prototype, "valueOf", toString, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "charAt", &CharAt, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "charCodeAt", &CharCodeAt, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "concat", &Concat, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "indexOf", &IndexOf, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "lastIndexOf", &LastIndexOf, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "localeCompare", &LocaleCompare, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "match", &JS_Unimplemented, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "replace", &Replace, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "search", &JS_Unimplemented, 1, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "slice", &Slice, 2, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "split", &Split, 2, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "substring", &Substring, 2, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toLowerCase", &ToLowerCase, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toLocaleLowerCase", &JS_Unimplemented, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toUpperCase", &ToUpperCase, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "toLocaleUpperCase", &JS_Unimplemented, 0, JS_ATTR_HIDDEN);
    JS_AddMethod(prototype, "trim", &Trim, 0, JS_ATTR_HIDDEN);
    JS_SetOwnReal(prototype, "length", 0, JS_ATTR_NONE);
    JS_SetOwnString(prototype, kJSPrimitiveValue, "", JS_ATTR_NONE);
    g_stringPrototype = prototype;

    // A plain call of the constructor runs JS_String_Call; "new" uses the function stored under
    // kJSConstruct below, which makes an object.
    KQObjectBase* constructor = JS_NewBuiltinFunction(&JS_String_Call, 1, false);
    JS_AddMethod(constructor, "fromCharCode", &FromCharCode, 1, JS_ATTR_NONE);
    JS_SetOwnFunction(constructor, kJSConstruct, &JS_NewStringObject);
    JS_SetOwnObject(prototype, "constructor", constructor, JS_ATTR_NONE);
    JS_SetPrototypeSlot(constructor, prototype, JS_ATTR_NONE);
    // Without a global scope the constructor can still be reached through the prototype, but no
    // script name refers to it.
    if (KQObjectBase* global = Variable_GlobalScope()) JS_SetOwnObject(global, "String", constructor, JS_ATTR_NONE);
}
