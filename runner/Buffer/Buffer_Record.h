// Typed values of a saved record through a buffer's stream: writes at the
// position, and a reader that refuses to run past the written part of the
// buffer.
//
// The reader keeps one failure flag: once a read fails (past the end, a
// text with no zero byte inside the written part, a wrap buffer, which has
// no end to check against) every later read fails too and gives 0 or null,
// so a caller reads a whole record and checks ok() once.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class IBuffer;
struct RValue;

void Record_WriteS32(IBuffer* buffer, int32_t value);
void Record_WriteU32(IBuffer* buffer, uint32_t value);
void Record_WriteF32(IBuffer* buffer, float value);
void Record_WriteF64(IBuffer* buffer, double value);
// Null writes an empty text.
void Record_WriteString(IBuffer* buffer, const char* text);
void Record_WriteFlag(IBuffer* buffer, bool value);

class RecordReader {
public:
    explicit RecordReader(IBuffer* buffer);

    int32_t S16();
    int32_t S32();
    uint32_t U32();
    float F32();
    double F64();
    // Any value other than 0 is true.
    bool Flag() { return S32() != 0; }
    std::string String();
    // A value in the serialised value form into out (its old content
    // released); undefined on a failure. A value's arrays are grown as they
    // are read, never sized from a count.
    bool Value(RValue* out);

    // A count of items of at least minBytes each: it fails (and gives 0)
    // when it is negative, above cap or more than the bytes left can hold.
    int32_t Count(int64_t minBytes, int32_t cap);
    // Fails the reader from outside (a value the caller finds impossible).
    void Fail() { m_ok = false; }

    bool ok() const { return m_ok; }
    int64_t BytesLeft() const;
    IBuffer* buffer() const { return m_buffer; }

private:
    double Number(int type);

    IBuffer* m_buffer;
    bool m_ok;
};

// Checks a section body of byteCount bytes at the buffer's position with
// read, which must succeed and consume exactly those bytes: true with the
// position past the body, else false with the position as it was.
bool Record_CheckBody(IBuffer* buffer, int32_t byteCount, const std::function<bool(RecordReader&)>& read);
