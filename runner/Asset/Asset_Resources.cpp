#include "Asset/Asset_Resources.h"

#include <initializer_list>

#include "Asset/Asset_Archive.h"
#include "Background/Background_Main.h"
#include "Font/Font_Main.h"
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
}

void AssetResources_UnregisterChunkReaders()
{
    for (const char* tag : {"SPRT", "BGND", "PATH", "FONT", "TMLN"}) GameData_UnregisterChunk(tag);
}
