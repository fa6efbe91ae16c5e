/*
 * Hands the loader the chunk readers of six asset kinds, takes them back by tag, and gives the
 * chunk checks one shared test of texture-page entry offsets.
 */
#include "Asset/Asset_Resources.h"

#include <initializer_list>

#include "Asset/Asset_Archive.h"
#include "Asset/Asset_Validate.h"
#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
#include "Graphics/Graphics_Shader.h"
#include "Path/Path_Main.h"
#include "Sprite/Sprite_Table.h"
#include "TimeLine/TimeLine_Main.h"

void AssetResources_RegisterChunkReaders()
{
    GameData_RegisterChunk(Sprite_ChunkReader());
    GameData_RegisterChunk(Background_ChunkReader());
    GameData_RegisterChunk(Path_ChunkReader());
    GameData_RegisterChunk(Font_ChunkReader());
    GameData_RegisterChunk(TimeLine_ChunkReader());
    GameData_RegisterChunk(Shader_ChunkReader());
}

void AssetResources_UnregisterChunkReaders()
{
    // A reader registered above stays behind unless its tag is listed here.
    for (const char* tag : {"SPRT", "BGND", "PATH", "FONT", "TMLN", "SHDR"}) GameData_UnregisterChunk(tag);
}

bool AssetCheck_PageEntry(ArchiveCheck& check, uint32_t offset, const char* what, uint32_t index)
{
    if (offset == 0) return true;
    uint32_t pages = 0, length = 0;
    // Summed in 64 bits, so an offset near the 32-bit limit cannot wrap round to a small end that
    // would pass.
    if (check.FindChunk(Archive_Tag("TPAG"), &pages, &length) && offset % 2 == 0 && offset >= pages &&
        uint64_t{offset} + sizeof(TPAG_ENTRY) <= uint64_t{pages} + length)
        return true;
    return check.Fail("%s %u: its page entry %u is not in \"TPAG\"", what, index, offset);
}
