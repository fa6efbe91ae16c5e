/*
 * Writes numbers and texts at a buffer's position and reads them back under one sticky failure
 * flag. Numbers pass through a double in both directions, which holds every 32-bit integer and
 * float exactly. Each read lets the buffer move its position first and then compares it with the
 * end of the written part, so a failed read can leave the position advanced. Only the body check
 * at the end puts it back.
 */
#include "Buffer/Buffer_Record.h"

#include <algorithm>

#include "Buffer/Buffer_Core.h"
#include "Code/Code_Convert.h"
#include "Code/Code_Value.h"

namespace {

void WriteNumber(IBuffer* buffer, int type, double v)
{
    RValue value = RValue_Real(v);
    buffer->Write(type, &value);
}

int64_t DataEnd(const IBuffer* buffer) { return std::min(buffer->m_usedSize, buffer->m_size); }

}  // namespace

void Record_WriteS32(IBuffer* buffer, int32_t value) { WriteNumber(buffer, BUFFER_S32, value); }
void Record_WriteU32(IBuffer* buffer, uint32_t value) { WriteNumber(buffer, BUFFER_U32, value); }
void Record_WriteF32(IBuffer* buffer, float value) { WriteNumber(buffer, BUFFER_F32, value); }
void Record_WriteF64(IBuffer* buffer, double value) { WriteNumber(buffer, BUFFER_F64, value); }
void Record_WriteFlag(IBuffer* buffer, bool value) { Record_WriteS32(buffer, value ? 1 : 0); }
void Record_WriteString(IBuffer* buffer, const char* text) { buffer->WriteString(text ? text : ""); }

RecordReader::RecordReader(IBuffer* buffer)
    : m_buffer(buffer), m_ok(buffer != nullptr && buffer->m_kind != BUFFER_WRAP)
{
}

int64_t RecordReader::BytesLeft() const
{
    if (!m_ok) return 0;
    // The position can lie past the written part, so a negative difference becomes 0.
    return std::max<int64_t>(0, DataEnd(m_buffer) - m_buffer->m_position);
}

double RecordReader::Number(int type)
{
    if (!m_ok) return 0.0;
    RValue v = RValue_Real(0);
    // The buffer's own read is bounded by its size, not by the used part: with 6 bytes used of 16,
    // a 4-byte read at 4 succeeds but ends at 8, and the position test rejects it.
    m_ok = m_buffer->Read(type, &v) == BUFFER_OK && v.Kind() == VALUE_REAL &&
           m_buffer->m_position <= DataEnd(m_buffer);
    const double d = m_ok ? v.val : 0.0;
    RValue::Free(&v);
    return d;
}

int32_t RecordReader::S16() { return Real_ToInt32(Number(BUFFER_S16)); }
int32_t RecordReader::S32() { return Real_ToInt32(Number(BUFFER_S32)); }
uint32_t RecordReader::U32() { return Real_ToUInt32(Number(BUFFER_U32)); }
float RecordReader::F32() { return Real_ToSingle(Number(BUFFER_F32)); }
double RecordReader::F64() { return Number(BUFFER_F64); }

std::string RecordReader::String()
{
    if (!m_ok) return {};
    RValue v = RValue_Real(0);
    m_ok = m_buffer->Read(BUFFER_STRING, &v) == BUFFER_OK && v.Kind() == VALUE_STRING &&
           m_buffer->m_position <= DataEnd(m_buffer);
    std::string text;
    // The text is copied before the value that holds it is freed.
    if (m_ok) {
        const char* t = RValue_StringText(&v);
        if (t) text = t;
    }
    RValue::Free(&v);
    return text;
}

bool RecordReader::Value(RValue* out)
{
    RValue::Free(out);
    *out = RValue_Undefined();
    if (!m_ok) return false;
    m_ok = RValue::Deserialise(out, m_buffer) && m_buffer->m_position <= DataEnd(m_buffer);
    // A value can be read completely and still end past the written part, so it is released here
    // too.
    if (!m_ok) {
        RValue::Free(out);
        *out = RValue_Undefined();
    }
    return m_ok;
}

int32_t RecordReader::Count(int64_t minBytes, int32_t cap)
{
    const int32_t count = S32();
    if (!m_ok) return 0;
    // The product is taken in 64 bits so it cannot overflow. With minBytes 8 and 40 bytes left, a
    // count of 5 passes and 6 fails; with minBytes 0 only cap limits it.
    if (count < 0 || count > cap || int64_t{count} * std::max<int64_t>(minBytes, 0) > BytesLeft()) {
        m_ok = false;
        return 0;
    }
    return count;
}

bool Record_CheckBody(IBuffer* buffer, int32_t byteCount, const std::function<bool(RecordReader&)>& read)
{
    if (!buffer || byteCount < 0) return false;
    const int32_t start = buffer->m_position;
    const int32_t startAlign = buffer->m_alignOffset;
    RecordReader r(buffer);
    // Failing here keeps read from being called at all when the body is longer than the data left.
    if (byteCount > r.BytesLeft()) r.Fail();
    // Alignment padding counts as consumed: at alignment 4 from position 0, an S16 and then an S32
    // take 8 bytes, not 6.
    const bool ok = r.ok() && read(r) && r.ok() && buffer->m_position - start == byteCount;
    if (!ok) {
        buffer->m_position = start;
        buffer->m_alignOffset = startAlign;
    }
    return ok;
}
