// The script value: a 16-byte cell {payload, flags, kind} with
// reference-counted string and two-dimensional array records.
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;
class KQObjectBase;
struct CSharedString;
struct CSharedArray;

enum RValueKind : uint32_t {
    VALUE_REAL = 0,
    VALUE_STRING = 1,
    VALUE_ARRAY = 2,
    VALUE_PTR = 3,
    VALUE_VEC3 = 4,
    VALUE_UNDEFINED = 5,
    VALUE_OBJECT = 6,
    VALUE_INT32 = 7,
    VALUE_VEC4 = 8,
    VALUE_VEC44 = 9,
    VALUE_INT64 = 10,
    VALUE_ACCESSOR = 11,
    VALUE_NULL = 12,
    VALUE_BOOL = 13,
    VALUE_ITERATOR = 14,
    VALUE_UNSET = 0x00ffffff,
};

// The kind sits in the low 24 bits of the kind word. Bits 31 and 30 of a
// number kept in a container mark it as the index of an owned map (31) or
// list (30).
constexpr uint32_t KIND_MASK = 0x00ffffffu;
constexpr uint32_t KIND_MARK_MAP = 0x80000000u;
constexpr uint32_t KIND_MARK_LIST = 0x40000000u;
constexpr uint32_t KIND_MARKS = KIND_MARK_LIST | KIND_MARK_MAP;

// Property attribute bits of the flags word, and the owned-pointer bit.
constexpr uint32_t RV_FLAG_ENUMERABLE = 1u << 0;
constexpr uint32_t RV_FLAG_CONFIGURABLE = 1u << 1;
constexpr uint32_t RV_FLAG_WRITABLE = 1u << 2;
constexpr uint32_t RV_FLAG_OWNED = 1u << 3;
constexpr uint32_t RV_FLAGS_DEFAULT_PROPERTY = 7;

// Packed element index: i * 32000 + j. ARRAY_INDEX_NONE marks an access
// without an index, so a game's own index never goes down as it: the index
// -2147483648 (or a real that truncates to it, or NaN, an infinity or a
// number outside 32 bits, which the conversion to an index makes it) goes
// down as ARRAY_INDEX_OUTSIDE, negative, so outside every array as -1 is.
constexpr int32_t ARRAY_INDEX_STRIDE = 32000;
constexpr int32_t ARRAY_INDEX_NONE = INT32_MIN;
constexpr int32_t ARRAY_INDEX_OUTSIDE = INT32_MIN + 1;
inline int32_t ArrayIndex_OfGame(int32_t index) { return index == ARRAY_INDEX_NONE ? ARRAY_INDEX_OUTSIDE : index; }

// A kind-3 payload owned by its value (flags bit 3) is deleted through this.
// Its storage comes from the memory manager, so `new Derived` and the
// release of the value pair up.
class IOwnedPtr {
public:
    virtual ~IOwnedPtr() = default;
    static void* operator new(size_t size);
    static void operator delete(void* block);
};

struct RValue {
    union {
        double val;        // kinds 0 and 13
        int32_t v32;       // kind 7
        int64_t v64;       // kind 10
        void* ptr;         // kinds 3 and 14
        CSharedString* pStr;
        CSharedArray* pArr;
        KQObjectBase* pObj;
    };
    uint32_t flags;
    uint32_t kind;

    uint32_t Kind() const { return kind & KIND_MASK; }

    // Copies src into dst (releasing dst's old content); a copy of an owned
    // pointer borrows it (flags bit 3 cleared in the copy). A number into a
    // cell that holds nothing to release is its bits, copied inline.
    static void Assign(RValue* dst, const RValue* src)
    {
        const uint32_t from = src->kind & KIND_MASK, to = dst->kind & KIND_MASK;
        if ((from == VALUE_REAL || from == VALUE_INT64 || from == VALUE_BOOL) &&
            !(to >= VALUE_STRING && to <= VALUE_VEC3)) {
            dst->v64 = src->v64;
            dst->flags = src->flags;
            dst->kind = src->kind;
            return;
        }
        AssignAny(dst, src);
    }
    static void AssignAny(RValue* dst, const RValue* src);
    // Releases what the value holds. Kind and flags stay; the payload of what
    // was released (string, array, deleted owned pointer) is cleared.
    static void Free(RValue* value);
    // Free, then undefined (kind 5, flags 0, payload 0). Free is called
    // only for the kinds it releases (strings, arrays, pointers).
    static void Clear(RValue* value)
    {
        const uint32_t k = value->kind & KIND_MASK;
        if (k >= VALUE_STRING && k <= VALUE_PTR) Free(value);
        value->v64 = 0;
        value->flags = 0;
        value->kind = VALUE_UNDEFINED;
    }
    // Element read of compiled code; errors go through VM_ScriptError.
    static RValue* ArrayElement(RValue* value, int32_t packed);
    // The value's serialised form written at the buffer's position, and read
    // back; both are the buffers' work (Buffer/Buffer_Value.cpp). Deserialise
    // is false when a read ran past the buffer's end (the value is then
    // complete enough to be released).
    static void Serialise(const RValue* value, IBuffer* buffer);
    static bool Deserialise(RValue* value, IBuffer* buffer);
    // Operators of compiled code (Code_Operators.h): value += value in place;
    // result = the old value, then value++ or value--.
    static void AddAssign(RValue* lhs, RValue* rhs);
    static void PostIncrement(RValue* result, RValue* value);
    static void PostDecrement(RValue* result, RValue* value);
};
static_assert(sizeof(RValue) == 16, "a script value is 16 bytes");

// The value holds something Free releases (a string or array record, a
// pointer that may be owned, a vector): kinds 1 to 4.
inline bool RValue_HoldsReference(const RValue* value)
{
    return value->Kind() >= VALUE_STRING && value->Kind() <= VALUE_VEC3;
}

// The longest text a string value holds: 2^31 - 1 bytes.
constexpr size_t kStringMaxLength = 0x7FFFFFFF;

struct CSharedString {
    char* text;        // NUL-terminated, may be null; the bytes right after the record
    int32_t refCount;
    int32_t length;    // byte length, 0 for a null text

    // A new record with count 1 holding a copy of the bytes.
    static CSharedString* New(const char* text, size_t length);
    static CSharedString* New(const char* text);
    // A new record holding a's bytes then b's, for the string results of game
    // code (`what` names the operation). A result longer than
    // kStringMaxLength, or one memory cannot hold, is a runtime error the
    // game goes on from, and the result is then the empty string.
    static CSharedString* NewJoined(const char* what, const char* a, size_t la, const char* b, size_t lb);
    static void Release(CSharedString* record);
    // Where a record's own text lies: in the same block, after the record.
    char* InlineText() { return reinterpret_cast<char*>(this + 1); }
};

struct CSharedArrayRow {
    int32_t length;
    RValue* items;
};

struct CSharedArray {
    int32_t refCount;
    CSharedArrayRow* rows;
    union {
        RValue* owner;
        CSharedArray* nextDying;  // while a release frees it and the records it held
    };
    uint32_t visitMark;
    int32_t rowCount;
    // At least the elements and rows the record holds (writes by index add
    // what they grow; counted again before it would pass the cap).
    int64_t heldBound;

    // Stores a copy of the source at [i][j]; the array itself as source is
    // stored as a copy of its own (an array never holds itself).
    static void SetElement(RValue* arrayValue, const RValue* source, int32_t packed);
};

// The most elements and rows an array grows to by writes at an index, and
// the most array_create makes (256 MiB of values).
constexpr int64_t ARRAY_MAX_ELEMENTS = 16 * 1024 * 1024;

// Stores a copy of the value at [i][j] of the record itself, growing it as
// SetElement does but without the copy-on-write step: every holder of the
// record sees the change (the array built-ins write this way). False for a
// negative index, a write that would grow the record past
// ARRAY_MAX_ELEMENTS or when memory runs out (nothing changed; each but the
// negative index reported as a runtime error that lets the game go on).
bool CSharedArray_StoreInPlace(CSharedArray* record, const RValue* source, int32_t i, int32_t j);

// Grows a record to at least `rows` rows, and one of its rows to at least
// `length` elements. New rows are {0, null}, new elements the number 0. A row
// whose items move keeps the owner links of the arrays it holds. False when
// memory runs out (nothing changed).
bool CSharedArray_EnsureRows(CSharedArray* record, int32_t rows);
bool CSharedArray_EnsureRowLength(CSharedArrayRow* row, int32_t length);
// Drops one reference that `holder` had on the record; at the last one the
// elements are released and the record freed, and so are the records that
// lose their last reference that way, one after another: an array nested
// however deep is released without recursion.
void CSharedArray_Release(CSharedArray* record, const RValue* holder);
// Values moved from oldBase to newBase (count of them): arrays they owned
// are told their owner's new address. Callers that move values in bulk
// (growable value arrays) call it after the move.
void RValue_RebaseOwners(uintptr_t oldBase, RValue* newBase, size_t count);

inline int32_t ArrayIndex_First(int32_t packed) { return packed / ARRAY_INDEX_STRIDE; }
inline int32_t ArrayIndex_Second(int32_t packed) { return packed % ARRAY_INDEX_STRIDE; }

// Where the last out-of-range array access landed.
struct ArrayAccessFailure {
    uint8_t failed;
    int32_t first;
    int32_t second;
    int32_t rowCount;   // 0 when there is no record
    int32_t rowLength;  // -1 when the row does not exist
};
extern ArrayAccessFailure g_ArrayAccessFailure;

// The script object runtime switch (archive header flag bit 15). While it is
// on every new object gets a named property list.
extern bool ObjectRuntimeEnabled;
// Fills the record for an access at [first][second] of the value's array.
void ArrayAccess_RecordFailure(const RValue* arrayValue, int32_t first, int32_t second);

// Growable text {cursor, start, capacity} of the text conversion. It grows
// by a factor (twice, or half again when memory has no room for twice), so
// appends cost amortised constant time, and never past kStringMaxLength.
// An append it cannot take is refused, and so is every append after it:
// the text stays as it was, and a producer that ignores the answers builds
// nothing more; whoever makes the result of it asks once
// (TextBuilder_Refused) and reports it (RValue_SetBuiltText does both).
enum : uint8_t { TEXT_BUILDING = 0, TEXT_TOO_LONG = 1, TEXT_NO_MEMORY = 2 };
struct TextBuilder {
    char* cursor = nullptr;
    char* start = nullptr;
    size_t capacity = 0;
    uint8_t refused = TEXT_BUILDING;  // why the first refused append was
};
// Appends; false when refused (the longer text would pass the longest
// string, or memory has no room for it; see TextBuilder).
bool TextBuilder_Append(TextBuilder* builder, const char* text, size_t length);
bool TextBuilder_Append(TextBuilder* builder, const char* text);
// Room for `more` bytes after the text, made at once, for a result whose
// size is known before it is built; false, refused as an append would be,
// when the text would pass the longest string or memory has no room.
bool TextBuilder_Reserve(TextBuilder* builder, size_t more);
void TextBuilder_Free(TextBuilder* builder);
inline const char* TextBuilder_Text(const TextBuilder* b) { return b->start ? b->start : ""; }
inline size_t TextBuilder_Length(const TextBuilder* b) { return b->start ? static_cast<size_t>(b->cursor - b->start) : 0; }
inline bool TextBuilder_Refused(const TextBuilder* b) { return b->refused != TEXT_BUILDING; }
// Marks the builder refused for a result known to pass kStringMaxLength
// before it is built.
inline void TextBuilder_RefuseTooLong(TextBuilder* b) { b->refused = TEXT_TOO_LONG; }
// When the builder refused an append: reports it as a runtime error the
// game goes on from ("<what> : the result is longer than a string may be
// (2147483647 bytes)" or "<what> : out of memory for the result"; what null:
// the built-in being called) and answers true.
bool TextBuilder_ReportRefusal(const TextBuilder* builder, const char* what = nullptr);

// Setters used everywhere (the first release the old content).
void RValue_SetReal(RValue* value, double d);
void RValue_SetBool(RValue* value, bool b);
void RValue_SetInt32(RValue* value, int32_t i);
void RValue_SetInt64(RValue* value, int64_t i);
void RValue_SetUndefined(RValue* value);
void RValue_SetString(RValue* value, const char* text);
void RValue_SetStringLen(RValue* value, const char* text, size_t length);
// The builder's text as a new string; a refused builder is reported
// (TextBuilder_ReportRefusal) and gives the empty string, never a cut text.
void RValue_SetBuiltText(RValue* value, const TextBuilder* builder, const char* what = nullptr);
// Makes the value an empty array that owns a new record.
void RValue_SetNewArray(RValue* value);
inline RValue RValue_Real(double d) { RValue v; v.val = d; v.flags = 0; v.kind = VALUE_REAL; return v; }
inline RValue RValue_Undefined() { RValue v; v.v64 = 0; v.flags = 0; v.kind = VALUE_UNDEFINED; return v; }

const char* RValue_StringText(const RValue* value);

CSharedArray* CSharedArray_New(RValue* owner);
CSharedArray* CSharedArray_Copy(const CSharedArray* record, RValue* newOwner);
RValue* RValue_ArrayElementForWrite(RValue* value, int32_t packed);
RValue* RValue_AsArray(RValue* value, int32_t packed);

// The conversions only read: an array converts as its element [0][0] (of
// [0][0] ..., however deep), 0 when it has none, and is never changed, so a
// built-in may convert the bit copies of its arguments. An array that comes
// back to itself through [0][0] raises the kind's incorrect-type text.
double RValue_AsReal(RValue* value);
int32_t RValue_AsInt32(RValue* value);
int64_t RValue_AsInt64(RValue* value);
void* RValue_AsPtr(RValue* value);
bool RValue_AsBool(RValue* value);
uint32_t RValue_AsHash(const RValue* value);
const char* RValue_KindName(const RValue* value);
const char* RValue_KindName(uint32_t kind);

// Makes a value from a typed slot of the bytecode stack; returns the position
// after the bytes it used. Writes only the payload and kind, adds no reference.
const uint8_t* RValue_FromTypedSlot(RValue* value, int dataType, const uint8_t* source);

void RValue_GetText(TextBuilder* builder, RValue* value);

// A number's text as string() gives it: "NaN"; a whole number inside 64
// bits without decimals (-0 as "0"); any other as "%.2f" gives it ("inf",
// "-inf", every digit of a huge one). Writes fewer than kNumberTextMax
// bytes (a closing zero is not promised); returns the length.
constexpr size_t kNumberTextMax = 320;
size_t RValue_NumberText(char* out, double d);
// The value becomes a new string holding the number's text.
void RValue_SetNumberText(RValue* value, double d);

// Hook through which objects print themselves (their "toString" property);
// the script object runtime installs it. Returns true when it appended text.
using RValueObjectTextFn = bool (*)(TextBuilder* builder, KQObjectBase* object);
void RValue_SetObjectTextHook(RValueObjectTextFn fn);
// Visit mark of an object for the text conversion (installed with the hook).
using RValueObjectMarkFn = uint32_t* (*)(KQObjectBase* object);
void RValue_SetObjectMarkHook(RValueObjectMarkFn fn);
