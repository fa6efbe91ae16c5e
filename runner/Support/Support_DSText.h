// The text form of the containers (ds_*_write / ds_*_read): a little-endian
// byte stream handed over as upper-case hexadecimal text (CStream). Games
// keep these texts in ini files, save files and network messages, so the
// form is a persistent format.
//
// Record of a container: an int32 tag, then its fields.
//   stack     102 (also reads 101)  count; count values, bottom first
//   queue     202 (201)             tail; head; capacity; capacity values
//   list      302 (301)             count; count values in order
//   map       402 (401)             entry count; key, value pairs in
//                                   iteration order
//   priority  502 (501)             count; count priorities; count values
//   grid      602 (601)             width; height; the cells column by column
//
// Value record: the int32 kind word as stored, then by that exact word:
//   0 real, 13 bool   8-byte double
//   1 string          int32 length, the bytes (no terminator)
//   2 array           int32 row count; per row an int32 length and its values
//   3 pointer         int64, always written 0: an address means nothing
//                     outside the process, and reads back as undefined
//   5 undefined       nothing
//   7 int32           int32
//   10 int64          int64
//   any other word    nothing (a debug-console line names it). Owned
//                     container marks are such words, so a nested map or
//                     list is written without its contents and reads back
//                     as undefined.
//
// Reading modes: 0 for the current records (tags ending in 2); 2 for the
// older ones (tags ending in 1), which hold payloads for reals, strings and
// arrays only; 1 when the read built-in's legacy flag is set: every record
// is a kind word, a real and a string, read as that string.
//
// Readers trust nothing: every count and length is checked against the
// bytes left, the text is read whole before the container changes, and a
// text that is not a sound record of the container's kind gives false with
// the container as it was. Array nesting is limited (kDSTextMaxArrayDepth);
// deeper arrays are written empty, so every written text reads back, and so
// is an array inside itself (however many arrays lead back to it), so a
// write is linear in the values written.
#pragma once

#include <cstdint>

class CStream;
struct RValue;

// Reading modes of ReadValue.
constexpr int DS_TEXT_MODE_CURRENT = 0;
constexpr int DS_TEXT_MODE_LEGACY_FLAG = 1;
constexpr int DS_TEXT_MODE_OLD_RECORD = 2;

// Arrays nested deeper than this below a value are written with no rows.
constexpr int kDSTextMaxArrayDepth = 64;

// Writes one value record at the stream's position.
void WriteValue(CStream* stream, const RValue* value);

// Releases the value (it becomes undefined), then reads one value record
// from the stream's position. False when the record is cut short, holds a
// negative or oversized count or length, nests arrays too deeply, or names
// a kind word that is no value kind at all; the value is then undefined (and
// the stream's position is left somewhere inside the record).
bool ReadValue(RValue* value, CStream* stream, int mode);
