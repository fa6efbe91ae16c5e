// The runtime's view of strings as UTF-16 code units (ECMA-262 5.1 section
// 8.4): script strings hold UTF-8 text, while String methods index and
// compare them by UTF-16 code unit.
//
// UTF-8 is read from the lead byte alone: 0xxxxxxx one byte, 110xxxxx two,
// 1110xxxx three, 11110xxx four; continuation bytes give their low six bits
// without a check, and a sequence the terminator cuts short ends the text
// there. A character above U+FFFF is a surrogate pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Code/Code_Value.h"

// The UTF-16 copy of a UTF-8 text, made once and never changed. Owned by a
// value as a pointer with flags bit 3 (String objects keep theirs so).
class C_UTF16String : public IOwnedPtr {
public:
    explicit C_UTF16String(const char* utf8);
    ~C_UTF16String() override;
    C_UTF16String(const C_UTF16String&) = delete;
    C_UTF16String& operator=(const C_UTF16String&) = delete;

    int32_t Length() const { return count; }
    uint16_t At(int32_t i) const { return i >= 0 && i < count ? units[i] : 0; }
    // The first index >= start where the needle occurs, -1 when none; an
    // empty needle gives min(start, length).
    int32_t IndexOf(const C_UTF16String& needle, int32_t start) const;
    // Whether the needle occurs in full at index i.
    bool MatchesAt(const C_UTF16String& needle, int32_t i) const;
    // out becomes a string of the UTF-8 form of units [start, start + n).
    void ToUTF8Value(RValue* out, int32_t start, int32_t n) const;

private:
    uint16_t* units = nullptr;
    int32_t count = 0;
};

// Reads one character (code point) and moves on; 0 at the terminator (or a
// sequence it cuts short), where the cursor stays.
struct Utf8Cursor {
    const char* p;
    explicit Utf8Cursor(const char* text) : p(text ? text : "") {}
    uint32_t Next();
};

// The UTF-16 code unit at the index of the text, 0 past its end.
uint16_t Utf8_CodeUnitAt(const char* text, int32_t index);
// The number of UTF-16 code units of the text.
int32_t Utf8_UTF16Length(const char* text);
// Appends the standard UTF-8 form of a code point (1 to 4 bytes); gives the
// bytes written. out needs room for 4.
int Utf8_Put(char* out, uint32_t codePoint);

// Appends the C string with its terminator after the text of the buffer and
// gives the bytes appended (length + 1). The caller guarantees the room.
size_t Text_AppendTerminated(char* buffer, const char* text);
