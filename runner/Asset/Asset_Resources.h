// The chunk readers of the asset tables: "SPRT" (sprites), "BGND"
// (backgrounds), "FONT" (fonts), "PATH" (paths) and "TMLN" (time lines),
// each with its structure check and the reset that empties its table
// before the chunks are read.
#pragma once

#include <cstdint>

class ArchiveCheck;

void AssetResources_RegisterChunkReaders();
void AssetResources_UnregisterChunkReaders();

// The chunk checks' test of a texture-page entry offset held by a record:
// 0 (none) passes; any other must name a whole entry at an even offset
// inside "TPAG". what and index name the record in the refusal.
bool AssetCheck_PageEntry(ArchiveCheck& check, uint32_t offset, const char* what, uint32_t index);
