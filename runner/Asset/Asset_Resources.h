// The chunk readers of the asset tables: "SPRT" (sprites), "BGND"
// (backgrounds), "FONT" (fonts), "PATH" (paths) and "TMLN" (time lines),
// each with its structure check and the reset that empties its table
// before the chunks are read.
#pragma once

void AssetResources_RegisterChunkReaders();
void AssetResources_UnregisterChunkReaders();
