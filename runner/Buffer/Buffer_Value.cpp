// The serialised form of a script value in a buffer (RValue::Serialise and
// RValue::Deserialise of Code/Code_Value.h): writing values is the buffers'
// work, so it lives here and the value module only declares it.
#include <cstdint>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Value.h"

namespace {

// Arrays nested deeper than this are not written or read: the stack stays
// bounded whatever a file holds.
constexpr int kMaxSerialDepth = 512;

bool WriteS32(IBuffer* buffer, int32_t i)
{
    RValue v = RValue_Real(i);
    return buffer->Write(BUFFER_S32, &v) == BUFFER_OK;
}

bool WriteValue(const RValue* value, IBuffer* buffer, const CSharedArray** open, int depth)
{
    // Container marks never leave the process, nor do addresses: a pointer
    // is written as undefined.
    uint32_t word = value->kind & ~KIND_MARKS;
    if (value->Kind() == VALUE_PTR) word = VALUE_UNDEFINED;
    if (!WriteS32(buffer, static_cast<int32_t>(word))) return false;
    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL: {
        RValue v = RValue_Real(value->val);
        return buffer->Write(BUFFER_F64, &v) == BUFFER_OK;
    }
    case VALUE_STRING: {
        if (RValue_StringText(value))
            return buffer->Write(BUFFER_STRING, const_cast<RValue*>(value)) == BUFFER_OK;
        return buffer->WriteString("") == BUFFER_OK;
    }
    case VALUE_ARRAY: {
        const CSharedArray* record = value->pArr;
        // An array inside itself is written as an empty array there.
        bool cyclic = depth >= kMaxSerialDepth;
        for (int k = 0; k < depth && !cyclic; ++k) cyclic = open[k] == record;
        if (!record || cyclic) return WriteS32(buffer, 0);
        open[depth] = record;
        if (!WriteS32(buffer, record->rowCount)) return false;
        for (int32_t i = 0; i < record->rowCount; ++i) {
            const CSharedArrayRow& row = record->rows[i];
            if (!WriteS32(buffer, row.length)) return false;
            for (int32_t j = 0; j < row.length; ++j)
                if (!WriteValue(&row.items[j], buffer, open, depth + 1)) return false;
        }
        return true;
    }
    case VALUE_INT32: {
        RValue v = RValue_Real(value->v32);
        return buffer->Write(BUFFER_S32, &v) == BUFFER_OK;
    }
    case VALUE_INT64: {
        RValue v = RValue_Undefined();
        RValue_SetInt64(&v, value->v64);
        return buffer->Write(BUFFER_U64, &v) == BUFFER_OK;
    }
    default:
        return true;
    }
}

bool ReadS32(IBuffer* buffer, int32_t* out)
{
    RValue v = RValue_Real(0);
    const bool ok = buffer->Read(BUFFER_S32, &v) == BUFFER_OK;
    *out = ok ? static_cast<int32_t>(RValue_AsInt64(&v)) : 0;
    RValue::Free(&v);
    return ok;
}

bool ReadValue(RValue* value, IBuffer* buffer, int depth)
{
    value->v64 = 0;
    int32_t word32;
    if (!ReadS32(buffer, &word32)) {
        value->kind = VALUE_UNDEFINED;
        return false;
    }
    const auto word = static_cast<uint32_t>(word32);
    value->kind = word & ~KIND_MARKS;
    RValue v = RValue_Real(0);
    bool ok = true;
    switch (word) {
    case VALUE_REAL:
    case VALUE_BOOL:
        ok = buffer->Read(BUFFER_F64, &v) == BUFFER_OK;
        value->val = ok ? RValue_AsReal(&v) : 0.0;
        break;
    case VALUE_STRING:
        ok = buffer->Read(BUFFER_STRING, &v) == BUFFER_OK && v.Kind() == VALUE_STRING;
        if (ok) {
            value->pStr = v.pStr;  // the record read becomes the value's
            v = RValue_Real(0);
        }
        break;
    case VALUE_ARRAY: {
        CSharedArray* record = CSharedArray_New(value);
        value->pArr = record;
        int32_t rows = 0;
        ok = record && depth < kMaxSerialDepth && ReadS32(buffer, &rows);
        for (int32_t i = 0; ok && i < rows; ++i) {
            int32_t length = 0;
            ok = CSharedArray_EnsureRows(record, i + 1) && ReadS32(buffer, &length);
            for (int32_t j = 0; ok && j < length; ++j) {
                // Grown one element at a time: a count read from outside
                // data is not trusted with one large allocation.
                CSharedArrayRow* row = &record->rows[i];
                ok = CSharedArray_EnsureRowLength(row, j + 1) &&
                     ReadValue(&row->items[j], buffer, depth + 1);
            }
        }
        break;
    }
    case VALUE_PTR:
        // An address from outside the process is never taken: the value is
        // undefined (its payload is skipped).
        ok = buffer->Read(BUFFER_U64, &v) == BUFFER_OK;
        break;
    case VALUE_INT32:
        ok = buffer->Read(BUFFER_S32, &v) == BUFFER_OK;
        value->v32 = ok ? RValue_AsInt32(&v) : 0;
        break;
    case VALUE_INT64:
        ok = buffer->Read(BUFFER_U64, &v) == BUFFER_OK;
        value->v64 = ok ? RValue_AsInt64(&v) : 0;
        break;
    default:
        break;
    }
    RValue::Free(&v);
    if (value->Kind() == VALUE_PTR) {
        value->kind = VALUE_UNDEFINED;
        value->v64 = 0;
    }
    return ok;
}

}  // namespace

void RValue::Serialise(const RValue* value, IBuffer* buffer)
{
    const CSharedArray* open[kMaxSerialDepth];
    WriteValue(value, buffer, open, 0);
}

bool RValue::Deserialise(RValue* value, IBuffer* buffer) { return ReadValue(value, buffer, 0); }
