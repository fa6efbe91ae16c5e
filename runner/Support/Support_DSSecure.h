// The secure map file: one ds_map (with the maps and lists it owns) as text
// bound to the machine that wrote it. Every save file of the game is one.
//
// Form (ASCII, nothing after the last character):
//   80 lower-case hexadecimal digits   the machine header
//   Base64 text                        of the map's JSON text and its zero
//                                      byte ("=" padding, no line breaks)
// so a file is 80 + 4 * ceil((n + 1) / 3) bytes for n bytes of JSON.
//
// Machine header. M is the machine identifier text (OS_GetMachineGuid; an
// empty one reads as "NOT SUPPORTED"), L its length, its characters taken as
// unsigned bytes:
//   p = M[2 mod L] mod L
//   D = "%03d" of M[p] xor (p odd ? kSecureHeaderKeyOdd : kSecureHeaderKeyEven)
//   A = SHA-1 of M with D inserted before character p, and a zero byte
//   B = SHA-1 of D and a zero byte
// printed as A0 B0 A1 B1 A2 B2 A3 B3 A4 B4, each word "%08x".
//
// A map comes back as the JSON conversion keeps it (Support_JSON.h): nested
// maps and lists, strings, and reals as printed with six decimals (exact for
// integers and for reals of at most six decimals); bools become the reals 1
// and 0, 32- and 64-bit integers reals of their low 32 bits, numeric keys
// their decimal text.
//
// The header only binds a file to a machine: anyone can rebuild it. It keeps
// a save from loading on another machine; it does not keep a file from being
// edited. The map's text is not enciphered.
#pragma once

#include <cstddef>
#include <cstdint>

// The two 8-bit constants of the inserted text D. Files written with other
// values do not load: never change them.
constexpr uint8_t kSecureHeaderKeyOdd = 0x6B;
constexpr uint8_t kSecureHeaderKeyEven = 0x2D;

constexpr size_t kSecureHeaderLength = 80;

// The header of this machine in a new 81-byte memory-manager block (zero at
// the end) that the caller frees; null when memory runs out.
char* DSMap_SecureHeader();

// Whether the first 80 characters of the zero-terminated text are this
// machine's header (compared 8 characters at a time, a shorter text never
// matches).
bool DSMap_CheckSecureHeader(const char* text);

// The secure text of the map of an index: the header and the Base64 text of
// its JSON, or of "{ }" when the index names no map. A new memory-manager
// block, zero-terminated, whose length (without the zero) goes to *length;
// null when memory runs out. Takes "DsMutex".
char* DSMap_SecureText(int32_t mapIndex, size_t* length);

// Reads a secure text of size bytes (need not be zero-terminated): the index
// of a new map, or -1 when the text is shorter than the header, carries
// another machine's header, or does not decode to a JSON object. Takes
// "DsMutex".
int32_t DSMap_SecureLoadBytes(const void* bytes, size_t size);
