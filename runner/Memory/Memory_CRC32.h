// CRC-32 of the runner: reflected polynomial 0xEDB88320, start value
// 0xFFFFFFFF, no final inversion.
#pragma once

#include <cstddef>
#include <cstdint>

// The table is built at compile time; module start-up may still call this.
void CRC32_InitTable();
uint32_t CRC32_Compute(const void* bytes, size_t length);
// Continues a CRC over more bytes (start with 0xFFFFFFFF).
uint32_t CRC32_Update(uint32_t crc, const void* bytes, size_t length);
uint32_t CRC32_String(const char* text);
const uint32_t* CRC32_Table();
