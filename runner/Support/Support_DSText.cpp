// The container text form: writers and readers of the six containers and of
// one value record (see Support_DSText.h).
#include "Support/Support_DSText.h"

#include <cstring>

#include "Code/Code_Console.h"
#include "Code/Code_Error.h"
#include "Memory/Memory_Manager.h"
#include "Support/Support_DSCommon.h"
#include "Support/Support_DSGrid.h"
#include "Support/Support_DSList.h"
#include "Support/Support_DSMap.h"
#include "Support/Support_DSStack.h"
#include "Support/Support_Stream.h"

namespace {

// Tags: base + 2 is written, base + 1 and base + 2 are read.
constexpr int32_t kStackTag = 100;
constexpr int32_t kQueueTag = 200;
constexpr int32_t kListTag = 300;
constexpr int32_t kMapTag = 400;
constexpr int32_t kPriorityTag = 500;
constexpr int32_t kGridTag = 600;

// The smallest value record: its kind word.
constexpr int64_t kMinValueBytes = 4;

// ---- writing ------------------------------------------------------------------------

// open[0 .. depth - 1]: the arrays being written on the way down to this
// value. One met again holds itself (through any number of arrays) and is
// written as an empty array there, so each self-reference costs one record:
// a depth limit alone would let an array that holds itself twice take 2^64
// steps.
void WriteValueAt(CStream* stream, const RValue* value, const CSharedArray** open, int depth)
{
    const uint32_t word = value->kind;
    stream->WriteInteger(static_cast<int32_t>(word));
    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL:
        stream->WriteReal(value->val);
        break;
    case VALUE_STRING: {
        const CSharedString* s = value->pStr;
        const int32_t length = (s && s->text) ? s->length : 0;
        stream->WriteInteger(length);
        if (length > 0) stream->WriteBuffer(s->text, length);
        break;
    }
    case VALUE_ARRAY: {
        const CSharedArray* array = value->pArr;
        bool cyclic = depth >= kDSTextMaxArrayDepth;
        for (int k = 0; k < depth && !cyclic; ++k) cyclic = open[k] == array;
        if (!array || cyclic) {
            stream->WriteInteger(0);
            break;
        }
        open[depth] = array;
        stream->WriteInteger(array->rowCount);
        for (int32_t i = 0; i < array->rowCount; ++i) {
            const CSharedArrayRow& row = array->rows[i];
            stream->WriteInteger(row.length);
            for (int32_t j = 0; j < row.length; ++j) WriteValueAt(stream, &row.items[j], open, depth + 1);
        }
        break;
    }
    case VALUE_PTR:
        // The record keeps its 8 bytes; the address itself is never written.
        stream->WriteInt64(0);
        break;
    case VALUE_UNDEFINED:
        break;
    case VALUE_INT32:
        stream->WriteInteger(value->v32);
        break;
    case VALUE_INT64:
        stream->WriteInt64(value->v64);
        break;
    default:
        Console_Debug()->Output("Attempting to WriteValue for unsupported type %d\n",
                                static_cast<int32_t>(word));
        break;
    }
}

// The stream's text, a new memory-manager block (null when memory ran out).
void Finish(const CStream& stream, char** text) { *text = stream.ToHexString(); }

// ---- reading ------------------------------------------------------------------------

int64_t BytesLeft(const CStream* stream)
{
    const int64_t position = stream->GetPosition();
    const int64_t size = stream->GetSize();
    return (position < 0 || position >= size) ? 0 : size - position;
}

bool ReadInt32(CStream* stream, int32_t* out)
{
    if (BytesLeft(stream) < 4) return false;
    *out = stream->ReadInteger();
    return true;
}

bool ReadInt64(CStream* stream, int64_t* out)
{
    if (BytesLeft(stream) < 8) return false;
    *out = stream->ReadInt64();
    return true;
}

bool ReadReal(CStream* stream, double* out)
{
    if (BytesLeft(stream) < 8) return false;
    *out = stream->ReadReal();
    return true;
}

// Whether `count` records of at least `bytesEach` bytes can still follow.
bool CountFits(const CStream* stream, int64_t count, int64_t bytesEach)
{
    return count >= 0 && count <= BytesLeft(stream) / bytesEach;
}

// A length and that many bytes, as a string value (empty for length 0).
bool ReadStringValue(RValue* value, CStream* stream)
{
    int32_t length = 0;
    if (!ReadInt32(stream, &length) || !CountFits(stream, length, 1)) return false;
    const uint8_t* bytes = stream->GetMemory() + stream->GetPosition();
    RValue_SetStringLen(value, reinterpret_cast<const char*>(bytes), static_cast<size_t>(length));
    stream->Seek(length, 1);
    return value->Kind() == VALUE_STRING;
}

// Kind words whose low 24 bits name a value kind.
bool IsValueKind(uint32_t kind) { return kind <= VALUE_ITERATOR || kind == VALUE_UNSET; }

bool ReadValueAt(RValue* value, CStream* stream, int mode, int depth);

bool ReadArray(RValue* value, CStream* stream, int mode, int depth)
{
    int32_t rows = 0;
    if (!ReadInt32(stream, &rows) || !CountFits(stream, rows, 4)) return false;
    if (rows > 0 && depth >= kDSTextMaxArrayDepth) return false;
    RValue_SetNewArray(value);
    CSharedArray* array = value->pArr;
    if (!array) return false;
    if (!CSharedArray_EnsureRows(array, rows)) return false;
    for (int32_t i = 0; i < rows; ++i) {
        int32_t length = 0;
        if (!ReadInt32(stream, &length) || !CountFits(stream, length, kMinValueBytes)) return false;
        CSharedArrayRow* row = &array->rows[i];
        // The row is made whole before its elements are read, so the arrays
        // they hold keep their owner's address.
        if (!CSharedArray_EnsureRowLength(row, length)) return false;
        for (int32_t j = 0; j < length; ++j)
            if (!ReadValueAt(&row->items[j], stream, mode, depth + 1)) return false;
    }
    return true;
}

bool ReadValueAt(RValue* value, CStream* stream, int mode, int depth)
{
    RValue::Clear(value);
    int32_t signedWord = 0;
    if (!ReadInt32(stream, &signedWord)) return false;
    const uint32_t word = static_cast<uint32_t>(signedWord);

    if (mode == DS_TEXT_MODE_LEGACY_FLAG) {
        // Whatever the word: a real (dropped) and the string that is kept.
        double ignored = 0;
        return ReadReal(stream, &ignored) && ReadStringValue(value, stream);
    }
    if (!IsValueKind(word & KIND_MASK)) {
        Console_Debug()->Output("Attempting to ReadValue for unsupported type %d\n", signedWord);
        return false;
    }

    if (mode == DS_TEXT_MODE_OLD_RECORD) {
        switch (word) {
        case VALUE_REAL: {
            double d = 0;
            if (!ReadReal(stream, &d)) return false;
            RValue_SetReal(value, d);
            return true;
        }
        case VALUE_STRING: return ReadStringValue(value, stream);
        case VALUE_ARRAY: return ReadArray(value, stream, mode, depth);
        // The old records hold no payload for the other kinds: the scalar
        // ones read as their zero, the rest (and marked words) as undefined.
        case VALUE_INT32: RValue_SetInt32(value, 0); return true;
        case VALUE_INT64: RValue_SetInt64(value, 0); return true;
        case VALUE_BOOL: RValue_SetBool(value, false); return true;
        default: return true;
        }
    }

    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        double d = 0;
        if (!ReadReal(stream, &d)) return false;
        RValue_SetReal(value, d);
        value->kind = word;
        return true;
    }
    case VALUE_STRING: return ReadStringValue(value, stream);
    case VALUE_ARRAY: return ReadArray(value, stream, mode, depth);
    case VALUE_PTR: {
        int64_t ignored = 0;
        return ReadInt64(stream, &ignored);  // an address from elsewhere: undefined
    }
    case VALUE_UNDEFINED: return true;
    case VALUE_INT32: {
        int32_t i = 0;
        if (!ReadInt32(stream, &i)) return false;
        RValue_SetInt32(value, i);
        return true;
    }
    case VALUE_INT64: {
        int64_t i = 0;
        if (!ReadInt64(stream, &i)) return false;
        RValue_SetInt64(value, i);
        return true;
    }
    default:
        // Written without a payload (owned-container marks among them).
        Console_Debug()->Output("Attempting to ReadValue for unsupported type %d\n", signedWord);
        return true;
    }
}

// Decodes the text into the stream and reads the tag: the mode for this
// container's kind, or -1 when the text holds no record of it.
int OpenRecord(CStream* stream, const char* text, int32_t tagBase, bool legacy)
{
    if (!text || !*text) return -1;
    stream->FromHexString(text);
    int32_t tag = 0;
    if (!ReadInt32(stream, &tag)) return -1;
    if (tag != tagBase + 1 && tag != tagBase + 2) return -1;
    if (legacy) return DS_TEXT_MODE_LEGACY_FLAG;
    return tag == tagBase + 1 ? DS_TEXT_MODE_OLD_RECORD : DS_TEXT_MODE_CURRENT;
}

// A new array of `count` values read in order (null for 0); false when a
// record is bad, with nothing left behind.
bool ReadValueBlock(CStream* stream, int64_t count, int mode, RValue** out)
{
    *out = nullptr;
    if (!CountFits(stream, count, kMinValueBytes)) return false;
    if (count == 0) return true;
    auto* block = static_cast<RValue*>(MEM_ALLOC(static_cast<size_t>(count) * sizeof(RValue)));
    if (!block) return false;
    for (int64_t i = 0; i < count; ++i) {
        if (!ReadValueAt(&block[i], stream, mode, 0)) {
            DS_ReleaseSlots(block, static_cast<int32_t>(i + 1));
            MEM_FREE(block);
            return false;
        }
    }
    *out = block;
    return true;
}

void FreeValueBlock(RValue* block, int64_t count)
{
    DS_ReleaseSlots(block, static_cast<int32_t>(count));
    MEM_FREE(block);
}

// ---- the older colon form of maps ----------------------------------------------------

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool IsSeparator(char c) { return c == ',' || c == ':'; }

// A run of hexadecimal digits up to a separator or the end; *end receives
// where it stops. False when another character stands in it.
bool HexRun(const char* start, const char** end)
{
    const char* p = start;
    while (*p && !IsSeparator(*p)) {
        if (HexDigit(*p) < 0) return false;
        ++p;
    }
    *end = p;
    return true;
}

// The digits of the 8 bytes of a double, most significant first; fewer
// digits fill the high nibbles, more than 16 are ignored.
double ColonReal(const char* start, const char* end)
{
    uint64_t bits = 0;
    int nibble = 0;
    for (const char* p = start; p < end && nibble < 16; ++p, ++nibble)
        bits |= static_cast<uint64_t>(HexDigit(*p)) << (60 - 4 * nibble);
    double d = 0;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Two digits per byte of the text; false for an odd count.
bool ColonString(RValue* out, const char* start, const char* end)
{
    const size_t digits = static_cast<size_t>(end - start);
    if (digits % 2 != 0) return false;
    const size_t length = digits / 2;
    auto* text = static_cast<char*>(MEM_ALLOC_NOCLEAR(length + 1));
    if (!text) return false;
    for (size_t k = 0; k < length; ++k)
        text[k] = static_cast<char>(HexDigit(start[2 * k]) << 4 | HexDigit(start[2 * k + 1]));
    text[length] = '\0';
    RValue_SetStringLen(out, text, length);
    MEM_FREE(text);
    return out->Kind() == VALUE_STRING;
}

bool ColonItem(RValue* out, bool isString, const char* start, const char* end)
{
    if (isString) return ColonString(out, start, end);
    RValue_SetReal(out, ColonReal(start, end));
    return true;
}

// Walks the colon form "t:key<sep>value[<sep>t:key<sep>value...]". With a
// table, every entry is inserted (keys are not compared, so a repeated key
// gives two entries); without one the text is only checked.
bool ParseColonForm(const char* text, CHashMap* table)
{
    const char* p = text;
    while (*p) {
        const int type = *p - '0';
        if (type < 0 || type > 3 || p[1] != ':') return false;
        const char* keyStart = p + 2;
        const char* keyEnd = nullptr;
        if (!HexRun(keyStart, &keyEnd) || !*keyEnd) return false;
        const char* valueStart = keyEnd + 1;
        const char* valueEnd = nullptr;
        if (!HexRun(valueStart, &valueEnd)) return false;

        RValue key = RValue_Undefined();
        RValue value = RValue_Undefined();
        bool ok = ColonItem(&key, (type & 1) != 0, keyStart, keyEnd) &&
                  ColonItem(&value, (type & 2) != 0, valueStart, valueEnd);
        if (ok && table) {
            CDS_MapEntry* entry = CDS_MapEntry::New(&key, &value);
            ok = entry && table->Insert(CDS_Map::HashKey(&key), entry);
            if (!ok) Error_ReportOutOfMemory();
        }
        RValue::Free(&key);
        RValue::Free(&value);
        if (!ok) return false;

        p = valueEnd;
        if (*p) ++p;  // the separator before the next entry (or a last one)
    }
    return true;
}

}  // namespace

void WriteValue(CStream* stream, const RValue* value)
{
    const CSharedArray* open[kDSTextMaxArrayDepth];
    if (stream && value) WriteValueAt(stream, value, open, 0);
}

bool ReadValue(RValue* value, CStream* stream, int mode)
{
    if (!value) return false;
    if (!stream) {
        RValue::Clear(value);
        return false;
    }
    if (ReadValueAt(value, stream, mode, 0)) return true;
    RValue::Clear(value);
    return false;
}

// ---- stack ------------------------------------------------------------------------------

void CDS_Stack::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kStackTag + 2);
    stream.WriteInteger(count);
    for (int32_t i = 0; i < count; ++i) WriteValue(&stream, &items[i]);
    Finish(stream, text);
}

bool CDS_Stack::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    const int mode = OpenRecord(&stream, text, kStackTag, legacy);
    int32_t n = 0;
    RValue* block = nullptr;
    if (mode < 0 || !ReadInt32(&stream, &n) || !ReadValueBlock(&stream, n, mode, &block)) return false;
    Clear();
    items = block;
    count = n;
    capacity = n;
    return true;
}

// ---- queue ------------------------------------------------------------------------------

void CDS_Queue::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kQueueTag + 2);
    stream.WriteInteger(tail);
    stream.WriteInteger(head);
    stream.WriteInteger(capacity);
    for (int32_t i = 0; i < capacity; ++i) WriteValue(&stream, &items[i]);
    Finish(stream, text);
}

bool CDS_Queue::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    const int mode = OpenRecord(&stream, text, kQueueTag, legacy);
    int32_t newTail = 0;
    int32_t newHead = 0;
    int32_t newCapacity = 0;
    if (mode < 0 || !ReadInt32(&stream, &newTail) || !ReadInt32(&stream, &newHead) ||
        !ReadInt32(&stream, &newCapacity))
        return false;
    RValue* block = nullptr;
    if (!ReadValueBlock(&stream, newCapacity, mode, &block)) return false;
    // The live part must lie inside the slots: tail and head are clamped.
    if (newTail < 0) newTail = 0;
    if (newTail > newCapacity) newTail = newCapacity;
    if (newHead < 0) newHead = 0;
    if (newHead > newTail) newHead = newTail;
    Clear();
    MEM_FREE(items);
    items = block;
    tail = newTail;
    head = newHead;
    capacity = newCapacity;
    return true;
}

// ---- list -------------------------------------------------------------------------------

void CDS_List::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kListTag + 2);
    stream.WriteInteger(count);
    for (int32_t i = 0; i < count; ++i) WriteValue(&stream, &items[i]);
    Finish(stream, text);
}

bool CDS_List::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    const int mode = OpenRecord(&stream, text, kListTag, legacy);
    int32_t n = 0;
    RValue* block = nullptr;
    if (mode < 0 || !ReadInt32(&stream, &n) || !ReadValueBlock(&stream, n, mode, &block)) return false;
    // The old elements move to a list of their own that is cleared once the
    // new ones are in place: destroying a container this list owned may lead
    // back to (and destroy) this list, which must then be complete.
    CDS_List old;
    old.count = count;
    old.capacity = capacity;
    old.items = items;
    items = block;
    count = n;
    capacity = n;
    return true;  // `old` clears the previous elements, destroying what they owned
}

// ---- map --------------------------------------------------------------------------------

void CDS_Map::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kMapTag + 2);
    stream.WriteInteger(Size());
    ForEach([&stream](CDS_MapEntry* entry) {
        WriteValue(&stream, &entry->key);
        WriteValue(&stream, &entry->value);
    });
    Finish(stream, text);
}

bool CDS_Map::ReadFromString(const char* text, bool)
{
    if (!table || !text || !text[0] || !text[1]) return false;
    if (text[1] == ':') {
        if (!ParseColonForm(text, nullptr)) return false;
        // Entries go by the plain release rules: containers the values owned
        // stay in their pools.
        table->Clear(HASHMAP_DISPOSE_ENTRY);
        ParseColonForm(text, table);
        return true;
    }
    // Both record tags hold the current value records.
    CStream stream;
    if (OpenRecord(&stream, text, kMapTag, false) < 0) return false;
    int32_t n = 0;
    RValue* block = nullptr;
    if (!ReadInt32(&stream, &n) || !CountFits(&stream, n, 2 * kMinValueBytes) ||
        !ReadValueBlock(&stream, 2 * static_cast<int64_t>(n), DS_TEXT_MODE_CURRENT, &block))
        return false;
    table->Clear(HASHMAP_DISPOSE_ENTRY);
    // A repeated key keeps its first value.
    for (int32_t i = 0; i < n; ++i) Add(&block[2 * i], &block[2 * i + 1]);
    FreeValueBlock(block, 2 * static_cast<int64_t>(n));
    return true;
}

// ---- priority ---------------------------------------------------------------------------

void CDS_Priority::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kPriorityTag + 2);
    stream.WriteInteger(count);
    for (int32_t i = 0; i < count; ++i) WriteValue(&stream, &priorities[i]);
    for (int32_t i = 0; i < count; ++i) WriteValue(&stream, &values[i]);
    Finish(stream, text);
}

bool CDS_Priority::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    const int mode = OpenRecord(&stream, text, kPriorityTag, legacy);
    int32_t n = 0;
    if (mode < 0 || !ReadInt32(&stream, &n) || !CountFits(&stream, n, 2 * kMinValueBytes)) return false;
    RValue* newPriorities = nullptr;
    RValue* newValues = nullptr;
    if (!ReadValueBlock(&stream, n, mode, &newPriorities)) return false;
    if (!ReadValueBlock(&stream, n, mode, &newValues)) {
        FreeValueBlock(newPriorities, n);
        return false;
    }
    Clear();
    values = newValues;
    priorities = newPriorities;
    count = n;
    valuesCapacity = n;
    prioritiesCapacity = n;
    return true;
}

// ---- grid -------------------------------------------------------------------------------

void CDS_Grid::WriteToString(char** text)
{
    CStream stream;
    stream.WriteInteger(kGridTag + 2);
    stream.WriteInteger(width);
    stream.WriteInteger(height);
    if (cells) {
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y)
                WriteValue(&stream, &cells[x + static_cast<int64_t>(y) * width]);
    }
    Finish(stream, text);
}

bool CDS_Grid::ReadFromString(const char* text, bool legacy)
{
    CStream stream;
    const int mode = OpenRecord(&stream, text, kGridTag, legacy);
    int32_t w = 0;
    int32_t h = 0;
    if (mode < 0 || !ReadInt32(&stream, &w) || !ReadInt32(&stream, &h) || !ValidSize(w, h)) return false;
    const int64_t n = static_cast<int64_t>(w) * h;
    if (!CountFits(&stream, n, kMinValueBytes)) return false;
    RValue* block = nullptr;
    if (n > 0) {
        block = static_cast<RValue*>(MEM_ALLOC(static_cast<size_t>(n) * sizeof(RValue)));
        if (!block) return false;
        for (int32_t x = 0; x < w; ++x) {
            for (int32_t y = 0; y < h; ++y) {
                if (!ReadValueAt(&block[x + static_cast<int64_t>(y) * w], &stream, mode, 0)) {
                    FreeValueBlock(block, n);
                    return false;
                }
            }
        }
    }
    SetSize(0, 0);
    if (!block) return SetSize(w, h);
    cells = block;
    width = w;
    height = h;
    return true;
}
