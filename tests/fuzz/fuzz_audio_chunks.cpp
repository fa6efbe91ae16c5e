// The audio system's readers on arbitrary bytes: the input as an archive
// whose sound, group and audio data chunks are read (by the audio system or
// the legacy sound device, as its options say), then the same bytes as an
// audio-group file bound to the sounds of group 1.
#include <cstddef>
#include <cstdint>

#include "Asset/Asset_Archive.h"
#include "Code/Code_Console.h"
#include "Sound/Audio_Group.h"
#include "Sound/Audio_Main.h"
#include "Sound/Sound_Legacy.h"

namespace {

volatile size_t g_sink;

const bool g_ready = [] {
    ConsoleSettings settings;
    settings.headless = true;
    Console_Setup(settings);
    Audio_RegisterChunkReaders();
    Sound_RegisterChunkReaders();
    return true;
}();

void Touch(const uint8_t* entry)
{
    // A bound entry's length word and bytes must lie inside the input.
    if (!entry) return;
    const uint32_t length = Archive_U32(entry);
    for (uint32_t i = 0; i < length; i += 97) g_sink = g_sink + entry[4 + i];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16 || !g_ready) return 0;
    uint8_t* base = GameData_TakeCopy(data, size);
    if (base && size >= 8 && data[0] != '!') Archive_PutU32(base + 4, static_cast<uint32_t>(size - 8));
    GameData_ProcessChunks(base, GameData_Size());
    for (int32_t i = 0; i < Audio_GetSoundCount(); ++i)
        if (const CAudioSound* s = Audio_GetAsset(i)) Touch(s->audioEntry);
    for (int32_t i = 0; i < Sound_Count(); ++i)
        if (const CSound* s = Sound_Get(i)) Touch(s->archiveData);

    uint32_t chunk = 0;
    if (base && AudioGroup_FileChunk(base, static_cast<uint32_t>(GameData_Size()), &chunk)) {
        Audio_WAVs(base + 16, chunk, base, 1);
        for (int32_t i = 0; i < Audio_GetSoundCount(); ++i)
            if (const CAudioSound* s = Audio_GetAsset(i)) Touch(s->audioEntry);
    }
    Audio_FreeAll();
    Sound_FreeLegacy();
    GameData_Free();
    return 0;
}
