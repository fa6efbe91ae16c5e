// The current archive: the bytes the loader's passes work on (the loader,
// Asset_Archive.h, makes an archive current), and what the references inside
// it name: strings, ranges and list entries, each checked against its size.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Format.h"

// Makes the bytes the current archive (null: none); the loader's call.
void Archive_SetCurrent(uint8_t* base, size_t size);
uint8_t* GameData_Base();
size_t GameData_Size();

// The text of a string reference of the current archive; null for 0 or for
// a reference whose length word and NUL do not lie inside the archive.
const char* Archive_String(uint32_t reference);
// A memory-manager copy of it (null when Archive_String gives null).
char* Archive_StringCopy(uint32_t reference);
// The address of [offset, offset + size) inside the current archive, or null
// when that range is not inside it (or offset is 0).
uint8_t* Archive_Pointer(uint32_t offset, size_t size);
// A list body of the current archive: its count and its i-th entry (null for
// an empty slot or an index outside the list). Every word is read only where
// it lies inside the current archive: a list the validator never accepted
// (a load it refused) gives a count of 0 past the archive's end, and no
// entry whose offset word is past it.
uint32_t Archive_ListCount(const uint8_t* list);
// The i-th offset word of the list, 0 for an index outside it.
uint32_t Archive_ListOffset(const uint8_t* list, uint32_t index);
uint8_t* Archive_ListEntry(const uint8_t* list, uint32_t index, size_t entrySize);

